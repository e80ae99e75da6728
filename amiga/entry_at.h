#pragma once
// An entry a lookup found, held by a descriptor of the folder it lies in and its name there in
// the host's spelling: a call opens, makes, removes or renames this entry, never what a path
// names by the time it acts. Each folder below the one looked up in is opened in turn without
// following a link, and taken only when it is the folder the lookup found.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "amiga/file_id.h"

namespace amiga {

struct RealPath;

// The folders a call made on the way to an entry, the deepest last, for a call that fails later
// to take away again.
class MadeFolders {
public:
    struct Folder {
        // a descriptor of the folder it was made in, and its name there
        int parent = -1;
        std::string name;
        FileId id;
    };
    MadeFolders() = default;
    ~MadeFolders() { clear(); }
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;
    std::vector<Folder>& folders() { return folders_; }
    // Lets go of the descriptors; the folders stay.
    void clear();

private:
    std::vector<Folder> folders_;
};

class EntryAt {
public:
    EntryAt() = default;
    ~EntryAt() { close(); }
    EntryAt(const EntryAt&) = delete;
    EntryAt& operator=(const EntryAt&) = delete;

    // Reaches the entry `name` in the folder of the first `count` components of `path` (a walk
    // with its links followed), which lies within the folder of its first `below` components, the
    // one looked up in: that folder is opened by its text, which holds no link, each below it
    // without following one. A folder the walk found missing is made when `made` is given, else
    // fails the reach (ENOENT). False with the host's errno (ESTALE: a folder is not the one the
    // walk found).
    bool reach(const RealPath& path, size_t below, size_t count, const std::string& name, int& error,
               MadeFolders* made = nullptr);
    // The entry `path` found, links followed, and the one `count` components name as named.
    bool reach_last(const RealPath& path, size_t below, int& error, MadeFolders* made = nullptr);

    int folder() const { return fd_; }
    const std::string& name() const { return name_; }
    // What is there now, not following a link; false, errno set, when nothing is.
    bool stat(struct stat& st) const;
    // Opens the entry with `flags` (O_NOFOLLOW added: a link put in its place is not followed),
    // taking it only when it is `expect` (when given); -1 with errno (ESTALE for another entry).
    // `st` receives what was opened.
    int open(int flags, const std::optional<FileId>& expect, struct stat& st) const;
    // Removes the entry (a folder with `folder`), taking only `expect`; false with errno.
    bool remove(const std::optional<FileId>& expect, bool folder) const;
    void close();

private:
    int fd_ = -1;
    std::string name_;
};

// Whether the descriptor `fd` is open on the entry `id`.
bool is_entry(int fd, const std::optional<FileId>& id);

}  // namespace amiga
