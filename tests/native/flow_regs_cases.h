#pragma once
// The table runner of the flow's register-convention natives: a case names the routine, the
// memory and registers it takes and what it leaves; run_cases runs each with two opposite flag
// patterns and checks that every register and flag it does not name stays as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "native/records.h"
#include "tests/fixtures/machine_kit.h"

namespace flow_regs_test {

using amiga::Machine;
namespace g = native::game;
namespace obj = native::obj;
namespace effect_slot = native::effect_slot;

// Register numbers of a case: D0..D7 are 0..7, A0..A7 are 8..15.
constexpr int D(int n) { return n; }
constexpr int A(int n) { return 8 + n; }

constexpr uint32_t kScratch = 0x6C000;
constexpr uint32_t rec(int n) { return g::object_table + g::object_record_size * uint32_t(n); }

struct Ccr {
    uint8_t x, n, z, v, c;
};

constexpr Ccr kReady{0, 0, 1, 0, 0};
constexpr Ccr kNotReady{0, 0, 0, 0, 0};
// After MOVEQ #-1: N set.
constexpr Ccr kMinusOne{0, 1, 0, 0, 0};

struct RegCase {
    const char* name;
    uint32_t addr;
    std::function<void(Machine&)> setup;
    std::map<int, uint32_t> want;
    std::function<void(Machine&, uint32_t sp)> check;
    std::vector<uint32_t> args = {};
    // N Z V C the routine leaves (X always stays); unset: all five unchanged.
    const Ccr* flags = nullptr;
};

// A machine laid out as the loaded game would be, with the game's natives installed.
inline std::unique_ptr<Machine> game_machine() {
    auto m = kit::booted();
    m->ram_top = 0x70000;
    m->free_list = {{0x70000, Machine::kRamSize - 0x70000}};
    m->setup_native();
    return m;
}

inline uint32_t reg(const m68k::Cpu& c, int i) { return i < 8 ? c.d[i & 7] : c.a[i & 7]; }

inline void run_cases(const std::vector<RegCase>& cases) {
    for (const RegCase& rc : cases) {
        for (uint8_t pattern : {uint8_t(0x15), uint8_t(0x0A)}) {
            SCOPED_TRACE(testing::Message() << rc.name << " flags " << int(pattern));
            auto m = game_machine();
            m68k::Cpu& c = m->cpu;
            // Registers full to the top, so upper parts that must stay show.
            for (int i = 0; i < 8; ++i) c.d[i] = 0xA1B2C3D4u + 0x01010101u * uint32_t(i);
            for (int i = 0; i < 7; ++i) c.a[i] = 0x00068000u + 0x100u * uint32_t(i);
            c.set_ccr(pattern);
            if (rc.setup) rc.setup(*m);
            uint32_t before[16];
            for (int i = 0; i < 16; ++i) before[i] = reg(c, i);
            const uint8_t fb[5] = {c.x, c.n, c.z, c.v, c.c};
            const uint32_t sp = c.a[7];
            ASSERT_NE(native::find(rc.addr), nullptr);
            ASSERT_EQ(m->native_table[(rc.addr - Machine::kLoadBase) / 2], native::find(rc.addr));
            const std::vector<uint32_t>& a = rc.args;
            ASSERT_LE(a.size(), 3u);
            if (a.empty()) native::call_c(rc.addr);
            else if (a.size() == 1) native::call_c(rc.addr, {a[0]});
            else if (a.size() == 2) native::call_c(rc.addr, {a[0], a[1]});
            else native::call_c(rc.addr, {a[0], a[1], a[2]});
            for (int i = 0; i < 16; ++i) {
                auto it = rc.want.find(i);
                const uint32_t expect = it != rc.want.end() ? it->second : before[i];
                EXPECT_EQ(reg(c, i), expect)
                    << (i < 8 ? "D" : "A") << (i % 8) << std::hex << " got 0x" << reg(c, i) << " want 0x" << expect;
            }
            EXPECT_EQ(c.x, fb[0]) << "X";
            if (rc.flags) {
                EXPECT_EQ(c.n, rc.flags->n) << "N";
                EXPECT_EQ(c.z, rc.flags->z) << "Z";
                EXPECT_EQ(c.v, rc.flags->v) << "V";
                EXPECT_EQ(c.c, rc.flags->c) << "C";
            } else {
                EXPECT_EQ(c.n, fb[1]) << "N";
                EXPECT_EQ(c.z, fb[2]) << "Z";
                EXPECT_EQ(c.v, fb[3]) << "V";
                EXPECT_EQ(c.c, fb[4]) << "C";
            }
            if (rc.check) rc.check(*m, sp);
        }
    }
}

// The base patterns run_cases loads, for the expected values of word and byte writes.
constexpr uint32_t d_base(int i) { return 0xA1B2C3D4u + 0x01010101u * uint32_t(i); }
constexpr uint32_t a_base(int i) { return 0x00068000u + 0x100u * uint32_t(i); }
constexpr uint32_t with_w(uint32_t r, uint32_t w) { return (r & 0xFFFF0000u) | (w & 0xFFFF); }
constexpr uint32_t with_b(uint32_t r, uint32_t b) { return (r & 0xFFFFFF00u) | (b & 0xFF); }

inline void fill(Machine& m, uint32_t addr, uint32_t n, uint8_t v) {
    for (uint32_t i = 0; i < n; ++i) m.write8(addr + i, v);
}

}  // namespace flow_regs_test
