// The walk: the directory read entry by entry, each entry's listing line
// printed and its file extracted into the current directory.
#pragma once

#include "image.h"

// Walks the image's directory. Returns whether every file came out whole
// under the name its listing line gives and the directory could be read to
// its end; each problem has been reported. The prefix is accepted for the
// command line's sake; output names come from the directory alone.
bool write(const image& img, const char* prefix);
