// Each command's manual page, rendered by man, documents every message and
// exit status that the command's sources can produce.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>
#include <algorithm>

namespace {

std::string read_file(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A path as one word of a shell command.
std::string quoted(const std::string& path)
{
    std::string word = "'";
    for (char c : path)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// The page as a reader sees it, with overstrike and runs of white space
// folded away. The width is large so that no message is broken or hyphenated.
std::string rendered_page(const std::string& command = "tavikcut")
{
    std::string text;
    const std::string page = MAN_DIR "/" + command + ".1";
    FILE* man = popen(("LC_ALL=C MANWIDTH=1000 MAN_KEEP_FORMATTING= man -l " + quoted(page) + " 2>&1").c_str(), "r");
    if (man == nullptr)
        return text;
    for (int c; (c = std::fgetc(man)) != EOF;) {
        if (c == '\b') {
            if (!text.empty())
                text.pop_back();
        } else if (std::isspace(c)) {
            if (!text.empty() && text.back() != ' ')
                text.push_back(' ');
        } else {
            text.push_back(static_cast<char>(c));
        }
    }
    EXPECT_EQ(pclose(man), 0) << text;
    return text;
}

// The sibling commands, each with the rooms of its own messages besides
// those every command shares; tavikcut's page covers every other source
// file.
const std::map<std::string, std::set<std::string>> sibling_rooms = {
    {"tavikls", {"tavikls", "command", "problems"}},
    {"tavikcat", {"tavikcat", "command"}},
    {"tavikmount", {"tavikmount", "command", "problems", "host_fuse"}},
};
#ifdef WITH_TAVIKMOUNT
const std::vector<std::string> siblings = {"tavikls", "tavikcat", "tavikmount"};
#else // built only where libfuse3 is found, and its page with it
const std::vector<std::string> siblings = {"tavikls", "tavikcat"};
#endif

// The source files of a command's messages, one after the other.
std::string read_sources(const std::string& command = "tavikcut")
{
    std::set<std::string> siblings_only;
    for (const auto& [sibling, rooms] : sibling_rooms)
        siblings_only.insert(rooms.begin(), rooms.end());
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(SOURCE_DIR)) {
        const std::string stem = e.path().stem().string();
        const bool shared = stem == "disk" || stem == "walk" || stem == "message";
        const bool own = command == "tavikcut" ? siblings_only.count(stem) == 0 && stem.rfind("tavikmount", 0) != 0
                                               : sibling_rooms.at(command).count(stem) != 0;
        if (e.path().extension() == ".cpp" && (shared || own))
            all += read_file(e.path().string().c_str());
    }
    return all;
}

// The fixed words of every message: the literal format strings the program
// prints, cut at each conversion and at escapes.
std::set<std::string> message_fragments(const std::string& source)
{
    static const std::regex call(
        R"((?:report(?:_path)?\([\w.]+, |say\(|warn\(|message_text\(|usage_error\(command, |usage_line = |printf\(|puts\(|fprintf\(stderr, )\"((?:[^"\\]|\\.)*)\")");
    static const std::regex piece(R"(%[-0-9]*(?:ll|l|z)?[a-z]|\\[a-z"])");
    std::set<std::string> fragments;
    for (std::sregex_iterator m(source.begin(), source.end(), call), end; m != end; ++m) {
        std::string format = (*m)[1];
        for (std::sregex_token_iterator t(format.begin(), format.end(), piece, -1), none; t != none; ++t) {
            std::string f = *t;
            f.erase(0, f.find_first_not_of(' '));
            f.erase(f.find_last_not_of(' ') + 1);
            if (f.size() > 2)
                fragments.insert(f);
        }
    }
    return fragments;
}

TEST(ManPage, NamesEveryMessage)
{
    std::string page = rendered_page();
    std::set<std::string> fragments = message_fragments(read_sources());
    for (const char* expected : {"usage: tavikcut <filename> <prefix>", "error: can't open", "illegal disk",
                                 "written as", "can't write", "the image ended before its directory did"})
        EXPECT_TRUE(fragments.count(expected)) << "not found in the source: " << expected;
    for (const std::string& f : fragments)
        EXPECT_NE(page.find(f), std::string::npos) << "not in the manual page: " << f;
}

TEST(ManPage, SiblingsNameEveryMessage)
{
    for (const std::string& command : siblings) {
        std::string page = rendered_page(command);
        std::set<std::string> fragments = message_fragments(read_sources(command));
        const std::map<std::string, std::string> usage = {{"tavikls", "usage: tavikls [-l | --json] [--] IMAGE..."},
                                                          {"tavikcat", "usage: tavikcat [--] IMAGE NAME..."},
                                                          {"tavikmount", "usage: tavikmount [-f] [-o OPTIONS] [--] IMAGE MOUNTPOINT"}};
        EXPECT_TRUE(fragments.count(usage.at(command))) << command;
        EXPECT_TRUE(fragments.count("illegal disk: no signature")) << command;
        for (const std::string& f : fragments)
            EXPECT_NE(page.find(f), std::string::npos) << command << ": not in the manual page: " << f;
        EXPECT_NE(page.find("SEE ALSO tavikcut(1)"), std::string::npos) << command;
    }
}

TEST(ManPage, NamesEveryExitStatus)
{
    std::string page = rendered_page();
    static const std::regex status(R"([ {]-([0-9])[;,])"); // return -2; or ... : -4; or {-3, ...}
    std::string source = read_sources();
    std::set<int> statuses;
    for (std::sregex_iterator m(source.begin(), source.end(), status), end; m != end; ++m)
        statuses.insert(std::stoi((*m)[1]));
    EXPECT_EQ(statuses, (std::set<int>{1, 2, 3, 4}));
    size_t section = page.find("EXIT STATUS");
    ASSERT_NE(section, std::string::npos);
    EXPECT_NE(page.find(" 0 The ", section), std::string::npos);
    for (int s : statuses) {
        std::string entry = std::to_string(256 - s) + " (-" + std::to_string(s) + ")";
        EXPECT_NE(page.find(entry), std::string::npos) << entry;
    }
}

// What a shell command prints on standard output, and whether it ended with
// status 0.
bool shell_output(const std::string& command, std::string* out)
{
    out->clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    for (int c; (c = std::fgetc(pipe)) != EOF;)
        out->push_back(static_cast<char>(c));
    return pclose(pipe) == 0;
}

// Each page's date (.TH) is no earlier than the day of the last commit that
// changed it, as its author dated that commit: a page edited later carries
// the later date. The history is the checkout's own, read with git.
TEST(ManPage, DatedNoEarlierThanItsLastChange)
{
    const std::string git = "git -C " + quoted(MAN_SOURCE_DIR);
    std::string out;
    if (std::system("command -v git >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "git is not installed: the pages' changes cannot be dated";
    if (!shell_output(git + " rev-parse --is-shallow-repository 2>&1", &out))
        GTEST_SKIP() << "not a checkout git can read, so the pages' changes cannot be dated: " << out;
    if (out != "false\n")
        GTEST_SKIP() << "a shallow clone lacks the pages' history";
    static const std::regex th(R"(^\.TH \S+ \S+ (\d{4}-\d{2}-\d{2}) )");
    for (const char* command : {"tavikcut", "tavikls", "tavikcat", "tavikmount"}) { // the sources, built or not
        const std::string page = std::string(command) + ".1.in";
        const std::string text = read_file((MAN_SOURCE_DIR "/" + page).c_str());
        std::smatch date;
        ASSERT_TRUE(std::regex_search(text, date, th)) << page << " has no dated .TH line";
        ASSERT_TRUE(shell_output(git + " log -1 --format=%ad --date=short -- " + quoted(page), &out)) << page;
        if (out.empty())
            continue; // not committed yet
        EXPECT_GE(date[1].str(), out.substr(0, out.find('\n'))) << page << " is dated before its last change";
    }
}

} // namespace
