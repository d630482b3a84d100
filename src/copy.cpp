// Copying a range of the image into an open file.
#include "copy.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {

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

// The bounded buffer of the positional path.
constexpr size_t copy_buffer_size = 1024 * 1024;

} // namespace

// Copies length bytes of the image from start to the end of fd, fewer where
// the image ends first. The kernel copies them where it can; where it cannot
// (another volume, a device, an old kernel, a host without such a copy) or
// fails, the rest goes through positional reads and writes, chosen anew for
// each file, which also tell a failed read of the image from a failed write.
copy_outcome copy_range(const image& img, uint64_t start, uint64_t length, int fd)
{
    if (img.fd == -1) {
        const size_t held = start < img.length ? static_cast<size_t>(std::min(length, img.length - start)) : 0;
        if (!write_all(fd, img.bytes.get() + start, held))
            return {0, copy_outcome::write_failed, errno};
        return {held, copy_outcome::whole, 0};
    }
    uint64_t done = 0;
    while (done < length) {
        long n = copy_in_kernel(img.fd, start + done, fd, static_cast<size_t>(std::min<uint64_t>(length - done, SIZE_MAX)));
        if (n == 0)
            return {done, copy_outcome::whole, 0};
        if (n == -1)
            break;
        done += static_cast<uint64_t>(n);
    }
    static unsigned char buffer[copy_buffer_size];
    while (done < length) {
        long n = read_image(img, start + done, buffer, static_cast<size_t>(std::min<uint64_t>(length - done, sizeof buffer)));
        if (n == -1)
            return {done, copy_outcome::read_failed, errno};
        if (n == 0)
            break;
        if (!write_all(fd, buffer, static_cast<size_t>(n)))
            return {done, copy_outcome::write_failed, errno};
        done += static_cast<uint64_t>(n);
    }
    return {done, copy_outcome::whole, 0};
}

