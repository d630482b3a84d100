// Names and paths shown safely: on a terminal, or escaped in a diagnostic.
#include "shown.h"

#include "encoding.h"
#include "names.h"

#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace {

// How the bytes of a name or path are read as characters: in the user's
// locale, as UTF-8, or byte by byte as Windows-1252.
enum class reading { locale, utf8, windows_1252 };

// The character at the start of text, and its length; invalid, with length
// 1, where the bytes there begin none.
struct character {
    char32_t code;
    size_t length;
    bool valid;
};

character read_character(std::string_view text, reading r, std::mbstate_t& state)
{
    character c{0, 1, true};
    switch (r) {
    case reading::locale: {
        wchar_t wide = 0;
        c.length = std::mbrtowc(&wide, text.data(), text.size(), &state);
        c.valid = c.length != 0 && c.length <= text.size(); // not (size_t)-1 or -2
        if (!c.valid) {
            c.length = 1;
            state = {};
        }
        c.code = static_cast<char32_t>(wide);
        break;
    }
    case reading::utf8:
        if (!utf8_character(text, c.code, c.length))
            c = {0, 1, false};
        break;
    case reading::windows_1252:
        c.code = windows_1252(static_cast<unsigned char>(text[0]));
        break;
    }
    return c;
}

// Some C libraries count a tab as printable; no control is shown, nor a
// format or other ignorable character, which is taken for Unicode's even
// where a C library's wide characters are not (a legacy locale's): there it
// can only hide a printable character, never let an invisible one through.
// A character beyond what the C library's wide characters hold (on
// Windows, past U+FFFF) is otherwise printable.
bool printable(char32_t c)
{
    if (drawn_as_nothing(c))
        return false;
    if (c > static_cast<char32_t>(WCHAR_MAX))
        return true;
    return std::iswprint(static_cast<wint_t>(c)) && !std::iswcntrl(static_cast<wint_t>(c));
}

std::string shown_text(const char* text, shown how, reading r)
{
    // What a Windows console is given is UTF-8, for it to draw as characters.
    const bool as_utf8 = how == shown::escaped_in_console || (how == shown::terminal && r != reading::locale);
    const std::string_view all(text);
    std::string out;
    std::mbstate_t state{};
    for (size_t at = 0; at < all.size();) {
        const character c = read_character(all.substr(at), r, state);
        const std::string_view bytes = all.substr(at, c.length);
        const bool shows = c.valid && printable(c.code);
        if (how == shown::terminal && !shows) {
            out += '?';
        } else if (how != shown::terminal && (!shows || bytes == "\\")) {
            for (char byte : bytes) {
                const auto octet = static_cast<unsigned char>(byte);
                char escaped[5] = "\\\\";
                if (octet != '\\')
                    std::snprintf(escaped, sizeof escaped, "\\%03o", unsigned{octet});
                out += escaped;
            }
        } else if (as_utf8) {
            append_utf8(out, c.code);
        } else {
            out += bytes;
        }
        at += c.length;
    }
    return out;
}

} // namespace

std::string show_name(const char* name, shown how)
{
    const reading r = host_rules != name_rules::windows ? reading::locale
                      : read_as_utf8(name)               ? reading::utf8
                                                         : reading::windows_1252;
    return shown_text(name, how, r);
}

std::string show_path(const char* path, shown how)
{
    return shown_text(path, how, host_rules != name_rules::windows ? reading::locale : reading::utf8);
}
