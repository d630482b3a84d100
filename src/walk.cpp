// The directory walk.
#include "walk.h"

#include "host.h"
#include "message.h"
#include "names.h"

#include <algorithm>

// Reads the entries from directory_offset, entry_size bytes apart, and hands each to visit until
// the reader gives no entry or an end marker. A walk is cut short only when the reader stopped
// without an error.
walk_end walk_directory(const image& img, const std::function<void(const walked_entry&)>& visit)
{
    directory_reader directory(img);
    for (uint64_t at = directory_offset;; at += entry_size) {
        const unsigned char* bytes = directory.entry_at(at);
        if (bytes == nullptr)
            return {directory.error(), directory.error() == 0 && directory.cut_short()};
        if (is_end_marker(bytes))
            return {0, false};
        walked_entry e;
        e.entry = decode_entry(bytes);
        e.start = data_start(e.entry);
        e.length = data_length(e.entry);
        e.wanted = e.length < 0 ? 0 : static_cast<uint64_t>(e.length);
        // Held is what the image holds from start, capped at wanted, and zero when start lies at
        // or past the end: an image of 1000 bytes, start 900 and wanted 300 give held 100.
        e.held = std::min(e.wanted, e.start < img.length ? img.length - e.start : 0);
        substitute(e.entry.name, host_rules, e.file);
        visit(e);
    }
}

std::string file_place(const walked_entry& e)
{
    return folder_form(operand_form(e.file));
}

std::string walk_problem(const walk_end& end)
{
    if (end.error != 0)
        return message_text("can't read the directory: %s", std::strerror(end.error));
    // An empty string when the walk ended whole.
    return end.cut_short ? message_text("the image ended before its directory did") : "";
}
