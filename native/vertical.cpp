// Vertical motion and ground contact: the object's speed along its nose axis becomes its
// velocity, each component smoothed; the height moves and is held above the ground clearance
// or below the ceiling; touchdown, landing, crash, standing still and lift-off are handled.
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
using alu68k::wadd;

constexpr uint32_t kPlayer = g::object_table;

// The game's rate smoothing on signed words.
int16_t smooth(int32_t x, int32_t y) {
    const int16_t s = wadd(x, y);
    const int16_t m = s < 0 ? alu68k::wneg(s) : s;  // -32768 stays negative
    if (m > 4) return alu68k::wsub(s >> 2, y);
    if (m >= 3) return alu68k::wsub(s >> 1, y);
    return int16_t(x);
}

void update_vertical() {
    const int32_t n = s16(g::current_object_number);
    const uint32_t r = obj::record(uint32_t(n)) & 0xFFFFFF;
    w32(g::current_object, r);
    const bool player = n == 0;
    const bool fine = player && u8(g::fine_scale) != 0;
    const unsigned k = fine ? 6 : 2;
    int32_t t = fine ? 0x60000 : 0x6000;

    w16(g::nose_axis, u16(r + obj::matrix + 4));
    w16(g::nose_axis + 2, u16(r + obj::matrix + 10));
    w16(g::nose_axis + 4, u16(r + obj::matrix + 16));
    auto sx = [](int32_t w) { return uint32_t(w); };
    call_c(g::scale_vector_39cc0, {sx(alu68k::lneg(s16(r + obj::speed_derived))), sx(s16(g::nose_axis)),
                                   sx(s16(g::nose_axis + 2)), sx(s16(r + obj::matrix + 16))});
    int32_t x = s16(g::scaled_vector), y = s16(g::scaled_vector + 2), z = s16(g::scaled_vector + 4);

    if (!(u8(r + obj::flags3) & 0x80)) {
        x = smooth(x, int16_t(uint16_t(uint32_t(s32(r + obj::vel_x) >> k))));
        z = smooth(z, int16_t(uint16_t(uint32_t(s32(r + obj::vel_z) >> k))));
    }
    int32_t b = int16_t(uint16_t(uint32_t(s32(r + obj::vel_y) >> 2)));
    if (fine) b >>= 4;
    y = smooth(y, b);
    if (!(u8(g::vertical_control) & 1)) y = wadd(y, s16(r + obj::vertical_rate));

    w32(r + obj::vel_x, uint32_t(alu68k::lneg(alu68k::lshl(x, k))));
    w32(r + obj::vel_y, uint32_t(alu68k::lneg(alu68k::lshl(y, k))));
    w32(r + obj::vel_z, uint32_t(alu68k::lneg(alu68k::lshl(z, k))));

    int32_t u = alu68k::lshl(y, k);
    if (u8(g::game_paused)) u = 0, t = 0;
    if (player) {
        if (u8(g::vertical_control) == 3)
            u = alu68k::lsub(u, t);
        else if (u8(g::vertical_control) == 1)
            u = alu68k::ladd(u, t);
    }

    const uint32_t b4 = u8(r + obj::flags4), kind = u8(r + obj::kind), st = u8(r + obj::state);
    const int32_t base = st & 0x70 ? 750 : kind == 20 ? 2700 : 1800;
    int32_t clear;
    if (b4 < 64) {
        clear = kind < 16 ? -512 : base;
    } else {
        const int32_t extra = alu68k::ladd(base, alu68k::lshl(s16(r + obj::clearance), 8));
        clear = extra >= base ? extra : base;
    }

    const int32_t h = alu68k::lsub(s32(r + obj::pos_y), u);
    w32(r + obj::pos_y, uint32_t(h));

    if (h > clear) {
        if (u8(r + obj::flags3) & 0x80) {
            // Lift-off.
            clr8(r + obj::flags3, 0x80);
            if (u8(r + obj::flags4) & 0x08) {
                clr8(r + obj::flags4, 0x08);
                w8(g::view_sequence, 4);
            }
            if (player) {
                call_c(g::refresh_system_time);
                const int32_t d = alu68k::lsub(s32(g::system_seconds), s32(g::touchdown_time));
                w32(g::ground_time, uint32_t(alu68k::ladd(s32(g::ground_time), d)));
                w32(g::touchdown_time, 0);
                set8(r + obj::flags33, 1);
                clr16(kPlayer + obj::flags2, 0x1000);
                clr16(g::simple_horizon_word, 0x0002);
                set16(g::liftoff_flags, 0x0100);
            } else {
                call_c(g::player_flag_set_2f11a);
            }
            clr8(r + obj::flags4, 0x02);
        } else if (s32(r + obj::pos_y) > s32(g::drag_reference)) {
            w32(r + obj::pos_y, u32(g::drag_reference));
        }
        return;
    }

    // On the ground.
    clr8(r + obj::flags32, 0x04);
    if (kind >= 16) w32(r + obj::pos_y, uint32_t(clear));
    // The contact marking tests byte +4 as the game's contact routine left it; the ground state
    // and the player's touchdown follow it in every case.
    if (b4 < 64 && !((u8(r + obj::flags3) & 0x80) && (u8(r + obj::contact_skip) & 7))) {
        call_c(g::ground_contact_3f842);
        if ((u8(r + obj::flags4) & 0x02) && !(u8(r + obj::state) & 0x70)) {
            set8(r + obj::state, 0x80);
            if (player) set8(kPlayer + obj::flags32, 0x01);
        }
    }
    if (!player) {
        set8(r + obj::flags3, 0x80);
    } else {
        if (!(u8(kPlayer + obj::flags0) & 0x02)) {
            if (!(u8(kPlayer + obj::flags3) & 0x80)) {
                // Touchdown.
                set16(kPlayer + obj::flags2, 0x0080);
                w16(r + obj::ground_ease, 0);
                call_c(g::refresh_system_time);
                w32(g::touchdown_time, u32(g::system_seconds));
                w8(g::vertical_control, 0);
                w8(g::view_sequence, 1);
                if (y <= 575) {
                    if (s16(kPlayer + obj::speed_derived) != 0) {
                        w16(kPlayer + obj::speed, u16(kPlayer + obj::speed_derived));
                        w8(g::engine_sound_mode, 0xFE);
                        if (((u8(kPlayer + obj::flags4) & 0x02) || (u8(r + obj::state) & 0x70)) &&
                            s16(r + obj::speed_derived) > 959) {
                            set16(kPlayer + obj::flags2, 0x1000);
                            w16(g::detail_state, u16(g::current_object_offset));
                        }
                        call_c(g::missile_sound, {y > 384 ? 40u : 30u});
                    }
                } else if (!u8(g::crash_blocked)) {
                    set16(kPlayer + obj::flags0, 0x0200);
                    const uint32_t log = u32(g::pilot_log);
                    w16(log + 70, u16(log + 70) + 1);
                    w8(g::pilot_log_changed, 1);
                    w8(g::mission_outcome, 4);
                }
            } else if (s16(kPlayer + obj::speed_derived) == 0) {
                // Standing still.
                if (!(u16(g::simple_horizon_word) & 0x0002)) {
                    w8(g::view_sequence, 4);
                    if (u16(g::liftoff_flags) & 0x0100) {
                        clr16(g::liftoff_flags, 0x0100);
                        if ((u8(kPlayer + obj::flags4) & 0x04) || (u16(kPlayer + obj::flags2) & 0xC000) == 0xC000)
                            call_c(g::stopped_2f156);
                    }
                    set16(g::simple_horizon_word, 0x0002);
                }
                if (s32(kPlayer + obj::fuel) == 0) set16(g::view_flags, 0x4000);
            } else if (u16(g::simple_horizon_word) & 0x0002) {
                // Rolling again.
                w8(g::view_sequence, 3);
                set8(g::rolling_flags, 0x02);
                clr16(g::simple_horizon_word, 0x0002);
            }
        }
        w32(kPlayer + obj::vel_y, 0);
    }
    if (s16(r + obj::speed_derived) <= 959) clr8(r + obj::flags2, 0x10);
}

int32_t smooth_rate(int16_t x, int16_t y) { return smooth(x, y); }
void update_vertical_c(uint32_t) { update_vertical(); }

Registrar native_reg_update_vertical(0x26B16, "update_vertical", c_adapter<update_vertical_c>, Conv::C, false, false,
                                     1);
Registrar native_reg_smooth_rate(0x27290, "smooth_rate", c_adapter<smooth_rate>, Conv::C, false, true, 2);

}  // namespace

}  // namespace native
