// How every command's run begins: its name for the diagnostics, the host
// set up, the user's locale, and --help and --version answered.
#pragma once

#include <functional>
#include <string_view>

// What a command says of itself.
struct command_text {
    const char* name;
    const char* usage; // the usage line, with its newline
    const char* help;  // what follows it in --help
};

// Begins the run of a command: its name for the diagnostics, the host set
// up and the user's locale taken.
void begin_command(const command_text& command);

// tavikcut's --help and --version, answered only as the sole operand: with
// more, the first operand is always the image, whatever its name. Returns
// whether the run ends there, with status set.
bool answer_sole_option(const command_text& command, int argc, char** argv, int& status);

// The options of tavikls and tavikcat, as such tools read them: each a word
// of its own, before the first operand ("-" is one, standard input), up to
// "--". -h, --help and --version are answered here; any other is handed to
// take, which says whether the command knows it. Returns whether the run
// goes on, with first set to the first operand; if not, status is set, and
// an unknown option has been told.
bool read_options(const command_text& command, int argc, char** argv,
                  const std::function<bool(std::string_view)>& take, int& first, int& status);

// The same, where the short options whose letters valued holds each take a
// value: the rest of their word (-oVALUE), or else the next word (-o
// VALUE), handed to take_value with the letter. One without its value
// gets the usage line, as a command line without its operands does.
bool read_options(const command_text& command, int argc, char** argv,
                  const std::function<bool(std::string_view)>& take, std::string_view valued,
                  const std::function<void(char, const char*)>& take_value, int& first, int& status);

// A command line that cannot run, on standard error: "NAME: problem", or
// the usage line where there is none, then where help is found. Returns
// the status of a usage error, -1.
int usage_error(const command_text& command, const char* problem = nullptr);
