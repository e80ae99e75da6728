// Save states: the whole running machine in one file. A save is built in memory and replaces the
// slot only once it is completely on disk; a load is parsed and checked in full apart from the
// running machine and then taken over at once, or not at all.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "amiga/hle.h"
#include "amiga/machine.h"
#include "amiga/ser.h"
#include "remaster/remaster.h"

namespace amiga {

namespace {

// "VORN" read as a big-endian number; stored in host order.
constexpr uint32_t kMagic = 0x564F524Eu;
constexpr uint32_t kVersion = 1;
// Only this much of a state file is ever read: a state is the RAM in use plus a few kilobytes,
// and bytes after the last field mean nothing.
constexpr long kMaxFileBytes = 64L << 20;
// Deepest plausible nesting of 68000 calls from the operating-system emulation.
constexpr int32_t kMaxCallbackDepth = 1024;
// Largest gap between a line's start and the cycle count that timing produces (the far line of
// deterministic timing).
constexpr int64_t kMaxLineCycles = int64_t(1) << 50;
// Bound of the output filter's state: the loudest mix of two channels is far below it.
constexpr double kMaxFilterLevel = 1 << 20;

// The machine's share of a state, parsed apart from the machine.
struct MachineBlock {
    uint32_t d[8] = {};
    uint32_t a[8] = {};
    uint32_t alt_sp = 0;
    uint32_t pc = 0;
    // s, t, ipl, x, n, z, v, c
    uint8_t flags[8] = {};
    bool stopped = false;
    int64_t cycles = 0;
    uint32_t op_pc = 0;
    Machine::ChipState chip{};
    int64_t line_start = 0;
    uint64_t line_count = 0;
    int32_t vpos = 0;
    uint64_t frame_count = 0;
    int32_t callback_depth = 0;
    bool last_z = false;
    double audio_frac = 0;
    double filter_l = 0;
    double filter_r = 0;
    int32_t mouse_x = 0;
    int32_t mouse_y = 0;
    // mouse_left, mouse_right, joy_up, joy_down, joy_left, joy_right, joy_fire
    bool buttons[7] = {};
    std::map<uint32_t, uint32_t> free_list;
};

void block_fields(MachineBlock& b, Ser& s) {
    s.bytes(b.d, uint32_t(sizeof b.d));
    s.bytes(b.a, uint32_t(sizeof b.a));
    s.pod(b.alt_sp);
    s.pod(b.pc);
    s.bytes(b.flags, uint32_t(sizeof b.flags));
    s.flag(b.stopped);
    s.pod(b.cycles);
    s.pod(b.op_pc);
    s.pod(b.chip);
    s.pod(b.line_start);
    s.pod(b.line_count);
    s.pod(b.vpos);
    s.pod(b.frame_count);
    s.pod(b.callback_depth);
    s.flag(b.last_z);
    s.pod(b.audio_frac);
    s.pod(b.filter_l);
    s.pod(b.filter_r);
    s.pod(b.mouse_x);
    s.pod(b.mouse_y);
    for (bool& button : b.buttons) s.flag(button);
    s.map_pod(b.free_list);
}

// Hands every pair of a block field and the machine member it stands for to `f`, in one list
// for both directions, so capture and apply cannot drift apart.
template <class B, class M, class F> void pair_fields(B& b, M& m, F f) {
    auto& c = m.cpu;
    for (int i = 0; i < 8; ++i) f(b.d[i], c.d[i]);
    for (int i = 0; i < 8; ++i) f(b.a[i], c.a[i]);
    f(b.alt_sp, c.alt_sp);
    f(b.pc, c.pc);
    f(b.flags[0], c.s);
    f(b.flags[1], c.t);
    f(b.flags[2], c.ipl);
    f(b.flags[3], c.x);
    f(b.flags[4], c.n);
    f(b.flags[5], c.z);
    f(b.flags[6], c.v);
    f(b.flags[7], c.c);
    f(b.stopped, c.stopped);
    f(b.cycles, c.cycles);
    f(b.op_pc, c.op_pc);
    f(b.chip, m.chip);
    f(b.line_start, m.line_start);
    f(b.line_count, m.line_count);
    f(b.vpos, m.vpos);
    f(b.frame_count, m.frame_count);
    f(b.callback_depth, m.callback_depth);
    f(b.last_z, m.last_z);
    f(b.audio_frac, m.audio_frac);
    f(b.filter_l, m.filter_l);
    f(b.filter_r, m.filter_r);
    f(b.mouse_x, m.mouse_x);
    f(b.mouse_y, m.mouse_y);
    f(b.buttons[0], m.mouse_left);
    f(b.buttons[1], m.mouse_right);
    f(b.buttons[2], m.joy_up);
    f(b.buttons[3], m.joy_down);
    f(b.buttons[4], m.joy_left);
    f(b.buttons[5], m.joy_right);
    f(b.buttons[6], m.joy_fire);
    f(b.free_list, m.free_list);
}

MachineBlock capture(const Machine& m) {
    MachineBlock b;
    pair_fields(b, m, [](auto& field, const auto& member) { field = member; });
    return b;
}

bool in_range(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v < hi; }

// Values that the machine's code uses as positions, counts and pointers, checked before any of
// them reaches it: a damaged state is refused rather than crash or hang the run later.
bool sound(const MachineBlock& b) {
    for (int i = 0; i < 8; ++i)
        if (b.flags[i] > (i == 2 ? 7 : 1)) return false;
    if (b.cycles < 0 || b.line_start < 0 || b.line_start > b.cycles || b.cycles - b.line_start > kMaxLineCycles)
        return false;
    if (b.vpos < 0 || b.vpos >= Machine::kLinesPerFrame) return false;
    if (b.callback_depth < 0 || b.callback_depth > kMaxCallbackDepth) return false;
    if (!in_range(b.audio_frac, 0.0, 1.0) || !in_range(b.filter_l, -kMaxFilterLevel, kMaxFilterLevel) ||
        !in_range(b.filter_r, -kMaxFilterLevel, kMaxFilterLevel))
        return false;

    const Machine::ChipState& chip = b.chip;
    if (chip.cop_pc > 0xFFFFFF || chip.cop_waiting > 1 || chip.cop_halted > 1) return false;
    for (const Machine::AudChannel& ch : chip.aud) {
        if (ch.active > 1 || ch.phase < 0 || ch.phase > 1 || ch.remaining < 0 || ch.remaining > 65536) return false;
        if (ch.play_addr > 0xFFFFFF || !in_range(ch.acc, 0.0, 65536.0)) return false;
    }

    // Free blocks lie inside RAM, are not empty and do not overlap (the allocator clears them).
    uint64_t end = 0;
    for (const auto& [start, size] : b.free_list) {
        if (size == 0 || start < end || uint64_t(start) + size > Machine::kRamSize) return false;
        end = uint64_t(start) + size;
    }
    return true;
}

void apply(Machine& m, const MachineBlock& b) {
    pair_fields(b, m, [](const auto& field, auto& member) { member = field; });
}

// Writes the bytes beside the slot, flushes them to the disk and only then renames them over
// the slot, so a failed save never costs the state saved before.
bool write_replacing(const std::string& path, const std::vector<uint8_t>& data) {
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = std::fflush(f) == 0 && ok;
    ok = ok && ::fsync(fileno(f)) == 0;
    ok = std::fclose(f) == 0 && ok;
    if (ok) {
        std::error_code ec;
        std::filesystem::rename(temp, path, ec);
        ok = !ec;
    }
    if (!ok) std::remove(temp.c_str());
    return ok;
}

}  // namespace

bool Machine::save_state_now(const std::string& path) {
    Ser s(false);
    uint32_t magic = kMagic, version = kVersion;
    uint32_t n = std::min<uint32_t>(ram_top, uint32_t(memory.size()));
    s.buffer.reserve(size_t(n) + 16384);
    s.pod(magic);
    s.pod(version);
    s.pod(n);
    s.bytes(memory.data(), n);
    MachineBlock b = capture(*this);
    block_fields(b, s);
    hle->ser(s);

    if (!write_replacing(path, s.buffer)) {
        status = "save failed: cannot write " + path;
        return false;
    }
    status = "state saved";
    return true;
}

bool Machine::load_state_now(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        status = "no saved state";
        return false;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        status = "load failed: cannot read " + path;
        return false;
    }
    Ser s(true);
    s.buffer.resize(size_t(std::min(size, kMaxFileBytes)));
    const size_t got = s.buffer.empty() ? 0 : std::fread(s.buffer.data(), 1, s.buffer.size(), f);
    std::fclose(f);
    if (got < s.buffer.size()) {
        status = "load failed: short read";
        return false;
    }

    uint32_t magic = 0, version = 0;
    s.pod(magic);
    s.pod(version);
    if (!s.ok || magic != kMagic || version != kVersion) {
        status = "load failed: incompatible state file";
        return false;
    }
    uint32_t n = 0;
    s.pod(n);
    if (s.ok && n > kRamSize) {
        status = "load failed: incompatible state file";
        return false;
    }

    // Everything is read and checked into scratch copies; the machine changes only after that.
    std::vector<uint8_t> ram_bytes;
    if (s.ok && n <= s.left()) {
        ram_bytes.resize(n);
        s.bytes(ram_bytes.data(), n);
    } else {
        s.ok = false;
    }
    MachineBlock b;
    if (s.ok) block_fields(b, s);
    if (s.ok && !sound(b)) s.ok = false;
    // The operating-system block comes last and takes itself over only when all of it is sound.
    if (s.ok) hle->ser(s);
    if (!s.ok) {
        status = "load failed: damaged state file";
        return false;
    }

    ram_top = n;
    if (n) std::memcpy(memory.data(), ram_bytes.data(), n);
    apply(*this, b);
    audio_buffer.clear();
    remaster::reset();
    status = "state loaded";
    return true;
}

}  // namespace amiga
