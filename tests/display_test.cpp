// Names on terminals and in diagnostics, and a listing that cannot be written.
#include "tool_test.h"

#include <nlohmann/json.hpp>

#include <clocale>
#include <iostream>
#include <tuple>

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

#ifndef TAVIKCUT_WINDOWS_PROGRAM // POSIX only: the Windows console has its test among the Windows names
// Format characters (Unicode's Cf) draw nothing, yet reorder the text around
// them or hide a character, and other characters drawn as nothing hide a
// name's difference: a terminal shows each as '?' and a diagnostic
// each of its bytes in octal, as for a control. Into a pipe the bytes stay,
// and the file keeps its name. A printable neighbour of theirs shows as it is.
TEST_F(Tavikcut, FormatCharactersAreShownAsControlsAre)
{
    // The program reads its names in C.UTF-8, which a build for another
    // byte order cannot load from this machine's locale files.
    const bool loaded = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    std::setlocale(LC_CTYPE, "C");
    if (!loaded)
        GTEST_SKIP() << "C.UTF-8 cannot be loaded here";
    struct name_case {
        std::string stem, ext, on_terminal, escaped;
    };
    const std::vector<name_case> names = {
        {"\xe2\x80\xaeTXT", "EXE", "?TXT.EXE", "\\342\\200\\256TXT.EXE"}, // U+202E, right-to-left override
        {"A\xe2\x80\x8b\xe2\x81\xa6", "TXT", "A??.TXT", "A\\342\\200\\213\\342\\201\\246.TXT"}, // U+200B, U+2066
        {"\xef\xbb\xbf\xe2\x81\xa0" "B", "TXT", "??B.TXT", "\\357\\273\\277\\342\\201\\240B.TXT"}, // U+FEFF, U+2060
        // U+E0001 (past U+FFFF), U+00AD, U+061C
        {"\xf3\xa0\x80\x81\xc2\xad" "C", "\xd8\x9c" "D", "??C.?D", "\\363\\240\\200\\201\\302\\255C.\\330\\234D"},
        // Drawn as nothing too: U+3164, a Hangul filler; U+FE0F, a variation selector; U+034F
        {"\xe3\x85\xa4" "E\xef\xb8\x8f", "\xcd\x8f" "F", "?E?.?F", "\\343\\205\\244E\\357\\270\\217.\\315\\217F"},
        // U+2010 and U+2070, printable, beside U+200F and U+206F
        {"X\xe2\x80\x90\xe2\x81\xb0", "TXT", "X\xe2\x80\x90\xe2\x81\xb0.TXT", "X\xe2\x80\x90\xe2\x81\xb0.TXT"},
    };
    // Each entry's data length is negative, so that each gets a diagnostic.
    disk::image img = patterned_disk();
    const std::string fields = "\tsec:0x0014 size:0x0000 ofs:0000 ofs2:0001\n";
    std::string raw, on_terminal, cut_err, ls_err, cut_merged, ls_merged, long_merged;
    files_t written;
    for (size_t k = 0; k < names.size(); ++k) {
        const name_case& n = names[k];
        img.entry(k, n.stem, n.ext, 20, 0, 0, 1);
        const std::string name = n.stem + "." + n.ext;
        raw += name + fields;
        const std::string cut_line = "tavikcut: " + n.escaped + ": negative data length -511: created empty\n";
        const std::string ls_line = "tavikls: " + n.escaped + ": negative data length -511\n";
        cut_err += cut_line;
        ls_err += ls_line;
        cut_merged += n.on_terminal + fields + cut_line;
        ls_merged += n.on_terminal + fields + ls_line;
        long_merged += "         0       10240  " + n.on_terminal + "\n" + ls_line;
        written[name] = "";
    }
    img.end(names.size());
    const std::string path = save(img);
    long_merged = "    Length      Offset  Name\n----------  ----------  ----\n" + long_merged +
                  "----------              -------\n         0              " + std::to_string(names.size()) + " files\n";
    struct shown_case {
        const char* command;
        std::vector<std::string> args;
        output stdout_to;
        std::string out; // with standard error merged in on a terminal
        std::string err;
    };
    for (const shown_case& c : std::vector<shown_case>{
             {"tavikcut", {path, "x"}, output::terminal, cut_merged, ""},
             {"tavikcut", {path, "x"}, output::pipe, raw, cut_err},
             {"tavikls", {path}, output::terminal, ls_merged, ""},
             {"tavikls", {path}, output::pipe, raw, ls_err},
             {"tavikls", {"-l", path}, output::terminal, long_merged, ""},
         }) {
        fs::remove_all(cwd);
        fs::create_directory(cwd);
        options opt;
        opt.stdout_to = c.stdout_to;
        opt.merge_stderr = c.stdout_to == output::terminal;
        const result r = runner::run(tavik_command(c.command), c.args, cwd, root, opt);
        const std::string what = std::string(c.command)
                                     .append(::testing::PrintToString(c.args))
                                     .append(opt.merge_stderr ? ", terminal" : ", pipe");
        EXPECT_EQ(r.status, 252) << what;
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(files(), c.command == "tavikcut"s ? written : files_t{}) << what;
    }
}

// tavikls --json on a terminal writes each character past ASCII as its \u
// escape, the same document to a reader of JSON; into a pipe, as UTF-8.
TEST_F(Tavikcut, TaviklsJsonOnATerminalIsAscii)
{
    disk::image img = patterned_disk(1);
    img.entry(0, "\xe2\x80\xaeTXT", "EXE", 20, 1, 0, 1).end(1); // U+202E, right-to-left override
    const std::string path = save(img, "\xe2\x80\x8b.img");  // U+200B, zero-width space
    for (const output to : {output::terminal, output::pipe}) {
        options opt;
        opt.stdout_to = to;
        const result r = run_ls({"--json", path}, opt);
        const bool ascii = std::all_of(r.out.begin(), r.out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        EXPECT_EQ(ascii, to == output::terminal) << r.out;
        const nlohmann::json document = nlohmann::json::parse(r.out);
        EXPECT_EQ(document[0]["image"], path);
        EXPECT_EQ(document[0]["entries"][0]["name"], "\xe2\x80\xaeTXT.EXE");
        EXPECT_EQ(document[0]["entries"][0]["file"], "\xe2\x80\xaeTXT.EXE");
    }
}
#endif

// The image's path in the message that ends a run is escaped on a terminal
// as in a diagnostic, so that an ESC or a format character in it cannot act
// there; into a file or a pipe it is given as it was. tavikcat tells it on
// standard error, and looks at that.
TEST_F(Tavikcut, AnImagePathOnATerminalIsEscaped)
{
#ifdef _WIN32
    GTEST_SKIP() << "no console can be made for the program here; the suite built for Linux checks it under Wine";
#endif
    // A Windows name holds no ESC: there the folder's case cannot be made,
    // and the path is read from UTF-16, so it holds no format character.
    const std::string missing = on_windows ? "../\x1b[2Jmissing.img" : "../\x1b[2J\xe2\x80\xae.img";
    const std::string missing_shown = on_windows ? "../\\033[2Jmissing.img" : "../\\033[2J\\342\\200\\256.img";
    const std::string folder = "../\x1b]0;x\x07";
    if (!on_windows)
        fs::create_directory(root / "\x1b]0;x\x07");
    struct path_case {
        const char* command;
        std::string path;
        output stdout_to;
        bool merge_stderr;
        std::string out, err;
    };
    std::vector<path_case> cases;
    for (const auto& [path, shown, message, reason] : std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
             // Windows refuses a name with a control character outright.
             {missing, missing_shown, "error: can't open ", on_windows ? ": Invalid argument\n" : ": No such file or directory\n"},
             {folder, "../\\033]0;x\\007", "error: can't read ", ": Is a directory\n"}}) {
        if (on_windows && path == folder)
            continue;
        // Standard output holds tavikcut's message, escaped only on a
        // terminal; every line on standard error is escaped.
        const std::string given = message + path + "\n", escaped = message + shown + "\n";
        const auto line = [&](const char* command) { return command + ": "s + shown + reason; };
        cases.push_back({"tavikcut", path, output::terminal, false, escaped, line("tavikcut")});
        cases.push_back({"tavikcut", path, output::file, false, given, line("tavikcut")});
        cases.push_back({"tavikls", path, output::terminal, false, "", line("tavikls")});
        cases.push_back({"tavikls", path, output::pipe, false, "", line("tavikls")});
        cases.push_back({"tavikcat", path, output::terminal, true, line("tavikcat"), ""});
        cases.push_back({"tavikcat", path, output::terminal, false, "", line("tavikcat")});
        cases.push_back({"tavikcat", path, output::file, false, "", line("tavikcat")});
    }
    for (const path_case& c : cases) {
        options opt;
        opt.stdout_to = c.stdout_to;
        opt.merge_stderr = c.merge_stderr;
        const std::vector<std::string> args = c.command == "tavikls"s ? std::vector<std::string>{c.path}
                                                                       : std::vector<std::string>{c.path, "A.TXT"};
        const result r = runner::run(tavik_command(c.command), args, cwd, root, opt);
        const std::string what = std::string(c.command)
                                     .append(" ")
                                     .append(::testing::PrintToString(c.path))
                                     .append(c.stdout_to == output::terminal ? ", terminal" : ", not a terminal")
                                     .append(c.merge_stderr ? ", standard error merged" : "");
        EXPECT_EQ(r.status, 254) << what;
        // A Windows console draws its text with escape sequences of its own.
        EXPECT_EQ(on_windows && c.stdout_to == output::terminal ? as_shown(r.out) : r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(files(), files_t{}) << what;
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
    // tavikls, whose listing is all it gives, in each of its forms.
    for (const std::vector<std::string>& args : {std::vector<std::string>{save(img)}, {"-l", save(img)}, {"--json", save(img)}}) {
        result r = run_ls(args, full);
        const std::string what = ::testing::PrintToString(args);
        EXPECT_EQ(r.status, 252) << what;
        EXPECT_EQ(r.err, "tavikls: standard output: No space left on device\n") << what;
    }
    // Each command's output, and a text asked for, into a standard output
    // the run was started without.
    struct closed_case {
        const char* command;
        std::vector<std::string> args;
        int status;
    };
    for (const closed_case& c : std::vector<closed_case>{{"tavikcat", {save(img), "A.TXT"}, 252},
                                                         {"tavikls", {save(img)}, 252},
                                                         {"tavikls", {"--json", save(img)}, 252},
                                                         {"tavikcut", {"--help"}, 255},
                                                         {"tavikcat", {"--version"}, 255}}) {
        const result r = runner::run(tavik_command(c.command), c.args, cwd, root, closed);
        const std::string what = c.command + ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.err, c.command + ": standard output: Bad file descriptor\n"s) << what;
    }
}
#endif

} // namespace
