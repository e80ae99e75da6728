// Machine snapshots, and the verification of a native against the game's own routine: the
// routine runs first on the interpreter, the machine rewinds, the native runs, and the two
// results are compared. The game always goes on from the routine's result.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "amiga/hle.h"
#include "amiga/machine.h"
#include "native/def.h"

namespace amiga {

namespace {

// Cycles the game's routine may take before its verification is given up.
constexpr int64_t kReferenceBudget = 200000000;
constexpr int kMaxItems = 12;
constexpr uint64_t kMaxReports = 5;
// The program's stack area; below the entry stack pointer it is scratch for both runs.
constexpr uint32_t kStackLow = 0x10000;
constexpr uint32_t kStackHigh = 0x1FFFF;

// The differences of one verification: all are counted, the first few are listed.
struct Report {
    int count = 0;
    std::string items;

    __attribute__((format(printf, 2, 3))) void add(const char* fmt, ...) {
        if (++count > kMaxItems) return;
        char buf[96];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        items += buf;
    }
};

// Sets a flag for as long as it lives and gives the earlier value back on every way out, so a
// verification nested inside another's native run leaves the outer one's setting in force.
struct FlagScope {
    bool& flag;
    const bool outer;
    FlagScope(bool& f, bool value) : flag(f), outer(f) { flag = value; }
    ~FlagScope() { flag = outer; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;
};

// RAM bytes [lo, hi) of both snapshots, in ascending address order.
void compare_ram(const uint8_t* ref, const uint8_t* nat, uint32_t lo, uint32_t hi, Report& r) {
    constexpr uint32_t kBlock = 256;
    for (uint32_t a = lo; a < hi;) {
        const uint32_t end = std::min(hi, a + kBlock);
        if (std::memcmp(ref + a, nat + a, end - a) != 0) {
            for (uint32_t i = a; i < end; ++i)
                if (ref[i] != nat[i]) r.add(" [%06x] ref=%02x nat=%02x", i, ref[i], nat[i]);
        }
        a = end;
    }
}

}  // namespace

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
    NativeStats& st = native_stats[def];
    const uint32_t e = cpu.a[7];
    const uint32_t ret = read32(e);
    const bool is_c = def->conv == native::Conv::C;

    Snapshot s0;
    take_snapshot(s0);
    // The line the routine was entered in: rewinding the cycle count alone would stretch it by
    // any lines the reference run idled through.
    const int64_t line_start0 = line_start;
    auto rewind = [&] {
        restore_snapshot(s0);
        line_start = line_start0;
    };

    FlagScope blocked(interrupts_blocked, true);
    bool returned = false;
    write32(e, hle->return_stub);
    {
        FlagScope suppressed(natives_suppressed, true);
        CallScope scope(*this);
        try {
            execute(cpu.cycles + kReferenceBudget);
            returned = take_return();
        } catch (const ReturnFromCall&) {
            returned = true;
        }
    }

    if (!returned || quit) {
        rewind();
        interrupts_blocked = blocked.outer;
        ++st.skipped;
        invoke_native(def);
        return;
    }

    cpu.pc = ret;
    write32(e, ret);
    Snapshot ref;
    take_snapshot(ref);
    rewind();
    invoke_native(def);
    Snapshot nat;
    take_snapshot(nat);
    interrupts_blocked = blocked.outer;
    ++st.verified;

    Report r;
    // RAM, except the stack below the entry stack pointer and a C routine's argument slots. When
    // the native allocated, its snapshot is the longer one; only the common part is compared.
    const uint32_t common = uint32_t(std::min(ref.ram.size(), nat.ram.size()));
    const uint32_t stack_lo = e >= kStackLow && e <= kStackHigh ? kStackLow : 0;
    const uint32_t stack_hi = stack_lo ? e : 0;
    const uint32_t args_lo = is_c ? e + 4 : 0;
    const uint32_t args_hi = is_c ? e + 4 + 4 * uint32_t(std::max(def->nargs, 0)) : 0;
    struct Range {
        uint32_t lo, hi;
    } excluded[2] = {{stack_lo, stack_hi}, {args_lo, args_hi}};
    if (excluded[1].lo < excluded[0].lo) std::swap(excluded[0], excluded[1]);
    uint32_t from = 0;
    for (const Range& x : excluded) {
        if (x.lo >= x.hi) continue;
        compare_ram(ref.ram.data(), nat.ram.data(), from, std::min(x.lo, common), r);
        from = std::max(from, x.hi);
    }
    compare_ram(ref.ram.data(), nat.ram.data(), from, common, r);

    for (int i = 0; i < 8; ++i) {
        if (is_c && (i == 1 || (i == 0 && !def->returns_value))) continue;
        if (ref.cpu.d[i] != nat.cpu.d[i]) r.add(" d%d ref=%08x nat=%08x", i, ref.cpu.d[i], nat.cpu.d[i]);
    }
    for (int i = is_c ? 2 : 0; i < 8; ++i)
        if (ref.cpu.a[i] != nat.cpu.a[i]) r.add(" a%d ref=%08x nat=%08x", i, ref.cpu.a[i], nat.cpu.a[i]);
    if (ref.cpu.pc != nat.cpu.pc) r.add(" pc ref=%06x nat=%06x", ref.cpu.pc, nat.cpu.pc);
    if (std::memcmp(&ref.chip, &nat.chip, sizeof ref.chip) != 0) r.add(" custom chip state differs%s", "");

    if (r.count == 0) return;
    if (++st.mismatches <= kMaxReports)
        log("native verify MISMATCH %s (%06x), %d differences:%s\n", def->name, def->addr, r.count, r.items.c_str());
    // The game goes on from its own routine's result. The cycle count stays where the native's
    // run left it, in step with the line timing.
    const int64_t now = cpu.cycles;
    restore_snapshot(ref);
    cpu.cycles = now;
}

}  // namespace amiga
