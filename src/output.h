// The output: each file created in the current directory and written whole,
// or reported and left out; an earlier file at its name replaced only by a
// whole new one; the image never replaced.
#pragma once

#include "host.h"
#include "image.h"
#include "layout.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

// What extracting an entry's file came to.
struct extracted {
    const char* name;     // the name written, or null: nothing new was left, and why has been reported
    uint64_t length;      // the bytes written, fewer than asked where the image ends first
    bool in_place;        // written into the earlier file itself: the folder let no new file replace it
    std::string reached;  // the name of a file of this run's that the name reached by another spelling, and replaced
};

// Files this run wrote, by identity, with the name each was written under:
// every one that holds the whole image, which its bytes alone would take for
// the image itself, and, where names have aliases, every one, so that a later
// entry whose name reaches it by another spelling is told.
using written_files = std::map<std::pair<uint64_t, uint64_t>, std::string>;

// Creates a file holding length bytes of the image from start under file,
// the host's name for the name as built, or, where the volume refuses that,
// under its portable substitute, made in portable. A file already at the
// name is replaced by a whole new one, made beside it and renamed over it,
// and is kept where the new one fails. written is the run's record, kept
// up to date.
extracted extract(const char* built, const char* file, char (&portable)[name_buffer_size], const image& img,
                  uint64_t start, uint64_t length, written_files& written);
