// A whole run of tavikcat, from its operands to its exit status: files of
// an image sent to standard output.
#pragma once

int tavikcat(int argc, char** argv);
