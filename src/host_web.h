// What the web host offers its page besides the host's interface: the image
// the page gave, read by position, and what the commands wrote to standard
// output, taken as the page's answer.
#pragma once

#include <cstdint>
#include <string>

// What the commands wrote to standard output since it was last taken.
std::string take_standard_output();

// How many bytes of the image have been read since the page opened it.
uint64_t image_bytes_read();
