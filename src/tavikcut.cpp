// The command line and the story of a run: the operands, the image loaded
// and its signature checked, the walk, and the final check of the listing.
#include "tavikcut.h"

#include "command.h"
#include "disk.h"
#include "host.h"
#include "listing.h"
#include "message.h"
#include "names.h"
#include "output.h"
#include "walk.h"

#include <cstring>

namespace {

constexpr const char* usage_line = "usage: tavikcut <filename> <prefix>\n";

constexpr const char* help_text =
    "Extracts every file of a raw disk image of 512-byte sectors, signed \"Tavik\" in\n"
    "sector 14, into the current directory, and lists each directory entry on\n"
    "standard output. The prefix is required and has no effect.\n"
    "\n"
    "  tavikcut --help     show this help\n"
    "  tavikcut --version  show the version and licence\n"
    "\n"
    "The manual page, tavikcut(1), tells the listing, the exit statuses, and what\n"
    "becomes of damaged images, unsafe names and interrupted runs.\n";

constexpr command_text command = {"tavikcut", usage_line, help_text};

// The line on standard output for an image that is no disk to walk, which
// callers have always read.
std::string loading_message(disk_failure failure, const char* shown_path)
{
    switch (failure) {
    case disk_failure::none:
        break;
    case disk_failure::cannot_open:
        return message_text("error: can't open %s", shown_path);
    case disk_failure::cannot_read:
        break;
    case disk_failure::too_large:
        return message_text("error: %s is too large", shown_path);
    case disk_failure::no_memory:
        return message_text("error: not enough memory for %s", shown_path);
    case disk_failure::unsigned_image:
        return message_text("illegal disk");
    }
    return message_text("error: can't read %s", shown_path);
}

// Walks the directory, listing each entry and extracting its file. Returns
// whether every file came out whole under the name its listing line gives
// and the directory could be read to its end; each problem has been
// reported. The prefix is accepted for the command line's sake; output
// names come from the directory alone.
bool extract_all(const image& img, [[maybe_unused]] const char* prefix)
{
    const bool terminal = on_terminal(standard_output);
    bool all_whole = true;
    char portable[name_buffer_size];
    written_files written;
    const walk_end end = walk_directory(img, [&](const walked_entry& e) {
        list_entry(e.entry, terminal);
        const extracted out = extract(e.entry.name, e.file, portable, img, e.start, e.held, written);
        if (out.name == nullptr) {
            all_whole = false;
            return;
        }
        if (std::strcmp(out.name, e.entry.name) != 0) {
            report(e.entry.name, "written as %s", reported_name(out.name).c_str());
            all_whole = false;
        }
        if (!out.reached.empty()) {
            report(e.entry.name, "replaced %s, an earlier entry's file that this name reaches too",
                   reported_name(out.reached.c_str()).c_str());
            all_whole = false;
        }
        if (out.in_place) {
            report(e.entry.name, "written in place: the folder lets no new file replace the earlier one");
            all_whole = false;
        }
        if (e.negative()) {
            report(e.entry.name, "negative data length %d: created empty", static_cast<int>(e.length));
            all_whole = false;
        } else if (out.length < e.wanted) {
            report(e.entry.name, "data runs past the end of the image: wrote %llu of %llu bytes",
                   static_cast<unsigned long long>(out.length), static_cast<unsigned long long>(e.wanted));
            all_whole = false;
        }
    });
    if (!end.whole()) {
        report_path(img.path, "%s", walk_problem(end).c_str());
        all_whole = false;
    }
    return all_whole;
}

} // namespace

int tavikcut(int argc, char** argv)
{
    begin_command(command);
    int status;
    if (answer_sole_option(command, argc, argv, status))
        return status;
    if (argc < 3) {
        say("%s", usage_line);
        return -1;
    }
    const char* path = argv[1];

    image img;
    const disk_problem problem = open_disk(path, img);
    if (problem.status != 0) {
        say("%s\n", loading_message(problem.failure, path_on(standard_output, path).c_str()).c_str());
        report_path(path, "%s", problem.reason.c_str());
        return problem.status;
    }

    bool all_whole = extract_all(img, argv[2]);
    if (!finish_stdout())
        all_whole = false;
    return all_whole ? 0 : -4;
}
