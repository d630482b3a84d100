// The name rules of each host and volume.
#include "names.h"

#include "encoding.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Separators, drive and stream colons, wildcards and control bytes.
bool forbidden_on_windows(unsigned char c)
{
    return c < 0x20 || std::strchr("/\\:<>\"|?*", c) != nullptr;
}

bool forbids(name_rules rules, unsigned char c)
{
    switch (rules) {
    case name_rules::posix:
        return c == '/';
    case name_rules::windows:
        return forbidden_on_windows(c);
    case name_rules::portable:
        return c >= 0x7F || forbidden_on_windows(c);
    }
    return true;
}

// The length of name once the trailing dots and spaces that Windows drops
// are gone.
size_t trimmed_length(const char* name, size_t length)
{
    while (length > 0 && (name[length - 1] == ' ' || name[length - 1] == '.'))
        --length;
    return length;
}

// Windows' device names reach a device whatever follows the first dot, in
// any case and with spaces before the dot: CON, PRN, AUX, NUL, the console's
// CONIN$ and CONOUT$, CLOCK$, and COM and LPT with a digit from 1 to 9 or a
// superscript one, two or three. The superscripts are matched as this host
// hands them to Windows, a byte of Windows-1252 (B9, B2, B3), and as UTF-8.
bool is_device_name(const char* name)
{
    size_t length = std::strcspn(name, ".");
    while (length > 0 && name[length - 1] == ' ')
        --length;
    std::string stem(name, length);
    for (char& c : stem) // ASCII only, whatever the locale
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
        if (stem == device)
            return true;
    if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0))
        return false;
    const std::string digit = stem.substr(3);
    if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9')
        return true;
    for (const char* superscript : {"\xB9", "\xB2", "\xB3", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"})
        if (digit == superscript)
            return true;
    return false;
}

// Unicode's format characters, category Cf as of Unicode 15.1: drawn as
// nothing, yet they reorder the text around them (U+202E shows TXT.EXE as
// EXE.TXT), hide where a name differs or make it look empty (U+200B). C
// libraries count them printable.
struct code_range {
    char32_t first, last;
};

constexpr code_range format_characters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD}, {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F}, {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB}, {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};


// The other characters Unicode (15.1) says to draw as nothing where they
// are not understood (Default_Ignorable_Code_Point): the Hangul fillers,
// which a C library counts as letters, variation selectors and the like.
constexpr code_range ignorable_characters[] = {
    {0x034F, 0x034F}, {0x115F, 0x1160}, {0x17B4, 0x17B5}, {0x180B, 0x180F}, {0x3164, 0x3164},
    {0xFE00, 0xFE0F}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0xE0000, 0xE0FFF},
};

template <size_t n> bool among(const code_range (&ranges)[n], char32_t c)
{
    return std::any_of(std::begin(ranges), std::end(ranges), [c](const code_range& r) { return c >= r.first && c <= r.last; });
}

bool is_format_character(char32_t c)
{
    return among(format_characters, c);
}

} // namespace

bool drawn_as_nothing(char32_t c)
{
    return is_format_character(c) || among(ignorable_characters, c);
}

bool read_as_utf8(std::string_view name)
{
    if (!is_utf8(name))
        return false;
    char32_t c;
    size_t length;
    for (size_t at = 0; at < name.size(); at += length) {
        utf8_character(name.substr(at), c, length);
        if (!in_windows_1252(c))
            return true;
    }
    return false;
}

void substitute(const char* name, name_rules rules, char (&file)[name_buffer_size])
{
    size_t n = 0;
    bool changed = false;
    for (const char* c = name; *c != '\0'; ++c) {
        const bool forbidden = forbids(rules, static_cast<unsigned char>(*c));
        file[n++] = forbidden ? '_' : *c;
        changed = changed || forbidden;
    }
    if (rules == name_rules::portable)
        n = trimmed_length(file, n);
    file[n] = '\0';
    bool prefixed = false;
    switch (rules) {
    case name_rules::posix:
        prefixed = std::strcmp(file, ".") == 0 || std::strcmp(file, "..") == 0;
        break;
    case name_rules::windows:
        prefixed = trimmed_length(file, n) == 0 || is_device_name(file);
        break;
    case name_rules::portable:
        prefixed = n == 0 || is_device_name(file);
        break;
    }
    if (prefixed) {
        std::memmove(file + 1, file, n + 1);
        file[0] = '_';
        ++n;
    }
    // Windows drops the trailing dots and spaces itself; a name it is given
    // changed is written without them, so that it is the name of the file.
    if (rules == name_rules::windows && (changed || prefixed))
        file[trimmed_length(file, n)] = '\0';
}

bool spelt_alike(const char* a, const char* b, name_rules rules)
{
    if (rules != name_rules::windows)
        return std::strcmp(a, b) == 0;
    const size_t length = trimmed_length(a, std::strlen(a));
    return length == trimmed_length(b, std::strlen(b)) && std::memcmp(a, b, length) == 0;
}

std::string_view windows_trimmed(std::string_view name)
{
    return name.substr(0, trimmed_length(name.data(), name.size()));
}

std::u16string windows_name(const char* name)
{
    const std::string_view bytes(name);
    std::u16string out;
    const bool utf8 = read_as_utf8(bytes);
    char32_t c;
    size_t length;
    for (size_t at = 0; at < bytes.size(); at += length) {
        if (utf8) {
            utf8_character(bytes.substr(at), c, length);
        } else {
            c = windows_1252(static_cast<unsigned char>(bytes[at]));
            length = 1;
        }
        append_utf16(out, c);
    }
    return out;
}

namespace {

// Characters a browser replaces wherever they stand in a download's name:
// Windows's forbidden ones, '~' (a short name's mark on FAT), controls,
// format characters and noncharacters.
bool renamed_by_browser(char32_t c)
{
    return (c < 0x80 && std::strchr("\"*/:<>?\\|~", static_cast<int>(c)) != nullptr) || c < 0x20 ||
           (c >= 0x7F && c <= 0x9F) || is_format_character(c) || (c >= 0xFDD0 && c <= 0xFDEF) ||
           (c & 0xFFFE) == 0xFFFE;
}

// Unicode's white space, which a browser replaces at either end of a name.
bool white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string ascii_lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// An extension that makes a file act in the Windows shell: a shortcut, a
// program's DLL redirection, or a class id.
bool shell_extension(std::string_view name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string extension = ascii_lower(name.substr(dot + 1));
    return extension == "lnk" || extension == "local" ||
           (extension.size() >= 2 && extension.front() == '{' && extension.back() == '}');
}

} // namespace

std::string download_name(std::string_view file)
{
    const std::string_view trimmed = windows_trimmed(file);
    std::u32string text;
    char32_t c;
    size_t length;
    for (size_t at = 0; at < trimmed.size(); at += length) {
        if (!utf8_character(trimmed.substr(at), c, length)) {
            c = '_';
            length = 1;
        }
        text.push_back(renamed_by_browser(c) ? U'_' : c);
    }
    for (size_t at = 0; at < text.size() && text[at] == '.'; ++at)
        text[at] = '_';
    for (size_t at = text.size(); at > 0 && text[at - 1] == '.'; --at)
        text[at - 1] = '_';
    if (!text.empty() && white_space(text.front()))
        text.front() = '_';
    if (!text.empty() && white_space(text.back()))
        text.back() = '_';
    std::string name;
    for (char32_t k : text)
        append_utf8(name, k);
    if (name.find_first_not_of("-_") == std::string::npos || shell_extension(name))
        name += ".download";
    const std::string lower = ascii_lower(name);
    if (lower == "desktop.ini" || lower == "thumbs.db" || is_device_name(name.c_str()))
        name.insert(name.begin(), '_'); // not insert(0, "_"): GCC 12 for i686 warns of a false overlap
    return name;
}

std::string operand_form(const char* name)
{
    return host_rules != name_rules::windows ? name : wtf8_from_utf16(windows_name(name));
}
