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
    char line[line_size];
    const int n = std::snprintf(line, sizeof line, "%s\tsec:0x%04x size:0x%04x ofs:%04x ofs2:%04x\n",
                                terminal ? show_name(entry.name, shown::terminal).c_str() : entry.name, entry.sec,
                                entry.size, entry.ofs, entry.ofs2);
    list_text({line, std::min(static_cast<size_t>(std::max(n, 0)), sizeof line - 1)}, terminal);
}

// Text that fits the buffer is never split between two writes.
void list_text(const std::string& text, bool terminal)
{
    if (static_cast<size_t>(listing_filled) + text.size() > listing_buffer_size)
        flush_listing();
    for (size_t done = 0; done < text.size() && first_error == 0;) {
        if (static_cast<size_t>(listing_filled) == listing_buffer_size)
            flush_listing();
        const size_t n = std::min(text.size() - done, listing_buffer_size - static_cast<size_t>(listing_filled));
        std::memcpy(listing_buffer + listing_filled, text.data() + done, n);
        listing_filled = listing_filled + static_cast<sig_atomic_t>(n); // from here on, an interrupt writes it out
        done += n;
    }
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
