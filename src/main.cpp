// tavikcut: extract every file of a raw disk image into the current directory.
#include "tavikcut.h"

#ifdef _WIN32
#include "encoding.h"

#include <cwchar>
#include <string>
#include <vector>
#endif

// The status a POSIX shell sees, 0 to 255, on every host: Windows would
// pass -2 on whole, which cmd's "if errorlevel 1" takes for a success.
#ifdef _WIN32
// Windows hands the operands over as UTF-16; each is taken whole, as WTF-8,
// and never through a code page, which would turn a character it lacks
// into a "best fit" (a fullwidth solidus into a separator) or a '?'.
int wmain(int argc, wchar_t** wide_argv)
{
    std::vector<std::string> operands;
    std::vector<char*> argv;
    for (int i = 0; i < argc; ++i)
        operands.push_back(wtf8_from_utf16(std::u16string(wide_argv[i], wide_argv[i] + std::wcslen(wide_argv[i]))));
    for (std::string& operand : operands)
        argv.push_back(operand.data());
    argv.push_back(nullptr);
    return tavikcut(argc, argv.data()) & 0xFF;
}
#else
int main(int argc, char** argv)
{
    return tavikcut(argc, argv) & 0xFF;
}
#endif
