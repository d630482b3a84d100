// Runs cut short: interrupts, and a listing reader that goes away.
#include "tool_test.h"

#include <chrono>
#include <functional>
#include <thread>

namespace {

// Runs cut short

// STATUS_CONTROL_C_EXIT, with which an interrupted Windows program ends: as
// a Windows parent sees it, and as a POSIX one sees it under Wine.
#ifdef _WIN32
constexpr int control_c_exit_status = static_cast<int>(0xC000013A);
#else
constexpr int control_c_exit_status = 0x3A;
#endif

#ifdef _WIN32
using process_id = DWORD;

// Ctrl-Break, sent to the program's own process group, where Ctrl-C is off.
const std::vector<int> interrupts{CTRL_BREAK_EVENT};

bool interrupt(process_id process, int event)
{
    return GenerateConsoleCtrlEvent(static_cast<DWORD>(event), process) != 0;
}

bool has_ended(process_id process)
{
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, process);
    const bool ended = h == nullptr || WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    if (h != nullptr)
        CloseHandle(h);
    return ended;
}
#else
using process_id = pid_t;

#ifdef TAVIKCUT_WINDOWS_PROGRAM
// Wine hands SIGINT to a Windows program as Ctrl-C; it has no Ctrl-Break to
// send, and other signals end a Windows program without its handler.
const std::vector<int> interrupts{SIGINT};
#else
const std::vector<int> interrupts{SIGINT, SIGTERM, SIGHUP};
#endif

bool interrupt(process_id process, int signal)
{
    return kill(process, signal) == 0;
}

// Without reaping it: the runner does that.
bool has_ended(process_id process)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT) == -1 ||
           info.si_pid == process;
}
#endif

int status_after(int signal)
{
    return on_windows ? control_c_exit_status : 128 + signal;
}

// Polls until the moment has come or the program has ended, whichever is first.
void wait_until(process_id process, const std::function<bool()>& reached)
{
    while (!reached() && !has_ended(process))
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Four files of nearly 32 MiB each, the largest an entry can describe. Sector
// numbers stop at 32 MiB, so they overlap, each starting 8 sectors on.
constexpr size_t large_file_units = 0xfff0;

disk::image large_files_disk()
{
    disk::image img;
    img.signature().data(16, 0, pattern((large_file_units + 24) * disk::sector));
    for (uint16_t k = 0; k < 4; ++k)
        img.entry(k, "BIG" + std::to_string(k), "BIN", static_cast<uint16_t>(16 + 8 * k),
                  static_cast<uint16_t>(large_file_units - k), 0, 512);
    return img.end(4);
}

files_t large_files()
{
    const std::string all = pattern((large_file_units + 24) * disk::sector);
    files_t expected;
    for (size_t k = 0; k < 4; ++k)
        expected["BIG" + std::to_string(k) + ".BIN"] = all.substr(8 * k * disk::sector, (large_file_units - k) * disk::sector);
    return expected;
}

// A moment of a run, told by what the process or its working folder shows.
struct moment {
    std::string what;
    std::string image; // the run's image operand
    std::function<bool(process_id)> reached;
};

// Interrupted while the image is read, while a file is written and between
// two files, every file left is whole, and the run ends by its interrupt. An
// earlier BIG3.BIN is kept until its replacement is whole, and no temporary
// file is left. A run that ends before its interrupt lands is tried again,
// up to a cap.
TEST_F(Tavikcut, AnInterruptLeavesOnlyWholeFiles)
{
    const disk::image img = large_files_disk();
    const std::string path = save(img);
    const files_t expected = large_files();
#ifdef _WIN32
    // No view into the program from here: its start is the moment.
    const moment loading{"at its start", path, [](process_id) { return true; }};
    auto done_loading = [](process_id) {};
#elif defined(TAVIKCUT_WINDOWS_PROGRAM)
    // Wine reads a FIFO as if it ended early, so the moment is the one /proc
    // shows the image open in the process.
    const moment loading{"while the image is read", path, [&](process_id process) {
                             std::error_code ec;
                             const fs::path fds = "/proc/" + std::to_string(process) + "/fd";
                             for (fs::directory_iterator fd(fds, ec), end; !ec && fd != end; fd.increment(ec))
                                 if (fs::read_symlink(fd->path(), ec) == path)
                                     return true;
                             return false;
                         }};
    auto done_loading = [](process_id) {};
#else
    // The image through a FIFO, fed only its first half: the program is still
    // reading it when the interrupt comes.
    const fs::path fifo = root / "disk.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int feeder = -1;
    const moment loading{"while the image is read", fifo.string(), [&](process_id) {
                             if (feeder == -1)
                                 feeder = open(fifo.c_str(), O_WRONLY | O_NONBLOCK); // once the program reads it
                             if (feeder == -1)
                                 return false;
                             fcntl(feeder, F_SETFL, 0);
                             EXPECT_NE(::write(feeder, img.bytes.data(), img.bytes.size() / 2), -1) << "feeding " << fifo;
                             return true;
                         }};
    // The rest never comes: an interrupted program ends without it, and one
    // that goes on finds the image cut short, which the checks catch.
    auto done_loading = [&](process_id process) {
        if (feeder == -1)
            return;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        wait_until(process, [&] { return std::chrono::steady_clock::now() > give_up; });
        close(feeder);
        feeder = -1;
    };
#endif
    auto created = [&](const std::string& name) {
        return [this, name](process_id) { return fs::exists(cwd / name); };
    };
    auto replacing = [this](process_id process) { return replacement_under_way(static_cast<long>(process), cwd); };
    const std::string earlier = "an earlier extraction's BIG3.BIN";
    auto whole = [&](const std::string& name) {
        return [this, name, length = expected.at(name).size()](process_id) {
            std::error_code ec;
            return fs::file_size(cwd / name, ec) == length;
        };
    };
    const std::vector<moment> moments{
        loading,
        {"while BIG0.BIN is written", path, created("BIG0.BIN")},
        {"between BIG0.BIN and BIG1.BIN", path, whole("BIG0.BIN")},
        {"while BIG1.BIN is written", path, created("BIG1.BIN")},
        {"between BIG2.BIN and BIG3.BIN", path, whole("BIG2.BIN")},
        {"while BIG3.BIN's replacement is written", path, replacing},
    };
    constexpr int attempts = 10;
    for (size_t m = 0; m < moments.size(); ++m) {
        const moment& at = moments[m];
        const int signal = interrupts[m % interrupts.size()];
        bool cut_short = false;
        for (int attempt = 0; attempt < attempts && !cut_short; ++attempt) {
            fs::remove_all(cwd);
            fs::create_directory(cwd);
            write_file(cwd / "BIG3.BIN", earlier);
            bool delivered = true;
            options opt;
            opt.while_running = [&](process_id process) {
                wait_until(process, [&] { return at.reached(process); });
                delivered = interrupt(process, signal);
                done_loading(process);
            };
            result r = run({at.image, "x"}, opt);
            if (!delivered && on_windows)
                GTEST_SKIP() << "no Ctrl-Break can be sent here (Wine); the suite built for Linux sends Wine's Ctrl-C";
            files_t left = files();
            for (const auto& [name, data] : left) {
                ASSERT_TRUE(expected.count(name)) << name;
                EXPECT_TRUE(data == expected.at(name) || (r.status != 0 && name == "BIG3.BIN" && data == earlier))
                    << name << " is " << data.size() << " bytes, " << at.what;
            }
            if (r.status == 0) {
                EXPECT_EQ(left.size(), expected.size()) << "a run that was not cut short left a file out, " << at.what;
            } else {
                EXPECT_EQ(r.status, status_after(signal)) << at.what;
                cut_short = true;
            }
        }
        EXPECT_TRUE(cut_short) << "no run was cut short " << at.what << " in " << attempts
                               << " attempts: each ended before its interrupt landed";
    }
}

TEST_F(Tavikcut, AListingReaderThatGoesAwayStopsNoExtraction)
{
    // tavikcut disk.img x | head -n 0: the listing outgrows every buffer,
    // and the last write that fails is the one before a diagnostic.
    std::vector<disk::file> content;
    for (int i = 0; i < 600; ++i)
        content.push_back({"F" + std::to_string(i).append(".DAT"), pattern(static_cast<size_t>(i), static_cast<unsigned>(i))});
    content.push_back({"A/B.TXT", "last"});
    options opt;
    opt.stdout_to = output::closed_pipe;
    result r = run({save(disk::pack(content)), "x"}, opt);
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.err, "tavikcut: A/B.TXT: written as A_B.TXT\n"
                     "tavikcut: standard output: Broken pipe\n");
    files_t expected{{"A_B.TXT", "last"}};
    for (size_t i = 0; i + 1 < content.size(); ++i)
        expected[content[i].name] = content[i].content;
    EXPECT_EQ(files(), expected);
}

#ifndef TAVIKCUT_WINDOWS_PROGRAM // POSIX only: ignored signals
TEST_F(Tavikcut, ASignalIgnoredFromTheStartStaysIgnored)
{
    // nohup: SIGHUP was ignored by the parent and is not caught here.
    options opt;
    opt.before_exec = [] { std::signal(SIGHUP, SIG_IGN); };
    opt.while_running = [this](pid_t pid) {
        wait_until(pid, [this] { return fs::exists(cwd / "BIG1.BIN"); });
        kill(pid, SIGHUP);
    };
    result r = run({save(large_files_disk()), "x"}, opt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(files(), large_files());
}

// The image through a FIFO that the test feeds: the program is still
// reading it, at the moment the test chooses, until feed() gives the rest.
class FedImage {
public:
    explicit FedImage(const fs::path& fifo) : fifo_(fifo) { EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0) << fifo; }
    ~FedImage() { end(); }

    // Gives the program length bytes of the image from offset, once it has
    // opened the FIFO (or process, this test's child, has ended).
    void feed(pid_t process, const disk::image& img, size_t offset, size_t length)
    {
        if (feeder_ == -1) {
            wait_until(process, [&] { return (feeder_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK)) != -1; });
            if (feeder_ == -1)
                return;
            fcntl(feeder_, F_SETFL, 0);
        }
        EXPECT_EQ(::write(feeder_, img.bytes.data() + offset, length), static_cast<ssize_t>(length)) << "feeding " << fifo_;
    }

    void end()
    {
        if (feeder_ != -1)
            close(feeder_);
        feeder_ = -1;
    }

private:
    fs::path fifo_;
    int feeder_ = -1;
};

// As process 1 of a PID namespace, the first process of a container, whose
// signals' default actions the kernel ignores, an interrupt still ends the
// run, with the status a shell gives a death by that signal.
TEST_F(Tavikcut, AnInterruptEndsTheRunOfAContainersFirstProcess)
{
    if (geteuid() != 0 || !shell("unshare --pid --fork true"))
        GTEST_SKIP() << "a PID namespace needs root and unshare";
    if (emulated)
        GTEST_SKIP() << "under an emulator, the emulator is the namespace's first process and takes its signals";
    const disk::image img = large_files_disk();
    FedImage image(root / "disk.fifo");
    std::vector<std::string> command{"/usr/bin/unshare", "--pid", "--fork", "--kill-child"};
    for (const std::string& word : tavik_command())
        command.push_back(word);
    options opt;
    opt.while_running = [&](pid_t unshare) {
        // The program is unshare's child, process 1 inside.
        pid_t first = 0;
        const fs::path children = "/proc/" + std::to_string(unshare) + "/task/" + std::to_string(unshare) + "/children";
        wait_until(unshare, [&] { return static_cast<bool>(std::ifstream(children) >> first); });
        image.feed(unshare, img, 0, img.bytes.size() / 2);
        EXPECT_EQ(kill(first, SIGTERM), 0);
        // A program that goes on, as if not interrupted, waits for the rest
        // of its image, which never comes: the check below catches it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        wait_until(unshare, [&] { return std::chrono::steady_clock::now() > give_up; });
        image.end();
    };
    result r = runner::run(command, {(root / "disk.fifo").string(), "x"}, cwd, root, opt);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(described(files()), "");
}

// Started without standard input and output, the program holds them open
// on /dev/null: neither the image nor a file it writes takes their numbers,
// where the listing would go into it. The listing is still reported as not
// written.
TEST_F(Tavikcut, NoFileTakesTheNumberOfAClosedStandardStream)
{
    const disk::image img = disk::pack({{"A.TXT", "alpha"}});
    FedImage image(root / "disk.fifo");
    std::string in, out;
    options opt;
    opt.before_exec = [] { close(STDIN_FILENO); };
    opt.close_stdout = true;
    opt.while_running = [&](pid_t process) {
        image.feed(process, img, 0, 1);
        const std::string fds = "/proc/" + std::to_string(process) + "/fd/";
        std::error_code ec;
        in = fs::read_symlink(fds + "0", ec).string();
        out = fs::read_symlink(fds + "1", ec).string();
        image.feed(process, img, 1, img.bytes.size() - 1);
        image.end();
    };
    result r = run({(root / "disk.fifo").string(), "x"}, opt);
    EXPECT_EQ(in, "/dev/null");
    EXPECT_EQ(out, "/dev/null");
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.err, "tavikcut: standard output: Bad file descriptor\n");
    EXPECT_EQ(files(), (files_t{{"A.TXT", "alpha"}}));
}

#endif

} // namespace
