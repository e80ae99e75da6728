// Save states: the whole running machine in one file. A save is built in memory and replaces the
// slot only once it is completely on disk; a load is parsed and checked in full apart from the
// running machine and then taken over at once, or not at all.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "amiga/fnv1a.h"
#include "amiga/hle.h"
#include "amiga/hunk.h"
#include "amiga/machine.h"
#include "amiga/read_file.h"
#include "amiga/ser.h"
#include "amiga/upper.h"
#include "amiga/write_file.h"

namespace amiga {

namespace {

// "VORN" read as a big-endian number; stored in host order.
constexpr uint32_t kMagic = 0x564F524Eu;
// The format version written; the earlier ones load as they always did. Version 3 adds what
// identifies the executable and the world after the version, and the world's reserved RAM
// after the RAM in use; version 4 the size of what each open file read; version 5 which open
// files and locks are the data folder's; version 6 the save folder and the data folder the
// saving run served the game's files from, after the identities, below which a load finds the
// open files and locks under its own folders.
constexpr uint32_t kVersion = 6;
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
         m.joy_right, m.joy_fire, bounded(m.free_list, Machine::kMaxFreeBlocks, "free memory blocks"));
}

// The saving run's folders, each a host path as the host's calls take it.
void folder_fields(Ser& s, Hle::Folders& f) {
    s.io(bounded(f.save, Hle::kMaxHostPath, "bytes in the save folder's path"),
         bounded(f.data, Hle::kMaxHostPath, "bytes in the data folder's path"));
}

bool in_range(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v < hi; }

// Values that the machine's code uses as positions, counts and pointers, checked before the run
// goes on with them: a damaged state is refused rather than crash or hang the run later. Null
// when all are sound, else what is not.
const char* unsound(const Machine& m, uint64_t ram_end) {
    const m68k::Cpu& c = m.cpu;
    const uint8_t flags[8] = {c.s, c.t, c.ipl, c.x, c.n, c.z, c.v, c.c};
    for (int i = 0; i < 8; ++i)
        if (flags[i] > (i == 2 ? 7 : 1)) return "a processor flag";
    if (c.cycles < 0 || m.line_start < 0 || m.line_start > c.cycles || c.cycles - m.line_start > kMaxLineCycles)
        return "the cycle count";
    if (m.vpos < 0 || m.vpos >= Machine::kLinesPerFrame) return "the raster line";
    if (m.callback_depth < 0 || m.callback_depth > kMaxCallbackDepth) return "the depth of nested calls";
    if (!in_range(m.audio_frac, 0.0, 1.0) || !in_range(m.filter_l, -kMaxFilterLevel, kMaxFilterLevel) ||
        !in_range(m.filter_r, -kMaxFilterLevel, kMaxFilterLevel))
        return "the audio output";

    const Machine::ChipState& chip = m.chip;
    if (chip.cop_pc > 0xFFFFFF || chip.cop_waiting > 1 || chip.cop_halted > 1) return "the copper";
    for (const Machine::AudChannel& ch : chip.aud) {
        if (ch.active > 1 || ch.phase < 0 || ch.phase > 1 || ch.remaining < 0 || ch.remaining > 65536 ||
            ch.play_addr > 0xFFFFFF || !in_range(ch.acc, 0.0, 65536.0))
            return "an audio channel";
    }

    // Free blocks lie inside RAM below the reserved blocks (`ram_end`) and are what the allocator
    // leaves: whole granules, none touching or overlapping the one before.
    std::optional<uint64_t> end;
    for (const auto& [start, size] : m.free_list) {
        if (size == 0 || size % Machine::kGranule != 0 || (end && start <= *end) ||
            uint64_t(start) + size > ram_end)
            return "the free memory list";
        end = uint64_t(start) + size;
    }
    return nullptr;
}

// Why a state of version 3 or later does not belong to this run, or empty when it does.
std::string foreign(uint64_t exe, uint64_t world, uint64_t run_exe, uint64_t run_world) {
    if (exe != run_exe) return "load failed: the state is of another game executable";
    if (world == run_world) return {};
    if (world == 0) return "load failed: the state was saved without a world file";
    if (run_world == 0) return "load failed: the state was saved with a world file (--world)";
    return "load failed: the state was saved with another world file";
}

// Writes the bytes to a new file of the slot's folder, flushes them to the disk and only then puts
// them in the slot's place, so a failed save never costs the state saved before. On false `why`
// says why.
bool write_replacing(const std::string& path, const std::vector<uint8_t>& data, std::string& why) {
    OutputFile out;
    if (!out.open(path, why)) return false;
    errno = 0;
    bool ok = std::fwrite(data.data(), 1, data.size(), out.stream()) == data.size();
    ok = ok && std::fflush(out.stream()) == 0;
    // A slot written in place (a device, a pipe) has nothing to sync.
    ok = ok && (out.in_place() || ::fsync(fileno(out.stream())) == 0);
    if (!ok) {
        why = std::strerror(errno ? errno : EIO);
        return false;
    }
    return out.commit(why);
}

}  // namespace

uint64_t Machine::executable_id() {
    if (exe_id_known) return exe_id;
    // A machine laid out without a boot (tests): the executable on its disk or in its folder.
    std::vector<uint8_t> bytes;
    if (adf) bytes = disk_read(kExeName);
    else if (!data_path.empty()) read_regular_file(data_path + "/" + kExeName, kRamSize, bytes);
    HunkFile exe;
    exe_id = !bytes.empty() && exe.parse(bytes) ? exe.identity() : 0;
    exe_id_known = true;
    return exe_id;
}

bool Machine::save_state_now(const std::string& path) {
    Ser s(false);
    s.version = kVersion;
    uint32_t magic = kMagic, version = kVersion;
    uint64_t exe = executable_id(), world = world_id;
    Hle::Folders folders = hle->folders();
    uint32_t n = std::min<uint32_t>(ram_top, uint32_t(memory.size()));
    uint32_t bottom = std::min<uint32_t>(reserved_bottom, kRamSize);
    s.buffer.reserve(size_t(n) + (kRamSize - bottom) + 16384);
    s.io(magic, version, exe, world);
    folder_fields(s, folders);
    s.io(n);
    s.bytes(memory.data(), n);
    s.pod(bottom);
    s.bytes(memory.data() + bottom, kRamSize - bottom);
    machine_fields(*this, s);
    hle->ser(s);

    // A state that its load would refuse is not written: the slot keeps the one saved before. A
    // count past what a run may have says so first, as the load would.
    const char* what = unsound(*this, bottom);
    if (!s.ok || what) {
        const std::string keep = "the running machine holds values a state cannot keep";
        std::string why = s.why;
        if (why.empty() && what) why = keep + " (" + what + ")";
        if (why.empty()) why = hle->refusal.empty() ? keep : hle->refusal;
        status = "save failed: " + why;
        return false;
    }
    if (s.buffer.size() > size_t(kMaxFileBytes)) {
        status = "save failed: the state would be " + std::to_string(s.buffer.size()) + " bytes, more than " +
                 std::to_string(kMaxFileBytes);
        return false;
    }
    std::string why;
    if (!write_replacing(path, s.buffer, why)) {
        status = "save failed: cannot write " + path + " (" + why + ")";
        return false;
    }
    status = "state saved";
    return true;
}

bool Machine::load_state_now(const std::string& path) {
    Ser s(true);
    // Looked at before a byte is read: a slot that is a pipe or a device would block the load.
    const FileRead read = read_regular_file(path, uint64_t(kMaxFileBytes), s.buffer);
    // Only a slot that is not there is empty; any other failure says why.
    if (read.status == FileRead::cannot_open && read.error == ENOENT) {
        status = "no saved state";
        return false;
    }
    if (!read) {
        status = "load failed: cannot read " + path + " (" + read.reason + ")";
        return false;
    }

    uint32_t magic = 0, version = 0;
    s.io(magic, version);
    if (!s.ok || magic != kMagic || version < 1 || version > kVersion) {
        status = "load failed: incompatible state file";
        return false;
    }
    s.version = version;
    // Only from version 3 on does a state say which world it belongs to; under a world an older
    // one could belong to any, or none.
    if (version < 3 && reserved_bottom < kRamSize) {
        status = "load failed: the state was saved by an older build and cannot say which world it was saved with";
        return false;
    }
    if (version >= 3) {
        uint64_t exe = 0, world = 0;
        s.io(exe, world);
        const std::string why = s.ok ? foreign(exe, world, executable_id(), world_id) : std::string();
        if (!why.empty()) {
            status = why;
            return false;
        }
    }
    Hle::Folders folders;
    if (version >= 6) folder_fields(s, folders);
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
    // The world's blocks: the same world reserves the same RAM, and they go back with the
    // contents they had. Older states leave them as this run has them.
    uint32_t bottom = reserved_bottom;
    std::vector<uint8_t> reserved;
    if (version >= 3 && s.ok) {
        s.pod(bottom);
        if (!s.ok || bottom != reserved_bottom || bottom < n || kRamSize - bottom > s.left()) {
            s.ok = false;
        } else {
            reserved.resize(kRamSize - bottom);
            s.bytes(reserved.data(), uint32_t(reserved.size()));
        }
    }
    Ser before(false);
    machine_fields(*this, before);
    if (s.ok) machine_fields(*this, s);
    if (s.ok && unsound(*this, version >= 3 ? bottom : kRamSize)) s.ok = false;
    auto os = std::make_unique<Hle>(*this);
    os->saved_folders = std::move(folders);
    // The operating-system block comes last.
    if (s.ok) os->ser(s);
    auto refuse = [&](const std::string& why) {
        Ser back(true);
        back.buffer = std::move(before.buffer);
        machine_fields(*this, back);
        status = "load failed: " + why;
        return false;
    };
    // A count past what a run may have says why it is refused, wherever in the file it lies;
    // else the operating system's block says why, if it can.
    const std::string& why = s.why.empty() ? os->refusal : s.why;
    if (!s.ok) return refuse(why.empty() ? "damaged state file" : why);
    // The running files stay open until all of the state's are: a refusal leaves the run with
    // the very streams it had.
    std::string name, cause;
    if (!os->reopen_files(name, cause)) return refuse("cannot reopen " + quoted_name(name) + " (" + cause + ")");

    ram_top = n;
    if (n) std::memcpy(memory.data(), ram_bytes.data(), n);
    if (!reserved.empty()) std::memcpy(memory.data() + bottom, reserved.data(), reserved.size());
    // The emulation being replaced may still be on the stack (a load inside one of its waits):
    // it stays until the next load, its files let go now. What the run has put on the host
    // stays the run's.
    hle->close_files();
    os->host_use = std::move(hle->host_use);
    hle.swap(os);
    hle_before_load = std::move(os);
    audio_buffer.clear();
    if (g_upper.reset_hires) g_upper.reset_hires();
    // The game's own files are no part of a state: one gone since the save is named, one cut since
    // is read on from its end.
    const std::vector<std::string>& lost = hle->lost;
    const std::vector<std::string>& cut = hle->shortened;
    std::vector<std::string> notes;
    // Named by the first that has a name: a lock that did not come back at an earlier load holds
    // no path, and a state saved since keeps it so.
    const auto named = std::find_if(lost.begin(), lost.end(), [](const std::string& n) { return !n.empty(); });
    const std::string more = std::to_string(lost.size() - 1) + " more";
    if (named != lost.end())
        notes.push_back(quoted_name(*named) + (lost.size() > 1 ? " and " + more : "") + " did not come back");
    else if (!lost.empty())
        notes.push_back(lost.size() == 1 ? "a lock did not come back"
                                         : std::to_string(lost.size()) + " locks did not come back");
    if (cut.size() == 1) notes.push_back(quoted_name(cut[0]) + " is shorter than when saved: going on from its end");
    if (cut.size() > 1)
        notes.push_back(std::to_string(cut.size()) + " files are shorter than when saved: going on from their ends");
    status = "state loaded";
    for (size_t i = 0; i < notes.size(); ++i) status += (i ? "; " : " (") + notes[i];
    if (!notes.empty()) status += ")";
    return true;
}

}  // namespace amiga
