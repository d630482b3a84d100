// tavikmount: the files tavikcut would write for an image, as a read-only
// folder through FUSE: one walk of the directory when mounting, with each
// problem told as tavikls tells it, then each read of a file by position
// from the image.
#include "tavikmount.h"

#include "command.h"
#include "disk.h"
#include "host_fuse.h"
#include "message.h"
#include "problems.h"
#include "walk.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr const char* usage_line = "usage: tavikmount [-f] [-o OPTIONS] [--] IMAGE MOUNTPOINT\n";

constexpr const char* help_text =
    "Mounts a raw disk image of 512-byte sectors, signed \"Tavik\" in sector 14, at\n"
    "MOUNTPOINT as a read-only folder of the files tavikcut would write for it,\n"
    "through FUSE. It returns once the folder is ready, and serves it in the\n"
    "background until fusermount3 -u MOUNTPOINT unmounts it. What tavikcut could\n"
    "not write whole under its own name is told on standard error, and kept in\n"
    "the file's extended attribute user.tavik.problems. An IMAGE of - is\n"
    "standard input.\n"
    "\n"
    "  -f          stay in the foreground\n"
    "  -o OPTIONS  mount options for FUSE, as allow_other (ro always holds)\n"
    "  --          ends the options\n"
    "  -h, --help  show this help\n"
    "  --version   show the version and licence\n"
    "\n"
    "The manual page, tavikmount(1), tells the folder, the messages and the statuses.\n";

constexpr command_text command = {"tavikmount", usage_line, help_text};

// The status of a folder that could not be mounted or served.
constexpr int not_mounted = -6;

// The folder: one file for each place in it, the last entry's there, with
// where its bytes start in the image.
struct disk_folder {
    served_folder served;
    std::vector<uint64_t> starts;
};

// Walks the directory once, telling each entry's problems, and where it
// could not be read to its end, that too: what it gave is mounted all the
// same.
void take_files(const image& img, disk_folder& folder)
{
    std::unordered_map<std::string, size_t> at_place;
    entry_problems problems;
    const walk_end end = walk_directory(img, [&](const walked_entry& e) {
        std::string kept;
        for (const std::string& problem : problems.of(e)) {
            report(e.entry.name, "%s", problem.c_str());
            kept.append(problem).append("\n");
        }
        const auto [place, first] = at_place.try_emplace(file_place(e), folder.served.files.size());
        served_file file{e.file, e.held, std::move(kept)};
        if (first) {
            folder.served.files.push_back(std::move(file));
            folder.starts.push_back(e.start);
        } else { // a later entry of the place replaces the earlier one's file
            folder.served.files[place->second] = std::move(file);
            folder.starts[place->second] = e.start;
        }
    });
    if (!end.whole())
        report_path(img.path, "%s", walk_problem(end).c_str());
}

} // namespace

int tavikmount(int argc, char** argv)
{
    begin_command(command);
    bool foreground = false;
    std::vector<std::string> fuse_options;
    int first;
    int status;
    const auto take = [&](std::string_view option) {
        foreground = foreground || option == "-f";
        return option == "-f";
    };
    const auto take_value = [&](char, const char* value) { fuse_options.emplace_back(value); };
    if (!read_options(command, argc, argv, take, "o", take_value, first, status))
        return status;
    if (argc - first != 2)
        return usage_error(command);
    const char* path = argv[first];
    const char* mountpoint = argv[first + 1];

    image img;
    const disk_problem problem = open_operand_disk(path, img);
    if (problem.status != 0) {
        report_path(path, "%s", problem.reason.c_str());
        return problem.status;
    }
    disk_folder folder;
    take_files(img, folder);
    folder.served.times_of = img.fd;
    folder.served.read = [&img, &folder](size_t index, uint64_t offset, unsigned char* into, size_t length) {
        // Fewer bytes than the file's size promised: the image has shrunk.
        return read_image(img, folder.starts[index] + offset, into, length) == static_cast<long>(length);
    };

    switch (serve_folder(folder.served, path, mountpoint, fuse_options, foreground)) {
    case serve_result::served:
        return 0;
    case serve_result::bad_options:
        warn("Try '%s --help'.\n", command.name);
        return -1;
    case serve_result::no_mountpoint:
        report_path(mountpoint, "%s", std::strerror(errno));
        return not_mounted;
    case serve_result::cannot_mount:
        report_path(mountpoint, "can't mount the folder");
        return not_mounted;
    case serve_result::failed:
        report_path(mountpoint, "can't serve the folder: %s", std::strerror(errno));
        return not_mounted;
    }
    return not_mounted;
}
