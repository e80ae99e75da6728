#pragma once
// How dos sees the host's entries: an entry's lstat, a link's target and the names a folder
// lists, through one interface that dos is handed (the host's own unless a test puts others in
// place: a disk that folds letter case as FAT, exFAT and casefold folders do, on one that does
// not); and the few plain questions dos asks of a host path.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "amiga/file_id.h"

namespace amiga {

// A set of calls rather than a class with virtual ones: dos calls them where no descriptor may be
// left, and a sanitizer's check of a virtual call needs one.
struct HostEntries {
    // 0, or -1 with errno set, as lstat(2)
    std::function<int(const std::string& path, struct stat& st)> lstat;
    // false, with errno set, when the link's target cannot be read
    std::function<bool(const std::string& path, std::string& target)> readlink;
    // Calls `each` with the name of every entry of `folder`, read through `fd` where that is not
    // -1: a descriptor open on the folder, which the host's own lists, so the names are those of
    // the folder opened whatever `folder` names by then. False, with errno set, when the folder
    // cannot be listed.
    std::function<bool(const std::string& folder, int fd, const std::function<void(std::string_view)>& each)> list;

    // The host's own.
    static const HostEntries& host();
};

// The entry at `path`: what a link leads to (`follow`) or the link itself; none when nothing is there.
std::optional<FileId> file_id(const std::string& path, bool follow = true);
// The file a stream is open on; none for a stream on no host file (an image entry's copy).
std::optional<FileId> file_id(FILE* fp);

// Whether a host errno says "no such entry" (ENOENT, ENOTDIR): an answer, not a failure to give one.
bool no_entry(int error);

// What the host answers for a path: an entry is there, none is ("no such entry": ENOENT or
// ENOTDIR), or it cannot tell (`error`, the host's errno: a folder the user made unreadable, no
// descriptors left).
struct Probe {
    bool there = false;
    int error = 0;
};
// A link counts as an entry whatever it leads to, unless `follow`: then only when it leads to one.
Probe probe(const std::string& path, bool follow);

}  // namespace amiga
