// The effect slots: the player's gun shots and the two kinds of guided shots. Firing while the
// trigger is held or a launch is asked for, lifetimes, placing and aiming a new shot, and one
// frame of a slot's flight.
#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"
#include "native/records.h"

namespace native {

namespace {

namespace g = game;

// Steps every shot slot once per update_effects call. The loop publishes a slot's address in
// current_effect_slot and the helpers read it back, so it must be set before any of them runs.
// fire claims a free slot and fixes its kind, spawn derives lifetime and position from that kind,
// aim works out speed and direction, and set_velocity stores the result; advance then moves, ends
// or releases the slot. Lasting state is in emulated memory, and the last functions offer single
// steps as entries.
constexpr uint32_t kPlayer = obj::record(0);
constexpr uint32_t kPlayerMatrix = kPlayer + obj::matrix;

// The state bits an ended shot has cleared before its own are set.
constexpr uint32_t kEndBits = effect_slot::kEnded | effect_slot::kClearedAtEnd | effect_slot::kHit;

uint32_t slot(Emu& m) { return m.get(g::current_effect_slot) & 0xFFFFFF; }
int32_t mat(Emu& m, int r, int c) { return m.s16(kPlayerMatrix + uint32_t(6 * r + 2 * c)); }

// The slot's two velocities from the speed and direction, through the game's vector scaler; a
// guided shot adds the player's velocity.
void set_velocity(Emu& m, int16_t speed, int16_t dx, int16_t dy, int16_t dz) {
    const uint32_t s = slot(m);
    auto sx = [](int16_t v) { return uint32_t(int32_t(v)); };
    m.call(g::scale_vector_39d58, {sx(speed), sx(dx), sx(dy), sx(dz)});
    const int32_t v[3] = {m.s16(g::scaled_vector), m.s16(g::scaled_vector + 2), m.s16(g::scaled_vector + 4)};
    for (uint32_t i = 0; i < 3; ++i) {
        // One velocity is kept at two scales: a scaled word of 100 is stored as 800 in vel8 and as
        // 100 in vel.
        m.w32(s + effect_slot::vel8_x + 4 * i, uint32_t(v[i] * 8));
        m.w32(s + effect_slot::vel_x + 4 * i, uint32_t(v[i]));
    }
    m.w16(s + effect_slot::velocity_set, 0);
    if (m.u8(s + effect_slot::kind) & (effect_slot::kGuidedA | effect_slot::kGuidedB)) {
        for (uint32_t i = 0; i < 3; ++i) {
            // The player's velocity is at the eightfold scale, so it is added whole to vel8 and
            // shifted by 3 for vel: 80 adds 80 and 10.
            const int32_t pv = m.s32(kPlayer + obj::vel_x + 4 * i);
            const uint32_t v8 = s + effect_slot::vel8_x + 4 * i, v1 = s + effect_slot::vel_x + 4 * i;
            m.w32(v8, uint32_t(alu68k::ladd(m.s32(v8), pv)));
            m.w32(v1, uint32_t(alu68k::ladd(m.s32(v1), pv >> 3)));
        }
    }
}

// The new shot's speed by its kind and the aim vector from the player to it.
void aim(Emu& m) {
    const uint32_t s = slot(m);
    const uint32_t f = m.get(g::frame_word) & 3;
    // Gun speed varies with the low two frame bits: 0 and 2 give 198. A firing object's speed of
    // 6400 adds 100, making 298.
    const int32_t base = f == 1 ? 214 : f == 3 ? 182 : 198;
    const int32_t e = m.s16(obj::record(uint32_t(m.get(g::firing_object))) + obj::speed);
    const uint32_t kind = m.u8(s + effect_slot::kind);
    const int32_t speed = kind & effect_slot::kGuidedA   ? 13
                          : kind & effect_slot::kGuidedB ? 5
                                                         : alu68k::wadd(int16_t(e) >> 6, base);
    // A slot keeps x and z inside its sector, so the player's are masked to match; height has no
    // sectors and stays whole.
    const uint32_t px = m.u32(kPlayer + obj::pos_x) & 0x3FFFFF, py = m.u32(kPlayer + obj::pos_y),
                   pz = m.u32(kPlayer + obj::pos_z) & 0x3FFFFF;
    auto delta = [&](uint32_t aim, uint32_t pos, uint32_t at) {
        // The aim vector is relative to the player, the result to the shot: aim 5120, player 1000
        // and shot 1512 give 4608, and the shift by 8 makes 18.
        return int16_t(uint16_t(uint32_t(int32_t(m.u32(aim) + pos - m.u32(at)) >> 8)));
    };
    set_velocity(m, int16_t(speed), delta(g::aim_vector, px, s + effect_slot::pos_x),
                 delta(g::aim_vector + 4, py, s + effect_slot::height),
                 delta(g::aim_vector + 8, pz, s + effect_slot::pos_z));
}

// A new shot at the gun or the launcher of the player's aircraft, its lifetime by its kind.
void spawn(Emu& m) {
    const uint32_t s = slot(m);
    const uint32_t kind = m.u8(s + effect_slot::kind);
    int32_t o, p, q;
    if (kind & effect_slot::kGuidedA) {
        m.w16(s + effect_slot::lifetime, 30);
        o = 0, p = -8, q = 0;
    } else if (kind & effect_slot::kGuidedB) {
        m.w16(s + effect_slot::lifetime, 60);
        o = 0, p = -8, q = -56;
    } else {
        m.w16(s + effect_slot::lifetime, 20);
        if (m.u8(kPlayer + obj::kind) == 17) o = 0, p = 0, q = 56;
        else o = 6, p = 1, q = 24;
    }
    int32_t v[3];
    for (int r = 0; r < 3; ++r) {
        // For guided A only p counts: a column 1 element of 8000 gives -64000, and the shift by 6
        // leaves -1000.
        v[r] = (o * mat(m, r, 0) + p * mat(m, r, 1) + q * mat(m, r, 2)) >> 6;
        m.w32(g::aim_vector + 4 * uint32_t(r), uint32_t(v[r]));
    }
    m.w16(s + effect_slot::sector_x, m.u16(kPlayer + obj::cell_x));
    m.w16(s + effect_slot::sector_z, m.u16(kPlayer + obj::cell_z));
    // The offset is added after masking, so x or z may fall just outside 0..0x3FFFFF; wrap
    // corrects that when advance keeps the shot flying.
    m.w32(s + effect_slot::pos_x, (m.u32(kPlayer + obj::pos_x) & 0x3FFFFF) + uint32_t(v[0]));
    m.w32(s + effect_slot::height, m.u32(kPlayer + obj::pos_y) + uint32_t(v[1]));
    m.w32(s + effect_slot::pos_z, (m.u32(kPlayer + obj::pos_z) & 0x3FFFFF) + uint32_t(v[2]));
    int32_t b, c;
    if (kind & (effect_slot::kGuidedA | effect_slot::kGuidedB)) {
        b = -64, c = 0;
    } else {
        static constexpr int32_t kVertical[4] = {67, 61, 69, 64};
        // Gun shots head along column 2 at 1024 / 16 = 64 times its elements, while the small
        // column 1 share changes with the frame and spreads them slightly.
        b = kVertical[m.get(g::frame_word) & 3];
        c = 1024;
    }
    for (int r = 0; r < 3; ++r)
        m.w32(g::aim_vector + 4 * uint32_t(r), uint32_t((b * mat(m, r, 1) + c * mat(m, r, 2)) >> 4));
    // aim reads the speed of the object named here, so the player's number has to be stored first.
    m.set(g::firing_object, 0);
    aim(m);
}

// Calls a game routine on slot n with D0 = n as well; returns D0.
uint32_t slot_call(Emu& m, uint32_t addr, int32_t n) {
    m.d(0) = uint32_t(n);
    return m.call(addr, {uint32_t(n)});
}

// Keeps one coordinate inside its sector, stepping the sector number round 0..127.
void wrap(Emu& m, uint32_t pos, uint32_t sector) {
    // A sector is 0x400000 long: -16 in sector 0 becomes 0x3FFFF0 in sector 127, and 0x400010 in
    // sector 127 becomes 0x10 in sector 0. One call steps at most one sector.
    const int32_t v = m.s32(pos);
    if (v < 0) {
        const int32_t k = m.s16(sector) - 1;
        m.w16(sector, uint32_t(k < 0 ? 127 : k));
        m.w32(pos, uint32_t(v) + 0x400000);
    } else if (v > 0x3FFFFF) {
        const int32_t k = m.s16(sector) + 1;
        m.w16(sector, uint32_t(k > 127 ? 0 : k));
        m.w32(pos, uint32_t(v) - 0x400000);
    }
}

// One frame of slot n's flight: released when its lifetime is over, ended by a hit or the
// ground, kept in its sector, then handed to the game's routine of its kind.
void advance(Emu& m, int16_t n) {
    // The record comes from current_effect_slot; n only numbers the slot for the game's routines
    // and the live-shot marks, so both must name the same slot.
    const uint32_t s = slot(m);
    if (m.s16(s + effect_slot::lifetime) <= 0) {
        m.clr8(s + effect_slot::state, effect_slot::kInUse);
        // The marks hold n + 1, so 0 can mean no live shot although slot number 0 exists.
        if (m.get(g::live_shot_a) == n + 1) m.set(g::live_shot_a, 0);
        if (m.get(g::live_shot_b) == n + 1) m.set(g::live_shot_b, 0);
        return;
    }
    if (!(m.u8(s + effect_slot::state) & effect_slot::kEnded)) {
        // A nonzero return counts as a hit. Lifetime 2 keeps the ended slot for this frame and,
        // while lifetimes count, one more before its release.
        if (slot_call(m, g::slot_move_3ae9e, n) != 0) {
            m.w16(s + effect_slot::kind_state,
                  (m.u16(s + effect_slot::kind_state) & ~kEndBits) | effect_slot::kEnded | effect_slot::kHit);
            m.w16(s + effect_slot::lifetime, 2);
        } else if (m.s32(s + effect_slot::height) < 0) {
            m.w16(s + effect_slot::kind_state, (m.u16(s + effect_slot::kind_state) & ~kEndBits) | effect_slot::kEnded);
            m.w16(s + effect_slot::lifetime, 2);
            // A vel8_y of -200 gives -1 and goes on to the correction; 200 gives 0 and skips it,
            // so it is not called with a zero divisor.
            const uint32_t h = uint32_t(m.s32(s + effect_slot::vel8_y) >> 8);
            m.set(g::div_divisor, int16_t(h));
            if ((h & 0xFFFF) != 0 && slot_call(m, g::table_persp_correct_3b462, n) != 0)
                m.set8(s + effect_slot::state, effect_slot::kGroundCorrected);
        } else {
            wrap(m, s + effect_slot::pos_x, s + effect_slot::sector_x);
            wrap(m, s + effect_slot::pos_z, s + effect_slot::sector_z);
        }
    }
    const bool ended = m.u8(s + effect_slot::state) & effect_slot::kEnded;
    if (ended && (m.u8(s + effect_slot::kind) & effect_slot::kFollows)) {
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t p = s + effect_slot::pos_x + 4 * i;
            m.w32(p, uint32_t(alu68k::ladd(m.s32(p), m.s32(kPlayer + obj::vel_x + 4 * i) >> 2)));
        }
    }
    if (ended && !(m.u8(s + effect_slot::kind) & effect_slot::kFollows)) {
        slot_call(m, g::slot_end_41578, n);
        return;
    }
    const uint32_t w = m.u16(s + effect_slot::kind_state);
    // The order matters: guided A shares the first routine with ended shots even while it is
    // flying, and only live shots reach the other two.
    slot_call(m,
              w & (effect_slot::kGuidedAW | effect_slot::kEnded) ? g::slot_end_41578
              : w & effect_slot::kGuidedBW                       ? g::slot_b_4150c
                                                                 : g::slot_gun_41484,
              n);
}

void fire(Emu& m, uint32_t s, int32_t n, int& pending) {
    // The high nibble counts the shots left in the burst and the low one is kept: 0x53 becomes
    // 0x43. The caller has checked that the high nibble is not 0, so it can't wrap to 0xF.
    const uint32_t b = m.u8(kPlayer + obj::shots_shift);
    m.w8(kPlayer + obj::shots_shift, (b & 0x0F) | ((b - 0x10) & 0xF0));
    ++pending;
    // The pilot log counts the rounds fired.
    const uint32_t log = m.get(g::pilot_log);
    m.w16(log + pilot_log::gun, m.u16(log + pilot_log::gun) + 3);
    m.set(g::pilot_log_changed, 1);
    m.w16(s + effect_slot::kind_state, effect_slot::kSpawnMarkW | effect_slot::kInUse);
    m.w16(s + effect_slot::spawned, 0);
    if (m.get(g::launch_request)) {
        if (!m.get(g::shot_sound_off)) {
            m.d(0) = 28;
            m.call(g::afterburner_sound, {28, 48});
        }
        // Request 1 makes a guided B shot, any other nonzero value a guided A one. Clearing the
        // request keeps the next call from launching again.
        if (m.get(g::launch_request) == 1) {
            m.set8(s + effect_slot::kind, effect_slot::kGuidedB);
            m.set(g::live_shot_b, int8_t(n + 1));
        } else {
            m.set8(s + effect_slot::kind, effect_slot::kGuidedA);
            m.set(g::live_shot_a, int8_t(n + 1));
        }
        m.set(g::launch_request, 0);
    } else {
        if (!m.get(g::shot_sound_off)) {
            if (m.get(g::sample_flags) & 0x20) {
                m.d(0) = 6;
                m.call(g::gun_burst_sound, {6, m.get(g::outside_view) ? 30u : 22u});
            } else {
                m.d(0) = 28;
                m.call(g::afterburner_sound, {28, 48});
            }
        }
        const int32_t r = m.s16(kPlayer + obj::gun_rounds) - 3;
        m.w16(kPlayer + obj::gun_rounds, uint32_t(r < 0 ? 0 : r));
        m.set(g::gun_note, 3);
        m.w8(kPlayer + obj::burst_timer, 20);
    }
    // This comes last because spawn chooses offset, lifetime and aim from the kind just stored.
    spawn(m);
}

void update_effects() {
    Emu m;
    m.d(0) = 0;
    m.call(g::effects_first_44098);
    const uint32_t timer = kPlayer + obj::burst_timer;
    // The byte may step from 0 to 255; the test below reads it as signed, so -1 counts as run out.
    m.w8(timer, m.u8(timer) - 1);
    int pending = 0;
    bool spawned = false;
    for (uint32_t k = 0; k < effect_slot::kSlots; ++k) {
        const uint32_t s = effect_slot::slot(k);
        const int32_t n = int32_t(2 * k);
        m.set(g::current_effect_slot, s);
        // Counting down before firing leaves a new shot its full lifetime in its first frame.
        if (m.get(g::lifetimes_held) == 0 && m.get(g::game_paused) == 0)
            m.w16(s + effect_slot::lifetime, m.u16(s + effect_slot::lifetime) - 1);
        // A pause blocks the trigger but not a launch request.
        const bool asked = (m.get(g::game_paused) == 0 && (m.get(g::trigger_word) & 8)) || m.get(g::launch_request);
        if (asked && !(m.u8(s + effect_slot::state) & effect_slot::kInUse)) {
            if (!spawned && m.u8(kPlayer + obj::shots_shift) > 0x0F && m.s16(kPlayer + obj::gun_rounds) > 0) {
                fire(m, s, n, pending);
                spawned = true;
            } else if (m.s8(timer) > 0) {
                ++pending;
            }
        }
        // A shot fired above flies its first frame at once. A slot released here was still in use
        // at the test above, so it can be claimed in the next call at the earliest.
        if (m.u8(s + effect_slot::state) & effect_slot::kInUse) advance(m, int16_t(n));
    }
    // With nothing fired or waiting, the burst is refilled to five shots. With the trigger held
    // and slots free, 0x50 runs down to 0x00 in five calls; then the slots wait for the timer, set
    // to 20 by the last gun shot.
    if (pending == 0) {
        m.w8(timer, 0);
        m.w8(kPlayer + obj::shots_shift, (m.u8(kPlayer + obj::shots_shift) & 0x0F) | 0x50);
    }
}

// ---- the entries of the game's code, C convention ----

void update_slot(uint32_t n) {
    Emu m;
    advance(m, int16_t(uint16_t(n)));
}
// The argument is unused: the slot is the one in current_effect_slot, and its kind must already be
// set.
void spawn_slot(uint32_t) {
    Emu m;
    spawn(m);
}
void aim_slot(uint32_t) {
    Emu m;
    aim(m);
}
void set_slot_velocity(int16_t speed, int16_t dx, int16_t dy, int16_t dz) {
    Emu m;
    set_velocity(m, speed, dx, dy, dz);
}

VORN_NATIVE_C(g::update_effects, update_effects, kNoFlags);
VORN_NATIVE_C(g::update_slot, update_slot, kNoFlags);
VORN_NATIVE_C(g::spawn_slot, spawn_slot, kNoFlags);
VORN_NATIVE_C(g::aim_slot, aim_slot, kNoFlags);
VORN_NATIVE_C(g::set_slot_velocity, set_slot_velocity, kNoFlags);

}  // namespace

}  // namespace native
