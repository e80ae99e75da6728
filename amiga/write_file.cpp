#include "amiga/write_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace amiga {

namespace fs = std::filesystem;

namespace {

// Follows a chain of links at `path` to the name it ends on (which need not exist yet): the
// temporary must sit beside the real file, so that the rename replaces the file and not the link.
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
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // Appended rather than written as "." + name: GCC 12 warns falsely of overlapping copies
    // (-Wrestrict) in that concatenation once it is inlined into a Release build.
    std::string hidden = ".";
    hidden.append(target.filename().string()).append(".XXXXXX");
    std::string temp = (dir / hidden).string();
    // mkstemp creates the name exclusively: a link planted under a temporary's name is never
    // followed.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    // mkstemp leaves the file to its owner alone; give it the mode the file had (and its owner,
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
        ::unlink(temp.c_str());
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
    if (std::fclose(file_) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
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
