#pragma once
// The layouts of the game's records: named offsets shared by every native, test and tool that
// reads or writes one, a namespace per record.
#include <cstdint>

#include "native/game.h"

// The ObjectRecord: 512 bytes per aircraft, missile or vehicle, sixteen in object_table, object
// 0 the player.
namespace native::obj {

constexpr uint32_t kSlots = 16;

constexpr uint32_t flags0 = 0;           // byte: bit 1 crashed, bit 2 record step, bit 3 reduced thrust
constexpr uint32_t flags1 = 1;           // byte: bit 6 active, bit 4 to be placed in the cell grid
constexpr uint32_t flags2 = 2;           // byte: bit 0 first response table, 2 zero detent, 5 full power
constexpr uint32_t flags3 = 3;           // byte: bit 7 on the ground, 6 limiter mark, 3 afterburner
constexpr uint32_t flags4 = 4;           // byte: ground-contact and control modes
constexpr uint32_t cell_x = 6;           // word
constexpr uint32_t cell_z = 8;           // word
constexpr uint32_t fine_cell = 10;       // byte
constexpr uint32_t in_cell_x = 12;       // word
constexpr uint32_t in_cell_z = 14;       // word
constexpr uint32_t height_rs = 16;       // long: height as the record step reads it
constexpr uint32_t pos_x = 20;           // long
constexpr uint32_t pos_y = 24;           // long: height, larger is higher
constexpr uint32_t pos_z = 28;           // long
constexpr uint32_t flags32 = 32;         // byte: bit 0 engine out, bit 2 authority halved
constexpr uint32_t flags33 = 33;         // byte: bit 0 lift-off
constexpr uint32_t ground_ease = 38;     // word: smoothed ground speed change
constexpr uint32_t in_elevator = 40;     // signed byte
constexpr uint32_t in_aileron = 41;      // signed byte
constexpr uint32_t in_rudder = 42;       // signed byte
constexpr uint32_t throttle = 43;        // signed byte, -32..120
constexpr uint32_t start_params = 44;    // words +44..+50 and long +52: the start parameters
constexpr uint32_t target = 56;          // byte: $FF on its route, below $80 none, else $80 + the target's slot
constexpr uint32_t hold_counter = 57;    // byte: low four bits
constexpr uint32_t position_index = 58;  // byte: the record's entry in position_table
constexpr uint32_t burst_timer = 59;     // byte
constexpr uint32_t lights = 61;          // byte: number of lights to draw
constexpr uint32_t vel_x = 62;           // long
constexpr uint32_t vel_y = 66;           // long
constexpr uint32_t vel_z = 70;           // long
constexpr uint32_t record_state = 76;    // word
constexpr uint32_t contact_skip = 77;    // byte: bits 0..2
constexpr uint32_t clearance = 78;       // word, units of 256
constexpr uint32_t elevator = 86;        // word
constexpr uint32_t aileron = 88;         // word
constexpr uint32_t rudder = 90;          // word
constexpr uint32_t missiles = 95;        // byte: high nibble AIM-9, low nibble AIM-120
constexpr uint32_t gun_rounds = 96;      // word
constexpr uint32_t kind = 98;            // byte
constexpr uint32_t throttle_cmd = 101;   // byte: bits 0-1, 1 up 2 down
constexpr uint32_t pitch = 102;          // word
constexpr uint32_t heading = 104;        // word
constexpr uint32_t bank = 106;           // word
constexpr uint32_t speed = 108;          // word
constexpr uint32_t speed_derived = 110;  // word: +120 plus +108
constexpr uint32_t fuel = 114;           // long
constexpr uint32_t vertical_rate = 118;  // word
constexpr uint32_t speed_offset = 120;   // word
constexpr uint32_t mesh_header = 123;    // byte
constexpr uint32_t state = 124;          // byte
constexpr uint32_t shots_shift = 125;    // byte: high nibble shots left, low nibble vertex shift
constexpr uint32_t camera_block = 128;
constexpr uint32_t matrix = 146;       // 9 words, row r at +146 + 6r
constexpr uint32_t model_state = 164;  // up to 58 vertices of three words
constexpr uint32_t kModelVertices = 58;

constexpr uint32_t record(uint32_t slot) { return game::object_table + game::object_record_size * slot; }

// The records of the object being processed (current_object_offset) and of the viewed object
// (view_object_offset): object_table plus the signed word offset, on any register file.
template <class M>
uint32_t current_record(M& m) {
    return game::object_table + uint32_t(m.get(game::current_object_offset));
}
template <class M>
uint32_t viewed_record(M& m) {
    return game::object_table + uint32_t(m.get(game::view_object_offset));
}

static_assert(record(kSlots) - 1 == 0x5D47B, "slot 15 ends right before the mark slots");
static_assert(model_state + kModelVertices * 6 == game::object_record_size, "the model state fills the record");
static_assert(matrix + 18 == model_state);

}  // namespace native::obj

// The MarkSlot: 32 bytes per moving object that has no ObjectRecord of its own, sixteen in
// mark_slots, indexed by the object type. Its first 32 bytes have an ObjectRecord's layout, so the
// scene's routines walk both tables with the same offsets.
namespace native::mark_slot {

constexpr uint32_t kSlots = 16;
constexpr uint32_t kSize = 32;

constexpr uint32_t kFlags = 1;      // byte: bit 6 active, bit 4 to be placed in the cell grid
constexpr uint32_t kType = 2;       // word: the object type, which finds the slot's template
constexpr uint32_t kAnimation = 4;  // word: the animation state of the object type
constexpr uint32_t kCellX = 6;      // word
constexpr uint32_t kCellZ = 8;      // word
constexpr uint32_t kSubcell = 10;   // byte: 0..15, a negative one is an error
constexpr uint32_t kInCellX = 12;   // word: x inside the cell, low 12 bits
constexpr uint32_t kInCellZ = 14;   // word
constexpr uint32_t kHeight = 16;    // long
constexpr uint32_t kPosX = 20;      // long, within the cell
constexpr uint32_t kPosY = 24;      // long
constexpr uint32_t kPosZ = 28;      // long, within the cell

constexpr uint32_t slot(uint32_t n) { return game::mark_slots + kSize * n; }

static_assert(slot(0) == obj::record(obj::kSlots), "the mark slots follow object slot 15");
static_assert(kFlags == obj::flags1 && kCellX == obj::cell_x && kCellZ == obj::cell_z && kSubcell == obj::fine_cell &&
                  kInCellX == obj::in_cell_x && kInCellZ == obj::in_cell_z && kHeight == obj::height_rs &&
                  kPosX == obj::pos_x && kPosY == obj::pos_y && kPosZ == obj::pos_z,
              "a mark slot begins as an ObjectRecord does");

}  // namespace native::mark_slot

// The SortEntry: 24 bytes per object of a draw list (sorted_list, the far lists), written by the
// scene build's list expansion and read by the scene draw, the depth sort and the visibility pass;
// the first word of $FFFF ends a list.
namespace native::sort_entry {

constexpr uint32_t kSize = 24;

constexpr uint32_t kFlags = 0;     // word: high byte the type or the slot index; low byte bit 6 a
                                   // mark slot, bit 4 an object record, bits 0-3 the unit shift
constexpr uint32_t kTemplate = 2;  // long: its ObjectTemplate; bits 15, 14 take the visibility verdict
constexpr uint32_t kX = 6;         // signed words: relative to the camera, shifted by the unit shift
constexpr uint32_t kY = 8;
constexpr uint32_t kZ = 10;
constexpr uint32_t kIdentity = 12;    // long: markers slot | $80 in the top byte; map objects the cell
constexpr uint32_t kCellX = 14;       // byte of the identity: a map object's cell x
constexpr uint32_t kCellZ = 15;       // byte: its cell z
constexpr uint32_t kRange = 16;       // word: the cached range; for the depth sort a fixed depth
constexpr uint32_t kSkip = 18;        // byte: countdown of draws skipped after a hidden one
constexpr uint32_t kCounter = 19;     // byte: counted down at every draw
constexpr uint32_t kDrawResult = 20;  // word: the draw routine's D0.w when positive, else $FFFF

}  // namespace native::sort_entry

// The EffectSlot: 128 bytes per gun shot or guided shot, ten in effect_slots. Routines name slot
// k by n = 2k, its word index (the game's code finds it at effect_slots + 64n).
namespace native::effect_slot {

constexpr uint32_t kSlots = 10;
constexpr uint32_t kSize = game::effect_slot_size;

constexpr uint32_t kPosX = 0;    // long: x inside the current sector, 0..$3FFFFF
constexpr uint32_t kHeight = 4;  // long, signed: below 0 the shot is under the ground
constexpr uint32_t kPosZ = 8;    // long: z inside the current sector, 0..$3FFFFF
constexpr uint32_t kVel8X = 12;  // longs: x, y, z velocity times 8
constexpr uint32_t kVel8Y = 16;
constexpr uint32_t kVel8Z = 20;
constexpr uint32_t kVelX = 24;  // longs: x, y, z velocity
constexpr uint32_t kVelY = 28;
constexpr uint32_t kVelZ = 32;
constexpr uint32_t kVelocitySet = 36;  // word: 0 whenever the velocity is set
constexpr uint32_t kKind = 38;         // byte: bit 0 follows the player once ended, bit 2 set at every
                                       // spawn, bit 4 guided kind A, bit 5 guided kind B, neither a gun
                                       // shot; the word here holds kKind and kState
constexpr uint32_t kState = 39;        // byte: bit 0 in use, 1 ended, 3 cleared at the end, 4 hit
                                       // something, 7 the ground correction succeeded
constexpr uint32_t kLifetime = 40;     // signed word: frames left, released at 0 or less
constexpr uint32_t kSpawned = 46;      // word: 0 at spawn
constexpr uint32_t kSectorX = 48;      // word: 0..127
constexpr uint32_t kSectorZ = 50;      // word: 0..127

constexpr uint32_t slot(uint32_t k) { return game::effect_slots + kSize * k; }

static_assert(kSectorZ + 2 <= kSize);
static_assert(slot(kSlots) <= game::object_table, "the slots end before the object table");

}  // namespace native::effect_slot

// The PilotLogRecord: 78 bytes at the address in pilot_log, the game's configuration and pilot log
// in one, read from and written to its file exactly as it lies in memory.
namespace native::pilot_log {

constexpr uint32_t kMission9Done = 0;      // word: 1 once mission 9 has been completed
constexpr uint32_t kRank = 2;              // signed word: its low byte is pilot_rank
constexpr uint32_t kEntries = 4;           // word: times the log was entered, 0 a new log
constexpr uint32_t kLastMission = 6;       // byte: the mission last completed
constexpr uint32_t kLastMissionCount = 7;  // byte: its completion count before it was counted
constexpr uint32_t kFlightTime = 8;        // long: total flight time, seconds
constexpr uint32_t kAircraftLost = 16;     // word
constexpr uint32_t kProgress = 18;         // bytes: + m the completion count of mission m (1..9), at most 3
constexpr uint32_t kName = 30;             // 24 bytes: the pilot's name, NUL-terminated when shorter
constexpr uint32_t kNameSize = 24;
constexpr uint32_t kBriefingCount = 54;      // word: raised by the briefing result of missions 3 to 8
constexpr uint32_t kMissionsCompleted = 56;  // word
constexpr uint32_t kGun = 58;                // two signed words: "gun %d/%d"
constexpr uint32_t kAim120 = 62;             // two signed words: "AIM-120 %d/%d"
constexpr uint32_t kAim9 = 66;               // two signed words: "AIM-9 %d/%d"
constexpr uint32_t kCrashes = 70;            // signed word
constexpr uint32_t kMissileHits = 72;        // signed word
constexpr uint32_t kSize = 78;

static_assert(kSize == game::pilot_log_size, "the record the log file holds");
static_assert(kName + kNameSize == kBriefingCount);

}  // namespace native::pilot_log
