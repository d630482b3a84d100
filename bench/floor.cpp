// The floor for the benchmark: the least any extractor of these images must
// do. One read of the image into a plain buffer, then per directory entry
// only unlink, open, one write and close; no listing, no checks of any kind.
//
//   floor IMAGE [map | copy]
//
// With "map", the image is mapped instead of read: the files are written
// straight from the page cache, with no copy of the image at all. With
// "copy", only the directory is read, and each file's range is copied from
// the image by the kernel (copy_file_range), with no byte of it passing
// through the process: as little as any design can do on Linux.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An entry's output name and data range.
struct entry_data {
    char name[13];
    uint32_t start, length;
};

entry_data decode(const unsigned char* e)
{
    entry_data d{};
    size_t n = 0;
    while (n < 8 && e[n] != ' ')
        d.name[n] = static_cast<char>(e[n]), ++n;
    d.name[n++] = '.';
    std::memcpy(d.name + n, e + 8, 3);
    uint32_t sec = e[11] | e[12] << 8, units = e[13] | e[14] << 8;
    uint32_t ofs = e[15] | e[16] << 8, last = e[17] | e[18] << 8;
    d.start = sec * 512 + ofs;
    d.length = (units - 1) * 512 + last;
    return d;
}

// Reads the directory through a window and has the kernel copy each range.
int copied(int fd)
{
    static unsigned char window[64 * 1024];
    off_t window_at = -1;
    ssize_t filled = 0;
    for (off_t at = 0x1C11;; at += 20) {
        if (window_at < 0 || at + 20 > window_at + filled) {
            window_at = at;
            filled = pread(fd, window, sizeof window, at);
            if (filled < 20)
                return 0;
        }
        const unsigned char* e = window + (at - window_at);
        if (e[0] == 0)
            return 0;
        entry_data d = decode(e);
        unlink(d.name);
        int out = open(d.name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        loff_t from = d.start;
        for (size_t left = d.length; left > 0;) {
            ssize_t n = copy_file_range(fd, &from, out, nullptr, left, 0);
            if (n <= 0)
                return 1;
            left -= static_cast<size_t>(n);
        }
        close(out);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const bool mapped = argc > 2 && std::strcmp(argv[2], "map") == 0;
    int fd = open(argv[1], O_RDONLY);
    if (argc > 2 && std::strcmp(argv[2], "copy") == 0)
        return copied(fd);
    struct stat st;
    fstat(fd, &st);
    size_t size = static_cast<size_t>(st.st_size);
    unsigned char* image;
    if (mapped) {
        void* view = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (view == MAP_FAILED)
            return 1;
        image = static_cast<unsigned char*>(view);
    } else {
        image = static_cast<unsigned char*>(std::malloc(size));
        if (read(fd, image, size) != static_cast<ssize_t>(size))
            return 1;
    }
    close(fd);

    for (size_t at = 0x1C11; at + 20 <= size && image[at] != 0; at += 20) {
        entry_data d = decode(image + at);
        unlink(d.name);
        int out = open(d.name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (write(out, image + d.start, d.length) < 0)
            return 1;
        close(out);
    }
    if (mapped)
        munmap(image, size);
    else
        std::free(image);
    return 0;
}
