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
// Newest format version written and read; version 1 files load as they always did.
constexpr uint32_t kVersion = 2;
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

// The machine block in file order, listed once for both directions.
void machine_fields(Machine& m, Ser& s) {
    m68k::Cpu& c = m.cpu;
    s.io(c.d, c.a, c.alt_sp, c.pc, c.s, c.t, c.ipl, c.x, c.n, c.z, c.v, c.c, c.stopped, c.cycles, c.op_pc);
    s.io(m.chip, m.line_start, m.line_count, m.vpos, m.frame_count, m.callback_depth, m.last_z, m.audio_frac,
         m.filter_l, m.filter_r, m.mouse_x, m.mouse_y, m.mouse_left, m.mouse_right, m.joy_up, m.joy_down, m.joy_left,
         m.joy_right, m.joy_fire, m.free_list);
}

bool in_range(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v < hi; }

// Values that the machine's code uses as positions, counts and pointers, checked before the run
// goes on with them: a damaged state is refused rather than crash or hang the run later.
bool sound(const Machine& m) {
    const m68k::Cpu& c = m.cpu;
    const uint8_t flags[8] = {c.s, c.t, c.ipl, c.x, c.n, c.z, c.v, c.c};
    for (int i = 0; i < 8; ++i)
        if (flags[i] > (i == 2 ? 7 : 1)) return false;
    if (c.cycles < 0 || m.line_start < 0 || m.line_start > c.cycles || c.cycles - m.line_start > kMaxLineCycles)
        return false;
    if (m.vpos < 0 || m.vpos >= Machine::kLinesPerFrame) return false;
    if (m.callback_depth < 0 || m.callback_depth > kMaxCallbackDepth) return false;
    if (!in_range(m.audio_frac, 0.0, 1.0) || !in_range(m.filter_l, -kMaxFilterLevel, kMaxFilterLevel) ||
        !in_range(m.filter_r, -kMaxFilterLevel, kMaxFilterLevel))
        return false;

    const Machine::ChipState& chip = m.chip;
    if (chip.cop_pc > 0xFFFFFF || chip.cop_waiting > 1 || chip.cop_halted > 1) return false;
    for (const Machine::AudChannel& ch : chip.aud) {
        if (ch.active > 1 || ch.phase < 0 || ch.phase > 1 || ch.remaining < 0 || ch.remaining > 65536) return false;
        if (ch.play_addr > 0xFFFFFF || !in_range(ch.acc, 0.0, 65536.0)) return false;
    }

    // Free blocks lie inside RAM, are not empty and do not overlap (the allocator clears them).
    uint64_t end = 0;
    for (const auto& [start, size] : m.free_list) {
        if (size == 0 || start < end || uint64_t(start) + size > Machine::kRamSize) return false;
        end = uint64_t(start) + size;
    }
    return true;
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
    // Version 1 unless the state holds what only version 2 stores, so older readers keep
    // reading every state they can.
    s.version = hle->needs_version2() ? 2 : 1;
    uint32_t magic = kMagic, version = s.version;
    uint32_t n = std::min<uint32_t>(ram_top, uint32_t(memory.size()));
    s.buffer.reserve(size_t(n) + 16384);
    s.io(magic, version, n);
    s.bytes(memory.data(), n);
    machine_fields(*this, s);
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
    s.io(magic, version);
    if (!s.ok || magic != kMagic || version < 1 || version > kVersion) {
        status = "load failed: incompatible state file";
        return false;
    }
    s.version = version;
    uint32_t n = 0;
    s.io(n);
    if (s.ok && n > kRamSize) {
        status = "load failed: incompatible state file";
        return false;
    }

    // The RAM and the operating system's block are read into scratch copies; the machine block
    // is read in place over a written copy of the running one, which goes back if anything in
    // the file is refused. The machine takes the state over whole or not at all.
    std::vector<uint8_t> ram_bytes;
    if (s.ok && n <= s.left()) {
        ram_bytes.resize(n);
        s.bytes(ram_bytes.data(), n);
    } else {
        s.ok = false;
    }
    Ser before(false);
    machine_fields(*this, before);
    if (s.ok) machine_fields(*this, s);
    if (s.ok && !sound(*this)) s.ok = false;
    auto os = std::make_unique<Hle>(*this);
    // The operating-system block comes last.
    if (s.ok) os->ser(s);
    if (!s.ok) {
        Ser back(true);
        back.buffer = std::move(before.buffer);
        machine_fields(*this, back);
        status = "load failed: damaged state file";
        return false;
    }

    ram_top = n;
    if (n) std::memcpy(memory.data(), ram_bytes.data(), n);
    // The emulation being replaced may still be on the stack (a load inside one of its waits):
    // it stays until the next load, its files closed now.
    for (auto& entry : hle->files)
        if (entry.second.fp) std::fclose(entry.second.fp);
    hle->files.clear();
    hle.swap(os);
    hle_before_load = std::move(os);
    audio_buffer.clear();
    remaster::reset();
    status = "state loaded";
    return true;
}

}  // namespace amiga
