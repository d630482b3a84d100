// tavikcat: the named files of an image, one after another, on standard
// output, as tavikcut would write them.
#include "tavikcat.h"

#include "command.h"
#include "copy.h"
#include "disk.h"
#include "host.h"
#include "message.h"
#include "names.h"
#include "walk.h"

#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

void usage()
{
    say("usage: tavikcat IMAGE NAME...\n");
}

constexpr const char* help_text =
    "Writes the named files of a raw disk image of 512-byte sectors, signed\n"
    "\"Tavik\" in sector 14, to standard output, one after another, as tavikcut\n"
    "would write them. A name is matched as the listing gives it; a name the\n"
    "directory holds more than once gives the last such file.\n"
    "\n"
    "  tavikcat --help     show this help\n"
    "  tavikcat --version  show the version and licence\n"
    "\n"
    "The manual page, tavikcat(1), tells the messages and the statuses.\n";

// Sends one file to standard output. Returns whether it went whole; a
// failed write of standard output sets output_failed, which ends the run.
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
    int status;
    if (begin_command("tavikcat", usage, help_text, argc, argv, status))
        return status;
    end_run_on_broken_pipe();
    if (argc < 3) {
        usage();
        return -1;
    }

    image img;
    const disk_problem problem = open_disk(argv[1], img, path_on(standard_error, argv[1]));
    if (problem.status != 0) {
        warn("%s\n", problem.message.c_str());
        return problem.status;
    }

    // Each name asked for gives the file tavikcut leaves under it: that of
    // the last entry at the place the name reaches. A name the listing gives
    // reaches its entry's place; any other, the place a file of that name
    // takes in the folder.
    const std::set<std::string> asked(argv + 2, argv + argc);
    std::set<std::string> places;
    for (const std::string& name : asked)
        places.insert(folder_form(name));
    std::map<std::string, std::string> listed_at; // a name asked for, as the listing gives it, and its place
    std::map<std::string, walked_entry> last_at;  // the last entry at each place asked for
    const walk_end end = walk_directory(img, [&](const walked_entry& e) {
        std::string place = file_place(e);
        std::string as_operand = operand_form(e.entry.name);
        if (asked.count(as_operand) != 0) {
            places.insert(place);
            listed_at[std::move(as_operand)] = place;
        }
        if (places.count(place) != 0)
            last_at[std::move(place)] = e;
    });
    bool all_whole = end.whole();
    if (!all_whole)
        report_path(img.path, "%s", walk_problem(end).c_str());

    bool output_failed = false;
    for (int i = 2; i < argc && !output_failed; ++i) {
        const auto listed = listed_at.find(argv[i]);
        const auto file = last_at.find(listed != listed_at.end() ? listed->second : folder_form(argv[i]));
        if (file == last_at.end()) {
            report_path(argv[i], "not in the image");
            all_whole = false;
        } else if (!send(img, argv[i], file->second, output_failed)) {
            all_whole = false;
        }
    }
    return all_whole ? 0 : -4;
}
