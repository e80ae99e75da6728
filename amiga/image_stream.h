#pragma once
// A read-only standard-I/O stream over an entry of the disk image held in memory: the reads and
// seeks of a regular file, each stream at its own position over the one shared copy.
#include <cstdio>
#include <memory>

#include "amiga/hle.h"

namespace amiga {

// A stream at the start of `copy`; null (errno set) when none can be made.
FILE* image_stream(std::shared_ptr<const Hle::ImageCopy> copy);

}  // namespace amiga
