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
#include <utility>
#include <vector>

namespace {

constexpr const char* usage_line = "usage: tavikcat IMAGE NAME...\n";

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

// Sends one file to standard output; its lines name it as the user did.
// Returns whether it went whole; a failed write of standard output sets
// output_failed, which ends the run.
bool send(const image& img, const char* operand, const walked_entry& e, bool& output_failed)
{
    if (e.negative()) {
        report_path(operand, "negative data length %d: nothing written", static_cast<int>(e.length));
        return false;
    }
    const copy_outcome copy = copy_range(img, e.start, e.held, standard_output);
    switch (copy.how) {
    case copy_outcome::whole:
        break;
    case copy_outcome::read_failed:
        report_path(operand, "can't read the image: %s", std::strerror(copy.error));
        return false;
    case copy_outcome::write_failed:
        report_path("standard output", "%s", std::strerror(copy.error));
        output_failed = true;
        return false;
    }
    if (copy.copied < e.wanted) { // past the image's end, or an image grown shorter since
        report_path(operand, "data runs past the end of the image: wrote %llu of %llu bytes",
                    static_cast<unsigned long long>(copy.copied), static_cast<unsigned long long>(e.wanted));
        return false;
    }
    return true;
}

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
    const disk_problem problem =
        open_disk(path, img, std::strcmp(path, "-") == 0 ? image_source::standard_input : image_source::path);
    if (problem.status != 0) {
        report_path(path, "%s", problem.reason.c_str());
        return problem.status;
    }

    // Each name asked for gives the file tavikcut leaves under it: that of
    // the last entry at the place the name reaches. A name the listing gives
    // reaches its entry's place; any other, the place a file of that name
    // takes in the folder. A pattern reaches the places of the entries
    // whose name, or file's name, it matches.
    std::set<std::string> asked;
    std::set<std::string> places;
    std::vector<std::set<std::string>> matched(static_cast<size_t>(name_count)); // by a pattern, the places it reaches
    for (int i = 0; i < name_count; ++i) {
        if (!has_wildcard(names[i])) {
            asked.insert(names[i]);
            places.insert(folder_form(names[i]));
        }
    }
    std::map<std::string, std::string> listed_at; // a name asked for, as the listing gives it, and its place
    std::map<std::string, std::pair<uint64_t, walked_entry>> last_at; // the last entry at each place asked for, and its index
    uint64_t index = 0;
    const walk_end end = walk_directory(img, [&](const walked_entry& e) {
        std::string place = file_place(e);
        std::string as_operand = operand_form(e.entry.name);
        if (asked.count(as_operand) != 0) {
            places.insert(place);
            listed_at[as_operand] = place;
        }
        for (int i = 0; i < name_count; ++i) {
            if (has_wildcard(names[i]) &&
                (matches_pattern(names[i], as_operand) || matches_pattern(names[i], operand_form(e.file)))) {
                places.insert(place);
                matched[static_cast<size_t>(i)].insert(place);
            }
        }
        if (places.count(place) != 0)
            last_at[std::move(place)] = {index, e};
        ++index;
    });
    bool all_whole = end.whole();
    if (!all_whole)
        report_path(img.path, "%s", walk_problem(end).c_str());

    bool missing = false;
    bool output_failed = false;
    for (int i = 0; i < name_count && !output_failed; ++i) {
        std::vector<std::pair<uint64_t, const walked_entry*>> files; // in directory order
        if (has_wildcard(names[i])) {
            for (const std::string& place : matched[static_cast<size_t>(i)])
                files.emplace_back(last_at.at(place).first, &last_at.at(place).second);
            std::sort(files.begin(), files.end());
        } else {
            const auto listed = listed_at.find(names[i]);
            const auto file = last_at.find(listed != listed_at.end() ? listed->second : folder_form(names[i]));
            if (file != last_at.end())
                files.emplace_back(file->second.first, &file->second.second);
        }
        if (files.empty()) {
            report_path(names[i], "not in the image");
            missing = true;
        }
        for (size_t f = 0; f < files.size() && !output_failed; ++f) {
            const walked_entry& e = *files[f].second;
            const std::string label = has_wildcard(names[i]) ? operand_form(e.entry.name) : names[i];
            all_whole = send(img, label.c_str(), e, output_failed) && all_whole;
        }
    }
    return !all_whole ? -4 : missing ? -5 : 0;
}
