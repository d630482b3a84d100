// The host's calls in a browser, from a Web Worker: the image is the File
// the page handed over (Module.image), read by position with
// FileReaderSync on File.slice, so that only the bytes asked for are read
// whatever the image's size; standard output is a buffer the page takes.
// The page itself saves the files: here no file is created, and there are
// no signals. Each read of a File costs the browser about a millisecond
// whatever its length, so reads go through a window of the image.
#include "host.h"
#include "host_web.h"

#include "encoding.h"
#include "names.h"

#include <emscripten.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <vector>

namespace {

// The one file there is to open: the image.
constexpr int image_fd = 3;

uint64_t position = 0; // of read_some
std::string standard_output_text;
std::string standard_error_text;

// The bytes of the image last read through the window: a read that lies
// inside them is served from here, a shorter one fills the window anew from
// its offset, a longer one goes to the browser whole. Its size keeps the
// listing of a card dump, whose directory is all it needs, under 1 MiB.
constexpr size_t window_size = 256 * 1024;
std::vector<unsigned char> window;
uint64_t window_start = 0;

} // namespace

// The image's length, or -1 where the page has handed over none.
EM_JS(double, web_image_length, (), { return Module.image ? Module.image.size : -1; });

// Reads length bytes of the image from offset into the module's memory;
// how many it read, or -1 where the browser could not read the file (gone,
// or changed since it was chosen).
EM_JS(double, web_read_image, (double offset, void* into, double length), {
    try {
        const bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(Module.image.slice(offset, offset + length)));
        HEAPU8.set(bytes, into);
        Module.bytesRead = (Module.bytesRead || 0) + bytes.length;
        return bytes.length;
    } catch (e) {
        return -1;
    }
});

EM_JS(double, web_bytes_read, (), { return Module.bytesRead || 0; });

std::string take_standard_error()
{
    std::string text;
    text.swap(standard_error_text);
    return text;
}

std::string take_standard_output()
{
    std::string text;
    text.swap(standard_output_text);
    return text;
}

void expect_standard_output(size_t bytes)
{
    standard_output_text.reserve(standard_output_text.size() + bytes);
}

uint64_t image_bytes_read()
{
    return static_cast<uint64_t>(web_bytes_read());
}

int open_for_reading(const char*)
{
    if (web_image_length() < 0) {
        errno = ENOENT;
        return -1;
    }
    position = 0;
    window.clear();
    return image_fd;
}

// The page has one input, the image it was handed.
int open_standard_input()
{
    return open_for_reading(nullptr);
}

bool is_folder(const char*)
{
    return false;
}

bool inspect(int fd, file_info& info)
{
    if (fd != image_fd) {
        errno = EBADF;
        return false;
    }
    info = {file_type::regular, static_cast<uint64_t>(web_image_length()), {0, 0, false}};
    return true;
}

long read_at(int fd, uint64_t offset, void* into, size_t length)
{
    if (fd != image_fd) {
        errno = EBADF;
        return -1;
    }
    length = std::min(length, largest_transfer);
    if (offset < window_start || offset - window_start >= window.size() ||
        window.size() - (offset - window_start) < length) {
        if (length >= window_size) {
            const double n = web_read_image(static_cast<double>(offset), into, static_cast<double>(length));
            if (n < 0)
                errno = EIO;
            return static_cast<long>(n);
        }
        window.resize(window_size);
        const double n = web_read_image(static_cast<double>(offset), window.data(), static_cast<double>(window_size));
        if (n < 0) {
            window.clear();
            errno = EIO;
            return -1;
        }
        window.resize(static_cast<size_t>(n));
        window_start = offset;
    }
    const size_t at = static_cast<size_t>(offset - window_start);
    const size_t n = std::min(length, window.size() - at);
    std::memcpy(into, window.data() + at, n);
    return static_cast<long>(n);
}

long read_some(int fd, void* into, size_t length)
{
    const long n = read_at(fd, position, into, length);
    if (n > 0)
        position += static_cast<uint64_t>(n);
    return n;
}

// No copy inside a kernel here.
long copy_in_kernel(int, uint64_t, int, size_t)
{
    errno = ENOSYS;
    return -1;
}

long write_some(int fd, const void* from, size_t length)
{
    if (fd != standard_output) {
        errno = EBADF;
        return -1;
    }
    return write_standard_output(from, length);
}

int write_error()
{
    return errno;
}

int close_file(int)
{
    return 0;
}

// The page saves the files; nothing is written here.
int create_new(const char*)
{
    errno = EROFS;
    return -1;
}

int open_existing(const char*)
{
    errno = ENOENT;
    return -1;
}

file_id identify_open_file(int)
{
    return {0, 0, false};
}

name_info identify_name(const char*)
{
    errno = ENOENT;
    return {existing::unknown, {0, 0, false}, false, 0, 0};
}

int remove_name(const char*)
{
    errno = EROFS;
    return -1;
}

int replace_name(const char*, const char*)
{
    errno = EROFS;
    return -1;
}

int create_unnamed()
{
    errno = EROFS;
    return -1;
}

int link_unnamed(int, const char*)
{
    errno = EROFS;
    return -1;
}

int open_in_place(const char*, const file_id&)
{
    errno = EROFS;
    return -1;
}

unsigned long process_id()
{
    return 1;
}

bool on_terminal(int)
{
    return false;
}

long write_standard_output(const void* from, size_t length)
{
    length = std::min(length, largest_transfer);
    standard_output_text.append(static_cast<const char*>(from), length);
    return static_cast<long>(length);
}

// The page is given the diagnostics as text, for it to show.
bool takes_characters(int stream)
{
    return stream == standard_error;
}

bool write_characters(int stream, const char* text, size_t length)
{
    if (stream != standard_error) {
        errno = ENOTSUP;
        return false;
    }
    standard_error_text.append(text, length);
    return true;
}

// A file saved from a browser may land on Windows, where other letter case
// reaches it too.
bool names_have_aliases()
{
    return true;
}

// Names meet where the browser gives them one name (download_name), or
// Windows then takes them for one: in other letter case, upper-cased one
// character for one as Windows's table does, within the Basic Multilingual
// Plane.
std::string folder_form(const std::string& operand)
{
    const std::string name = download_name(operand);
    std::string upper;
    char32_t c;
    size_t length;
    for (size_t at = 0; at < name.size(); at += length) {
        if (!utf8_character(std::string_view(name).substr(at), c, length)) {
            upper += name[at];
            length = 1;
            continue;
        }
        if (c <= 0xFFFF) {
            const auto u = static_cast<char32_t>(std::towupper(static_cast<wint_t>(c)));
            if (u <= 0xFFFF)
                c = u;
        }
        append_utf8(upper, c);
    }
    return upper;
}

bool identities_reliable(int)
{
    return true;
}

void set_up_host() {}

void end_run_on_broken_pipe() {}

void hold_interrupts() {}

void release_interrupts() {}
