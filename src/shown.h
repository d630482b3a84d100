// How a name or path is shown on a terminal or in a diagnostic, so that no
// character in it acts on the terminal or hides from the reader. Plain code,
// the same on every host.
#pragma once

#include <string>

// How a name or path is shown. On a terminal, each character that is not
// printable (a control, or a format character such as U+202E, which would
// reorder the text around it), or byte that begins no character, is one
// '?', as ls shows it.
// Escaped, for a diagnostic, each byte of such a character is a backslash
// and three octal digits and a backslash is doubled, so that the bytes can
// be told back exactly. A printable character is given as its bytes; on a
// Windows console, which is written characters, not bytes, as UTF-8 (on
// Windows, a terminal is such a console).
enum class shown { terminal, escaped, escaped_in_console };

// A name as it can be shown without the terminal acting on it, whatever its
// length. Its characters are read in the user's locale on POSIX, and as
// windows_name reads them on Windows.
std::string show_name(const char* name, shown how);

// A path given on the command line, shown the same way. On Windows it is
// WTF-8, made from the command line's UTF-16, and read so.
std::string show_path(const char* path, shown how);
