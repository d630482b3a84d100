// Diagnostics and the final check of standard output.
#include "message.h"

#include "names.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

void report(const char* name, const char* format, ...)
{
    char shown_name[shown_name_size];
    std::fflush(stdout);
    std::fprintf(stderr, "tavikcut: %s: ", show_name(name, shown::escaped, shown_name));
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// The listing may have failed at any point; the stream's state tells.
bool finish_stdout()
{
    int err = std::fflush(stdout) == 0 ? 0 : errno;
    if (!std::ferror(stdout))
        return true;
    std::fprintf(stderr, "tavikcut: standard output: %s\n", err != 0 ? std::strerror(err) : "write error");
    return false;
}
