// The host: every call into the operating system that the tool makes, behind
// one interface. host_posix.cpp and host_windows.cpp each hold nothing but
// these calls; the rules of the tool sit above them, the same everywhere.
// Calls that fail return -1 (or false, or unknown) with errno set.
#pragma once

#include "layout.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

// Identity of a file, so that extraction never replaces the image: the name
// an entry gives may reach it by another spelling or another link.
struct file_id {
    uint64_t device;
    uint64_t index;
    bool known;
};

inline bool same_file(const file_id& a, const file_id& b)
{
    return a.known && b.known && a.device == b.device && a.index == b.index;
}

// What an open file is: its kind and, for a regular file or a block device,
// its length.
enum class file_type { regular, block_device, folder, other };

struct file_info {
    file_type type;
    uint64_t length;
    file_id id;
};

// What a name in the current directory holds before an output file is
// created there: its kind and identity and, for a regular file, its length
// and links.
enum class existing { file, directory, unknown };

struct name_info {
    existing kind;
    file_id id;
    bool regular;
    uint64_t length;
    uint64_t links;
};

// Opens a file for reading.
int open_for_reading(const char* path);

// Standard input as a file of its own, for reading in binary, which
// closing leaves standard input open.
int open_standard_input();

// Whether path names a folder (one that may not even open).
bool is_folder(const char* path);

bool inspect(int fd, file_info& info);

// Reads and writes are issued in pieces no larger than every host's call
// accepts; an image of up to 1 GiB is read in one call.
inline constexpr size_t largest_transfer = size_t{1} << 30;

// Reads up to length bytes, at most largest_transfer; 0 at the end of the
// file. An interrupted call is retried.
long read_some(int fd, void* into, size_t length);

// Reads up to length bytes, at most largest_transfer, from the given offset
// of a file that can be read by position; 0 at or past its end.
long read_at(int fd, uint64_t offset, void* into, size_t length);

// Has the kernel copy up to length bytes, at most largest_transfer, from
// the given offset of in to the current end of out, sharing the blocks where
// the volume can, or into out where it is a pipe; how many it copied, 0 at
// the end of in. Fails on a host or
// volume without such a copy, or between two volumes it cannot copy across.
long copy_in_kernel(int in, uint64_t offset, int out, size_t length);

// Writes up to length bytes, at most largest_transfer; how many it wrote.
// An interrupted call is retried.
long write_some(int fd, const void* from, size_t length);

// Why the C library's last write failed, as errno gives it on POSIX: on
// Windows, whose C runtime calls a pipe whose reader has gone EINVAL, EPIPE.
int write_error();

int close_file(int fd);

// Creates name, which must not exist, as a regular file open for writing. An
// existing name, a link included, is never opened. The name is kept for the
// interrupt handler, as the name of the output file in progress.
int create_new(const char* name);

// Opens a file already at name for reading, without following a link or
// waiting for the writer of a FIFO.
int open_existing(const char* name);

file_id identify_open_file(int fd);

// The file at name itself, not what a link there points to; the kind is
// unknown, with errno set, where it cannot be told.
name_info identify_name(const char* name);

// Removes name, read-only or not.
int remove_name(const char* name);

// Renames from over to, whatever to holds, in one step: a link there is
// replaced, not followed, a read-only file too. Where the volume cannot, to
// is left as it was.
int replace_name(const char* from, const char* to);

// Creates a file with no name in the current folder, open for writing; it
// vanishes with its descriptor unless link_unnamed names it. Fails on a host
// or volume without such files, which then take a temporary name.
int create_unnamed();

// Gives the unnamed file fd the name, which must be free (EEXIST where it
// is not). Fails with ENOTSUP where this host cannot name an unnamed file
// at all, and create_unnamed fails from then on.
int link_unnamed(int fd, const char* name);

// Opens the regular file at name for writing and empties it, only while it
// is still the file expected, reached without a link, with one link; fails
// on a host that does not write a file in place.
int open_in_place(const char* name, const file_id& expected);

// This process's number, which keeps the temporary names of runs apart.
unsigned long process_id();

// One write to standard output, of at most largest_transfer bytes; an
// interrupted call is not retried, so that a held interrupt is taken. To a
// console that takes characters, the bytes are UTF-8 text, written whole.
long write_standard_output(const void* from, size_t length);

// Standard output and error, as the calls below name them.
inline constexpr int standard_output = 1;
inline constexpr int standard_error = 2;

// Whether the stream goes to a terminal (on Windows, a console).
bool on_terminal(int stream);

// Whether the stream is a console that is written characters, not bytes:
// on Windows, whose console would read bytes in a code page of its own.
bool takes_characters(int stream);

// Writes UTF-8 text to such a console as its characters, all of it.
bool write_characters(int stream, const char* text, size_t length);

// Whether a file's name may reach it by other spellings than its own that
// its bytes do not show: on Windows, its short name, and other letter case.
bool names_have_aliases();

// The form in which the host's folders tell names apart, of a name as a
// command line gives it (operand_form): names of one form reach one file.
// On POSIX the name itself; on Windows its characters less the trailing
// dots and spaces that Windows drops, upper-cased by Windows's own table,
// as its volumes compare names whatever their letter case.
std::string folder_form(const std::string& operand);

// Whether the identity of a file on the volume of the open file fd tells it
// from every other: not so on FUSE, whose drivers of FAT and exFAT give each
// spelling of a name its own.
bool identities_reliable(int fd);

// Sets up the process: binary standard streams, no death by SIGPIPE or a
// file size limit, and the interrupt handler.
void set_up_host();

// A reader of standard output that goes away ends the run then and there,
// by SIGPIPE, as it ends cat; unless SIGPIPE was ignored from the start,
// which leaves a failed write to report. Not on Windows, which has none.
void end_run_on_broken_pipe();

// An interrupt removes the output file in progress, writes out the listing
// held, and ends the process by its signal. What it reads is set only by the
// output and listing code, and between hold_interrupts() and
// release_interrupts() an interrupt waits, to be taken once that state is
// whole again.
void hold_interrupts();
void release_interrupts();

// The output file in progress, the one create_new made last: its
// descriptor while it is being written, and whether it is. The handler
// removes its name only while that still holds the descriptor's file.
extern volatile sig_atomic_t output_fd;
extern volatile sig_atomic_t output_writing;

// A line the handler writes to standard error, after the listing held,
// while a file is written in place, which an interrupt leaves cut short;
// none while its length is 0.
inline constexpr size_t interrupted_note_size = 512;
extern char interrupted_note[interrupted_note_size];
extern volatile sig_atomic_t interrupted_note_length;

// The listing held for standard output: bytes from listing_written up to
// listing_filled of listing_buffer are still to be written.
inline constexpr size_t listing_buffer_size = 64 * 1024;
extern char listing_buffer[listing_buffer_size];
extern volatile sig_atomic_t listing_written;
extern volatile sig_atomic_t listing_filled;
