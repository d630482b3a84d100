// The command line and the story of a run: the operands, the image loaded
// and its signature checked, the walk, and the final check of the listing.
#include "tavikcut.h"

#include "host.h"
#include "image.h"
#include "message.h"
#include "walk.h"

#include <clocale>
#include <cstdio>
#include <cstring>

namespace {

void usage()
{
    say("usage: tavikcut <filename> <prefix>\n");
}

constexpr const char* help_text =
    "Extracts every file of a raw disk image of 512-byte sectors, signed \"Tavik\" in\n"
    "sector 14, into the current directory, and lists each directory entry on\n"
    "standard output. The prefix is required and has no effect.\n"
    "\n"
    "  tavikcut --help     show this help\n"
    "  tavikcut --version  show the version and licence\n"
    "\n"
    "The manual page, tavikcut(1), tells the listing, the exit statuses, and what\n"
    "becomes of damaged images, unsafe names and interrupted runs.\n";

constexpr const char* version_text = "tavikcut " TAVIKCUT_VERSION "\n"
                                     "Copyright (c) 2026 the tavikcut authors\n"
                                     "MIT License: free to use, copy, change and share; there is NO WARRANTY.\n";

} // namespace

int tavikcut(int argc, char** argv)
{
    set_up_host();
    // What counts as a printable character in a name, for the terminal and
    // the diagnostics.
    std::setlocale(LC_CTYPE, "");

    // --help and --version only as the sole operand: with two operands, an
    // image may have any name.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        usage();
        say("%s", help_text);
        return finish_stdout() ? 0 : -1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        say("%s", version_text);
        return finish_stdout() ? 0 : -1;
    }
    if (argc < 3) {
        usage();
        return -1;
    }
    const char* path = argv[1];

    image img;
    switch (load_image(path, img)) {
    case load_result::loaded:
        break;
    case load_result::cannot_open:
        say("error: can't open %s\n", path);
        return -2;
    case load_result::cannot_read:
        say("error: can't read %s\n", path);
        return -2;
    case load_result::too_large:
        say("error: %s is too large\n", path);
        return -2;
    case load_result::no_memory:
        say("error: not enough memory for %s\n", path);
        return -2;
    }

    switch (check_signature(img)) {
    case signature::present:
        break;
    case signature::absent:
        say("illegal disk\n");
        return -3;
    case signature::unreadable:
        say("error: can't read %s\n", path);
        return -2;
    }

    bool all_whole = write(img, argv[2]);
    if (!finish_stdout())
        all_whole = false;
    return all_whole ? 0 : -4;
}
