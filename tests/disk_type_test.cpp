// A disk that names itself: file(1) with the magic(5) fragment, and the
// desktop's shared-mime-info database with the MIME type, name a disk by
// its signature.
#include "tool_test.h"

namespace {

#if !defined(TAVIKCUT_WINDOWS_PROGRAM) && !defined(TAVIKCUT_EMULATOR) // the build host's own tools

bool have(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

TEST_F(Tavikcut, FileNamesADiskByItsMagic)
{
    if (!have("file"))
        GTEST_SKIP() << "needs file";
    fs::copy_file(SAMPLE_DIR "/sample.img", root / "card dump");
    write_file(root / "shifted", std::string(1, '\0') + read_file(SAMPLE_DIR "/sample.img"));
    std::string out;
    ASSERT_TRUE(shell("cd " + shell_quoted(root.string()) + " && file -m " + shell_quoted(DATA_DIR "/tavik.magic") + " 'card dump' shifted", &out));
    EXPECT_EQ(out, "card dump: Tavik disk image\nshifted:   data\n");
    ASSERT_TRUE(shell("file --mime-type -b -m " + shell_quoted(DATA_DIR "/tavik.magic") + " " + shell_quoted((root / "card dump").string()), &out));
    EXPECT_EQ(out, "application/x-tavik-disk-image\n");
}

// The database is built into a folder of the test's own with
// update-mime-database, and read with pyxdg, which sniffs as far into a
// file as the database's magic reaches. A disk is named by its contents,
// whatever its name; one named *.img is by the .img glob first a raw disk
// image, of which a Tavik disk is a kind.
TEST_F(Tavikcut, SharedMimeInfoNamesADiskByItsMagic)
{
    if (!have("update-mime-database") || std::system("/usr/bin/python3 -c 'import xdg.Mime' 2>/dev/null") != 0)
        GTEST_SKIP() << "needs shared-mime-info and python3-xdg";
    const fs::path data = root / "share";
    fs::create_directories(data / "mime" / "packages");
    fs::copy_file(DATA_DIR "/tavikcut.xml", data / "mime" / "packages" / "tavikcut.xml");
    ASSERT_TRUE(shell("update-mime-database " + shell_quoted((data / "mime").string())));
    fs::copy_file(SAMPLE_DIR "/sample.img", root / "card dump");
    std::string out;
    ASSERT_TRUE(shell("XDG_DATA_HOME=" + shell_quoted(data.string()) + " XDG_DATA_DIRS=/usr/share /usr/bin/python3 -c '"
                      "import xdg.Mime as m, sys\n"
                      "print(m.get_type2(sys.argv[1]))\n"
                      "print(m.get_type_by_contents(sys.argv[2]))\n"
                      "print(m.get_type2(sys.argv[3]))\n"
                      "print(m.lookup(\"application/x-tavik-disk-image\").get_comment())\n"
                      "print(\"application/x-raw-disk-image\" in map(str, m.lookup(\"application/x-tavik-disk-image\").inherits_from()))\n"
                      "print(m.get_type2(sys.argv[4]))' " +
                          shell_quoted((root / "card dump").string()) + " " + shell_quoted(SAMPLE_DIR "/sample.img") + " " +
                          shell_quoted(SAMPLE_DIR "/sample.img") + " " + shell_quoted(SAMPLE_DIR "/files/README.TXT"),
                      &out));
    EXPECT_EQ(out, "application/x-tavik-disk-image\n"
                   "application/x-tavik-disk-image\n"
                   "application/x-raw-disk-image\n"
                   "Tavik disk image\n"
                   "True\n"
                   "text/plain\n");
}

#endif

} // namespace
