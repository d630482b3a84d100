// faulty_fs [-s SECONDS] [-h FIFO] [-l LOG] BACKING BAD_START BAD_END VISIBLE MOUNTPOINT
//
// A small FUSE file system for the tests, which makes a medium fail as an
// old card or floppy does. It serves the file BACKING as MOUNTPOINT/disk.img,
// with BACKING's length. A read that touches the bytes from BAD_START up to
// BAD_END fails with EIO, as a bad sector does, with -s only after SECONDS,
// as a drive gives up on one after its retries; each is logged as one line
// in LOG. With -h the first such read is held until the test lets it go:
// the file system opens FIFO for reading, so that the test's open of it for
// writing tells that the read is held, and goes on once the test closes it.
// Reads at or past VISIBLE find nothing, as if the image had shrunk since
// its length was taken.
// It returns once the file system is mounted; `umount MOUNTPOINT` ends it.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* served = "/disk.img";

int backing = -1;
int log_fd = -1;
unsigned stall_seconds = 0;
const char* hold_fifo = nullptr; // holds the first bad read until the test lets it go
off_t backing_length = 0;
off_t bad_start = 0, bad_end = 0, visible = 0;

int get_attributes(const char* path, struct stat* st, fuse_file_info*)
{
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, served) != 0)
        return -ENOENT;
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = backing_length;
    return 0;
}

int read_directory(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buffer, ".", nullptr, 0, FUSE_FILL_DIR_PLUS);
    fill(buffer, "..", nullptr, 0, FUSE_FILL_DIR_PLUS);
    fill(buffer, served + 1, nullptr, 0, FUSE_FILL_DIR_PLUS);
    return 0;
}

int open_file(const char* path, fuse_file_info* info)
{
    if (std::strcmp(path, served) != 0)
        return -ENOENT;
    return (info->flags & O_ACCMODE) == O_RDONLY ? 0 : -EROFS;
}

// Waits for the test to open the FIFO for writing and close it again.
void hold_read()
{
    const int fifo = open(hold_fifo, O_RDONLY | O_CLOEXEC);
    hold_fifo = nullptr;
    if (fifo == -1)
        return;
    char byte;
    for (ssize_t n; (n = read(fifo, &byte, 1)) != 0;)
        if (n == -1 && errno != EINTR)
            break;
    close(fifo);
}

int read_file(const char*, char* into, size_t length, off_t offset, fuse_file_info*)
{
    if (offset >= visible)
        return 0;
    length = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(length), visible - offset));
    if (offset < bad_end && offset + static_cast<off_t>(length) > bad_start) {
        if (hold_fifo != nullptr)
            hold_read();
        sleep(stall_seconds);
        if (log_fd != -1)
            dprintf(log_fd, "%lld %zu\n", static_cast<long long>(offset), length);
        return -EIO;
    }
    ssize_t n = pread(backing, into, length, offset);
    return n == -1 ? -errno : static_cast<int>(n);
}

} // namespace

int main(int argc, char** argv)
{
    for (int option; (option = getopt(argc, argv, "s:h:l:")) != -1;) {
        if (option == 's') {
            stall_seconds = static_cast<unsigned>(std::strtoul(optarg, nullptr, 0));
        } else if (option == 'h') {
            hold_fifo = optarg;
        } else if (option == 'l') {
            log_fd = open(optarg, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (log_fd == -1) {
                std::perror(optarg);
                return 1;
            }
        } else {
            return 2;
        }
    }
    argv += optind - 1;
    argc -= optind - 1;
    if (argc != 6) {
        std::fputs("usage: faulty_fs [-s SECONDS] [-h FIFO] [-l LOG] BACKING BAD_START BAD_END VISIBLE MOUNTPOINT\n", stderr);
        return 2;
    }
    backing = open(argv[1], O_RDONLY);
    struct stat st;
    if (backing == -1 || fstat(backing, &st) == -1) {
        std::perror(argv[1]);
        return 1;
    }
    backing_length = st.st_size;
    bad_start = std::strtoll(argv[2], nullptr, 0);
    bad_end = std::strtoll(argv[3], nullptr, 0);
    visible = std::strtoll(argv[4], nullptr, 0);

    fuse_operations operations{};
    operations.getattr = get_attributes;
    operations.readdir = read_directory;
    operations.open = open_file;
    operations.read = read_file;
    char name[] = "faulty_fs", single[] = "-s", option[] = "-o", options[] = "ro,fsname=faulty_fs";
    char* fuse_argv[] = {name, single, option, options, argv[5], nullptr};
    return fuse_main(5, fuse_argv, &operations, nullptr);
}
