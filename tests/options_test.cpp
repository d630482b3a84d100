// Each command's command line, as a table of cases run as programs: the
// options and where they end, usage errors on standard error, and "-" for
// standard input. tavikcut's own operands stay as they always were.
#include "tool_test.h"

#include <nlohmann/json.hpp>

namespace {

struct command_case {
    std::vector<std::string> args;
    int status;
    std::string out; // exactly, or where out_prefix, what it begins with
    std::string err;
    bool out_prefix = false;
};

void check_cases(const char* command, const std::vector<command_case>& cases,
                 const std::function<result(const std::vector<std::string>&)>& run)
{
    for (const command_case& c : cases) {
        const result r = run(c.args);
        const std::string what = command + " "s + ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << what;
        if (c.out_prefix)
            EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << what;
        else
            EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
    }
}

const std::string listed = "A.TXT\tsec:0x000e size:0x0001 ofs:0039 ofs2:0001\n";

TEST_F(Tavikcut, TaviklsReadsItsCommandLineAsSuchToolsDo)
{
    disk::pack({{"A.TXT", "a"}}).save((cwd / "-l").string());
    const std::string usage = "usage: tavikls [-l | --json] [--] IMAGE...\n";
    const std::string help = usage + "Lists the files of raw disk images";
    const std::string try_help = "Try 'tavikls --help'.\n";
    check_cases("tavikls",
                {
                    {{"--", "-l"}, 0, listed, ""},
                    {{"./-l"}, 0, listed, ""},
                    {{"-h"}, 0, help, "", true},
                    {{"--help", "./-l"}, 0, help, "", true},
                    {{"--version"}, 0, "tavikls " TAVIKCUT_VERSION "\n", "", true},
                    {{"-Z"}, 255, "", "tavikls: unknown option '-Z'\n" + try_help},
                    {{"--jsn", "./-l"}, 255, "", "tavikls: unknown option '--jsn'\n" + try_help},
                    {{"-x", "./-l"}, 255, "", "tavikls: unknown option '-x'\n" + try_help},
                    {{"-l", "--json", "./-l"}, 255, "", "tavikls: -l and --json exclude each other\n" + try_help},
                    {{"-l"}, 255, "", usage + try_help},
                    {{}, 255, "", usage + try_help},
                    // Options come before the images; after one, a word is an image.
                    {{"./-l", "-x"}, 254, "./-l:\n" + listed, "tavikls: -x: No such file or directory\n"},
                    {{"-l", "./-l"}, 0, "    Length      Offset  Name\n", "", true},
                },
                [&](const std::vector<std::string>& args) { return run_ls(args); });
}

TEST_F(Tavikcut, TavikcatReadsItsCommandLineAsSuchToolsDo)
{
    disk::pack({{"A.TXT", "alpha"}}).save((cwd / "-l").string());
    const std::string usage = "usage: tavikcat [--] IMAGE NAME...\n";
    const std::string try_help = "Try 'tavikcat --help'.\n";
    check_cases("tavikcat",
                {
                    {{"--", "-l", "A.TXT"}, 0, "alpha", ""},
                    {{"./-l", "A.TXT"}, 0, "alpha", ""},
                    {{"-h"}, 0, usage + "Writes the named files", "", true},
                    {{"--version", "./-l", "A.TXT"}, 0, "tavikcat " TAVIKCUT_VERSION "\n", "", true},
                    {{"-Z", "./-l", "A.TXT"}, 255, "", "tavikcat: unknown option '-Z'\n" + try_help},
                    {{"-l", "A.TXT"}, 255, "", "tavikcat: unknown option '-l'\n" + try_help},
                    {{"./-l"}, 255, "", usage + try_help},
                    {{"--"}, 255, "", usage + try_help},
                    // After the image, every word is a name.
                    {{"./-l", "-h", "A.TXT"}, 251, "alpha", "tavikcat: -h: not in the image\n"},
                },
                [&](const std::vector<std::string>& args) { return run_cat(args); });
}

// tavikcut's operands are the image and the prefix, whatever they look
// like; --help and --version count only alone. Only the reason for a load
// failure is new, on standard error.
TEST_F(Tavikcut, TavikcutKeepsItsCommandLine)
{
    const std::string usage = "usage: tavikcut <filename> <prefix>\n";
    check_cases("tavikcut",
                {
                    {{}, 255, usage, ""},
                    {{"-h"}, 255, usage, ""},
                    {{"--help"}, 0, usage + "Extracts every file", "", true},
                    {{"--help", "x"}, 254, "error: can't open --help\n", "tavikcut: --help: No such file or directory\n"},
                    {{"-", "x"}, 254, "error: can't open -\n", "tavikcut: -: No such file or directory\n"},
                },
                [&](const std::vector<std::string>& args) { return run(args); });
}

#ifndef _WIN32 // the runner gives standard input on POSIX
// "-" is standard input, a file handed over or a pipe, as tar's "-f -".
TEST_F(Tavikcut, ADashIsStandardInput)
{
    const disk::image img = disk::pack({{"A.TXT", "alpha"}});
    const std::string path = save(img);
    for (const bool piped : {false, true}) {
        options opt;
        if (piped)
            opt.stdin_pipe = img.bytes;
        else
            opt.before_exec = [path] { // < disk.img
                const int fd = open(path.c_str(), O_RDONLY);
                dup2(fd, STDIN_FILENO);
                close(fd);
            };
        const char* what = piped ? "a pipe" : "a file";
        result r = run_ls({"-"}, opt);
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_EQ(r.out, "A.TXT\tsec:0x000e size:0x0001 ofs:0039 ofs2:0005\n") << what;
        r = run_ls({"--json", "--", "-"}, opt);
        EXPECT_EQ(nlohmann::json::parse(r.out)[0]["image"], "-") << what;
        r = run_cat({"-", "A.TXT"}, opt);
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_EQ(r.out, "alpha") << what;
        EXPECT_EQ(r.err, "") << what;
    }
    options empty;
    empty.stdin_pipe = "";
    const result r = run_cat({"-", "A.TXT"}, empty);
    EXPECT_EQ(r.status, 253);
    EXPECT_EQ(r.err, "tavikcat: -: illegal disk: the image is empty\n");
}
#endif

} // namespace
