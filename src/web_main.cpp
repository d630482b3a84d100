// The tools' library as the page's Web Worker calls it: the listing of the
// image the page handed over, as tavikls --json gives it, one file's
// bytes, as tavikcat gives them, a range of the image read by position
// (the preview), and where the signature and the directory lie (the map).
// JavaScript draws and saves; it decodes nothing of the disk.
#include "host_web.h"
#include "image.h"
#include "layout.h"
#include "pattern.h"
#include "tavikcat.h"
#include "tavikls.h"

#include <emscripten.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

int run(int (*command)(int, char**), std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return command(static_cast<int>(args.size()), argv.data());
}

std::string answer;

// The most read_range gives at once: the preview asks for 64 KiB.
constexpr uint64_t largest_range = 1024 * 1024;

// The largest offset a JavaScript number holds exactly.
constexpr double largest_exact_offset = 9007199254740991.0;

} // namespace

extern "C" {

// The image's listing, a JSON document; image names it in messages.
EMSCRIPTEN_KEEPALIVE const char* list_image(const char* image)
{
    run(tavikls, {"tavikls", "--json", "--", image});
    answer = take_standard_output();
    return answer.c_str();
}

// The bytes of the file of the entry named name, as a pattern that
// matches it alone; the status tavikcat gives.
EMSCRIPTEN_KEEPALIVE int give_file(const char* image, const char* name)
{
    const int status = run(tavikcat, {"tavikcat", "--", image, pattern_for(name)});
    answer = take_standard_output();
    return status & 0xFF;
}

EMSCRIPTEN_KEEPALIVE const char* given_data()
{
    return answer.data();
}

EMSCRIPTEN_KEEPALIVE double given_length()
{
    return static_cast<double>(answer.size());
}

EMSCRIPTEN_KEEPALIVE double bytes_read()
{
    return static_cast<double>(image_bytes_read());
}

// Up to length bytes of the image from offset, read by position as the
// commands read it, into the answer; fewer at the image's end. The count,
// or -1 with the reason in the answer where the image cannot be opened or
// read, or the range asked for is not one.
EMSCRIPTEN_KEEPALIVE double read_range(const char* path, double offset, double length)
{
    answer.clear();
    if (!(offset >= 0 && offset <= largest_exact_offset && std::trunc(offset) == offset && length >= 0 &&
          length <= static_cast<double>(largest_range) && std::trunc(length) == length)) {
        answer = std::strerror(EINVAL);
        return -1;
    }
    image img;
    if (load_image(path, img) != load_result::loaded) {
        answer = std::strerror(errno);
        return -1;
    }
    const auto from = static_cast<uint64_t>(offset);
    const size_t wanted = from < img.length ? static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(length), img.length - from)) : 0;
    answer.resize(wanted);
    const long n = wanted == 0 ? 0 : read_image(img, from, reinterpret_cast<unsigned char*>(answer.data()), wanted);
    if (n < 0) {
        answer = std::strerror(errno);
        return -1;
    }
    answer.resize(static_cast<size_t>(n));
    return static_cast<double>(n);
}

// Where the signature and the directory lie, and the size of a sector and
// of a directory entry, as a JSON object.
EMSCRIPTEN_KEEPALIVE const char* disk_layout()
{
    answer = "{\"sector_size\":" + std::to_string(sector_size) + ",\"signature_offset\":" + std::to_string(signature_offset) +
             ",\"signature_length\":" + std::to_string(sizeof disk_signature) + ",\"directory_offset\":" +
             std::to_string(directory_offset) + ",\"entry_size\":" + std::to_string(entry_size) + "}";
    return answer.c_str();
}
}
