#pragma once
// AmigaDOS load file (hunk format) parsed into hunks; laying them out in memory is the boot's work.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace amiga {

struct Hunk {
    // 0 code, 1 data, 2 BSS; a hunk whose contents block never comes stays 0.
    int kind = 0;
    // From the header's size table: the long times 4, memory-flag bits dropped.
    uint32_t size = 0;
    // Exactly `size` bytes: the CODE or DATA contents, zero elsewhere.
    std::vector<uint8_t> data;
    // Target hunk -> byte offsets (file order) of longs in this hunk that get its load address added.
    std::map<uint32_t, std::vector<uint32_t>> relocs;
    // HUNK_SYMBOL entries in file order.
    std::vector<std::pair<std::string, uint32_t>> symbols;
};

struct HunkFile {
    std::vector<Hunk> hunks;

    // Call on an empty HunkFile. True when the whole file was read; false for a malformed or
    // unsupported file, with one line in `why` (when given) saying what was wrong.
    bool parse(const std::vector<uint8_t>& bytes, std::string* why = nullptr);

    // Why the parsed file cannot be laid out from `load_base` (an 8-byte segment header before
    // every hunk, the end rounded up to 4 KB) in `ram_size` bytes leaving `min_free` above it, or
    // relocated without writing outside its hunks; empty when it can.
    std::string unplaceable(uint32_t load_base, uint64_t ram_size, uint64_t min_free) const;
    // The address of every hunk laid out from `load_base` in file order, each behind an 8-byte
    // segment header; `end` (when given) receives the first address behind the last hunk.
    std::vector<uint32_t> layout(uint32_t load_base, uint64_t* end = nullptr) const;
    // Why the relocations cannot be applied in place (a missing target hunk, or a long reaching
    // beyond its hunk); empty when they can. Every loader of the file checks this first.
    std::string bad_relocation() const;
    // One hash of what a loader lays out and relocates (kinds, sizes, contents, relocations),
    // never 0: what identifies the loaded executable in a save state.
    uint64_t identity() const;

    // The loaded program must fit the emulated RAM; larger size tables are refused before
    // anything is allocated.
    static constexpr uint64_t max_total_size = 8u << 20;
};

}  // namespace amiga
