// What every command's main does: its operands, on Windows taken from
// UTF-16 as WTF-8, handed to the command's run, and its status returned as
// a POSIX shell sees it, 0 to 255, on every host (Windows would pass -2
// whole, which cmd's "if errorlevel 1" takes for a success).
#pragma once

#include "encoding.h"

#include <cwchar>
#include <string>
#include <vector>

using command_run = int (*)(int, char**);

inline int run_command(command_run run, int argc, char** argv)
{
    return run(argc, argv) & 0xFF;
}

// Each operand is taken whole and never through a code page, which would
// turn a character it lacks into a "best fit" (a fullwidth solidus into a
// separator) or a '?'.
inline int run_command(command_run run, int argc, wchar_t** wide_argv)
{
    std::vector<std::string> operands;
    std::vector<char*> argv;
    for (int i = 0; i < argc; ++i)
        operands.push_back(wtf8_from_utf16(std::u16string(wide_argv[i], wide_argv[i] + std::wcslen(wide_argv[i]))));
    for (std::string& operand : operands)
        argv.push_back(operand.data());
    argv.push_back(nullptr);
    return run_command(run, argc, argv.data());
}
