// A whole run of the tool, from its operands to its exit status. main is a
// call to it; the fuzz target drives the same run.
#pragma once

int tavikcut(int argc, char** argv);
