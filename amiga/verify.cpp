// Machine snapshots, and the verification of a native against the game's own routine. The
// comparison is not part of this build: verify mode runs the native unchecked and says so once.
#include <algorithm>
#include <cstring>

#include "amiga/machine.h"

namespace amiga {

void Machine::take_snapshot(Snapshot& s) {
    const size_t n = std::min<size_t>(ram_top, memory.size());
    s.ram.assign(memory.begin(), memory.begin() + n);
    s.cpu = cpu;
    s.chip = chip;
}

void Machine::restore_snapshot(const Snapshot& s) {
    if (!s.ram.empty()) std::memcpy(memory.data(), s.ram.data(), std::min(s.ram.size(), memory.size()));
    cpu = s.cpu;
    chip = s.chip;
}

void Machine::verify_native(const native::Def* def) {
    static bool told = false;
    if (!told) {
        told = true;
        log("native verification is not available in this build; natives run unchecked\n");
    }
    invoke_native(def);
}

}  // namespace amiga
