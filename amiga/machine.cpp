// The machine object: construction, the RAM allocator, string readers and the log.
#include "amiga/machine.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "amiga/adf.h"
#include "amiga/hle.h"

namespace amiga {

namespace {

// Sets up the machine's RAM and hooks, and hands out emulated memory from free_list, a map ordered
// by address. alloc cuts from the lowest block that fits, free puts a range back and joins it to
// its neighbours, and reserve_top carves from the end of the highest block. The list starts empty,
// so alloc returns 0 until it has been given a block. Sizes pass through the same rounding on
// every path, so a block must be freed with the size it was requested with.
constexpr uint64_t kRamEnd = Machine::kRamSize;

// Whole granules; sizes compute in 64 bits so a request near 4 GB cannot wrap to a tiny block.
uint64_t granules(uint32_t size) {
    // Adding 7 and clearing the low three bits rounds up: 13 becomes 16, and 16 stays 16. A
    // request for 0 still takes one granule.
    constexpr uint64_t g = Machine::kGranule;
    const uint64_t n = (uint64_t(size) + g - 1) & ~(g - 1);
    return n == 0 ? g : n;
}

}  // namespace

Machine::Machine() : memory(kRamSize, 0), frame_buffer(320 * 200, 0) {
    ram = memory.data();
    ram_size = kRamSize;
    cpu.bus = this;
    cpu.trap_hook = [this](m68k::Cpu& c, uint16_t opcode) { return on_trap(c, opcode); };
    cpu.exception_hook = [this](m68k::Cpu& c, int vector) { on_exception(c, vector); };
    chip = initial_chip_state();
    // Comes last because Hle receives this machine, whose RAM, processor hooks and chip record are
    // then in place.
    hle = std::make_unique<Hle>(*this);
}

// Defined here, where Hle and Adf are complete types, as their unique_ptr members require.
Machine::~Machine() { delete misses; }

uint32_t Machine::alloc(uint32_t size, bool clear) {
    const uint64_t n = granules(size);
    for (auto it = free_list.begin(); it != free_list.end(); ++it) {
        if (it->second < n) continue;
        const uint32_t start = it->first;
        const uint32_t rest = uint32_t(it->second - n);
        // The remainder starts at a new address, which is the map's key, so the entry is replaced
        // rather than shrunk.
        free_list.erase(it);
        if (rest) free_list.emplace(uint32_t(start + n), rest);
        if (clear) std::memset(ram + start, 0, n);
        if (start + n > ram_top) ram_top = uint32_t(start + n);
        return start;
    }
    return 0;
}

void Machine::free(uint32_t addr, uint32_t size) {
    if (addr == 0) return;
    const uint64_t n = granules(size);
    const uint64_t end = uint64_t(addr) + n;
    // The first free block at or after addr; with its predecessor, it is the only one the range
    // could touch if it fits between them.
    auto next = free_list.lower_bound(addr);
    if (next != free_list.end() && next->first == addr) {
        log("double free %06x\n", addr);
        return;
    }
    if (end > ram_size) {
        log("free of %06x (%u bytes) outside RAM ignored\n", addr, size);
        return;
    }
    // Below the load end lie the operating system's structures, the stacks and the program:
    // never memory to hand out.
    if (!hunk_addrs.empty() && !hunk_sizes.empty()) {
        // Rounded up to 4 KB: a last hunk ending at 0x2A244 gives 0x2B000.
        const uint64_t load_end = (uint64_t(hunk_addrs.back()) + hunk_sizes.back() + 0xFFF) & ~uint64_t(0xFFF);
        if (addr < load_end) {
            log("free of %06x (%u bytes) below the free memory ignored\n", addr, size);
            return;
        }
    }
    auto prev = next == free_list.begin() ? free_list.end() : std::prev(next);
    const bool hits_next = next != free_list.end() && next->first < end;
    const bool hits_prev = prev != free_list.end() && uint64_t(prev->first) + prev->second > addr;
    if (hits_next || hits_prev) {
        log("free of %06x (%u bytes) overlaps free memory, ignored\n", addr, size);
        return;
    }
    uint64_t block = n;
    // Joining the following block first lets a range that closes a gap merge all three into the
    // preceding block.
    if (next != free_list.end() && next->first == end) {
        block += next->second;
        free_list.erase(next);
    }
    if (prev != free_list.end() && uint64_t(prev->first) + prev->second == addr) {
        prev->second = uint32_t(prev->second + block);
        return;
    }
    free_list.emplace(addr, uint32_t(block));
}

uint32_t Machine::reserve_top(uint32_t size) {
    if (free_list.empty()) return 0;
    auto top = std::prev(free_list.end());
    // Reserved blocks stack downwards from the end of RAM: the top free block must end at the end
    // of RAM or where the last reservation began.
    const uint64_t end = uint64_t(top->first) + top->second;
    if (end != kRamEnd && end != reserved_bottom) return 0;
    const uint64_t n = granules(size);
    // At least 64 KB stays in the block for alloc, so its entry never shrinks to nothing.
    if (top->second < n + 0x10000) return 0;
    top->second = uint32_t(top->second - n);
    const uint32_t addr = uint32_t(end - n);
    std::memset(ram + addr, 0, n);
    reserved_bottom = addr;
    return addr;
}

uint32_t Machine::avail() const {
    uint64_t sum = 0;
    for (const auto& [start, size] : free_list) sum += size;
    return uint32_t(sum);
}

std::string Machine::cstr(uint32_t addr, uint32_t max) {
    std::string s;
    for (uint32_t i = 0; i < max; ++i) {
        const uint8_t ch = read8(addr + i);
        if (ch == 0) break;
        s.push_back(char(ch));
    }
    return s;
}

std::string Machine::bstr(uint32_t bptr) {
    // A BCPL pointer counts longs: 0x8000 means address 0x20000, with the length byte there and
    // the text from 0x20001.
    const uint32_t addr = bptr * 4;
    const uint8_t n = read8(addr);
    std::string s;
    for (uint32_t i = 0; i < n; ++i) s.push_back(char(read8(addr + 1 + i)));
    return s;
}

void Machine::log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}

}  // namespace amiga
