// The rules by which the tool names a file, on every host: the plain
// functions of the tool's library that hold them are called directly, with
// names no volume here would refuse.
#include "encoding.h"
#include "host.h"
#include "names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace std::string_literals;

struct rules_case {
    std::string name; // as built from an entry
    std::string posix, windows, portable;
};

std::string substituted(const std::string& name, name_rules rules)
{
    char file[name_buffer_size];
    substitute(name.c_str(), rules, file);
    return file;
}

TEST(NameRules, EachSetGivesItsSubstitute)
{
    for (const rules_case& c : std::vector<rules_case>{
             {"README.TXT", "README.TXT", "README.TXT", "README.TXT"},
             {".TXT", ".TXT", ".TXT", ".TXT"},
             {"A/B.TXT", "A_B.TXT", "A_B.TXT", "A_B.TXT"},
             {"A:B.TXT", "A:B.TXT", "A_B.TXT", "A_B.TXT"},
             {"\\<>\".|?*", "\\<>\".|?*", "____.___", "____.___"},
             {"T\x01\x1f.TXT", "T\x01\x1f.TXT", "T__.TXT", "T__.TXT"},
             // bytes from DEL up, whether they make UTF-8 or not
             {"DEL\x7f.TXT", "DEL\x7f.TXT", "DEL\x7f.TXT", "DEL_.TXT"},
             {"CAF\xc9.TXT", "CAF\xc9.TXT", "CAF\xc9.TXT", "CAF_.TXT"},
             {"CAF\xc3\xa9.TXT", "CAF\xc3\xa9.TXT", "CAF\xc3\xa9.TXT", "CAF__.TXT"},
             {"FF.X\xff ", "FF.X\xff ", "FF.X\xff ", "FF.X_"},
             // trailing dots and spaces, which Windows drops
             {"NOEXT.   ", "NOEXT.   ", "NOEXT.   ", "NOEXT"},
             {"A.B..", "A.B..", "A.B..", "A.B"},
             {".", "_.", "_", "_"},
             {"..", "_..", "_", "_"},
             {".......", ".......", "_", "_"},
             {".   ", ".   ", "_", "_"},
             // device names, whatever follows the first dot
             {"NUL.TXT", "NUL.TXT", "_NUL.TXT", "_NUL.TXT"},
             {"con.   ", "con.   ", "_con", "_con"},
             {"AUX.C  ", "AUX.C  ", "_AUX.C", "_AUX.C"},
             {"PRN.", "PRN.", "_PRN", "_PRN"},
             {"NUL", "NUL", "_NUL", "_NUL"},
             {"Nul...TXT", "Nul...TXT", "_Nul...TXT", "_Nul...TXT"},
             {"COM1.DAT", "COM1.DAT", "_COM1.DAT", "_COM1.DAT"},
             {"lPt9.", "lPt9.", "_lPt9", "_lPt9"},
             // a superscript digit, as a byte of Windows-1252 and in UTF-8
             {"COM\xb9.TXT", "COM\xb9.TXT", "_COM\xb9.TXT", "COM_.TXT"},
             {"lpt\xb2.", "lpt\xb2.", "_lpt\xb2", "lpt_"},
             {"LPT\xb3 .A", "LPT\xb3 .A", "_LPT\xb3 .A", "LPT_ .A"},
             {"COM\xc2\xb9.TXT", "COM\xc2\xb9.TXT", "_COM\xc2\xb9.TXT", "COM__.TXT"},
             {"COM\xc2\xb3", "COM\xc2\xb3", "_COM\xc2\xb3", "COM__"},
             // the console's names, and the clock's
             {"CONOUT$.TXT", "CONOUT$.TXT", "_CONOUT$.TXT", "_CONOUT$.TXT"},
             {"conout$.   ", "conout$.   ", "_conout$", "_conout$"},
             {"CONIN$.X", "CONIN$.X", "_CONIN$.X", "_CONIN$.X"},
             {"Clock$.", "Clock$.", "_Clock$", "_Clock$"},
             // a name changed for Windows is written without the trailing
             // dots and spaces Windows would drop, so that it names the file
             {"A?.   ", "A?.   ", "A_", "A_"},
             // and names only like them
             {"COM0.TXT", "COM0.TXT", "COM0.TXT", "COM0.TXT"},
             {"COM10.TXT", "COM10.TXT", "COM10.TXT", "COM10.TXT"},
             {"LPT.TXT", "LPT.TXT", "LPT.TXT", "LPT.TXT"},
             {"CONX.TXT", "CONX.TXT", "CONX.TXT", "CONX.TXT"},
             {"XNUL.TXT", "XNUL.TXT", "XNUL.TXT", "XNUL.TXT"},
             {"N\xd5L.TXT", "N\xd5L.TXT", "N\xd5L.TXT", "N_L.TXT"},
             {"COM\xb4.TXT", "COM\xb4.TXT", "COM\xb4.TXT", "COM_.TXT"},
             {"COM\xc2\xb4.TXT", "COM\xc2\xb4.TXT", "COM\xc2\xb4.TXT", "COM__.TXT"},
             {"CONIN.TXT", "CONIN.TXT", "CONIN.TXT", "CONIN.TXT"},
             {"CONOUT.TXT", "CONOUT.TXT", "CONOUT.TXT", "CONOUT.TXT"},
         }) {
        const std::string what = ::testing::PrintToString(c.name);
        EXPECT_EQ(substituted(c.name, name_rules::posix), c.posix) << what;
        EXPECT_EQ(substituted(c.name, name_rules::windows), c.windows) << what;
        EXPECT_EQ(substituted(c.name, name_rules::portable), c.portable) << what;
    }
}

// What every volume accepts: printable ASCII, none of the Windows
// separators and wildcards, no trailing dot or space, no device name.
TEST(NameRules, ThePortableNameOfAnyNameIsPortable)
{
    for (unsigned byte = 1; byte < 256; ++byte) {
        for (const std::string& name : {"A"s + static_cast<char>(byte) + ".TXT", "A."s + static_cast<char>(byte)}) {
            const std::string portable = substituted(name, name_rules::portable);
            ASSERT_FALSE(portable.empty());
            for (char c : portable)
                EXPECT_TRUE(c >= ' ' && c < 0x7f && std::strchr("/\\:<>\"|?*", c) == nullptr) << byte;
            EXPECT_NE(portable.back(), '.') << byte;
            EXPECT_NE(portable.back(), ' ') << byte;
            EXPECT_EQ(substituted(portable, name_rules::portable), portable) << byte << ": not its own substitute";
        }
    }
}

// The characters Windows is given: UTF-8 only where the name holds a
// character Windows-1252 lacks, else each byte as Windows-1252.
TEST(WindowsNames, AreReadAsUtf8OnlyWhereWindows1252LacksACharacter)
{
    struct reading_case {
        std::string name;
        std::u16string windows;
    };
    for (const reading_case& c : std::vector<reading_case>{
             {"README.TXT", u"README.TXT"},
             {"CAF\xc9.TXT", u"CAF\u00c9.TXT"},                       // Latin-1
             {"CAF\xc3\x89.TXT", u"CAF\u00c3\u2030.TXT"},             // UTF-8 of characters Windows-1252 has
             {"\xd0\xb4\xc3\xa9.TXT", u"\u0434\u00e9.TXT"},          // UTF-8 with one it lacks
             {"\x80\x81\x8d\x9f", u"\u20ac\u0081\u008d\u0178"},     // its assigned and unassigned bytes
             {"\xf0\x9f\x98\x80.TXT", u"\U0001f600.TXT"},             // past U+FFFF, as a surrogate pair
             {"\xed\xa0\x80.TXT", u"\u00ed\u00a0\u20ac.TXT"},        // a surrogate in UTF-8 is not UTF-8
             {"\xe6\x97\xa5\xff", u"\u00e6\u2014\u00a5\u00ff"},     // cut by a byte that is not UTF-8
             {"\xe0\x90\xb4.TXT", u"\u00e0\u0090\u00b4.TXT"},        // U+0434 overlong is not UTF-8
         })
        EXPECT_EQ(windows_name(c.name.c_str()), c.windows) << ::testing::PrintToString(c.name);
}

// Every name of one and two bytes, and names of up to twelve built of
// pieces likely to meet (ASCII, lone high bytes, two- and three-byte UTF-8),
// each get characters of their own, from which their bytes can be told.
TEST(WindowsNames, NoTwoNamesAreGivenTheSameCharacters)
{
    std::vector<std::string> names;
    for (unsigned a = 1; a < 256; ++a) {
        names.push_back(std::string(1, static_cast<char>(a)));
        for (unsigned b = 1; b < 256; ++b)
            names.push_back(std::string{static_cast<char>(a), static_cast<char>(b)});
    }
    std::mt19937 random(12);
    const std::vector<std::string> pieces = {"A", "e", ".", "\xc3", "\xa9", "\xe9", "\xc3\xa9", "\xc3\x83", "\xc2\xa9",
                                             "\xd0\xb4", "\xe6\x97\xa5", "\xe2\x80\x9a", "\x82", "\x81", "\xff"};
    while (names.size() < 400000) {
        std::string name;
        while (name.size() < 1 + random() % 12)
            name += pieces[random() % pieces.size()];
        names.push_back(name.substr(0, 12));
    }
    std::unordered_map<std::u16string, std::string> given;
    for (const std::string& name : names) {
        const auto [at, added] = given.emplace(windows_name(name.c_str()), name);
        EXPECT_TRUE(added || at->second == name)
            << ::testing::PrintToString(name) << " and " << ::testing::PrintToString(at->second) << " meet";
    }
}

// The names Windows takes for one file: in other letter case, by its own
// table, one character for one, and without the trailing dots and spaces it
// drops. Elsewhere a name is its own bytes.
TEST(WindowsNames, MeetInAFolderAsWindowsMergesThem)
{
    struct meeting_case {
        std::string a, b; // as a command line gives them
        bool meet_on_windows;
    };
    for (const meeting_case& c : std::vector<meeting_case>{
             {"README.TXT", "readme.txt", true},
             {"NOEXT.   ", "noext", true},
             {"A.TX", "a.tx. .", true},
             {"CAF\xc3\x89.TXT", "caf\xc3\xa9.txt", true},                                // \u00c9, \u00e9
             {"\xc3\xbf", "\xc5\xb8", true},                                                // \u00ff, \u0178
             {"\xd0\xb4\xd0\xb8\xd1\x81\xd0\xba", "\xd0\x94\xd0\x98\xd0\xa1\xd0\x9a", true}, // Cyrillic
             {"\xcf\x83.TXT", "\xce\xa3.TXT", true},                                        // Greek sigma
             {"STRA\xc3\x9f" "E", "STRASSE", false}, // a sharp s is one character, no SS
             {" A", "A", false},                     // only trailing spaces are dropped
             {"A.B", "A B", false},
         }) {
        const std::string what = ::testing::PrintToString(c.a) + " and " + ::testing::PrintToString(c.b);
        EXPECT_EQ(folder_form(c.a) == folder_form(c.b), host_rules == name_rules::windows && c.meet_on_windows) << what;
        if (host_rules != name_rules::windows) {
            EXPECT_EQ(folder_form(c.a), c.a) << what;
        }
    }
}

// The name a browser keeps for a download, from the characters Windows
// gives a file: each one Chromium would rename becomes '_' first, and a
// name it would replace wholly or in part gets ".download" or '_'.
TEST(DownloadNames, AreNamesTheBrowserKeeps)
{
    struct download_case {
        std::string file, kept; // UTF-8
    };
    for (const download_case& c : std::vector<download_case>{
             {"README.TXT", "README.TXT"},
             {"KOORT.\xc3\xa9\xc3\xa9", "KOORT.\xc3\xa9\xc3\xa9"},
             {".._ETC.PWD", "___ETC.PWD"},  // leading dots, which it drops
             {"_", "_.download"},           // nothing but '-' and '_', which it calls "download"
             {"..__", "____.download"},
             {"-", "-.download"},
             {"-.-", "-.-"},
             {"A~1.TXT", "A_1.TXT"},
             {"NOEXT.   ", "NOEXT"},         // the dots and spaces Windows drops
             {"A. B ", "A. B"},
             {"X.\xc2\xa0\xc2\xa0", "X.\xc2\xa0_"}, // white space at the end
             {"\xc2\xa0X", "_X"},
             {"\xe2\x80\xaeTXT.EXE", "_TXT.EXE"},   // format characters
             {"\xe2\x80\x8b\xe2\x80\x8b.TXT", "__.TXT"},
             {"DEL\x7f.TXT", "DEL_.TXT"},            // controls, C1 too
             {"C1\xc2\x81.TXT", "C1_.TXT"},
             {"N\xef\xb7\x90.TXT", "N_.TXT"},        // noncharacters
             {"LINK.LNK", "LINK.LNK.download"},      // extensions the Windows shell acts on
             {"x.Local", "x.Local.download"},
             {"CLASS.{A}", "CLASS.{A}.download"},
             {"desktop.INI", "_desktop.INI"},        // names the Windows shell reads, and devices
             {"Thumbs.db", "_Thumbs.db"},
             {"CON.TXT", "_CON.TXT"},
             {"_CON.TXT", "_CON.TXT"},
         }) {
        EXPECT_EQ(download_name(c.file), c.kept) << ::testing::PrintToString(c.file);
        EXPECT_EQ(download_name(c.kept), c.kept) << "kept as it stands: " << ::testing::PrintToString(c.kept);
    }
}

// A path from the command line goes through WTF-8 and back whole, an
// unpaired surrogate too.
TEST(WindowsNames, PathsComeBackWhole)
{
    for (const std::u16string& path : {u"C:\\disk.img"s, u"..\\a\uff0fb.img"s, u"\u0434\U0001f600"s, u"x\xd800y"s,
                                       u"\xdc00"s, u"\xdbff\xdbff\xdfff"s})
        EXPECT_EQ(utf16_from_wtf8(wtf8_from_utf16(path)), path);
}

} // namespace
