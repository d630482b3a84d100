// Creating and writing the output files safely.
#include "output.h"

#include "message.h"
#include "names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Whether the file at name holds exactly the image's bytes. Some file
// systems (FAT and exFAT through their user-space drivers) give each spelling
// of a name its own inode number, and an image read through a pipe has no
// identity at all: the contents are what is left to recognise it by.
bool holds_image(const char* name, const image_view& image)
{
    int fd = open_existing(name);
    if (fd == -1)
        return false;
    unsigned char piece[64 * 1024];
    uint64_t compared = 0;
    bool same = true;
    for (;;) {
        long n = read_some(fd, piece, sizeof piece);
        if (n <= 0) {
            same = n == 0 && compared == image.length;
            break;
        }
        auto got = static_cast<size_t>(n);
        if (got > image.length - compared || std::memcmp(piece, image.bytes + compared, got) != 0) {
            same = false;
            break;
        }
        compared += got;
    }
    (void)close_file(fd); // only read
    return same;
}

// Creates name, which must not exist yet, and opens it for writing. From
// here until the file is whole, an interrupt removes it.
int open_new(const char* name)
{
    std::snprintf(output_name, sizeof output_name, "%s", name);
    output_state = output_creating;
    int fd = create_new(name);
    output_fd = fd;
    output_state = fd == -1 ? output_idle : output_writing;
    return fd;
}

// Whether id is one of the files this run wrote with the whole image as its
// data: such a copy holds the image's bytes, but it is the run's own file.
bool made_by_this_run(const file_id& id, const std::vector<file_id>& copies)
{
    return std::any_of(copies.begin(), copies.end(), [&](const file_id& copy) { return same_file(copy, id); });
}

// How creating an output file went: its descriptor, or why there is none.
struct creation {
    int fd;
    int error;    // the system's reason, or 0 where the name holds the image being read
    bool refused; // nothing was at the name, and it could not be made there
};

// Creates name as a new regular file. An existing name is never opened for
// writing: a link is not followed and another hard link keeps its contents,
// because the name is unlinked and created afresh.
creation create_output(const char* name, const image_view& image, const std::vector<file_id>& copies)
{
    int fd = open_new(name);
    if (fd != -1 || errno != EEXIST)
        return {fd, errno, fd == -1};

    file_id id;
    uint64_t length = 0;
    switch (identify_name(name, id, length)) {
    case existing::unknown:
        return {-1, errno, false};
    case existing::directory:
        return {-1, EISDIR, false};
    case existing::file:
        break;
    }
    // Only a regular file of the image's very length is read to compare; the
    // length stays 0 for anything else, and no image is empty.
    if (same_file(id, image.id) ||
        (length == image.length && !made_by_this_run(id, copies) && holds_image(name, image)))
        return {-1, 0, false};
    if (remove_name(name) == -1 || (fd = open_new(name)) == -1)
        return {-1, errno, false};
    return {fd, 0, false};
}

// Writes all of data to fd; a short write is retried so that the call that
// fails says why.
bool write_all(int fd, const unsigned char* data, size_t length)
{
    while (length > 0) {
        long n = write_some(fd, data, length);
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// The file is closed before anything is reported, so no output file is ever
// open while the listing or a diagnostic is written: even a run started with
// standard output or error closed cannot send them into an extracted file.
const char* extract(const char* built, const char* file, char (&portable)[name_buffer_size],
                    const unsigned char* data, size_t length, const image_view& image,
                    std::vector<file_id>& copies)
{
    const char* name = file;
    creation made = create_output(file, image, copies);
    if (made.fd == -1 && made.refused) {
        substitute(built, name_rules::portable, portable);
        if (std::strcmp(portable, file) != 0) {
            creation second = create_output(portable, image, copies);
            if (second.fd != -1) {
                made = second;
                name = portable;
            }
        }
    }
    if (made.fd == -1) {
        if (made.error == 0)
            report(file, "not written: it holds the image being read");
        else
            report(file, "can't create: %s", std::strerror(made.error));
        return nullptr;
    }
    const int fd = made.fd;
    bool written = write_all(fd, data, length);
    int saved = errno;
    // Data as long as the image can only be the image itself: a copy this
    // run made, which a later entry of its name may replace.
    file_id copy = written && length == image.length ? identify_open_file(fd) : file_id{0, 0, false};
    // Written whole: an interrupt from here on leaves it, as it does the files
    // before it. Otherwise it is removed here or by the handler.
    if (written)
        output_state = output_idle;
    if (close_file(fd) == -1 && written) {
        written = false;
        saved = errno;
    }
    if (!written) {
        (void)remove_name(name); // nothing of it is to be left, and there is nothing more to say
        output_state = output_idle;
        report(name, "can't write: %s", std::strerror(saved));
        return nullptr;
    }
    if (copy.known)
        copies.push_back(copy);
    return name;
}
