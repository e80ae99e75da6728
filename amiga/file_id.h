#pragma once
// One entry of the host's file system, whatever names lead to it: its device and inode. An open
// stream keeps the entry it was opened on for its whole life, so an open file's identity is
// known once and needs no system call to compare.
#include <sys/types.h>

namespace amiga {

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};

}  // namespace amiga
