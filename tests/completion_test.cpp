// Completion in bash (data/tavikcut.bash-completion): real bash sources the
// script, is given a command line as bash gives it to a completion
// (COMP_WORDS, COMP_CWORD, COMP_LINE, COMP_POINT and the function's
// operands), calls the function the script registered for the command, and
// the replies are compared with what should be offered.
#include "tool_test.h"

#ifndef TAVIKCUT_WINDOWS_PROGRAM

#include <fnmatch.h>
#include <set>

namespace {

const fs::path script = DATA_DIR "/tavikcut.bash-completion";

// A program on PATH, or "".
std::string on_path(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (size_t at = 0, colon; at <= folders.size(); at = colon + 1) {
        colon = std::min(folders.find(':', at), folders.size());
        const fs::path candidate = fs::path(folders.substr(at, colon - at)) / program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return "";
}

// Text that bash reads back as the given bytes.
std::string single_quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? "'\\''" : std::string(1, c);
    return quoted + "'";
}

std::vector<std::string> split_at_nul(const std::string& text)
{
    std::vector<std::string> fields;
    for (size_t at = 0, nul; at < text.size(); at = nul + 1) {
        nul = text.find('\0', at);
        fields.push_back(text.substr(at, nul - at));
    }
    return fields;
}

// A command line at the moment its user presses Tab.
struct completion {
    std::string line;                   // what is typed, the cursor at its end
    std::vector<std::string> replies = {}; // COMPREPLY, in any order: readline sorts them
    bool files = false;                 // readline is told they are file names (-o filenames)
    std::vector<std::string> words = {}; // COMP_WORDS, where bash splits the line otherwise than at blanks
    std::string text = "";              // then bash's $2, the part of the word readline replaces
    size_t cursor = std::string::npos;  // COMP_POINT, where the cursor is not at the end
    size_t cword = 0;                   // and then COMP_CWORD
};

// An image with names that take quoting and escaping, beside names that
// each one's wildcards would also select unescaped; one entry runs past
// the image's end, so that tavikls ends with status 252.
const std::vector<std::pair<std::string, std::string>> image_names = {
    {"README", "TXT"}, {"ST*R", "TXT"}, {"STAR", "TXT"}, {"WHAT?", "TXT"}, {"WHATS", "TXT"}, {"[X]", "TXT"},
    {"X", "TXT"},      {"A\\B", "TXT"}, {"AB", "TXT"},   {"NOTES", "A B"}, {"IT'S", "TXT"},  {"RE:AD", "TXT"},
    {"-DASH", "TXT"},  {"L1\nL2", "TXT"}, {"T\tAB", "TXT"}, {"CAF\xC9", "TXT"}, {"NOEXT", ""}, {"README", "TXT"},
};

class Completion : public Tavikcut {
protected:
    std::string bash;
    std::vector<std::string> environment;

    void SetUp() override
    {
        Tavikcut::SetUp();
        bash = on_path("bash");
        if (bash.empty())
            GTEST_SKIP() << "bash is not installed";
        // Files to complete: the image, an image whose name takes quoting,
        // one that looks like an option, a folder and a FIFO.
        disk::image img = patterned_disk(1);
        for (size_t k = 0; k < image_names.size(); ++k)
            img.entry(k, image_names[k].first, image_names[k].second, 20, 1, static_cast<uint16_t>(k), 10);
        img.entry(image_names.size(), "PAST", "BIN", 20, 2, 0, 10).end(image_names.size() + 1);
        img.save((cwd / "disk.img").string());
        write_file(cwd / "my disk.img", "");
        write_file(cwd / "-odd.img", "");
        fs::create_directory(cwd / "more");
        EXPECT_EQ(mkfifo((cwd / "pipe").c_str(), 0600), 0);
        // tavikls on PATH, the real one; and beside a tavikcat in other/,
        // one that lists its own name, for `-- disk.img` alone.
        fs::create_directories(root / "path");
        fs::create_symlink(tavik_command("tavikls").back(), root / "path" / "tavikls");
        fs::create_directory(cwd / "other");
        write_file(cwd / "other" / "tavikls",
                   "#!/bin/sh\n[ \"$1 $2 $#\" = '-- disk.img 2' ] && printf 'OTHER.TXT\\tsec:0x000e size:0x0001 ofs:0000 ofs2:0001\\n'\n");
        fs::permissions(cwd / "other" / "tavikls", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        environment = {"PATH=" + (root / "path").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
                       "HOME=" + cwd.string()};
    }

    // What the completion offers, as "-o filenames;" where it told readline
    // so, then its replies sorted; whatever bash wrote on standard error
    // fails the test.
    std::vector<std::string> complete(completion c)
    {
        if (c.words.empty()) {
            for (size_t at = 0, blank; at <= c.line.size(); at = blank + 1) {
                blank = std::min(c.line.find(' ', at), c.line.size());
                c.words.push_back(c.line.substr(at, blank - at));
            }
            c.text = c.words.back();
        }
        if (c.cursor == std::string::npos) {
            c.cursor = c.line.size();
            c.cword = c.words.size() - 1;
        }
        std::string words;
        for (const std::string& w : c.words)
            words.append(" ").append(single_quoted(w)); // not " " + ...: GCC 12 for i686 warns of a false overlap
        const std::string program = "source " + single_quoted(script.string()) + " || exit 1\n"
                                    "told=\ncompopt() { told+=\"$*;\"; }\n"
                                    "COMP_LINE=" + single_quoted(c.line) + "\nCOMP_POINT=" + std::to_string(c.cursor) +
                                    "\nCOMP_WORDS=(" + words + ")\nCOMP_CWORD=" + std::to_string(c.cword) + "\n"
                                    "registered=$(complete -p -- \"${COMP_WORDS[0]##*/}\") || exit 1\n"
                                    "function=${registered#complete -F }\nfunction=${function%% *}\n"
                                    "\"$function\" \"${COMP_WORDS[0]}\" " + single_quoted(c.text) +
                                    " \"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
                                    "printf '%s\\0' \"$told\" \"${COMPREPLY[@]}\"\n";
        write_file(root / "complete.sh", program);
        options opt;
        opt.environment = environment;
        result r = runner::run({bash, "--norc", "--noprofile", (root / "complete.sh").string()}, {}, cwd, root, opt);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        std::vector<std::string> got = split_at_nul(r.out);
        if (got.empty())
            return got;
        std::sort(got.begin() + 1, got.end());
        return got;
    }

    void expect_all(const std::vector<completion>& cases)
    {
        for (const completion& c : cases) {
            SCOPED_TRACE(c.line);
            std::vector<std::string> expected = c.replies;
            std::sort(expected.begin(), expected.end());
            expected.insert(expected.begin(), c.files ? "-o filenames;" : "");
            EXPECT_EQ(complete(c), expected);
        }
    }
};

// Options where a command takes them, and nowhere else: not after `--`,
// not after the first operand; image files where an image goes, for
// readline to quote; nothing for tavikcut's prefix.
TEST_F(Completion, OffersEachCommandsOptionsAndImages)
{
    expect_all({
        {.line = "tavikcut -", .replies = {"--help", "--version"}},
        {.line = "tavikcut --v", .replies = {"--version"}},
        {.line = "tavikls -", .replies = {"-l", "--json", "-h", "--help", "--version"}},
        {.line = "tavikls --j", .replies = {"--json"}},
        {.line = "tavikcat -", .replies = {"-h", "--help", "--version"}},
        {.line = "tavikls -l -", .replies = {}},
        {.line = "tavikls --help ", .replies = {}},
        {.line = "tavikls -- -", .replies = {"-odd.img"}, .files = true},
        {.line = "tavikls disk.img -", .replies = {"-odd.img"}, .files = true},
        {.line = "tavikcat -- -", .replies = {"-odd.img"}, .files = true},
        {.line = "tavikcut d", .replies = {"disk.img"}, .files = true},
        {.line = "tavikcut m", .replies = {"more", "my disk.img"}, .files = true},
        {.line = "tavikcut 'my", .replies = {"my disk.img"}, .files = true, .words = {"tavikcut", "'my"}, .text = "my"},
        {.line = "tavikcut my\\ ", .replies = {"my disk.img"}, .files = true, .words = {"tavikcut", "my\\ "}, .text = "my\\ "},
        {.line = "tavikcut disk.img ", .replies = {}},
        {.line = "tavikcut disk.img x ", .replies = {}},
        {.line = "tavikls -l disk.img m", .replies = {"more", "my disk.img"}, .files = true},
        {.line = "tavikcat -- d", .replies = {"disk.img"}, .files = true},
        {.line = "tavikcat di README.TXT", .replies = {"disk.img"}, .files = true,
         .words = {"tavikcat", "di", "README.TXT"}, .text = "di", .cursor = 11, .cword = 1},
        {.line = "tavikcat disk.img README.TXT >m", .replies = {"more", "my disk.img"}, .files = true,
         .words = {"tavikcat", "disk.img", "README.TXT", ">", "m"}, .text = "m"},
    });
}

// tavikcat's names, as tavikls lists the image: by prefix, each once, with
// its wildcards escaped and quoted for the shell, inside the quote left
// open; after a : or =, only the part readline replaces. The tavikls run is
// the one beside the tavikcat completed, or else the one on PATH.
TEST_F(Completion, OffersTavikcatTheNamesInTheImage)
{
    if (emulated)
        GTEST_SKIP() << "the completion runs tavikls as the shell does, without the emulator";
    expect_all({
        {.line = "tavikcat disk.img R", .replies = {"README.TXT", "RE:AD.TXT"}},
        {.line = "tavikcat disk.img README.TXT R", .replies = {"README.TXT", "RE:AD.TXT"}},
        {.line = "tavikcat disk.img ST", .replies = {"ST\\\\\\*R.TXT", "STAR.TXT"}},
        {.line = "tavikcat disk.img ST\\\\\\*", .replies = {"ST\\\\\\*R.TXT"}},
        {.line = "tavikcat disk.img 'ST", .replies = {"ST\\*R.TXT", "STAR.TXT"}, .words = {"tavikcat", "disk.img", "'ST"},
         .text = "ST"},
        {.line = "tavikcat disk.img \"ST", .replies = {"ST\\\\*R.TXT", "STAR.TXT"},
         .words = {"tavikcat", "disk.img", "\"ST"}, .text = "ST"},
        {.line = "tavikcat disk.img N", .replies = {"NOTES.A\\ B", "NOEXT.\\ \\ \\ "}},
        {.line = "tavikcat disk.img 'NOT", .replies = {"NOTES.A B"}, .words = {"tavikcat", "disk.img", "'NOT"}, .text = "NOT"},
        {.line = "tavikcat disk.img 'I", .replies = {"IT'\\''S.TXT"}, .words = {"tavikcat", "disk.img", "'I"}, .text = "I"},
        {.line = "tavikcat disk.img RE:", .replies = {"AD.TXT"}, .words = {"tavikcat", "disk.img", "RE", ":"}, .text = ""},
        {.line = "tavikcat disk.img L", .replies = {"$'L1\\nL2.TXT'"}},
        {.line = "tavikcat disk.img C", .replies = {"$'CAF\\311.TXT'"}},
        {.line = "tavikcat disk.img -", .replies = {"-DASH.TXT"}},
        {.line = "tavikcat disk.img P", .replies = {"PAST.BIN"}},
        {.line = "tavikcat -- disk.img R", .replies = {"README.TXT", "RE:AD.TXT"}},
        {.line = "tavikcat ~/disk.img R", .replies = {"README.TXT", "RE:AD.TXT"}},
        {.line = "tavikcat >out disk.img R", .replies = {"README.TXT", "RE:AD.TXT"},
         .words = {"tavikcat", ">", "out", "disk.img", "R"}, .text = "R"},
        {.line = "other/tavikcat disk.img ", .replies = {"OTHER.TXT"}},
        {.line = "tavikcat more ", .replies = {}},
        {.line = "tavikcat pipe ", .replies = {}},
        {.line = "tavikcat --help ", .replies = {}},
    });
}

// Each name offered, read back by the shell without a quote, or inside the
// single or double quote it was completed in, selects that name alone among
// the image's names, as tavikcat reads it: as fnmatch reads a pattern where
// it holds a wildcard, else as it stands; every name is offered.
TEST_F(Completion, ANameCompletedSelectsOnlyItself)
{
    if (emulated)
        GTEST_SKIP() << "the completion runs tavikls as the shell does, without the emulator";
    std::set<std::string> names;
    for (const auto& [name, ext] : image_names)
        names.insert(name + "." + (ext.empty() ? "   " : ext));
    names.insert("PAST.BIN");
    for (const std::string quote : {"", "'", "\""}) {
        SCOPED_TRACE("quote " + quote);
        std::vector<std::string> got =
            complete({.line = "tavikcat disk.img " + quote, .words = {"tavikcat", "disk.img", quote}, .text = ""});
        ASSERT_FALSE(got.empty());
        ASSERT_EQ(got[0], "");
        // The words as the shell reads them, each closed with its quote.
        std::string program;
        for (size_t i = 1; i < got.size(); ++i)
            program += "printf '%s\\0' " + quote + got[i] + quote + "\n";
        write_file(root / "read.sh", program);
        result r = runner::run({bash, "--norc", "--noprofile", (root / "read.sh").string()}, {}, cwd, root);
        EXPECT_EQ(r.err, "");
        std::set<std::string> selected;
        for (const std::string& pattern : split_at_nul(r.out)) {
            std::vector<std::string> matches;
            // As tavikcat reads a name: a pattern where it holds a wildcard.
            const bool wildcard = pattern.find_first_of("*?[") != std::string::npos;
            for (const std::string& name : names)
                if (wildcard ? fnmatch(pattern.c_str(), name.c_str(), 0) == 0 : pattern == name)
                    matches.push_back(name);
            EXPECT_EQ(matches.size(), 1u) << pattern;
            selected.insert(matches.begin(), matches.end());
        }
        EXPECT_EQ(selected, names);
    }
}

} // namespace

#endif
