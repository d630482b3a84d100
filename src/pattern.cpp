// Matching a name against a wildcard pattern.
#include "pattern.h"

#include "encoding.h"

#include <cwctype>

namespace {

// A byte that begins no UTF-8 character stands for itself, out of the
// range of characters, so that it matches only itself, '?' or '*'.
constexpr char32_t stray_byte = 0x110000;

// The characters of text: its UTF-8 ones, or where bytes is set, its bytes;
// a byte from 0x80 up read alone is no character but stands for itself.
std::u32string characters(std::string_view text, bool bytes)
{
    std::u32string out;
    char32_t c;
    size_t length;
    for (size_t at = 0; at < text.size(); at += length) {
        if (bytes || !utf8_character(text.substr(at), c, length)) {
            const auto byte = static_cast<unsigned char>(text[at]);
            c = byte < 0x80 ? byte : stray_byte + byte;
            length = 1;
        }
        out.push_back(c);
    }
    return out;
}

// Whether the pattern ends in a backslash that escapes nothing.
bool ends_in_escape(std::string_view pattern)
{
    size_t at = 0;
    while (at < pattern.size())
        at += pattern[at] == '\\' ? size_t{2} : size_t{1};
    return at > pattern.size();
}

// Whether the set that begins just after the '[' at p matches c; end is
// set past its ']'. Returns false with end at p where no ']' closes it, and
// the '[' is then an ordinary character.
bool in_set(const std::u32string& pattern, size_t p, char32_t c, size_t& end)
{
    size_t at = p;
    const bool negated = at < pattern.size() && (pattern[at] == U'!' || pattern[at] == U'^');
    if (negated)
        ++at;
    bool found = false;
    for (bool first = true; at < pattern.size() && (first || pattern[at] != U']'); first = false) {
        if (pattern[at] == U'[' && at + 1 < pattern.size() && pattern[at + 1] == U':') {
            const size_t close = pattern.find(U":]", at + 2);
            if (close != std::u32string::npos) {
                std::string name;
                for (size_t i = at + 2; i < close; ++i)
                    name.push_back(pattern[i] < 0x80 ? static_cast<char>(pattern[i]) : '?');
                const std::wctype_t type = std::wctype(name.c_str());
                if (type != 0 && c < stray_byte && std::iswctype(static_cast<std::wint_t>(c), type))
                    found = true;
                at = close + 2;
                continue;
            }
        }
        // An equivalence class [=x=] or a collating symbol [.x.] of one
        // character stands for that character, as it does where characters
        // collate by their code points.
        if (pattern[at] == U'[' && at + 4 < pattern.size() && (pattern[at + 1] == U'=' || pattern[at + 1] == U'.') &&
            pattern[at + 3] == pattern[at + 1] && pattern[at + 4] == U']') {
            if (c == pattern[at + 2])
                found = true;
            at += 5;
            continue;
        }
        char32_t low = pattern[at++];
        if (low == U'\\' && at < pattern.size())
            low = pattern[at++];
        char32_t high = low;
        if (at + 1 < pattern.size() && pattern[at] == U'-' && pattern[at + 1] != U']') {
            high = pattern[at + 1];
            at += 2;
            if (high == U'\\' && at < pattern.size())
                high = pattern[at++];
        }
        if (low <= c && c <= high)
            found = true;
    }
    if (at >= pattern.size()) {
        end = p;
        return false;
    }
    end = at + 1;
    return found != negated;
}

} // namespace

bool has_wildcard(std::string_view text)
{
    return text.find_first_of("*?[") != std::string_view::npos;
}

// The usual walk with one saved place: after a '*', a mismatch goes back
// to it and lets the '*' take one character more. A pattern that ends in
// a lone backslash matches nothing.
bool matches_pattern(std::string_view pattern_text, std::string_view name_text)
{
    if (ends_in_escape(pattern_text))
        return false;
    // Where either is not UTF-8, both are read byte by byte.
    const bool bytes = !is_utf8(pattern_text) || !is_utf8(name_text);
    const std::u32string pattern = characters(pattern_text, bytes);
    const std::u32string name = characters(name_text, bytes);
    size_t p = 0;
    size_t n = 0;
    size_t star = std::u32string::npos;
    size_t star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size()) {
            const char32_t c = pattern[p];
            size_t next = p + 1;
            bool one = false;
            if (c == U'*') {
                star = p++;
                star_n = n;
                continue;
            }
            if (c == U'?') {
                one = true;
            } else if (c == U'[') {
                size_t end;
                one = in_set(pattern, p + 1, name[n], end);
                if (end == p + 1) // no closing ']': a plain '['
                    one = name[n] == U'[';
                else
                    next = end;
            } else if (c == U'\\' && p + 1 < pattern.size()) {
                one = name[n] == pattern[p + 1];
                next = p + 2;
            } else {
                one = name[n] == c;
            }
            if (one) {
                p = next;
                ++n;
                continue;
            }
        }
        if (star == std::u32string::npos)
            return false;
        p = star + 1;
        n = ++star_n;
    }
    while (p < pattern.size() && pattern[p] == U'*')
        ++p;
    return p == pattern.size();
}

std::string pattern_for(std::string_view name)
{
    if (!has_wildcard(name))
        return std::string(name);
    std::string pattern;
    for (const char c : name) {
        if (c == '*' || c == '?' || c == '[' || c == '\\')
            pattern.push_back('\\');
        pattern.push_back(c);
    }
    return pattern;
}
