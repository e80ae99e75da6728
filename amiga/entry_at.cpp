#include "amiga/entry_at.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "amiga/path_walk.h"

namespace amiga {

namespace {

// The folder `path` below the folder `at`, opened in one call as a walk of descriptors would:
// never through a link, never out of `at`. -1 with ENOSYS or EPERM where the host has no such
// call or forbids it.
int open_beneath(int at, const std::string& path) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return int(::syscall(SYS_openat2, at, path.c_str(), &how, sizeof how));
}

// Whether the folders of `path` from component `from` up to the one before `last`, each reached
// by ".." from the folder of component `last` open on `fd`, are those the walk found: a walk that
// met a change of a folder above the last saw another folder there than the one opened through.
bool above_are(int fd, const RealPath& path, size_t from, size_t last) {
    std::string up;
    for (size_t k = last; k-- > from;) {
        up += up.empty() ? ".." : "/..";
        struct stat st {};
        if (::fstatat(fd, up.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            FileId{st.st_dev, st.st_ino} != *path.steps[k].id)
            return false;
    }
    return true;
}

}  // namespace

bool is_entry(int fd, const std::optional<FileId>& id) {
    struct stat st {};
    return id && ::fstat(fd, &st) == 0 && FileId{st.st_dev, st.st_ino} == *id;
}

void MadeFolders::clear() {
    for (Folder& f : folders_)
        if (f.parent >= 0) ::close(f.parent);
    folders_.clear();
}

void EntryAt::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    name_.clear();
}

bool EntryAt::reach(const RealPath& path, size_t below, size_t count, const std::string& name, int& error,
                    MadeFolders* made) {
    close();
    if (count < below || count > path.steps.size()) {
        error = ENOENT;
        return false;
    }
    const std::string base = below == 0 ? std::string("/") : std::string(path.prefix(below));
    int fd = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && below > 0 && !is_entry(fd, path.steps[below - 1].id)) {
        ::close(fd);
        fd = -1;
        errno = ESTALE;
    }
    // The folders that are there, in one call where there are several: the last checked for what
    // it is, and each above it by the ".." that leads to it.
    size_t from = below, there = below;
    while (there < count && path.steps[there].id) ++there;
    if (fd >= 0 && there > below + 1) {
        const size_t start = below == 0 ? 1 : path.steps[below - 1].end + 1;
        int next = open_beneath(fd, path.text.substr(start, path.steps[there - 1].end - start));
        if (next >= 0 || (errno != ENOSYS && errno != EPERM)) {
            if (next >= 0 && (!is_entry(next, path.steps[there - 1].id) || !above_are(next, path, below, there - 1))) {
                ::close(next);
                next = -1;
                errno = ESTALE;
            }
            const int e = errno;
            ::close(fd);
            fd = next;
            errno = e;
            from = there;
        }
    }
    for (size_t i = from; fd >= 0 && i < count; ++i) {
        const std::string comp(path.name(i));
        const std::optional<FileId>& id = path.steps[i].id;
        int next = -1;
        if (id) {
            next = ::openat(fd, comp.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next >= 0 && !is_entry(next, id)) {
                ::close(next);
                next = -1;
                errno = ESTALE;
            }
        } else if (!made) {
            errno = ENOENT;
        } else if (::mkdirat(fd, comp.c_str(), 0777) == 0) {
            next = ::openat(fd, comp.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat st {};
            if (next >= 0 && ::fstat(next, &st) == 0) {
                // The folder it was made in stays open with the record of it.
                made->folders().push_back({fd, comp, FileId{st.st_dev, st.st_ino}});
                fd = next;
                continue;
            }
            // Made but out of reach: taken away again at once.
            const int e = errno;
            if (next >= 0) ::close(next);
            next = -1;
            ::unlinkat(fd, comp.c_str(), AT_REMOVEDIR);
            errno = e;
        }
        const int e = errno;
        ::close(fd);
        fd = next;
        errno = e;
    }
    if (fd < 0) {
        error = errno;
        return false;
    }
    fd_ = fd;
    name_ = name;
    return true;
}

bool EntryAt::reach_last(const RealPath& path, size_t below, int& error, MadeFolders* made) {
    if (path.steps.size() <= below) {
        error = EISDIR;
        return false;
    }
    const size_t n = path.steps.size();
    return reach(path, below, n - 1, std::string(path.name(n - 1)), error, made);
}

bool EntryAt::stat(struct stat& st) const { return ::fstatat(fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0; }

int EntryAt::open(int flags, const std::optional<FileId>& expect, struct stat& st) const {
    // Without blocking: a pipe put in its place would hang the open. A regular file reads and
    // writes the same either way.
    const int fd = ::openat(fd_, name_.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || (expect && FileId{st.st_dev, st.st_ino} != *expect)) {
        const int e = expect ? ESTALE : errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

bool EntryAt::remove(const std::optional<FileId>& expect, bool folder) const {
    struct stat st {};
    if (!stat(st)) return false;
    if (expect && FileId{st.st_dev, st.st_ino} != *expect) {
        errno = ESTALE;
        return false;
    }
    return ::unlinkat(fd_, name_.c_str(), folder ? AT_REMOVEDIR : 0) == 0;
}

}  // namespace amiga
