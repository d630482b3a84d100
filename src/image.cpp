// Opening and reading the image.
#include "image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// First buffer size for an image whose length is not known in advance.
constexpr size_t unknown_length_chunk = 64 * 1024;

// Reads fd to its end into a buffer that grows as the data comes. Whether
// more follows a full buffer is asked with a read into a small spare buffer,
// so no buffer is ever larger than the largest image. errno tells why it
// failed.
load_result read_whole(int fd, image& img)
{
    size_t capacity = unknown_length_chunk;
    img.bytes.reset(static_cast<unsigned char*>(std::malloc(capacity)));
    if (!img.bytes) {
        errno = ENOMEM;
        return load_result::no_memory;
    }

    unsigned char spare[4096];
    size_t length = 0;
    for (;;) {
        const bool full = length == capacity;
        unsigned char* into = full ? spare : img.bytes.get() + length;
        long n = read_some(fd, into, full ? sizeof spare : capacity - length);
        if (n == -1)
            return load_result::cannot_read;
        if (n == 0)
            break;
        auto got = static_cast<size_t>(n);
        if (full) {
            if (got > max_held_length - length) {
                errno = EFBIG;
                return load_result::too_large;
            }
            size_t grown = std::min<size_t>(std::max({capacity * 2, length + got}), max_held_length);
            auto* larger = static_cast<unsigned char*>(std::realloc(img.bytes.get(), grown));
            if (larger == nullptr) {
                errno = ENOMEM;
                return load_result::no_memory;
            }
            (void)img.bytes.release(); // realloc has freed or kept it as larger
            img.bytes.reset(larger);
            capacity = grown;
            std::memcpy(larger + length, spare, got);
        }
        length += got;
    }
    img.length = length;
    return load_result::loaded;
}

} // namespace

image::~image()
{
    if (fd != -1)
        (void)close_file(fd); // only read
}

load_result load_image(const char* path, image& img, bool from_standard_input)
{
    img.path = path;
    int fd = from_standard_input ? open_standard_input() : open_for_reading(path);
    if (fd == -1) { // where a folder cannot be opened at all, it is still a path that can't be read
        if (from_standard_input || !is_folder(path))
            return load_result::cannot_open;
        errno = EISDIR;
        return load_result::cannot_read;
    }

    file_info info;
    const bool inspected = inspect(fd, info);
    if (!inspected || info.type == file_type::folder) {
        const int error = inspected ? EISDIR : errno;
        (void)close_file(fd);
        errno = error;
        return load_result::cannot_read;
    }
    img.id = info.id;
    img.identity_reliable = identities_reliable(fd);
    // A regular file that says it is empty may still hold bytes, as those of
    // /proc do: it is read as a stream, to its real end.
    if (info.type == file_type::block_device || (info.type == file_type::regular && info.length > 0)) {
        img.fd = fd;
        img.length = info.length;
        return load_result::loaded;
    }
    const load_result result = read_whole(fd, img);
    const int error = errno;
    (void)close_file(fd); // only read, and all of it
    errno = error;
    return result;
}

long read_image(const image& img, uint64_t offset, unsigned char* into, size_t length)
{
    if (img.fd == -1) {
        size_t n = offset < img.length ? static_cast<size_t>(std::min<uint64_t>(length, img.length - offset)) : 0;
        if (n > 0)
            std::memcpy(into, img.bytes.get() + offset, n);
        return static_cast<long>(n);
    }
    // A positional read may return less than asked and more after it.
    size_t done = 0;
    while (done < length) {
        long n = read_at(img.fd, offset + done, into + done, length - done);
        if (n == -1)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

signature check_signature(const image& img)
{
    unsigned char found[sizeof disk_signature];
    if (img.length < signature_end)
        return signature::absent;
    long n = read_image(img, signature_offset, found, sizeof found);
    if (n == -1)
        return signature::unreadable;
    return n == sizeof found && is_signature(found) ? signature::present : signature::absent;
}

const unsigned char* directory_reader::entry_at(uint64_t offset)
{
    if (offset + entry_size > img_.length)
        return nullptr;
    if (offset >= start_ && offset + entry_size <= start_ + filled_)
        return window_ + (offset - start_);
    // A window that fails to read may hold a bad spot past the directory's
    // end: the entry alone is read before giving up, and so is every entry
    // up to that window's end, so that a spot that failed is not read again.
    size_t length = offset < failed_end_ ? entry_size : static_cast<size_t>(std::min<uint64_t>(window_size, img_.length - offset));
    start_ = offset;
    filled_ = 0;
    long n = read_image(img_, offset, window_, length);
    if (n == -1 && length > entry_size) {
        failed_end_ = offset + length;
        n = read_image(img_, offset, window_, entry_size);
    }
    if (n == -1) {
        error_ = errno;
        return nullptr;
    }
    filled_ = static_cast<size_t>(n);
    if (filled_ < entry_size) {
        cut_short_ = true;
        return nullptr;
    }
    return window_;
}
