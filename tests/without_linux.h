// Included first when the rooms are compiled as a POSIX host without
// Linux's own calls would compile them (macOS, the BSDs): with __linux__
// undefined on the command line, and no O_TMPFILE.
#include <fcntl.h>
#undef O_TMPFILE
