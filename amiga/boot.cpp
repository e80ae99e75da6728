// Booting a game and reading files of its disk image. Loading the executable is not part of this
// build yet: boot refuses with a log line, and no disk image is ever loaded.
#include "amiga/machine.h"

namespace amiga {

bool Machine::boot(const std::string& path) {
    data_path = path;
    log("cannot boot %s: loading a game is not built yet\n", path.c_str());
    return false;
}

bool Machine::disk_has(const std::string& /*amiga_path*/) const { return false; }

std::vector<uint8_t> Machine::disk_read(const std::string& /*amiga_path*/) const { return {}; }

int Machine::disk_size(const std::string& /*amiga_path*/) const { return -1; }

uint32_t Machine::patch_address(uint32_t offset) const {
    for (size_t i = 0; i < hunk_addrs.size() && i < hunk_sizes.size(); ++i) {
        if (offset < hunk_sizes[i]) return hunk_addrs[i] + offset;
        offset -= hunk_sizes[i];
    }
    return 0;
}

}  // namespace amiga
