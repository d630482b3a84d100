// Where each output file is made and how it takes its name: afresh, beside
// an earlier file and put in its place once whole, or in place; never over
// the image.
#include "output.h"

#include "copy.h"
#include "message.h"
#include "names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

volatile sig_atomic_t output_fd = -1;
volatile sig_atomic_t output_writing = 0;
char interrupted_note[interrupted_note_size];
volatile sig_atomic_t interrupted_note_length = 0;

namespace {

// Pieces in which an existing file is compared with the image.
constexpr size_t compare_piece = 64 * 1024;

// Whether the file at name holds exactly the image's bytes. Some file
// systems (FAT and exFAT through their user-space drivers) give each spelling
// of a name its own inode number, and an image read through a pipe has no
// identity at all: the contents are what is left to recognise it by.
bool holds_image(const char* name, const image& img)
{
    int fd = open_existing(name);
    if (fd == -1)
        return false;
    static unsigned char piece[compare_piece], expected[compare_piece];
    uint64_t compared = 0;
    bool same = true;
    for (;;) {
        long n = read_some(fd, piece, sizeof piece);
        if (n <= 0) {
            same = n == 0 && compared == img.length;
            break;
        }
        auto got = static_cast<size_t>(n);
        if (got > img.length - compared) {
            same = false;
            break;
        }
        // An image that fails to read cannot tell: the file is kept, as the
        // image would be.
        long expected_n = read_image(img, compared, expected, got);
        if (expected_n == -1)
            break;
        if (expected_n != n || std::memcmp(piece, expected, got) != 0) {
            same = false;
            break;
        }
        compared += got;
    }
    (void)close_file(fd); // only read
    return same;
}

// Creates name, which must not exist yet, and opens it for writing. From
// here until the file is whole, an interrupt removes it; no interrupt comes
// between its creation and the handler's knowing of it.
int open_new(const char* name)
{
    hold_interrupts();
    int fd = create_new(name);
    output_fd = fd;
    output_writing = fd != -1;
    release_interrupts();
    return fd;
}

// Removes name if it still holds the file written, and not one that another
// run has put there since.
void remove_own(const char* name, const file_id& written)
{
    const name_info at = identify_name(name);
    if (at.kind == existing::file && same_file(at.id, written))
        (void)remove_name(name); // nothing of it is to be left, and there is nothing more to say
}

// A replacement is made under a temporary name of its own in the same
// folder, one every volume accepts, and renamed over the old file once
// whole; an unnamed one takes such a name once whole. Created anew, it never
// meets another file; a name that is taken is passed over for the next.
constexpr unsigned temporary_tries = 100;

template <typename Make>
int under_temporary_name(char (&temporary)[name_buffer_size], Make make)
{
    static unsigned counter = 0;
    for (unsigned tries = 0; tries < temporary_tries; ++tries) {
        std::snprintf(temporary, sizeof temporary, ".tavikcut-%lu-%u.tmp", process_id(), ++counter);
        int made = make(temporary);
        if (made != -1 || errno != EEXIST)
            return made;
    }
    return -1;
}

int open_temporary(char (&temporary)[name_buffer_size])
{
    return under_temporary_name(temporary, open_new);
}

// Whether the folder, not the volume or the file, is what refuses a new
// name or a rename over an old one: a read-only folder, or a sticky one
// holding another's file.
bool folder_refuses(int error)
{
    return error == EACCES || error == EPERM;
}

// Whether a file that is not the image by its identity may still be it: an
// image read from a pipe has no identity of a file, and a volume of
// user-space drivers (FUSE) gives each spelling of a name its own.
bool identity_cannot_tell(const image& img, const file_id& id)
{
    return img.fd == -1 || (!img.identity_reliable && id.device == img.id.device);
}

std::pair<uint64_t, uint64_t> key(const file_id& id)
{
    return {id.device, id.index};
}

// The run's record of the file id, if it has one: a copy of the whole image
// holds the image's bytes, but it is the run's own file.
const std::string* written_by_run(const file_id& id, const written_files& written)
{
    const auto found = id.known ? written.find(key(id)) : written.end();
    return found == written.end() ? nullptr : &found->second;
}

// How an entry's file is made: afresh at its name; beside an earlier file,
// with no name where the volume allows or else under a temporary name, and
// renamed over it once whole (an unnamed file under a temporary name of its
// own first); or, where the folder allows neither, into the earlier file
// itself.
enum class making { fresh, unnamed, beside, in_place };

// How creating an output file went: its descriptor, or why there is none.
struct creation {
    int fd;
    int error;     // the system's reason, or 0 where the name holds the image being read
    bool refused;  // nothing was at the name, and it could not be made there
    making how;
    name_info old;       // what was at the name
    std::string reached; // the name of the file of this run's that was there under another spelling
};

// Opens the earlier file at name to be written in place, where it is a
// regular file of one link: the last resort of a folder that refuses.
int open_old_in_place(const char* name, const name_info& old)
{
    if (!old.regular || old.links != 1)
        return -1;
    return open_in_place(name, old.id);
}

// Creates name as a new regular file. An existing name is never opened for
// writing where the folder allows another way: its replacement is made
// beside it, so a link there is not followed, another hard link keeps its
// contents, and the old file stays whole until the new one is.
creation create_output(const char* name, const image& img, const written_files& written,
                       char (&temporary)[name_buffer_size])
{
    int fd = open_new(name);
    if (fd != -1 || errno != EEXIST)
        return {fd, errno, fd == -1, making::fresh, {}, {}};

    const name_info old = identify_name(name);
    switch (old.kind) {
    case existing::unknown:
        return {-1, errno, false, making::fresh, old, {}};
    case existing::directory:
        return {-1, EISDIR, false, making::fresh, old, {}};
    case existing::file:
        break;
    }
    // Only a regular file of the image's very length is read to compare; the
    // length stays 0 for anything else, and no image is empty.
    const std::string* earlier = written_by_run(old.id, written);
    if (same_file(old.id, img.id) || (identity_cannot_tell(img, old.id) && old.length == img.length &&
                                      earlier == nullptr && holds_image(name, img)))
        return {-1, 0, false, making::fresh, old, {}};
    const std::string reached = earlier != nullptr && !spelt_alike(earlier->c_str(), name) ? *earlier : std::string();
    if ((fd = create_unnamed()) != -1)
        return {fd, 0, false, making::unnamed, old, reached};
    if ((fd = open_temporary(temporary)) != -1)
        return {fd, 0, false, making::beside, old, reached};
    const int error = errno;
    if (folder_refuses(error) && (fd = open_old_in_place(name, old)) != -1)
        return {fd, 0, false, making::in_place, old, reached};
    return {-1, error, false, making::beside, old, {}};
}

// A line about the file of an entry names the entry as the listing does,
// and the file too where it is written under another name.
std::string file_named(const char* built, const char* file)
{
    std::string named;
    if (std::strcmp(built, file) != 0)
        named.append(" ").append(reported_name(file));
    return named;
}

// What became of an earlier file at the name, for a line about a failure.
const char* earlier_file(making how)
{
    switch (how) {
    case making::fresh:
        return "";
    case making::unnamed:
    case making::beside:
        return "; the earlier file is kept";
    case making::in_place:
        return "; the earlier file, written in place, is lost";
    }
    return "";
}

// How writing a file went, up to its rename over an earlier one.
struct finished {
    copy_outcome copy;
    bool whole;
    file_id id;           // where it was asked: a failed, replacing or whole-image file
    bool not_replaced;    // whole, but it could not be renamed over the earlier file
    bool cannot_name;     // an unnamed file this host or volume cannot give a name
};

// Copies the range into the file made, closes it and, for a replacement,
// renames it over the earlier file: the earlier file leaves its name only
// by being replaced whole, in one step, so that whatever ends the process
// the name holds one file or the other. What fails is removed: the file
// made afresh or the temporary one, never the earlier file (an unnamed one
// vanishes of itself); a file written in place cannot be.
finished fill(const creation& made, const char* built, const char* name, char (&temporary)[name_buffer_size],
              const image& img, uint64_t start, uint64_t length)
{
    // A file written in place is the earlier file: an interrupt cannot undo
    // it, and says so.
    if (made.how == making::in_place) {
        const std::string note = report_text(built, "interrupted: the earlier file, written in place, is lost");
        const size_t kept = std::min(note.size(), sizeof interrupted_note);
        std::memcpy(interrupted_note, note.data(), kept);
        interrupted_note_length = static_cast<sig_atomic_t>(kept);
    }
    copy_outcome copy = copy_range(img, start, length, made.fd);
    bool whole = copy.how == copy_outcome::whole;
    // Known by its identity: a file that failed is removed only while its
    // name still holds it, and data as long as the image can only be the
    // image itself, a copy this run made, which a later entry of its name may
    // replace. Where names have aliases, every file is asked, to be known by
    // a later entry whose name reaches it. Elsewhere other new files are not
    // asked: that would cost every file a call.
    const bool asked = !whole || copy.copied == img.length || made.how == making::unnamed ||
                       made.how == making::beside || names_have_aliases();
    const file_id id = asked ? identify_open_file(made.fd) : file_id{0, 0, false};
    auto failed = [&](int error) {
        copy = {copy.copied, copy_outcome::write_failed, error};
        whole = false;
    };
    // Named, put in place, closed and removed where it failed, with no
    // interrupt between: one from here on leaves the file if it is whole.
    hold_interrupts();
    output_writing = 0;
    interrupted_note_length = 0;
    bool beside = made.how == making::beside, cannot_name = false;
    if (whole && made.how == making::unnamed) {
        if (under_temporary_name(temporary, [&](const char* at) { return link_unnamed(made.fd, at); }) != -1) {
            beside = true;
        } else {
            cannot_name = errno == ENOTSUP;
            failed(errno);
        }
    }
    if (close_file(made.fd) == -1 && whole)
        failed(errno);
    bool not_replaced = false;
    if (whole && beside && replace_name(temporary, name) == -1) {
        not_replaced = true;
        failed(errno);
    }
    // A close that fails after every byte went out is rare enough (network
    // and FUSE volumes) that its file, whose identity was not asked, is
    // removed by its name.
    const char* written_at = beside ? temporary : name;
    if (!whole && (made.how == making::fresh || beside)) {
        if (id.known)
            remove_own(written_at, id);
        else
            (void)remove_name(written_at);
    }
    release_interrupts();
    return {copy, whole, id, not_replaced, cannot_name};
}

} // namespace

// The file is closed before anything is reported, so no output file is ever
// open while the listing or a diagnostic is written: even a run started with
// standard output or error closed cannot send them into an extracted file.
extracted extract(const char* built, const char* file, char (&portable)[name_buffer_size], const image& img,
                  uint64_t start, uint64_t length, written_files& written)
{
    char temporary[name_buffer_size];
    const char* name = file;
    creation made = create_output(file, img, written, temporary);
    if (made.fd == -1 && made.refused) {
        substitute(built, name_rules::portable, portable);
        if (std::strcmp(portable, file) != 0) {
            creation second = create_output(portable, img, written, temporary);
            if (second.fd != -1) {
                made = second;
                name = portable;
            }
        }
    }
    if (made.fd == -1) {
        if (made.error == 0) {
            const std::string it = std::strcmp(built, file) == 0 ? "it" : reported_name(file);
            report(built, "not written: %s holds the image being read", it.c_str());
        } else {
            report(built, "can't create%s: %s%s", file_named(built, file).c_str(), std::strerror(made.error),
                   earlier_file(made.how));
        }
        return {nullptr, 0, false, {}};
    }
    finished done = fill(made, built, name, temporary, img, start, length);
    // Where an unnamed file cannot be given a name (no /proc, an old kernel
    // without the privilege), the same file is made again under a
    // temporary name, as every later one will be.
    if (done.cannot_name) {
        made.fd = open_temporary(temporary);
        if (made.fd != -1) {
            made.how = making::beside;
            done = fill(made, built, name, temporary, img, start, length);
        } else {
            done.copy.error = errno;
        }
    }
    // A sticky folder lets a file be made but not renamed over another's:
    // that file itself is written, as a plain "> NAME" would.
    if (done.not_replaced && folder_refuses(done.copy.error) && (made.fd = open_old_in_place(name, made.old)) != -1) {
        made.how = making::in_place;
        done = fill(made, built, name, temporary, img, start, length);
    }
    // The earlier file at the name is gone, or is the one written in place.
    if (made.how != making::fresh && done.whole)
        written.erase(key(made.old.id));
    if (!done.whole) {
        const char* earlier = earlier_file(made.how);
        const char* error = std::strerror(done.copy.error);
        const std::string named = file_named(built, name);
        if (done.copy.how == copy_outcome::read_failed)
            report(built, "can't read the image: %s%s", error, earlier);
        else if (done.not_replaced)
            report(built, "can't replace%s: %s%s", named.c_str(), error, earlier);
        else
            report(built, "can't write%s: %s%s", named.c_str(), error, earlier);
        return {nullptr, 0, false, {}};
    }
    if (done.id.known && (done.copy.copied == img.length || names_have_aliases()))
        written[key(done.id)] = name;
    return {name, done.copy.copied, made.how == making::in_place, made.reached};
}
