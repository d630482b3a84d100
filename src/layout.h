// The disk's layout: the sector size, where the signature and the directory
// lie, and how a directory entry gives a file's name and byte range. Every
// fact of the format is one named constant here; nothing below reads a file.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t sector_size = 512;
inline constexpr char disk_signature[] = {'T', 'a', 'v', 'i', 'k'};
inline constexpr uint32_t signature_offset = 0x1C06; // byte 6 of sector 14
inline constexpr uint32_t signature_end = signature_offset + sizeof disk_signature;
inline constexpr uint32_t directory_offset = 0x1C11;
inline constexpr uint32_t entry_size = 20;

// Room for an output name (at most 12 bytes) and its terminator, with space
// to spare for a substitute that gains a '_' in front.
inline constexpr size_t name_buffer_size = 32;

// A directory entry, decoded: its four fields, widened, and its output name.
struct dir_entry {
    uint32_t sec, size, ofs, ofs2;
    char name[name_buffer_size];
};

// Whether the five bytes found at signature_offset are the signature.
bool is_signature(const unsigned char* bytes);

// Two bytes, low byte first.
uint16_t get_wordbe(const unsigned char* p);

// Whether the entry_size bytes of an entry mark the directory's end.
bool is_end_marker(const unsigned char* entry);

// The four fields and the output name of the entry_size bytes given.
dir_entry decode_entry(const unsigned char* entry);

// Where the entry's data starts on the disk: sec sectors and ofs bytes in.
// At most 0xFFFF * 512 + 0xFFFF, so it cannot overflow.
uint32_t data_start(const dir_entry& e);

// The entry's data length: size - 1 whole sectors and ofs2 bytes, as a
// signed 32-bit count; negative for size 0 with ofs2 under 512.
int32_t data_length(const dir_entry& e);
