// tavikmount: mount a raw disk image as a read-only folder, through FUSE.
#include "command_main.h"
#include "tavikmount.h"

int main(int argc, char** argv)
{
    return run_command(tavikmount, argc, argv);
}
