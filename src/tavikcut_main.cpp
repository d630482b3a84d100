// tavikcut: extract every file of a raw disk image into the current directory.
#include "command_main.h"
#include "tavikcut.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    return run_command(tavikcut, argc, argv);
}
