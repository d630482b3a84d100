// The image: the disk image file, read whole into memory.
#pragma once

#include "host.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

// The buffer comes from malloc, so that a pipe's buffer can grow with
// realloc, which moves a large block by remapping it rather than by holding
// the old and the new copy at once.
struct free_bytes {
    void operator()(unsigned char* p) const { std::free(p); }
};

struct loaded_image {
    std::unique_ptr<unsigned char[], free_bytes> bytes;
    int32_t length;
    file_id id;
};

enum class load_result { loaded, cannot_open, cannot_read, too_large, no_memory };

// Reads the whole file at path into image.
load_result load_image(const char* path, loaded_image& image);

// Whether the image carries the disk's signature.
bool has_signature(const loaded_image& image);
