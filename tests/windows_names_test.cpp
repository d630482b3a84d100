// Windows names and paths under the code pages of Western, Japanese and
// Russian Windows: every name under the one documented name, no two names
// met, the image named on the command line and no other, and names on a
// console shown as they were written. Driven from Linux, which can start
// the Windows program under Wine in each code page.
#include "tool_test.h"

#if defined(TAVIKCUT_WINDOWS_PROGRAM) && !defined(_WIN32)

#include <cstring>
#include <cwctype>
#include <set>

#include <iconv.h>

namespace {

// Wine takes the code page from the locale's language, and names its files
// in UTF-8 only where that locale is there to load: the tests' own, built
// with localedef.
struct code_page {
    const char* number;
    const char* locale;
};

const code_page code_pages[] = {{"1252", "en_US.UTF-8"}, {"932", "ja_JP.UTF-8"}, {"1251", "ru_RU.UTF-8"}};

options in_code_page(const code_page& page)
{
    options opt;
    opt.locale = page.locale;
    opt.environment = {"LOCPATH=" WINE_LOCALES};
    return opt;
}

// text converted by the C library's iconv, or nothing where it cannot be.
std::optional<std::string> converted(const std::string& text, const char* to, const char* from)
{
    iconv_t cd = iconv_open(to, from);
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    char* at = out.data();
    size_t in_left = text.size(), out_left = out.size();
    const bool done = iconv(cd, &in, &in_left, &at, &out_left) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!done)
        return std::nullopt;
    out.resize(out.size() - out_left);
    return out;
}

// The name README gives a name's bytes on Windows, in UTF-8, as the tests'
// Wine names the file on Linux: a name that is UTF-8 and holds a character
// Windows-1252 lacks as it stands; any other read byte by byte as
// Windows-1252, its five unassigned bytes as the C1 controls of their value.
std::string documented_name(const std::string& name)
{
    if (converted(name, "UTF-32LE", "UTF-8") && !converted(name, "CP1252", "UTF-8"))
        return name;
    std::string utf8;
    for (char byte : name) {
        const auto b = static_cast<unsigned char>(byte);
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
            utf8 += {static_cast<char>(0xC2), byte};
        else
            utf8 += *converted(std::string(1, byte), "UTF-8", "CP1252");
    }
    return utf8;
}

// Letter case as Windows ignores it: each character upper-cased.
std::u32string folded(const std::string& utf8)
{
    const std::string wide = *converted(utf8, "UTF-32LE", "UTF-8");
    std::u32string out;
    for (size_t i = 0; i + 4 <= wide.size(); i += 4) {
        char32_t c;
        std::memcpy(&c, wide.data() + i, 4);
        out += static_cast<char32_t>(std::towupper(static_cast<wint_t>(c)));
    }
    return out;
}

class WindowsNames : public Tavikcut {
protected:
    void SetUp() override
    {
        Tavikcut::SetUp();
        if (std::string(WINE_LOCALES).empty())
            GTEST_SKIP() << "needs localedef and the locale sources of Debian's locales package";
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
};

unsigned below(std::mt19937& random, unsigned n)
{
    return static_cast<unsigned>(random() % n);
}

// A name's pieces: ASCII, single bytes from 0x80 up, and characters in
// UTF-8 from Latin-1, Cyrillic and CJK.
std::string random_piece(std::mt19937& random, size_t room)
{
    const std::string ascii = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-!#$%&'()+,;=@[]^`{}~";
    const unsigned kind = below(random, room >= 3 ? 5 : room >= 2 ? 4 : 2);
    switch (kind) {
    case 0:
        return std::string(1, ascii[random() % ascii.size()]);
    case 1:
        return std::string(1, static_cast<char>(0x80 + random() % 0x80));
    case 2:
    case 3: {
        const char32_t c = kind == 2 ? 0xA0 + below(random, 0x60) : 0x410 + below(random, 0x40);
        return std::string{static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    }
    default: {
        const char32_t c = 0x4E00 + below(random, 0x5000);
        return std::string{static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                           static_cast<char>(0x80 | (c & 0x3F))};
    }
    }
}

std::string random_field(std::mt19937& random, size_t length)
{
    std::string field;
    while (field.size() < length)
        field += random_piece(random, length - field.size());
    return field;
}

// Random names of every kind land each under its documented name, and no
// two meet: every file is there, with its own data, and nothing is said.
TEST_F(WindowsNames, EveryNameLandsUnderItsDocumentedNameAndNoTwoMeet)
{
    std::mt19937 random(2512);
    for (const code_page& page : code_pages) {
        fs::remove_all(cwd);
        fs::create_directory(cwd);
        std::vector<disk::file> content;
        std::set<std::u32string> taken;
        files_t expected;
        while (content.size() < 120) {
            const std::string stem = random_field(random, 1 + random() % 8), extension = random_field(random, 3);
            const std::string name = stem + "." + extension;
            if (!taken.insert(folded(documented_name(name))).second)
                continue; // the two would meet by letter case, as README says
            const std::string data = "file " + std::to_string(content.size());
            content.push_back({name, data});
            expected[documented_name(name)] = data;
        }
        result r = run({save(disk::pack(content)), "x"}, in_code_page(page));
        EXPECT_EQ(r.status, 0) << page.number;
        EXPECT_EQ(r.err, "") << page.number;
        EXPECT_EQ(files(), expected) << page.number;
    }
}

// The image is the file the command line names, whatever characters its
// path holds: never another that a code page's "best fit" makes of it (a
// fullwidth solidus made a separator), and one that is not there is named
// as it was given.
TEST_F(WindowsNames, TheImageIsTheFileItsPathNames)
{
    const std::vector<std::string> paths = {"a\xef\xbc\x8f" "b.img", "\xd0\xb4\xd0\xb8\xd1\x81\xd0\xba.img",
                                            "\xe6\x97\xa5\xe6\x9c\xac.img"};
    fs::create_directory(root / "a");
    save(disk::pack({{"WRONG.TXT", "another image"}}), "a/b.img");
    for (size_t i = 0; i < paths.size(); ++i)
        save(disk::pack({{"RIGHT" + std::to_string(i) + ".TXT", paths[i]}}), paths[i]);
    for (const code_page& page : code_pages) {
        for (size_t i = 0; i < paths.size(); ++i) {
            fs::remove_all(cwd);
            fs::create_directory(cwd);
            const std::string what = std::string(page.number) + ": " + paths[i];
            result r = run({"..\\" + paths[i], "x"}, in_code_page(page));
            EXPECT_EQ(r.status, 0) << what;
            EXPECT_EQ(files(), (files_t{{"RIGHT" + std::to_string(i) + ".TXT", paths[i]}})) << what;
        }
        result r = run({"..\\\xd0\xbd\xd0\xb5\xd1\x82.img", "x"}, in_code_page(page));
        EXPECT_EQ(r.status, 254) << page.number;
        EXPECT_EQ(r.out, "error: can't open ..\\\xd0\xbd\xd0\xb5\xd1\x82.img\n") << page.number;
    }
}

// Text with each run of blanks made one space: how far the console moves
// for a tab depends on how wide it draws each character before.
std::string blanks_collapsed(const std::string& text)
{
    std::string out;
    for (char c : text)
        if ((c != ' ' && c != '\t') || (!out.empty() && out.back() != ' '))
            out += c == '\t' ? ' ' : c;
    return out;
}

// On a console each name shows the characters it was written under, in
// any code page, and its diagnostics too; a control or a format character
// (U+202E, U+E0001 past U+FFFF, U+200B) shows as '?', escaped in a
// diagnostic. The console wraps lines at 80 columns.
TEST_F(WindowsNames, NamesOnAConsoleShowTheCharactersWritten)
{
    disk::image img = patterned_disk();
    img.entry(0, "CAF\xc9", "TXT", 20, 1, 0, 1)
        .entry(1, "R\xe9SUM\xe9", "DOC", 20, 1, 0, 2)
        .entry(2, "\xdc" "BER", "TXT", 20, 1, 0, 3)
        .entry(3, "\xd0\xb4\xd0\xb8\xd1\x81\xd0\xba", "TXT", 20, 1, 0, 4)
        .entry(4, "A\x81Z", "TXT", 20, 1, 0, 5)
        .entry(5, "\xd0\xb4/\xe6\x97\xa5", "TXT", 20, 1, 0, 6)
        .entry(6, "\xe2\x80\xae" "EX", "TXT", 20, 0, 0, 1)
        .entry(7, "A\xf3\xa0\x80\x81\xe2\x80\x8b", "TXT", 20, 1, 0, 7)
        .end(8);
    const std::string path = save(img);
    const std::string shown = "CAF\xc3\x89.TXT\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0001\n"
                              "R\xc3\xa9SUM\xc3\xa9.DOC\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0002\n"
                              "\xc3\x9c" "BER.TXT\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0003\n"
                              "\xd0\xb4\xd0\xb8\xd1\x81\xd0\xba.TXT\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0004\n"
                              "A?Z.TXT\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0005\n"
                              "\xd0\xb4/\xe6\x97\xa5.TXT\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0006\n"
                              "tavikcut: \xd0\xb4/\xe6\x97\xa5.TXT: written as \xd0\xb4_\xe6\x97\xa5.TXT\n"
                              "?EX.TXT\tsec:0x0014 size:0x0000 ofs:0000 ofs2:0001\n"
                              "tavikcut: \\342\\200\\256EX.TXT: negative data length -511: created empty\n"
                              "A??.TXT\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0007\n";
    for (const code_page& page : code_pages) {
        fs::remove_all(cwd);
        fs::create_directory(cwd);
        options opt = in_code_page(page);
        opt.stdout_to = output::terminal;
        opt.merge_stderr = true;
        result r = run({path, "x"}, opt);
        EXPECT_EQ(r.status, 252) << page.number;
        EXPECT_EQ(blanks_collapsed(as_shown(r.out)), blanks_collapsed(shown)) << page.number;
        EXPECT_EQ(files().size(), 8u) << page.number;
    }
}

} // namespace

#endif
