// tavikcat: send files of a raw disk image to standard output.
#include "command_main.h"
#include "tavikcat.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    return run_command(tavikcat, argc, argv);
}
