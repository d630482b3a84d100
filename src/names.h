// Names: which bytes a host or volume can hold in a file's name, the
// substitute a name is written under where it cannot, and how a name is
// shown on a terminal or in a diagnostic. Plain code, the same on every host.
#pragma once

#include "layout.h"

#include <cstddef>
#include <string>

// The sets of rules a file's name is made to follow. POSIX and Windows are
// what each host's own calls accept. The portable set is what every volume
// accepts, whatever host it is mounted on: FAT and exFAT refuse the Windows
// separators, wildcards and controls, NTFS and APFS bytes that are not UTF-8,
// NTFS as Windows mounts it device names and trailing dots and spaces.
enum class name_rules { posix, windows, portable };

#ifdef _WIN32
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

enum class shown { terminal, escaped };

// A name as it can be shown without the terminal acting on it. On a
// terminal, each character that is not printable in the user's locale, or
// byte that begins no character, is one '?', as ls shows it. Escaped, each
// byte of such a character is a backslash and three octal digits and a
// backslash is doubled, so that the bytes can be told back exactly. Any
// length: an entry's name, a path given on the command line.
std::string show_name(const char* name, shown how);
