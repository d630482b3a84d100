// The beginning every command shares.
#include "command.h"

#include "host.h"
#include "message.h"

#include <clocale>
#include <cstring>

namespace {

constexpr const char* licence_text = "Copyright (c) 2026 the tavikcut authors\n"
                                     "MIT License: free to use, copy, change and share; there is NO WARRANTY.\n";

// Answers --help or --version; false for any other word.
bool answered(const command_text& command, std::string_view word, int& status)
{
    // -h is accepted here as well. Only answer_sole_option refuses it.
    if (word == "-h" || word == "--help")
        say("%s%s", command.usage, command.help);
    else if (word == "--version")
        say("%s %s\n%s", command.name, TAVIKCUT_VERSION, licence_text);
    else
        return false;
    // The status is 0 when finish_stdout succeeds and -1 otherwise, so a help text that could not
    // be written fails the run.
    status = finish_stdout() ? 0 : -1;
    return true;
}

} // namespace

void begin_command(const command_text& command)
{
    set_program_name(command.name);
    set_up_host();
    // What counts as a printable character in a name, for the terminal and
    // the diagnostics, and a character in a pattern.
    std::setlocale(LC_CTYPE, "");
}

bool answer_sole_option(const command_text& command, int argc, char** argv, int& status)
{
    // "tavikcut --help" is answered, but "tavikcut -h" is not. The run then goes on with "-h" as
    // the image operand.
    return argc == 2 && std::strcmp(argv[1], "-h") != 0 && answered(command, argv[1], status);
}

bool read_options(const command_text& command, int argc, char** argv,
                  const std::function<bool(std::string_view)>& take, int& first, int& status)
{
    return read_options(command, argc, argv, take, "", nullptr, first, status);
}

bool read_options(const command_text& command, int argc, char** argv,
                  const std::function<bool(std::string_view)>& take, std::string_view valued,
                  const std::function<void(char, const char*)>& take_value, int& first, int& status)
{
    // When the loop ends, first is the index of the first operand, or argc when there is none.
    for (first = 1; first < argc; ++first) {
        const std::string_view word = argv[first];
        if (word == "--") {
            // The "--" itself is skipped, so the next word is an operand even if it starts with
            // '-'.
            ++first;
            break;
        }
        // A lone "-" or any word not starting with '-' ends the options and is the first operand.
        if (word.size() < 2 || word[0] != '-')
            break;
        // A help or version word ends the run here, with status already set by answered.
        if (answered(command, word, status))
            return false;
        // Only single-dash words can take values. With valued "o", "-ofile" passes "file", and "-o
        // file" uses up both words.
        if (word[1] != '-' && valued.find(word[1]) != std::string_view::npos) {
            if (word.size() > 2) {
                take_value(word[1], argv[first] + 2);
            } else if (first + 1 < argc) {
                take_value(word[1], argv[first + 1]);
                ++first;
            } else {
                status = usage_error(command);
                return false;
            }
            continue;
        }
        if (!take(word)) {
            // The unknown word is quoted through reported_path, as paths in messages are.
            status = usage_error(command, message_text("unknown option '%s'", reported_path(argv[first]).c_str()).c_str());
            return false;
        }
    }
    return true;
}

int usage_error(const command_text& command, const char* problem)
{
    if (problem == nullptr)
        warn("%s", command.usage);
    else
        warn("%s: %s\n", command.name, problem);
    warn("Try '%s --help'.\n", command.name);
    // Every usage error returns -1, which run_command turns into 255.
    return -1;
}
