// The output: each file created afresh in the current directory and written
// whole, or reported and left out; the image never replaced.
#pragma once

#include "host.h"
#include "image.h"
#include "layout.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// What extracting an entry's file came to.
struct extracted {
    const char* name; // the name written, or null: nothing was left, and why has been reported
    uint64_t length;  // the bytes written, fewer than asked where the image ends first
};

// Creates a file holding length bytes of the image from start under file,
// the host's name for the name as built, or, where the volume refuses that,
// under its portable substitute, made in portable. copies holds the files
// this run wrote with the whole image as their data: those a later entry may
// replace.
extracted extract(const char* built, const char* file, char (&portable)[name_buffer_size], const image& img,
                  uint64_t start, uint64_t length, std::vector<file_id>& copies);
