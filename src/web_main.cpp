// The tools' library as the page's Web Worker calls it: the listing of the
// image the page handed over, as tavikls --json gives it, and one file's
// bytes, as tavikcat gives them. JavaScript draws and saves; it decodes
// nothing of the disk.
#include "host_web.h"
#include "pattern.h"
#include "tavikcat.h"
#include "tavikls.h"

#include <emscripten.h>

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
}
