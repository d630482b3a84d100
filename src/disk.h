// A disk opened: the image loaded and its signature checked, or what says
// why not, as every command gives it.
#pragma once

#include "image.h"

#include <string>

// Why an image is no disk to walk, and the status that ends a run for it.
struct disk_problem {
    int status;          // 0 where the image is a disk; -2 where it cannot be had, -3 where it is not signed
    std::string message; // tavikcut's line on standard output: "illegal disk", "error: can't open PATH", ...
    std::string reason;  // the system's reason, or what the image lacks, for "PROGRAM: PATH: reason"
};

// Where an image comes from: its path, or standard input, as "-" means to
// tavikls and tavikcat.
enum class image_source { path, standard_input };

// The message names the image as shown_path, the path as the stream it
// goes to is to show it.
disk_problem open_disk(const char* path, image& img, const std::string& shown_path,
                       image_source source = image_source::path);
