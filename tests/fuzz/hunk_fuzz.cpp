// Any bytes as a load file: parse must either refuse with a reason or give hunks that the boot
// can lay out and relocate without checking anything again.

#include <cstdint>
#include <string>
#include <vector>

#include "amiga/hunk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    amiga::HunkFile f;
    std::string why;
    if (!f.parse(std::vector<uint8_t>(data, data + size), &why)) {
        if (why.empty()) __builtin_trap();
        return 0;
    }
    if (f.hunks.empty()) __builtin_trap();
    uint64_t total = 0;
    for (const amiga::Hunk& h : f.hunks) {
        total += h.size;
        if (h.data.size() != h.size || h.kind < 0 || h.kind > 2) __builtin_trap();
        for (const auto& [target, offsets] : h.relocs) {
            if (target >= f.hunks.size()) __builtin_trap();
            for (uint32_t o : offsets)
                if (uint64_t(o) + 4 > h.size) __builtin_trap();
        }
    }
    if (total > amiga::HunkFile::max_total_size) __builtin_trap();
    return 0;
}
