// The output: each file created in the current directory and written whole,
// or reported and left out; an earlier file at its name replaced only by a
// whole new one; the image never replaced.
#pragma once

#include "host.h"
#include "image.h"
#include "layout.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// What extracting an entry's file came to.
struct extracted {
    const char* name; // the name written, or null: nothing new was left, and why has been reported
    uint64_t length;  // the bytes written, fewer than asked where the image ends first
    bool in_place;    // written into the earlier file itself: the folder let no new file replace it
};

// Creates a file holding length bytes of the image from start under file,
// the host's name for the name as built, or, where the volume refuses that,
// under its portable substitute, made in portable. A file already at the
// name is replaced by a whole new one, made beside it and renamed over it,
// and is kept where the new one fails. copies holds the files
// this run wrote with the whole image as their data: those a later entry may
// replace.
extracted extract(const char* built, const char* file, char (&portable)[name_buffer_size], const image& img,
                  uint64_t start, uint64_t length, std::vector<file_id>& copies);
