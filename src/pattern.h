// Wildcard patterns, as fnmatch(3) reads them with no flags: '*' matches
// any run of characters, '?' one character, '[...]' one of a set ('!' or
// '^' first for one not in it, ranges such as 'A-F', classes such as
// '[:digit:]'), and a backslash the character after it. Characters are
// UTF-8; a byte that begins none is a character of its own. Plain code,
// the same on every host.
#pragma once

#include <string>
#include <string_view>

// Whether text holds a wildcard: '*', '?' or '['.
bool has_wildcard(std::string_view text);

// Whether the whole of name matches pattern.
bool matches_pattern(std::string_view pattern, std::string_view name);

// A pattern that matches name alone: the name itself where it holds no
// wildcard, else with a backslash before each wildcard and backslash.
std::string pattern_for(std::string_view name);
