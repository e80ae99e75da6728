// The effect slots: the player's gun shots and the two kinds of guided shots. Firing while the
// trigger is held or a launch is asked for, lifetimes, placing and aiming a new shot, and one
// frame of a slot's flight.
#include <cstdint>

#include "native/alu68k.h"
#include "native/game.h"
#include "native/gmem.h"
#include "native/native.h"
#include "native/records.h"

namespace native {

namespace {

namespace g = game;
using namespace gmem;

constexpr uint32_t kPlayer = g::object_table;
constexpr uint32_t kPlayerMatrix = kPlayer + obj::matrix;

// Byte +38 of a slot: bit 4 kind A, bit 5 kind B; word +38 as bits 12 and 13.
constexpr uint32_t kKindA = 0x10, kKindB = 0x20;

uint32_t slot() { return u32(g::current_effect_slot) & 0xFFFFFF; }
int32_t mat(int r, int c) { return s16(kPlayerMatrix + uint32_t(6 * r + 2 * c)); }

void set_slot_velocity(int16_t speed, int16_t dx, int16_t dy, int16_t dz) {
    const uint32_t s = slot();
    auto sx = [](int16_t v) { return uint32_t(int32_t(v)); };
    call_c(g::scale_vector_39d58, {sx(speed), sx(dx), sx(dy), sx(dz)});
    const int32_t v[3] = {s16(g::scaled_vector), s16(g::scaled_vector + 2), s16(g::scaled_vector + 4)};
    for (uint32_t i = 0; i < 3; ++i) {
        w32(s + 12 + 4 * i, uint32_t(v[i] * 8));
        w32(s + 24 + 4 * i, uint32_t(v[i]));
    }
    w16(s + 36, 0);
    if (u8(s + 38) & (kKindA | kKindB)) {
        for (uint32_t i = 0; i < 3; ++i) {
            const int32_t pv = s32(kPlayer + obj::vel_x + 4 * i);
            w32(s + 12 + 4 * i, uint32_t(alu68k::ladd(s32(s + 12 + 4 * i), pv)));
            w32(s + 24 + 4 * i, uint32_t(alu68k::ladd(s32(s + 24 + 4 * i), pv >> 3)));
        }
    }
}

void aim_slot() {
    const uint32_t s = slot();
    const uint32_t f = u16(g::frame_word) & 3;
    const int32_t base = f == 1 ? 214 : f == 3 ? 182 : 198;
    const int32_t e = s16(obj::record(0) + uint32_t(512 * s16(g::firing_object)) + obj::speed);
    const uint32_t kind = u8(s + 38);
    const int32_t speed = kind & kKindA ? 13 : kind & kKindB ? 5 : alu68k::wadd(int16_t(e) >> 6, base);
    const uint32_t px = u32(kPlayer + obj::pos_x) & 0x3FFFFF, py = u32(kPlayer + obj::pos_y),
                   pz = u32(kPlayer + obj::pos_z) & 0x3FFFFF;
    auto delta = [&](uint32_t aim, uint32_t pos, uint32_t at) {
        return int16_t(uint16_t(uint32_t(int32_t(u32(aim) + pos - u32(at)) >> 8)));
    };
    set_slot_velocity(int16_t(speed), delta(g::aim_vector, px, s), delta(g::aim_vector + 4, py, s + 4),
                      delta(g::aim_vector + 8, pz, s + 8));
}

void spawn_slot() {
    const uint32_t s = slot();
    const uint32_t kind = u8(s + 38);
    int32_t o, p, q;
    if (kind & kKindA) {
        w16(s + 40, 30);
        o = 0, p = -8, q = 0;
    } else if (kind & kKindB) {
        w16(s + 40, 60);
        o = 0, p = -8, q = -56;
    } else {
        w16(s + 40, 20);
        if (u8(kPlayer + obj::kind) == 17)
            o = 0, p = 0, q = 56;
        else
            o = 6, p = 1, q = 24;
    }
    int32_t v[3];
    for (int r = 0; r < 3; ++r) {
        v[r] = (o * mat(r, 0) + p * mat(r, 1) + q * mat(r, 2)) >> 6;
        w32(g::aim_vector + 4 * uint32_t(r), uint32_t(v[r]));
    }
    w16(s + 48, u16(kPlayer + obj::cell_x));
    w16(s + 50, u16(kPlayer + obj::cell_z));
    w32(s + 0, (u32(kPlayer + obj::pos_x) & 0x3FFFFF) + uint32_t(v[0]));
    w32(s + 4, u32(kPlayer + obj::pos_y) + uint32_t(v[1]));
    w32(s + 8, (u32(kPlayer + obj::pos_z) & 0x3FFFFF) + uint32_t(v[2]));
    int32_t b, c;
    if (kind & (kKindA | kKindB)) {
        b = -64, c = 0;
    } else {
        static constexpr int32_t kVertical[4] = {67, 61, 69, 64};
        b = kVertical[u16(g::frame_word) & 3];
        c = 1024;
    }
    for (int r = 0; r < 3; ++r) w32(g::aim_vector + 4 * uint32_t(r), uint32_t((b * mat(r, 1) + c * mat(r, 2)) >> 4));
    w16(g::firing_object, 0);
    aim_slot();
}

// Calls a game routine on slot n with D0 = n as well; returns D0.
uint32_t slot_call(uint32_t addr, int32_t n) {
    g_machine->cpu.d[0] = uint32_t(n);
    return call_c(addr, {uint32_t(n)});
}

// Keeps one coordinate inside its sector, stepping the sector number round 0..127.
void wrap(uint32_t pos, uint32_t sector) {
    const int32_t v = s32(pos);
    if (v < 0) {
        const int32_t k = s16(sector) - 1;
        w16(sector, uint32_t(k < 0 ? 127 : k));
        w32(pos, uint32_t(v) + 0x400000);
    } else if (v > 0x3FFFFF) {
        const int32_t k = s16(sector) + 1;
        w16(sector, uint32_t(k > 127 ? 0 : k));
        w32(pos, uint32_t(v) - 0x400000);
    }
}

void update_slot(int16_t n) {
    const uint32_t s = slot();
    if (s16(s + 40) <= 0) {
        clr8(s + 39, 1);
        if (s8(g::live_shot_a) == n + 1) w8(g::live_shot_a, 0);
        if (s8(g::live_shot_b) == n + 1) w8(g::live_shot_b, 0);
        return;
    }
    if (!(u8(s + 39) & 2)) {
        if (slot_call(g::slot_move_3ae9e, n) != 0) {
            w16(s + 38, (u16(s + 38) & 0xFFE5) | 0x12);
            w16(s + 40, 2);
        } else if (s32(s + 4) < 0) {
            w16(s + 38, (u16(s + 38) & 0xFFE5) | 0x02);
            w16(s + 40, 2);
            const uint32_t h = uint32_t(s32(s + 16) >> 8);
            w16(g::div_divisor.addr, h);
            if ((h & 0xFFFF) != 0 && slot_call(g::table_persp_correct_3b462, n) != 0) set8(s + 39, 0x80);
        } else {
            wrap(s + 0, s + 48);
            wrap(s + 8, s + 50);
        }
    }
    const bool ended = u8(s + 39) & 2;
    if (ended && (u8(s + 38) & 1)) {
        for (uint32_t i = 0; i < 3; ++i)
            w32(s + 4 * i, uint32_t(alu68k::ladd(s32(s + 4 * i), s32(kPlayer + obj::vel_x + 4 * i) >> 2)));
    }
    if (ended && !(u8(s + 38) & 1)) {
        slot_call(g::slot_end_41578, n);
        return;
    }
    const uint32_t w = u16(s + 38);
    slot_call(w & 0x1002 ? g::slot_end_41578 : w & 0x2000 ? g::slot_b_4150c : g::slot_gun_41484, n);
}

void fire(uint32_t s, int32_t n, int& pending) {
    const uint32_t b = u8(kPlayer + obj::shots_shift);
    w8(kPlayer + obj::shots_shift, (b & 0x0F) | ((b - 0x10) & 0xF0));
    ++pending;
    const uint32_t log = u32(g::pilot_log);
    w16(log + 58, u16(log + 58) + 3);
    w8(g::pilot_log_changed, 1);
    w16(s + 38, 0x0401);
    w16(s + 46, 0);
    m68k::Cpu& c = g_machine->cpu;
    if (u8(g::launch_request)) {
        if (!u8(g::shot_sound_off)) {
            c.d[0] = 28;
            call_c(g::afterburner_sound, {28, 48});
        }
        if (u8(g::launch_request) == 1) {
            set8(s + 38, kKindB);
            w8(g::live_shot_b, uint32_t(n + 1));
        } else {
            set8(s + 38, kKindA);
            w8(g::live_shot_a, uint32_t(n + 1));
        }
        w8(g::launch_request, 0);
    } else {
        if (!u8(g::shot_sound_off)) {
            if (u8(g::sample_flags) & 0x20) {
                c.d[0] = 6;
                call_c(g::gun_burst_sound, {6, u8(g::outside_view) ? 30u : 22u});
            } else {
                c.d[0] = 28;
                call_c(g::afterburner_sound, {28, 48});
            }
        }
        const int32_t r = s16(kPlayer + obj::gun_rounds) - 3;
        w16(kPlayer + obj::gun_rounds, uint32_t(r < 0 ? 0 : r));
        w8(g::gun_note, 3);
        w8(kPlayer + obj::burst_timer, 20);
    }
    spawn_slot();
}

void update_effects() {
    g_machine->cpu.d[0] = 0;
    call_c(g::effects_first_44098);
    const uint32_t timer = kPlayer + obj::burst_timer;
    w8(timer, u8(timer) - 1);
    int pending = 0;
    bool spawned = false;
    for (uint32_t k = 0; k < 10; ++k) {
        const uint32_t s = g::effect_slots + g::effect_slot_size * k;
        const int32_t n = int32_t(2 * k);
        w32(g::current_effect_slot, s);
        if (u8(g::lifetimes_held) == 0 && u8(g::game_paused) == 0) w16(s + 40, u16(s + 40) - 1);
        const bool asked = (u8(g::game_paused) == 0 && (u16(g::trigger_word) & 8)) || u8(g::launch_request);
        if (asked && !(u8(s + 39) & 1)) {
            if (!spawned && u8(kPlayer + obj::shots_shift) > 0x0F && s16(kPlayer + obj::gun_rounds) > 0) {
                fire(s, n, pending);
                spawned = true;
            } else if (s8(timer) > 0) {
                ++pending;
            }
        }
        if (u8(s + 39) & 1) update_slot(int16_t(n));
    }
    if (pending == 0) {
        w8(timer, 0);
        w8(kPlayer + obj::shots_shift, (u8(kPlayer + obj::shots_shift) & 0x0F) | 0x50);
    }
}

void update_slot_c(uint32_t n) { update_slot(int16_t(uint16_t(n))); }
void spawn_slot_c(uint32_t) { spawn_slot(); }
void aim_slot_c(uint32_t) { aim_slot(); }

Registrar native_reg_update_effects(0x272E4, "update_effects", c_adapter<update_effects>, Conv::C, false, false, 0);
Registrar native_reg_update_slot(0x27554, "update_slot", c_adapter<update_slot_c>, Conv::C, false, false, 1);
Registrar native_reg_spawn_slot(0x277E0, "spawn_slot", c_adapter<spawn_slot_c>, Conv::C, false, false, 1);
Registrar native_reg_aim_slot(0x27B06, "aim_slot", c_adapter<aim_slot_c>, Conv::C, false, false, 1);
Registrar native_reg_set_slot_velocity(0x27C2C, "set_slot_velocity", c_adapter<set_slot_velocity>, Conv::C, false,
                                       false, 4);

}  // namespace

}  // namespace native
