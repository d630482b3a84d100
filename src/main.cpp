// tavikcut: extract every file of a raw disk image into the current directory.
#include "tavikcut.h"

int main(int argc, char** argv)
{
    // The status a POSIX shell sees, 0 to 255, on every host: Windows would
    // pass -2 on whole, which cmd's "if errorlevel 1" takes for a success.
    return tavikcut(argc, argv) & 0xFF;
}
