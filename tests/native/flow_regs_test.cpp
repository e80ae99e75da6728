// The flow's register-convention natives, entered by address as the game's code reaches them:
// each case lays out the memory the routine reads, sets the registers it takes and checks the
// registers it names, its memory writes, and that every other register, the upper parts of the
// registers it writes by word or byte, and N Z V C X stay as they were (run with two opposite
// flag patterns).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <map>
#include <memory>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "native/records.h"
#include "tests/fixtures/machine_kit.h"

namespace {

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
std::unique_ptr<Machine> game_machine() {
    auto m = kit::booted();
    m->ram_top = 0x70000;
    m->free_list = {{0x70000, Machine::kRamSize - 0x70000}};
    m->setup_native();
    return m;
}

uint32_t reg(const m68k::Cpu& c, int i) { return i < 8 ? c.d[i & 7] : c.a[i & 7]; }

void run_cases(const std::vector<RegCase>& cases) {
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
            if (a.empty())
                native::call_c(rc.addr);
            else if (a.size() == 1)
                native::call_c(rc.addr, {a[0]});
            else if (a.size() == 2)
                native::call_c(rc.addr, {a[0], a[1]});
            else
                native::call_c(rc.addr, {a[0], a[1], a[2]});
            for (int i = 0; i < 16; ++i) {
                auto it = rc.want.find(i);
                const uint32_t expect = it != rc.want.end() ? it->second : before[i];
                EXPECT_EQ(reg(c, i), expect) << (i < 8 ? "D" : "A") << (i % 8) << std::hex << " got 0x"
                                             << reg(c, i) << " want 0x" << expect;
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

void fill(Machine& m, uint32_t addr, uint32_t n, uint8_t v) {
    for (uint32_t i = 0; i < n; ++i) m.write8(addr + i, v);
}

// ---- messages and digits ----

TEST(FlowRegisterNatives, DigitsDecrementAndMissionMessage) {
    run_cases({
        {"digit B", g::put_digit_397a2, [](Machine& m) { m.cpu.d[1] = 0x0000000B; m.cpu.a[0] = kScratch; },
         {{D(1), 0x42}, {A(0), kScratch + 1}}, [](Machine& m, uint32_t) { EXPECT_EQ(m.read8(kScratch), 0x42); }},
        {"digit 3 keeps the high word", g::put_digit_397a2,
         [](Machine& m) { m.cpu.d[1] = 0x12340003; m.cpu.a[0] = kScratch; },
         {{D(1), 0x12340033}, {A(0), kScratch + 1}}, [](Machine& m, uint32_t) { EXPECT_EQ(m.read8(kScratch), 0x33); }},
        {"digit 9", g::put_digit_397a2, [](Machine& m) { m.cpu.d[1] = 0xFFFF0009; m.cpu.a[0] = kScratch; },
         {{D(1), 0xFFFF0039}, {A(0), kScratch + 1}}, nullptr},
        {"digit F carries into the word only", g::put_digit_397a2,
         [](Machine& m) { m.cpu.d[1] = 0x5555FFFF; m.cpu.a[0] = kScratch; },
         {{D(1), 0x5555002F}, {A(0), kScratch + 1}}, [](Machine& m, uint32_t) { EXPECT_EQ(m.read8(kScratch), 0x2F); }},
        {"decrement 0", g::dec_if_nonneg_399ee, [](Machine& m) { m.cpu.a[0] = kScratch; m.write8(kScratch, 0); }, {},
         [](Machine& m, uint32_t) { EXPECT_EQ(m.read8(kScratch), 0xFF); }},
        {"decrement 0x7F", g::dec_if_nonneg_399ee, [](Machine& m) { m.cpu.a[0] = kScratch; m.write8(kScratch, 0x7F); },
         {},
         [](Machine& m, uint32_t) { EXPECT_EQ(m.read8(kScratch), 0x7E); }},
        {"negative stays", g::dec_if_nonneg_399ee, [](Machine& m) { m.cpu.a[0] = kScratch; m.write8(kScratch, 0xFF); },
         {},
         [](Machine& m, uint32_t) { EXPECT_EQ(m.read8(kScratch), 0xFF); }},
        {"mission message into slot 1", g::set_mission_message,
         [](Machine& m) {
             m.write16(g::mission_message_offsets + 2 * (5 - 3), 0x0020);
             kit::put_words(m, g::mission_message_ids + 0x20, {0x1111, 0x2222, 0x8053});
             kit::put_words(m, g::message_slots, {0x0101, 0x0202, 0x0303, 0x0404});
         },
         {{A(0), g::mission_message_ids}, {A(1), g::mission_message_offsets}, {A(2), g::message_slots},
          {D(0), 0x00070002}, {D(1), with_w(d_base(1), 0x8053)}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(m.read16(g::message_slots), 0x0101);
             EXPECT_EQ(m.read16(g::message_slots + 2), 0x8053);
             EXPECT_EQ(m.read16(g::message_slots + 4), 0);
             EXPECT_EQ(m.read16(g::message_slots + 6), 0x0404);
         },
         {0x00010005, 0x00070001, 2}},
        {"a negative list offset reaches below the id lists", g::set_mission_message,
         [](Machine& m) {
             m.write16(g::mission_message_offsets + 2 * (9 - 3), 0xFFF0);
             m.write16(g::mission_message_ids - 0x10 + 2, 0x4321);
         },
         {{A(0), g::mission_message_ids}, {A(1), g::mission_message_offsets}, {A(2), g::message_slots},
          {D(0), 0}, {D(1), with_w(d_base(1), 0x4321)}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(m.read16(g::message_slots), 0x4321);
             EXPECT_EQ(m.read16(g::message_slots + 2), 0);
         },
         {9, 0, 1}},
        {"effect request", g::request_effect_2f098, [](Machine& m) { m.write8(g::height_scale_off, 0x01); }, {},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(m.read8(g::height_scale_off), 0x81);
             EXPECT_EQ(m.read16(g::altitude_scale), 128);
             EXPECT_EQ(m.read8(0x5AB35), 3);
         }},
    });
}

// ---- input entries ----

TEST(FlowRegisterNatives, StickEntriesAndFirePress) {
    auto controls = [](uint8_t v) {
        return [v](Machine& m, uint32_t) { EXPECT_EQ(g::get(m, g::player_controls), v); };
    };
    run_cases({
        {"up while only recorded", g::stick_v_up, [](Machine& m) { g::set(m, g::player_controls, 0x5A); }, {{D(2), 16}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(g::get(m, g::player_controls), 0x5A);
             EXPECT_EQ(m.read8(g::pan_control), 16);
         }},
        {"down applied", g::stick_v_down,
         [](Machine& m) { g::set(m, g::player_controls, 0xFF); m.write8(g::shot_sound_off, 1); },
         {{D(2), 32}, {D(1), with_b(d_base(1), 0xEF)}}, controls(0xEF)},
        {"vertical release", g::stick_v_rel,
         [](Machine& m) { g::set(m, g::player_controls, 0x30); m.write8(g::stick_apply_5aaac, 1); },
         {{D(2), 0}, {D(1), with_b(d_base(1), 0x00)}}, controls(0x00)},
        {"right", g::stick_h_right,
         [](Machine& m) { g::set(m, g::player_controls, 0x0F); m.write8(g::stick_apply_5aaac, 1); },
         {{D(2), 8}, {D(1), with_b(d_base(1), 0x0B)}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(g::get(m, g::player_controls), 0x0B);
             EXPECT_EQ(m.read8(g::heading_control), 8);
         }},
        {"left", g::stick_h_left,
         [](Machine& m) { g::set(m, g::player_controls, 0xC8); m.write8(g::shot_sound_off, 1); },
         {{D(2), 4}, {D(1), with_b(d_base(1), 0xC4)}}, controls(0xC4)},
        {"horizontal release", g::stick_h_rel,
         [](Machine& m) { g::set(m, g::player_controls, 0xFF); m.write8(g::shot_sound_off, 1); },
         {{D(2), 0}, {D(1), with_b(d_base(1), 0xF3)}}, controls(0xF3)},
        {"low bits 1", g::stick_lo_1, [](Machine& m) { g::set(m, g::player_controls, 0xF2); },
         {{D(2), 1}, {D(1), with_b(d_base(1), 0xF1)}},
         controls(0xF1)},
        {"low bits 2", g::stick_lo_2, [](Machine& m) { g::set(m, g::player_controls, 0xF1); },
         {{D(2), 2}, {D(1), with_b(d_base(1), 0xF2)}},
         controls(0xF2)},
        {"low bits 0", g::stick_lo_0, [](Machine& m) { g::set(m, g::player_controls, 0x03); },
         {{D(2), 0}, {D(1), with_b(d_base(1), 0x00)}},
         controls(0x00)},
        {"low bits 0 and the command cleared", g::stick_lo_0_clear,
         [](Machine& m) { g::set(m, g::player_controls, 0x13); m.write8(g::engine_byte, 0x77); },
         {{D(2), 0}, {D(1), with_b(d_base(1), 0x10)}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(g::get(m, g::player_controls), 0x10);
             EXPECT_EQ(m.read8(g::engine_byte), 0);
         }},
        {"fire while busy", g::joy_fire_down,
         [](Machine& m) { g::set(m, g::player_busy, 0x95); g::set(m, g::player_weapon, 0x21); },
         {{D(4), with_b(d_base(4), 0x05)}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(m.read8(g::gathered_input), 0);
             EXPECT_EQ(g::get(m, g::fire_launch_request), 0);
         }},
        {"fire a missile", g::joy_fire_down,
         [](Machine& m) { g::set(m, g::player_busy, 0x90); g::set(m, g::player_weapon, 0x21); },
         {{D(4), with_b(d_base(4), 0x20)}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(m.read8(g::gathered_input), 0x04);
             EXPECT_EQ(g::get(m, g::fire_launch_request), 1);
             EXPECT_EQ(m.read16(g::trigger_word), 0);
         }},
        {"fire the gun", g::joy_fire_down, [](Machine& m) { g::set(m, g::player_weapon, 0x12); },
         {{D(4), with_b(d_base(4), 0x10)}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(m.read8(g::gathered_input), 0x04);
             EXPECT_EQ(m.read16(g::trigger_word), 0x0008);
             EXPECT_EQ(g::get(m, g::fire_launch_request), 0);
         }},
        {"fire with no weapon class", g::joy_fire_down, [](Machine& m) { g::set(m, g::player_weapon, 0x05); },
         {{D(4), with_b(d_base(4), 0x00)}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(m.read8(g::gathered_input), 0x04);
             EXPECT_EQ(m.read16(g::trigger_word), 0);
             EXPECT_EQ(g::get(m, g::fire_launch_request), 0);
         }},
        {"mission 125", g::joy_fire_down,
         [](Machine& m) {
             m.write8(g::current_mission, 125);
             g::set(m, g::fire_125_enable, 0x80);
             g::set(m, g::player_weapon, 0x21);
             m.write8(g::object4_flags_hi, 0x41);
         },
         {{D(4), with_b(d_base(4), 0x00)}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(m.read8(g::object4_flags_hi), 0x49);
             EXPECT_EQ(m.read8(g::gathered_input), 0);
             EXPECT_EQ(g::get(m, g::fire_launch_request), 0);
         }},
    });
}

// ---- object and flight-state routines ----

TEST(FlowRegisterNatives, ObjectTimersAndFlagBytes) {
    auto timer = [](uint16_t t, uint16_t r) {
        return [t, r](Machine& m, uint32_t) {
            EXPECT_EQ(m.read16(rec(3) + 80), t);
            EXPECT_EQ(m.read16(rec(3) + 84), r);
        };
    };
    auto with_timer = [](uint16_t t) {
        return [t](Machine& m) {
            m.cpu.a[1] = rec(3);
            m.write16(rec(3) + 80, t);
            m.write16(rec(3) + 84, 0x0010);
        };
    };
    run_cases({
        {"force running timer", g::obj_timer_force_neg_42682, with_timer(5), {}, timer(0xFFFF, 0x0010)},
        {"force stopped timer", g::obj_timer_force_neg_42682, with_timer(0), {}, timer(0xFFFF, 0xFFF0)},
        {"clear", g::obj_timer_clear_42690, with_timer(7), {}, timer(0, 0xFFF0)},
        {"set negative", g::obj_timer_set_neg_42696, with_timer(7), {}, timer(0xFFFF, 0xFFF0)},
        {"pitch below a negative limit", g::object_pitch_flags_4136a,
         [](Machine& m) {
             m.cpu.a[1] = rec(2);
             m.cpu.d[3] = 0x1234FFFB;
             m.write16(rec(2) + 86, 0xFFFD);
             m.write8(rec(2) + 101, 0xC7);
         },
         {{D(1), 0x23}, {D(2), 0x20}}, [](Machine& m, uint32_t) { EXPECT_EQ(m.read8(rec(2) + 101), 0x23); }},
        {"pitch above", g::object_pitch_flags_4136a,
         [](Machine& m) {
             m.cpu.a[1] = rec(2);
             m.cpu.d[3] = 0xFFFF000A;
             m.write16(rec(2) + 86, 5);
             m.write8(rec(2) + 101, 0x01);
         },
         {{D(1), 0x11}, {D(2), 0x10}}, nullptr},
        {"pitch zero", g::object_pitch_flags_4136a,
         [](Machine& m) {
             m.cpu.a[1] = rec(2);
             m.cpu.d[3] = 0x55550000;
             m.write8(rec(2) + 101, 0xFF);
         },
         {{D(1), 0x03}, {D(2), 0}}, [](Machine& m, uint32_t) { EXPECT_EQ(m.read8(rec(2) + 101), 0x03); }},
        {"lock none", g::clear_lock_if_gone_36fb8, [](Machine& m) { m.write16(g::locked_target, 0xFFFF); },
         {{D(0), with_w(d_base(0), 0xFFFF)}},
         [](Machine& m, uint32_t) { EXPECT_EQ(m.read16(g::locked_target), 0xFFFF); }},
        {"lock on an inactive object", g::clear_lock_if_gone_36fb8,
         [](Machine& m) {
             m.write16(g::locked_target, 0x0400);
             m.write8(rec(2) + 1, 0x00);
             g::set(m, g::lock_flag_5ab60, 7);
         },
         {{D(0), with_w(d_base(0), 0x0400)}, {A(1), rec(2)}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(m.read16(g::locked_target), 0xFFFF);
             EXPECT_EQ(g::get(m, g::lock_flag_5ab60), 0);
             EXPECT_EQ(g::get(m, g::lock_word_5ac32), 0xFFFF);
         }},
        {"lock on a destroyed object", g::clear_lock_if_gone_36fb8,
         [](Machine& m) {
             m.write16(g::locked_target, 0x0400);
             m.write8(rec(2) + 1, 0x40);
             m.write8(rec(2) + 32, 0x02);
         },
         {{D(0), with_w(d_base(0), 0x0400)}, {A(1), rec(2)}},
         [](Machine& m, uint32_t) { EXPECT_EQ(m.read16(g::locked_target), 0xFFFF); }},
        {"lock kept", g::clear_lock_if_gone_36fb8,
         [](Machine& m) {
             m.write16(g::locked_target, 0x0400);
             m.write8(rec(2) + 1, 0x40);
             g::set(m, g::lock_flag_5ab60, 7);
         },
         {{D(0), with_w(d_base(0), 0x0400)}, {A(1), rec(2)}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(m.read16(g::locked_target), 0x0400);
             EXPECT_EQ(g::get(m, g::lock_flag_5ab60), 7);
         }},
    });
}

TEST(FlowRegisterNatives, SteeringFlags) {
    auto at = [](uint8_t b, uint16_t d3, int16_t limit, int16_t speed) {
        return [=](Machine& m) {
            m.cpu.a[1] = rec(1);
            m.cpu.d[3] = with_w(d_base(3), d3);
            m.write8(rec(1) + 100, b);
            m.write8(rec(1) + 101, 0xFE);
            m.write16(rec(1) + 88, uint16_t(limit));
            m.write16(rec(1) + 106, uint16_t(speed));
        };
    };
    auto controls = [](uint8_t v) { return [v](Machine& m, uint32_t) { EXPECT_EQ(m.read8(rec(1) + 101), v); }; };
    run_cases({
        {"auto steer fast band", g::object_steer_flags_4120a, at(0x80, 0, 0, 20000),
         {{D(2), 8}, {D(1), with_b(d_base(1), 0x0A)}},
         controls(0x0A)},
        {"auto steer at 28400", g::object_steer_flags_4120a, at(0x80, 0, 0, 28400),
         {{D(2), 8}, {D(1), with_b(d_base(1), 0x0A)}}, nullptr},
        {"auto steer slow band", g::object_steer_flags_4120a, at(0x80, 0, 0, 400),
         {{D(2), 4}, {D(1), with_b(d_base(1), 0x06)}}, nullptr},
        {"auto steer out of band falls to D3", g::object_steer_flags_4120a, at(0x80, 0xFFFF, 0, 100),
         {{D(2), 4}, {D(1), with_b(d_base(1), 0x06)}},
         nullptr},
        {"no steering bits, D3 positive", g::object_steer_flags_4120a, at(0x00, 0x0001, 0, 0),
         {{D(2), 8}, {D(1), with_b(d_base(1), 0x0A)}},
         nullptr},
        {"no steering bits, D3 zero", g::object_steer_flags_4120a, at(0x00, 0, 0, 0),
         {{D(2), 0}, {D(1), with_b(d_base(1), 0x02)}},
         controls(0x02)},
        {"both bits, D3 zero", g::object_steer_flags_4120a, at(0x60, 0, 0, 20000),
         {{D(2), 0}, {D(1), with_b(d_base(1), 0x02)}}, nullptr},
        {"both bits, within the limit", g::object_steer_flags_4120a, at(0x60, 5, 10, 20000),
         {{D(2), 0}, {D(1), with_b(d_base(1), 0x02)}},
         nullptr},
        {"both bits, past the limit", g::object_steer_flags_4120a, at(0x60, 5, 2, 20000),
         {{D(3), with_w(d_base(3), 20000)}, {D(2), with_b(d_base(2), 0x88)}, {D(1), with_b(d_base(1), 0x8A)}},
         controls(0x8A)},
        {"both bits, past the limit, slow", g::object_steer_flags_4120a, at(0x60, 5, 2, 80),
         {{D(3), with_w(d_base(3), 80)}, {D(2), with_b(d_base(2), 0x80)}, {D(1), with_b(d_base(1), 0x82)}}, nullptr},
        {"both bits, negative past the limit, very fast", g::object_steer_flags_4120a, at(0x60, 0xFFFB, 0, 30000),
         {{D(3), with_w(d_base(3), 30000)}, {D(2), with_b(d_base(2), 0x40)}, {D(1), with_b(d_base(1), 0x42)}},
         controls(0x42)},
        {"both bits, negative mid band", g::object_steer_flags_4120a, at(0x60, 0xFFFB, 0, 14400),
         {{D(3), with_w(d_base(3), 14400)}, {D(2), with_b(d_base(2), 0x44)}, {D(1), with_b(d_base(1), 0x46)}}, nullptr},
        {"both bits, negative within the limit", g::object_steer_flags_4120a, at(0x60, 0xFFFB, -10, 14400),
         {{D(2), 0}, {D(1), with_b(d_base(1), 0x02)}}, nullptr},
    });
}


TEST(FlowRegisterNatives, PlayerReadyPredicate) {
    auto player = [](uint8_t b33, uint8_t b3, uint8_t b4, uint8_t mode, uint16_t w110) {
        return [=](Machine& m) {
            m.write8(rec(0) + 33, b33);
            m.write8(rec(0) + 3, b3);
            m.write8(rec(0) + 4, b4);
            m.write8(g::ready_mode_5ab40, mode);
            m.write16(rec(0) + 110, w110);
        };
    };
    run_cases({
        {"ready", g::player_ready_pred_38baa, player(0x01, 0x80, 0x04, 0, 0), {{D(0), 0}, {A(0), rec(0)}}, nullptr, {},
         &kReady},
        {"ready in mode 3", g::player_ready_pred_38baa, player(0x01, 0x80, 64, 3, 0), {{D(0), 0}, {A(0), rec(0)}},
         nullptr, {}, &kReady},
        {"pending", g::player_ready_pred_38baa, player(0x01, 0x80, 0x04, 0, 1), {{D(0), 1}, {A(0), rec(0)}}, nullptr,
         {}, &kNotReady},
        {"bit 0 of +33 clear", g::player_ready_pred_38baa, player(0x00, 0x80, 0x04, 0, 0), {{D(0), 1}, {A(0), rec(0)}},
         nullptr, {},
         &kNotReady},
        {"bit 7 of +3 clear", g::player_ready_pred_38baa, player(0x01, 0x00, 0x04, 0, 0), {{D(0), 1}, {A(0), rec(0)}},
         nullptr, {},
         &kNotReady},
        {"mode 3 below 64", g::player_ready_pred_38baa, player(0x01, 0x80, 63, 3, 0), {{D(0), 1}, {A(0), rec(0)}},
         nullptr, {}, &kNotReady},
        {"bit 2 of +4 clear", g::player_ready_pred_38baa, player(0x01, 0x80, 0xFB, 0, 0), {{D(0), 1}, {A(0), rec(0)}},
         nullptr, {},
         &kNotReady},
    });
}

TEST(FlowRegisterNatives, PlayerFlagsResetAndSetUp) {
    auto flag_case = [](uint8_t b3, uint8_t b124) {
        return [=](Machine& m) {
            m.write16(g::current_object_offset, 0x0200);
            m.write8(rec(1) + 3, b3);
            m.write8(rec(1) + 124, b124);
        };
    };
    auto saved = [](uint8_t b124) {
        return [b124](Machine& m, uint32_t sp) {
            EXPECT_EQ(m.read8(rec(1) + 124), b124);
            // The three saved longs below the routine's stack pointer (sp - 4 at entry).
            EXPECT_EQ(m.read32(sp - 16), d_base(4));
            EXPECT_EQ(m.read32(sp - 12), d_base(7));
            EXPECT_EQ(m.read32(sp - 8), a_base(1));
        };
    };
    run_cases({
        {"set", g::player_flag_set_2f11a, flag_case(0x00, 0x01), {}, saved(0x81)},
        {"set on a record with bit 7 of +3", g::player_flag_set_2f11a, flag_case(0x80, 0x01), {}, saved(0x01)},
        {"clear", g::player_flag_clear_2f124, flag_case(0x00, 0xFF), {}, saved(0x7F)},
        {"reset the player", g::reset_player_object_2d880,
         [](Machine& m) {
             fill(m, rec(0), 512, 0xAA);
             m.write32(g::indicator_flags, 1);
             m.write32(g::sound_events, 1);
             m.write16(g::command_word, 1);
             m.write16(0x5ADD6, 1);
         },
         {{A(1), rec(0)}},
         [](Machine& m, uint32_t) {
             for (uint32_t o : {108u, 110u, 120u, 90u, 84u}) EXPECT_EQ(m.read16(rec(0) + o), 0) << o;
             for (uint32_t o : {62u, 66u, 70u, 86u, 80u}) EXPECT_EQ(m.read32(rec(0) + o), 0u) << o;
             EXPECT_EQ(m.read8(rec(0) + 101), 0);
             EXPECT_EQ(m.read8(rec(0) + 43), 9);
             EXPECT_EQ(m.read16(rec(0)), 0x2AAA);
             EXPECT_EQ(m.read8(rec(0) + 100), 0xAA);
             EXPECT_EQ(m.read32(g::indicator_flags), 0u);
             EXPECT_EQ(m.read32(g::sound_events), 0u);
             EXPECT_EQ(m.read16(g::command_word), 0);
             EXPECT_EQ(m.read16(0x5ADD6), 0);
             EXPECT_EQ(m.read16(g::command_word_5addc), 0xFFFF);
         }},
    });
}

// The game routine $2F182 as a stub that hands back another record in A0 and changes D5.
void setup_stub(Machine& m) {
    kit::put_words(m, g::player_setup_2f182, {0x41F9, KIT_LONG(rec(1)), 0x7A07, 0x4E75});  // lea rec1,a0; moveq #7,d5
}

TEST(FlowRegisterNatives, PlayerFlightSetUpTakesTheRegistersOfTheGameRoutine) {
    for (uint8_t outcome : {uint8_t(0), uint8_t(2)}) {
        SCOPED_TRACE(int(outcome));
        run_cases({
            {"set-up", g::setup_player_flight_2d8e0,
             [outcome](Machine& m) {
                 setup_stub(m);
                 m.write8(rec(0) + 33, 0xFF);
                 m.write16(rec(1), 0x8001);
                 m.write8(g::mission_outcome, outcome);
                 m.write8(0x5AB81, 9);
             },
             {{A(0), rec(1)}, {D(5), 7}},
             [outcome](Machine& m, uint32_t) {
                 EXPECT_EQ(m.read8(rec(0) + 33), 0xFE);
                 EXPECT_EQ(m.read8(rec(0) + 99), 13);
                 EXPECT_EQ(m.read16(rec(1)), 0x11C8);
                 EXPECT_EQ(m.read16(rec(1) + 126), 0x1400);
                 EXPECT_EQ(m.read8(rec(1) + 113), 0xFF);
                 EXPECT_EQ(m.read8(0x5AB81), 0);
                 EXPECT_EQ(m.read16(g::outside_volume_divisor), 0x7FFF);
                 EXPECT_EQ(m.read8(g::engine_upkeep), 1);
                 EXPECT_EQ(m.read16(g::locked_target), 0xFFFF);
                 EXPECT_EQ(m.read8(g::mission_outcome), outcome ? 4 : 0);
             },
             {},
             // The flags the game routine left (MOVEQ #7).
             &kNotReady},
        });
    }
}

TEST(FlowRegisterNatives, ArmingAirspeedParametersAndBuffers) {
    auto clocks = [](Machine& m) {
        m.write32(g::system_seconds, 0x1234);
        g::set(m, g::system_micros, 0x5678);
    };
    auto airspeed = [clocks](uint32_t input) {
        return [=](Machine& m) {
            clocks(m);
            m.write32(g::airspeed_input.addr, input);
            m.write16(g::airspeed_min.addr, 0x4000);
            m.write16(g::airspeed_max.addr, 0x1000);
        };
    };
    auto limits = [](uint16_t value, uint16_t lo, uint16_t hi) {
        return [=](Machine& m, uint32_t) {
            EXPECT_EQ(g::get(m, g::airspeed_value), value);
            EXPECT_EQ(m.read16(g::airspeed_min.addr), lo);
            EXPECT_EQ(m.read16(g::airspeed_max.addr), hi);
            EXPECT_EQ(m.read32(g::airspeed_clock), 0x1234u);
            EXPECT_EQ(m.read32(g::airspeed_clock + 4), 0x5678u);
        };
    };
    const std::vector<uint32_t> arm = {g::arm_countdown_5ab2f, 0x5AB2E, 0x5AB31, 0x5AB32, 0x5AB36, 0x5AB37, 0x5AB38,
                                       0x5AB39, 0x5AB33, 0x5AB35, 0x5AB3B, 0x5AB3C, 0x5AB3D, 0x5AB34};
    auto armed = [arm](bool cleared) {
        return [=](Machine& m, uint32_t) {
            for (uint32_t a : arm) EXPECT_EQ(m.read8(a), 3) << std::hex << a;
            EXPECT_EQ(m.read8(0x5AB30), 0x55);
            EXPECT_EQ(m.read8(0x5AB3A), 0x55);
            EXPECT_EQ(m.read16(g::step_value), cleared ? 0 : 0x5555);
            EXPECT_EQ(m.read32(0x5AC10), cleared ? 0u : 0x55555555u);
        };
    };
    run_cases({
        {"arm", g::arm_flight_systems_flags,
         [](Machine& m) { fill(m, 0x5AB2E, 16, 0x55); fill(m, g::step_value, 2, 0x55); fill(m, 0x5AC10, 4, 0x55); },
         {{D(4), 3}}, armed(true)},
        {"arm with the guard byte set", g::arm_flight_systems_flags,
         [](Machine& m) {
             fill(m, 0x5AB2E, 16, 0x55);
             fill(m, g::step_value, 2, 0x55);
             fill(m, 0x5AC10, 4, 0x55);
             m.write8(g::view_sequence, 1);
         },
         {{D(4), 3}}, armed(false)},
        {"airspeed: the quotient does not fit", g::refresh_airspeed_limits_399f6, airspeed(10),
         {{D(0), 800000}, {D(1), 10}},
         limits(0x3500, 0x3500, 0x3500)},
        {"airspeed: a fitting quotient", g::refresh_airspeed_limits_399f6, airspeed(100), {{D(0), 8000}, {D(1), 100}},
         limits(8000, 0x1F40, 0x1F40)},
        {"airspeed: quotient and remainder", g::refresh_airspeed_limits_399f6, airspeed(0xFFFFFFFF),
         {{D(0), (13580u << 16) | 12}, {D(1), 0xFFFFFFFF}},
         limits(12, 12, 0x1000)},
        {"airspeed: zero divisor keeps the dividend", g::refresh_airspeed_limits_399f6, airspeed(0),
         {{D(0), 800000}, {D(1), 0}},
         limits(0x3500, 0x3500, 0x3500)},
        {"airspeed: above 0x7FFF", g::refresh_airspeed_limits_399f6, airspeed(0x8000), {{D(0), 9999}, {D(1), 0x8000}},
         limits(9999, 0x4000, 0x1000)},
        {"airspeed: clock negative", g::refresh_airspeed_limits_399f6,
         [clocks](Machine& m) {
             clocks(m);
             m.write32(g::airspeed_clock, 0x80000000);
             m.write32(g::airspeed_input.addr, 10);
             g::set(m, g::airspeed_value, 0x7777);
         },
         {}, [](Machine& m, uint32_t) {
             EXPECT_EQ(g::get(m, g::airspeed_value), 0x7777);
             EXPECT_EQ(m.read32(g::airspeed_clock), 0x1234u);
             EXPECT_EQ(m.read32(g::airspeed_clock + 4), 0x5678u);
         }},
        {"start parameters", g::load_obj_params_388ee,
         [](Machine& m) {
             m.cpu.a[1] = rec(5);
             m.write8(rec(5) + 58, 3);
             m.write16(g::position_table + 6, 0x0040);
             kit::put_words(m, g::position_table + 0x40, {1, 0xFFFE, 3, 0x8000, 5});
         },
         {{D(0), 6}, {D(2), 1}, {D(3), 0xFFFFFFFE}, {D(4), 3}, {D(5), 0xFFFF8000}, {D(6), 5},
          {A(4), g::position_table + 0x4A}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(m.read16(rec(5) + 44), 1);
             EXPECT_EQ(m.read16(rec(5) + 46), 0xFFFE);
             EXPECT_EQ(m.read16(rec(5) + 48), 3);
             EXPECT_EQ(m.read16(rec(5) + 50), 0x8000);
             EXPECT_EQ(m.read32(rec(5) + 52), 5u);
         }},
        {"start parameters at a negative offset", g::load_obj_params_388ee,
         [](Machine& m) {
             m.cpu.a[1] = rec(5);
             m.write8(rec(5) + 58, 255);
             m.write16(g::position_table + 510, 0xFFF0);
             kit::put_words(m, g::position_table - 0x10, {7, 8, 9, 10, 0xFFFF});
         },
         {{D(0), 510}, {D(2), 7}, {D(3), 8}, {D(4), 9}, {D(5), 10}, {D(6), 0xFFFFFFFF},
          {A(4), g::position_table - 6}},
         [](Machine& m, uint32_t) { EXPECT_EQ(m.read32(rec(5) + 52), 0xFFFFFFFFu); }},
        {"scaled byte of mission 127", g::lookup_scaled_byte_3cfc6,
         [](Machine& m) { m.write8(g::current_mission, 127); },
         {{D(0), 0}, {D(1), with_b(d_base(1), 127)}}, nullptr},
        {"scaled byte of mission 5", g::lookup_scaled_byte_3cfc6,
         [](Machine& m) {
             m.write8(g::current_mission, 5);
             m.write32(g::pilot_log, kScratch + 0x100);
             m.write8(kScratch + 0x100 + 18 + 5, 0xFD);
         },
         {{D(0), 0x0000FFFA}, {D(1), with_w(d_base(1), 5)}, {A(0), kScratch + 0x100}}, nullptr},
        {"scaled byte of a negative mission", g::lookup_scaled_byte_3cfc6,
         [](Machine& m) {
             m.write8(g::current_mission, 0xFE);
             m.write32(g::pilot_log, kScratch + 0x100);
             m.write8(kScratch + 0x100 + 16, 0x40);
         },
         {{D(0), 0x80}, {D(1), with_w(d_base(1), 0xFFFE)}, {A(0), kScratch + 0x100}}, nullptr},
        {"buffers 0", g::select_hud_buffers_44160, nullptr, {{A(0), g::hud_planes_1}, {A(1), g::hud_planes_2}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(m.read32(g::plane_table), g::hud_planes_1);
             EXPECT_EQ(m.read32(g::plane_table + 4), g::hud_planes_2);
         }},
        {"buffers 1", g::select_hud_buffers_44160, [](Machine& m) { m.write16(g::buffer_index.addr, 1); },
         {{A(0), 0x5A976}, {A(1), 0x5A99A}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(m.read32(g::plane_table), 0x5A976u);
             EXPECT_EQ(m.read32(g::plane_table + 4), 0x5A99Au);
         }},
        {"four blocks", g::clear_four_blocks_4419e,
         [](Machine& m) {
             m.cpu.a[1] = kScratch;
             for (uint32_t i = 0; i < 4; ++i) m.write32(kScratch + 4 * i, kScratch + 0x100 + 0x40 * i);
             fill(m, kScratch + 0x100, 0x100, 0xEE);
         },
         {{D(0), 0}, {D(1), 0}, {D(2), 0}, {D(3), 0}, {D(4), 0}, {D(5), 0}, {D(6), 0}, {D(7), 0}, {A(0), kScratch + 0x100},
          {A(1), kScratch + 0x140}, {A(2), kScratch + 0x180}, {A(3), kScratch + 0x1C0}, {A(4), 0}, {A(5), 0}},
         [](Machine& m, uint32_t) {
             for (uint32_t i = 0; i < 4; ++i) {
                 const uint32_t b = kScratch + 0x100 + 0x40 * i;
                 for (uint32_t k = 0; k < 40; ++k) EXPECT_EQ(m.read8(b + k), 0) << i << " " << k;
                 EXPECT_EQ(m.read8(b + 40), 0xEE) << i;
             }
         }},
    });
}

// ---- coordinates and transforms ----

TEST(FlowRegisterNatives, WorldOrigin) {
    auto stored = [](uint32_t x, uint32_t y, uint32_t z, uint32_t nx, uint32_t ny, uint32_t nz) {
        return [=](Machine& m, uint32_t) {
            EXPECT_EQ(m.read32(g::world_origin), x);
            EXPECT_EQ(m.read32(g::world_origin + 4), y);
            EXPECT_EQ(m.read32(g::world_origin + 8), z);
            EXPECT_EQ(m.read32(g::world_offset), nx);
            EXPECT_EQ(m.read32(g::world_offset + 4), ny);
            EXPECT_EQ(m.read32(g::world_offset + 8), nz);
        };
    };
    run_cases({
        {"2d3cc stores nothing", g::world_origin_2d3cc, [](Machine& m) { fill(m, g::world_offset, 24, 0x5A); },
         {{D(0), 0x10C00000}, {D(1), 0x05000000}, {D(2), 0x11400000}},
         stored(0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A)},
        {"2d3e0", g::world_origin_2d3e0, nullptr, {{D(0), 0}, {D(1), 0xFD000000}, {D(2), 0}},
         stored(0x10800000, 0x03000000, 0x10C00000, 0, 0xFD000000, 0)},
        {"2d3f4", g::world_origin_2d3f4, nullptr, {{D(0), 0xFFEB9800}, {D(1), 0xFFFFB000}, {D(2), 0xFFDC9900}},
         stored(0x10546800, 0x00005000, 0x10A36700, 0xFFEB9800, 0xFFFFB000, 0xFFDC9900)},
        {"2d408", g::world_origin_2d408, nullptr, {{D(0), 0xFFDB8000}, {D(1), 0xFFFFB000}, {D(2), 0xFFF31000}},
         stored(0x0F248000, 0x00005000, 0x0FCCF000, 0xFFDB8000, 0xFFFFB000, 0xFFF31000)},
        {"tail wraps", g::store_world_origin_tail,
         [](Machine& m) {
             m.cpu.d[0] = 0x80000001;
             m.cpu.d[1] = 0x80000000;
             m.cpu.d[2] = 0x003FFFFF;
         },
         {{D(0), 0xFFFFFFFF}, {D(1), 0x80000000}, {D(2), 0xFFC00001}},
         stored(0x80000001, 0x80000000, 0x003FFFFF, 0xFFFFFFFF, 0x80000000, 0xFFC00001)},
    });
}

void put_matrix(Machine& m, uint32_t at, std::initializer_list<uint16_t> words) { kit::put_words(m, at, words); }
void put_position(Machine& m, uint32_t r, uint32_t x, uint32_t y, uint32_t z) {
    m.write32(r + obj::pos_x, x);
    m.write32(r + obj::pos_y, y);
    m.write32(r + obj::pos_z, z);
}

// The offset (16, 32, -48) through a matrix with a negative entry, at (1000, 2000, 3000).
void offset_case(Machine& m, uint32_t r, uint32_t matrix) {
    put_matrix(m, matrix, {0x4000, 0, 0, 0, 0xC000, 0, 0x1000, 0x2000, 0x3000});
    put_position(m, r, 1000, 2000, 3000);
    m.cpu.d[3] = 0xAAAA0010;
    m.cpu.d[4] = 0xBBBB0020;
    m.cpu.d[5] = 0xCCCCFFD0;
}
const std::map<int, uint32_t> kOffsetResult = {{D(0), 17384},     {D(1), 0xFFFF87D0}, {D(2), 0xFFFFCBB8},
                                               {D(3), 0x00010000}, {D(5), 0xFFF70000}, {D(6), 0},
                                               {D(7), 0}};

TEST(FlowRegisterNatives, Transforms) {
    std::map<int, uint32_t> via_a1 = kOffsetResult;
    std::map<int, uint32_t> clobbered = kOffsetResult;
    // $422D2 leaves every register at -1 or its own address; D3..D5 get their low words back,
    // A1 and A2 their values.
    clobbered[D(4)] = 0xFFFF0020;
    for (int i = 0; i < 7; ++i)
        if (i != 1 && i != 2) clobbered[A(i)] = 0x00060000u + 0x10u * uint32_t(i);
    run_cases({
        {"through A1", g::xform_2d4a0,
         [](Machine& m) {
             m.cpu.a[1] = rec(2);
             offset_case(m, rec(2), rec(2) + obj::matrix);
         },
         via_a1, nullptr},
        {"the player", g::xform_setup_2d4a6, [](Machine& m) { offset_case(m, rec(0), rec(0) + obj::matrix); },
         kOffsetResult, nullptr},
        {"the viewed object", g::xform_2d48e,
         [](Machine& m) {
             m.write16(g::view_object_offset, 0x0400);
             offset_case(m, rec(2), rec(2) + obj::matrix);
         },
         kOffsetResult, nullptr},
        {"sums wrap in 32 bits", g::xform_2d4a0,
         [](Machine& m) {
             m.cpu.a[1] = rec(3);
             put_matrix(m, rec(3) + obj::matrix, {0x8000, 0x8000, 0x8000, 0, 0, 0, 0, 0, 0});
             put_position(m, rec(3), 0x10, 0x7FFFFFFF, 0x20);
             m.cpu.d[3] = 0x00008000;
             m.cpu.d[4] = 0x11118000;
             m.cpu.d[5] = 0xFFFF8000;
         },
         {{D(0), 0xFC000010}, {D(1), 0x7FFFFFFF}, {D(2), 0x20}, {D(3), 0}, {D(5), 0}, {D(6), 0}, {D(7), 0}}, nullptr},
        {"position sum wraps", g::xform_2d4a0,
         [](Machine& m) {
             m.cpu.a[1] = rec(3);
             put_matrix(m, rec(3) + obj::matrix, {0x4000, 0, 0, 0, 0, 0, 0, 0, 0});
             put_position(m, rec(3), 0x7FFFFFFF, 0, 0);
             m.cpu.d[3] = 0x00000010;
         },
         {{D(0), 0x80003FFF}, {D(1), 0}, {D(2), 0}, {D(3), 0}, {D(5), 0}, {D(6), 0}, {D(7), 0}}, nullptr},
        {"fixed offset stored", g::xform_2d452,
         [](Machine& m) {
             put_matrix(m, rec(0) + obj::matrix, {0, 0, 0x4000, 0, 0, 0x2000, 0, 0, 0x1000});
             put_position(m, rec(0), 100, 200, 300);
         },
         {{D(0), 100u - 5898240u}, {D(1), 200u - 2949120u}, {D(2), 300u - 1474560u}, {D(3), 0}, {D(4), 0},
          {D(5), 0xFE980000}, {D(6), 0}, {D(7), 0xFD300000}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(m.read32(g::xform_result), 100u - 5898240u);
             EXPECT_EQ(m.read32(g::xform_result + 4), 200u - 2949120u);
             EXPECT_EQ(m.read32(g::xform_result + 8), 300u - 1474560u);
         }},
        {"after the game routine", g::xform_2d468,
         [](Machine& m) {
             // moveq #-1 into D0..D7; lea into A0, A3..A6 and over A1 and A2.
             std::vector<uint16_t> w;
             for (int i = 0; i < 8; ++i) w.push_back(uint16_t(0x70FF | i << 9));
             for (int i = 0; i < 7; ++i) {
                 w.push_back(uint16_t(0x41F9 | i << 9));
                 w.push_back(0x0006);
                 w.push_back(uint16_t(0x10 * i));
             }
             w.push_back(0x4E75);
             for (size_t k = 0; k < w.size(); ++k) m.write16(g::view_setup_422d2 + 2 * uint32_t(k), w[k]);
             m.write16(g::view_object_offset, 0x0400);
             offset_case(m, rec(2), g::fixed_matrix_5af06);
             // The record's own matrix is not the one used.
             put_matrix(m, rec(2) + obj::matrix, {1, 1, 1, 1, 1, 1, 1, 1, 1});
         },
         clobbered, nullptr, {}, &kMinusOne},
    });
}

TEST(FlowRegisterNatives, MatrixRowsSineTableAndScreenEdges) {
    auto sine = [](Machine& m) {
        for (uint32_t o = 0; o <= 1800; o += 2) m.write16(g::sine_table + o, uint16_t(0x1000 + o));
    };
    auto angle = [sine](uint16_t a) {
        return [=](Machine& m) {
            sine(m);
            m.cpu.d[4] = with_w(d_base(4), a);
        };
    };
    auto sc = [](uint32_t s, uint32_t c, uint32_t d6, uint32_t d7) {
        return std::map<int, uint32_t>{{A(0), g::sine_table},
                                       {D(4), with_w(d_base(4), s)},
                                       {D(5), with_w(d_base(5), c)},
                                       {D(6), with_w(d_base(6), d6)},
                                       {D(7), with_w(d_base(7), d7)}};
    };
    run_cases({
        {"unit scales", g::scale_matrix_rows_42d8c,
         [](Machine& m) {
             kit::put_words(m, g::matrix_scales, {0x100, 0x100, 0x100});
             m.cpu.a[1] = kScratch;
             kit::put_words(m, kScratch, {1, 0xFFFF, 3, 0x8000, 5, 6, 7, 0x7FFF, 0xFFF7});
         },
         {{D(0), 0x100}, {D(1), 0x100}, {D(2), 0x100}, {A(1), kScratch + 12}, {D(3), 7}, {D(4), 0x7FFF},
          {D(5), 0xFFFFFFF7}},
         [](Machine& m, uint32_t) {
             const uint16_t want[9] = {1, 0xFFFF, 3, 0x8000, 5, 6, 7, 0x7FFF, 0xFFF7};
             for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(m.read16(kScratch + 2 * k), want[k]) << k;
         }},
        {"scales per row", g::scale_matrix_rows_42d8c,
         [](Machine& m) {
             kit::put_words(m, g::matrix_scales, {0x200, 0x80, 0xFF00});
             m.cpu.a[1] = kScratch;
             kit::put_words(m, kScratch, {0x4000, 0xFFFF, 3, 0x4000, 0xFFFF, 3, 0x4000, 0xFFFF, 3});
         },
         {{D(0), 0x200}, {D(1), 0x80}, {D(2), 0xFFFFFF00}, {A(1), kScratch + 12}, {D(3), 0xFFFFC000}, {D(4), 1},
          {D(5), 0xFFFFFFFD}},
         [](Machine& m, uint32_t) {
             // 0x4000 * 2 = 0x8000 keeps only its low word; -1 * 0x80 >> 8 rounds toward minus infinity.
             const uint16_t want[9] = {0x8000, 0xFFFE, 6, 0x2000, 0xFFFF, 1, 0xC000, 1, 0xFFFD};
             for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(m.read16(kScratch + 2 * k), want[k]) << k;
         }},
        {"sine at 0", g::sincos_table_42eba, angle(0), sc(0x1000, 0x1000 + 1800, 1800, 0), nullptr},
        {"sine at 300", g::sincos_table_42eba, angle(300), sc(0x1000 + 600, 0x1000 + 1200, 1200, 600), nullptr},
        {"sine at 900", g::sincos_table_42eba, angle(900), sc(0x1000 + 1800, 0u - 0x1000u, 1800, 0), nullptr},
        {"sine at 1000", g::sincos_table_42eba, angle(1000), sc(0x1000 + 1600, 0u - (0x1000u + 200), 1800, 200),
         nullptr},
        {"sine at 2000", g::sincos_table_42eba, angle(2000),
         sc(0u - (0x1000u + 400), 0u - (0x1000u + 1400), 1400, 4000), nullptr},
        {"sine at 3000", g::sincos_table_42eba, angle(3000), sc(0u - (0x1000u + 1200), 0x1000 + 600, 5400, 600),
         nullptr},
        {"sine at 3599", g::sincos_table_42eba, angle(3599), sc(0u - (0x1000u + 2), 0x1000 + 1798, 5400, 1798),
         nullptr},
        {"screen edges", g::angles_to_screen_432b8,
         [](Machine& m) {
             m.cpu.d[0] = 0xABCD0002;
             m.cpu.d[1] = 0xABCD0005;
             m.cpu.a[1] = kScratch;
             kit::put_words(m, g::edge_table + 16, {100, 50});
             kit::put_words(m, g::edge_table + 40, {300, 170});
         },
         {{D(0), 0xABCD0010}, {D(1), 0xABCD0028}, {A(0), g::edge_table}, {A(1), kScratch + 8},
          {D(2), with_w(d_base(2), 219)}, {D(3), with_w(d_base(3), 129)}, {D(4), with_w(d_base(4), 19)},
          {D(5), with_w(d_base(5), 9)}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(m.read16(kScratch), 219);
             EXPECT_EQ(m.read16(kScratch + 2), 129);
             EXPECT_EQ(m.read16(kScratch + 4), 19);
             EXPECT_EQ(m.read16(kScratch + 6), 9);
         }},
        {"screen edges below the table", g::angles_to_screen_432b8,
         [](Machine& m) {
             m.cpu.d[0] = 0x0000FFFF;
             m.cpu.d[1] = 0x00002000;
             m.cpu.a[1] = kScratch;
             kit::put_words(m, g::edge_table - 8, {320, 180});
             kit::put_words(m, g::edge_table, {0, 0});
         },
         {{D(0), 0x0000FFF8}, {D(1), 0x00000000}, {A(0), g::edge_table}, {A(1), kScratch + 8},
          {D(2), with_w(d_base(2), 0xFFFF)}, {D(3), with_w(d_base(3), 0xFFFF)}, {D(4), with_w(d_base(4), 319)},
          {D(5), with_w(d_base(5), 179)}},
         nullptr},
    });
}

// Effect slot 1, which the perspective routine names by n = 2.
constexpr uint32_t s2 = effect_slot::slot(1);

TEST(FlowRegisterNatives, PerspectiveCorrection) {
    auto object = [](uint32_t d5, uint32_t d6, uint32_t d7, uint32_t y) {
        return [=](Machine& m) {
            m.cpu.a[1] = rec(3);
            m.cpu.d[5] = d5;
            m.cpu.d[6] = d6;
            m.cpu.d[7] = d7;
            put_position(m, rec(3), 0x1000, y, 0x2000);
        };
    };
    auto position = [](uint32_t x, uint32_t y, uint32_t z) {
        return [=](Machine& m, uint32_t) {
            EXPECT_EQ(m.read32(rec(3) + obj::pos_x), x);
            EXPECT_EQ(m.read32(rec(3) + obj::pos_y), y);
            EXPECT_EQ(m.read32(rec(3) + obj::pos_z), z);
        };
    };
    auto slot = [](uint32_t d0, uint32_t depth, uint32_t d2, uint32_t y) {
        return [=](Machine& m) {
            m.write32(s2 + effect_slot::kPosX, 0x1000);
            m.write32(s2 + effect_slot::kHeight, y);
            m.write32(s2 + effect_slot::kPosZ, 0x2000);
            m.write32(s2 + effect_slot::kVel8X, d0);
            m.write32(s2 + effect_slot::kVel8Y, depth);
            m.write32(s2 + effect_slot::kVel8Z, d2);
        };
    };
    run_cases({
        {"depth 0x100 divides by one", g::obj_persp_correct_3ab16, object(0x100, 0x100, 0x200, 0x1000),
         {{D(0), 0xFFFFF000}, {D(1), 1}, {D(2), 0xFFFFE000}, {D(3), 0x0000FFF0}},
         position(0x1000u - 0x1000u, 0, 0x2000u - 0x2000u)},
        {"a quotient that does not fit leaves the value", g::obj_persp_correct_3ab16,
         object(0x00010000, 0x100, 0x10, 0x1000),
         {{D(0), 0}, {D(1), 1}, {D(2), 0xFFFFFF00}, {D(3), 0x0000FFF0}}, position(0x1000, 0, 0x2000u - 0x100u)},
        {"0x80000000 by -1 overflows", g::obj_persp_correct_3ab16, object(0x08000000, 0x00FFFF00, 0x08000000, 0x1000),
         {{D(0), 0}, {D(1), 0x0000FFFF}, {D(2), 0}, {D(3), 0x0000FFF0}}, position(0x1000, 0, 0x2000)},
        {"a zero divisor word is skipped", g::obj_persp_correct_3ab16, object(0x10, 0x01000000, 0x20, 0xFFFF0000),
         {{D(0), 0x1000}, {D(1), 0x00010000}, {D(2), 0x2000}, {D(3), 0xFFFF0100}}, position(0x2000, 0, 0x4000)},
        {"depth under one unit", g::obj_persp_correct_3ab16, object(0x55, 0xFF, 0x66, 0x1000),
         {{D(0), 0x55}, {D(1), 0}, {D(2), 0x66}},
         position(0x1000, 0x1000, 0x2000)},
        {"effect slot", g::table_persp_correct_3b462, slot(0x100, 0x100, 0x200, 0x1000),
         {{D(0), 0}, {D(1), 1}, {D(2), 0xFFFFFFE0}, {D(3), 0x0000FFF0}, {A(3), s2}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(m.read32(s2 + effect_slot::kPosX), 0u);
             EXPECT_EQ(m.read32(s2 + effect_slot::kHeight), 0u);
             EXPECT_EQ(m.read32(s2 + effect_slot::kPosZ), 0u);
         },
         {0x00010002}},
        {"effect slot under one unit", g::table_persp_correct_3b462, slot(0x100, 0x80, 0x200, 0x1000),
         {{D(0), 0}, {D(1), 0}, {D(2), 0x200}, {A(3), s2}},
         [](Machine& m, uint32_t) { EXPECT_EQ(m.read32(s2 + effect_slot::kHeight), 0x1000u); }, {2}},
    });
}

TEST(FlowRegisterNatives, CameraDeltaAndEyeOffsets) {
    auto cell = [](uint32_t d1, uint16_t w6, uint16_t w8, uint16_t w10, uint16_t h) {
        return [=](Machine& m) {
            m.cpu.a[1] = rec(4);
            m.cpu.d[1] = d1;
            kit::put_words(m, rec(4) + 6, {w6, w8, w10, 0, h});
            m.write8(g::camera_sector, 0x01);
            m.write8(g::camera_sector + 2, 0x05);
        };
    };
    auto stacked = [](Machine& m, uint32_t sp) {
        // The three words saved below the routine's stack pointer.
        EXPECT_EQ(m.read16(sp - 10), d_base(5) & 0xFFFF);
        EXPECT_EQ(m.read16(sp - 8), d_base(6) & 0xFFFF);
        EXPECT_EQ(m.read16(sp - 6), d_base(7) & 0xFFFF);
    };
    auto eye = [](uint32_t camera_y, uint32_t y) {
        return [=](Machine& m) {
            m.cpu.d[7] = 0x99990305;
            m.cpu.d[2] = 0x00000002;
            m.cpu.d[4] = 0x10000001;
            put_position(m, rec(3), 0x12345678, y, 0xFFF00020);
            m.write32(g::camera_y, camera_y);
        };
    };
    auto eye_stored = [](uint32_t d1) {
        return [d1](Machine& m, uint32_t) {
            EXPECT_EQ(m.read32(g::eye_height), d1);
            EXPECT_EQ(m.read8(g::eye_valid), 1);
        };
    };
    run_cases({
        {"camera delta", g::obj_cam_delta_31b34, cell(0x12340004, 0x0010, 0xFFFF, 0x0100, 0x0302),
         {{D(1), 0x12340004}, {D(2), 0xFFFF8100}, {D(3), 0xFFFFFFF0}, {D(4), 0x0000D000}}, stacked},
        {"camera delta by 15", g::obj_cam_delta_31b34, cell(0xFFFFFFFF, 0x7FFF, 0x8000, 0x0001, 0x0105),
         {{D(1), 0xFFFF000F}, {D(2), 0x3FFF8000}, {D(3), 0xC0000000}, {D(4), 0x00008000}}, stacked},
        {"eye offsets", g::object_eye_offsets_3000e, eye(0x7FFFFFFF, 0xFFFFF000),
         {{D(6), with_w(d_base(6), 5)}, {A(2), rec(3)}, {D(2), 0x24B3}, {D(4), 0x101}, {D(3), 0xFFFFFF80},
          {D(1), 0x03FFFF7F}},
         eye_stored(0x03FFFF7F)},
        {"eye height sum wraps", g::object_eye_offsets_3000e, eye(0x7FFFFFFF, 0x1000),
         {{D(6), with_w(d_base(6), 5)}, {A(2), rec(3)}, {D(2), 0x24B3}, {D(4), 0x101}, {D(3), 0x80},
          {D(1), 0xFC00007F}},
         eye_stored(0xFC00007F)},
    });
}

// $397A2 holds the digit store; no registration of another name was made there or anywhere.
TEST(FlowRegisterNatives, DigitAddressHoldsPutDigit) {
    const native::Def* d = native::find(g::put_digit_397a2);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "put_digit_397a2");
    EXPECT_EQ(d->conv, native::Conv::Asm);
    static int named;
    named = 0;
    auto count = [](const native::Def& def) { named += std::string(def.name) == "append_hex_digit"; };
    native::for_each(count);
    native::for_each_replaced(count);
    EXPECT_EQ(named, 0);
}

}  // namespace
