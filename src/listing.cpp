// The listing's buffer, shared with the interrupt handler.
#include "listing.h"

#include "host.h"
#include "names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Room for the longest line: a name of at most 12 bytes and four fields.
constexpr size_t line_size = 128;

int first_error = 0;

} // namespace

void list_entry(const dir_entry& entry, bool terminal)
{
    if (first_error != 0)
        return;
    char line[line_size];
    const int n = std::snprintf(line, sizeof line, "%s\tsec:0x%04x size:0x%04x ofs:%04x ofs2:%04x\n",
                                terminal ? show_name(entry.name, shown::terminal).c_str() : entry.name, entry.sec,
                                entry.size, entry.ofs, entry.ofs2);
    const size_t length = std::min(static_cast<size_t>(std::max(n, 0)), sizeof line - 1);
    if (static_cast<size_t>(listing_filled) + length > listing_buffer_size)
        flush_listing();
    if (first_error != 0)
        return;
    std::memcpy(listing_buffer + listing_filled, line, length);
    listing_filled = listing_filled + static_cast<sig_atomic_t>(length); // from here on, an interrupt writes it out
    if (terminal)
        flush_listing();
}

void flush_listing()
{
    hold_interrupts();
    while (first_error == 0 && listing_written < listing_filled) {
        const auto held = static_cast<size_t>(listing_filled - listing_written);
        long n = write_standard_output(listing_buffer + listing_written, held);
        if (n > 0) {
            listing_written = listing_written + static_cast<sig_atomic_t>(n);
        } else if (n == -1 && errno == EINTR) { // a write blocked on a pipe gives way to an interrupt
            release_interrupts();
            hold_interrupts();
        } else {
            first_error = n == 0 ? EIO : errno;
        }
    }
    listing_written = 0;
    listing_filled = 0;
    release_interrupts();
}

int listing_error()
{
    return first_error;
}
