// tavikls: list the files of raw disk images, writing nothing.
#include "command_main.h"
#include "tavikls.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    return run_command(tavikls, argc, argv);
}
