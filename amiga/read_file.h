#pragma once
// The one reader of whole host files (disk images, executables, world texts, scripts, states):
// stdio rather than streams, so that reading a folder fails quietly instead of throwing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace amiga {

// The rest of an open stream into `out`; false when a read fails. The stream stays open.
inline bool read_all(std::FILE* f, std::vector<uint8_t>& out) {
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    return std::ferror(f) == 0;
}

// The whole file at `path` into `out`; false when it cannot be opened or a read fails.
inline bool read_file(const std::string& path, std::vector<uint8_t>& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const bool ok = read_all(f, out);
    std::fclose(f);
    return ok;
}

// What a bounded read of a file from outside came to; `reason` is a short text for a message
// ("No such file or directory", "not a regular file", "larger than 67108864 bytes").
struct FileRead {
    enum Status { ok, cannot_open, folder, not_regular, too_large, read_failed } status = ok;
    std::string reason;
    // errno of an open that failed (ENOENT: nothing is there), else 0.
    int error = 0;
    explicit operator bool() const { return status == ok; }
};

// Reads a regular file of at most `limit` bytes into `out`. The file is opened without blocking
// and looked at before any byte is read, so a FIFO, a device (a link to /dev/zero), a folder or a
// huge file is refused instead of hanging the reader or exhausting memory; a file that grows
// past the bound while it is read is refused too.
inline FileRead read_regular_file(const std::string& path, uint64_t limit, std::vector<uint8_t>& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        return {FileRead::cannot_open, std::strerror(e), e};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return {FileRead::cannot_open, std::strerror(e), e};
    }
    const std::string too_large = "larger than " + std::to_string(limit) + " bytes";
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? FileRead{FileRead::folder, "a folder"}
                                   : FileRead{FileRead::not_regular, "not a regular file"};
    }
    if (uint64_t(st.st_size) > limit) {
        ::close(fd);
        return {FileRead::too_large, too_large};
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        const int e = errno;
        ::close(fd);
        return {FileRead::cannot_open, std::strerror(e), e};
    }
    out.reserve(size_t(st.st_size));
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (out.size() + n > limit) {
            std::fclose(f);
            out.clear();
            return {FileRead::too_large, too_large};
        }
        out.insert(out.end(), buf, buf + n);
    }
    const bool failed = std::ferror(f) != 0;
    const int e = errno;
    std::fclose(f);
    if (failed) {
        out.clear();
        return {FileRead::read_failed, std::strerror(e)};
    }
    return {};
}

}  // namespace amiga
