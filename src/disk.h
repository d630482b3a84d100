// A disk opened: the image loaded and its signature checked, or what says
// why not, as every command gives it.
#pragma once

#include "image.h"

#include <string>

// Why an image is no disk to walk.
enum class disk_failure { none, cannot_open, cannot_read, too_large, no_memory, unsigned_image };

struct disk_problem {
    disk_failure failure;
    int status;         // 0 where the image is a disk; -2 where it cannot be had, -3 where it is not signed
    std::string reason; // the system's reason, or what the image lacks, for "PROGRAM: PATH: reason"
};

// Loads the image at path and checks its signature.
disk_problem open_disk(const char* path, image& img);

// The same for an image operand of tavikls, tavikcat and tavikmount, where
// "-" is standard input, as tar's "-f -" is.
disk_problem open_operand_disk(const char* operand, image& img);
