// Messages: the text on standard output besides the listing, the
// diagnostics about single files on standard error, and the final check of
// standard output. On a Windows console they are written as characters.
#pragma once

#include <string>

// The command whose diagnostics these are, which names them: "tavikcut"
// until a command says otherwise.
void set_program_name(const char* name);

// Text made as printf makes it.
[[gnu::format(printf, 1, 2)]] std::string message_text(const char* format, ...);

// Text on standard error, as it stands: what loading the image met, where
// standard output carries the files.
[[gnu::format(printf, 1, 2)]] void warn(const char* format, ...);

// Text on standard output: the usage, the help and what loading the image
// met.
[[gnu::format(printf, 1, 2)]] void say(const char* format, ...);

// One line on standard error, "tavikcut: NAME: ...", with the entry's name
// escaped. It follows the listing line of the entry it is about, so the
// listing is flushed first.
[[gnu::format(printf, 2, 3)]] void report(const char* name, const char* format, ...);

// The line report would write, made ahead, for the interrupt handler to
// write as it stands.
[[gnu::format(printf, 2, 3)]] std::string report_text(const char* name, const char* format, ...);

// The same about the image, named by its path.
[[gnu::format(printf, 2, 3)]] void report_path(const char* path, const char* format, ...);

// A name as the lines on standard error show it, for a report's text.
std::string reported_name(const char* name);

// A path, or any word of the command line, as the lines on standard error
// show it.
std::string reported_path(const char* path);

// The image's path as a message on the stream gives it: escaped as a
// report's path is where the stream is a terminal, which would act on its
// bytes; as given into a file or a pipe, whose readers take it back whole.
std::string path_on(int stream, const char* path);

// Flushes the listing and says whether all of it, and every other text on
// standard output, was written; if not, says why on standard error.
bool finish_stdout();
