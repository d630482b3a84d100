// A file already at a name, replaced: at every instant the name holds the
// earlier file or the new one whole, whatever ends the run and wherever it
// ends; a failed step keeps the earlier file and its line says so.
#include "tool_test.h"

#include <sstream>

namespace {

#ifndef TAVIKCUT_WINDOWS_PROGRAM // Linux only: strace, FUSE, preloading, O_TMPFILE
constexpr const char* no_strace = "strace is not installed (or the program runs under an emulator)";
constexpr const char* no_unnamed_files = "the test folder's volume takes no file without a name";

// An earlier extraction, and the image whose files replace it: every name
// already holds a file, one of them is replaced by an empty one.
const files_t earlier_files{{"ONE.TXT", "an earlier ONE.TXT"}, {"TWO.BIN", pattern(5000, 1)}, {"THREE.TXT", "old"}};
const files_t new_files{{"ONE.TXT", "the new ONE.TXT"}, {"TWO.BIN", pattern(70000, 2)}, {"THREE.TXT", ""}};

disk::image new_image()
{
    std::vector<disk::file> files;
    for (const auto& [name, data] : new_files)
        files.push_back({name, data});
    return disk::pack(files);
}

class Replacement : public Tavikcut {
protected:
    bool mounted = false;

    void TearDown() override
    {
        if (mounted) {
            EXPECT_TRUE(shell("umount " + cwd.string())) << "cannot unmount " << cwd;
        }
        Tavikcut::TearDown();
    }

    std::string strace; // its path

    bool strace_can_run()
    {
        if (emulated || !shell("command -v strace", &strace))
            return false;
        strace.erase(strace.find_last_not_of('\n') + 1);
        return true;
    }

    // Whether the working folder takes files with no name, as the tool
    // makes a replacement there first.
    bool takes_unnamed_files() const
    {
        const int fd = open(cwd.c_str(), O_TMPFILE | O_WRONLY, 0600);
        if (fd == -1)
            return false;
        close(fd);
        return true;
    }

    // A FAT volume mounted with its FUSE driver on the working folder, as a
    // stick is: it takes no file without a name, so a replacement is made
    // under a temporary one. size is the volume's in MiB.
    void mount_fat(unsigned size = 16)
    {
        if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0 || !shell("command -v fusefat"))
            GTEST_SKIP() << "mounting a FAT volume needs root, /dev/fuse and fusefat";
        const std::string volume = (root / "volume").string();
        ASSERT_TRUE(shell("truncate -s " + std::to_string(size) + "M " + volume + " && mkfs.fat " + volume));
        ASSERT_TRUE(shell("fusefat -o rw+ " + volume + " " + cwd.string()));
        mounted = true;
    }

    // The working folder holding the earlier extraction, and nothing else.
    void lay_earlier_files()
    {
        for (const fs::directory_entry& e : fs::directory_iterator(cwd))
            fs::remove_all(e.path());
        for (const auto& [name, data] : earlier_files)
            write_file(cwd / name, data);
    }

    result run_traced(const std::vector<std::string>& strace_args, const std::string& image)
    {
        std::vector<std::string> command{strace, "-qq", "-o", (root / "trace").string()};
        command.insert(command.end(), strace_args.begin(), strace_args.end());
        for (const std::string& word : tavik_command())
            command.push_back(word);
        options opt;
        opt.environment = {"ASAN_OPTIONS=detect_leaks=0"}; // a sanitized program's leak check cannot run traced
        return runner::run(command, {image, "x"}, cwd, root, opt);
    }

    // Each system call of a run over the earlier files, and how many times
    // the run makes it.
    std::map<std::string, unsigned> calls_made(const std::string& image)
    {
        lay_earlier_files();
        result r = run_traced({}, image);
        EXPECT_EQ(r.status, 0) << r.err;
        std::map<std::string, unsigned> calls;
        std::istringstream trace(read_file(root / "trace"));
        for (std::string line; std::getline(trace, line);) {
            const size_t name_end = line.find('(');
            if (name_end != std::string::npos && name_end > 0 &&
                line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == name_end)
                ++calls[line.substr(0, name_end)];
        }
        return calls;
    }

    // Every name holds one whole file, the earlier or the new one; a
    // temporary file is all that may be left beside them.
    void expect_whole_files(const std::string& when)
    {
        for (const auto& [name, data] : files()) {
            if (name.rfind(".tavikcut-", 0) == 0)
                continue;
            ASSERT_TRUE(new_files.count(name)) << name << ", " << when;
            EXPECT_TRUE(data == new_files.at(name) || data == earlier_files.at(name))
                << name << " holds " << data.size() << " bytes of neither file, " << when;
        }
        for (const auto& [name, data] : new_files)
            EXPECT_TRUE(fs::exists(cwd / name)) << name << " holds no file, " << when;
    }
};

enum class way { unnamed, temporary };

void PrintTo(way w, std::ostream* os)
{
    *os << (w == way::unnamed ? "UnnamedFiles" : "TemporaryNames");
}

class EveryCall : public Replacement, public ::testing::WithParamInterface<way> {};

// The run is killed on entering each of its system calls in turn, the way a
// power cut, the OOM killer or a container's kill could stop it; whichever
// it was, each name holds the earlier file or the new one, whole.
TEST_P(EveryCall, AKilledRunLeavesEveryNameHoldingAWholeFile)
{
    if (!strace_can_run())
        GTEST_SKIP() << no_strace;
    if (GetParam() == way::unnamed && !takes_unnamed_files())
        GTEST_SKIP() << no_unnamed_files;
    if (GetParam() == way::temporary)
        mount_fat();
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::string image = save(new_image());
    const std::map<std::string, unsigned> calls = calls_made(image);
    ASSERT_TRUE(calls.count(GetParam() == way::unnamed ? "linkat" : "rename")) << "not the way this test is for";
    for (const auto& [call, times] : calls) {
        if (call == "execve")
            continue; // the program's start, which strace makes before it injects
        for (unsigned k = 1; k <= times; ++k) {
            const std::string when = "killed entering " + call + " call " + std::to_string(k);
            lay_earlier_files();
            result r = run_traced({"-e", "trace=" + call, "-e", "inject=" + call + ":signal=KILL:when=" + std::to_string(k)},
                                  image);
            EXPECT_EQ(r.status, 128 + SIGKILL) << when;
            expect_whole_files(when);
        }
    }
    lay_earlier_files();
    result r = run({image, "x"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(described(files()), described(new_files));
}

INSTANTIATE_TEST_SUITE_P(Replacement, EveryCall, ::testing::Values(way::unnamed, way::temporary),
                         ::testing::PrintToStringParamName());

// A step of the replacement that fails: where no unnamed file can be given
// a name (no /proc, and a kernel that allows linking by descriptor only to
// the privileged), the same file is made under a temporary name and all is
// replaced; where giving it its name or the rename over the earlier file
// fails, every earlier file is kept, no temporary file is left, and each
// line says so.
TEST_F(Replacement, AFailedStepKeepsTheEarlierFileAndSaysSo)
{
    if (!strace_can_run())
        GTEST_SKIP() << no_strace;
    if (!takes_unnamed_files())
        GTEST_SKIP() << no_unnamed_files;
    const std::string image = save(new_image());
    const std::string listing = "ONE.TXT\tsec:0x000e size:0x0001 ofs:0061 ofs2:000f\n"
                                "THREE.TXT\tsec:0x000e size:0x0001 ofs:0070 ofs2:0000\n"
                                "TWO.BIN\tsec:0x000e size:0x0089 ofs:0070 ofs2:0170\n";
    auto each_kept = [](const std::string& reason) {
        return "tavikcut: ONE.TXT: " + reason + "; the earlier file is kept\n" + "tavikcut: THREE.TXT: " + reason +
               "; the earlier file is kept\n" + "tavikcut: TWO.BIN: " + reason + "; the earlier file is kept\n";
    };
    struct step_case {
        const char* failure;
        std::string inject;
        int status;
        std::string err;
        files_t left;
    };
    const std::vector<step_case> cases{
        {"no way to name an unnamed file", "linkat:error=ENOENT", 0, "", new_files},
        {"naming it fails", "linkat:error=EIO", 252, each_kept("can't write: Input/output error"), earlier_files},
        {"the rename over the earlier file fails", "rename,renameat,renameat2:error=EIO", 252,
         each_kept("can't replace: Input/output error"), earlier_files},
    };
    for (const step_case& c : cases) {
        lay_earlier_files();
        result r = run_traced({"-e", "inject=" + c.inject}, image);
        EXPECT_EQ(r.status, c.status) << c.failure;
        EXPECT_EQ(r.out, listing) << c.failure;
        EXPECT_EQ(r.err, c.err) << c.failure;
        EXPECT_EQ(described(files()), described(c.left)) << c.failure;
    }
}

// An interrupt that comes as the new file is named or renamed over the
// earlier one waits until that is done: the run then ends by it, with the
// new file in place and no temporary file left.
TEST_F(Replacement, AnInterruptWaitsForTheLastSteps)
{
#ifndef RAISE_FIRST
    GTEST_SKIP() << "built without the preloaded library (a static or cross build)";
#else
    if (!takes_unnamed_files())
        GTEST_SKIP() << no_unnamed_files;
    const std::string image = save(disk::pack({{"ONE.TXT", new_files.at("ONE.TXT")}}));
    // LD_PRELOAD takes no path with a space, which the build folder's may hold.
    const fs::path library = root / "raise_first.so";
    fs::copy_file(RAISE_FIRST, library);
    for (const char* call : {"linkat", "rename"}) {
        lay_earlier_files();
        options opt;
        // A sanitized program lets a library be preloaded before its runtime.
        opt.environment = {"LD_PRELOAD=" + library.string(), "RAISE_FIRST_IN="s + call, "ASAN_OPTIONS=verify_asan_link_order=0"};
        result r = run({image, "x"}, opt);
        EXPECT_EQ(r.status, 128 + SIGINT) << call;
        EXPECT_EQ(r.out, "ONE.TXT\tsec:0x000e size:0x0001 ofs:0039 ofs2:000f\n") << call;
        files_t expected = earlier_files;
        expected["ONE.TXT"] = new_files.at("ONE.TXT");
        EXPECT_EQ(described(files()), described(expected)) << call;
    }
#endif
}

// On a volume without unnamed files, a replacement that cannot be written
// whole (here past the file size limit) leaves neither a part of it nor its
// temporary name, and the earlier file as it was.
TEST_F(Replacement, AReplacementThatCannotBeWrittenLeavesNoTemporaryFile)
{
    mount_fat();
    if (IsSkipped() || HasFatalFailure())
        return;
    lay_earlier_files();
    options opt;
    opt.file_size_limit = 10000;
    result r = run({save(disk::pack({{"TWO.BIN", pattern(70000, 2)}})), "x"}, opt);
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.err, "tavikcut: TWO.BIN: can't write: File too large; the earlier file is kept\n");
    EXPECT_EQ(described(files()), described(earlier_files));
}
#endif

} // namespace
