#pragma once
// The game's mission set-up twice over a world in a natives kit's machine: as 68000 code written
// from the same description as the native (natives off) and as the native (natives on), with a
// recorder at the game's spawn routine logging the record each spawn is given (A2).
//
//   natives_kit::Kit kit;                       // the world laid into kit.m
//   set_up_twins::Twins twins(kit, kRecord);    // the pilot's record at kRecord
//   auto [off, on] = twins.spawned({4, 1, 2});  // mission 4, variant 1, level 2
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "native/game.h"
#include "tests/fixtures/game_asm.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/natives_kit.h"
#include "world/world.h"

namespace set_up_twins {

// The game's own set-up (tests/fixtures/game_asm.h gives the names).
inline const char* const kGameSetUp = R"(
    jsr     setup_first_39398
    clr.b   spawned_count
    clr.b   kill_count
    clr.w   mission_word_5aa7a
    move.b  current_mission,d0
    ext.w   d0
    cmpi.b  #0x7D,d0
    bne.s   1f
    jsr     setup_125_3d0b2
    rts
1:  cmpi.b  #0x7E,d0
    beq.s   2f
    cmpi.b  #0x7F,d0
    beq.s   2f
    cmpi.b  #9,d0
    bgt.w   9f
    move.w  d0,d1
    subq.w  #1,d1
    add.w   d1,d1
    move.w  d1,d0
    add.w   d0,d0
    add.w   d1,d0
    add.w   d0,d0
    bra.s   3f
2:  move.w  #18,d1
    moveq   #108,d0
3:  lea     mission_table,a0
    tst.b   repeat_flag
    beq.s   4f
    move.w  stored_variant,d1
    bra.s   6f
4:  move.w  variant_seed,d1
    andi.w  #3,d1
    beq.s   6f
    subq.w  #1,d1
    move.w  d1,stored_variant
6:  add.w   d1,d1
    add.w   d1,d1
    movea.l a0,a2
    add.w   d1,d0
    adda.w  0(a0,d0.w),a2
    move.w  2(a0,d0.w),d0
    move.b  d0,spawn_limit
    moveq   #0,d0
    move.b  current_mission,d1
    cmpi.b  #0x7E,d1
    beq.s   7f
    cmpi.b  #0x7F,d1
    beq.s   7f
    ext.w   d1
    movea.l pilot_log,a0
    move.b  18(a0,d1.w),d0
    ext.w   d0
    add.w   d0,d0
7:  adda.w  0(a2,d0.w),a2
    move.l  a2,first_spawn
8:  jsr     spawn_object_3d2ea
5:  lea     10(a2),a2
    tst.w   (a2)
    bmi.s   9f
    move.b  9(a2),d0
    andi.w  #0x7F,d0
    cmp.b   pilot_rank,d0
    ble.s   8b
    bra.s   5b
9:  rts
)";

// One set-up: a menu mission 1..9 at a level 0..3, or the special set-up 126, which takes
// mission 10's entries at level 0; the variant comes from the seed.
struct SetUp {
    int mission, variant, level;
    std::string name() const {
        return "set-up " + std::to_string(mission) + " variant " + std::to_string(variant) + " level " +
               std::to_string(level);
    }
    // The entry of the mission table it reads.
    int entry() const { return mission == 126 ? world::kMissions : mission; }
};

// Every set-up a world's levels serve: 9 x 3 x 4 of the menu missions and 3 of the special one.
inline std::vector<SetUp> every_set_up() {
    std::vector<SetUp> out;
    for (const int mission : {1, 2, 3, 4, 5, 6, 7, 8, 9, 126})
        for (int v = 0; v < world::kVariants; ++v)
            for (int level = 0; level < (mission == 126 ? 1 : 4); ++level) out.push_back({mission, v, level});
    return out;
}

class Twins {
public:
    // Puts the game's set-up at its address, plain returns at the routines it calls, and the
    // pilot's record at `record`.
    Twins(natives_kit::Kit& kit, uint32_t record) : m_(kit.m), record_(record), calls_(kit.m) {
        namespace g = native::game;
        fixtures::put_code(m_, g::mission_setup_3cf0e, fixtures::game_names() + kGameSetUp);
        kit.rts(g::setup_first_39398);
        kit.rts(g::spawn_object_3d2ea);
        calls_.watch(g::spawn_object_3d2ea);
        g::set(m_, g::pilot_log, record_);
        g::set(m_, g::repeat_flag, 0);
    }
    // The records the set-up spawns with natives off [0] and on [1], the pilot's rank 1.
    std::array<std::vector<uint32_t>, 2> spawned(const SetUp& s) {
        namespace g = native::game;
        g::set(m_, g::variant_seed, uint16_t(s.variant + 1));
        if (s.mission != 126) m_.write8(record_ + 18 + uint32_t(s.mission), uint8_t(s.level));
        std::array<std::vector<uint32_t>, 2> out;
        const int mode = m_.native_mode;
        for (int natives = 0; natives < 2; ++natives) {
            m_.native_mode = natives;
            calls_.hits.clear();
            g::set(m_, g::current_mission, int8_t(s.mission));
            g::set(m_, g::pilot_rank, 1);
            natives_kit::jsr(m_, g::mission_setup_3cf0e);
            for (const natives_kit::Hit& h : calls_.hits) out[size_t(natives)].push_back(h.a[2]);
        }
        m_.native_mode = mode;
        return out;
    }

private:
    amiga::Machine& m_;
    uint32_t record_;
    natives_kit::PcRecorder calls_;
};

}  // namespace set_up_twins
