// The image: the disk image file, read by position where it can be (a
// regular file, a block device) and then only where the signature, the
// directory and the files' ranges lie, or read whole into memory where it
// cannot (a pipe).
#pragma once

#include "host.h"
#include "layout.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

// A held image's buffer comes from malloc, so that a pipe's buffer can grow
// with realloc, which moves a large block by remapping it rather than by
// holding the old and the new copy at once.
struct free_bytes {
    void operator()(unsigned char* p) const { std::free(p); }
};

struct image {
    const char* path = nullptr; // as the user gave it, for messages
    int fd = -1; // read by position, or -1 where the bytes are held
    std::unique_ptr<unsigned char[], free_bytes> bytes;
    uint64_t length = 0;
    file_id id{0, 0, false};
    bool identity_reliable = false; // whether no other spelling of its name gives it another identity

    image() = default;
    image(const image&) = delete;
    image& operator=(const image&) = delete;
    ~image();
};

// The largest image held in memory: what the signed 32-bit length of the
// format's first readers could describe.
inline constexpr uint32_t max_held_length = INT32_MAX;

enum class load_result { loaded, cannot_open, cannot_read, too_large, no_memory };

// Opens the image at path, or standard input; one that cannot be read by
// position is read whole, up to max_held_length. Where it fails, errno
// tells why.
load_result load_image(const char* path, image& img, bool from_standard_input = false);

// Reads up to length bytes from the given offset; fewer only at the image's
// end (which may have moved since it was opened). -1 where the medium fails.
long read_image(const image& img, uint64_t offset, unsigned char* into, size_t length);

enum class signature { present, absent, unreadable };

signature check_signature(const image& img);

// The directory, read through a bounded window as the walk goes.
class directory_reader {
public:
    explicit directory_reader(const image& img) : img_(img) {}

    // The entry_size bytes of the entry at the given offset, or null where
    // no whole entry lies there: at the image's end, or where reading failed
    // (error() tells why) or found the image shorter than when it was opened
    // (cut_short()).
    const unsigned char* entry_at(uint64_t offset);
    int error() const { return error_; }
    bool cut_short() const { return cut_short_; }

private:
    static constexpr size_t window_size = 64 * 1024;
    const image& img_;
    unsigned char window_[window_size];
    uint64_t start_ = 0;
    size_t filled_ = 0;
    uint64_t failed_end_ = 0; // where the window that failed to read ended
    int error_ = 0;
    bool cut_short_ = false;
};
