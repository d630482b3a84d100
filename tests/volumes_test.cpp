// Volumes that refuse names the host allows: FAT, exFAT and NTFS, mounted for real.
#include "tool_test.h"

#include <cstdlib>
#include <iostream>

namespace {

// Volumes that refuse names the host allows

#ifndef TAVIKCUT_WINDOWS_PROGRAM // POSIX only: volumes mounted with their FUSE drivers, as root
enum class volume { fat, exfat, ntfs };

void PrintTo(volume v, std::ostream* os)
{
    *os << (v == volume::fat ? "FAT" : v == volume::exfat ? "exFAT" : "NTFS");
}

// Each test mounts a fresh volume of its kind on the working folder and
// unmounts it again, also when it fails.
class Volumes : public Tavikcut, public ::testing::WithParamInterface<volume> {
protected:
    std::string loop; // the loop device that exFAT's driver needs
    bool mounted = false;

    void SetUp() override
    {
        Tavikcut::SetUp();
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting a volume needs root";
        if (access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "no /dev/fuse to mount a volume with";
        const char* driver = GetParam() == volume::fat ? "fusefat" : GetParam() == volume::exfat ? "mount.exfat-fuse" : "ntfs-3g";
        if (!shell("command -v "s + driver))
            GTEST_SKIP() << driver << " is not installed";
        if (GetParam() == volume::exfat && !fs::exists("/dev/loop-control"))
            GTEST_SKIP() << "no loop device for the exFAT driver";
    }

    void TearDown() override
    {
        if (mounted) {
            EXPECT_TRUE(shell("umount " + cwd.string())) << "cannot unmount " << cwd;
        }
        if (!loop.empty()) {
            EXPECT_TRUE(shell("losetup -d " + loop));
        }
        Tavikcut::TearDown();
    }

    // Makes the volume and mounts it, read-write as a user's stick would be.
    void mount(bool read_only = false)
    {
        const std::string file = (root / "volume").string(), at = cwd.string(); // the volume's bytes, beside it
        ASSERT_TRUE(shell("truncate -s 64M " + file));
        switch (GetParam()) {
        case volume::fat:
            ASSERT_TRUE(shell("mkfs.fat " + file));
            ASSERT_TRUE(shell("fusefat -o " + std::string(read_only ? "ro " : "rw+ ") + file + " " + at));
            break;
        case volume::exfat: {
            ASSERT_TRUE(shell("mkfs.exfat " + file));
            ASSERT_TRUE(shell("losetup -f --show " + file, &loop));
            loop.erase(loop.find_last_not_of('\n') + 1);
            ASSERT_TRUE(shell("mount.exfat-fuse " + std::string(read_only ? "-o ro " : "") + loop + " " + at));
            break;
        }
        case volume::ntfs:
            // Mounted as desktops mount NTFS, with the names Windows refuses refused.
            ASSERT_TRUE(shell("mkntfs -q -F -f " + file));
            ASSERT_TRUE(shell("ntfs-3g -o windows_names" + std::string(read_only ? ",ro " : " ") + file + " " + at));
            break;
        }
        mounted = true;
    }
};

// A name as built and what it becomes on each volume.
struct volume_case {
    std::string name, ext; // the fields
    std::string listing;
    std::string shown; // in a diagnostic, in the C locale, which every host can load
    std::string fat, exfat, ntfs;
};

TEST_P(Volumes, EveryFileLandsUnderANameTheVolumeHolds)
{
    ASSERT_NO_FATAL_FAILURE(mount());
    const std::vector<volume_case> cases{
        {"CAF\xc9", "TXT", "CAF\xc9.TXT", "CAF\\311.TXT", "CAF_.TXT", "CAF_.TXT", "CAF_.TXT"},
        {"CAF\xc3\xa9", "TXT", "CAF\xc3\xa9.TXT", "CAF\\303\\251.TXT", "CAF__.TXT", "CAF\xc3\xa9.TXT", "CAF\xc3\xa9.TXT"},
        {"A:B", "TXT", "A:B.TXT", "A:B.TXT", "A_B.TXT", "A_B.TXT", "A_B.TXT"},
        {"A_B", "TXT", "A_B.TXT", "A_B.TXT", "A_B.TXT", "A_B.TXT", "A_B.TXT"}, // meets it: the later data stays
        {"WHY?", "DOC", "WHY?.DOC", "WHY?.DOC", "WHY_.DOC", "WHY_.DOC", "WHY_.DOC"},
        {"\\<>\"", "|?*", "\\<>\".|?*", "\\\\<>\".|?*", "____.___", "____.___", "____.___"},
        {"T\x01" "B", "TXT", "T\x01" "B.TXT", "T\\001B.TXT", "T_B.TXT", "T_B.TXT", "T_B.TXT"},
        {"DEL\x7f", "TXT", "DEL\x7f.TXT", "DEL\\177.TXT", "DEL_.TXT", "DEL\x7f.TXT", "DEL\x7f.TXT"},
        {"FF", "X\xffY", "FF.X\xffY", "FF.X\\377Y", "FF.X_Y", "FF.X_Y", "FF.X_Y"},
        {"NOEXT", "   ", "NOEXT.   ", "NOEXT.   ", "NOEXT.   ", "NOEXT.   ", "NOEXT"},
        {"NUL", "TXT", "NUL.TXT", "NUL.TXT", "NUL.TXT", "NUL.TXT", "_NUL.TXT"},
        {"OK", "TXT", "OK.TXT", "OK.TXT", "OK.TXT", "OK.TXT", "OK.TXT"},
    };
    // The image lies in the folder too, and an entry carries its name.
    disk::image img = patterned_disk();
    std::string out, err;
    files_t expected;
    for (size_t k = 0; k < cases.size(); ++k) {
        const volume_case& c = cases[k];
        const auto ofs = static_cast<uint16_t>(8 * k), ofs2 = static_cast<uint16_t>(3 + k);
        img.entry(k, c.name, c.ext, 20, 1, ofs, ofs2);
        char fields[64];
        std::snprintf(fields, sizeof fields, "\tsec:0x0014 size:0x0001 ofs:%04x ofs2:%04x\n", ofs, ofs2);
        out += c.listing + fields;
        const std::string& file = GetParam() == volume::fat ? c.fat : GetParam() == volume::exfat ? c.exfat : c.ntfs;
        if (file != c.listing)
            err += "tavikcut: " + c.shown + ": written as " + file + "\n";
        expected[file] = from_disk(20, 8 * k, 3 + k);
    }
    // The drivers give each spelling its own identity, so a file of the
    // image's bytes beside it is taken for it too.
    img.entry(cases.size(), "DISK", "IMG", 20, 1, 0, 1).entry(cases.size() + 1, "COPY", "IMG", 20, 1, 0, 2).end(cases.size() + 2);
    out += "DISK.IMG\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0001\n"
           "COPY.IMG\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0002\n";
    err += "tavikcut: DISK.IMG: not written: it holds the image being read\n"
           "tavikcut: COPY.IMG: not written: it holds the image being read\n";
    img.save((cwd / "DISK.IMG").string());
    img.save((cwd / "COPY.IMG").string());
    // An earlier extraction's file, replaced by renaming the new one over it.
    write_file(cwd / "OK.TXT", "an earlier OK.TXT");
    expected["DISK.IMG"] = img.bytes;
    expected["COPY.IMG"] = img.bytes;

    options opt;
    opt.locale = "C";
    result r = run({"DISK.IMG", "x"}, opt);
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(files(), expected);
}

// Nothing can be created: each entry's one line gives the reason its name
// met first, and the second try under the portable name adds nothing.
TEST_P(Volumes, AReadOnlyVolumeReportsTheFirstReason)
{
    ASSERT_NO_FATAL_FAILURE(mount(true));
    disk::image img = patterned_disk();
    img.entry(0, "OK", "TXT", 20, 1, 0, 1).entry(1, "A:B", "TXT", 20, 1, 0, 2).entry(2, "CAF\xc9", "TXT", 20, 1, 0, 3).end(3);
    // The drivers of exFAT and NTFS look a name up before the system knows
    // the volume is read-only, and refuse one that is not UTF-8 there.
    const std::string latin1 = GetParam() == volume::fat ? "Read-only file system"
                                                          : "Invalid or incomplete multibyte or wide character";
    result r = run({save(img), "x"});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.err, "tavikcut: OK.TXT: can't create: Read-only file system\n"
                     "tavikcut: A:B.TXT: can't create: Read-only file system\n"
                     "tavikcut: CAF\\311.TXT: can't create: " + latin1 + "\n");
    EXPECT_EQ(files(), files_t{});
}

INSTANTIATE_TEST_SUITE_P(Mounted, Volumes, ::testing::Values(volume::fat, volume::exfat, volume::ntfs),
                         [](const ::testing::TestParamInfo<volume>& v) { return ::testing::PrintToString(v.param); });
#endif

} // namespace
