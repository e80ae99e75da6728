// Calls from natives into 68000 code, with the optional register poisoning that shows natives
// relying on registers a called routine does not promise to keep.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "native/native.h"

namespace native {

namespace {

// VORN_POISON, read once per process: off, every call, or a comma-separated list of routine
// addresses in lower-case hexadecimal.
struct PoisonSetting {
    bool all = false;
    // The list with a comma at each end; empty when poisoning is off.
    std::string list;
};

const PoisonSetting& poison_setting() {
    static const PoisonSetting s = [] {
        PoisonSetting p;
        const char* v = std::getenv("VORN_POISON");
        if (!v) return p;
        if (std::string(v) == "all") p.all = true;
        else p.list = std::string(",").append(v).append(",");
        return p;
    }();
    return s;
}

bool poisoned(uint32_t addr) {
    const PoisonSetting& p = poison_setting();
    if (p.all) return true;
    if (p.list.empty()) return false;
    char key[16];
    std::snprintf(key, sizeof key, ",%x,", addr);
    return p.list.find(key) != std::string::npos;
}

uint32_t poison_seed() {
    static const uint32_t seed = [] {
        const char* v = std::getenv("VORN_POISON_SEED");
        return v ? uint32_t(std::strtoul(v, nullptr, 0)) : 0xDEAD0000u;
    }();
    return seed;
}

void poison(m68k::Cpu& c) {
    const uint32_t seed = poison_seed();
    for (uint32_t i = 0; i < 8; ++i) c.d[i] = seed + i;
    for (uint32_t i = 0; i < 7; ++i) c.a[i] = (seed + 0x100 + 4 * i) & 0x7FFFFCu;
}

}  // namespace

uint32_t call_c(uint32_t addr, std::initializer_list<uint32_t> args) {
    amiga::Machine& m = *g_machine;
    m68k::Cpu& c = m.cpu;
    const uint32_t sp = c.a[7];
    if (poisoned(addr)) poison(c);
    for (auto it = args.end(); it != args.begin();) {
        --it;
        c.a[7] -= 4;
        m.write32(c.a[7], *it);
    }
    m.call_sub(addr);
    // The caller removes its arguments, as the game's compiler did.
    c.a[7] = sp;
    return c.d[0];
}

Regs call_asm(uint32_t addr, const Regs& in) {
    amiga::Machine& m = *g_machine;
    m68k::Cpu& c = m.cpu;
    const uint32_t sp = c.a[7];
    for (int i = 0; i < 8; ++i) c.d[i] = in.d[i];
    for (int i = 0; i < 7; ++i) c.a[i] = in.a[i];
    m.call_sub(addr);
    c.a[7] = sp;
    Regs out;
    for (int i = 0; i < 8; ++i) out.d[i] = c.d[i];
    for (int i = 0; i < 7; ++i) out.a[i] = c.a[i];
    out.a[7] = sp;
    return out;
}

}  // namespace native
