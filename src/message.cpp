// Diagnostics and the final check of standard output.
#include "message.h"

#include "listing.h"
#include "names.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

void report(const char* name, const char* format, ...)
{
    flush_listing();
    std::fprintf(stderr, "tavikcut: %s: ", show_name(name, shown::escaped).c_str());
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// The listing may have failed at any point, and the messages written through
// stdio too; the first reason is the one given.
bool finish_stdout()
{
    flush_listing();
    int err = listing_error();
    if (std::fflush(stdout) != 0 && err == 0)
        err = errno;
    if (err == 0 && !std::ferror(stdout))
        return true;
    std::fprintf(stderr, "tavikcut: standard output: %s\n", err != 0 ? std::strerror(err) : "write error");
    return false;
}
