// The command line, loading the image, and the sample disk.
#include "tool_test.h"

namespace {

TEST_F(Tavikcut, MissingOperandsPrintUsage)
{
    std::string path = save(disk::pack({{"A.TXT", "a"}}));
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{path}}) {
        result r = run(args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "usage: tavikcut <filename> <prefix>\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(files(), files_t{});
    }
}

// Each only as the sole operand; with two, the first is an image's path.
TEST_F(Tavikcut, HelpAndVersionAnswerAloneAndNameAnImageOtherwise)
{
    disk::image img = disk::pack({{"H.TXT", "help"}});
    img.save((cwd / "--help").string());
    img.save((cwd / "--version").string());
    result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: tavikcut <filename> <prefix>\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    result version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tavikcut " TAVIKCUT_VERSION "\n"
                           "Copyright (c) 2026 the tavikcut authors\n"
                           "MIT License: free to use, copy, change and share; there is NO WARRANTY.\n");
    for (const result& r : {help, version}) {
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(files().size(), 2u) << "nothing extracted";
    }
    for (const char* image : {"--help", "--version"}) {
        result r = run({image, "x"});
        EXPECT_EQ(r.status, 0) << image;
        EXPECT_EQ(r.out, "H.TXT\tsec:0x000e size:0x0001 ofs:0039 ofs2:0004\n") << image;
        EXPECT_EQ(read_file(cwd / "H.TXT"), "help");
    }
}

TEST_F(Tavikcut, PrefixAndLaterOperandsChangeNothing)
{
    std::string path = save(disk::pack({{"A.TXT", "alpha"}}));
    for (const auto& args : {std::vector<std::string>{path, "x"}, std::vector<std::string>{path, "sub/dir/", "more", "-v"}}) {
        fs::remove_all(cwd);
        fs::create_directory(cwd);
        result r = run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "A.TXT\tsec:0x000e size:0x0001 ofs:0039 ofs2:0005\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(files(), (files_t{{"A.TXT", "alpha"}}));
    }
}

TEST_F(Tavikcut, LoadFailuresEndWithStatusMinusTwo)
{
    const std::string folder = (root / "folder.img").string();
    fs::create_directory(folder);
    struct load_case {
        std::string path;
        std::string out;
        std::string reason; // on standard error, after the path
    };
    std::vector<load_case> cases{
        {"no such.img", "error: can't open no such.img\n", "No such file or directory"},
        {"../missing/./d.img", "error: can't open ../missing/./d.img\n", "No such file or directory"},
        {folder, "error: can't read " + folder + "\n", "Is a directory"},
    };
    if (on_windows) // with a trailing separator, and the working folder by its drive alone
        for (const std::string& path : {folder + "\\", cwd.root_name().string()})
            cases.push_back({path, "error: can't read " + path + "\n", "Is a directory"});
    else // opens, but reading it fails
        cases.push_back({"/proc/self/mem", "error: can't read /proc/self/mem\n", "Input/output error"});
    for (const load_case& c : cases) {
        result r = run({c.path, "x"});
        EXPECT_EQ(r.status, 254) << c.path;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "tavikcut: " + reported(c.path) + ": " + c.reason + "\n");
        EXPECT_EQ(files(), files_t{});
    }
}

// The dump of a 3 GiB card whose first sectors hold a disk: read by
// position, only where the directory points. 2^31 - 1 bytes of zeros hold
// no signature. A file that lies past 4 GiB is not needed to show it: every
// offset the format can give lies in its first 64 MiB.
TEST_F(Tavikcut, ImagesOfAnySizeAreRead)
{
    result r = run({save_card(), "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, card_listing);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files(), card_files());

    fs::remove_all(cwd);
    fs::create_directory(cwd);
    const std::string zeros = (root / "zeros.img").string();
    write_file(zeros, "");
    fs::resize_file(zeros, (uintmax_t{1} << 31) - 1);
    r = run({zeros, "x"});
    EXPECT_EQ(r.status, 253);
    EXPECT_EQ(r.out, "illegal disk\n");
    EXPECT_EQ(r.err, "tavikcut: " + reported(zeros) + ": illegal disk: no signature \"Tavik\" at byte 7174\n");
    EXPECT_EQ(files(), files_t{});
}

#ifndef TAVIKCUT_WINDOWS_PROGRAM // POSIX only: a pipe named by a path
TEST_F(Tavikcut, ImageThroughAPipeIsReadToItsEnd)
{
    // Larger than a pipe's buffer, with its last file at the very end.
    std::vector<disk::file> content{{"FIRST.BIN", pattern(70000)}, {"LAST.TXT", "the end"}};
    disk::image img = disk::pack(content);
    options opt;
    opt.stdin_pipe = img.bytes;
    result r = run({"/dev/stdin", "x"}, opt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "FIRST.BIN\tsec:0x000e size:0x0089 ofs:004d ofs2:0170\n"
                     "LAST.TXT\tsec:0x0096 size:0x0001 ofs:01bd ofs2:0007\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files(), (files_t{{"FIRST.BIN", pattern(70000)}, {"LAST.TXT", "the end"}}));
}
#endif

#ifndef TAVIKCUT_WINDOWS_PROGRAM // POSIX only: address-space limits
// An address-space limit works only without the sanitizers' shadow memory.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// An image of the given length through a pipe, to a program whose address
// space is limited to the given number of MiB.
options piped_under_limit(size_t image_mib, rlim_t limit_mib)
{
    disk::image img = disk::pack({{"A.TXT", "a"}});
    img.resize(image_mib * 1024 * 1024);
    options opt;
    opt.stdin_pipe = img.bytes;
    opt.before_exec = [limit_mib] {
        rlimit limit{limit_mib << 20, limit_mib << 20};
        setrlimit(RLIMIT_AS, &limit);
    };
    return opt;
}

// Only an image read through a pipe is held in memory.
TEST_F(Tavikcut, TooLittleMemoryIsReported)
{
    if (emulated)
        GTEST_SKIP() << "an address-space limit binds the emulator too";
    // 200 MiB through a pipe: its buffer would grow to 256 MiB, against an
    // address space of 160 MiB.
    result r = run({"/dev/stdin", "x"}, piped_under_limit(200, 160));
    EXPECT_EQ(r.status, 254);
    EXPECT_EQ(r.out, "error: not enough memory for /dev/stdin\n");
    EXPECT_EQ(r.err, "tavikcut: /dev/stdin: Cannot allocate memory\n");
    EXPECT_EQ(files(), files_t{});
}

TEST_F(Tavikcut, APipesBufferGrowsWithoutASecondCopy)
{
    if (emulated)
        GTEST_SKIP() << "an address-space limit binds the emulator too";
    // 130 MiB through a pipe: its buffer grows to 256 MiB. Holding that and
    // the full 128 MiB one at once would pass the limit of 320 MiB.
    result r = run({"/dev/stdin", "x"}, piped_under_limit(130, 320));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "A.TXT\tsec:0x000e size:0x0001 ofs:0039 ofs2:0001\n");
    EXPECT_EQ(files(), (files_t{{"A.TXT", "a"}}));
}
#endif
#endif

#ifdef TAVIKCUT_WINDOWS_PROGRAM // Windows only: paths of MAX_PATH characters or more
// A path this test's own calls reach however long it is: on Windows, whose
// C runtime takes no longer one, in its extended form.
fs::path reached(const fs::path& path)
{
#ifdef _WIN32
    return L"\\\\?\\" + path.wstring();
#else
    return path;
#endif
}

// An image path of 260 characters or more, which a stock Windows takes only
// in its extended form (\\?\), given whole or relative: each command reads
// the image. (A working folder that long: working_folder_test.cpp.)
TEST_F(Tavikcut, ImagePathsOfAnyLengthAreOpened)
{
    const fs::path folders = fs::path(std::string(100, 'a')) / std::string(100, 'b') / std::string(100, 'c');
    fs::create_directories(reached(root / folders));
    disk::image img = disk::pack({{"A.TXT", "alpha"}, {"B.TXT", "beta"}});
    img.save(reached(root / folders / "disk.img").string());
    const std::string listing = "A.TXT\tsec:0x000e size:0x0001 ofs:004d ofs2:0005\n"
                                "B.TXT\tsec:0x000e size:0x0001 ofs:0052 ofs2:0004\n";
    for (const fs::path& path : {root / folders / "disk.img", ".." / folders / "disk.img"}) {
        ASSERT_GE(fs::absolute(cwd / path).string().size(), 300u);
        fs::remove_all(cwd);
        fs::create_directory(cwd);
        const std::string image = fs::path(path).make_preferred().string();
        result r = run({image, "x"});
        EXPECT_EQ(r.status, 0) << image;
        EXPECT_EQ(r.out, listing) << image;
        EXPECT_EQ(r.err, "") << image;
        EXPECT_EQ(files(), (files_t{{"A.TXT", "alpha"}, {"B.TXT", "beta"}})) << image;
        r = run_ls({image});
        EXPECT_EQ(r.status, 0) << image;
        EXPECT_EQ(r.out, listing) << image;
        r = run_cat({image, "B.TXT", "A.TXT"});
        EXPECT_EQ(r.status, 0) << image;
        EXPECT_EQ(r.out, "betaalpha") << image;
    }
    // Removed one by one, before the fixture's own cleanup: Wine's C runtime
    // lists no folder of so long a path.
    std::error_code ec;
    fs::remove(reached(root / folders / "disk.img"), ec);
    for (fs::path folder = root / folders; folder != root; folder = folder.parent_path())
        fs::remove(reached(folder), ec);
}
#endif

#ifdef _WIN32 // Windows only: the programs' manifest, read as Windows reads it
// Each program's manifest declares it long-path aware, so that where the
// system allows long paths, Windows hands it paths of any length as they are.
TEST_F(Tavikcut, EachProgramsManifestDeclaresItLongPathAware)
{
    for (const char* command : {"tavikcut", "tavikls", "tavikcat"}) {
        const std::wstring program = fs::path(tavik_command(command).back()).wstring();
        ACTCTXW context{};
        context.cbSize = sizeof context;
        context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        context.lpSource = program.c_str();
        context.lpResourceName = MAKEINTRESOURCEW(1); // the manifest Windows reads as it starts a program
        const HANDLE manifest = CreateActCtxW(&context);
        ASSERT_NE(manifest, INVALID_HANDLE_VALUE) << command << ": no manifest that Windows reads, error " << GetLastError();
        wchar_t value[16] = {};
        SIZE_T length = 0;
        const BOOL found = QueryActCtxSettingsW(0, manifest, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                                L"longPathAware", value, std::size(value), &length);
        ReleaseActCtx(manifest);
        EXPECT_TRUE(found) << command << ": error " << GetLastError();
        EXPECT_EQ(std::wstring(value), L"true") << command;
    }
}
#endif

std::vector<fs::path> sample_files()
{
    std::vector<fs::path> found;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(SAMPLE_DIR) / "files"))
        found.push_back(e.path());
    std::sort(found.begin(), found.end());
    return found;
}

TEST_F(Tavikcut, SampleImageHoldsExactlyItsFiles)
{
    files_t expected;
    for (const fs::path& p : sample_files())
        expected[p.filename().string()] = read_file(p);
    ASSERT_FALSE(expected.empty());
    result r = run({SAMPLE_DIR "/sample.img", "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files(), expected);
}

TEST_F(Tavikcut, SampleImageIsWhatTheBuilderMakesOfItsFiles)
{
    // What mkimage sample/sample.img sample/files/* writes, as the README says.
    std::vector<disk::file> content;
    for (const fs::path& p : sample_files())
        content.push_back({p.filename().string(), read_file(p)});
    EXPECT_EQ(disk::pack(content).bytes, read_file(SAMPLE_DIR "/sample.img"));
}

} // namespace
