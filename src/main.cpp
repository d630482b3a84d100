// tavikcut: extract every file of a raw disk image into the current directory.
#include "tavikcut.h"

int main(int argc, char** argv)
{
    return tavikcut(argc, argv);
}
