// Entering natives: the per-address table, the replaced routine's prologue and epilogue around
// a C-convention native, the return of a register-convention one, and the statistics.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "amiga/machine.h"
#include "native/native.h"

namespace amiga {

namespace {

// The install lists, read by setup_native for the registry walk (which takes a plain function).
struct InstallLists {
    // Each list with a comma at each end, so a name matches only whole.
    std::string skip, only;
    bool has_only = false;
};
InstallLists g_lists;

bool listed(const std::string& list, const char* name) {
    return list.find(std::string(",").append(name).append(",")) != std::string::npos;
}

void install(const native::Def& def) {
    Machine& m = *native::g_machine;
    if (listed(g_lists.skip, def.name)) return;
    if (g_lists.has_only && !listed(g_lists.only, def.name)) return;
    // The execution loop never enters an odd address: such a native would land in the slot of
    // the instruction before it.
    if (def.addr & 1) return;
    const uint32_t i = (def.addr - Machine::kLoadBase) / 2;
    if (i < m.native_table.size()) m.native_table[i] = &def;
}

}  // namespace

void Machine::setup_native() {
    native::g_machine = this;
    // An empty value leaves the trace off, like every other diagnostic switch.
    const char* trace_value = std::getenv("VORN_CALLTRACE");
    calltrace = trace_value != nullptr && *trace_value != '\0';
    if (const char* regs = std::getenv("VORN_REGS")) {
        regs_pc = uint32_t(std::strtoul(regs, nullptr, 16));
        const char* comma = std::strchr(regs, ',');
        regs_count = comma ? std::atoi(comma + 1) : 20;
    }
    if (const char* watch = std::getenv("VORN_WATCH")) {
        watch_addr = uint32_t(std::strtoul(watch, nullptr, 16));
        watch_value = read32(watch_addr);
    }
    native_table.assign(ram_top > kLoadBase ? (ram_top - kLoadBase) / 2 : 0, nullptr);
    const char* skip = std::getenv("VORN_NATIVE_SKIP");
    const char* only = std::getenv("VORN_NATIVE_ONLY");
    g_lists.skip = skip ? std::string(",").append(skip).append(",") : std::string();
    g_lists.has_only = only != nullptr;
    g_lists.only = only ? std::string(",").append(only).append(",") : std::string();
    native::for_each(install);
}

void Machine::invoke_native(const native::Def* def) {
    m68k::Cpu& c = cpu;
    ++native_stats[def].calls;
    if (def->conv == native::Conv::Asm) {
        def->fn();
        c.pc = read32(c.a[7]);
        c.a[7] += 4;
        return;
    }

    // Reproduce the routine's LINK A6 / MOVEM.L ...,-(A7) so the stack looks as it would.
    uint32_t m = def->addr;
    const bool link = read16(m) == 0x4E56;
    const int16_t disp = link ? int16_t(read16(m + 2)) : 0;
    if (link) m += 4;
    const uint16_t mask = read16(m) == 0x48E7 ? read16(m + 2) : 0;
    if (link) {
        c.a[7] -= 4;
        write32(c.a[7], c.a[6]);
        c.a[6] = c.a[7];
        c.a[7] += int32_t(disp);
    }
    const uint32_t base = c.a[7];
    c.a[7] -= 4 * uint32_t(std::popcount(mask));
    const uint32_t save = c.a[7];
    auto reg = [&c](int i) -> uint32_t& { return i < 8 ? c.d[i] : c.a[i - 8]; };
    uint32_t p = save;
    for (int i = 0; i < 16; ++i)
        if (mask & (1u << (15 - i))) {
            write32(p, reg(i));
            p += 4;
        }
    arg_base = link ? c.a[6] + 4 : base;

    def->fn();

    if (watch_addr != 0) {
        const uint32_t now = read32(watch_addr);
        if (now != watch_value) {
            log("[watch] %06x changed during native %s\n", watch_addr, def->name);
            watch_value = now;
        }
    }
    p = save;
    for (int i = 0; i < 16; ++i)
        if (mask & (1u << (15 - i))) {
            reg(i) = read32(p);
            p += 4;
        }
    if (link) {
        c.a[7] = c.a[6];
        c.a[6] = read32(c.a[7]);
        c.a[7] += 4;
    } else {
        c.a[7] = base;
    }
    c.pc = read32(c.a[7]);
    c.a[7] += 4;
}

void Machine::print_native_stats() {
    // By address, so runs print the same order.
    std::vector<std::pair<const native::Def*, NativeStats>> rows(native_stats.begin(), native_stats.end());
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& x, const auto& y) { return x.first->addr < y.first->addr; });
    for (const auto& [def, st] : rows)
        log("native %-28s %06x calls=%llu verified=%llu mismatches=%llu skipped=%llu\n", def->name, def->addr,
            (unsigned long long)st.calls, (unsigned long long)st.verified, (unsigned long long)st.mismatches,
            (unsigned long long)st.skipped);
}

}  // namespace amiga
