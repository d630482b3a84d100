// The listing's buffer, shared with the interrupt handler.
#include "listing.h"

#include "host.h"
#include "shown.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

char listing_buffer[listing_buffer_size];
volatile sig_atomic_t listing_written = 0;
volatile sig_atomic_t listing_filled = 0;

namespace {

// Room for the longest line: a name of at most 12 bytes, which a console
// is given as up to 36 bytes of UTF-8, and four fields.
constexpr size_t line_size = 128;

int first_error = 0;

// Four hexadecimal digits of a 16-bit field, as %04x gives them; by hand,
// as printf would cost more than the rest of the line.
char* hex4(char* at, uint32_t value)
{
    static const char digits[] = "0123456789abcdef";
    for (int shift = 12; shift >= 0; shift -= 4)
        *at++ = digits[value >> shift & 0xF];
    return at;
}

char* put(char* at, const char* text)
{
    const size_t length = std::strlen(text);
    std::memcpy(at, text, length);
    return at + length;
}

} // namespace

void list_entry(const dir_entry& entry, bool terminal)
{
    const std::string name = terminal ? show_name(entry.name, shown::terminal) : entry.name;
    char line[line_size];
    char* at = line + std::min(name.size(), line_size / 2); // never more than 36 bytes
    std::memcpy(line, name.data(), static_cast<size_t>(at - line));
    at = hex4(put(at, "\tsec:0x"), entry.sec);
    at = hex4(put(at, " size:0x"), entry.size);
    at = hex4(put(at, " ofs:"), entry.ofs);
    at = put(hex4(put(at, " ofs2:"), entry.ofs2), "\n");
    list_text({line, static_cast<size_t>(at - line)}, terminal);
}

// Text that fits the buffer is never split between two writes.
void list_text(std::string_view text, bool terminal)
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
