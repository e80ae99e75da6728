/*
 * Asks the host about paths, links, folders and open streams through POSIX calls. Three local
 * functions are bundled into the one HostEntries that host() hands out, while file_id and probe
 * call the system directly. Failures travel through errno, so the listing keeps it intact across
 * its own clean-up.
 */
#include "amiga/host_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace amiga {

namespace {

int own_lstat(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st); }

bool own_readlink(const std::string& path, std::string& target) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n < 0) return false;
    // readlink cuts a long target without saying so, so a full buffer counts as too long.
    if (size_t(n) == sizeof buf) {
        errno = ENAMETOOLONG;
        return false;
    }
    target.assign(buf, size_t(n));
    return true;
}

bool own_list(const std::string& folder, int fd, const std::function<void(std::string_view)>& each) {
    DIR* dir = nullptr;
    if (fd >= 0) {
        // A descriptor of its own, which the listing closes; read from the folder's start.
        const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        dir = own < 0 ? nullptr : ::fdopendir(own);
        if (!dir && own >= 0) {
            const int e = errno;
            ::close(own);
            errno = e;
        }
        // The duplicate shares its read position with fd, so an earlier listing could otherwise
        // leave this one at the end.
        if (dir) ::rewinddir(dir);
    } else {
        dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    }
    if (!dir) return false;
    int read_error = 0;
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart, and
        // the callback may have changed it.
        errno = 0;
        const dirent* e = ::readdir(dir);
        read_error = errno;
        if (!e) break;
        each(e->d_name);
    }
    ::closedir(dir);
    // closedir may set errno itself, so the value readdir left is put back.
    errno = read_error;
    return read_error == 0;
}

}  // namespace

const HostEntries& HostEntries::host() {
    static const HostEntries own{own_lstat, own_readlink, own_list};
    return own;
}

bool no_entry(int error) { return error == ENOENT || error == ENOTDIR; }

std::optional<FileId> file_id(const std::string& path, bool follow) {
    struct stat st {};
    if (path.empty() || (follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

std::optional<FileId> file_id(FILE* fp) {
    struct stat st {};
    if (!fp || fileno(fp) < 0 || ::fstat(fileno(fp), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

Probe probe(const std::string& path, bool follow) {
    struct stat st {};
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0) return {true, 0};
    return {false, no_entry(errno) ? 0 : errno};
}

}  // namespace amiga
