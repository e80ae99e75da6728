#pragma once
// The layouts of the game's records: named offsets shared by every native, test and tool that
// reads or writes one, a namespace per record. Offsets are lower case (`obj::pos_x`), values are
// k-named: counts and sizes, and the bits of a flags field, listed under the field. A byte that
// the game also takes as half of a word has that word named at its field, with its bits.
#include <cstdint>

#include "native/game.h"

// The ObjectRecord: 512 bytes per aircraft, missile or vehicle, sixteen in object_table, object
// 0 the player.
namespace native::obj {

constexpr uint32_t kSlots = 16;

constexpr uint32_t flags0 = 0;            // byte
constexpr uint8_t kCrashed = 0x02;        //   the player has crashed
constexpr uint8_t kRecordStep = 0x04;     //   the object renderer's record step runs
constexpr uint8_t kReducedThrust = 0x08;  //   thrust a quarter lower; braking damping on the ground
constexpr uint8_t kLimiterSound = 0x10;   //   with kCrashed and kRecordStep clear: the limiter's sound
constexpr uint8_t kHidden = 0x80;         //   hidden; cleared by the player's reset
constexpr uint32_t flags1 = 1;            // byte
constexpr uint8_t kListed = 0x04;         //   with kActive: listed in scene_list
constexpr uint8_t kToPlace = 0x10;        //   to be placed in the scene builder's cell grid
constexpr uint8_t kActive = 0x40;         //   the record is active
constexpr uint32_t flags01 = 0;           // word: flags0 high, flags1 low, where the game takes them as one
constexpr uint16_t kCrashedW = kCrashed << 8, kRecordStepW = kRecordStep << 8, kHiddenW = kHidden << 8;
constexpr uint16_t kActiveW = kActive;
constexpr uint32_t flags2 = 2;            // byte
constexpr uint8_t kFirstResponse = 0x01;  //   the first control response table
constexpr uint8_t kZeroDetent = 0x04;     //   the throttle's zero detent passed
constexpr uint8_t kFastLanding = 0x10;    //   the fast-landing mark
constexpr uint8_t kFullPower = 0x20;      //   the full-power detent passed
constexpr uint8_t kDamped = 0xC0;         //   both: the speed damped instead of driven
constexpr uint32_t flags3 = 3;            // byte
constexpr uint8_t kAfterburner = 0x08;    //   afterburner on; a list variant of the model program
constexpr uint8_t kLimiterMark = 0x40;    //   the elevator limiter's once-per-frame mark
constexpr uint8_t kOnGround = 0x80;       //   on the ground
constexpr uint32_t flags23 = 2;           // word: flags2 high, flags3 low, where the game takes them as one
constexpr uint16_t kFastLandingW = kFastLanding << 8, kDampedW = kDamped << 8;
constexpr uint16_t kAfterburnerW = kAfterburner, kLimiterMarkW = kLimiterMark, kOnGroundW = kOnGround;
constexpr uint32_t flags4 = 4;              // byte: ground-contact and control modes
constexpr uint8_t kAileronHeld = 0x02;      //   aileron held, limiter sound off, contact marking on
constexpr uint8_t kGroundThrust = 0x04;     //   a ground thrust rule; a stop with it set resets the lift-off
constexpr uint8_t kInputsIgnored = 0x08;    //   aileron and rudder inputs ignored, throttle-limited damping
constexpr uint8_t kGroundThrust2 = 0x40;    //   the second ground thrust rule
constexpr uint32_t cell_x = 6;              // word
constexpr uint32_t cell_z = 8;              // word
constexpr uint32_t fine_cell = 10;          // byte
constexpr uint32_t in_cell_x = 12;          // word
constexpr uint32_t in_cell_z = 14;          // word
constexpr uint32_t height_rs = 16;          // long: height as the record step reads it
constexpr uint32_t pos_x = 20;              // long
constexpr uint32_t pos_y = 24;              // long: height, larger is higher
constexpr uint32_t pos_z = 28;              // long
constexpr uint32_t flags32 = 32;            // byte
constexpr uint8_t kEngineOut = 0x01;        //   engine out, elevator held on the ground
constexpr uint8_t kFatalHit = 0x02;         //   a fatal hit: the lock on it drops, its lights take the second colours
constexpr uint8_t kAuthorityHalved = 0x04;  //   control authority halved, the player's warning armed
constexpr uint32_t flags33 = 33;            // byte
constexpr uint8_t kLiftOff = 0x01;          //   set at the player's lift-off
constexpr uint32_t ground_ease = 38;        // word: smoothed ground speed change
constexpr uint32_t in_elevator = 40;        // signed byte
constexpr uint32_t in_aileron = 41;         // signed byte
constexpr uint32_t in_rudder = 42;          // signed byte
constexpr uint32_t throttle = 43;           // signed byte, -32..120
constexpr uint32_t start_params = 44;       // words +44..+50 and long +52: the start parameters
constexpr uint32_t target = 56;             // byte: $FF on its route, below $80 none, else $80 + the target's slot
constexpr uint32_t hold_counter = 57;       // byte: low four bits
constexpr uint32_t position_index = 58;     // byte: the record's entry in position_table
constexpr uint32_t burst_timer = 59;        // byte
constexpr uint32_t lights = 61;             // byte: number of lights to draw
constexpr uint32_t vel_x = 62;              // long
constexpr uint32_t vel_y = 66;              // long
constexpr uint32_t vel_z = 70;              // long
constexpr uint32_t record_state = 76;       // word
constexpr uint32_t contact_skip = 77;       // byte: bits 0..2
constexpr uint32_t clearance = 78;          // word, units of 256
constexpr uint32_t elevator = 86;           // word
constexpr uint32_t aileron = 88;            // word
constexpr uint32_t rudder = 90;             // word
constexpr uint32_t missiles = 95;           // byte: high nibble AIM-9, low nibble AIM-120
constexpr uint32_t gun_rounds = 96;         // word
constexpr uint32_t kind = 98;               // byte
constexpr uint32_t throttle_cmd = 101;      // byte: bits 0-1, 1 up 2 down
constexpr uint32_t pitch = 102;             // word
constexpr uint32_t heading = 104;           // word
constexpr uint32_t bank = 106;              // word
constexpr uint32_t speed = 108;             // word
constexpr uint32_t speed_derived = 110;     // word: +120 plus +108
constexpr uint32_t fuel = 114;              // long
constexpr uint32_t vertical_rate = 118;     // word
constexpr uint32_t speed_offset = 120;      // word
constexpr uint32_t mesh_header = 123;       // byte
constexpr uint32_t state = 124;             // byte
constexpr uint8_t kVariant = 0x0F;          //   the model program's variant number
constexpr uint8_t kSelector = 0x70;         //   the second selector; all clear: thrust a quarter lower
constexpr uint8_t kGroundDamping = 0x80;    //   ground damping and the contact mark
constexpr uint32_t shots_shift = 125;       // byte: high nibble shots left, low nibble vertex shift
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

static_assert(record(kSlots) == game::mark_slots, "slot 15 ends right before the mark slots");
static_assert(model_state + kModelVertices * 6 == game::object_record_size, "the model state fills the record");
static_assert(matrix + 18 == model_state);

}  // namespace native::obj

// The MarkSlot: 32 bytes per moving object that has no ObjectRecord of its own, sixteen in
// mark_slots, indexed by the object type. Its first 32 bytes have an ObjectRecord's layout, so the
// scene's routines walk both tables with the same offsets.
namespace native::mark_slot {

constexpr uint32_t kSlots = 16;
constexpr uint32_t kSize = 32;

constexpr uint32_t flags = 1;       // byte: as an ObjectRecord's flags1 (obj::kActive, obj::kToPlace)
constexpr uint32_t type = 2;        // word: the object type, which finds the slot's template
constexpr uint32_t animation = 4;   // word: the animation state of the object type
constexpr uint32_t cell_x = 6;      // word
constexpr uint32_t cell_z = 8;      // word
constexpr uint32_t subcell = 10;    // byte: 0..15, a negative one is an error
constexpr uint32_t in_cell_x = 12;  // word: x inside the cell, low 12 bits
constexpr uint32_t in_cell_z = 14;  // word
constexpr uint32_t height = 16;     // long
constexpr uint32_t pos_x = 20;      // long, within the cell
constexpr uint32_t pos_y = 24;      // long
constexpr uint32_t pos_z = 28;      // long, within the cell

constexpr uint32_t slot(uint32_t n) { return game::mark_slots + kSize * n; }

static_assert(slot(0) == obj::record(obj::kSlots), "the mark slots follow object slot 15");
static_assert(flags == obj::flags1 && cell_x == obj::cell_x && cell_z == obj::cell_z && subcell == obj::fine_cell &&
                  in_cell_x == obj::in_cell_x && in_cell_z == obj::in_cell_z && height == obj::height_rs &&
                  pos_x == obj::pos_x && pos_y == obj::pos_y && pos_z == obj::pos_z,
              "a mark slot begins as an ObjectRecord does");

}  // namespace native::mark_slot

// The SortEntry: 24 bytes per object of a draw list (sorted_list, the far lists), written by the
// scene build's list expansion and read by the scene draw, the depth sort and the visibility pass;
// the first word of $FFFF ends a list.
namespace native::sort_entry {

constexpr uint32_t kSize = 24;

constexpr uint32_t flags = 0;              // word: high byte the type or the slot index, low byte the bits below
constexpr uint16_t kRecordEntry = 0x0010;  //   an object record
constexpr uint16_t kMarkEntry = 0x0040;    //   a mark slot
constexpr uint16_t kUnitShift = 0x000F;    //   the unit shift
constexpr uint32_t object_template = 2;    // long: its ObjectTemplate; bits 15, 14 take the visibility verdict
constexpr uint32_t x = 6;                  // signed words: relative to the camera, shifted by the unit shift
constexpr uint32_t y = 8;
constexpr uint32_t z = 10;
constexpr uint32_t identity = 12;     // long: markers slot | $80 in the top byte; map objects the cell
constexpr uint32_t cell_x = 14;       // byte of the identity: a map object's cell x
constexpr uint32_t cell_z = 15;       // byte: its cell z
constexpr uint32_t range = 16;        // word: the cached range; for the depth sort a fixed depth
constexpr uint32_t skip = 18;         // byte: countdown of draws skipped after a hidden one
constexpr uint32_t counter = 19;      // byte: counted down at every draw
constexpr uint32_t draw_result = 20;  // word: the draw routine's D0.w when positive, else $FFFF

}  // namespace native::sort_entry

// The EffectSlot: 128 bytes per gun shot or guided shot, ten in effect_slots. Routines name slot
// k by n = 2k, its word index (the game's code finds it at effect_slots + 64n).
namespace native::effect_slot {

constexpr uint32_t kSlots = 10;
constexpr uint32_t kSize = game::effect_slot_size;

constexpr uint32_t pos_x = 0;    // long: x inside the current sector, 0..$3FFFFF
constexpr uint32_t height = 4;   // long, signed: below 0 the shot is under the ground
constexpr uint32_t pos_z = 8;    // long: z inside the current sector, 0..$3FFFFF
constexpr uint32_t vel8_x = 12;  // longs: x, y, z velocity times 8
constexpr uint32_t vel8_y = 16;
constexpr uint32_t vel8_z = 20;
constexpr uint32_t vel_x = 24;  // longs: x, y, z velocity
constexpr uint32_t vel_y = 28;
constexpr uint32_t vel_z = 32;
constexpr uint32_t velocity_set = 36;  // word: 0 whenever the velocity is set
constexpr uint32_t kind = 38;          // byte; neither guided bit: a gun shot
constexpr uint8_t kFollows = 0x01;     //   follows the player once ended
constexpr uint8_t kSpawnMark = 0x04;   //   set at every spawn
constexpr uint8_t kGuidedA = 0x10;     //   guided kind A
constexpr uint8_t kGuidedB = 0x20;     //   guided kind B
constexpr uint32_t state = 39;         // byte
constexpr uint8_t kInUse = 0x01;
constexpr uint8_t kEnded = 0x02;
constexpr uint8_t kClearedAtEnd = 0x08;
constexpr uint8_t kHit = 0x10;              //   hit something
constexpr uint8_t kGroundCorrected = 0x80;  //   the ground correction succeeded
constexpr uint32_t kind_state = 38;         // word: kind high, state low, where the game writes them as one
constexpr uint16_t kGuidedAW = kGuidedA << 8, kGuidedBW = kGuidedB << 8, kSpawnMarkW = kSpawnMark << 8;
constexpr uint32_t lifetime = 40;  // signed word: frames left, released at 0 or less
constexpr uint32_t spawned = 46;   // word: 0 at spawn
constexpr uint32_t sector_x = 48;  // word: 0..127
constexpr uint32_t sector_z = 50;  // word: 0..127

constexpr uint32_t slot(uint32_t k) { return game::effect_slots + kSize * k; }

static_assert(sector_z + 2 <= kSize);
static_assert(slot(kSlots) <= game::object_table, "the slots end before the object table");

}  // namespace native::effect_slot

// The PilotLogRecord: 78 bytes at the address in pilot_log, the game's configuration and pilot log
// in one, read from and written to its file exactly as it lies in memory.
namespace native::pilot_log {

constexpr uint32_t mission9_done = 0;       // word: 1 once mission 9 has been completed
constexpr uint32_t rank = 2;                // signed word: its low byte is pilot_rank
constexpr uint32_t entries = 4;             // word: times the log was entered, 0 a new log
constexpr uint32_t last_mission = 6;        // byte: the mission last completed
constexpr uint32_t last_mission_count = 7;  // byte: its completion count before it was counted
constexpr uint32_t flight_time = 8;         // long: total flight time, seconds
constexpr uint32_t aircraft_lost = 16;      // word
constexpr uint32_t progress = 18;           // bytes: + m the completion count of mission m (1..9), at most 3
constexpr uint32_t name = 30;               // 24 bytes: the pilot's name, NUL-terminated when shorter
constexpr uint32_t kNameSize = 24;
constexpr uint32_t briefing_count = 54;      // word: raised by the briefing result of missions 3 to 8
constexpr uint32_t missions_completed = 56;  // word
constexpr uint32_t gun = 58;                 // two signed words: "gun %d/%d"
constexpr uint32_t aim120 = 62;              // two signed words: "AIM-120 %d/%d"
constexpr uint32_t aim9 = 66;                // two signed words: "AIM-9 %d/%d"
constexpr uint32_t crashes = 70;             // signed word
constexpr uint32_t missile_hits = 72;        // signed word
constexpr uint32_t kSize = 78;

static_assert(kSize == game::pilot_log_size, "the record the log file holds");
static_assert(name + kNameSize == briefing_count);

}  // namespace native::pilot_log
