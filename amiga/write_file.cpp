#include "amiga/write_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace amiga {

namespace fs = std::filesystem;

namespace {

// Follows a chain of links at `path` to the name it ends on (which need not exist yet): the
// output must be made in the real file's folder, so that it replaces the file and not the link.
bool follow_links(fs::path& p, std::string& why) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec))) return true;
        const fs::path to = fs::read_symlink(p, ec);
        if (ec) {
            why = ec.message();
            return false;
        }
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    why = std::strerror(ELOOP);
    return false;
}

// The hidden name beside `target` that a temporary takes: "." + name + "." + six characters.
std::string hidden_template(const fs::path& target) {
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // Appended rather than written as "." + name: GCC 12 warns falsely of overlapping copies
    // (-Wrestrict) in that concatenation once it is inlined into a Release build.
    std::string hidden = ".";
    hidden.append(target.filename().string()).append(".XXXXXX");
    return (dir / hidden).string();
}

// Replaces the template's six X with characters nobody can foresee.
void fill_template(std::string& name) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<uint64_t> count{0};
    uint8_t bytes[6];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        // No entropy yet: the name need only be free, which the link that takes it checks.
        const uint64_t t = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                           uint64_t(::getpid()) << 32 ^ count.fetch_add(1) * 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = uint8_t(t >> (8 * i));
    }
    for (size_t i = 0; i < sizeof bytes; ++i) name[name.size() - 6 + i] = kChars[bytes[i] % (sizeof kChars - 1)];
}

// The name through which the file with no name open on `fd` is linked into its folder.
std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file with no name in `dir`, open for writing. -1 with errno when the folder refuses it, or
// with EOPNOTSUPP when no such file can be made there or given a name later (no /proc).
int open_unnamed(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A kernel without O_TMPFILE takes it for O_DIRECTORY and says EISDIR; a file system
        // without it says EOPNOTSUPP, some say EINVAL.
        if (errno == EISDIR || errno == EINVAL || errno == ENOSYS) errno = EOPNOTSUPP;
        return -1;
    }
    struct stat own {}, named {};
    if (::fstat(fd, &own) != 0 || ::stat(descriptor_path(fd).c_str(), &named) != 0 || own.st_dev != named.st_dev ||
        own.st_ino != named.st_ino) {
        ::close(fd);
        errno = EOPNOTSUPP;
        return -1;
    }
    return fd;
}

// Gives the file with no name on `fd` the name `to`; false with errno (EEXIST: the name is taken,
// a dangling link included, which is never followed).
bool link_unnamed(int fd, const std::string& to) {
    return ::linkat(AT_FDCWD, descriptor_path(fd).c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

bool OutputFile::open(const std::string& path, std::string& why) {
    abandon();
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        why = "a folder";
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe: written where it is. Opened without blocking so that a pipe nobody
        // reads is an error rather than a hang, then written blocking.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            why = errno == ENXIO ? "a pipe that nobody reads" : std::strerror(errno);
            return false;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        file_ = ::fdopen(fd, "wb");
        if (!file_) {
            why = std::strerror(errno);
            ::close(fd);
            return false;
        }
        return true;
    }
    fs::path target(path);
    if (!follow_links(target, why)) return false;
    if (exists) {
        // A file the user has protected stays as it is: the new one would take its place through
        // the folder, whatever the file's own mode says.
        const int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0) {
            why = std::strerror(errno);
            return false;
        }
        ::close(probe);
    }
    std::string temp;
    int fd = open_unnamed(target.has_parent_path() ? target.parent_path() : fs::path("."));
    if (fd < 0 && errno != EOPNOTSUPP) {
        why = std::strerror(errno);
        return false;
    }
    if (fd < 0) {
        temp = hidden_template(target);
        // mkstemp creates the name exclusively: a link planted under a temporary's name is never
        // followed.
        fd = ::mkstemp(temp.data());
        if (fd < 0) {
            why = std::strerror(errno);
            return false;
        }
    }
    // Either file is made for its owner alone; give it the mode the old file had (and its owner,
    // where this process may), or the usual mode.
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
        // Refused unless this process may give the file away; it is then this process's file.
        [[maybe_unused]] const int owner_kept = ::fchown(fd, st.st_uid, st.st_gid);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        why = std::strerror(errno);
        ::close(fd);
        if (!temp.empty()) ::unlink(temp.c_str());
        return false;
    }
    temp_ = std::move(temp);
    target_ = target.string();
    return true;
}

bool OutputFile::commit(std::string& why) {
    if (!file_) {
        why = "not open";
        return false;
    }
    bool ok = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    if (!ok) why = std::strerror(errno ? errno : EIO);
    // A file with no name gets one only now that it is whole: the target's own when nothing is
    // there, else a fresh hidden one that the rename below puts over the target at once. It is
    // named before the close, through its descriptor.
    std::string linked;
    if (ok && !target_.empty() && temp_.empty()) {
        const int fd = ::fileno(file_);
        if (link_unnamed(fd, target_)) {
            linked = target_;
        } else if (errno == EEXIST) {
            std::string hidden = hidden_template(target_);
            for (int tries = 0; tries < 100 && linked.empty(); ++tries) {
                fill_template(hidden);
                if (link_unnamed(fd, hidden)) linked = temp_ = hidden;
                else if (errno != EEXIST) break;
            }
        }
        if (linked.empty()) {
            ok = false;
            why = std::strerror(errno);
        }
    }
    if (std::fclose(file_) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
        // Linked straight into place but perhaps not all there: gone again, as it came.
        if (!linked.empty() && temp_.empty()) ::unlink(linked.c_str());
    }
    file_ = nullptr;
    if (ok && !temp_.empty() && std::rename(temp_.c_str(), target_.c_str()) != 0) {
        ok = false;
        why = std::strerror(errno);
    }
    if (!ok && !temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    target_.clear();
    return ok;
}

void OutputFile::abandon() {
    // A file with no name goes with its descriptor.
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    target_.clear();
}

bool write_file(const std::string& path, const void* data, size_t size, std::string& why) {
    OutputFile out;
    if (!out.open(path, why)) return false;
    if (size && std::fwrite(data, 1, size, out.stream()) != size) {
        why = std::strerror(errno ? errno : EIO);
        return false;
    }
    return out.commit(why);
}

}  // namespace amiga
