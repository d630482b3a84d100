// The directory walk.
#include "walk.h"

#include "layout.h"
#include "message.h"
#include "names.h"
#include "output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

bool write(const unsigned char* image, int32_t length, [[maybe_unused]] const char* prefix, const file_id& image_id)
{
    const image_view view{image, static_cast<uint32_t>(length), image_id};
    const bool terminal = listing_on_terminal();
    bool all_whole = true;
    char file[name_buffer_size];
    char portable[name_buffer_size];
    char shown_name[shown_name_size];
    std::vector<file_id> copies;

    for (uint32_t pos = 0; directory_offset + uint64_t{pos} + entry_size <= view.length; pos += entry_size) {
        const unsigned char* bytes = image + directory_offset + pos;
        if (is_end_marker(bytes))
            break;

        const dir_entry entry = decode_entry(bytes);
        // Scripts read the listing from a file or pipe byte for byte; only a
        // terminal is spared the control characters a crafted name carries.
        std::printf("%s\tsec:0x%04x size:0x%04x ofs:%04x ofs2:%04x\n",
                    terminal ? show_name(entry.name, shown::terminal, shown_name) : entry.name, entry.sec, entry.size,
                    entry.ofs, entry.ofs2);

        const uint32_t start = data_start(entry);
        const int32_t data_length = ::data_length(entry);
        uint32_t wanted = data_length < 0 ? 0 : static_cast<uint32_t>(data_length);
        uint32_t available = start < view.length ? static_cast<uint32_t>(view.length - start) : 0;
        uint32_t taken = std::min(wanted, available);

        substitute(entry.name, host_rules, file);
        // The start may lie past the image; it is only used when bytes are taken.
        const char* written = extract(entry.name, file, portable, taken > 0 ? image + start : image, taken, view, copies);
        if (written == nullptr) {
            all_whole = false;
            continue;
        }
        if (std::strcmp(written, entry.name) != 0) {
            report(entry.name, "written as %s", show_name(written, shown::escaped, shown_name));
            all_whole = false;
        }
        if (data_length < 0) {
            report(entry.name, "negative data length %d: created empty", static_cast<int>(data_length));
            all_whole = false;
        } else if (taken < wanted) {
            report(entry.name, "data runs past the end of the image: wrote %u of %u bytes", taken, wanted);
            all_whole = false;
        }
    }
    return all_whole;
}
