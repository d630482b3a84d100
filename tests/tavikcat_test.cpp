// tavikcat: files of an image on standard output, as tavikcut writes them;
// what it says of names it cannot give whole; a reader that goes away.
#include "tool_test.h"

namespace {

// For every file of the sample and of a damaged disk, tavikcat gives the
// bytes tavikcut writes, into a file and into a pipe, one name after another
// in the order asked.
TEST_F(Tavikcut, TavikcatGivesTheBytesTavikcutWrites)
{
    disk::image damaged = patterned_disk(2);
    damaged.entry(0, "SAME", "TXT", 20, 1, 0, 5)
        .entry(1, "A/B", "TXT", 20, 1, 5, 300)
        .entry(2, "PART", "BIN", 21, 2, 500, 100)
        .entry(3, "SAME", "TXT", 20, 1, 8, 2)
        .entry(4, "EMPTY", "", 20, 1, 0, 0)
        .end(5);
    const std::string damaged_path = save(damaged.resize(22 * 512));
    struct disk_case {
        std::string path;
        std::vector<std::string> names;
        std::map<std::string, std::string> written_as; // where tavikcut writes a name under another
    };
    for (const disk_case& c : {disk_case{SAMPLE_DIR "/sample.img",
                                         {"README.TXT", "DATA.BIN", "EMPTY.DAT", "HELLO.BAS", "LONG.TXT"},
                                         {}},
                               disk_case{damaged_path, {"SAME.TXT", "A/B.TXT", "PART.BIN", "EMPTY.   "}, {{"A/B.TXT", "A_B.TXT"}}}}) {
        fs::remove_all(cwd);
        fs::create_directory(cwd);
        run({c.path, "x"});
        const files_t cut = files();
        std::string expected;
        for (const std::string& name : c.names) {
            const std::string file = c.written_as.count(name) ? c.written_as.at(name) : name;
            // Windows drops the trailing dots and spaces of a name.
            const std::string trimmed = on_windows ? file.substr(0, file.find_last_not_of(". ") + 1) : file;
            ASSERT_TRUE(cut.count(trimmed)) << trimmed;
            expected += cut.at(trimmed);
        }
        fs::remove_all(cwd);
        fs::create_directory(cwd);
        std::vector<std::string> args = {c.path};
        args.insert(args.end(), c.names.begin(), c.names.end());
        for (output to : {output::file, output::pipe}) {
            options opt;
            opt.stdout_to = to;
            result r = run_cat(args, opt);
            EXPECT_EQ(r.out, expected) << c.path;
            EXPECT_EQ(files(), files_t{}) << c.path;
        }
    }
}

// Each name that cannot be given whole gets a line and status 252, or 251
// where all that failed is a name not there; the others are still given, in
// their turn.
TEST_F(Tavikcut, TavikcatTellsWhatItCannotGiveAndGoesOn)
{
    disk::image img = patterned_disk(2);
    img.entry(0, "GOOD", "TXT", 20, 1, 0, 5)
        .entry(1, "NEG", "BIN", 20, 0, 0, 1)
        .entry(2, "PART", "BIN", 21, 2, 500, 100)
        .end(3);
    const std::string path = save(img.resize(22 * 512));
    result r = run_cat({path, "PART.BIN", "NOPE.TXT", "NEG.BIN", "GOOD.TXT"});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.out, from_disk(21, 500, 12) + from_disk(20, 0, 5));
    EXPECT_EQ(r.err, "tavikcat: PART.BIN: data runs past the end of the image: wrote 12 of 612 bytes\n"
                     "tavikcat: NOPE.TXT: not in the image\n"
                     "tavikcat: NEG.BIN: negative data length -511: nothing written\n");

    // Each problem alone, beside a name given whole: a file not given whole
    // ends the run 252, a name not there 251, so that a script can tell them.
    struct alone_case {
        std::string name;
        int status;
        std::string out, err;
    };
    for (const alone_case& c : std::vector<alone_case>{
             {"NOPE.TXT", 251, "", "tavikcat: NOPE.TXT: not in the image\n"},
             {"NEG.BIN", 252, "", "tavikcat: NEG.BIN: negative data length -511: nothing written\n"},
             {"PART.BIN", 252, from_disk(21, 500, 12), "tavikcat: PART.BIN: data runs past the end of the image: wrote 12 of 612 bytes\n"},
         }) {
        r = run_cat({path, "GOOD.TXT", c.name});
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, from_disk(20, 0, 5) + c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

// What stops the image being read is told on standard error, since
// standard output carries the files, with the system's reason or what the
// image lacks; the status is tavikcut's.
TEST_F(Tavikcut, TavikcatImageFailuresAreToldWithTheirReason)
{
    write_file(root / "plain.txt", "not a disk");
    struct failure_case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::string plain = (root / "plain.txt").string();
    const std::string missing = (root / "missing.img").string();
    for (const failure_case& c : std::vector<failure_case>{
             {{plain, "A.TXT"}, 253, "tavikcat: " + plain + ": illegal disk: 10 bytes, too short to hold the signature \"Tavik\" at byte 7174\n"},
             {{missing, "A.TXT"}, 254, "tavikcat: " + missing + ": No such file or directory\n"},
             {{plain + "/d.img", "A.TXT"}, 254, "tavikcat: " + plain + "/d.img: Not a directory\n"},
         }) {
        result r = run_cat(c.args);
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(r.err, c.err) << what;
    }
}

#ifndef TAVIKCUT_WINDOWS_PROGRAM // POSIX only: SIGPIPE
// A reader that goes away ends the run by SIGPIPE, as it ends cat; where
// SIGPIPE was ignored from the start, the failed write is told.
TEST_F(Tavikcut, TavikcatEndsWhenItsReaderGoesAway)
{
    disk::image img = patterned_disk(8);
    img.entry(0, "DATA", "BIN", 20, 8, 0, 512).end(1);
    const std::string path = save(img);
    options opt;
    opt.stdout_to = output::closed_pipe;
    result r = run_cat({path, "DATA.BIN", "DATA.BIN"}, opt);
    EXPECT_EQ(r.status, 128 + SIGPIPE);
    EXPECT_EQ(r.err, "");
    opt.before_exec = [] { std::signal(SIGPIPE, SIG_IGN); };
    r = run_cat({path, "DATA.BIN", "DATA.BIN"}, opt);
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.err, "tavikcat: standard output: Broken pipe\n");
}
#else // Windows: no SIGPIPE; the C runtime calls the pipe's end EINVAL
// A reader that goes away before anything is written: each command tells
// the broken pipe, whatever its output went through (the C library for
// --help), and ends with its failure's status.
TEST_F(Tavikcut, AReaderThatGoesAwayIsABrokenPipe)
{
    disk::image img = patterned_disk(8);
    img.entry(0, "DATA", "BIN", 20, 8, 0, 512).end(1);
    const std::string path = save(img);
    struct reader_case {
        std::string command;
        std::vector<std::string> args;
        int status;
    };
    options opt;
    opt.stdout_to = output::closed_pipe;
    for (const reader_case& c : std::vector<reader_case>{{"tavikcat", {path, "DATA.BIN", "DATA.BIN"}, 252},
                                                         {"tavikls", {path}, 252},
                                                         {"tavikls", {"--json", path}, 252},
                                                         {"tavikcut", {"--help"}, 255}}) {
        result r = runner::run(tavik_command(c.command), c.args, cwd, root, opt);
        const std::string what = c.command + " " + ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.err, c.command + ": standard output: Broken pipe\n") << what;
    }
    EXPECT_EQ(files(), files_t{});
}
#endif

} // namespace
