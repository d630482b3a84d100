// The beginning every command shares.
#include "command.h"

#include "host.h"
#include "message.h"

#include <clocale>
#include <cstring>

namespace {

constexpr const char* licence_text = "Copyright (c) 2026 the tavikcut authors\n"
                                     "MIT License: free to use, copy, change and share; there is NO WARRANTY.\n";

} // namespace

bool begin_command(const char* name, void (*usage)(), const char* help_text, int argc, char** argv, int& status)
{
    set_program_name(name);
    set_up_host();
    // What counts as a printable character in a name, for the terminal and
    // the diagnostics.
    std::setlocale(LC_CTYPE, "");

    if (argc != 2)
        return false;
    if (std::strcmp(argv[1], "--help") == 0) {
        usage();
        say("%s", help_text);
    } else if (std::strcmp(argv[1], "--version") == 0) {
        say("%s %s\n%s", name, TAVIKCUT_VERSION, licence_text);
    } else {
        return false;
    }
    status = finish_stdout() ? 0 : -1;
    return true;
}
