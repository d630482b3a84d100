// Where files are written, what is never replaced, and failures while writing.
#include "tool_test.h"

#ifndef _WIN32
#include <sys/statvfs.h>
#endif

namespace {

// Where files are written

// Names the host cannot hold are written under a substitute, which the
// diagnostic gives; names it can hold are used as built.
struct substitute_case {
    std::string name; // the 8-byte name field
    std::string ext;  // the 3-byte extension field
    std::string listing;
    std::string file; // as the file system shows it
    std::string err = "";
};

void PrintTo(const substitute_case& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.listing);
}

class Substitutes : public Tavikcut, public ::testing::WithParamInterface<substitute_case> {};

TEST_P(Substitutes, KeepEveryFileInsideTheDirectory)
{
    const substitute_case& c = GetParam();
    disk::image img = patterned_disk();
    img.entry(0, c.name, c.ext, 20, 1, 0, 4).end(1);
    result r = run({save(img), "x"});
    EXPECT_EQ(r.out, c.listing + "\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0004\n");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 252);
    EXPECT_EQ(files(), (files_t{{c.file, from_disk(20, 0, 4)}}));
    EXPECT_EQ(entries_of(root).size(), 4u) << "only the image, the captures and the working folder";
}

INSTANTIATE_TEST_SUITE_P(
    AnyHost, Substitutes,
    ::testing::Values(substitute_case{"..", "/XY", ".../XY", "..._XY", "tavikcut: .../XY: written as ..._XY\n"},
                      substitute_case{"../ETC", "PWD", "../ETC.PWD", ".._ETC.PWD",
                                      "tavikcut: ../ETC.PWD: written as .._ETC.PWD\n"},
                      substitute_case{"/", "/\0"s, "/./", "_._", "tavikcut: /./: written as _._\n"}));

#ifdef TAVIKCUT_WINDOWS_PROGRAM
INSTANTIATE_TEST_SUITE_P(
    Windows, Substitutes,
    ::testing::Values(
        // Windows drops the trailing dots
        substitute_case{".", "\0"s, "..", "_", "tavikcut: ..: written as _\n"},
        substitute_case{" ", "\0"s, ".", "_", "tavikcut: .: written as _\n"},
        substitute_case{"A\\B", "TXT", "A\\B.TXT", "A_B.TXT", "tavikcut: A\\\\B.TXT: written as A_B.TXT\n"},
        substitute_case{"C:", "TXT", "C:.TXT", "C_.TXT", "tavikcut: C:.TXT: written as C_.TXT\n"},
        substitute_case{"A", "B:S", "A.B:S", "A.B_S", "tavikcut: A.B:S: written as A.B_S\n"},
        substitute_case{"<>\"|?*", "TXT", "<>\"|?*.TXT", "______.TXT",
                        "tavikcut: <>\"|?*.TXT: written as ______.TXT\n"},
        substitute_case{"TAB\t", "TXT", "TAB\t.TXT", "TAB_.TXT", "tavikcut: TAB\\011.TXT: written as TAB_.TXT\n"},
        substitute_case{"\x1b[2A\x1b[J\x07", "TXT", "\x1b[2A\x1b[J\x07.TXT", "_[2A_[J_.TXT",
                        "tavikcut: \\033[2A\\033[J\\007.TXT: written as _[2A_[J_.TXT\n"},
        substitute_case{"\x1f", "\x01", "\x1f.\x01  ", "_._", "tavikcut: \\037.\\001  : written as _._\n"},
        // nothing left once Windows drops trailing dots and spaces
        substitute_case{"...", "...", ".......", "_", "tavikcut: .......: written as _\n"},
        substitute_case{" ", "", ".   ", "_", "tavikcut: .   : written as _\n"},
        // device names, whatever follows the first dot
        substitute_case{"CON", "TXT", "CON.TXT", "_CON.TXT", "tavikcut: CON.TXT: written as _CON.TXT\n"},
        substitute_case{"con", "", "con.   ", "_con", "tavikcut: con.   : written as _con\n"},
        substitute_case{"PRN", "\0"s, "PRN.", "_PRN", "tavikcut: PRN.: written as _PRN\n"},
        substitute_case{"AUX", "C", "AUX.C  ", "_AUX.C", "tavikcut: AUX.C  : written as _AUX.C\n"},
        substitute_case{"NUL\0"s, "", "NUL", "_NUL", "tavikcut: NUL: written as _NUL\n"},
        substitute_case{"Nul..", "TXT", "Nul...TXT", "_Nul...TXT", "tavikcut: Nul...TXT: written as _Nul...TXT\n"},
        substitute_case{"COM1", "DAT", "COM1.DAT", "_COM1.DAT", "tavikcut: COM1.DAT: written as _COM1.DAT\n"},
        substitute_case{"com9 ", "x", "com9.x  ", "_com9.x", "tavikcut: com9.x  : written as _com9.x\n"},
        substitute_case{"LPT1", "TXT", "LPT1.TXT", "_LPT1.TXT", "tavikcut: LPT1.TXT: written as _LPT1.TXT\n"},
        substitute_case{"lPt9", "\0"s, "lPt9.", "_lPt9", "tavikcut: lPt9.: written as _lPt9\n"},
        // superscript digits in Windows-1252, the code page Wine gives a
        // program in a UTF-8 locale, where they are printable; the test's
        // file system shows names in UTF-8. And the console's names.
        substitute_case{"COM\xb9", "TXT", "COM\xb9.TXT", "_COM\xc2\xb9.TXT", "tavikcut: COM\xb9.TXT: written as _COM\xb9.TXT\n"},
        substitute_case{"LPT\xb2", "\0"s, "LPT\xb2.", "_LPT\xc2\xb2", "tavikcut: LPT\xb2.: written as _LPT\xb2\n"},
        substitute_case{"CONOUT$", "TXT", "CONOUT$.TXT", "_CONOUT$.TXT", "tavikcut: CONOUT$.TXT: written as _CONOUT$.TXT\n"},
        substitute_case{"conout$", "", "conout$.   ", "_conout$", "tavikcut: conout$.   : written as _conout$\n"},
        substitute_case{"CONIN$", "TXT", "CONIN$.TXT", "_CONIN$.TXT", "tavikcut: CONIN$.TXT: written as _CONIN$.TXT\n"}));
#else
// What Windows cannot hold, POSIX can: these are used as built.
INSTANTIATE_TEST_SUITE_P(
    Posix, Substitutes,
    ::testing::Values(substitute_case{".", "\0"s, "..", "_..", "tavikcut: ..: written as _..\n"},
                      substitute_case{" ", "\0"s, ".", "_.", "tavikcut: .: written as _.\n"},
                      substitute_case{"A\\B", "TXT", "A\\B.TXT", "A\\B.TXT"},
                      substitute_case{"C:", "TXT", "C:.TXT", "C:.TXT"},
                      substitute_case{"<>\"|?*", "TXT", "<>\"|?*.TXT", "<>\"|?*.TXT"},
                      substitute_case{"TAB\t", "TXT", "TAB\t.TXT", "TAB\t.TXT"},
                      substitute_case{"\x1f", "\x01", "\x1f.\x01  ", "\x1f.\x01  "},
                      substitute_case{"...", "...", ".......", "......."},
                      substitute_case{"CON", "TXT", "CON.TXT", "CON.TXT"},
                      substitute_case{"NUL\0"s, "", "NUL", "NUL"},
                      substitute_case{"lPt9", "\0"s, "lPt9.", "lPt9."},
                      substitute_case{"COM\xb9", "TXT", "COM\xb9.TXT", "COM\xb9.TXT"},
                      substitute_case{"CONOUT$", "TXT", "CONOUT$.TXT", "CONOUT$.TXT"}));
#endif

TEST_F(Tavikcut, SubstituteThatMeetsAnotherNameIsLikeADuplicate)
{
    disk::image img = disk::pack({});
    img.data(20, 0, "first|second|third|fourth");
    img.entry(0, "A/B", "TXT", 20, 1, 0, 5)
        .entry(1, "A_B", "TXT", 20, 1, 6, 6)
        .entry(2, "C_D", "TXT", 20, 1, 13, 5)
        .entry(3, "C/D", "TXT", 20, 1, 19, 6)
        .end(4);
    result r = run({save(img), "x"});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.err, "tavikcut: A/B.TXT: written as A_B.TXT\n"
                     "tavikcut: C/D.TXT: written as C_D.TXT\n");
    EXPECT_EQ(files(), (files_t{{"A_B.TXT", "second"}, {"C_D.TXT", "fourth"}}));
}

// Names close to the device names, which are files on every host.
TEST_F(Tavikcut, NamesLikeDevicesAreFiles)
{
    disk::image img = patterned_disk();
    img.entry(0, "COM0", "TXT", 20, 1, 0, 1)
        .entry(1, "COM10", "TXT", 20, 1, 0, 2)
        .entry(2, "LPT", "TXT", 20, 1, 0, 3)
        .entry(3, "CONX", "TXT", 20, 1, 0, 4)
        .entry(4, "XNUL", "TXT", 20, 1, 0, 5)
        .end(5);
    result r = run({save(img), "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files(), (files_t{{"COM0.TXT", from_disk(20, 0, 1)},
                                {"COM10.TXT", from_disk(20, 0, 2)},
                                {"LPT.TXT", from_disk(20, 0, 3)},
                                {"CONX.TXT", from_disk(20, 0, 4)},
                                {"XNUL.TXT", from_disk(20, 0, 5)}}));
}

// Windows drops trailing dots and spaces from a name: two names may then meet,
// and the later entry's data stays, as with duplicate names. The image is
// still never replaced, whatever spelling reaches it.
TEST_F(Tavikcut, NamesTrimmedByTheHostMeetLikeDuplicates)
{
    disk::image img = disk::pack({});
    img.data(20, 0, "first|second|third");
    img.entry(0, "A", "TX\0"s, 20, 1, 0, 5)      // "A.TX"
        .entry(1, "A", "TX ", 20, 1, 6, 6)        // "A.TX "
        .entry(2, "DISK.IMG", ". \0"s, 20, 1, 13, 5) // "DISK.IMG.. "
        .end(3);
    img.save((cwd / "DISK.IMG").string());
    result r = run({"DISK.IMG", "x"});
    EXPECT_EQ(r.out, "A.TX\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0005\n"
                     "A.TX \tsec:0x0014 size:0x0001 ofs:0006 ofs2:0006\n"
                     "DISK.IMG.. \tsec:0x0014 size:0x0001 ofs:000d ofs2:0005\n");
    if (on_windows) {
        EXPECT_EQ(r.status, 252);
        EXPECT_EQ(r.err, "tavikcut: DISK.IMG.. : not written: it holds the image being read\n");
        EXPECT_EQ(files(), (files_t{{"A.TX", "second"}, {"DISK.IMG", img.bytes}}));
    } else {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(files(), (files_t{{"A.TX", "first"}, {"A.TX ", "second"}, {"DISK.IMG", img.bytes}, {"DISK.IMG.. ", "third"}}));
    }
}

// On Windows a file is also reached by its short name and in any letter
// case. A later entry whose name reaches a file this run wrote for another
// replaces it as a duplicate would, and says so: no file is lost unsaid.
TEST_F(Tavikcut, NameThatReachesAnEarlierEntrysFileBySpellingSaysSo)
{
    struct alias_case {
        const char* what;
        std::string first_name, first_extension, second_name, second_extension;
    };
    // AB_C~2CY.GHI is the short name Wine gives AB.CD.EF.GHI; Windows itself
    // would give it another, such as ABCDEF~1.GHI.
    for (const alias_case& c : {alias_case{"short name", "AB.CD.EF", "GHI", "AB_C~2CY", "GHI"},
                                alias_case{"letter case", "readme", "txt", "README", "TXT"}}) {
        fs::remove_all(cwd);
        fs::create_directory(cwd);
        disk::image img = disk::pack({});
        img.data(20, 0, "first|second");
        img.entry(0, c.first_name, c.first_extension, 20, 1, 0, 5).entry(1, c.second_name, c.second_extension, 20, 1, 6, 6).end(2);
        const std::string first = c.first_name + "." + c.first_extension, second = c.second_name + "." + c.second_extension;
        result r = run({save(img), "x"});
        EXPECT_EQ(r.out, first + "\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0005\n" + second +
                             "\tsec:0x0014 size:0x0001 ofs:0006 ofs2:0006\n")
            << c.what;
        if (on_windows) {
            EXPECT_EQ(r.status, 252) << c.what;
            EXPECT_EQ(r.err, "tavikcut: " + second + ": replaced " + first + ", an earlier entry's file that this name reaches too\n")
                << c.what;
            // The name the file keeps is the volume's choice: Wine keeps the
            // earlier one's.
            const files_t left = files();
            EXPECT_TRUE(left == (files_t{{first, "second"}}) || left == (files_t{{second, "second"}})) << c.what << "\n"
                                                                                                     << described(left);
        } else {
            EXPECT_EQ(r.status, 0) << c.what;
            EXPECT_EQ(r.err, "") << c.what;
            EXPECT_EQ(files(), (files_t{{first, "first"}, {second, "second"}})) << c.what;
        }
    }
}

TEST_F(Tavikcut, ExistingFilesAreReplaced)
{
    disk::image img = patterned_disk();
    img.entry(0, "EMPTIED", "TXT", 20, 1, 0, 0).entry(1, "SHORTER", "TXT", 20, 1, 0, 3).end(2);
    write_file(cwd / "EMPTIED.TXT", "old contents");
    write_file(cwd / "SHORTER.TXT", "old and longer contents");
    fs::permissions(cwd / "SHORTER.TXT", fs::perms::owner_read); // read-only: still replaced
    result r = run({save(img), "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files(), (files_t{{"EMPTIED.TXT", ""}, {"SHORTER.TXT", from_disk(20, 0, 3)}}));
}

#ifndef TAVIKCUT_WINDOWS_PROGRAM // POSIX only: links, special files and modes
TEST_F(Tavikcut, ExistingNamesAreReplacedByNewRegularFiles)
{
    disk::image img = patterned_disk();
    img.entry(0, "PLAIN", "TXT", 20, 1, 0, 0)  // an existing file, emptied
        .entry(1, "LINK", "TXT", 20, 1, 0, 3)  // a symbolic link to a file outside
        .entry(2, "DANGLE", "TXT", 20, 1, 0, 3) // a link to a missing file
        .entry(3, "HARD", "TXT", 20, 1, 0, 3)  // a second hard link of a file outside
        .entry(4, "FIFO", "TXT", 20, 1, 0, 3)
        .entry(5, "SOCK", "TXT", 20, 1, 0, 3)
        .end(6);
    write_file(cwd / "PLAIN.TXT", "old contents");
    chmod((cwd / "PLAIN.TXT").c_str(), 0700);
    write_file(root / "target", "keep me");
    fs::create_symlink(root / "target", cwd / "LINK.TXT");
    fs::create_symlink(root / "missing", cwd / "DANGLE.TXT");
    write_file(root / "linked", "keep me too");
    fs::create_hard_link(root / "linked", cwd / "HARD.TXT");
    ASSERT_EQ(mkfifo((cwd / "FIFO.TXT").c_str(), 0644), 0);
    ASSERT_EQ(mknod((cwd / "SOCK.TXT").c_str(), S_IFSOCK | 0644, 0), 0);

    result r = run({save(img), "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string three = from_disk(20, 0, 3);
    EXPECT_EQ(files(), (files_t{{"PLAIN.TXT", ""},
                                {"LINK.TXT", three},
                                {"DANGLE.TXT", three},
                                {"HARD.TXT", three},
                                {"FIFO.TXT", three},
                                {"SOCK.TXT", three}}));
    EXPECT_EQ(read_file(root / "target"), "keep me");
    EXPECT_EQ(read_file(root / "linked"), "keep me too");
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "missing")));
    for (const char* name : {"PLAIN.TXT", "LINK.TXT", "HARD.TXT", "FIFO.TXT"}) {
        struct stat st;
        ASSERT_EQ(lstat((cwd / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode, S_IFREG | 0644) << name;
        EXPECT_EQ(st.st_nlink, 1u) << name;
    }
}

TEST_F(Tavikcut, NewFilesTakeTheirModeFromTheUmask)
{
    disk::image img = disk::pack({{"A.TXT", "a"}});
    for (mode_t mask : {mode_t{0}, mode_t{027}}) {
        fs::remove(cwd / "A.TXT");
        options opt;
        opt.umask = mask;
        EXPECT_EQ(run({save(img), "x"}, opt).status, 0);
        struct stat st;
        ASSERT_EQ(lstat((cwd / "A.TXT").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
    }
}
#endif

TEST_F(Tavikcut, DirectoryAtTheNameIsReportedAndKept)
{
    disk::image img = patterned_disk();
    img.entry(0, "DIR", "TXT", 20, 1, 0, 3).entry(1, "NEXT", "TXT", 20, 1, 0, 2).end(2);
    fs::create_directory(cwd / "DIR.TXT");
    write_file(cwd / "DIR.TXT" / "inside", "kept");
    result r = run({save(img), "x"});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.err, "tavikcut: DIR.TXT: can't create: Is a directory\n");
    EXPECT_EQ(files(), (files_t{{"DIR.TXT", "<directory>"}, {"NEXT.TXT", from_disk(20, 0, 2)}}));
    EXPECT_EQ(read_file(cwd / "DIR.TXT" / "inside"), "kept");
}

TEST_F(Tavikcut, TheImageItselfIsNeverReplaced)
{
    disk::image img = disk::pack({{"DISK.IMG", "would overwrite the image"}, {"OTHER.TXT", "fine"}});
    img.save((cwd / "DISK.IMG").string());
    fs::create_hard_link(cwd / "DISK.IMG", root / "alias.img");
    // By its own name, and by another hard link of it in a different folder.
    for (const std::string& path : {"DISK.IMG"s, (root / "alias.img").string()}) {
        result r = run({path, "x"});
        EXPECT_EQ(r.status, 252) << path;
        EXPECT_EQ(r.out, "DISK.IMG\tsec:0x000e size:0x0001 ofs:004d ofs2:0019\n"
                         "OTHER.TXT\tsec:0x000e size:0x0001 ofs:0066 ofs2:0004\n");
        EXPECT_EQ(r.err, "tavikcut: DISK.IMG: not written: it holds the image being read\n");
        EXPECT_EQ(files(), (files_t{{"DISK.IMG", img.bytes}, {"OTHER.TXT", "fine"}}));
    }
    // Reached by a substitute, the line names both.
    disk::image named = disk::pack({{"../DISK.IMG", "would overwrite the image"}});
    named.save((cwd / ".._DISK.IMG").string());
    result r = run({".._DISK.IMG", "x"});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.err, "tavikcut: ../DISK.IMG: not written: .._DISK.IMG holds the image being read\n");
}

// A disk whose entry 0, first.first_ext, holds the whole image, and whose
// entry 1, second.TXT, holds data at sector 20.
disk::image whole_image_disk(const std::string& first, const std::string& first_ext, const std::string& second,
                             const std::string& data)
{
    disk::image img;
    img.signature().data(20, 0, data);
    img.entry(1, second, "TXT", 20, 1, 0, static_cast<uint16_t>(data.size())).end(2).resize(20 * disk::sector + data.size());
    auto [size, ofs2] = disk::size_fields(img.bytes.size());
    img.entry(0, first, first_ext, 0, static_cast<uint16_t>(size), 0, static_cast<uint16_t>(ofs2));
    return img;
}

// Where the image is known by its identity, a byte-for-byte copy of it is
// an ordinary file, replaced as any other: a second run over the files of a
// first, one of which holds the whole image, writes them all again.
TEST_F(Tavikcut, ACopyOfTheImageIsReplacedWhereIdentityTells)
{
    const disk::image img = whole_image_disk("WHOLE", "IMG", "DATA", "data");
    const std::string path = save(img);
    for (int pass = 1; pass <= 2; ++pass) {
        result r = run({path, "x"});
        EXPECT_EQ(r.status, 0) << "run " << pass;
        EXPECT_EQ(r.err, "") << "run " << pass;
        EXPECT_EQ(files(), (files_t{{"WHOLE.IMG", img.bytes}, {"DATA.TXT", "data"}})) << "run " << pass;
    }
}

// An entry whose data is the whole image writes a copy of it; that copy is
// this run's own file, and a later entry of its name replaces it as any
// duplicate does.
TEST_F(Tavikcut, ACopyOfTheImageMadeByTheRunIsReplacedByALaterEntry)
{
    result r = run({save(whole_image_disk("SAME", "TXT", "SAME", "later")), "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "SAME.TXT\tsec:0x0000 size:0x0015 ofs:0000 ofs2:0005\n"
                     "SAME.TXT\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0005\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files(), (files_t{{"SAME.TXT", "later"}}));
}

#ifndef TAVIKCUT_WINDOWS_PROGRAM // POSIX only: a pipe named by a path
TEST_F(Tavikcut, AnImageThroughAPipeIsNotReplacedEither)
{
    // cat DISK.IMG | tavikcut /dev/stdin x, in the folder that holds it
    disk::image img = disk::pack({{"DISK.IMG", "would overwrite the image"}});
    img.save((cwd / "DISK.IMG").string());
    options opt;
    opt.stdin_pipe = img.bytes;
    result r = run({"/dev/stdin", "x"}, opt);
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.err, "tavikcut: DISK.IMG: not written: it holds the image being read\n");
    EXPECT_EQ(files(), (files_t{{"DISK.IMG", img.bytes}}));
}
#endif

// Failures while writing

#ifndef TAVIKCUT_WINDOWS_PROGRAM // POSIX only: file size limits, a removed working folder
TEST_F(Tavikcut, FailedWriteRemovesThePartialFile)
{
    // Past the file size limit a write comes back short, then fails: the
    // earlier file of the name is kept, and nothing of the new one is left.
    // A line about a substitute names the entry as listed, and the file.
    disk::image img = patterned_disk();
    img.entry(0, "BIG", "BIN", 20, 4, 0, 100).entry(1, "../BIG", "BIN", 20, 4, 0, 100).entry(2, "SMALL", "BIN", 21, 1, 0, 200).end(3);
    write_file(cwd / "BIG.BIN", "previous");
    options opt;
    opt.file_size_limit = 1024;
    result r = run({save(img), "x"}, opt);
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.err, "tavikcut: BIG.BIN: can't write: File too large; the earlier file is kept\n"
                     "tavikcut: ../BIG.BIN: can't write .._BIG.BIN: File too large\n");
    EXPECT_EQ(files(), (files_t{{"BIG.BIN", "previous"}, {"SMALL.BIN", from_disk(21, 0, 200)}}));
}

// A folder that lets no new file replace an earlier one, as an ordinary
// user meets it: a read-only folder, and a shared sticky folder holding
// another's file that anyone may write. The earlier file itself is written,
// as "> NAME" would write it, and the line says so; no temporary file is left.
TEST_F(Tavikcut, WhereTheFolderRefusesAReplacementTheFileIsWrittenInPlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "running the program as another user needs root";
    // The program runs as uid 65534, which may be let into neither the build
    // folder nor the test's (a checkout under /root, a TMPDIR of mode 0700).
    // So it runs a copy of the program, and reads the image, both beside its
    // working folder and named from there, which takes no folder above.
    struct statvfs volume {};
    if (statvfs(root.c_str(), &volume) == 0 && (volume.f_flag & ST_NOEXEC) != 0)
        GTEST_SKIP() << root << " lies on a volume mounted noexec: uid 65534 could not run a copy of the program there";
    const fs::perms others_enter = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(root, others_enter);
    std::vector<std::string> command = tavik_command();
    const fs::path program = root / fs::path(command.back()).filename();
    fs::copy_file(command.back(), program);
    fs::permissions(program, others_enter);
    command.back() = (".." / program.filename()).string();
    disk::image img = disk::pack({{"NOTES.TXT", "new"}, {"NEW.TXT", "fresh"}});
    fs::permissions(save(img), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    const std::string path = "../disk.img";
    struct folder_case {
        const char* what;
        mode_t mode;
        std::string err;
        files_t files;
    };
    const std::string in_place = "tavikcut: NOTES.TXT: written in place: the folder lets no new file replace the earlier one\n";
    for (const folder_case& c :
         {folder_case{"read-only", 0555, in_place + "tavikcut: NEW.TXT: can't create: Permission denied\n", {{"NOTES.TXT", "new"}}},
          folder_case{"sticky", 01777, in_place, {{"NOTES.TXT", "new"}, {"NEW.TXT", "fresh"}}}}) {
        chmod(cwd.c_str(), 0755);
        fs::remove_all(cwd / "NOTES.TXT");
        fs::remove_all(cwd / "NEW.TXT");
        write_file(cwd / "NOTES.TXT", "another user's older notes");
        chmod((cwd / "NOTES.TXT").c_str(), 0666);
        chmod(cwd.c_str(), c.mode);
        options opt;
        opt.before_exec = [] {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(125);
        };
        result r = runner::run(command, {path, "x"}, cwd, root, opt);
        EXPECT_EQ(r.status, 252) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(files(), c.files) << c.what;
    }
    // Interrupted as it writes the earlier file in place, which then cannot
    // be kept, the run says so before it ends.
    std::string strace;
    if (emulated || !shell("command -v strace", &strace))
        GTEST_SKIP() << "strace is not installed (or the program runs under an emulator)";
    strace.erase(strace.find_last_not_of('\n') + 1);
    command.insert(command.begin(), {strace, "-qq", "-o", "/dev/null", "-e", "trace=copy_file_range,pwrite64,write",
                                     "-e", "inject=copy_file_range,pwrite64:signal=INT:when=1"});
    chmod(cwd.c_str(), 0755);
    fs::remove_all(cwd / "NOTES.TXT");
    write_file(cwd / "NOTES.TXT", "another user's older notes");
    chmod((cwd / "NOTES.TXT").c_str(), 0666);
    chmod(cwd.c_str(), 0555);
    options opt;
    opt.environment = {"ASAN_OPTIONS=detect_leaks=0"}; // a sanitized program's leak check cannot run traced
    opt.before_exec = [] {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(125);
    };
    result r = runner::run(command, {path, "x"}, cwd, root, opt);
    EXPECT_EQ(r.status, 128 + SIGINT);
    EXPECT_EQ(r.err, "tavikcut: NOTES.TXT: interrupted: the earlier file, written in place, is lost\n");
}

TEST_F(Tavikcut, FailedCreateIsReportedAndTheWalkGoesOn)
{
    // The working directory is removed under the program: nothing can be created.
    disk::image img = disk::pack({{"A.TXT", "a"}, {"B/C.TXT", "b"}});
    options opt;
    opt.before_exec = [] { rmdir("../cwd"); };
    result r = run({save(img), "x"}, opt);
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.out, "A.TXT\tsec:0x000e size:0x0001 ofs:004d ofs2:0001\n"
                     "B/C.TXT\tsec:0x000e size:0x0001 ofs:004e ofs2:0001\n");
    EXPECT_EQ(r.err, "tavikcut: A.TXT: can't create: No such file or directory\n"
                     "tavikcut: B/C.TXT: can't create B_C.TXT: No such file or directory\n");
}

#endif

#ifdef _WIN32 // Windows only: a file held open without delete sharing
// A read-only file that another program holds open cannot be replaced: the
// new one, made beside it, cannot be renamed over it. It is reported, and
// stays as it was, read-only; nothing else is left.
TEST_F(Tavikcut, AReadOnlyFileHeldOpenElsewhereIsKeptReadOnly)
{
    disk::image img = disk::pack({{"HELD.TXT", "new"}});
    write_file(cwd / "HELD.TXT", "held");
    fs::permissions(cwd / "HELD.TXT", fs::perms::owner_read);
    HANDLE held = CreateFileA((cwd / "HELD.TXT").string().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    result r = run({save(img), "x"});
    CloseHandle(held);
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.err, "tavikcut: HELD.TXT: can't replace: Permission denied; the earlier file is kept\n");
    EXPECT_EQ(files(), (files_t{{"HELD.TXT", "held"}}));
    EXPECT_EQ(fs::status(cwd / "HELD.TXT").permissions() & fs::perms::owner_write, fs::perms::none);
}
#endif

} // namespace
