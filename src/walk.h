// The walk: the directory read entry by entry, each entry's listing line
// printed and its file extracted into the current directory.
#pragma once

#include "host.h"

#include <cstdint>

// Walks the directory of the image in memory. Returns whether every file
// came out whole under the name its listing line gives; each problem has
// been reported. The prefix is accepted for the command line's sake; output
// names come from the directory alone.
bool write(const unsigned char* image, int32_t length, const char* prefix, const file_id& image_id);
