// A whole run of tavikls, from its operands to its exit status: the files
// of each image listed, and nothing written.
#pragma once

int tavikls(int argc, char** argv);
