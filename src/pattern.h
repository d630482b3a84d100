// Wildcard patterns, as fnmatch(3) reads them with no flags in the C.UTF-8
// locale: '*' matches any run of characters, '?' one character, '[...]' one
// of a set ('!' or '^' first for one not in it, ranges such as 'A-F' by
// code point, classes such as '[:digit:]', '[=x=]' and '[.x.]' for the
// character x), and a backslash the character after it. Characters are
// UTF-8, or bytes where the pattern or the name is not UTF-8. Plain code,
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
