/*
 * Both functions pass explicit offsets to pread and pwrite, so no descriptor's own position is
 * used or moved, and they loop until short transfers add up to the whole.
 */
#include "amiga/dos_writes.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace amiga {

bool write_all(int fd, const uint8_t* bytes, size_t size, int& error) {
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(fd, bytes + done, size - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so it ends the loop as EIO instead of being
            // retried for ever.
            error = n < 0 ? errno : EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool copy_all(int from, int to, int& error) {
    std::vector<uint8_t> buf(size_t(1) << 16);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(from, buf.data(), buf.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return false;
        }
        if (n == 0) return true;
        int written = 0;
        // One block may take several writes: with 65536 bytes read at 0 and 4096 written, the next
        // write is 61440 bytes at 4096.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(to, buf.data() + done, size_t(n - done), at + done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                written = w < 0 ? errno : EIO;
                break;
            }
            done += w;
        }
        if (written) {
            error = written;
            return false;
        }
        at += n;
    }
}

}  // namespace amiga
