// Names on terminals and in diagnostics, and a listing that cannot be written.
#include "tool_test.h"

#include <clocale>
#include <iostream>

namespace {

// How names are shown

TEST_F(Tavikcut, NamesOnATerminalShowOnlyPrintableCharacters)
{
#ifdef _WIN32
    GTEST_SKIP() << "no console can be made for the program here; the suite built for Linux checks it under Wine";
#endif
    // ESC [ 2 A ESC [ J BEL would move up and erase the line before; then,
    // in UTF-8, a printable e acute, a non-printable U+0085, a byte that
    // begins no character, and a backslash. Windows reads that last name in
    // its own code page, so a Windows program is given the first two.
    disk::image img = patterned_disk();
    img.entry(0, "A/B", "TXT", 20, 1, 0, 1).entry(1, "\x1b[2A\x1b[J\x07", "TXT", 20, 1, 0, 2);
    if (on_windows)
        img.end(2);
    else
        img.entry(2, "\xc3\xa9\xc2\x85\xff\\", "X/Y", 20, 1, 0, 3).end(3);
    const std::string path = save(img);
    const std::string listed = "A/B.TXT\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0001\n";
    struct shown_case {
        const char* locale;
        output stdout_to;
        std::string out; // with standard error merged in on a terminal
        std::string err;
    };
    const std::string utf8_err = "tavikcut: A/B.TXT: written as A_B.TXT\n"
                                 "tavikcut: \xc3\xa9\\302\\205\\377\\\\.X/Y: written as \xc3\xa9\\302\\205\\377\\\\.X_Y\n";
    const std::string c_err = "tavikcut: A/B.TXT: written as A_B.TXT\n"
                              "tavikcut: \\303\\251\\302\\205\\377\\\\.X/Y: written as \\303\\251\\302\\205\\377\\\\.X_Y\n";
    const std::string raw = listed + "\x1b[2A\x1b[J\x07.TXT\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0002\n"
                                     "\xc3\xa9\xc2\x85\xff\\.X/Y\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0003\n";
    // Windows substitutes the control bytes in the file's name too.
    const std::string windows_err = "tavikcut: A/B.TXT: written as A_B.TXT\n"
                                    "tavikcut: \\033[2A\\033[J\\007.TXT: written as _[2A_[J_.TXT\n";
    const std::vector<shown_case> cases =
        on_windows
            ? std::vector<shown_case>{{"C", output::terminal,
                                       listed + "tavikcut: A/B.TXT: written as A_B.TXT\n"
                                                "?[2A?[J?.TXT\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0002\n"
                                                "tavikcut: \\033[2A\\033[J\\007.TXT: written as _[2A_[J_.TXT\n",
                                       ""},
                                      {"C", output::pipe,
                                       listed + "\x1b[2A\x1b[J\x07.TXT\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0002\n",
                                       windows_err}}
            : std::vector<shown_case>{
                  {"C.UTF-8", output::terminal,
                   listed + "tavikcut: A/B.TXT: written as A_B.TXT\n"
                            "?[2A?[J?.TXT\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0002\n"
                            "\xc3\xa9??\\.X/Y\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0003\n"
                            "tavikcut: \xc3\xa9\\302\\205\\377\\\\.X/Y: written as \xc3\xa9\\302\\205\\377\\\\.X_Y\n",
                   ""},
                  {"C.UTF-8", output::pipe, raw, utf8_err},
                  // In the C locale no byte above 0x7f is a printable character.
                  {"C", output::terminal,
                   listed + "tavikcut: A/B.TXT: written as A_B.TXT\n"
                            "?[2A?[J?.TXT\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0002\n"
                            "?????\\.X/Y\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0003\n"
                            "tavikcut: \\303\\251\\302\\205\\377\\\\.X/Y: written as \\303\\251\\302\\205\\377\\\\.X_Y\n",
                   ""},
                  {"C", output::pipe, raw, c_err},
              };
    const files_t written = on_windows ? files_t{{"A_B.TXT", from_disk(20, 0, 1)}, {"_[2A_[J_.TXT", from_disk(20, 0, 2)}}
                                       : files_t{{"A_B.TXT", from_disk(20, 0, 1)},
                                                 {"\x1b[2A\x1b[J\x07.TXT", from_disk(20, 0, 2)},
                                                 {"\xc3\xa9\xc2\x85\xff\\.X_Y", from_disk(20, 0, 3)}};
    for (const shown_case& c : cases) {
        // A statically linked C library of another byte order cannot load
        // this machine's locale files.
        if (std::setlocale(LC_CTYPE, c.locale) == nullptr) {
            std::cout << "skipped: " << c.locale << " cannot be loaded here\n";
            continue;
        }
        std::setlocale(LC_CTYPE, "C");
        const bool terminal = c.stdout_to == output::terminal;
        fs::remove_all(cwd);
        fs::create_directory(cwd);
        options opt;
        opt.locale = c.locale;
        opt.stdout_to = c.stdout_to;
        opt.merge_stderr = terminal;
        result r = run({path, "x"}, opt);
        const std::string what = std::string(c.locale) + (terminal ? ", terminal" : ", pipe");
        EXPECT_EQ(r.status, 252) << what;
        // A Windows console draws its text with escape sequences of its own.
        if (on_windows && terminal)
            EXPECT_EQ(as_shown(r.out), with_tabs_expanded(c.out)) << what;
        else
            EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(files(), written) << what;
    }
}

#ifndef TAVIKCUT_WINDOWS_PROGRAM // POSIX only: closed and full devices
TEST_F(Tavikcut, ListingThatCannotBeWrittenIsReported)
{
    disk::image img = disk::pack({{"A.TXT", "alpha"}, {"B.TXT", "beta"}});
    struct out_case {
        const char* what;
        options opt;
        const char* err;
    };
    options full;
    full.stdout_path = "/dev/full";
    options closed;
    closed.close_stdout = true;
    for (const out_case& c : {out_case{"full device", full, "tavikcut: standard output: No space left on device\n"},
                              out_case{"closed", closed, "tavikcut: standard output: Bad file descriptor\n"}}) {
        fs::remove_all(cwd);
        fs::create_directory(cwd);
        result r = run({save(img), "x"}, c.opt);
        EXPECT_EQ(r.status, 252) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(files(), (files_t{{"A.TXT", "alpha"}, {"B.TXT", "beta"}})) << c.what;
    }
}
#endif

} // namespace
