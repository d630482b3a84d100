// The host's calls on POSIX systems.
#include "host.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace {

// The name of the output file in progress.
char output_name[name_buffer_size];

// Whether SIGPIPE was ignored when the process started.
bool broken_pipe_ignored = false;

volatile sig_atomic_t interrupts_held = 0;
volatile sig_atomic_t held_interrupt = 0;

// How long an interrupted run waits for a listing reader that takes nothing.
constexpr int listing_wait_ms = 1000;

file_id identity_of(const struct stat& st)
{
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

// Removes the file being written, if its name still holds it and not a file
// another run has put there since; writes out the listing held, in pieces a
// pipe takes whole, while its reader takes them, and the line about a file
// cut short in place; then ends the process by the
// same signal, as if it had not been caught. Only async-signal-safe calls.
void end_by(int number)
{
    struct stat open_file, at_name;
    if (output_writing && fstat(output_fd, &open_file) == 0 && lstat(output_name, &at_name) == 0 &&
        open_file.st_dev == at_name.st_dev && open_file.st_ino == at_name.st_ino)
        unlink(output_name);
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    while (listing_written < listing_filled && poll(&out, 1, listing_wait_ms) == 1 && (out.revents & POLLOUT) != 0) {
        const auto left = static_cast<size_t>(listing_filled - listing_written);
        ssize_t n = write(STDOUT_FILENO, listing_buffer + listing_written, std::min<size_t>(left, PIPE_BUF));
        if (n <= 0)
            break;
        listing_written = listing_written + static_cast<sig_atomic_t>(n);
    }
    if (interrupted_note_length > 0)
        (void)write(STDERR_FILENO, interrupted_note, static_cast<size_t>(interrupted_note_length)); // the last word
    std::signal(number, SIG_DFL);
    sigset_t taken;
    sigemptyset(&taken);
    sigaddset(&taken, number);
    sigprocmask(SIG_UNBLOCK, &taken, nullptr);
    raise(number);
    // Still here: process 1 of a PID namespace (a container's first process)
    // ignores a signal's default action. The run ends all the same, with
    // the status a shell gives a death by that signal.
    _exit(128 + number);
}

void on_interrupt(int number)
{
    if (interrupts_held)
        held_interrupt = number;
    else
        end_by(number);
}

} // namespace

int open_for_reading(const char* path)
{
    return open(path, O_RDONLY | O_CLOEXEC);
}

int open_standard_input()
{
    return fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
}

bool is_folder(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool inspect(int fd, file_info& info)
{
    struct stat st;
    if (fstat(fd, &st) == -1)
        return false;
    info.id = identity_of(st);
    info.length = 0;
    if (S_ISREG(st.st_mode)) {
        info.type = file_type::regular;
        info.length = static_cast<uint64_t>(st.st_size);
    } else if (S_ISBLK(st.st_mode)) {
        // A device's length is where its end lies.
        off_t end = lseek(fd, 0, SEEK_END);
        if (end == -1)
            return false;
        info.type = file_type::block_device;
        info.length = static_cast<uint64_t>(end);
    } else {
        info.type = S_ISDIR(st.st_mode) ? file_type::folder : file_type::other;
    }
    return true;
}

long read_at(int fd, uint64_t offset, void* into, size_t length)
{
    if (offset > static_cast<uint64_t>(INT64_MAX))
        return 0;
    ssize_t n;
    do
        n = pread(fd, into, std::min(length, largest_transfer), static_cast<off_t>(offset));
    while (n == -1 && errno == EINTR);
    return static_cast<long>(n);
}

long copy_in_kernel(int in, uint64_t offset, int out, size_t length)
{
#if defined(__linux__) || defined(__FreeBSD__)
    if (offset > static_cast<uint64_t>(INT64_MAX))
        return 0;
    off_t from = static_cast<off_t>(offset);
    ssize_t n;
    do
        n = copy_file_range(in, &from, out, nullptr, std::min(length, largest_transfer), 0);
    while (n == -1 && errno == EINTR);
#ifdef __linux__
    // A pipe is given the range by splice.
    if (n == -1 && errno == EINVAL) {
        from = static_cast<off_t>(offset);
        do
            n = splice(in, &from, out, nullptr, std::min(length, largest_transfer), 0);
        while (n == -1 && errno == EINTR);
    }
#endif
    return static_cast<long>(n);
#else
    (void)in, (void)offset, (void)out, (void)length;
    errno = ENOSYS;
    return -1;
#endif
}

long read_some(int fd, void* into, size_t length)
{
    ssize_t n;
    do
        n = read(fd, into, std::min(length, largest_transfer));
    while (n == -1 && errno == EINTR);
    return static_cast<long>(n);
}

long write_some(int fd, const void* from, size_t length)
{
    ssize_t n;
    do
        n = write(fd, from, std::min(length, largest_transfer));
    while (n == -1 && errno == EINTR);
    return static_cast<long>(n);
}

int write_error()
{
    return errno;
}

int close_file(int fd)
{
    return close(fd);
}

int create_new(const char* name)
{
    std::snprintf(output_name, sizeof output_name, "%s", name);
    return open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

int open_existing(const char* name)
{
    return open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

file_id identify_open_file(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 ? identity_of(st) : file_id{0, 0, false};
}

name_info identify_name(const char* name)
{
    struct stat st;
    if (lstat(name, &st) == -1)
        return {existing::unknown, {0, 0, false}, false, 0, 0};
    const bool regular = S_ISREG(st.st_mode);
    return {S_ISDIR(st.st_mode) ? existing::directory : existing::file, identity_of(st), regular,
            regular ? static_cast<uint64_t>(st.st_size) : 0, static_cast<uint64_t>(st.st_nlink)};
}

int remove_name(const char* name)
{
    return unlink(name);
}

int replace_name(const char* from, const char* to)
{
    return std::rename(from, to);
}

#ifdef O_TMPFILE
namespace {

// How an unnamed file is given a name: by its descriptor, which needs a
// privilege on kernels before 6.10, or else through /proc; which of the two
// this one allows is learnt on the first file. Where neither does, later
// replacements take a temporary name from the start.
enum class linking { unknown, by_descriptor, through_proc, impossible };
linking link_way = linking::unknown;

int link_by(linking way, int fd, const char* name)
{
    if (way == linking::by_descriptor)
        return linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH);
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, path, AT_FDCWD, name, AT_SYMLINK_FOLLOW);
}

} // namespace
#endif

int create_unnamed()
{
#ifdef O_TMPFILE
    if (link_way != linking::impossible)
        return open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#endif
    errno = ENOTSUP;
    return -1;
}

// A way the kernel does not allow fails with ENOENT, as if the file had no
// path; any other answer (done, the name taken, the volume full) shows the
// way itself works.
int link_unnamed(int fd, const char* name)
{
#ifdef O_TMPFILE
    for (linking way : {linking::by_descriptor, linking::through_proc}) {
        if (link_way != linking::unknown && link_way != way)
            continue;
        const int linked = link_by(way, fd, name);
        if (linked == 0 || errno != ENOENT) {
            link_way = way;
            return linked;
        }
    }
    link_way = linking::impossible;
#else
    (void)fd, (void)name;
#endif
    errno = ENOTSUP;
    return -1;
}

int open_in_place(const char* name, const file_id& expected)
{
    int fd = open(name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1)
        return -1;
    struct stat st;
    int error = EPERM; // not the file that was checked
    if (fstat(fd, &st) == -1)
        error = errno;
    else if (S_ISREG(st.st_mode) && st.st_nlink == 1 && same_file(identity_of(st), expected))
        error = ftruncate(fd, 0) == 0 ? 0 : errno;
    if (error == 0)
        return fd;
    close(fd);
    errno = error;
    return -1;
}

unsigned long process_id()
{
    return static_cast<unsigned long>(getpid());
}

bool on_terminal(int stream)
{
    return isatty(stream) == 1;
}

long write_standard_output(const void* from, size_t length)
{
    return static_cast<long>(write(STDOUT_FILENO, from, std::min(length, largest_transfer)));
}

// A terminal is written bytes, which it reads in the user's locale, as the
// names are read.
bool takes_characters(int)
{
    return false;
}

bool write_characters(int, const char*, size_t)
{
    errno = ENOTSUP;
    return false;
}

// Only by letter case, on some volumes, as README says; telling that would
// cost every file a call.
bool names_have_aliases()
{
    return false;
}

// A name is its own bytes to the folder.
std::string folder_form(const std::string& operand)
{
    return operand;
}

bool identities_reliable(int fd)
{
#ifdef __linux__
    struct statfs volume;
    return fstatfs(fd, &volume) == 0 && volume.f_type != FUSE_SUPER_MAGIC;
#else
    (void)fd;
    return true;
#endif
}

// An interrupt that came while held is taken here. A second one while the
// first is taken waits too.
void hold_interrupts()
{
    interrupts_held = 1;
}

void release_interrupts()
{
    if (held_interrupt != 0)
        end_by(held_interrupt);
    interrupts_held = 0;
    if (held_interrupt != 0) // one that came between the check and the release
        end_by(held_interrupt);
}

void end_run_on_broken_pipe()
{
    if (!broken_pipe_ignored)
        std::signal(SIGPIPE, SIG_DFL);
}

void set_up_host()
{
    // A standard descriptor the run was started without is opened on
    // /dev/null, so that no file the tool opens can take its number and
    // receive the listing, a file's data or a diagnostic. It is opened for
    // reading only: a write to it fails as it would have (EBADF), and is
    // reported as such.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            (void)open("/dev/null", O_RDONLY); // takes the lowest free number, fd
    // Past a file size limit, write fails with EFBIG instead of the process
    // being killed with a truncated file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // A listing reader that goes away does not stop the extraction: the
    // failed write is reported at the end instead.
    broken_pipe_ignored = std::signal(SIGPIPE, SIG_IGN) == SIG_IGN;
    // A signal ignored from the start, as under nohup, stays ignored.
    for (int interrupt : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        if (sigaction(interrupt, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
            action.sa_handler = on_interrupt;
            sigemptyset(&action.sa_mask);
            action.sa_flags = 0; // not restarted: a write blocked on a pipe gives way to a held interrupt
            sigaction(interrupt, &action, nullptr);
        }
    }
}
