// The name rules of each host and volume, and names shown safely.
#include "names.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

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

} // namespace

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

std::string show_name(const char* name, shown how)
{
    std::string out;
    std::mbstate_t state{};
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
            out += '?';
        } else if (how == shown::escaped && (!printable || *name == '\\')) {
            for (size_t i = 0; i < length; ++i) {
                auto octet = static_cast<unsigned char>(name[i]);
                char escaped[5] = "\\\\";
                if (octet != '\\')
                    std::snprintf(escaped, sizeof escaped, "\\%03o", unsigned{octet});
                out += escaped;
            }
        } else {
            out.append(name, length);
        }
        name += length;
        left -= length;
    }
    return out;
}
