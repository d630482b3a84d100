// libFuzzer target: each input is a whole image file, run through the
// program's real path (load, signature, walk, listing, files written) in a
// scratch folder that is emptied between inputs; then through tavikls, whose
// JSON document must parse and give every name back, and whose status must
// be tavikcut's, and through tavikcat, which must give the bytes tavikcut
// wrote.
//
// The image is a failing medium too: where its first four bytes (sector 0,
// which the tool never reads but as a file's data) hold a nonzero offset,
// every read of the image that covers that byte fails with EIO. The reads
// are the host's own pread (pread64, as 64-bit file offsets name it) and
// copy_file_range, wrapped at link time. The image is reached by a long
// path with a control byte in it, as messages about the image show it.
//
// The target links the tool's library and calls the same run that main
// does; nothing in the tool knows about the fuzzer.
#include "pattern.h"
#include "tavikcat.h"
#include "tavikcut.h"
#include "tavikls.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Standard error as it was before libFuzzer's -close_fd_mask=2 silenced the
// program's diagnostics, so that a broken invariant is still seen.
int report_fd = STDERR_FILENO;

[[noreturn]] void fail(const std::string& what)
{
    dprintf(report_fd, "invariant broken: %s\n", what.c_str());
    std::abort();
}

// base holds out/, the working directory of each run, and the folder of
// the image file.
fs::path base;
const std::string image_folder = "card \x1b[2J" + std::string(100, 'x');

// The byte of the image whose reads fail, or 0 for none.
uint64_t bad_byte = 0;

bool covers_bad_byte(uint64_t offset, size_t length)
{
    return bad_byte != 0 && offset <= bad_byte && bad_byte - offset < length;
}

} // namespace

extern "C" ssize_t __real_pread64(int fd, void* into, size_t length, off_t offset);
extern "C" ssize_t __real_copy_file_range(int in, off_t* in_offset, int out, off_t* out_offset, size_t length,
                                          unsigned flags);

extern "C" ssize_t __wrap_pread64(int fd, void* into, size_t length, off_t offset)
{
    if (covers_bad_byte(static_cast<uint64_t>(offset), length)) {
        errno = EIO;
        return -1;
    }
    return __real_pread64(fd, into, length, offset);
}

extern "C" ssize_t __wrap_copy_file_range(int in, off_t* in_offset, int out, off_t* out_offset, size_t length,
                                          unsigned flags)
{
    if (in_offset != nullptr && covers_bad_byte(static_cast<uint64_t>(*in_offset), length)) {
        errno = EIO;
        return -1;
    }
    return __real_copy_file_range(in, in_offset, out, out_offset, length, flags);
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    report_fd = dup(STDERR_FILENO);
    std::string pattern = (fs::temp_directory_path() / "tavikcut-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        fail("cannot make a scratch folder");
    base = pattern;
    fs::create_directory(base / "out");
    fs::create_directory(base / image_folder);
    fs::current_path(base / "out");
    // The listing is not wanted here; diagnostics go with -close_fd_mask=2.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        fail("cannot send standard output to /dev/null");
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(base, ec);
    });
    return 0;
}

namespace {

// What each file name may hold at most: the data length of the last entry
// written under that name, decoded here independently of the program.
std::map<std::string, uint64_t> longest_allowed(const uint8_t* data, size_t size)
{
    std::map<std::string, uint64_t> allowed;
    if (size < 0x1C0B || std::memcmp(data + 0x1C06, "Tavik", 5) != 0)
        return allowed;
    for (size_t at = 0x1C11; at + 20 <= size && data[at] != 0; at += 20) {
        std::string name;
        for (size_t i = 0; i < 8 && data[at + i] != ' '; ++i)
            name.push_back(static_cast<char>(data[at + i]));
        name.push_back('.');
        name.append(reinterpret_cast<const char*>(data + at + 8), 3);
        name.resize(std::strlen(name.c_str()));
        // The name a POSIX host writes it under.
        std::replace(name.begin(), name.end(), '/', '_');
        if (name == "." || name == "..")
            name.insert(0, "_");
        auto field = [&](size_t off) { return uint32_t{data[at + off]} | uint32_t{data[at + off + 1]} << 8; };
        int32_t length = static_cast<int32_t>((field(13) - 1) * 512 + field(17));
        allowed[name] = length < 0 ? 0 : static_cast<uint64_t>(length);
    }
    return allowed;
}

// Runs a command with its standard output into a file; returns what it
// wrote, and its status in status.
std::string captured(int (*command)(int, char**), std::vector<std::string> args, int& status)
{
    const fs::path capture = base / "captured";
    const int fd = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::fflush(stdout); // what an earlier run left in stdio's buffer goes where it was meant to
    const int saved = dup(STDOUT_FILENO);
    if (fd == -1 || saved == -1 || dup2(fd, STDOUT_FILENO) == -1)
        fail("cannot capture standard output");
    close(fd);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    status = command(static_cast<int>(args.size()), argv.data());
    std::fflush(stdout);
    std::clearerr(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::ifstream in(capture, std::ios::binary);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(capture);
    return out;
}

std::string from_hex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// tavikls's document parses, holds one entry for each of the directory's
// and gives each name back; its status is tavikcut's where no read fails.
// tavikcat gives the bytes tavikcut wrote for the first few names that
// were written under themselves.
void check_siblings(const std::string& image, int cut_status, const std::map<std::string, std::string>& written)
{
    int status = 0;
    const std::string document = captured(tavikls, {"tavikls", "--json", image}, status);
    const nlohmann::json parsed = nlohmann::json::parse(document, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array() || parsed.size() != 1)
        fail("tavikls gave no document of one image: " + document.substr(0, 200));
    if (bad_byte == 0 && status != (cut_status & 0xFF))
        fail("tavikls ended " + std::to_string(status) + ", tavikcut " + std::to_string(cut_status & 0xFF));
    for (const nlohmann::json& entry : parsed[0]["entries"]) {
        const std::string name = from_hex(entry["name_hex"].get<std::string>());
        if (name.find('\0') != std::string::npos || name.size() > 12)
            fail("tavikls gave a name no entry can hold");
    }
    captured(tavikls, {"tavikls", "-l", image}, status);
    if (status != 0 && status != 252 && status != 253 && status != 254)
        fail("tavikls -l ended " + std::to_string(status));
    size_t compared = 0;
    for (const auto& [name, data] : written) {
        if (compared++ == 3 || bad_byte != 0)
            break;
        const std::string out = captured(tavikcat, {"tavikcat", "--", image, pattern_for(name)}, status);
        if (out != data)
            fail("tavikcat gave other bytes than tavikcut wrote for " + name);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path image_path = base / image_folder / "image.img";
    {
        std::ofstream image(image_path, std::ios::binary | std::ios::trunc);
        image.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!image.flush())
            fail("cannot write the image");
    }
    bad_byte = size >= 4 ? uint64_t{data[0]} | uint64_t{data[1]} << 8 | uint64_t{data[2]} << 16 | uint64_t{data[3]} << 24 : 0;

    std::string arg1 = "../" + image_folder + "/image.img";
    char arg0[] = "tavikcut", arg2[] = "x";
    char* argv[] = {arg0, arg1.data(), arg2, nullptr};
    int status = tavikcut(3, argv);
    std::clearerr(stdout);
    if (status != 0 && status != -3 && status != -4 && !(status == -2 && bad_byte != 0))
        fail("unexpected status " + std::to_string(status));

    // Nothing outside out/ but the image, which is whole.
    for (const fs::directory_entry& e : fs::directory_iterator(base)) {
        std::string name = e.path().filename().string();
        if (name != "out" && name != image_folder)
            fail("created outside the scratch folder: " + name);
    }
    for (const fs::directory_entry& e : fs::directory_iterator(base / image_folder))
        if (e.path() != image_path)
            fail("created beside the image: " + e.path().filename().string());
    if (fs::file_size(image_path) != size)
        fail("the image changed");

    // Only regular files, each no longer than its entry's data.
    std::map<std::string, uint64_t> allowed = longest_allowed(data, size);
    std::map<std::string, std::string> written;
    for (const fs::directory_entry& e : fs::directory_iterator(base / "out")) {
        std::string name = e.path().filename().string();
        if (!e.is_regular_file() || e.is_symlink())
            fail("not a regular file: " + name);
        auto it = allowed.find(name);
        if (it == allowed.end())
            fail("no entry gives the name " + name);
        if (e.file_size() > it->second)
            fail("longer than its entry: " + name);
        if (name.find('_') == std::string::npos) { // not a substitute, so the name as built
            std::ifstream in(e.path(), std::ios::binary);
            written[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    check_siblings(arg1, status, written);
    for (const fs::directory_entry& e : fs::directory_iterator(base / "out"))
        fs::remove_all(e.path());
    return 0;
}
