// tavikmount: the disk as a read-only folder, mounted for real through
// FUSE. The folder against tavikcut's files, its problems told and kept,
// the changes it refuses, a medium that fails a read or shrinks, readers at
// once, an unmount while a file is open and the signals that end it.
// Each test waits for an event: a mount in the background for the
// mounting process to return, one in the foreground for the mount table to
// show it; its end for the process to end. Every mount is taken down
// again, lazily, also when a test fails.
#include "tool_test.h"

#ifdef TAVIKMOUNT_BIN
#include <cstring>
#include <future>
#include <sstream>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#endif

namespace {

#ifdef TAVIKMOUNT_BIN
// The mount table's fifth field of each line, where it is mounted: whether
// one is path.
bool is_mounted(const fs::path& path)
{
    std::ifstream table("/proc/self/mountinfo"); // read to its end: it tells no size
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string field;
        for (int k = 0; k < 5 && fields >> field; ++k)
            ;
        if (field == path.string())
            return true;
    }
    return false;
}

// Waits until path is mounted or the process ends, whichever comes first:
// each change of the mount table wakes a poll of /proc/self/mountinfo
// (POLLPRI), the process's end a poll of its pidfd. Returns whether it is
// mounted.
bool wait_for_mount(pid_t pid, const fs::path& path)
{
    const int table = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC); // changes from here on wake it
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool mounted = false;
    for (bool ended = false; table != -1 && process != -1 && !(mounted = is_mounted(path)) && !ended;) {
        pollfd events[2] = {{table, POLLPRI, 0}, {process, POLLIN, 0}};
        if (poll(events, 2, -1) == -1 && errno != EINTR)
            break;
        ended = (events[1].revents & POLLIN) != 0;
    }
    for (int fd : {table, process})
        if (fd != -1)
            close(fd);
    return mounted || is_mounted(path);
}

// The error a call on the folder failed with, 0 where it succeeded.
int error_of(int returned)
{
    return returned == -1 ? errno : 0;
}

// A file's extended attribute user.tavik.problems, or "<none>".
std::string problems_of(const fs::path& file)
{
    char value[4096];
    const ssize_t n = getxattr(file.c_str(), "user.tavik.problems", value, sizeof value);
    return n == -1 ? "<none: " + std::string(std::strerror(errno)) + ">" : std::string(value, static_cast<size_t>(n));
}

class Mount : public Tavikcut {
protected:
    fs::path mountpoint;

    void SetUp() override
    {
        Tavikcut::SetUp();
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting through FUSE, as the tests do, needs root";
        if (access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "no /dev/fuse to mount with";
        mountpoint = root / "mnt";
        fs::create_directory(mountpoint);
    }

    void TearDown() override
    {
        for (auto mounted = mounts.rbegin(); mounted != mounts.rend(); ++mounted) {
            if (is_mounted(*mounted)) {
                EXPECT_TRUE(shell("umount -l " + shell_quoted(mounted->string()))) << *mounted;
            }
        }
        Tavikcut::TearDown();
    }

    std::vector<fs::path> mounts; // every mount point a test used, taken down lazily at its end, last first

    result run_mount(const std::vector<std::string>& args, const options& opt = {})
    {
        mounts.push_back(mountpoint);
        return runner::run(tavik_command("tavikmount"), args, cwd, root, opt);
    }

    // Mounts the image in the background, as a user does: the folder is
    // ready once the command returns.
    result mount(const std::string& image)
    {
        return run_mount({image, mountpoint.string()});
    }

    // Runs tavikmount -f, and while it serves the folder, calls serving
    // with its process; returns how it ended. Should the mount never come,
    // the process is killed and the test fails.
    result mount_in_foreground(const std::string& image, const std::function<void(pid_t)>& serving)
    {
        options opt;
        opt.while_running = [&](pid_t pid) {
            if (!wait_for_mount(pid, mountpoint)) {
                ADD_FAILURE() << "the folder was never mounted";
                kill(pid, SIGKILL);
                return;
            }
            serving(pid);
        };
        return run_mount({"-f", image, mountpoint.string()}, opt);
    }

    // Serves img as a medium whose reads of [bad_start, bad_end) fail with
    // EIO, reads past visible find nothing, and the first failing read is
    // held until the test opens the FIFO hold, if given, and closes it;
    // returns the image's path there.
    std::string faulty(const disk::image& img, uint64_t bad_start, uint64_t bad_end, uint64_t visible = INT64_MAX,
                       const fs::path& hold = {})
    {
#ifndef FAULTY_FS
        (void)img, (void)bad_start, (void)bad_end, (void)visible, (void)hold;
        return "";
#else
        const fs::path medium = root / "medium";
        fs::create_directory(medium);
        const std::string backing = save(img, "backing.img");
        if (!shell(shell_quoted(FAULTY_FS) + (hold.empty() ? "" : " -h " + shell_quoted(hold.string())) + " -l " +
                   shell_quoted((root / "failed-reads").string()) + " " + shell_quoted(backing) + " " + std::to_string(bad_start) +
                   " " + std::to_string(bad_end) + " " + std::to_string(visible) + " " + shell_quoted(medium.string())))
            return "";
        mounts.push_back(medium);
        return (medium / "disk.img").string();
#endif
    }

    size_t failed_reads() const
    {
        const std::string log = read_file(root / "failed-reads");
        return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
    }
};

// Every file of the folder is read-only, of the image's times, and the
// folder too; the image's stat is taken by the caller.
void expect_read_only_with_times(const fs::path& folder, const struct stat& image, const std::string& what)
{
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0) << what;
    EXPECT_EQ(st.st_mode, S_IFDIR | 0555u) << what;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        ASSERT_EQ(lstat(e.path().c_str(), &st), 0) << e.path();
        EXPECT_EQ(st.st_mode, S_IFREG | 0444u) << what << ": " << e.path();
        EXPECT_EQ(st.st_mtim.tv_sec, image.st_mtim.tv_sec) << what << ": " << e.path();
        EXPECT_EQ(st.st_mtim.tv_nsec, image.st_mtim.tv_nsec) << what << ": " << e.path();
        EXPECT_EQ(st.st_uid, 0u) << e.path();
    }
}

// Random disks: names drawn from pieces that need substitutes, repeat or
// meet, with ranges inside the image, past its end and negative.
std::vector<disk::image> random_disks()
{
    std::mt19937 random(34);
    const std::vector<std::string> names = {"A", "A/B", "..", ".", "DUP", "dup", "X/", "_A", "CAF\xC9", "L\nF", "PRN"};
    const std::vector<std::string> extensions = {"TXT", "", "  ", "B/N", "DUP"};
    std::vector<disk::image> disks;
    for (int k = 0; k < 6; ++k) {
        disk::image img;
        const size_t sectors = 20 + random() % 40;
        img.signature().data(20, 0, pattern(sectors * disk::sector, static_cast<unsigned>(k)));
        const size_t entries = 1 + random() % 30;
        for (size_t e = 0; e < entries; ++e) {
            const auto size = static_cast<uint16_t>(random() % 8);
            img.entry(e, names[random() % names.size()], extensions[random() % extensions.size()],
                      static_cast<uint16_t>(14 + random() % (sectors + 20)), size, static_cast<uint16_t>(random() % 512),
                      static_cast<uint16_t>(random() % 520));
        }
        img.end(entries);
        img.resize(img.bytes.size() - random() % 700); // the last file's data, cut short
        disks.push_back(img);
    }
    return disks;
}

// On the sample, every disk of the seed corpus and random disks, the folder
// holds exactly the files tavikcut writes, bytes and names, each read-only
// with the image's times, and the problems are told as tavikls tells them.
TEST_F(Mount, TheFolderHoldsTavikcutsFiles)
{
    std::vector<std::string> disks = {fs::path(SAMPLE_DIR) / "sample.img"};
    for (const fs::directory_entry& e : fs::directory_iterator(CORPUS_DIR))
        disks.push_back(e.path());
    const std::vector<disk::image> random = random_disks();
    for (size_t k = 0; k < random.size(); ++k)
        disks.push_back(save(random[k], "random-" + std::to_string(k) + ".img"));
    for (const std::string& image : disks) {
        const std::string what = fs::path(image).filename().string();
        fs::remove_all(cwd);
        fs::create_directory(cwd);
        const result cut = run({image, "x"});
        const result ls = run_ls({image});
        const result mounted = mount(image);
        if (cut.status == 253 || cut.status == 254) {
            EXPECT_EQ(mounted.status, cut.status) << what;
            EXPECT_EQ(mounted.err, "tavikmount" + ls.err.substr(ls.err.find(':'))) << what;
            EXPECT_FALSE(is_mounted(mountpoint)) << what;
            continue;
        }
        EXPECT_EQ(mounted.status, 0) << what;
        EXPECT_EQ(mounted.out, "") << what;
        std::string told = ls.err; // tavikls's lines, each under tavikmount's name
        for (size_t at = 0; (at = told.find("tavikls: ", at)) != std::string::npos;)
            told.replace(at, 9, "tavikmount: ");
        EXPECT_EQ(mounted.err, told) << what;
        ASSERT_TRUE(is_mounted(mountpoint)) << what;
        EXPECT_EQ(described(entries_of(mountpoint)), described(files())) << what;
        EXPECT_EQ(entries_of(mountpoint), files()) << what;
        struct stat st;
        ASSERT_EQ(stat(image.c_str(), &st), 0);
        expect_read_only_with_times(mountpoint, st, what);
        ASSERT_TRUE(shell("umount " + shell_quoted(mountpoint.string()))) << what;
    }
}

// Each problem is told when mounting and kept in its file's attribute, one
// line each; a file without problems has none, and an entry replaced by a
// later one of its name leaves only the later one's.
TEST_F(Mount, ProblemsAreToldAndKeptBesideTheirFiles)
{
    disk::image img = patterned_disk(2);
    img.entry(0, "GOOD", "TXT", 20, 1, 0, 5)
        .entry(1, "A/B", "TXT", 20, 1, 5, 3)
        .entry(2, "NEG", "BIN", 20, 0, 0, 1)
        .entry(3, "PART", "BIN", 21, 2, 500, 100) // 612 bytes from 21 * 512 + 500, of which the image holds 12
        .entry(4, "DUP", "TXT", 21, 2, 500, 100)
        .entry(5, "DUP", "TXT", 20, 1, 8, 4)
        .entry(6, "..", "/AB", 21, 2, 500, 1) // both a substitute and past the end
        .end(7);
    const result r = mount(save(img));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "tavikmount: A/B.TXT: would be written as A_B.TXT\n"
                     "tavikmount: NEG.BIN: negative data length -511\n"
                     "tavikmount: PART.BIN: data runs past the end of the image: it holds 12 of 612 bytes\n"
                     "tavikmount: DUP.TXT: data runs past the end of the image: it holds 12 of 612 bytes\n"
                     "tavikmount: .../AB: would be written as ..._AB\n"
                     "tavikmount: .../AB: data runs past the end of the image: it holds 12 of 513 bytes\n");
    const std::string data = pattern(2 * disk::sector);
    EXPECT_EQ(entries_of(mountpoint), (files_t{{"GOOD.TXT", data.substr(0, 5)},
                                               {"A_B.TXT", data.substr(5, 3)},
                                               {"NEG.BIN", ""},
                                               {"PART.BIN", data.substr(512 + 500, 12)},
                                               {"DUP.TXT", data.substr(8, 4)},
                                               {"..._AB", data.substr(512 + 500, 12)}}));
    const std::vector<std::pair<std::string, std::string>> kept = {
        {"GOOD.TXT", "<none: No data available>"},
        {"A_B.TXT", "would be written as A_B.TXT\n"},
        {"NEG.BIN", "negative data length -511\n"},
        {"PART.BIN", "data runs past the end of the image: it holds 12 of 612 bytes\n"},
        {"DUP.TXT", "<none: No data available>"},
        {"..._AB", "would be written as ..._AB\ndata runs past the end of the image: it holds 12 of 513 bytes\n"},
    };
    for (const auto& [file, problems] : kept) {
        EXPECT_EQ(problems_of(mountpoint / file), problems) << file;
        char names[256];
        const ssize_t n = listxattr((mountpoint / file).c_str(), names, sizeof names);
        EXPECT_EQ(std::string(names, static_cast<size_t>(std::max<ssize_t>(n, 0))),
                  problems[0] == '<' ? "" : std::string("user.tavik.problems", sizeof "user.tavik.problems"))
            << file;
    }
}

// Every change is refused as a read-only file system refuses it.
TEST_F(Mount, EveryChangeIsRefused)
{
    const disk::image img = disk::pack({{"A.TXT", "alpha"}, {"B.TXT", "beta"}});
    ASSERT_EQ(mount(save(img)).status, 0);
    const std::string a = (mountpoint / "A.TXT").string(), b = (mountpoint / "B.TXT").string();
    const std::string created = (mountpoint / "NEW.TXT").string(), folder = (mountpoint / "DIR").string();
    const std::vector<std::pair<const char*, std::function<int()>>> changes = {
        {"create", [&] { return error_of(open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)); }},
        {"open for writing", [&] { return error_of(open(a.c_str(), O_WRONLY)); }},
        {"open for reading and writing", [&] { return error_of(open(a.c_str(), O_RDWR)); }},
        {"truncate", [&] { return error_of(truncate(a.c_str(), 0)); }},
        {"rename", [&] { return error_of(rename(a.c_str(), created.c_str())); }},
        {"rename over", [&] { return error_of(rename(a.c_str(), b.c_str())); }},
        {"unlink", [&] { return error_of(unlink(a.c_str())); }},
        {"mkdir", [&] { return error_of(mkdir(folder.c_str(), 0755)); }},
        {"symlink", [&] { return error_of(symlink("A.TXT", created.c_str())); }},
        {"link", [&] { return error_of(link(a.c_str(), created.c_str())); }},
        {"chmod", [&] { return error_of(chmod(a.c_str(), 0644)); }},
        {"chown", [&] { return error_of(chown(a.c_str(), 1, 1)); }},
        {"utimes", [&] { return error_of(utimensat(AT_FDCWD, a.c_str(), nullptr, 0)); }},
        {"setxattr", [&] { return error_of(setxattr(a.c_str(), "user.note", "x", 1, 0)); }},
        {"removexattr", [&] { return error_of(removexattr(a.c_str(), "user.tavik.problems")); }},
    };
    for (const auto& [what, change] : changes)
        EXPECT_EQ(std::strerror(change()), std::strerror(EROFS)) << what;
    EXPECT_EQ(entries_of(mountpoint), (files_t{{"A.TXT", "alpha"}, {"B.TXT", "beta"}}));
}

// A card's dump of 3 GiB, and the same attached as a block device, read by
// position: the folder holds its files.
TEST_F(Mount, ACardOfAnySizeOrItsDeviceIsMounted)
{
    std::vector<std::string> images = {save_card()};
    if (fs::exists("/dev/loop-control")) {
        std::string device;
        ASSERT_TRUE(shell("losetup -f --show --read-only " + shell_quoted(images[0]), &device));
        device.erase(device.find_last_not_of('\n') + 1);
        images.push_back(device);
    }
    for (const std::string& image : images) {
        const result r = mount(image);
        EXPECT_EQ(r.status, 0) << image;
        EXPECT_EQ(r.err, "") << image;
        EXPECT_EQ(entries_of(mountpoint), card_files()) << image;
        ASSERT_TRUE(shell("umount " + shell_quoted(mountpoint.string()))) << image;
    }
    if (images.size() > 1)
        EXPECT_TRUE(shell("losetup -d " + shell_quoted(images[1])));
    else
        GTEST_SKIP() << "no loop device to attach the card with; its dump was mounted";
}

// Mounting reads the signature and the directory alone: a medium whose
// every byte past them fails is mounted without a failed read. Then a read
// of a file there fails with EIO, that read alone: the files before the
// bad spot still come, again and again, and the folder stays mounted.
TEST_F(Mount, AFailingMediumFailsThatReadAlone)
{
#ifndef FAULTY_FS
    GTEST_SKIP() << "built without the faulty medium's libfuse3";
#endif
    disk::image img = patterned_disk();
    img.data(1000, 0, pattern(10 * disk::sector));
    img.entry(0, "FIRST", "BIN", 20, 8, 0, 512).entry(1, "LAST", "BIN", 1000, 10, 0, 100).end(2);
    const uint64_t page = 4096;
    // Far enough past the directory that the kernel's read-ahead of it
    // stops short.
    const std::string path = faulty(img, 64 * page, 1010 * disk::sector);
    ASSERT_FALSE(path.empty());
    const result r = mount(path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(failed_reads(), 0u);
    for (int round = 0; round < 2; ++round) {
        const int fd = open((mountpoint / "LAST.BIN").c_str(), O_RDONLY);
        ASSERT_NE(fd, -1) << std::strerror(errno);
        char buffer[512];
        EXPECT_EQ(error_of(static_cast<int>(read(fd, buffer, sizeof buffer))), EIO) << round;
        close(fd);
        EXPECT_EQ(read_file(mountpoint / "FIRST.BIN"), from_disk(20, 0, 4096)) << round;
    }
    EXPECT_GT(failed_reads(), 0u);
    EXPECT_TRUE(is_mounted(mountpoint));
}

// An image that grows shorter while it is mounted: a read past its new end
// fails with EIO, one before it still comes, and the folder stays mounted.
// Shrunk as a file, and as a medium that finds nothing past a point once
// its length was taken.
TEST_F(Mount, AnImageThatShrinksGivesEIOPastItsNewEnd)
{
    disk::image img = patterned_disk(100);
    img.entry(0, "WHOLE", "BIN", 20, 2, 0, 0).entry(1, "PART", "BIN", 50, 20, 0, 16).entry(2, "GONE", "BIN", 80, 1, 0, 100).end(3);
    const uint64_t new_end = 56 * disk::sector + 7;
    const std::string data = pattern(100 * disk::sector);
    const std::string file = save(img);
    std::vector<std::string> images = {file};
#ifdef FAULTY_FS
    images.push_back(faulty(img, 0, 0, new_end));
#endif
    for (const std::string& image : images) {
        if (image == file)
            fs::resize_file(image, img.bytes.size());
        const result r = mount(image);
        ASSERT_EQ(r.status, 0) << image << r.err;
        if (image == file)
            fs::resize_file(image, new_end);
        for (const char* gone : {"PART.BIN", "GONE.BIN"}) {
            const int fd = open((mountpoint / gone).c_str(), O_RDONLY);
            ASSERT_NE(fd, -1) << gone;
            char buffer[16384];
            EXPECT_EQ(error_of(static_cast<int>(read(fd, buffer, sizeof buffer))), EIO) << image << ": " << gone;
            close(fd);
        }
        EXPECT_EQ(read_file(mountpoint / "WHOLE.BIN"), data.substr(0, 512)) << image;
        EXPECT_TRUE(is_mounted(mountpoint)) << image;
        ASSERT_TRUE(shell("umount " + shell_quoted(mountpoint.string()))) << image;
    }
}

// Readers at once: many, each of a file of its own or all of one, get
// their bytes. Then, while the medium holds one reader's read, another
// reader opens, reads and asks the attribute of a file whose data the
// kernel keeps (the medium, served one request at a time, would hold it
// too): the folder is served to it meanwhile.
TEST_F(Mount, ReadersAtOnceEachGetTheirBytes)
{
#ifndef FAULTY_FS
    GTEST_SKIP() << "built without the faulty medium's libfuse3";
#endif
    std::vector<disk::file> content;
    for (int k = 0; k < 16; ++k)
        content.push_back({"F" + std::to_string(k) + ".BIN", pattern(100000 + 997 * static_cast<size_t>(k), static_cast<unsigned>(k))});
    std::vector<disk::file> all = content;
    all.push_back({"STUCK.BIN", std::string(100, 's')});
    disk::image img = disk::pack(all);
    // STUCK's data lies 8 MiB past the others', beyond the kernel's
    // read-ahead of theirs, which would meet the bad spot first.
    const size_t stuck_sector = img.bytes.size() / disk::sector + 16384;
    img.entry(content.size(), "STUCK", "BIN", static_cast<uint16_t>(stuck_sector), 1, 0, 100)
        .resize((stuck_sector + 1) * disk::sector);
    const fs::path hold = root / "hold";
    ASSERT_EQ(mkfifo(hold.c_str(), 0600), 0);
    const std::string path = faulty(img, stuck_sector * disk::sector, (stuck_sector + 1) * disk::sector, INT64_MAX, hold);
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(mount(path).status, 0);

    std::vector<std::future<bool>> readers;
    for (size_t k = 0; k < 2 * content.size(); ++k)
        readers.push_back(std::async(std::launch::async, [&, k] {
            const disk::file& f = content[k < content.size() ? k : 7];
            return read_file(mountpoint / f.name) == f.content;
        }));
    for (size_t k = 0; k < readers.size(); ++k)
        EXPECT_TRUE(readers[k].get()) << k;

    auto stuck = std::async(std::launch::async, [&] {
        const int fd = open((mountpoint / "STUCK.BIN").c_str(), O_RDONLY);
        char byte;
        const int error = fd == -1 ? errno : error_of(static_cast<int>(read(fd, &byte, 1)));
        if (fd != -1)
            close(fd);
        return error;
    });
    // The FIFO opens for writing once the medium holds the read.
    const int letting_go = open(hold.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_NE(letting_go, -1);
    // Served one request at a time, the folder would answer this reader
    // only once the held read ends: it fails after a minute.
    auto other = std::async(std::launch::async, [&] {
        return read_file(mountpoint / "F3.BIN") + problems_of(mountpoint / "F3.BIN");
    });
    const bool served = other.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    close(letting_go);
    EXPECT_TRUE(served) << "a reader waited for another reader's read";
    EXPECT_EQ(other.get(), content[3].content + "<none: No data available>");
    EXPECT_EQ(stuck.get(), EIO);
}

// SIGTERM, SIGINT and SIGHUP unmount the folder and end the process with
// status 0; the image was opened for reading only.
TEST_F(Mount, ASignalUnmountsTheFolderAndEndsTheProcess)
{
    const std::string image = save(disk::pack({{"A.TXT", "alpha"}}));
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const std::string what = strsignal(signal);
        int image_flags = -1;
        const result r = mount_in_foreground(image, [&](pid_t pid) {
            EXPECT_EQ(read_file(mountpoint / "A.TXT"), "alpha") << what;
            const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
            for (const fs::directory_entry& e : fs::directory_iterator(fds))
                if (fs::read_symlink(e.path()) == image) {
                    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + e.path().filename().string());
                    for (std::string field; info >> field;)
                        if (field == "flags:")
                            info >> std::oct >> image_flags;
                }
            kill(pid, signal);
        });
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_FALSE(is_mounted(mountpoint)) << what;
        EXPECT_EQ(entries_of(mountpoint), files_t{}) << what;
        ASSERT_NE(image_flags, -1) << what << ": the image was not open";
        EXPECT_EQ(image_flags & O_ACCMODE, O_RDONLY) << what;
    }
}

// An unmount while a file is open: the folder leaves the mount table at
// once, the open file still reads whole, and its close ends the process.
TEST_F(Mount, AnUnmountWhileAFileIsOpenEndsOnceItIsClosed)
{
    const std::string data = pattern(300000);
    const std::string image = save(disk::pack({{"BIG.BIN", data}, {"B.TXT", "beta"}}));
    const result r = mount_in_foreground(image, [&](pid_t) {
        const int fd = open((mountpoint / "BIG.BIN").c_str(), O_RDONLY);
        ASSERT_NE(fd, -1);
        std::string got(data.size(), '\0');
        ASSERT_EQ(read(fd, got.data(), 1000), 1000);
        EXPECT_FALSE(shell("umount " + shell_quoted(mountpoint.string()))) << "unmounted while busy";
        ASSERT_TRUE(shell("umount -l " + shell_quoted(mountpoint.string())));
        EXPECT_FALSE(is_mounted(mountpoint));
        size_t done = 1000;
        for (ssize_t n; done < got.size() && (n = read(fd, got.data() + done, got.size() - done)) > 0;)
            done += static_cast<size_t>(n);
        EXPECT_EQ(done, got.size());
        EXPECT_EQ(got, data);
        close(fd);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(entries_of(mountpoint), files_t{});
}

// The command line, as tavikls and tavikcat read theirs, with FUSE's -f
// and -o; what cannot be mounted is told and mounts nothing.
TEST_F(Mount, TheCommandLineIsReadAsTheSiblingsRead)
{
    const std::string image = save(disk::pack({{"A.TXT", "alpha"}}));
    const std::string usage = "usage: tavikmount [-f] [-o OPTIONS] [--] IMAGE MOUNTPOINT\n";
    const std::string try_help = "Try 'tavikmount --help'.\n";
    const std::string mnt = mountpoint.string();
    struct command_case {
        std::vector<std::string> args;
        int status;
        std::string out; // what it begins with
        std::string err;
    };
    const std::vector<command_case> cases = {
        {{"-h"}, 0, usage + "Mounts a raw disk image", ""},
        {{"--help", image, mnt}, 0, usage, ""},
        {{"--version"}, 0, "tavikmount " TAVIKCUT_VERSION "\n", ""},
        {{"-Z", image, mnt}, 255, "", "tavikmount: unknown option '-Z'\n" + try_help},
        {{"-f", "-x", image, mnt}, 255, "", "tavikmount: unknown option '-x'\n" + try_help},
        {{image}, 255, "", usage + try_help},
        {{image, mnt, "more"}, 255, "", usage + try_help},
        {{"-o"}, 255, "", usage + try_help},
        {{"-o", "nosuch", image, mnt}, 255, "", "fuse: unknown option(s): `-o nosuch'\n" + try_help},
        {{"-onosuch=1", image, mnt}, 255, "", "fuse: unknown option(s): `-o nosuch=1'\n" + try_help},
        {{"nowhere.img", mnt}, 254, "", "tavikmount: nowhere.img: No such file or directory\n"},
        {{root.string(), mnt}, 254, "", "tavikmount: " + root.string() + ": Is a directory\n"},
        {{save(disk::image{}.resize(8000), "blank.img"), mnt}, 253, "",
         "tavikmount: " + (root / "blank.img").string() + ": illegal disk: no signature \"Tavik\" at byte 7174\n"},
        {{image, (root / "nowhere").string()}, 250, "", "tavikmount: " + (root / "nowhere").string() + ": No such file or directory\n"},
        {{image, image}, 250, "", "tavikmount: " + image + ": Not a directory\n"},
    };
    for (const command_case& c : cases) {
        const result r = run_mount(c.args);
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << what;
        EXPECT_EQ(r.out.empty(), c.out.empty()) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_FALSE(is_mounted(mountpoint)) << what;
    }
    // "--" ends the options; -o options reach FUSE, and the mount is
    // read-only whatever they say.
    const result r = run_mount({"-o", "rw,allow_other", "-oallow_other", "--", image, mnt});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string options;
    ASSERT_TRUE(shell("findmnt -n -o OPTIONS " + shell_quoted(mnt), &options));
    EXPECT_NE(options.find("allow_other"), std::string::npos) << options;
    EXPECT_EQ(options.rfind("ro,", 0), 0u) << options;
    EXPECT_EQ(error_of(open((mountpoint / "A.TXT").c_str(), O_WRONLY)), EROFS);
}
#else
TEST(Mount, NotBuilt)
{
    GTEST_SKIP() << "tavikmount is built only where libfuse3 is found on a Linux host";
}
#endif

} // namespace
