// tavikcat: files of an image on standard output, as tavikcut writes them;
// what it says of names it cannot give whole; a reader that goes away.
#include "tool_test.h"

#include <set>

#ifndef _WIN32
#include <clocale>
#include <fnmatch.h>
#endif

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
             {{plain, "A.TXT"}, 253, "tavikcat: " + reported(plain) + ": illegal disk: 10 bytes, too short to hold the signature \"Tavik\" at byte 7174\n"},
             {{missing, "A.TXT"}, 254, "tavikcat: " + reported(missing) + ": No such file or directory\n"},
             {{plain + "/d.img", "A.TXT"}, 254,
              "tavikcat: " + reported(plain) + "/d.img: " + (on_windows ? "No such file or directory\n" : "Not a directory\n")},
         }) {
        result r = run_cat(c.args);
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(r.err, c.err) << what;
    }
}

// A name with wildcards gives the file of every entry it matches, by its
// name or its file's, as fnmatch matches, in directory order: each file
// tavikcut leaves once, where its last entry lies. A name without them
// matches as it is; a pattern that matches nothing is a name not there.
TEST_F(Tavikcut, TavikcatWildcardsGiveEveryMatchingFile)
{
    const std::vector<std::string> names = {"NOTES.TXT", "DATA.BIN", "A*B.TXT", "\xd0\xb4.TXT", "C/D.TXT",
                                            "[X].BIN",   "NOTES.TXT", "\xff\xc3\xa9.DAT", "NEG.BIN"};
    disk::image img = patterned_disk(2);
    for (size_t k = 0; k + 1 < names.size(); ++k) {
        const size_t dot = names[k].find('.');
        img.entry(k, names[k].substr(0, dot), names[k].substr(dot + 1), 20, 1, static_cast<uint16_t>(10 * k), 3);
    }
    img.entry(names.size() - 1, "NEG", "BIN", 20, 0, 0, 1).end(names.size());
    const std::string path = save(img);
    const auto data = [](size_t k) { return from_disk(20, 10 * k, 3); };
    struct pattern_case {
        std::string pattern;
        std::vector<size_t> given; // the entries whose data comes out, in turn
        bool bytes = false;        // not UTF-8, which a Windows command line cannot carry
    };
    const std::vector<pattern_case> cases = {
        {"*.TXT", {2, 3, 4, 6}},
        {"NOTES.TXT", {6}},
        {"?.TXT", {3}},
        {"A\\*B.TXT", {2}},
        {"A*B.TXT", {2}},
        {"C_*", {4}}, // the file C/D.TXT is written to
        {"[[]X].BIN", {5}},
        {"[!A-Z]*", {3, 5, 7}},
        {"*[AB].BI?", {1}},
        {"[[=D=]][[.A.]]*", {1}},
        {"DATA.BI?\\", {}}, // a lone backslash at the end matches nothing
        {"*.XYZ", {}},
        // Where the pattern or the name is not UTF-8, both are bytes.
        {"??.DAT", {}, true},
        {"???.DAT", {7}, true},
        {"\xd0*", {3}, true},
    };
#ifndef _WIN32
    // The runner's locale, in which '?' is one character; a big-endian
    // emulated C library cannot read this machine's locale files.
    const std::string locale = std::setlocale(LC_CTYPE, nullptr);
    const bool in_utf8 = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
#endif
    for (const pattern_case& c : cases) {
        if (on_windows && c.bytes)
            continue;
        const result r = run_cat({path, c.pattern});
        std::string expected;
        for (const size_t k : c.given)
            expected += data(k);
        EXPECT_EQ(r.out, expected) << c.pattern;
        EXPECT_EQ(r.status, c.given.empty() ? 251 : 0) << c.pattern;
        EXPECT_EQ(r.err, c.given.empty() ? "tavikcat: " + reported(c.pattern) + ": not in the image\n" : "") << c.pattern;
#ifndef _WIN32
        // The table is fnmatch's reading: each entry's name, or its file's
        // on this host, matched in the tests' locale.
        std::set<std::string> matched;
        for (size_t k = 0; in_utf8 && k + 1 < names.size(); ++k) {
            const std::string file = names[k] == "C/D.TXT" ? "C_D.TXT" : names[k];
            if (fnmatch(c.pattern.c_str(), names[k].c_str(), 0) == 0 || fnmatch(c.pattern.c_str(), file.c_str(), 0) == 0)
                matched.insert(names[k]);
        }
        std::set<std::string> given;
        for (const size_t k : c.given)
            given.insert(names[k]);
        if (in_utf8) {
            EXPECT_EQ(given, matched) << c.pattern;
        }
#endif
    }
#ifndef _WIN32
    std::setlocale(LC_CTYPE, locale.c_str());
#endif
    const result r = run_cat({path, "NE?.BIN", "DATA.BIN"});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.out, data(1));
    EXPECT_EQ(r.err, "tavikcat: NEG.BIN: negative data length -511: nothing written\n");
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
