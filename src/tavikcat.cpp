// tavikcat: the named files of an image, one after another, on standard
// output, as tavikcut would write them.
#include "tavikcat.h"

#include "command.h"
#include "copy.h"
#include "disk.h"
#include "host.h"
#include "message.h"
#include "names.h"
#include "pattern.h"
#include "walk.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* usage_line = "usage: tavikcat [--] IMAGE NAME...\n";

constexpr const char* help_text =
    "Writes the named files of a raw disk image of 512-byte sectors, signed\n"
    "\"Tavik\" in sector 14, to standard output, one after another, as tavikcut\n"
    "would write them. A name is matched as the listing gives it; a name the\n"
    "directory holds more than once gives the last such file. A NAME with\n"
    "wildcards (*, ?, [...]) gives every file it matches, in directory order.\n"
    "An IMAGE of - is standard input.\n"
    "\n"
    "  --          ends the options\n"
    "  -h, --help  show this help\n"
    "  --version   show the version and licence\n"
    "\n"
    "The manual page, tavikcat(1), tells the messages and the statuses.\n";

constexpr command_text command = {"tavikcat", usage_line, help_text};

// Sends one file to standard output; its lines name it as label does.
// Returns whether it went whole; a failed write of standard output sets
// output_failed, which ends the run.
bool send(const image& img, const char* label, const walked_entry& e, bool& output_failed)
{
    if (e.negative()) {
        report_path(label, "negative data length %d: nothing written", static_cast<int>(e.length));
        return false;
    }
    const copy_outcome copy = copy_range(img, e.start, e.held, standard_output);
    switch (copy.how) {
    case copy_outcome::whole:
        break;
    case copy_outcome::read_failed:
        report_path(label, "can't read the image: %s", std::strerror(copy.error));
        return false;
    case copy_outcome::write_failed:
        report_path("standard output", "%s", std::strerror(copy.error));
        output_failed = true;
        return false;
    }
    if (copy.copied < e.wanted) { // past the image's end, or an image grown shorter since
        report_path(label, "data runs past the end of the image: wrote %llu of %llu bytes",
                    static_cast<unsigned long long>(copy.copied), static_cast<unsigned long long>(e.wanted));
        return false;
    }
    return true;
}

// The files the names asked for give, found in one walk of the directory.
// Each name gives the file tavikcut leaves under it: that of the last entry
// at the place the name reaches. A name the listing gives reaches its
// entry's place; any other, the place a file of that name takes in the
// folder. A pattern reaches the places of the entries whose name, or
// file's name, it matches.
class name_lookup {
public:
    name_lookup(char** names, int count) : names_(names, names + count), matched_(names_.size())
    {
        for (const std::string& name : names_) {
            if (!has_wildcard(name)) {
                asked_.insert(name);
                places_.insert(folder_form(name));
            }
        }
    }

    void see(const walked_entry& e)
    {
        std::string place = file_place(e);
        const std::string name = operand_form(e.entry.name);
        if (asked_.count(name) != 0) {
            places_.insert(place);
            listed_at_[name] = place;
        }
        const std::string file = operand_form(e.file);
        for (size_t i = 0; i < names_.size(); ++i) {
            if (has_wildcard(names_[i]) && (matches_pattern(names_[i], name) || matches_pattern(names_[i], file))) {
                places_.insert(place);
                matched_[i].insert(place);
            }
        }
        if (places_.count(place) != 0)
            last_at_[std::move(place)] = {seen_, e};
        ++seen_;
    }

    // The files the name at index i gives, in directory order.
    std::vector<const walked_entry*> files(int i) const
    {
        const std::string& name = names_[static_cast<size_t>(i)];
        std::vector<const indexed_entry*> found;
        if (has_wildcard(name)) {
            for (const std::string& place : matched_[static_cast<size_t>(i)])
                found.push_back(&last_at_.at(place));
        } else {
            const auto listed = listed_at_.find(name);
            const auto file = last_at_.find(listed != listed_at_.end() ? listed->second : folder_form(name));
            if (file != last_at_.end())
                found.push_back(&file->second);
        }
        std::sort(found.begin(), found.end(), [](auto a, auto b) { return a->index < b->index; });
        std::vector<const walked_entry*> files;
        for (const indexed_entry* f : found)
            files.push_back(&f->entry);
        return files;
    }

private:
    struct indexed_entry {
        uint64_t index; // in the directory
        walked_entry entry;
    };
    std::vector<std::string> names_;
    std::set<std::string> asked_;  // the names without wildcards
    std::set<std::string> places_; // every place a name reaches
    std::vector<std::set<std::string>> matched_; // by each pattern, the places it reaches
    std::map<std::string, std::string> listed_at_; // a name asked for, as the listing gives it, and its place
    std::map<std::string, indexed_entry> last_at_; // the last entry at each place
    uint64_t seen_ = 0;
};

} // namespace

int tavikcat(int argc, char** argv)
{
    begin_command(command);
    end_run_on_broken_pipe();
    int first;
    int status;
    if (!read_options(command, argc, argv, [](std::string_view) { return false; }, first, status))
        return status;
    if (argc - first < 2)
        return usage_error(command);
    const char* path = argv[first];
    char** const names = argv + first + 1;
    const int name_count = argc - first - 1;

    image img;
    const disk_problem problem = open_operand_disk(path, img);
    if (problem.status != 0) {
        report_path(path, "%s", problem.reason.c_str());
        return problem.status;
    }

    name_lookup lookup(names, name_count);
    const walk_end end = walk_directory(img, [&](const walked_entry& e) { lookup.see(e); });
    bool all_whole = end.whole();
    if (!all_whole)
        report_path(img.path, "%s", walk_problem(end).c_str());

    bool missing = false;
    bool output_failed = false;
    for (int i = 0; i < name_count && !output_failed; ++i) {
        const std::vector<const walked_entry*> files = lookup.files(i);
        if (files.empty()) {
            report_path(names[i], "not in the image");
            missing = true;
        }
        for (size_t f = 0; f < files.size() && !output_failed; ++f) {
            // A line about a file a pattern gave names its entry.
            const std::string label = has_wildcard(names[i]) ? operand_form(files[f]->entry.name) : names[i];
            all_whole = send(img, label.c_str(), *files[f], output_failed) && all_whole;
        }
    }
    return !all_whole ? -4 : missing ? -5 : 0;
}
