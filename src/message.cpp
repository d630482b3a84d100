// Messages, and the final check of standard output.
#include "message.h"

#include "host.h"
#include "listing.h"
#include "shown.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char* program_name = "tavikcut";

// Why text first failed to reach a console on standard output, or 0; stdio
// keeps the errors of the rest.
int console_error = 0;

bool on_console(int stream)
{
    static const bool output = takes_characters(standard_output);
    static const bool error = takes_characters(standard_error);
    return stream == standard_output ? output : error;
}

// Text for a console goes to it as characters, other text through stdio.
void put(int stream, const std::string& text)
{
    if (!on_console(stream)) {
        std::fwrite(text.data(), 1, text.size(), stream == standard_output ? stdout : stderr);
        // Each line on standard error as it comes, where the C library
        // would hold it (on Windows, when it goes to a file).
        if (stream == standard_error)
            std::fflush(stderr);
    } else if (!write_characters(stream, text.data(), text.size()) && stream == standard_output && console_error == 0) {
        console_error = errno;
    }
}

[[gnu::format(printf, 1, 0)]] std::string formatted(const char* format, va_list args)
{
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

shown diagnostic_form()
{
    return on_console(standard_error) ? shown::escaped_in_console : shown::escaped;
}

[[gnu::format(printf, 2, 0)]] std::string line_about(const std::string& shown_name, const char* format, va_list args)
{
    std::string line = program_name;
    return line.append(": ").append(shown_name).append(": ").append(formatted(format, args)).append("\n");
}

[[gnu::format(printf, 2, 0)]] void report_line(const std::string& shown_name, const char* format, va_list args)
{
    flush_listing();
    std::fflush(stdout); // a loading message said before it
    put(standard_error, line_about(shown_name, format, args));
}

} // namespace

void set_program_name(const char* name)
{
    program_name = name;
}

std::string message_text(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatted(format, args);
    va_end(args);
    return text;
}

void warn(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    put(standard_error, formatted(format, args));
    va_end(args);
}

void say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    put(standard_output, formatted(format, args));
    va_end(args);
}

void report(const char* name, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    report_line(reported_name(name), format, args);
    va_end(args);
}

std::string report_text(const char* name, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string line = line_about(reported_name(name), format, args);
    va_end(args);
    return line;
}

void report_path(const char* path, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    report_line(reported_path(path), format, args);
    va_end(args);
}

std::string reported_name(const char* name)
{
    return show_name(name, diagnostic_form());
}

std::string reported_path(const char* path)
{
    return show_path(path, diagnostic_form());
}

std::string path_on(int stream, const char* path)
{
    if (!on_terminal(stream))
        return path;
    return show_path(path, on_console(stream) ? shown::escaped_in_console : shown::escaped);
}

// The listing may have failed at any point, and the messages written through
// stdio too; the first reason is the one given.
bool finish_stdout()
{
    flush_listing();
    int err = listing_error();
    if (err == 0)
        err = console_error;
    if (std::fflush(stdout) != 0 && err == 0)
        err = write_error();
    if (err == 0 && !std::ferror(stdout))
        return true;
    std::string line = program_name;
    line.append(": standard output: ").append(err != 0 ? std::strerror(err) : "write error").append("\n");
    put(standard_error, line);
    return false;
}
