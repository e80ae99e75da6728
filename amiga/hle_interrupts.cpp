// Interrupts and time: delivery of chip-set interrupts to the game's servers and vectors,
// Disable/Enable/Forbid/Permit, and the OS clock that follows emulated raster lines.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "amiga/custom.h"
#include "amiga/hle.h"
#include "amiga/machine.h"
#include "amiga/os_layout.h"

namespace amiga {

using custom::kCustomBase;
using custom::kIntBits;
using os::kIsCode;
using os::kIsData;
using os::kLnPri;

namespace {

// Software interrupts caused from inside caused code nest on the host stack; past this depth of
// 68000 calls a Cause is refused instead of recursing without end.
constexpr int kMaxCauseDepth = 64;

}  // namespace

bool Hle::interrupts_disabled() const { return disable_count > 0 || machine.cpu.ipl > 2; }

void Hle::interrupt(int level) {
    // Bits 0..13 of INTREQ by their 68000 interrupt level.
    static const int lvl[kIntBits] = {1, 1, 1, 2, 3, 3, 3, 4, 4, 4, 4, 5, 5, 6};
    if (int_level >= level) return;
    // Restore the level even when a quit or a state load unwinds through a server, or every
    // lower level would stay blocked afterwards.
    struct LevelScope {
        int32_t& level;
        int32_t old;
        ~LevelScope() { level = old; }
    } scope{int_level, int_level};
    int_level = level;
    Machine& m = machine;
    const uint32_t pending = m.chip.intena & m.chip.intreq;
    const uint32_t exec_base = bases[kExec];
    for (int i = 0; i < kIntBits; ++i) {
        if (lvl[i] != level || !(pending & (1u << i))) continue;
        uint32_t d[8] = {0, pending, 0, 0, 0, 0, 0, 0};
        uint32_t a[7] = {kCustomBase, 0, 0, 0, 0, 0, exec_base};
        if (int_vectors[i] != 0) {
            // The vector's handler clears the request itself.
            const uint32_t is = int_vectors[i];
            a[1] = m.read32(is + kIsData);
            a[5] = m.read32(is + kIsCode);
            m.call68k(a[5], d, a);
            continue;
        }
        m.chip.intreq &= uint16_t(~(1u << i));
        // A server may add or remove servers; run the chain as it stood when delivery began.
        const std::vector<uint32_t> chain = servers[i];
        for (uint32_t is : chain) {
            a[1] = m.read32(is + kIsData);
            a[5] = m.read32(is + kIsCode);
            m.call68k(a[5], d, a);
            if (!m.last_z) break;
        }
    }
}

uint64_t Hle::micros() const {
    uint64_t lines = machine.line_count;
    if (machine.vbl_time) lines -= lines % Machine::kLinesPerFrame;
    return lines * 1000000 / custom::kLinesPerSecond;
}

void Hle::timer_pump() {
    const uint64_t now = micros();
    if (now < timer_due) return;
    timer_looks += timer_reqs.size();
    // The due requests leave the list in one pass that keeps the others in order, and are then
    // replied in the order they came: a reply may reach the game's code (a request in the chip
    // registers), which may send or abort requests of its own or pump again.
    std::vector<uint32_t> due;
    uint64_t next = UINT64_MAX;
    size_t kept = 0;
    for (size_t i = 0; i < timer_reqs.size(); ++i) {
        const TimerReq t = timer_reqs[i];
        if (now >= t.deadline) {
            due.push_back(t.req);
        } else {
            timer_reqs[kept++] = t;
            next = std::min(next, t.deadline);
        }
    }
    timer_reqs.resize(kept);
    timer_due = next;
    for (uint32_t req : due) complete_io(req, 0);
}

void Hle::line_tick(int /*line*/) {
    if (!timer_reqs.empty()) timer_pump();
}

void Hle::frame_tick() {
    kbd_pump();
    gameport_pump();
}

void Hle::disable() { ++disable_count; }

void Hle::enable() {
    if (disable_count > 0) --disable_count;
    // Interrupts that became pending while disabled arrive inside the Enable call.
    if (disable_count == 0) machine.check_interrupts();
}

void Hle::forbid() { ++forbid_count; }

void Hle::permit() {
    if (forbid_count > 0) --forbid_count;
}

void Hle::set_int_vector() {
    m68k::Cpu& c = machine.cpu;
    const int n = int(c.d[0] & 15);
    const uint32_t old = int_vectors[n];
    int_vectors[n] = c.a[1];
    c.d[0] = old;
}

void Hle::add_int_server() {
    Machine& m = machine;
    const int n = int(m.cpu.d[0] & 15);
    const uint32_t is = m.cpu.a[1];
    const int8_t pri = int8_t(m.read8(is + kLnPri));
    std::vector<uint32_t>& chain = servers[n];
    if (chain.size() >= kMaxServers) {
        m.log("AddIntServer(%d, %06x): the chain holds %zu servers already; not added\n", n, is, chain.size());
        return;
    }
    auto it = chain.begin();
    while (it != chain.end() && int8_t(m.read8(*it + kLnPri)) >= pri) ++it;
    chain.insert(it, is);
    m.chip.intena |= uint16_t((1u << n) | custom::kIntEn);
}

void Hle::rem_int_server() {
    const int n = int(machine.cpu.d[0] & 15);
    const uint32_t is = machine.cpu.a[1];
    std::erase(servers[n], is);
}

void Hle::cause() {
    Machine& m = machine;
    const uint32_t is = m.cpu.a[1];
    if (m.callback_depth >= kMaxCauseDepth) {
        m.log("Cause(%06x) nested too deep; not run\n", is);
        return;
    }
    uint32_t d[8] = {};
    uint32_t a[7] = {0, m.read32(is + kIsData), 0, 0, 0, m.read32(is + kIsCode), bases[kExec]};
    m.call68k(a[5], d, a);
}

}  // namespace amiga
