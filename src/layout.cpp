// Decoding of the disk's signature and directory entries.
#include "layout.h"

#include <cstring>

namespace {

// Fields of a directory entry, as offsets into it.
constexpr uint32_t name_length = 8;
constexpr uint32_t extension_offset = 8;
constexpr uint32_t extension_length = 3;
constexpr uint32_t sec_offset = 11;
constexpr uint32_t size_offset = 13;
constexpr uint32_t ofs_offset = 15;
constexpr uint32_t ofs2_offset = 17;

// The name field up to its first space, a dot, and the extension as stored.
// The buffer is zero-filled, so a NUL byte in either field ends the name.
void build_name(const unsigned char* entry, char (&name)[name_buffer_size])
{
    std::memset(name, 0, sizeof name);
    size_t n = 0;
    while (n < name_length && entry[n] != ' ') {
        name[n] = static_cast<char>(entry[n]);
        ++n;
    }
    name[n++] = '.';
    std::memcpy(name + n, entry + extension_offset, extension_length);
}

} // namespace

bool is_signature(const unsigned char* bytes)
{
    return std::memcmp(bytes, disk_signature, sizeof disk_signature) == 0;
}

uint16_t get_wordbe(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] + 256 * p[1]);
}

bool is_end_marker(const unsigned char* entry)
{
    return entry[0] == 0x00;
}

dir_entry decode_entry(const unsigned char* entry)
{
    dir_entry e{};
    e.sec = get_wordbe(entry + sec_offset);
    e.size = get_wordbe(entry + size_offset);
    e.ofs = get_wordbe(entry + ofs_offset);
    e.ofs2 = get_wordbe(entry + ofs2_offset);
    build_name(entry, e.name);
    return e;
}

uint32_t data_start(const dir_entry& e)
{
    return e.sec * sector_size + e.ofs;
}

int32_t data_length(const dir_entry& e)
{
    return static_cast<int32_t>((e.size - 1) * sector_size + e.ofs2);
}
