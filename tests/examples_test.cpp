// The documents' console examples, run literally: each command of README's
// console blocks and of the manual pages' EXAMPLES, in a shell whose PATH
// starts with the built tools, must print what the document shows under
// it, standard error included, so that no document drifts from its tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

// A console example: commands after "$ ", each followed by what it prints.
struct example {
    std::string where;
    std::string transcript;
};

std::vector<example> readme_examples(const fs::path& readme)
{
    std::vector<example> found;
    const std::vector<std::string> lines = lines_of(read_file(readme));
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "```console")
            continue;
        example e{"README.md:" + std::to_string(i + 1), ""};
        for (++i; i < lines.size() && lines[i] != "```"; ++i)
            e.transcript += lines[i] + "\n";
        found.push_back(e);
    }
    return found;
}

// The text of a manual page's example, with roff's escapes taken back.
std::string unescaped(const std::string& line)
{
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\' || i + 1 == line.size()) {
            text += line[i];
        } else if (line.compare(i, 4, "\\(aq") == 0) {
            text += '\'';
            i += 3;
        } else if (line[i + 1] == '-' || line[i + 1] == 'e') {
            text += line[i + 1] == '-' ? '-' : '\\';
            ++i;
        } else if (line[i + 1] == '&') {
            ++i;
        } else {
            ADD_FAILURE() << "an escape the examples do not take back: " << line;
        }
    }
    return text;
}

std::vector<example> page_examples(const fs::path& page)
{
    std::vector<example> found;
    const std::vector<std::string> lines = lines_of(read_file(page));
    bool in_examples = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].starts_with(".SH "))
            in_examples = lines[i] == ".SH EXAMPLES";
        if (!in_examples || lines[i] != ".EX")
            continue;
        example e{page.filename().string() + ":" + std::to_string(i + 1), ""};
        for (++i; i < lines.size() && lines[i] != ".EE"; ++i)
            e.transcript += unescaped(lines[i]) + "\n";
        found.push_back(e);
    }
    return found;
}

fs::path make_temp_folder()
{
    std::random_device random;
    for (;;) {
        fs::path dir = fs::temp_directory_path() / ("tavikcut-examples-" + std::to_string(random()));
        if (fs::create_directory(dir))
            return dir;
    }
}

// Runs the example's commands in one shell, in a folder that holds the
// sample as README names it (sample/sample.img) and as the manual pages do
// (disk.img), and returns the transcript it makes: each command after "$ "
// and what it printed. $? is each command's own status. The paths reach
// the shell through its environment, whatever characters they hold; the
// tools are called by their paths, which PATH could not hold with a ':'.
std::string transcript_of(const example& e, const fs::path& folder)
{
    std::string script = "cd \"$EXAMPLE_WORK\" || exit 1\nexport LC_ALL=C.UTF-8\nlast=0\n"
                         "tavikcut() { \"$EXAMPLE_TOOLS/tavikcut\" \"$@\"; }\n"
                         "tavikls() { \"$EXAMPLE_TOOLS/tavikls\" \"$@\"; }\n"
                         "tavikcat() { \"$EXAMPLE_TOOLS/tavikcat\" \"$@\"; }\n"
                         "run() { printf '$ %s\\n' \"$1\"; (exit $last); eval \"$1\" 2>&1 </dev/null; last=$?; }\n";
    int n = 0;
    for (const std::string& line : lines_of(e.transcript)) {
        if (!line.starts_with("$ "))
            continue;
        const std::string command = "command-" + std::to_string(n++);
        std::ofstream(folder / command, std::ios::binary) << line.substr(2);
        script += "run \"$(cat \"$EXAMPLE_FOLDER/" + command + "\")\"\n";
    }
    std::ofstream(folder / "script.sh", std::ios::binary) << script;
    const fs::path work = folder / "work";
    fs::create_directories(work / "sample");
    fs::copy_file(SAMPLE_DIR "/sample.img", work / "sample" / "sample.img");
    fs::copy_file(SAMPLE_DIR "/sample.img", work / "disk.img");
    setenv("EXAMPLE_FOLDER", folder.c_str(), 1);
    setenv("EXAMPLE_WORK", work.c_str(), 1);
    setenv("EXAMPLE_TOOLS", TOOLS_DIR, 1);
    std::string out;
    FILE* pipe = popen("bash --norc --noprofile \"$EXAMPLE_FOLDER/script.sh\"", "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    for (size_t n_read; (n_read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n_read);
    EXPECT_EQ(pclose(pipe), 0) << e.where;
    return out;
}

TEST(Examples, RunAsTheDocumentsShowThem)
{
    std::vector<example> examples = readme_examples(fs::path(PROJECT_DIR) / "README.md");
    EXPECT_GE(examples.size(), 2u) << "README's console blocks";
    for (const char* page : {"tavikcut.1.in", "tavikls.1.in", "tavikcat.1.in"}) {
        const std::vector<example> found = page_examples(fs::path(PROJECT_DIR) / "man" / page);
        EXPECT_FALSE(found.empty()) << page << " shows no example";
        examples.insert(examples.end(), found.begin(), found.end());
    }
    for (const example& e : examples) {
        // A tool's name in the example is the function that calls it.
        const fs::path folder = make_temp_folder();
        EXPECT_EQ(transcript_of(e, folder), e.transcript) << e.where;
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
}

// A merge left unresolved leaves its markers in a document, which no
// example may catch.
TEST(Documents, HoldNoMergeMarkers)
{
    const fs::path project(PROJECT_DIR);
    std::vector<fs::path> documents = {project / "README.md", project / "CONTRIBUTING.md", project / "BENCHMARKS.md"};
    for (const auto& e : fs::directory_iterator(project / "man"))
        documents.push_back(e.path());
    for (const fs::path& document : documents) {
        const std::vector<std::string> lines = lines_of(read_file(document));
        for (size_t i = 0; i < lines.size(); ++i) {
            const bool marker = lines[i].starts_with("<<<<<<< ") || lines[i] == "=======" || lines[i].starts_with(">>>>>>> ");
            EXPECT_FALSE(marker) << document.filename().string() << ":" << i + 1 << ": " << lines[i];
        }
    }
}

} // namespace
