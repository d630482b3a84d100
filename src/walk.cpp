// The directory walk.
#include "walk.h"

#include "layout.h"
#include "listing.h"
#include "message.h"
#include "names.h"
#include "output.h"

#include <algorithm>
#include <cstring>

bool write(const image& img, [[maybe_unused]] const char* prefix)
{
    const bool terminal = listing_on_terminal();
    bool all_whole = true;
    char file[name_buffer_size];
    char portable[name_buffer_size];
    written_files written;
    directory_reader directory(img);

    for (uint64_t at = directory_offset;; at += entry_size) {
        const unsigned char* bytes = directory.entry_at(at);
        if (bytes == nullptr) {
            if (directory.error() != 0) {
                report_path(img.path, "can't read the directory: %s", std::strerror(directory.error()));
                all_whole = false;
            } else if (directory.cut_short()) {
                report_path(img.path, "the image ended before its directory did");
                all_whole = false;
            }
            break;
        }
        if (is_end_marker(bytes))
            break;

        const dir_entry entry = decode_entry(bytes);
        list_entry(entry, terminal);

        const uint64_t start = data_start(entry);
        const int32_t data_length = ::data_length(entry);
        const uint64_t wanted = data_length < 0 ? 0 : static_cast<uint64_t>(data_length);
        const uint64_t available = start < img.length ? img.length - start : 0;

        substitute(entry.name, host_rules, file);
        const extracted out = extract(entry.name, file, portable, img, start, std::min(wanted, available), written);
        if (out.name == nullptr) {
            all_whole = false;
            continue;
        }
        if (std::strcmp(out.name, entry.name) != 0) {
            report(entry.name, "written as %s", reported_name(out.name).c_str());
            all_whole = false;
        }
        if (!out.reached.empty()) {
            report(entry.name, "replaced %s, an earlier entry's file that this name reaches too",
                   reported_name(out.reached.c_str()).c_str());
            all_whole = false;
        }
        if (out.in_place) {
            report(entry.name, "written in place: the folder lets no new file replace the earlier one");
            all_whole = false;
        }
        if (data_length < 0) {
            report(entry.name, "negative data length %d: created empty", static_cast<int>(data_length));
            all_whole = false;
        } else if (out.length < wanted) {
            report(entry.name, "data runs past the end of the image: wrote %llu of %llu bytes",
                   static_cast<unsigned long long>(out.length), static_cast<unsigned long long>(wanted));
            all_whole = false;
        }
    }
    return all_whole;
}
