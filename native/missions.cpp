// The mission set-up: clears the mission's counters, picks the spawn list of the chosen mission,
// its variant and the pilot's progress in it, and creates one object per spawn record the
// pilot's rank admits through the game's spawn routine; then the extra spawns of an edited world.
// A register-convention routine: it works on D0, D1, A0 and A2 as the game's does.
#include "native/missions.h"

#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"
#include "world/apply.h"
#include "world/world.h"

namespace native {

namespace g = game;

void spawn_extras() {
    const world::KeptSpawns& kept = world::kept_spawns();
    // No record: the apply that kept these extras failed, and the game does not run.
    if (kept.extras.empty() || kept.record == 0) return;
    Emu m;
    const uint8_t current = uint8_t(m.get(g::current_mission));
    // Route 1's first waypoint record carries each extra's position while it is created.
    const uint32_t route = g::position_table + m.u16(g::position_table + 2);
    for (const world::ExtraSpawn& e : kept.extras) {
        if (!world::spawns_in(e, current)) continue;
        uint32_t saved[5];
        for (uint32_t i = 0; i < 5; ++i) saved[i] = m.u16(route + 2 * i);
        const uint16_t place[5] = {uint16_t(e.cx), uint16_t(e.cz), uint16_t(e.ox), uint16_t(e.oz), uint16_t(e.h)};
        for (uint32_t i = 0; i < 5; ++i) m.w16(route + 2 * i, place[i]);
        const uint16_t spawn[6] = {e.tmpl, e.kind, e.slot, 2, e.flags, 0xFFFF};
        for (uint32_t i = 0; i < 6; ++i) m.w16(kept.record + 2 * i, spawn[i]);
        m.a(2) = kept.record;
        m.call(g::spawn_object_3d2ea);
        for (uint32_t i = 0; i < 5; ++i) m.w16(route + 2 * i, saved[i]);
    }
}

// The set-up of the objects of the mission in current_mission.
void mission_setup_3cf0e() {
    Emu m;
    m.call(g::setup_first_39398);
    m.set(g::spawned_count, 0);
    m.set(g::kill_count, 0);
    m.set(g::mission_word_5aa7a, 0);

    const uint8_t ms = uint8_t(m.get(g::current_mission));
    m.set_w(0, uint32_t(alu68k::sext_b(ms)));
    if (ms == 0x7D) {
        m.call(g::setup_125_3d0b2);
        return;
    }
    const bool special = ms == 0x7E || ms == 0x7F;
    if (special) {
        m.set_w(1, 18);
        m.set_w(0, 108);
    } else {
        // Only missions 1..9 have an entry: 0 and the negative values would index before the table.
        if (int8_t(ms) > 9 || int8_t(ms) < 1) return;
        m.set_w(1, 2u * (ms - 1u));
        m.set_w(0, 12u * (ms - 1u));
    }
    m.a(0) = g::mission_table;

    if (m.get(g::repeat_flag) != 0) {
        m.set_w(1, m.get(g::stored_variant));
    } else {
        const uint32_t r = m.get(g::variant_seed) & 3u;
        if (r != 0) {
            m.set_w(1, r - 1);
            m.set(g::stored_variant, uint16_t(r - 1));
        } else {
            m.set_w(1, 0);
        }
    }
    m.set_w(1, 4u * m.d(1));
    m.a(2) = m.a(0);
    m.set_w(0, m.d(0) + m.d(1));

    m.a(2) += uint32_t(m.s16(m.a(0) + uint32_t(m.sw(0))));
    m.set_w(0, m.u16(m.a(0) + uint32_t(m.sw(0)) + 2));
    m.set(g::spawn_limit, uint8_t(m.d(0)));

    m.d(0) = 0;
    m.set_b(1, ms);
    if (!special) {
        m.set_w(1, uint32_t(alu68k::sext_b(ms)));
        m.a(0) = m.get(g::pilot_log);
        // Progress counts 0..3; a larger byte from a damaged log is taken as the last level,
        // since it indexes the list's four level offsets.
        uint32_t level = m.u8(m.a(0) + 18 + ms);
        if (level > 3) level = 3;
        m.set_w(0, 2 * level);
    }

    m.a(2) += uint32_t(m.s16(m.a(2) + uint32_t(m.sw(0))));
    m.set(g::first_spawn, m.a(2));

    // The extra spawns leave the registers of the end of the list as they were.
    const auto finish = [&m] {
        const uint32_t d0 = m.d(0), d1 = m.d(1), a0 = m.a(0), a2 = m.a(2);
        spawn_extras();
        m.d(0) = d0;
        m.d(1) = d1;
        m.a(0) = a0;
        m.a(2) = a2;
    };
    // A run the game cannot hold (a damaged level block) is not walked: without its end word
    // before the end of the level-block hunk the walk would run on through memory. The world
    // writer lets no level of a file lead to one.
    if (!world::spawn_list_held([&m](uint32_t a) { return m.u16(a); }, m.a(2) & 0xFFFFFF)) {
        m.machine().log("missions: the spawn run from $%06X has no end word before $%06X; nothing is spawned\n",
                        m.a(2) & 0xFFFFFF, g::level_block_end);
        return finish();
    }
    for (;;) {
        m.call(g::spawn_object_3d2ea);
        for (;;) {
            // A walk of thousands of records lets emulated time pass, so a quit still ends it.
            m.pass();
            m.a(2) += 10;
            // The spawn routine may write into the run and take its end word away: the walk still
            // ends with the hunk.
            if ((m.a(2) & 0xFFFFFF) + 2 > g::level_block_end) {
                m.machine().log("missions: the spawn run from $%06X lost its end word before $%06X; the rest is "
                                "not spawned\n",
                                m.get(g::first_spawn) & 0xFFFFFF, g::level_block_end);
                return finish();
            }
            if (m.u16(m.a(2)) & 0x8000) return finish();
            const uint32_t t = m.u8(m.a(2) + 9) & 0x7F;
            m.set_w(0, t);
            if (m.get(g::pilot_rank) >= int32_t(t)) break;
        }
    }
}

VORN_NATIVE_ASM(g::mission_setup_3cf0e, mission_setup_3cf0e, kReturnsValue);

}  // namespace native
