// A range of the image copied into an open output file: by the kernel where
// it can, through positional reads and writes where it cannot.
#pragma once

#include "image.h"

#include <cstdint>

// Where copying a range ended: every byte there was, or a failure.
struct copy_outcome {
    uint64_t copied;
    enum { whole, read_failed, write_failed } how;
    int error;
};

// Copies length bytes of the image from start to the end of fd, fewer where
// the image ends first; the way is chosen anew for each file.
copy_outcome copy_range(const image& img, uint64_t start, uint64_t length, int fd);
