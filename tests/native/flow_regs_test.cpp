// The flow's register-convention natives, entered by address as the game's code reaches them:
// each case lays out the memory the routine reads, sets the registers it takes and checks the
// registers it names, its memory writes, and that every other register, the upper parts of the
// registers it writes by word or byte, and N Z V C X stay as they were (run with two opposite
// flag patterns).
// Messages and digits, input entries, object and flight-state routines.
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
#include "tests/native/flow_regs_cases.h"

namespace {

using namespace flow_regs_test;

// ---- messages and digits ----

TEST(FlowRegisterNatives, DigitsDecrementAndMissionMessage) {
    // The digit is converted in the low word: 0x30 is added, and 7 more above 0x39, so 0xB becomes
    // 0x3B and then 0x42. An input word of 0xFFFF wraps to 0x002F, which is below the limit and
    // gets no 7; the high word 0x5555 shows that the carry stops there. The decrement cases name
    // no register and no flags, so all of these must survive a routine that tests and changes a
    // byte.
    run_cases({
        // clang-format off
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
             // The offset table starts with mission 3, hence the 5 - 3, and holds byte offsets
             // into the id lists. The arguments are mission, slot and position in the list, taken
             // from the low words: 0x00010005 is mission 5, and position 2 picks the third id,
             // 0x8053.
             m.write16(g::mission_message_offsets + 2 * (5 - 3), 0x0020);
             kit::put_words(m, g::mission_message_ids + 0x20, {0x1111, 0x2222, 0x8053});
             // Four distinct values show the reach of the store: slot 1 gets the id, slot 2 after
             // it is zeroed, and slots 0 and 3 stay. D0 ends as the slot doubled in its low word
             // under the untouched high word of the argument, 0x00070002.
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
             // 0xFFF0 is sign-extended to -16, so the list of mission 9 lies 16 bytes in front of
             // the id lists. Position 1 adds 2 bytes, which is where 0x4321 is written below; an
             // unsigned offset would read far above instead.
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
        {"effect request", g::request_effect_2f098, [](Machine& m) { g::set(m, g::height_scale_off, 0x01); }, {},
         [](Machine& m, uint32_t) {
             // Bit 7 is added to the byte and the 0x01 already there survives, so the request must
             // be an OR and not a plain store.
             EXPECT_EQ(g::get(m, g::height_scale_off), 0x81);
             EXPECT_EQ(g::get(m, g::altitude_scale), 128);
             EXPECT_EQ(m.read8(0x5AB35), 3);
         }},
        // clang-format on
    });
}

// ---- input entries ----

TEST(FlowRegisterNatives, StickEntriesAndFirePress) {
    // Checks the whole control byte, so that a handler that disturbs bits outside its own field is
    // caught. The vertical field is 0x30, the horizontal 0x0C and the low field 0x03; a handler
    // clears its field and then puts in the new value.
    auto controls = [](uint8_t v) {
        return [v](Machine& m, uint32_t) { EXPECT_EQ(g::get(m, g::player_controls), v); };
    };
    run_cases({
        // clang-format off
        {"up while only recorded", g::stick_v_up, [](Machine& m) { g::set(m, g::player_controls, 0x5A); }, {{D(2), 16}},
         [](Machine& m, uint32_t) {
             // This case sets neither stick_apply nor shot_sound_off, so the direction goes to
             // pan_control alone and D1, which otherwise returns the new control byte, is expected
             // unchanged. In the cases below either of the two flags is enough to have the byte
             // updated: 0xFF with the vertical field replaced by 0x20 gives 0xEF.
             EXPECT_EQ(g::get(m, g::player_controls), 0x5A);
             EXPECT_EQ(g::get(m, g::pan_control), 16);
         }},
        {"down applied", g::stick_v_down,
         [](Machine& m) { g::set(m, g::player_controls, 0xFF); g::set(m, g::shot_sound_off, 1); },
         {{D(2), 32}, {D(1), with_b(d_base(1), 0xEF)}}, controls(0xEF)},
        {"vertical release", g::stick_v_rel,
         [](Machine& m) { g::set(m, g::player_controls, 0x30); g::set(m, g::stick_apply, 1); },
         {{D(2), 0}, {D(1), with_b(d_base(1), 0x00)}}, controls(0x00)},
        {"right", g::stick_h_right,
         [](Machine& m) { g::set(m, g::player_controls, 0x0F); g::set(m, g::stick_apply, 1); },
         {{D(2), 8}, {D(1), with_b(d_base(1), 0x0B)}},
         [](Machine& m, uint32_t) {
             // 0x0F loses 0x0C and gains 8, which makes 0x0B; the low field 0x03 is kept. The
             // direction is recorded in heading_control as well.
             EXPECT_EQ(g::get(m, g::player_controls), 0x0B);
             EXPECT_EQ(g::get(m, g::heading_control), 8);
         }},
        {"left", g::stick_h_left,
         [](Machine& m) { g::set(m, g::player_controls, 0xC8); g::set(m, g::shot_sound_off, 1); },
         {{D(2), 4}, {D(1), with_b(d_base(1), 0xC4)}}, controls(0xC4)},
        {"horizontal release", g::stick_h_rel,
         [](Machine& m) { g::set(m, g::player_controls, 0xFF); g::set(m, g::shot_sound_off, 1); },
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
         [](Machine& m) { g::set(m, g::player_controls, 0x13); g::set(m, g::engine_byte, 0x77); },
         {{D(2), 0}, {D(1), with_b(d_base(1), 0x10)}},
         [](Machine& m, uint32_t) {
             // The low field is cleared without either apply flag being set, as for the other
             // low-bit entries, so 0x13 becomes 0x10. This entry also zeroes engine_byte, which
             // started at 0x77.
             EXPECT_EQ(g::get(m, g::player_controls), 0x10);
             EXPECT_EQ(g::get(m, g::engine_byte), 0);
         }},
        {"fire while busy", g::joy_fire_down,
         [](Machine& m) { g::set(m, g::player_busy, 0x95); g::set(m, g::player_weapon, 0x21); },
         {{D(4), with_b(d_base(4), 0x05)}},
         [](Machine& m, uint32_t) {
             // The low four bits of player_busy block the press: 0x95 leaves 5 in D4 and nothing
             // is recorded. The next case uses 0x90, whose low bits are 0, and there the press
             // goes through.
             EXPECT_EQ(m.read8(g::gathered_input), 0);
             EXPECT_EQ(g::get(m, g::fire_launch_request), 0);
         }},
        {"fire a missile", g::joy_fire_down,
         [](Machine& m) { g::set(m, g::player_busy, 0x90); g::set(m, g::player_weapon, 0x21); },
         {{D(4), with_b(d_base(4), 0x20)}},
         [](Machine& m, uint32_t) {
             // The high digit of player_weapon chooses the action: 0x21 gives 0x20 in D4 and
             // raises the launch request, leaving the trigger word at 0. The press itself is
             // recorded as 0x04 in gathered_input.
             EXPECT_EQ(m.read8(g::gathered_input), 0x04);
             EXPECT_EQ(g::get(m, g::fire_launch_request), 1);
             EXPECT_EQ(g::get(m, g::trigger_word), 0);
         }},
        {"fire the gun", g::joy_fire_down, [](Machine& m) { g::set(m, g::player_weapon, 0x12); },
         {{D(4), with_b(d_base(4), 0x10)}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(m.read8(g::gathered_input), 0x04);
             // With 0x12 the class is 0x10, so the trigger word gets 0x0008 and no launch is
             // requested; the two actions exclude each other.
             EXPECT_EQ(g::get(m, g::trigger_word), 0x0008);
             EXPECT_EQ(g::get(m, g::fire_launch_request), 0);
         }},
        {"fire with no weapon class", g::joy_fire_down, [](Machine& m) { g::set(m, g::player_weapon, 0x05); },
         {{D(4), with_b(d_base(4), 0x00)}},
         [](Machine& m, uint32_t) {
             // A weapon byte of 0x05 has class 0: the press is still recorded, but neither the
             // trigger nor the launch follows.
             EXPECT_EQ(m.read8(g::gathered_input), 0x04);
             EXPECT_EQ(g::get(m, g::trigger_word), 0);
             EXPECT_EQ(g::get(m, g::fire_launch_request), 0);
         }},
        {"mission 125", g::joy_fire_down,
         [](Machine& m) {
             // With the enable byte at 0x80, mission 125 takes the press for itself: bit 3 is
             // added to the flags of object 4, 0x41 to 0x49. The weapon would otherwise launch a
             // missile, so the zero launch request and the zero gathered_input show that the
             // normal path was not entered.
             g::set(m, g::current_mission, 125);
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
        // clang-format on
    });
}

// ---- object and flight-state routines ----

TEST(FlowRegisterNatives, ObjectTimersAndFlagBytes) {
    // Compares the timer word at +80 and the word at +84, whose sign the timer routines may
    // reverse.
    auto timer = [](uint16_t t, uint16_t r) {
        return [t, r](Machine& m, uint32_t) {
            EXPECT_EQ(m.read16(rec(3) + 80), t);
            EXPECT_EQ(m.read16(rec(3) + 84), r);
        };
    };
    auto with_timer = [](uint16_t t) {
        return [t](Machine& m) {
            // The word at +84 starts at 0x0010, so a reversal reads 0xFFF0. Forcing a running
            // timer, 5, sets it to -1 and keeps +84; forcing a stopped one, 0, also reverses +84.
            // The clear and set-negative entries reverse it even though their timer was running at
            // 7.
            m.cpu.a[1] = rec(3);
            m.write16(rec(3) + 80, t);
            m.write16(rec(3) + 84, 0x0010);
        };
    };
    run_cases({
        // clang-format off
        {"force running timer", g::obj_timer_force_neg_42682, with_timer(5), {}, timer(0xFFFF, 0x0010)},
        {"force stopped timer", g::obj_timer_force_neg_42682, with_timer(0), {}, timer(0xFFFF, 0xFFF0)},
        {"clear", g::obj_timer_clear_42690, with_timer(7), {}, timer(0, 0xFFF0)},
        {"set negative", g::obj_timer_set_neg_42696, with_timer(7), {}, timer(0xFFFF, 0xFFF0)},
        {"pitch below a negative limit", g::object_pitch_flags_4136a,
         [](Machine& m) {
             m.cpu.a[1] = rec(2);
             // Only the low word of D3 counts, here -5, which lies below the limit of -3 at +86,
             // so the flag is 0x20. The high word 0x1234 would make the number positive if the
             // routine compared longs.
             m.cpu.d[3] = 0x1234FFFB;
             m.write16(rec(2) + 86, 0xFFFD);
             // Of the old flag byte just the low two bits survive: 0xC7 keeps 0x03 and with the
             // new 0x20 becomes 0x23. The result is also left in D1 and the new flag alone in D2,
             // both as full registers with zero upper parts.
             m.write8(rec(2) + 101, 0xC7);
         },
         {{D(1), 0x23}, {D(2), 0x20}}, [](Machine& m, uint32_t) { EXPECT_EQ(m.read8(rec(2) + 101), 0x23); }},
        {"pitch above", g::object_pitch_flags_4136a,
         [](Machine& m) {
             m.cpu.a[1] = rec(2);
             // As a word this is 10, above the limit of 5, so the flag is 0x10 and the old 0x01
             // makes it 0x11.
             m.cpu.d[3] = 0xFFFF000A;
             m.write16(rec(2) + 86, 5);
             m.write8(rec(2) + 101, 0x01);
         },
         {{D(1), 0x11}, {D(2), 0x10}}, nullptr},
        {"pitch zero", g::object_pitch_flags_4136a,
         [](Machine& m) {
             m.cpu.a[1] = rec(2);
             m.cpu.d[3] = 0x55550000;
             // A D3 word of zero sets neither flag, so 0xFF shrinks to the two kept bits, 0x03.
             m.write8(rec(2) + 101, 0xFF);
         },
         {{D(1), 0x03}, {D(2), 0}}, [](Machine& m, uint32_t) { EXPECT_EQ(m.read8(rec(2) + 101), 0x03); }},
        {"lock none", g::clear_lock_if_gone_36fb8, [](Machine& m) { g::set(m, g::locked_target, 0xFFFF); },
         {{D(0), with_w(d_base(0), 0xFFFF)}},
         [](Machine& m, uint32_t) { EXPECT_EQ(g::get(m, g::locked_target), 0xFFFF); }},
        {"lock on an inactive object", g::clear_lock_if_gone_36fb8,
         [](Machine& m) {
             // The lock is a byte offset into the object table, 0x0400 for record 2, and 0xFFFF
             // means none. With no lock the routine stops before it forms a record address, which
             // is why the case above does not expect A1 to change.
             g::set(m, g::locked_target, 0x0400);
             // A zero byte at +1 is enough to drop the lock; then the lock flag is cleared and
             // lock_word_5ac32 goes to 0xFFFF along with the target.
             m.write8(rec(2) + 1, 0x00);
             g::set(m, g::lock_flag_5ab60, 7);
         },
         {{D(0), with_w(d_base(0), 0x0400)}, {A(1), rec(2)}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(g::get(m, g::locked_target), 0xFFFF);
             EXPECT_EQ(g::get(m, g::lock_flag_5ab60), 0);
             EXPECT_EQ(g::get(m, g::lock_word_5ac32), 0xFFFF);
         }},
        {"lock on a destroyed object", g::clear_lock_if_gone_36fb8,
         [](Machine& m) {
             g::set(m, g::locked_target, 0x0400);
             // Here the byte at +1 has 0x40, which passes the first test, so it is the 0x02 at +32
             // that must release the lock.
             m.write8(rec(2) + 1, 0x40);
             m.write8(rec(2) + 32, 0x02);
         },
         {{D(0), with_w(d_base(0), 0x0400)}, {A(1), rec(2)}},
         [](Machine& m, uint32_t) { EXPECT_EQ(g::get(m, g::locked_target), 0xFFFF); }},
        {"lock kept", g::clear_lock_if_gone_36fb8,
         [](Machine& m) {
             g::set(m, g::locked_target, 0x0400);
             // The same 0x40 at +1 without the bit at +32: target and lock flag must both survive,
             // although A1 and the word of D0 are loaded as in the releasing cases.
             m.write8(rec(2) + 1, 0x40);
             g::set(m, g::lock_flag_5ab60, 7);
         },
         {{D(0), with_w(d_base(0), 0x0400)}, {A(1), rec(2)}},
         [](Machine& m, uint32_t) {
             EXPECT_EQ(g::get(m, g::locked_target), 0x0400);
             EXPECT_EQ(g::get(m, g::lock_flag_5ab60), 7);
         }},
        // clang-format on
    });
}

TEST(FlowRegisterNatives, SteeringFlags) {
    // Sets up record 1 with the steering bits b at +100, the value in D3, the limit at +88 and the
    // speed at +106. Bit 0x80 of b steers by speed, 8 at 20000 and 4 at 400, and falls back to the
    // sign of D3 outside its bands, as at speed 100. Without steering bits the sign alone decides:
    // positive gives 8, negative 4, zero 0.
    auto at = [](uint8_t b, uint16_t d3, int16_t limit, int16_t speed) {
        return [=](Machine& m) {
            m.cpu.a[1] = rec(1);
            m.cpu.d[3] = with_w(d_base(3), d3);
            m.write8(rec(1) + 100, b);
            // The old flags are 0xFE so that clearing shows: bit 1 survives and the rest is
            // replaced, which is why each expected byte is the new flags plus 0x02.
            m.write8(rec(1) + 101, 0xFE);
            m.write16(rec(1) + 88, uint16_t(limit));
            m.write16(rec(1) + 106, uint16_t(speed));
        };
    };
    // Reads back the flag byte; D1 returns the same value in its low byte, so cases without this
    // check still cover the number itself.
    auto controls = [](uint8_t v) { return [v](Machine& m, uint32_t) { EXPECT_EQ(m.read8(rec(1) + 101), v); }; };
    // With both bits of 0x60 set, D3 is first held against the limit: 5 within 10 gives no flags,
    // 5 past 2 gives 0x80, and -5 past 0 gives 0x40. Past the limit D3 is replaced by the speed,
    // which adds 8 at 20000, 4 at 14400 and nothing at 80 or 30000. On this path D2 is written as
    // a byte, hence with_b; on the others it is expected as a full long.
    run_cases({
        // clang-format off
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
        // clang-format on
    });
}

TEST(FlowRegisterNatives, PlayerReadyPredicate) {
    // The predicate returns 0 for ready and 1 for not ready, so its Z flag agrees with D0. Ready
    // needs bit 0 of +33, bit 7 of +3, a zero word at +110 and a test on +4 that depends on the
    // mission mode.
    auto player = [](uint8_t b33, uint8_t b3, uint8_t b4, uint8_t mode, uint16_t w110) {
        return [=](Machine& m) {
            m.write8(rec(0) + 33, b33);
            m.write8(rec(0) + 3, b3);
            m.write8(rec(0) + 4, b4);
            g::set(m, g::mission_mode, mode);
            m.write16(rec(0) + 110, w110);
        };
    };
    // In mode 3 the byte at +4 must reach 64; in mode 0 its bit 2 must be set. The values keep the
    // two tests apart: 64 has bit 2 clear and yet passes in mode 3, 63 has it set and fails there,
    // and 0xFB is well above 64 but fails in mode 0 because bit 2 is its one clear bit.
    run_cases({
        // clang-format off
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
        // clang-format on
    });
}

TEST(FlowRegisterNatives, PlayerFlagsResetAndSetUp) {
    auto flag_case = [](uint8_t b3, uint8_t b124) {
        return [=](Machine& m) {
            // The offset 0x0200 makes record 1 the current object, so a routine that reached for
            // record 0 would leave the checked byte unchanged.
            g::set(m, g::current_object_offset, 0x0200);
            m.write8(rec(1) + 3, b3);
            m.write8(rec(1) + 124, b124);
        };
    };
    // Bit 7 of +124 is the flag: setting turns 0x01 into 0x81, clearing turns 0xFF into 0x7F, and
    // the other bits stay. If bit 7 of +3 is set, the set entry leaves the byte at 0x01, but the
    // saved registers are still expected on the stack.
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
        {"reset the player",
         g::reset_player_object_2d880,
         [](Machine& m) {
             // Filling the whole 512-byte record with a nonzero pattern makes each cleared field
             // visible and shows any write that goes too far.
             fill(m, rec(0), 512, 0xAA);
             m.write32(g::indicator_flags, 1);
             m.write32(g::sound_events, 1);
             m.write16(g::command_word, 1);
             m.write16(g::command_in_effect.addr, 1);
         },
         {{A(1), rec(0)}},
         [](Machine& m, uint32_t) {
             // The widths matter: the words at +84 and +90 and the longs at +80 and +86 together
             // clear +80 to +91 without a gap, and the longs at +62, +66 and +70 clear +62 to +73.
             for (uint32_t o : {108u, 110u, 120u, 90u, 84u}) EXPECT_EQ(m.read16(rec(0) + o), 0) << o;
             for (uint32_t o : {62u, 66u, 70u, 86u, 80u}) EXPECT_EQ(m.read32(rec(0) + o), 0u) << o;
             EXPECT_EQ(m.read8(rec(0) + 101), 0);
             EXPECT_EQ(m.read8(rec(0) + 43), 9);
             // 0xAAAA loses bit 15 alone, so the first word is masked and not overwritten.
             EXPECT_EQ(m.read16(rec(0)), 0x2AAA);
             // The neighbour of the cleared byte at +101 must keep the fill, which rules out a
             // word write at +100.
             EXPECT_EQ(m.read8(rec(0) + 100), 0xAA);
             EXPECT_EQ(m.read32(g::indicator_flags), 0u);
             EXPECT_EQ(m.read32(g::sound_events), 0u);
             EXPECT_EQ(m.read16(g::command_word), 0);
             EXPECT_EQ(m.read16(g::command_in_effect.addr), 0);
             // This command word is reset to 0xFFFF, unlike the two above, which go to 0.
             EXPECT_EQ(g::get(m, g::command_word_5addc), 0xFFFF);
         }},
    });
}

// The game routine $2F182 as a stub that hands back another record in A0 and changes D5.
void setup_stub(Machine& m) {
    // The stub is planted at the routine's address, so the native has to run it as game code.
    // Returning record 1 where record 0 would be natural, and changing D5, shows whether the
    // native goes on with the registers the routine left and not with copies it took earlier.
    kit::put_words(m, g::player_setup_2f182, {0x41F9, KIT_LONG(rec(1)), 0x7A07, 0x4E75});  // lea rec1,a0; moveq #7,d5
}

TEST(FlowRegisterNatives, PlayerFlightSetUpTakesTheRegistersOfTheGameRoutine) {
    // Two runs with a zero and a nonzero outcome: 0 must stay 0, while 2 is turned into 4.
    for (uint8_t outcome : {uint8_t(0), uint8_t(2)}) {
        SCOPED_TRACE(int(outcome));
        run_cases({
            {"set-up",
             g::setup_player_flight_2d8e0,
             [outcome](Machine& m) {
                 setup_stub(m);
                 m.write8(rec(0) + 33, 0xFF);
                 m.write16(rec(1), 0x8001);
                 g::set(m, g::mission_outcome, outcome);
                 m.write8(g::altitude_byte_5ab81.addr, 9);
             },
             {{A(0), rec(1)}, {D(5), 7}},
             [outcome](Machine& m, uint32_t) {
                 // Bit 0 of +33 is cleared in record 0, not in the record the stub returns, so
                 // this write does not go through the returned A0. The same holds for the 13 at
                 // +99.
                 EXPECT_EQ(m.read8(rec(0) + 33), 0xFE);
                 EXPECT_EQ(m.read8(rec(0) + 99), 13);
                 // These writes follow A0 as the stub left it, to record 1. The first word is
                 // stored whole: nothing of the earlier 0x8001 is left in 0x11C8.
                 EXPECT_EQ(m.read16(rec(1)), 0x11C8);
                 EXPECT_EQ(m.read16(rec(1) + 126), 0x1400);
                 EXPECT_EQ(m.read8(rec(1) + 113), 0xFF);
                 EXPECT_EQ(m.read8(g::altitude_byte_5ab81.addr), 0);
                 EXPECT_EQ(g::get(m, g::outside_volume_divisor), 0x7FFF);
                 EXPECT_EQ(g::get(m, g::engine_upkeep), 1);
                 EXPECT_EQ(g::get(m, g::locked_target), 0xFFFF);
                 EXPECT_EQ(g::get(m, g::mission_outcome), outcome ? 4 : 0);
             },
             {},
             // The flags the game routine left (MOVEQ #7).
             &kNotReady},
        });
    }
}

TEST(FlowRegisterNatives, ArmingAirspeedParametersAndBuffers) {
    auto clocks = [](Machine& m) {
        g::set(m, g::system_seconds, 0x1234);
        g::set(m, g::system_micros, 0x5678);
    };
    // The result is 800000 divided by the low word of the input. The minimum starts at 0x4000 and
    // the maximum at 0x1000, the wrong way round on purpose, so that one value between them moves
    // both: 100 gives 8000, or 0x1F40, which lowers the minimum and raises the maximum.
    auto airspeed = [clocks](uint32_t input) {
        return [=](Machine& m) {
            clocks(m);
            m.write32(g::airspeed_input.addr, input);
            m.write16(g::airspeed_min.addr, 0x4000);
            m.write16(g::airspeed_max.addr, 0x1000);
        };
    };
    // Checks the value, both limits and the clock, which must hold the current seconds and
    // microseconds after the run. An input of 10 gives 80000, too large for a 16-bit quotient, so
    // D0 keeps 800000 = 0xC3500 and its low word 0x3500 becomes the value. A zero divisor is
    // passed over and ends with the same number.
    auto limits = [](uint16_t value, uint16_t lo, uint16_t hi) {
        return [=](Machine& m, uint32_t) {
            EXPECT_EQ(g::get(m, g::airspeed_value), value);
            EXPECT_EQ(m.read16(g::airspeed_min.addr), lo);
            EXPECT_EQ(m.read16(g::airspeed_max.addr), hi);
            EXPECT_EQ(m.read32(g::airspeed_clock), 0x1234u);
            EXPECT_EQ(m.read32(g::airspeed_clock + 4), 0x5678u);
        };
    };
    // The countdowns set to 3: all sixteen bytes but +2 (object_pass_5ab30) and +12.
    std::vector<uint32_t> arm;
    // The order of the offsets has no effect on the check; what counts is that 2 and 12 are
    // absent, since those two bytes must keep their fill.
    for (uint32_t k : {1u, 0u, 3u, 4u, 8u, 9u, 10u, 11u, 5u, 7u, 13u, 14u, 15u, 6u})
        arm.push_back(g::arm_countdowns + k);
    // The countdowns are set in both runs. The argument tells whether the step value and step
    // offset were cleared too, which a nonzero view_sequence prevents.
    auto armed = [arm](bool cleared) {
        return [=](Machine& m, uint32_t) {
            for (uint32_t a : arm) EXPECT_EQ(m.read8(a), 3) << std::hex << a;
            EXPECT_EQ(m.read8(g::object_pass_5ab30.addr), 0x55);
            EXPECT_EQ(m.read8(g::arm_countdowns + 12), 0x55);
            EXPECT_EQ(g::get(m, g::step_value), cleared ? 0 : 0x5555);
            EXPECT_EQ(m.read32(g::step_offset.addr), cleared ? 0u : 0x55555555u);
        };
    };
    // Two airspeed inputs mark the range test. 0xFFFFFFFF is -1 as a long and passes, and its low
    // word 65535 divides 800000 into 12, remainder 13580, which DIVU leaves in the high half of
    // D0. 0x8000 is above 0x7FFF, so the value becomes 9999 and the limits stay as they were, even
    // though 9999 lies above the maximum.
    run_cases({
        // clang-format off
        {"arm", g::arm_flight_systems_flags,
         [](Machine& m) {
             fill(m, g::arm_countdowns, 16, 0x55);
             fill(m, g::step_value.addr, 2, 0x55);
             fill(m, g::step_offset.addr, 4, 0x55);
         },
         {{D(4), 3}}, armed(true)},
        {"arm with the guard byte set", g::arm_flight_systems_flags,
         [](Machine& m) {
             fill(m, g::arm_countdowns, 16, 0x55);
             fill(m, g::step_value.addr, 2, 0x55);
             fill(m, g::step_offset.addr, 4, 0x55);
             g::set(m, g::view_sequence, 1);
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
             // A clock with its top bit set counts as not started: the routine stores the current
             // time and leaves D0, D1 and the old value 0x7777 alone, although the input of 10
             // would have given a result.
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
             // The index is doubled to find a word in the table, 3 to byte 6, and that word is the
             // offset of the parameters from the start of the same table, here 0x40.
             m.write8(rec(5) + obj::position_index, 3);
             m.write16(g::position_table + 6, 0x0040);
             // Five words are read and sign-extended into D2 to D6, so 0xFFFE becomes 0xFFFFFFFE.
             // A4 ends just past them at 0x40 + 10 = 0x4A. The first four are stored as words from
             // +44 on, the fifth as a long at +52.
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
             // The index byte is unsigned: 255 gives 510, where a signed reading would look in
             // front of the table. The offset found there, 0xFFF0, is signed and leads 16 bytes
             // below the table, so A4 ends at -16 + 10 = -6.
             m.write8(rec(5) + obj::position_index, 255);
             m.write16(g::position_table + 510, 0xFFF0);
             kit::put_words(m, g::position_table - 0x10, {7, 8, 9, 10, 0xFFFF});
         },
         {{D(0), 510}, {D(2), 7}, {D(3), 8}, {D(4), 9}, {D(5), 10}, {D(6), 0xFFFFFFFF},
          {A(4), g::position_table - 6}},
         [](Machine& m, uint32_t) { EXPECT_EQ(m.read32(rec(5) + 52), 0xFFFFFFFFu); }},
        {"scaled byte of mission 127", g::lookup_scaled_byte_3cfc6,
         [](Machine& m) { g::set(m, g::current_mission, 127); },
         {{D(0), 0}, {D(1), with_b(d_base(1), 127)}}, nullptr},
        {"scaled byte of mission 5", g::lookup_scaled_byte_3cfc6,
         [](Machine& m) {
             // The byte is fetched at 18 plus the mission number from the address held in
             // pilot_log. 0xFD is -3, doubled to -6, and comes back as a word with a clear upper
             // half, 0x0000FFFA. Mission 127 in the case above returns 0 at once and leaves A0
             // alone.
             g::set(m, g::current_mission, 5);
             g::set(m, g::pilot_log, kScratch + 0x100);
             m.write8(kScratch + 0x100 + 18 + 5, 0xFD);
         },
         {{D(0), 0x0000FFFA}, {D(1), with_w(d_base(1), 5)}, {A(0), kScratch + 0x100}}, nullptr},
        {"scaled byte of a negative mission", g::lookup_scaled_byte_3cfc6,
         [](Machine& m) {
             // The mission byte is signed: 0xFE is -2, so the byte read is at 18 - 2 = 16, and
             // 0x40 doubles to 0x80. D1 returns the number extended to a word, 0xFFFE.
             m.write8(g::current_mission.addr, 0xFE);
             g::set(m, g::pilot_log, kScratch + 0x100);
             m.write8(kScratch + 0x100 + 16, 0x40);
         },
         {{D(0), 0x80}, {D(1), with_w(d_base(1), 0xFFFE)}, {A(0), kScratch + 0x100}}, nullptr},
        {"buffers 0", g::select_hud_buffers_44160, nullptr, {{A(0), g::hud_planes_1}, {A(1), g::hud_planes_2}},
         [](Machine& m, uint32_t) {
             // The two addresses are both stored in plane_table and returned in A0 and A1, so the
             // registers and the table must agree.
             EXPECT_EQ(m.read32(g::plane_table), g::hud_planes_1);
             EXPECT_EQ(m.read32(g::plane_table + 4), g::hud_planes_2);
         }},
        {"buffers 1", g::select_hud_buffers_44160, [](Machine& m) { m.write16(g::buffer_index.addr, 1); },
         {{A(0), 0x5A976}, {A(1), 0x5A99A}},
         [](Machine& m, uint32_t) {
             // The second pair is written as bare addresses, 0x24 bytes apart; an index of 1
             // selects it for both entries of the table.
             EXPECT_EQ(m.read32(g::plane_table), 0x5A976u);
             EXPECT_EQ(m.read32(g::plane_table + 4), 0x5A99Au);
         }},
        {"four blocks", g::clear_four_blocks_4419e,
         [](Machine& m) {
             m.cpu.a[1] = kScratch;
             // A1 points to a list of four block addresses, which are loaded into A0 to A3, so A1
             // itself ends as the second block. The blocks stand 0x40 apart, leaving 24 filled
             // bytes behind each cleared part.
             for (uint32_t i = 0; i < 4; ++i) m.write32(kScratch + 4 * i, kScratch + 0x100 + 0x40 * i);
             fill(m, kScratch + 0x100, 0x100, 0xEE);
         },
         {{D(0), 0}, {D(1), 0}, {D(2), 0}, {D(3), 0}, {D(4), 0}, {D(5), 0}, {D(6), 0}, {D(7), 0}, {A(0), kScratch + 0x100},
          {A(1), kScratch + 0x140}, {A(2), kScratch + 0x180}, {A(3), kScratch + 0x1C0}, {A(4), 0}, {A(5), 0}},
         [](Machine& m, uint32_t) {
             for (uint32_t i = 0; i < 4; ++i) {
                 const uint32_t b = kScratch + 0x100 + 0x40 * i;
                 // Forty bytes are ten longs, which matches the ten registers D0 to D7, A4 and A5
                 // that the case expects to come back as zero.
                 for (uint32_t k = 0; k < 40; ++k) EXPECT_EQ(m.read8(b + k), 0) << i << " " << k;
                 // The first byte after the cleared part must keep the fill, so a clear that runs
                 // even one byte too long is caught in each block.
                 EXPECT_EQ(m.read8(b + 40), 0xEE) << i;
             }
         }},
        // clang-format on
    });
}

}  // namespace
