// The mission set-up: clears the mission's counters, picks the spawn list of the chosen mission,
// its variant and the pilot's progress in it, and creates one object per spawn record the
// pilot's rank admits through the game's spawn routine; then the extra spawns of an edited world.
// A register-convention routine: it works on D0, D1, A0 and A2 as the game's does.
#include <cstdint>

#include "native/alu68k.h"
#include "native/gmem.h"
#include "native/game.h"
#include "native/native.h"
#include "world/world.h"

namespace native {

namespace g = game;
using namespace gmem;
using alu68k::put;
using alu68k::sext_b;
using alu68k::sext_w;

void mission_setup_3cf0e() {
    m68k::Cpu& c = g_machine->cpu;
    call_c(g::setup_first_39398);
    wb(g::spawned_count, 0);
    wb(g::kill_count, 0);
    ww(g::mission_word_5aa7a, 0);

    const uint8_t m = rd8(g::current_mission);
    c.d[0] = put<2>(c.d[0], uint32_t(sext_b(m)));
    if (m == 0x7D) {
        call_c(g::setup_125_3d0b2);
        return;
    }
    const bool special = m == 0x7E || m == 0x7F;
    if (special) {
        c.d[1] = put<2>(c.d[1], 18);
        c.d[0] = put<2>(c.d[0], 108);
    } else {
        // Only missions 1..9 have an entry: 0 and the negative values would index before the table.
        if (int8_t(m) > 9 || int8_t(m) < 1) return;
        c.d[1] = put<2>(c.d[1], 2u * (m - 1u));
        c.d[0] = put<2>(c.d[0], 12u * (m - 1u));
    }
    c.a[0] = g::mission_table;

    if (rd8(g::request_flag_5ab23) != 0) {
        c.d[1] = put<2>(c.d[1], rd16(g::stored_variant));
    } else {
        const uint32_t r = rd16(g::variant_seed) & 3;
        if (r != 0) {
            c.d[1] = put<2>(c.d[1], r - 1);
            ww(g::stored_variant, r - 1);
        } else {
            c.d[1] = put<2>(c.d[1], 0);
        }
    }
    c.d[1] = put<2>(c.d[1], 4u * c.d[1]);
    c.a[2] = c.a[0];
    c.d[0] = put<2>(c.d[0], c.d[0] + c.d[1]);

    c.a[2] += uint32_t(sext_w(rd16(c.a[0] + uint32_t(sext_w(c.d[0])))));
    c.d[0] = put<2>(c.d[0], rd16(c.a[0] + uint32_t(sext_w(c.d[0])) + 2));
    wb(g::spawn_limit, c.d[0]);

    c.d[0] = 0;
    c.d[1] = put<1>(c.d[1], m);
    if (!special) {
        c.d[1] = put<2>(c.d[1], uint32_t(sext_b(m)));
        c.a[0] = rd32(g::pilot_log);
        // Progress counts 0..3; a larger byte from a damaged log is taken as the last level,
        // since it indexes the list's four level offsets.
        uint32_t level = rd8(c.a[0] + 18 + m);
        if (level > 3) level = 3;
        c.d[0] = put<2>(c.d[0], 2 * level);
    }

    c.a[2] += uint32_t(sext_w(rd16(c.a[2] + uint32_t(sext_w(c.d[0])))));
    wl(g::first_spawn, c.a[2]);

    // The extra spawns leave the registers of the end of the list as they were.
    const auto finish = [&c] {
        const uint32_t d0 = c.d[0], d1 = c.d[1], a0 = c.a[0], a2 = c.a[2];
        world::spawn_extras();
        c.d[0] = d0;
        c.d[1] = d1;
        c.a[0] = a0;
        c.a[2] = a2;
    };
    // The runs lie in the game's level-block area; one without its end word (a damaged or badly
    // edited level block) is stopped where it would leave the area, not walked through memory.
    const auto outside = [&c](uint32_t bytes) { return uint64_t(c.a[2] & 0xFFFFFF) + bytes > g::level_block_end; };
    const auto stop = [&finish] {
        g_machine->log("missions: the spawn run from $%06X has no end word before $%06X; the rest is not spawned\n",
                       rd32(g::first_spawn) & 0xFFFFFF, g::level_block_end);
        finish();
    };

    if (outside(10)) return stop();
    for (;;) {
        call_c(g::spawn_object_3d2ea);
        for (;;) {
            c.a[2] += 10;
            if (outside(2)) return stop();
            if (rd16(c.a[2]) & 0x8000) return finish();
            if (outside(10)) return stop();
            const uint32_t t = rd8(c.a[2] + 9) & 0x7F;
            c.d[0] = put<2>(c.d[0], t);
            if (int32_t(rds8(g::pilot_rank)) >= int32_t(t)) break;
        }
    }
}

Registrar native_reg_mission_setup_3cf0e(g::mission_setup_3cf0e, "mission_setup_3cf0e", mission_setup_3cf0e, Conv::Asm,
                                         false, true, 0);

}  // namespace native
