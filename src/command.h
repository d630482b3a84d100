// How every command's run begins: its name for the diagnostics, the host
// set up, the user's locale, and --help and --version answered.
#pragma once

// Begins the run of the command name. --help (its usage line, then
// help_text) and --version are answered only as the sole operand: with
// more, an image may have any name. Returns whether the run ends there,
// with status set.
bool begin_command(const char* name, void (*usage)(), const char* help_text, int argc, char** argv, int& status);
