// Reading the disk itself: a card through its reader (a block device), a
// medium that fails a read, an image that shrinks during the run, and blocks
// shared instead of copied on btrfs. Each mounts or attaches what it needs,
// as root, and undoes it again, also when it fails.

#include "tool_test.h"

#include <nlohmann/json.hpp>

#ifndef TAVIKCUT_WINDOWS_PROGRAM // Linux only: loop devices, FUSE and btrfs
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace {

#ifndef TAVIKCUT_WINDOWS_PROGRAM
class Medium : public Tavikcut {
protected:
    std::vector<std::string> undo; // commands that take down what a test set up, last first

    void SetUp() override
    {
        Tavikcut::SetUp();
        if (geteuid() != 0)
            GTEST_SKIP() << "attaching a device or mounting a file system needs root";
    }

    void TearDown() override
    {
        for (auto command = undo.rbegin(); command != undo.rend(); ++command)
            EXPECT_TRUE(shell(*command)) << *command;
        Tavikcut::TearDown();
    }

    // Serves img as a medium whose reads of [bad_start, bad_end) fail with
    // EIO, after stall_seconds, and find
    // nothing from visible on; returns the image's path there. It is mounted
    // at a path as long as a card's under /media or /dev/disk/by-id. With a
    // hold FIFO, the first failing read is held until the test has opened
    // the FIFO for writing and closed it again.
    std::string faulty(const disk::image& img, uint64_t bad_start, uint64_t bad_end, uint64_t visible = UINT64_MAX,
                       unsigned stall_seconds = 0, const fs::path& hold = {})
    {
#ifndef FAULTY_FS
        (void)img, (void)bad_start, (void)bad_end, (void)visible, (void)stall_seconds, (void)hold;
        ADD_FAILURE() << "built without libfuse3";
        return "";
#else
        const fs::path mount = root / std::string("media-user-CARD-").append(80, 'x');
        fs::create_directory(mount);
        const std::string backing = save(img, "backing.img");
        if (!shell(shell_quoted(FAULTY_FS) + " -s " + std::to_string(stall_seconds) +
                   (hold.empty() ? "" : " -h " + shell_quoted(hold.string())) + " -l " +
                   shell_quoted((root / "failed-reads").string()) + " " + shell_quoted(backing) + " " +
                   std::to_string(bad_start) + " " + std::to_string(bad_end) + " " +
                   std::to_string(std::min<uint64_t>(visible, INT64_MAX)) + " " + shell_quoted(mount.string())))
            return "";
        undo.push_back("umount " + shell_quoted(mount.string()));
        return (mount / "disk.img").string();
#endif
    }

    // How many reads of the medium have failed.
    size_t failed_reads() const
    {
        const std::string log = read_file(root / "failed-reads");
        return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
    }
};

// A medium served by faulty_fs, which needs FUSE.
class FaultyMedium : public Medium {
protected:
    void SetUp() override
    {
        Medium::SetUp();
#ifndef FAULTY_FS
        GTEST_SKIP() << "built without libfuse3, which the faulty medium needs";
#endif
        if (access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "no /dev/fuse to mount the faulty medium with";
    }
};

constexpr uint64_t page = 4096;

// Sectors 20 to 260 of pattern data, with files before, across and after a
// bad spot of one page at 64 KiB.
TEST_F(FaultyMedium, FilesAroundABadSpotStillComeOut)
{
    disk::image img;
    img.signature().data(20, 0, pattern(240 * disk::sector));
    img.entry(0, "BEFORE", "BIN", 20, 40, 0, 32)   // up to 30 KiB
        .entry(1, "BAD", "BIN", 120, 24, 0, 16)    // 60 to 72 KiB, across the bad spot
        .entry(2, "AFTER", "BIN", 160, 10, 0, 500) // from 80 KiB
        .entry(3, "LAST", "TXT", 259, 1, 0, 3)
        .end(4);
    const std::string path = faulty(img, 16 * page, 17 * page);
    ASSERT_FALSE(path.empty());
    write_file(cwd / "BAD.BIN", "an older file of its name");
    result r = run({path, "x"});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.out, "BEFORE.BIN\tsec:0x0014 size:0x0028 ofs:0000 ofs2:0020\n"
                     "BAD.BIN\tsec:0x0078 size:0x0018 ofs:0000 ofs2:0010\n"
                     "AFTER.BIN\tsec:0x00a0 size:0x000a ofs:0000 ofs2:01f4\n"
                     "LAST.TXT\tsec:0x0103 size:0x0001 ofs:0000 ofs2:0003\n");
    EXPECT_EQ(r.err, "tavikcut: BAD.BIN: can't read the image: Input/output error; the earlier file is kept\n");
    const std::string data = pattern(240 * disk::sector);
    EXPECT_EQ(described(files()), described({{"BEFORE.BIN", data.substr(0, 39 * 512 + 32)},
                                             {"BAD.BIN", "an older file of its name"},
                                             {"AFTER.BIN", data.substr(140 * 512, 9 * 512 + 500)},
                                             {"LAST.TXT", data.substr(239 * 512, 3)}}));
}

// tavikls reads the signature and the directory, never a file's data: a
// card whose every byte past its directory fails is listed whole. tavikcat
// tells a file that fails to read, and gives the others.
TEST_F(FaultyMedium, TaviklsReadsNoDataAndTavikcatTellsAFailedRead)
{
    disk::image img = patterned_disk();
    img.data(1000, 0, pattern(10 * disk::sector));
    img.entry(0, "FIRST", "BIN", 20, 8, 0, 512).entry(1, "LAST", "BIN", 1000, 10, 0, 100).end(2);
    // Far enough past the directory that the kernel's read-ahead of it
    // stops short.
    const std::string path = faulty(img, 64 * page, 1010 * disk::sector);
    ASSERT_FALSE(path.empty());
    result r = run_ls({"-l", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "    Length      Offset  Name\n"
                     "----------  ----------  ----\n"
                     "      4096       10240  FIRST.BIN\n"
                     "      4708      512000  LAST.BIN\n"
                     "----------              -------\n"
                     "      8804              2 files\n");
    EXPECT_EQ(failed_reads(), 0u);
    r = run_cat({path, "LAST.BIN", "FIRST.BIN"});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.err, "tavikcat: LAST.BIN: can't read the image: Input/output error\n");
    EXPECT_EQ(r.out, from_disk(20, 0, 4096));
}

// Entries F0.BIN, F1.BIN, ... of one byte each, from sector 1: the listing
// and files of those that end within the first listed_up_to bytes.
struct numbered {
    std::string listing;
    files_t files;
};

numbered numbered_entries(disk::image& img, uint16_t count, uint64_t listed_up_to)
{
    img.data(1, 0, pattern(count));
    numbered shown;
    for (uint16_t k = 0; k < count; ++k) {
        char name_field[8]; // not "F" + std::to_string(k), which GCC 12 warns of falsely on i686
        std::snprintf(name_field, sizeof name_field, "F%u", unsigned{k});
        const std::string name = name_field;
        img.entry(k, name, "BIN", 1, 1, k, 1);
        char fields[64];
        std::snprintf(fields, sizeof fields, ".BIN\tsec:0x0001 size:0x0001 ofs:%04x ofs2:0001\n", k);
        if (disk::directory_at + (k + 1u) * disk::entry_bytes <= listed_up_to) {
            shown.listing += name + fields;
            shown.files[name + ".BIN"] = pattern(count).substr(k, 1);
        }
    }
    img.end(count);
    return shown;
}

// The directory's second page is bad: the 50 entries of its first page come
// out, then the walk ends. The signature's page bad: the image is not read.
TEST_F(FaultyMedium, AnUnreadableDirectoryOrSignatureIsReported)
{
    disk::image img;
    img.signature();
    const numbered expected = numbered_entries(img, 60, 2 * page);
    ASSERT_EQ(expected.files.size(), 50u);
    const std::string path = faulty(img, 2 * page, 3 * page);
    ASSERT_FALSE(path.empty());
    result r = run({path, "x"});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.out, expected.listing);
    EXPECT_EQ(r.err, "tavikcut: " + path + ": can't read the directory: Input/output error\n");
    EXPECT_EQ(files(), expected.files);
    // tavikls's document says so in the image's error.
    r = run_ls({"--json", path});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.err, "tavikls: " + path + ": can't read the directory: Input/output error\n");
    const nlohmann::json document = nlohmann::json::parse(r.out);
    EXPECT_EQ(document[0]["error"], "can't read the directory: Input/output error");
    EXPECT_EQ(document[0]["status"], 252);
    EXPECT_EQ(document[0]["entries"].size(), 50u);

    ASSERT_TRUE(shell(undo.back()));
    undo.pop_back();
    fs::remove_all(cwd);
    fs::create_directory(cwd);
    const std::string unsigned_path = faulty(img, page, 2 * page);
    ASSERT_FALSE(unsigned_path.empty());
    r = run({unsigned_path, "x"});
    EXPECT_EQ(r.status, 254);
    EXPECT_EQ(r.out, "error: can't read " + unsigned_path + "\n");
    EXPECT_EQ(r.err, "tavikcut: " + unsigned_path + ": Input/output error\n");
    EXPECT_EQ(files(), files_t{});
}

// A bad spot past the directory's end, in the window it is read through:
// every file comes out, and the spot is not read again for each entry.
TEST_F(FaultyMedium, ABadSpotPastTheDirectoryIsNotReadForEachEntry)
{
    disk::image img;
    img.signature();
    const numbered expected = numbered_entries(img, 150, UINT64_MAX);
    img.resize(16 * page);
    const std::string path = faulty(img, 8 * page, 9 * page);
    ASSERT_FALSE(path.empty());
    result r = run({path, "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected.listing);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files(), expected.files);
    // The kernel tries a read that fails a few times over (as a whole, then
    // page by page): a handful here, not one or more for each entry.
    EXPECT_LT(failed_reads(), 10u) << read_file(root / "failed-reads");
}

// Its length taken, the image ends sooner: what is there is written.
TEST_F(FaultyMedium, AnImageThatShrinksGivesWhatItStillHolds)
{
    disk::image img;
    img.signature().data(20, 0, pattern(100 * disk::sector));
    img.entry(0, "WHOLE", "BIN", 20, 2, 0, 0).entry(1, "PART", "BIN", 50, 20, 0, 16).entry(2, "GONE", "BIN", 80, 1, 0, 100).end(3);
    const uint64_t visible = 56 * disk::sector + 7;
    const std::string path = faulty(img, 0, 0, visible);
    ASSERT_FALSE(path.empty());
    result r = run({path, "x"});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.err, "tavikcut: PART.BIN: data runs past the end of the image: wrote 3079 of 9744 bytes\n"
                     "tavikcut: GONE.BIN: data runs past the end of the image: wrote 0 of 100 bytes\n");
    const std::string data = pattern(100 * disk::sector);
    EXPECT_EQ(described(files()), described({{"WHOLE.BIN", data.substr(0, 512)}, {"PART.BIN", data.substr(30 * 512, 3079)}, {"GONE.BIN", ""}}));
}

// Its length taken, the image ends inside the directory: the entries up to
// there come out, and the directory cut short is reported.
TEST_F(FaultyMedium, AnImageThatShrinksInsideItsDirectoryIsReported)
{
    disk::image img;
    img.signature();
    const uint64_t visible = disk::directory_at + 100 * disk::entry_bytes + 7;
    const numbered expected = numbered_entries(img, 300, visible);
    ASSERT_EQ(expected.files.size(), 100u);
    const std::string path = faulty(img, 0, 0, visible);
    ASSERT_FALSE(path.empty());
    result r = run({path, "x"});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.out, expected.listing);
    EXPECT_EQ(r.err, "tavikcut: " + path + ": the image ended before its directory did\n");
    EXPECT_EQ(files(), expected.files);
}

// Two files, then one whose range the medium takes a while to fail on.
// Meanwhile another run puts a whole file of its own at that name: neither
// the failure nor an interrupt removes it, and the listing of the files
// before it is written even when the interrupt ends the run.
TEST_F(FaultyMedium, OnlyTheRunsOwnFileIsRemoved)
{
    disk::image img;
    img.signature().data(20, 0, "alphabeta").data(600, 0, pattern(8 * disk::sector));
    img.entry(0, "A", "TXT", 20, 1, 0, 5).entry(1, "B", "TXT", 20, 1, 5, 4).entry(2, "SLOW", "BIN", 600, 8, 0, 512).end(3);
    const std::string path = faulty(img, 600 * disk::sector, 601 * disk::sector, UINT64_MAX, 1);
    ASSERT_FALSE(path.empty());
    const std::string listing = "A.TXT\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0005\n"
                                "B.TXT\tsec:0x0014 size:0x0001 ofs:0005 ofs2:0004\n"
                                "SLOW.BIN\tsec:0x0258 size:0x0008 ofs:0000 ofs2:0200\n";
    const files_t expected{{"A.TXT", "alpha"}, {"B.TXT", "beta"}, {"SLOW.BIN", "another run's"}};
    for (bool interrupted : {false, true}) {
        fs::remove_all(cwd);
        fs::create_directory(cwd);
        options opt;
        opt.while_running = [&](pid_t pid) {
            while (!fs::exists(cwd / "SLOW.BIN"))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            write_file(root / "other", "another run's");
            fs::rename(root / "other", cwd / "SLOW.BIN");
            if (interrupted)
                kill(pid, SIGTERM);
        };
        result r = run({path, "x"}, opt);
        const char* what = interrupted ? "interrupted" : "failed";
        EXPECT_EQ(r.status, interrupted ? 128 + SIGTERM : 252) << what;
        EXPECT_EQ(r.out, listing) << what;
        EXPECT_EQ(r.err, interrupted ? "" : "tavikcut: SLOW.BIN: can't read the image: Input/output error\n") << what;
        EXPECT_EQ(files(), expected) << what;
    }
}

// On a terminal each line of the listing is written out at once: while the
// medium holds the read of a later file, the terminal already shows the
// lines of the files before it and its own. A kill at that moment, which no
// program can catch and which so writes out nothing more, shows what the
// terminal had.
TEST_F(FaultyMedium, ATerminalShowsEachLineWhileALaterFileStalls)
{
    disk::image img;
    img.signature().data(20, 0, "alphabeta").data(600, 0, pattern(8 * disk::sector));
    img.entry(0, "A", "TXT", 20, 1, 0, 5).entry(1, "B", "TXT", 20, 1, 5, 4).entry(2, "SLOW", "BIN", 600, 8, 0, 512).end(3);
    const fs::path hold = root / "hold";
    ASSERT_EQ(mkfifo(hold.c_str(), 0600), 0);
    const std::string path = faulty(img, 600 * disk::sector, 601 * disk::sector, UINT64_MAX, 0, hold);
    ASSERT_FALSE(path.empty());
    options opt;
    opt.stdout_to = output::terminal;
    bool held = false;
    opt.while_running = [&](pid_t pid) {
        // The FIFO opens for writing once the medium holds the read; should
        // the run end first, the wait ends with it.
        int letting_go;
        siginfo_t ended{};
        while ((letting_go = open(hold.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) == -1 &&
               waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (letting_go == -1)
            return;
        held = true;
        kill(pid, SIGKILL);
        close(letting_go);
    };
    result r = run({path, "x"}, opt);
    ASSERT_TRUE(held) << "the run ended without reading SLOW.BIN: " << r.out << r.err;
    EXPECT_EQ(r.status, 128 + SIGKILL);
    EXPECT_EQ(r.out, "A.TXT\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0005\n"
                     "B.TXT\tsec:0x0014 size:0x0001 ofs:0005 ofs2:0004\n"
                     "SLOW.BIN\tsec:0x0258 size:0x0008 ofs:0000 ofs2:0200\n");
}

// An earlier extraction's file, whose replacement the medium takes a while
// to fail on, or which an interrupt cuts short: the earlier file stays as
// it was, and no temporary file is left.
TEST_F(FaultyMedium, AnEarlierFileIsKeptWhereItsReplacementFails)
{
    disk::image img;
    img.signature().data(20, 0, "alpha").data(600, 0, pattern(8 * disk::sector));
    img.entry(0, "A", "TXT", 20, 1, 0, 5).entry(1, "NOTES", "TXT", 600, 8, 0, 512).end(2);
    const std::string path = faulty(img, 600 * disk::sector, 601 * disk::sector, UINT64_MAX, 1);
    ASSERT_FALSE(path.empty());
    const files_t expected{{"A.TXT", "alpha"}, {"NOTES.TXT", "saved from the card last year"}};
    for (bool interrupted : {false, true}) {
        fs::remove_all(cwd);
        fs::create_directory(cwd);
        write_file(cwd / "NOTES.TXT", "saved from the card last year");
        options opt;
        opt.while_running = [&](pid_t pid) {
            if (!interrupted)
                return;
            while (!replacement_under_way(pid, cwd))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            kill(pid, SIGINT);
        };
        result r = run({path, "x"}, opt);
        const char* what = interrupted ? "interrupted" : "failed";
        EXPECT_EQ(r.status, interrupted ? 128 + SIGINT : 252) << what;
        EXPECT_EQ(r.err, interrupted ? "" : "tavikcut: NOTES.TXT: can't read the image: Input/output error; the earlier file is kept\n")
            << what;
        EXPECT_EQ(files(), expected) << what;
    }
}

// A card in its reader: the 3 GiB dump of one, attached as a block device.
TEST_F(Medium, ABlockDeviceIsReadAsAnImage)
{
    if (!fs::exists("/dev/loop-control"))
        GTEST_SKIP() << "no loop device to attach the card with";
    std::string device;
    ASSERT_TRUE(shell("losetup -f --show --read-only " + save_card(), &device));
    device.erase(device.find_last_not_of('\n') + 1);
    undo.push_back("losetup -d " + device);
    result r = run({device, "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, card_listing);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files(), card_files());
}

// A volume that fills up while the kernel copies a file: nothing of that
// file is left, an earlier file of its name is kept, and the files after it
// that still fit come out.
TEST_F(Medium, AFullVolumeLeavesNothingOfTheFileThatDidNotFit)
{
    ASSERT_TRUE(shell("mount -t tmpfs -o size=256k tavikcut-full " + cwd.string()));
    undo.push_back("umount " + cwd.string());
    disk::image img;
    img.signature().data(20, 0, pattern(200 * 1024));
    img.entry(0, "HUGE", "BIN", 20, 400, 0, 0).entry(1, "SMALL", "BIN", 20, 2, 0, 0).entry(2, "NEW", "BIN", 20, 400, 0, 0).end(3);
    img.save((cwd / "DISK.IMG").string()); // on the same volume, so that the kernel copies
    write_file(cwd / "HUGE.BIN", "an earlier extraction's HUGE.BIN");
    result r = run({"DISK.IMG", "x"});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.err, "tavikcut: HUGE.BIN: can't write: No space left on device; the earlier file is kept\n"
                     "tavikcut: NEW.BIN: can't write: No space left on device\n");
    EXPECT_EQ(described(files()), described({{"DISK.IMG", img.bytes},
                                             {"HUGE.BIN", "an earlier extraction's HUGE.BIN"},
                                             {"SMALL.BIN", pattern(512)}}));
}

// Whether every extent of the file, or none, is shared with another file,
// as FIEMAP tells (filefrag -v shows it as "shared").
enum class sharing { all, none, mixed, unknown };

void PrintTo(sharing s, std::ostream* os)
{
    *os << (s == sharing::all ? "all shared" : s == sharing::none ? "none shared" : s == sharing::mixed ? "some shared" : "no extents");
}

sharing extents_shared(const fs::path& file)
{
    int fd = open(file.c_str(), O_RDONLY);
    if (fd == -1)
        return sharing::unknown;
    constexpr unsigned most = 64;
    std::vector<unsigned char> buffer(sizeof(fiemap) + most * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(buffer.data());
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = most;
    const bool mapped = ioctl(fd, FS_IOC_FIEMAP, map) == 0;
    close(fd);
    if (!mapped || map->fm_mapped_extents == 0)
        return sharing::unknown;
    unsigned shared = 0;
    for (unsigned k = 0; k < map->fm_mapped_extents; ++k)
        shared += (map->fm_extents[k].fe_flags & FIEMAP_EXTENT_SHARED) != 0;
    return shared == map->fm_mapped_extents ? sharing::all : shared == 0 ? sharing::none : sharing::mixed;
}

// On btrfs the kernel's copy of a range that starts and ends on the volume's
// block boundaries shares the image's blocks; other ranges are copied.
TEST_F(Medium, BlocksAreSharedOnBtrfsWhereTheRangeIsAligned)
{
    if (!fs::exists("/dev/loop-control"))
        GTEST_SKIP() << "no loop device to mount a btrfs volume with";
    if (!shell("command -v mkfs.btrfs"))
        GTEST_SKIP() << "mkfs.btrfs (btrfs-progs) is not installed";
    const std::string volume = (root / "btrfs.vol").string();
    ASSERT_TRUE(shell("truncate -s 256M " + volume + " && mkfs.btrfs -q " + volume));
    ASSERT_TRUE(shell("mount -o loop " + volume + " " + cwd.string()));
    undo.push_back("umount " + cwd.string());

    disk::image img;
    img.signature().data(24, 0, pattern(64 * page));
    img.entry(0, "ALIGNED", "BIN", 24, 32, 0, 512)      // 12 KiB in, 16 KiB long
        .entry(1, "UNALIGN", "BIN", 24, 10, 100, 400)   // 100 bytes into a block
        .entry(2, "SHORT", "BIN", 56, 9, 0, 300)        // a block boundary only at its start
        .end(3);
    img.save((cwd / "DISK.IMG").string());
    ASSERT_TRUE(shell("sync"));
    result r = run({"DISK.IMG", "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string data = pattern(64 * page);
    EXPECT_EQ(described(files()), described({{"DISK.IMG", img.bytes},
                                {"ALIGNED.BIN", data.substr(0, 4 * page)},
                                {"UNALIGN.BIN", data.substr(100, 9 * 512 + 400)},
                                {"SHORT.BIN", data.substr(4 * page, 8 * 512 + 300)}}));
    EXPECT_EQ(extents_shared(cwd / "ALIGNED.BIN"), sharing::all);
    EXPECT_EQ(extents_shared(cwd / "UNALIGN.BIN"), sharing::none);
}
#endif

} // namespace
