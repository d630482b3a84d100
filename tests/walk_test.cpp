// The walk through the directory, and damaged images.
#include "tool_test.h"

namespace {

// The walk

TEST_F(Tavikcut, ListsAndExtractsEveryFileInDirectoryOrder)
{
    std::vector<disk::file> content{{"ZED.TXT", "last by name\n"},
                                    {"ALPHA.BIN", pattern(1300, 7)},
                                    {"EMPTY.DAT", ""},
                                    {"MAIN.CPP", "int main(void) { return 0; }\r\n"}};
    result r = run({save(disk::pack(content)), "x"});
    EXPECT_EQ(r.status, 0);
    // The listing keeps directory order, not name order. Each entry's data starts at sec*512+ofs
    // and is (size-1)*512+ofs2 bytes long, and files are packed one after another. ZED.TXT takes
    // 13 bytes from sector 14, offset 117, so ALPHA.BIN starts at offset 130. Its 1300 bytes are
    // (3-1)*512+276, and they end at 130+1300 = 2*512+406. That is sector 16, offset 0x196, where
    // EMPTY.DAT and MAIN.CPP begin.
    EXPECT_EQ(r.out, "ZED.TXT\tsec:0x000e size:0x0001 ofs:0075 ofs2:000d\n"
                     "ALPHA.BIN\tsec:0x000e size:0x0003 ofs:0082 ofs2:0114\n"
                     "EMPTY.DAT\tsec:0x0010 size:0x0001 ofs:0196 ofs2:0000\n"
                     "MAIN.CPP\tsec:0x0010 size:0x0001 ofs:0196 ofs2:001e\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files(), (files_t{{"ZED.TXT", "last by name\n"},
                                {"ALPHA.BIN", pattern(1300, 7)},
                                {"EMPTY.DAT", ""},
                                {"MAIN.CPP", "int main(void) { return 0; }\r\n"}}));
}

TEST_F(Tavikcut, DirectoryWithoutEndMarkerStopsAtTheLastWholeEntry)
{
    disk::image img;
    img.signature().data(1, 0, "first data!second");
    // The entry named " TWO" is expected below to be both listed and written as ".TXT".
    img.entry(0, "ONE", "TXT", 1, 1, 0, 11).entry(1, " TWO", "TXT", 1, 1, 11, 6);
    // A third entry cut one byte short: every byte but its last is there.
    img.entry(2, "THREE", "TXT", 1, 1, 0, 5).resize(img.bytes.size() - 1);
    result r = run({save(img), "x"});
    EXPECT_EQ(r.status, 0);
    // Only the two whole entries are listed; the cut third one is dropped with no diagnostic and
    // status 0.
    EXPECT_EQ(r.out, "ONE.TXT\tsec:0x0001 size:0x0001 ofs:0000 ofs2:000b\n"
                     ".TXT\tsec:0x0001 size:0x0001 ofs:000b ofs2:0006\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files(), (files_t{{"ONE.TXT", "first data!"}, {".TXT", "second"}}));
}

TEST_F(Tavikcut, EntryEndingExactlyAtTheImageEndCounts)
{
    disk::image img;
    // No end marker here: the entry's last byte is the image's last byte, and the entry is still
    // read.
    img.signature().data(1, 0, "xyz").entry(0, "EDGE", "TXT", 1, 1, 0, 3);
    result r = run({save(img), "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "EDGE.TXT\tsec:0x0001 size:0x0001 ofs:0000 ofs2:0003\n");
    EXPECT_EQ(files(), (files_t{{"EDGE.TXT", "xyz"}}));
}

TEST_F(Tavikcut, LaterEntryOfTheSameNameWins)
{
    disk::image img;
    img.signature().data(1, 0, "older, longer data|newer");
    // The first entry covers "older, longer data" (18 bytes at offset 0). The second covers
    // "newer" (5 bytes at offset 19, past the '|').
    img.entry(0, "SAME", "TXT", 1, 1, 0, 18).entry(1, "SAME", "TXT", 1, 1, 19, 5).end(2);
    result r = run({save(img), "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "SAME.TXT\tsec:0x0001 size:0x0001 ofs:0000 ofs2:0012\n"
                     "SAME.TXT\tsec:0x0001 size:0x0001 ofs:0013 ofs2:0005\n");
    // The file holds only "newer", not "newer" over the tail of the older data: the later write
    // replaces the whole file.
    EXPECT_EQ(files(), (files_t{{"SAME.TXT", "newer"}}));
}

TEST_F(Tavikcut, ListingLinesComeFirstAndDiagnosticsFollowTheirEntry)
{
    disk::image img = patterned_disk();
    img.entry(0, "GOOD1", "BIN", 20, 1, 0, 2)
        .entry(1, "NEG", "BIN", 20, 0, 0, 1)
        .entry(2, "GOOD2", "BIN", 21, 1, 0, 3)
        .entry(3, "A/B", "BIN", 20, 1, 0, 4)
        .entry(4, "GOOD3", "BIN", 22, 1, 0, 5)
        .end(5);
    options opt;
    // Merging stderr into stdout shows each diagnostic right after its own entry's line.
    opt.merge_stderr = true;
    result r = run({save(img), "x"}, opt);
    // In these tests, status 252 goes with at least one per-entry diagnostic; 0 goes with none.
    EXPECT_EQ(r.status, 252);
    // NEG.BIN's length is (0-1)*512+1 = -511. The '/' in A/B.BIN cannot stand in a file name, so
    // it is written as A_B.BIN.
    EXPECT_EQ(r.out, "GOOD1.BIN\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0002\n"
                     "NEG.BIN\tsec:0x0014 size:0x0000 ofs:0000 ofs2:0001\n"
                     "tavikcut: NEG.BIN: negative data length -511: created empty\n"
                     "GOOD2.BIN\tsec:0x0015 size:0x0001 ofs:0000 ofs2:0003\n"
                     "A/B.BIN\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0004\n"
                     "tavikcut: A/B.BIN: written as A_B.BIN\n"
                     "GOOD3.BIN\tsec:0x0016 size:0x0001 ofs:0000 ofs2:0005\n");
    EXPECT_EQ(files(), (files_t{{"GOOD1.BIN", from_disk(20, 0, 2)},
                                {"NEG.BIN", ""},
                                {"A_B.BIN", from_disk(20, 0, 4)},
                                {"GOOD2.BIN", from_disk(21, 0, 3)},
                                {"GOOD3.BIN", from_disk(22, 0, 5)}}));
}

// ---------------------------------------------------------------------------
// Damaged images

TEST_F(Tavikcut, DataPastTheImageEndIsWrittenAsFarAsItGoes)
{
    disk::image img;
    img.signature().data(16, 0, "0123456789");
    // The image should end ten bytes into sector 16, right after "0123456789"; the assertion below
    // checks that the directory entries do not extend it.
    const size_t end = 16 * disk::sector + 10;
    // PART starts at byte 4 of the ten, so only "456789" is there to write.
    img.entry(0, "PART", "TXT", 16, 1, 4, 100)   // 6 of 100 bytes inside
        .entry(1, "EXACT", "TXT", 16, 1, 4, 6)   // ends right at the image end
        .entry(2, "AFTER", "TXT", 16, 1, 10, 1)  // starts at the image end
        .entry(3, "FAR", "TXT", 0xffff, 0xffff, 0xffff, 0xffff)
        .end(4);
    ASSERT_EQ(img.bytes.size(), end);
    result r = run({save(img), "x"});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.out, "PART.TXT\tsec:0x0010 size:0x0001 ofs:0004 ofs2:0064\n"
                     "EXACT.TXT\tsec:0x0010 size:0x0001 ofs:0004 ofs2:0006\n"
                     "AFTER.TXT\tsec:0x0010 size:0x0001 ofs:000a ofs2:0001\n"
                     "FAR.TXT\tsec:0xffff size:0xffff ofs:ffff ofs2:ffff\n");
    // EXACT.TXT, which ends at the image end, gets no diagnostic. FAR's length is
    // (0xffff-1)*512+0xffff = 33618943, and its start lies past the image, so 0 bytes are written.
    EXPECT_EQ(r.err, "tavikcut: PART.TXT: data runs past the end of the image: wrote 6 of 100 bytes\n"
                     "tavikcut: AFTER.TXT: data runs past the end of the image: wrote 0 of 1 bytes\n"
                     "tavikcut: FAR.TXT: data runs past the end of the image: wrote 0 of 33618943 bytes\n");
    EXPECT_EQ(files(), (files_t{{"PART.TXT", "456789"}, {"EXACT.TXT", "456789"}, {"AFTER.TXT", ""}, {"FAR.TXT", ""}}));
}

TEST_F(Tavikcut, NegativeLengthCreatesAnEmptyFile)
{
    disk::image img = patterned_disk();
    // Both entries have size 0, so their lengths are -512+ofs2: 0 gives -512, and 511 gives -1.
    img.entry(0, "NEG", "AAA", 20, 0, 0, 0).entry(1, "NEG", "BBB", 20, 0, 9, 511).end(2);
    // A file already holding NEG.BBB's name is left empty, not kept.
    write_file(cwd / "NEG.BBB", "old contents");
    result r = run({save(img), "x"});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.err, "tavikcut: NEG.AAA: negative data length -512: created empty\n"
                     "tavikcut: NEG.BBB: negative data length -1: created empty\n");
    EXPECT_EQ(files(), (files_t{{"NEG.AAA", ""}, {"NEG.BBB", ""}}));
}

} // namespace
