// A whole run of tavikmount, from its operands to its exit status: the
// files tavikcut would write for an image, served as a read-only folder.
#pragma once

int tavikmount(int argc, char** argv);
