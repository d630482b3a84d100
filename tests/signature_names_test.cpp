// The signature, and what each directory entry gives: its name and its data range.
#include "tool_test.h"

namespace {

// Signature

TEST_F(Tavikcut, ImagesWithoutTheSignatureAreIllegal)
{
    // A well-formed one-file image, copied and altered by the cases below so that each differs
    // from a passing image only in the bytes it names.
    disk::image valid = disk::pack({{"A.TXT", "a"}});
    struct sig_case {
        const char* what;
        std::string bytes;
        std::string reason; // on standard error, after the path
    };
    // The exact five-byte match is case-sensitive, so both case variants and a one-byte change all
    // give this one reason.
    const std::string absent = "illegal disk: no signature \"Tavik\" at byte 7174";
    // The "ends inside the signature" case keeps disk::signature_at + 4 bytes, 7178 in all, which
    // the reason reports as too short for the signature at byte 7174.
    for (const sig_case& c : std::vector<sig_case>{
             {"empty file", "", "illegal disk: the image is empty"},
             {"ends inside the signature", valid.bytes.substr(0, disk::signature_at + 4),
              "illegal disk: 7178 bytes, too short to hold the signature \"Tavik\" at byte 7174"},
             {"lower case", disk::image(valid).signature("tavik").bytes, absent},
             {"upper case", disk::image(valid).signature("TAVIK").bytes, absent},
             {"last byte differs", disk::image(valid).signature("Tavij").bytes, absent},
             {"one byte early", disk::image(valid).signature("\0\0\0\0\0"s).put(disk::signature_at - 1, "Tavik").bytes, absent},
         }) {
        // A rejected image exits with 253, prints "illegal disk" alone on standard output, and
        // writes no file.
        std::string path = save(disk::image{c.bytes});
        result r = run({path, "x"});
        EXPECT_EQ(r.status, 253) << c.what;
        EXPECT_EQ(r.out, "illegal disk\n") << c.what;
        EXPECT_EQ(r.err, "tavikcut: " + reported(path) + ": " + c.reason + "\n") << c.what;
        EXPECT_EQ(files(), files_t{}) << c.what;
    }
}

TEST_F(Tavikcut, BytesAroundTheSignatureAreNotExamined)
{
    disk::image img = disk::pack({{"A.TXT", "a"}});
    // Six bytes just before the signature and six just after it are overwritten, yet extraction
    // succeeds: only the five signature bytes are checked.
    img.put(disk::signature_at - 6, "\xff\xff\xff\xff\xff\xff").put(disk::signature_at + 5, "zzzzzz");
    result r = run({save(img), "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(files(), (files_t{{"A.TXT", "a"}}));
}

TEST_F(Tavikcut, SignatureWithoutDirectoryEntriesDoesNothing)
{
    // Ending right after the signature, or with the end marker first.
    disk::image bare;
    // An image that ends right after its signature, with no directory at all.
    bare.signature();
    disk::image marker = disk::pack({});
    marker.resize(4096 * 4); // stray bytes behind the marker stay unread
    // A complete-looking entry in the second slot (sector 1, size 1, ofs 0, ofs2 5) is never read,
    // because the end marker fills the first slot.
    marker.put(disk::directory_at + disk::entry_bytes, "JUNK    TXT\x01\x00\x01\x00\x00\x00\x05\x00"s);
    for (const disk::image& img : {bare, marker}) {
        result r = run({save(img), "x"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(files(), files_t{});
    }
}

// ---------------------------------------------------------------------------
// Entries: names and numbers

struct name_case {
    std::string name; // the 8-byte name field
    std::string ext;  // the 3-byte extension field
    std::string expected;
    std::string windows_file = ""; // the file's name where Windows trims it, if it does
};

// Each case prints as its expected name.
void PrintTo(const name_case& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.expected);
}

class Names : public Tavikcut, public ::testing::WithParamInterface<name_case> {};

TEST_P(Names, OutputNameIsBuiltFromTheFields)
{
    const name_case& c = GetParam();
    disk::image img = patterned_disk();
    // The entry is sector 20, size 1, ofs 3, ofs2 4, so the file is the 4 bytes starting at byte 3
    // of sector 20; slot 1 holds the end marker.
    img.entry(0, c.name, c.ext, 20, 1, 3, 4).end(1);
    result r = run({save(img), "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.expected + "\tsec:0x0014 size:0x0001 ofs:0003 ofs2:0004\n");
    EXPECT_EQ(r.err, "");
    // The listing always shows the name as built, while a Windows build's file may bear the
    // trimmed name, such as "NOEXT" for "NOEXT.   ".
    const std::string file = on_windows && !c.windows_file.empty() ? c.windows_file : c.expected;
    EXPECT_EQ(files(), (files_t{{file, from_disk(20, 3, 4)}}));
}

// The name field ends at its first space or NUL, so " ABC    " gives ".TXT". A NUL in the name
// drops the extension ("A"), a NUL in the extension cuts it ("AB.T"), and spaces in the extension
// stay.
INSTANTIATE_TEST_SUITE_P(
    Fields, Names,
    ::testing::Values(name_case{"README  ", "TXT", "README.TXT"}, name_case{"ABCDEFGH", "BIN", "ABCDEFGH.BIN"},
                      name_case{" ABC    ", "TXT", ".TXT"}, name_case{"ABC DEF ", "TXT", "ABC.TXT"},
                      name_case{"NOEXT   ", "   ", "NOEXT.   ", "NOEXT"}, name_case{"A\0BCDEFG"s, "TXT", "A"},
                      name_case{"AB      ", "T\0X"s, "AB.T"}, name_case{"lower~1!", "t-x", "lower~1!.t-x"}));

#ifndef TAVIKCUT_WINDOWS_PROGRAM // POSIX only: names that Windows refuses or trims to nothing
INSTANTIATE_TEST_SUITE_P(PosixFields, Names,
                         ::testing::Values(name_case{"\xe9t\xc9     ", "\xff\x80\x01", "\xe9t\xc9.\xff\x80\x01"},
                                           name_case{"...     ", "...", "......."}));
#endif

struct range_case {
    uint16_t sec, size, ofs, ofs2;
    const char* listing;
    size_t start; // byte offset from sector 20 in the patterned disk
    size_t length;
};

void PrintTo(const range_case& c, std::ostream* os)
{
    *os << c.listing;
}

class Ranges : public Tavikcut, public ::testing::WithParamInterface<range_case> {};

// The start is (sec - 20) * 512 + ofs bytes into the pattern. The length is (size - 1) * 512 +
// ofs2; for example, size 3 and ofs2 7 give 1031.
TEST_P(Ranges, DataRangeFollowsTheFourFields)
{
    const range_case& c = GetParam();
    disk::image img = patterned_disk();
    img.entry(0, "F", "BIN", c.sec, c.size, c.ofs, c.ofs2).end(1);
    result r = run({save(img), "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "F.BIN\t"s + c.listing + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files(), (files_t{{"F.BIN", pattern(8 * disk::sector).substr(c.start, c.length)}}));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, Ranges,
    ::testing::Values(range_case{20, 1, 0, 0, "sec:0x0014 size:0x0001 ofs:0000 ofs2:0000", 0, 0},
                      range_case{20, 2, 0, 0, "sec:0x0014 size:0x0002 ofs:0000 ofs2:0000", 0, 512},
                      range_case{20, 1, 0, 512, "sec:0x0014 size:0x0001 ofs:0000 ofs2:0200", 0, 512},
                      range_case{21, 3, 16, 7, "sec:0x0015 size:0x0003 ofs:0010 ofs2:0007", 512 + 16, 1031},
                      // the offset moves the start, never the length
                      range_case{20, 2, 0x1ff, 10, "sec:0x0014 size:0x0002 ofs:01ff ofs2:000a", 0x1ff, 522},
                      range_case{20, 1, 0x300, 0xab, "sec:0x0014 size:0x0001 ofs:0300 ofs2:00ab", 0x300, 0xab},
                      // size 0 subtracts a unit from ofs2
                      range_case{20, 0, 0, 600, "sec:0x0014 size:0x0000 ofs:0000 ofs2:0258", 0, 88},
                      range_case{20, 0, 4, 512, "sec:0x0014 size:0x0000 ofs:0004 ofs2:0200", 4, 0}));

TEST_F(Tavikcut, FieldsAreLittleEndian)
{
    // Bytes 0x01 0x02 read as 0x0201; sector 0x0201 lies well past this image,
    // so the other fields are checked through the listing and the shortfall.
    disk::image img = patterned_disk();
    img.put(disk::directory_at, "LE      BIN\x01\x02\x02\x01\x10\x00\x34\x12\x00"s).end(1);
    result r = run({save(img), "x"});
    EXPECT_EQ(r.out, "LE.BIN\tsec:0x0201 size:0x0102 ofs:0010 ofs2:1234\n");
    // With size 0x102 and ofs2 0x1234, the length is 257 * 512 + 4660 = 136244. The data lies past
    // the image, so the run exits with 252 and leaves an empty file.
    EXPECT_EQ(r.err, "tavikcut: LE.BIN: data runs past the end of the image: wrote 0 of 136244 bytes\n");
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(files(), (files_t{{"LE.BIN", ""}}));
}

} // namespace
