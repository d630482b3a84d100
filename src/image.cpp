// Loading the image: a regular file into a buffer of its length, anything
// else (a pipe) into a buffer that grows as its data comes.
#include "image.h"

#include "layout.h"

#include <algorithm>
#include <cstring>

namespace {

// The largest image the signed 32-bit length can describe.
constexpr size_t max_image_length = INT32_MAX;

// First buffer size for an image whose length is not known in advance.
constexpr size_t unknown_length_chunk = 64 * 1024;

// Reads fd to its end. A regular file's buffer has exactly its length and is
// populated before the read; a pipe's grows as its data comes. Whether more
// follows a full buffer is asked with a read into a small spare buffer, so no
// buffer is ever larger than the largest image.
load_result read_image(int fd, bool length_known, size_t known_length, loaded_image& image)
{
    size_t capacity = length_known ? known_length : unknown_length_chunk;
    image.bytes.reset(static_cast<unsigned char*>(std::malloc(std::max<size_t>(capacity, 1))));
    if (!image.bytes)
        return load_result::no_memory;
    if (length_known)
        populate(image.bytes.get(), capacity);

    unsigned char spare[4096];
    size_t length = 0;
    for (;;) {
        const bool full = length == capacity;
        unsigned char* into = full ? spare : image.bytes.get() + length;
        size_t room = full ? sizeof spare : capacity - length;
        long n = read_some(fd, into, room);
        if (n == -1)
            return load_result::cannot_read;
        if (n == 0)
            break;
        auto got = static_cast<size_t>(n);
        if (full) {
            if (got > max_image_length - length)
                return load_result::too_large;
            size_t grown = std::min<size_t>(std::max({capacity * 2, length + got, unknown_length_chunk}), max_image_length);
            auto* larger = static_cast<unsigned char*>(std::realloc(image.bytes.get(), grown));
            if (larger == nullptr)
                return load_result::no_memory;
            (void)image.bytes.release(); // realloc has freed or kept it as larger
            image.bytes.reset(larger);
            capacity = grown;
            std::memcpy(larger + length, spare, got);
        }
        length += got;
    }
    image.length = static_cast<int32_t>(length);
    return load_result::loaded;
}

} // namespace

load_result load_image(const char* path, loaded_image& image)
{
    int fd = open_image(path);
    if (fd == -1) // where a folder cannot be opened at all, it is still a path that can't be read
        return is_folder(path) ? load_result::cannot_read : load_result::cannot_open;

    load_result result;
    file_info info;
    if (!inspect(fd, info) || info.type == file_type::folder) {
        result = load_result::cannot_read;
    } else if (info.type == file_type::regular && info.length > max_image_length) {
        result = load_result::too_large;
    } else {
        image.id = info.id;
        result = read_image(fd, info.type == file_type::regular, static_cast<size_t>(info.length), image);
    }
    (void)close_file(fd); // read only: all it held has been read
    return result;
}

bool has_signature(const loaded_image& image)
{
    if (static_cast<uint32_t>(image.length) < signature_end)
        return false;
    return is_signature(image.bytes.get() + signature_offset);
}
