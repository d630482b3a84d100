// The name rules of each host and volume, and names shown safely.
#include "names.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace {

bool forbids(name_rules rules, unsigned char c)
{
    // Separators, drive and stream colons, wildcards and control bytes.
    const bool on_windows = c < 0x20 || std::strchr("/\\:<>\"|?*", c) != nullptr;
    switch (rules) {
    case name_rules::posix:
        return c == '/';
    case name_rules::windows:
        return on_windows;
    case name_rules::portable:
        return on_windows || c >= 0x7F;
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

// Windows' device names (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in
// any case) reach a device whatever follows the first dot.
bool is_device_name(const char* name)
{
    size_t length = std::strcspn(name, ".");
    while (length > 0 && name[length - 1] == ' ')
        --length;
    if (length < 3 || length > 4)
        return false;
    char stem[5] = {};
    for (size_t i = 0; i < length; ++i) // ASCII only, whatever the locale
        stem[i] = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
    if (length == 3)
        return std::strcmp(stem, "CON") == 0 || std::strcmp(stem, "PRN") == 0 || std::strcmp(stem, "AUX") == 0 ||
               std::strcmp(stem, "NUL") == 0;
    return (std::memcmp(stem, "COM", 3) == 0 || std::memcmp(stem, "LPT", 3) == 0) && stem[3] >= '1' && stem[3] <= '9';
}

} // namespace

void substitute(const char* name, name_rules rules, char (&file)[name_buffer_size])
{
    size_t n = 0;
    for (const char* c = name; *c != '\0'; ++c)
        file[n++] = forbids(rules, static_cast<unsigned char>(*c)) ? '_' : *c;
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
    }
}

const char* show_name(const char* name, shown how, char (&out)[shown_name_size])
{
    std::mbstate_t state{};
    size_t n = 0;
    for (size_t left = std::strlen(name); left > 0;) {
        wchar_t c;
        size_t length = std::mbrtowc(&c, name, left, &state);
        bool valid = length != 0 && length <= left; // not (size_t)-1 or -2
        if (!valid) {
            length = 1;
            state = {};
        }
        // Some C libraries count a tab as printable; no control is shown.
        bool printable = valid && std::iswprint(static_cast<wint_t>(c)) && !std::iswcntrl(static_cast<wint_t>(c));
        if (how == shown::terminal && !printable) {
            out[n++] = '?';
        } else if (how == shown::escaped && (!printable || *name == '\\')) {
            for (size_t i = 0; i < length; ++i) {
                auto octet = static_cast<unsigned char>(name[i]);
                n += static_cast<size_t>(octet == '\\' ? std::snprintf(out + n, sizeof out - n, "\\\\")
                                                       : std::snprintf(out + n, sizeof out - n, "\\%03o", octet));
            }
        } else {
            std::memcpy(out + n, name, length);
            n += length;
        }
        name += length;
        left -= length;
    }
    out[n] = '\0';
    return out;
}
