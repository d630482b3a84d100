// What the web host offers its page besides the host's interface: the image
// the page gave, read by position, and what the commands wrote to standard
// output, taken as the page's answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the commands wrote to standard output since it was last taken.
std::string take_standard_output();

// Makes room for so many bytes of standard output, so that a large file's
// bytes are not copied, and the memory they held kept, as they come.
void expect_standard_output(size_t bytes);

// The lines the commands wrote to standard error since they were last
// taken, as text: names and paths escaped as a console shows them.
std::string take_standard_error();

// How many bytes of the image have been read since the page opened it.
uint64_t image_bytes_read();
