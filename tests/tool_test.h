// The fixture and helpers that every test of the built program shares: each
// test builds a disk image in a fresh temporary folder, runs the program with
// its working directory there, and checks standard output, standard error,
// the exit status and every file left behind.
//
// The same suite runs on POSIX hosts and, cross-built, on Windows (under Wine).
// Tests that only make sense on one host sit in blocks marked by host. Built
// for Linux with TAVIKCUT_WINDOWS_PROGRAM, it drives a Windows build under
// Wine from outside, which can give that program a console and a Ctrl-C.
#pragma once

#include "image_builder.h"
#include "runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// The program under test is a Windows one: the blocks marked by host are
// chosen by the program's host, the test's own facilities by _WIN32.
#if defined(_WIN32) && !defined(TAVIKCUT_WINDOWS_PROGRAM)
#define TAVIKCUT_WINDOWS_PROGRAM
#endif

namespace fs = std::filesystem;
using namespace std::string_literals;

#ifdef TAVIKCUT_WINDOWS_PROGRAM
inline constexpr bool on_windows = true;
#else
inline constexpr bool on_windows = false;
#endif

#ifdef TAVIKCUT_EMULATOR
inline constexpr bool emulated = true;
#else
inline constexpr bool emulated = false;
#endif

using runner::options;
using runner::output;
using runner::read_file;
using runner::result;

inline void write_file(const fs::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << path;
}

inline fs::path make_temp_folder()
{
    std::random_device random;
    for (;;) {
        fs::path dir = fs::temp_directory_path() / ("tavikcut-test-" + std::to_string(random()));
        if (fs::create_directory(dir))
            return dir;
    }
}

// A command under test, after the emulator that runs it on this machine if
// there is one (its words separated by '|'): tavikcut, or tavikls or
// tavikcat beside it.
inline std::vector<std::string> tavik_command(const std::string& name = "tavikcut")
{
    fs::path program = fs::absolute(TAVIKCUT_BIN);
    program.replace_filename(name + program.extension().string());
    std::vector<std::string> command;
#ifdef TAVIKCUT_EMULATOR
    std::string emulator = TAVIKCUT_EMULATOR;
    for (size_t at = 0, bar; at <= emulator.size(); at = bar + 1) {
        bar = std::min(emulator.find('|', at), emulator.size());
        command.push_back(emulator.substr(at, bar - at));
    }
#endif
    command.push_back(program.string());
    return command;
}

class Tavikcut : public ::testing::Test {
protected:
    fs::path root; // holds the working directory, the captures and images kept outside it
    fs::path cwd;

    void SetUp() override
    {
        root = make_temp_folder();
        cwd = root / "cwd";
        fs::create_directory(cwd);
#ifndef _WIN32
        std::signal(SIGPIPE, SIG_IGN);
#endif
    }

    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }

    // Saves the image outside the working directory and returns its path.
    std::string save(const disk::image& img, const std::string& name = "disk.img")
    {
        std::string path = (root / name).string();
        img.save(path);
        return path;
    }

    // Saves the card outside the working directory, sparse, and returns its path.
    std::string save_card();

    result run(const std::vector<std::string>& args, const options& opt = {})
    {
        return runner::run(tavik_command(), args, cwd, root, opt);
    }

    result run_ls(const std::vector<std::string>& args, const options& opt = {})
    {
        return runner::run(tavik_command("tavikls"), args, cwd, root, opt);
    }

    result run_cat(const std::vector<std::string>& args, const options& opt = {})
    {
        return runner::run(tavik_command("tavikcat"), args, cwd, root, opt);
    }

    // Runs a command; its output is shown should it fail.
    bool shell(const std::string& command, std::string* output = nullptr)
    {
        const fs::path log = root / "shell.log";
        const bool done = std::system((command + " >" + log.string() + " 2>&1").c_str()) == 0;
        if (!done)
            std::cout << command << ":\n" << read_file(log);
        else if (output != nullptr)
            *output = read_file(log);
        return done;
    }

    // Every entry of the working directory: regular files by content, other
    // kinds by a tag, so that a stray link or directory shows up too.
    std::map<std::string, std::string> files() const { return entries_of(cwd); }

    static std::map<std::string, std::string> entries_of(const fs::path& dir)
    {
        std::map<std::string, std::string> found;
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
            fs::file_status st = e.symlink_status();
            std::string name = e.path().filename().string();
            if (fs::is_regular_file(st))
                found[name] = read_file(e.path());
            else if (fs::is_symlink(st))
                found[name] = "<symlink to " + fs::read_symlink(e.path()).string() + ">";
            else if (fs::is_directory(st))
                found[name] = "<directory>";
            else
                found[name] = "<special>";
        }
        return found;
    }
};

using files_t = std::map<std::string, std::string>;

// Files by name, length and a hash of their bytes: for large files, whose
// differences would drown a report.
// A word for sh -c, single-quoted, whatever it holds.
inline std::string shell_quoted(const std::string& word)
{
    std::string quoted = "'";
    for (const char c : word)
        quoted.append(c == '\'' ? "'\\''" : std::string(1, c));
    return quoted.append("'");
}

// A path of printable characters as the lines on standard error give it:
// each backslash doubled, as on Windows every separator is.
inline std::string reported(const std::string& path)
{
    std::string shown;
    for (const char c : path)
        shown.append(c == '\\' ? "\\\\" : std::string(1, c));
    return shown;
}

inline std::string described(const files_t& files)
{
    std::string out;
    for (const auto& [name, data] : files)
        out += name + ": " + std::to_string(data.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(data)) + "\n";
    return out;
}

// What a terminal shows of the bytes Wine's console writes to it: each
// character between a hide and a show of the cursor (ESC [ ? 25 l, h), each
// blank and tab as an erase and a move right (ESC [ K, ESC [ n C), lines
// ended by CR LF. Any other sequence is kept, so that a comparison shows it.
inline std::string as_shown(const std::string& raw)
{
    std::string shown;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw.compare(i, 2, "\x1b[") != 0) {
            if (raw[i] != '\r')
                shown += raw[i];
            continue;
        }
        const size_t final = raw.find_first_not_of("0123456789;?", i + 2);
        if (final == std::string::npos) {
            shown += raw.substr(i);
            break;
        }
        const std::string parameters = raw.substr(i + 2, final - i - 2);
        if (raw[final] == 'C')
            shown.append(parameters.empty() ? 1 : std::stoul(parameters), ' ');
        else if (raw[final] != 'K' && parameters != "?25")
            shown += raw.substr(i, final + 1 - i);
        i = final;
    }
    return shown;
}

// Text as a terminal shows it, its tabs moved on to the next stop of eight.
inline std::string with_tabs_expanded(const std::string& text)
{
    std::string out;
    size_t column = 0;
    for (char c : text) {
        if (c == '\t') {
            out.append(8 - column % 8, ' ');
            column += 8 - column % 8;
        } else {
            out += c;
            column = c == '\n' ? 0 : column + 1;
        }
    }
    return out;
}

// Some recognisable data: byte i of a block is i mod 251, so that shifts show.
inline std::string pattern(size_t length, unsigned seed = 0)
{
    std::string s(length, '\0');
    for (size_t i = 0; i < length; ++i)
        s[i] = static_cast<char>((i + seed) % 251);
    return s;
}

// A disk of sector 20 and on filled with pattern data, to cut files from.
inline disk::image patterned_disk(size_t sectors = 8)
{
    disk::image img;
    img.signature().data(20, 0, pattern(sectors * disk::sector));
    return img;
}

inline std::string from_disk(size_t sec, size_t ofs, size_t length)
{
    return pattern(8 * disk::sector).substr((sec - 20) * disk::sector + ofs, length);
}

// The dump of a 3 GiB card whose first sectors hold a disk of two files,
// what its listing shows and the files it holds.
inline constexpr uintmax_t card_length = uintmax_t{3} << 30;
inline const char* const card_listing = "FIRST.TXT\tsec:0x000e size:0x0001 ofs:004d ofs2:0005\n"
                                        "DATA.BIN\tsec:0x000e size:0x0089 ofs:0052 ofs2:0170\n";

inline std::vector<disk::file> card_content()
{
    return {{"FIRST.TXT", "first"}, {"DATA.BIN", pattern(70000)}};
}

inline files_t card_files()
{
    files_t found;
    for (const disk::file& f : card_content())
        found[f.name] = f.content;
    return found;
}

inline std::string Tavikcut::save_card()
{
    const std::string path = save(disk::pack(card_content()), "card.img");
    fs::resize_file(path, card_length);
    return path;
}

// Whether a replacement is being written in dir beside an earlier file:
// under a temporary name, which dir shows, or with no name yet, which only
// the writer's open files show (on Linux, as "dir/#N (deleted)").
inline bool replacement_under_way([[maybe_unused]] long process, const fs::path& dir)
{
    std::error_code ec;
    for (fs::directory_iterator e(dir, ec), end; !ec && e != end; e.increment(ec))
        if (e->path().filename().string().rfind(".tavikcut-", 0) == 0)
            return true;
#ifdef __linux__
    const std::string prefix = (dir / "").string();
    const fs::path fds = "/proc/" + std::to_string(process) + "/fd";
    for (fs::directory_iterator fd(fds, ec), end; !ec && fd != end; fd.increment(ec)) {
        const std::string target = fs::read_symlink(fd->path(), ec).string();
        if (!ec && target.rfind(prefix, 0) == 0 && target.find(" (deleted)") != std::string::npos)
            return true;
    }
#endif
    return false;
}
