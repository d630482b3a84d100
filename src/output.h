// The output: each file created afresh in the current directory and written
// whole, or reported and left out; the image never replaced.
#pragma once

#include "host.h"
#include "layout.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The image in memory and the file it came from.
struct image_view {
    const unsigned char* bytes;
    uint64_t length;
    file_id id;
};

// Creates a file holding data under file, the host's name for the name as
// built, or, where the volume refuses that, under its portable substitute,
// made in portable. Returns the name written, or null; every failure has
// been reported, and nothing is left under either name. copies holds the
// files this run wrote with the whole image as their data: those a later
// entry may replace.
const char* extract(const char* built, const char* file, char (&portable)[name_buffer_size],
                    const unsigned char* data, size_t length, const image_view& image,
                    std::vector<file_id>& copies);
