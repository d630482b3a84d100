// Text encodings, between bytes and the UTF-16 that Windows is given: strict
// UTF-8, Windows-1252, and WTF-8, the UTF-8 that also carries the unpaired
// surrogates a Windows path may hold. Plain code, the same on every host.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The character UTF-8 encodes at the start of text, and its length in
// bytes; false where the bytes there begin none: a stray continuation byte,
// a sequence cut short or overlong, a surrogate, or past U+10FFFF.
bool utf8_character(std::string_view text, char32_t& c, size_t& length);

// Whether all of text is UTF-8.
bool is_utf8(std::string_view text);

// The character of a byte in Windows-1252. Its five unassigned bytes (81,
// 8D, 8F, 90, 9D) are the C1 controls of the same value, as Windows itself
// reads them.
char32_t windows_1252(unsigned char byte);

// Whether c is one of the 256 characters windows_1252 gives.
bool in_windows_1252(char32_t c);

void append_utf8(std::string& out, char32_t c);
void append_utf16(std::u16string& out, char32_t c);

// UTF-16 as WTF-8 and back: lossless, for a Windows path that holds an
// unpaired surrogate too.
std::string wtf8_from_utf16(std::u16string_view text);
std::u16string utf16_from_wtf8(std::string_view text);
