// Vertical motion and ground contact: the object's speed along its nose axis becomes its
// velocity, each component smoothed; the height moves and is held above the ground clearance
// or below the ceiling; touchdown, landing, crash, standing still and lift-off are handled.
#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"
#include "native/records.h"

namespace native {

namespace {

namespace g = game;
using alu68k::wadd;

// The game's rate smoothing on signed words.
int16_t smooth(int32_t x, int32_t y) {
    // The caller passes y as the old rate with its sign turned, so s is the gap between the new
    // and the old rate, and a quarter of it is closed. With x = 100 and an old rate of 60, y is
    // -60, s is 40 and the result 10 + 60 = 70. A gap of 3 or 4 is halved, since 3 >> 2 would be 0
    // and the rate would stick; a smaller gap jumps to x.
    const int16_t s = wadd(x, y);
    const int16_t m = s < 0 ? alu68k::wneg(s) : s;  // -32768 stays negative
    if (m > 4) return alu68k::wsub(s >> 2, y);
    if (m >= 3) return alu68k::wsub(s >> 1, y);
    return int16_t(x);
}

// One object's vertical step (the object current_object_number names).
void move_vertically(Emu& m) {
    const int32_t n = m.s16(g::current_object_number);
    const uint32_t r = obj::record(uint32_t(n)) & 0xFFFFFF;
    m.set(g::current_object, r);
    const bool player = n == 0;
    // The player's record, at its fixed address as the game's code reaches it.
    const uint32_t pl = obj::record(0);
    // Fine scale applies to the player alone and makes velocities and the step t sixteen times
    // larger: a shift of 6 in place of 2, and 0x60000 in place of 0x6000.
    const bool fine = player && m.get(g::fine_scale) != 0;
    const unsigned k = fine ? 6 : 2;
    int32_t t = fine ? 0x60000 : 0x6000;

    // Words +4, +10 and +16 are the third column of the 3 by 3 word matrix.
    m.w16(g::nose_axis, m.u16(r + obj::matrix + 4));
    m.w16(g::nose_axis + 2, m.u16(r + obj::matrix + 10));
    m.w16(g::nose_axis + 4, m.u16(r + obj::matrix + 16));
    auto sx = [](int32_t w) { return uint32_t(w); };
    m.call(g::scale_vector_39cc0, {sx(alu68k::lneg(m.s16(r + obj::speed_derived))), sx(m.s16(g::nose_axis)),
                                   sx(m.s16(g::nose_axis + 2)), sx(m.s16(r + obj::matrix + 16))});
    int32_t x = m.s16(g::scaled_vector), y = m.s16(g::scaled_vector + 2), z = m.s16(g::scaled_vector + 4);

    // On the ground x and z follow the speed at once, without smoothing.
    if (!(m.u8(r + obj::flags3) & obj::kOnGround)) {
        x = smooth(x, int16_t(uint16_t(uint32_t(m.s32(r + obj::vel_x) >> k))));
        z = smooth(z, int16_t(uint16_t(uint32_t(m.s32(r + obj::vel_z) >> k))));
    }
    int32_t b = int16_t(uint16_t(uint32_t(m.s32(r + obj::vel_y) >> 2)));
    // Together the shifts make 6, as k does, but the cut to a word falls between them, so a single
    // shift by 6 would differ for large rates.
    if (fine) b >>= 4;
    y = smooth(y, b);
    if (!(m.get(g::vertical_control) & 1)) y = wadd(y, m.s16(r + obj::vertical_rate));

    // The stored velocities have the opposite sign of x, y and z, which is what smooth relies on
    // in the next step: x = 70 with k = 2 is stored as -280 and read back as -70. A positive y
    // therefore means sinking.
    m.w32(r + obj::vel_x, uint32_t(alu68k::lneg(alu68k::lshl(x, k))));
    m.w32(r + obj::vel_y, uint32_t(alu68k::lneg(alu68k::lshl(y, k))));
    m.w32(r + obj::vel_z, uint32_t(alu68k::lneg(alu68k::lshl(z, k))));

    int32_t u = alu68k::lshl(y, k);
    // A pause stops the height, though the velocities above have already been updated.
    if (m.get(g::game_paused)) u = 0, t = 0;
    if (player) {
        // Mode 3 lifts the player by t and mode 1 lowers it by t, on top of the motion along the
        // nose. Both have bit 0 set, so vertical_rate was left out above.
        if (m.get(g::vertical_control) == 3) u = alu68k::lsub(u, t);
        else if (m.get(g::vertical_control) == 1) u = alu68k::ladd(u, t);
    }

    const uint32_t b4 = m.u8(r + obj::flags4), kind = m.u8(r + obj::kind), st = m.u8(r + obj::state);
    const int32_t base = st & 0x70 ? 750 : kind == 20 ? 2700 : 1800;
    int32_t clear;
    if (b4 < 64) {
        clear = kind < 16 ? -512 : base;
    } else {
        // The clearance word counts in steps of 256 and can raise the limit but not lower it: with
        // base 1800, a clearance of 10 gives 4360 and a negative one leaves 1800.
        const int32_t extra = alu68k::ladd(base, alu68k::lshl(m.s16(r + obj::clearance), 8));
        clear = extra >= base ? extra : base;
    }

    const int32_t h = alu68k::lsub(m.s32(r + obj::pos_y), u);
    m.w32(r + obj::pos_y, uint32_t(h));

    if (h > clear) {
        if (m.u8(r + obj::flags3) & obj::kOnGround) {
            // Lift-off.
            m.clr8(r + obj::flags3, obj::kOnGround);
            if (m.u8(r + obj::flags4) & obj::kInputsIgnored) {
                m.clr8(r + obj::flags4, obj::kInputsIgnored);
                m.set(g::view_sequence, 4);
            }
            if (player) {
                m.call(g::refresh_system_time);
                // Adds the stay on the ground to the total: touchdown at 1000 and lift-off at 1090
                // add 90. The clock is refreshed first so that the difference is current.
                const int32_t d = alu68k::lsub(m.get(g::system_seconds), m.get(g::touchdown_time));
                m.set(g::ground_time, uint32_t(alu68k::ladd(m.get(g::ground_time), d)));
                m.set(g::touchdown_time, 0);
                m.set8(r + obj::flags33, obj::kLiftOff);
                m.clr16(pl + obj::flags23, obj::kFastLandingW);
                m.clr16(g::simple_horizon_word, 0x0002);
                m.set_bits(g::liftoff_flags, g::kLiftedOff);
            } else {
                m.call(g::player_flag_set_2f11a);
            }
            m.clr8(r + obj::flags4, obj::kAileronHeld);
        } else if (m.s32(r + obj::pos_y) > m.get(g::drag_reference)) {
            // The ceiling holds for objects that were already in the air; the step that lifts off
            // is not checked against it.
            m.w32(r + obj::pos_y, m.get(g::drag_reference));
        }
        return;
    }

    // On the ground.
    m.clr8(r + obj::flags32, obj::kAuthorityHalved);
    // Kinds below 16 are not lifted to the clearance and keep the height they have reached.
    if (kind >= 16) m.w32(r + obj::pos_y, uint32_t(clear));
    // The contact marking tests byte +4 as the game's contact routine left it; the ground state
    // and the player's touchdown follow it in every case.
    if (b4 < 64 && !((m.u8(r + obj::flags3) & obj::kOnGround) && (m.u8(r + obj::contact_skip) & 7))) {
        m.call(g::ground_contact_3f842);
        if ((m.u8(r + obj::flags4) & obj::kAileronHeld) && !(m.u8(r + obj::state) & obj::kSelector)) {
            m.set8(r + obj::state, obj::kGroundDamping);
            if (player) m.set8(pl + obj::flags32, obj::kEngineOut);
        }
    }
    if (!player) {
        m.set8(r + obj::flags3, obj::kOnGround);
    } else {
        if (!(m.u8(pl + obj::flags0) & obj::kCrashed)) {
            if (!(m.u8(pl + obj::flags3) & obj::kOnGround)) {
                // Touchdown.
                m.set16(pl + obj::flags23, obj::kOnGroundW);
                m.w16(r + obj::ground_ease, 0);
                m.call(g::refresh_system_time);
                m.set(g::touchdown_time, m.get(g::system_seconds));
                m.set(g::vertical_control, 0);
                m.set(g::view_sequence, 1);
                // Here y is the sink rate of this step. Up to 575 it is a landing, with sound
                // value 30 up to 384 and 40 above; from 576 on it is a crash, unless crash_blocked
                // is set, in which case neither branch does anything.
                if (y <= 575) {
                    if (m.s16(pl + obj::speed_derived) != 0) {
                        m.w16(pl + obj::speed, m.u16(pl + obj::speed_derived));
                        m.set(g::engine_sound_mode, 0xFE);
                        if (((m.u8(pl + obj::flags4) & obj::kAileronHeld) || (m.u8(r + obj::state) & obj::kSelector)) &&
                            m.s16(r + obj::speed_derived) > 959) {
                            m.set16(pl + obj::flags23, obj::kFastLandingW);
                            m.set(g::light_owner, m.get(g::current_object_offset));
                        }
                        m.call(g::missile_sound, {y > 384 ? 40u : 30u});
                    }
                } else if (!m.get(g::crash_blocked)) {
                    // The crashed flag shuts out this whole block in later steps, so one crash is
                    // counted once in the pilot log.
                    m.set16(pl + obj::flags01, obj::kCrashedW);
                    const uint32_t crashes = m.get(g::pilot_log) + pilot_log::crashes;
                    m.w16(crashes, m.u16(crashes) + 1);
                    m.set(g::pilot_log_changed, 1);
                    m.set(g::mission_outcome, 4);
                }
            } else if (m.s16(pl + obj::speed_derived) == 0) {
                // Standing still.
                if (!(m.u16(g::simple_horizon_word) & 0x0002)) {
                    m.set(g::view_sequence, 4);
                    if (m.get(g::liftoff_flags) & g::kLiftedOff) {
                        // Clearing the lift-off mark lets stopped_2f156 run at most once for each
                        // lift-off, however often the aircraft stops and rolls again.
                        m.clr_bits(g::liftoff_flags, g::kLiftedOff);
                        if ((m.u8(pl + obj::flags4) & obj::kGroundThrust) ||
                            (m.u16(pl + obj::flags23) & obj::kDampedW) == obj::kDampedW)
                            m.call(g::stopped_2f156);
                    }
                    m.set16(g::simple_horizon_word, 0x0002);
                }
                if (m.s32(pl + obj::fuel) == 0) m.set_bits(g::view_flags, g::kSpeedFrozen);
            } else if (m.u16(g::simple_horizon_word) & 0x0002) {
                // Rolling again.
                m.set(g::view_sequence, 3);
                m.set_bits(g::rolling_flags, 0x02);
                m.clr16(g::simple_horizon_word, 0x0002);
            }
        }
        // Done for the player on every ground step, crashed or not, so the smoothing of the next
        // step starts from a vertical rate of 0.
        m.w32(pl + obj::vel_y, 0);
    }
    if (m.s16(r + obj::speed_derived) <= 959) m.clr8(r + obj::flags2, obj::kFastLanding);
}

// The game's rate smoothing as a C routine: D0 the smoothed rate of x against y.
int32_t smooth_rate(int16_t x, int16_t y) { return smooth(x, y); }

// The vertical step of the current object; the game passes one argument it does not read.
void update_vertical(uint32_t) {
    Emu m;
    move_vertically(m);
}

VORN_NATIVE_C(g::update_vertical, update_vertical, kNoFlags);
VORN_NATIVE_C(g::smooth_rate, smooth_rate, kReturnsValue);

}  // namespace

}  // namespace native
