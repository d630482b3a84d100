// UTF-8, WTF-8 and Windows-1252.
#include "encoding.h"

namespace {

// Windows-1252's characters for bytes 80 to 9F; from A0 up it is Latin-1.
constexpr char16_t windows_1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool is_surrogate(char32_t c)
{
    // These are the UTF-16 surrogate halves, which are never characters on their own.
    return c >= 0xD800 && c <= 0xDFFF;
}

// A sequence read as UTF-8 would read it, but letting surrogates through:
// the shared part of UTF-8 and WTF-8.
bool generalized_utf8(std::string_view text, char32_t& c, size_t& length)
{
    // On any false return, c and length may be left unset or partly set.
    if (text.empty())
        return false;
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        c = lead;
        length = 1;
        return true;
    }
    char32_t min;
    // C0, C1 and F5 to FF are never accepted as lead bytes. C0 and C1 could only start overlong
    // forms, and F5 to FF only values past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07, min = 0x10000;
    } else {
        return false;
    }
    // A sequence cut short by the end of text is rejected.
    if (text.size() < length)
        return false;
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return false;
        // For E2 82 AC: c starts at 2, becomes 2 << 6 | 2 = 0x82, then 0x82 << 6 | 0x2C = 0x20AC.
        c = c << 6 | (next & 0x3F);
    }
    // min rejects overlong forms, so E0 80 80 decodes to 0 and fails. The upper bound rejects F4
    // 90 80 80, which gives 0x110000.
    return c >= min && c <= 0x10FFFF;
}

} // namespace

bool utf8_character(std::string_view text, char32_t& c, size_t& length)
{
    // ED A0 80 decodes to 0xD800. It passes generalized_utf8 but is rejected here.
    return generalized_utf8(text, c, length) && !is_surrogate(c);
}

bool is_utf8(std::string_view text)
{
    char32_t c;
    size_t length;
    // An empty text counts as UTF-8.
    for (size_t at = 0; at < text.size(); at += length)
        if (!utf8_character(text.substr(at), c, length))
            return false;
    return true;
}

char32_t windows_1252(unsigned char byte)
{
    // For example, 0x80 gives U+20AC, and 0xE9 gives U+00E9 unchanged.
    return byte >= 0x80 && byte < 0xA0 ? windows_1252_high[byte - 0x80] : byte;
}

bool in_windows_1252(char32_t c)
{
    // The C1 range 80 to 9F is not taken directly. Characters there are found only through the
    // table, which includes the five controls kept as themselves.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return true;
    for (char16_t high : windows_1252_high)
        if (c == high)
            return true;
    return false;
}

void append_utf8(std::string& out, char32_t c)
{
    // Surrogates are encoded as three bytes like any other character, which is what WTF-8 needs.
    // U+20AC gives E2 82 AC.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void append_utf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // For U+1F600: c - 0x10000 = 0xF600, so the high unit is D800 + 0x3D = D83D and the low
        // unit is DC00 + 0x200 = DE00.
        out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
}

std::string wtf8_from_utf16(std::u16string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Only a high unit followed by a low unit is joined. A lone surrogate is encoded as its
        // own three bytes, so nothing is lost.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        append_utf8(out, c);
    }
    return out;
}

// A byte that begins no sequence cannot come from wtf8_from_utf16; it is
// kept as the character of the same value, so that nothing is dropped.
std::u16string utf16_from_wtf8(std::string_view text)
{
    std::u16string out;
    char32_t c;
    size_t length;
    for (size_t at = 0; at < text.size(); at += length) {
        // generalized_utf8 is used so that the surrogate sequences WTF-8 carries come back as the
        // same UTF-16 units.
        if (!generalized_utf8(text.substr(at), c, length)) {
            c = static_cast<unsigned char>(text[at]);
            length = 1;
        }
        append_utf16(out, c);
    }
    return out;
}
