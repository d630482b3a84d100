// tavikls: each image's entries listed as tavikcut lists them, or in a long
// listing or a JSON document, and what tavikcut could not write whole told,
// without writing anything.
#include "tavikls.h"

#include "command.h"
#include "disk.h"
#include "encoding.h"
#include "host.h"
#include "listing.h"
#include "message.h"
#include "names.h"
#include "problems.h"
#include "shown.h"
#include "walk.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr const char* usage_line = "usage: tavikls [-l | --json] [--] IMAGE...\n";

constexpr const char* help_text =
    "Lists the files of raw disk images of 512-byte sectors, signed \"Tavik\" in\n"
    "sector 14, as tavikcut lists them, and writes nothing. What tavikcut could\n"
    "not write whole under its own name is told on standard error. An IMAGE of\n"
    "- is standard input.\n"
    "\n"
    "  -l          a long listing: each file's length, where its data starts, its name\n"
    "  --json      one JSON document, for scripts (not with -l)\n"
    "  --          ends the options\n"
    "  -h, --help  show this help\n"
    "  --version   show the version and licence\n"
    "\n"
    "The manual page, tavikls(1), tells the forms, the document and the statuses.\n";

constexpr command_text command = {"tavikls", usage_line, help_text};

enum class form { lines, long_listing, json };

// The exit status of a problem status: -2 is 254, -3 253, -4 252.
int exit_status(int status)
{
    return status & 0xFF;
}

// A name as JSON text: UTF-8, each byte that begins no character as U+FFFD.
std::string as_text(const char* name)
{
    const std::string_view bytes(name);
    std::string text;
    char32_t c;
    size_t length;
    for (size_t at = 0; at < bytes.size(); at += length) {
        if (!utf8_character(bytes.substr(at), c, length)) {
            c = 0xFFFD;
            length = 1;
        }
        append_utf8(text, c);
    }
    return text;
}

std::string as_hex(const char* name)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char* c = name; *c != '\0'; ++c)
        hex.append({digits[static_cast<unsigned char>(*c) >> 4], digits[*c & 0xF]});
    return hex;
}

// Two numbers in the long listing's columns, ten wide.
std::string columns(uint64_t first, const char* second)
{
    char text[32];
    std::snprintf(text, sizeof text, "%10llu  %10s  ", static_cast<unsigned long long>(first), second);
    return text;
}

std::string decimal(uint64_t n)
{
    return std::to_string(n);
}

// One image: its listing in the form asked, each problem told on standard
// error. Returns its exit status.
class image_listing {
public:
    image_listing(const char* path, form how, bool terminal) : path_(path), how_(how), terminal_(terminal) {}

    // Lists the image, after a blank line where an earlier image's lines
    // came before.
    int run(bool first, bool several)
    {
        if (how_ == form::json) {
            const std::string text = json_text({{"image", as_text(path_)}, {"image_hex", as_hex(path_)}});
            list_text(std::string(first ? "" : ",\n").append(text, 0, text.size() - 1).append(",\"entries\":["), false);
        }
        image img;
        const disk_problem problem = open_operand_disk(path_, img);
        std::string error;
        int status = problem.status;
        if (status != 0) {
            error = problem.reason;
            report_path(path_, "%s", error.c_str());
        } else {
            listed_ = true;
            if (how_ != form::json && several) {
                const std::string heading = terminal_ ? show_path(path_, shown::terminal) : path_;
                list_text(std::string(first ? "" : "\n").append(heading).append(":\n"), terminal_);
            }
            status = list(img, error);
        }
        if (how_ == form::json) {
            nlohmann::ordered_json tail = {{"status", exit_status(status)}, {"error", nullptr}};
            if (!error.empty())
                tail["error"] = as_text(error.c_str());
            list_text(std::string(entries_ == 0 ? "]," : "\n],").append(json_text(tail).substr(1)), false);
        }
        return exit_status(status);
    }

    // Whether the image's lines were listed: it could be opened as a disk.
    bool listed() const { return listed_; }

private:
    const char* path_;
    bool listed_ = false;
    form how_;
    bool terminal_;

    // A JSON text; on a terminal with each character past ASCII as its \u
    // escape, so that none can reorder or hide what the terminal shows. A
    // reader of JSON takes both alike.
    std::string json_text(const nlohmann::ordered_json& value) const
    {
        return value.dump(-1, ' ', terminal_);
    }
    uint64_t entries_ = 0;
    uint64_t total_ = 0;
    // The index of the last entry at each place, whose file tavikcut leaves.
    std::unordered_map<std::string, uint64_t> last_;
    entry_problems problems_;

    int list(const image& img, std::string& error)
    {
        if (how_ != form::lines)
            walk_directory(img, [&](const walked_entry& e) { last_[file_place(e)] = entries_++; });
        entries_ = 0;
        if (how_ == form::long_listing)
            list_text("    Length      Offset  Name\n----------  ----------  ----\n", terminal_);
        bool all_whole = true;
        const walk_end end = walk_directory(img, [&](const walked_entry& e) {
            list(e); // each problem follows its entry's line, as tavikcut tells it
            all_whole = tell_problems(e) && all_whole;
            ++entries_;
            total_ += e.held;
        });
        if (how_ == form::long_listing)
            list_text(std::string("----------              -------\n")
                          .append(columns(total_, ""))
                          .append(decimal(entries_))
                          .append(entries_ == 1 ? " file\n" : " files\n"),
                      terminal_);
        if (!end.whole()) {
            error = walk_problem(end);
            report_path(img.path, "%s", error.c_str());
            all_whole = false;
        }
        return all_whole ? 0 : -4;
    }

    // An image that changed between the two walks may show a name the
    // first did not see.
    bool replaced(const walked_entry& e) const
    {
        const auto last = last_.find(file_place(e));
        return last != last_.end() && last->second != entries_;
    }

    void list(const walked_entry& e)
    {
        switch (how_) {
        case form::lines:
            list_entry(e.entry, terminal_);
            break;
        case form::long_listing: {
            const std::string name = terminal_ ? show_name(e.entry.name, shown::terminal) : e.entry.name;
            list_text(columns(e.held, decimal(e.start).c_str())
                          .append(name)
                          .append(replaced(e) ? "  (replaced by a later entry)\n" : "\n"),
                      terminal_);
            break;
        }
        case form::json: {
            nlohmann::ordered_json problems = nlohmann::ordered_json::array();
            if (e.past_end())
                problems.push_back("past_end");
            if (e.negative())
                problems.push_back("negative_length");
            if (e.substituted())
                problems.push_back("substitute");
            if (replaced(e))
                problems.push_back("replaced");
            // shown: the name as a terminal shows it, in the user's locale.
            const nlohmann::ordered_json object = {
                {"name", as_text(e.entry.name)},
                {"name_hex", as_hex(e.entry.name)},
                {"shown", as_text(show_name(e.entry.name, shown::terminal).c_str())},
                {"file", as_text(operand_form(e.file).c_str())}, // on Windows, the characters the file gets
                {"file_hex", as_hex(e.file)},
                {"sec", e.entry.sec},
                {"size", e.entry.size},
                {"ofs", e.entry.ofs},
                {"ofs2", e.entry.ofs2},
                {"start", e.start},
                {"length", e.length},
                {"held", e.held},
                {"problems", problems}};
            list_text(std::string(entries_ == 0 ? "\n" : ",\n").append(json_text(object)), false);
            break;
        }
        }
    }

    // What tavikcut would not write whole under the entry's own name, each
    // problem on a line of its own after the entry's. Returns whether there
    // was none.
    bool tell_problems(const walked_entry& e)
    {
        const std::vector<std::string> problems = problems_.of(e);
        for (const std::string& problem : problems)
            report(e.entry.name, "%s", problem.c_str());
        return problems.empty();
    }
};

} // namespace

int tavikls(int argc, char** argv)
{
    begin_command(command);
    bool long_listing = false;
    bool json = false;
    int first;
    int status;
    const auto take = [&](std::string_view option) {
        if (option == "-l")
            long_listing = true;
        else if (option == "--json")
            json = true;
        else
            return false;
        return true;
    };
    if (!read_options(command, argc, argv, take, first, status))
        return status;
    if (long_listing && json)
        return usage_error(command, "-l and --json exclude each other");
    if (first == argc)
        return usage_error(command);
    const form how = json ? form::json : long_listing ? form::long_listing : form::lines;

    const bool terminal = on_terminal(standard_output);
    const bool several = argc - first > 1;
    if (how == form::json)
        list_text("[\n", false);
    status = 0;
    bool listed = false; // whether an image's lines came before
    for (int i = first; i < argc; ++i) {
        image_listing listing(argv[i], how, terminal);
        status = std::max(status, listing.run(how == form::json ? i == first : !listed, several));
        listed = listed || listing.listed();
    }
    if (how == form::json)
        list_text("\n]\n", false);
    if (!finish_stdout())
        status = std::max(status, exit_status(-4));
    return status;
}
