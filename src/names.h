// Names: which bytes a host or volume can hold in a file's name, and the
// substitute a name is written under where it cannot. Plain code, the same
// on every host.
#pragma once

#include "layout.h"

#include <cstddef>
#include <string>
#include <string_view>

// The sets of rules a file's name is made to follow. POSIX and Windows are
// what each host's own calls accept. The portable set is what every volume
// accepts, whatever host it is mounted on: FAT and exFAT refuse the Windows
// separators, wildcards and controls, NTFS and APFS bytes that are not UTF-8,
// NTFS as Windows mounts it device names and trailing dots and spaces.
enum class name_rules { posix, windows, portable };

// A page in a browser saves files on whatever system it runs on, and follows
// Windows, the most restrictive of them: its characters, its substitutes
// and its device names.
#if defined(_WIN32) || defined(__EMSCRIPTEN__)
inline constexpr name_rules host_rules = name_rules::windows;
#else
inline constexpr name_rules host_rules = name_rules::posix;
#endif

// The name a file is written under by the given rules: each byte they
// forbid becomes '_', and a name that would stand for the directory itself,
// its parent or a device gets '_' in front. The portable name also loses its
// trailing dots and spaces, as Windows drops them, and is '_' where nothing
// is left; so does a Windows name that was changed, so that it names the
// file Windows creates.
void substitute(const char* name, name_rules rules, char (&file)[name_buffer_size]);

// Whether two names are one spelling as the host's calls take them: Windows
// drops the trailing dots and spaces of a name it is given.
bool spelt_alike(const char* a, const char* b, name_rules rules = host_rules);

// A name less the trailing dots and spaces that Windows drops from a name it
// is given; they are ASCII, so this holds for UTF-8 and WTF-8 alike.
std::string_view windows_trimmed(std::string_view name);

// The characters Windows is given for the bytes of a name, the same on every
// Windows machine whatever its code pages: a name that is UTF-8 and holds a
// character Windows-1252 lacks is read as UTF-8, and any other byte by byte
// as Windows-1252. No two names are given the same characters: those read
// as UTF-8 hold a character that those read as Windows-1252 cannot.
std::u16string windows_name(const char* name);

// The name a browser keeps for a file it saves, from the UTF-8 of the
// characters Windows gives the file (operand_form on Windows). Chromium
// renames a download whose name it would not write as it stands; here each
// such character becomes '_' first, so that it keeps the name: '~' and the
// characters Windows forbids, controls, format characters and
// noncharacters, dots at either end, white space at either end. The
// trailing dots and spaces Windows drops are dropped. A name of nothing but
// '-' and '_', or with the extension "lnk", "local" or "{...}", gets
// ".download" after it, and desktop.ini, thumbs.db and device names '_' in
// front.
std::string download_name(std::string_view file);

// Whether a character is drawn as nothing: one of Unicode's format
// characters (category Cf), which reorder or hide the text around them, or
// another that Unicode says to draw as nothing where it is not understood.
bool drawn_as_nothing(char32_t c);

// Whether windows_name reads a name as UTF-8: it is UTF-8, and holds a
// character that Windows-1252 has not, which no name read byte by byte as
// Windows-1252 can then hold.
bool read_as_utf8(std::string_view name);

// A name as a command line gives it, to be matched there: on POSIX its
// bytes; on Windows, whose operands are UTF-16, the WTF-8 of the characters
// windows_name gives it, as main makes an operand.
std::string operand_form(const char* name);
