#pragma once
// The layouts of the game's records: named offsets shared by every native, test and tool that
// reads or writes one, a namespace per record.
#include <cstdint>

#include "native/game.h"

// The ObjectRecord: 512 bytes per aircraft, missile or vehicle, sixteen in object_table, object
// 0 the player.
namespace native::obj {

constexpr uint32_t kSlots = 16;

constexpr uint32_t flags0 = 0;          // byte: bit 1 crashed, bit 2 record step, bit 3 reduced thrust
constexpr uint32_t flags1 = 1;          // byte: bit 6 active, bit 4 to be placed in the cell grid
constexpr uint32_t flags2 = 2;          // byte: bit 0 first response table, 2 zero detent, 5 full power
constexpr uint32_t flags3 = 3;          // byte: bit 7 on the ground, 6 limiter mark, 3 afterburner
constexpr uint32_t flags4 = 4;          // byte: ground-contact and control modes
constexpr uint32_t cell_x = 6;          // word
constexpr uint32_t cell_z = 8;          // word
constexpr uint32_t fine_cell = 10;      // byte
constexpr uint32_t in_cell_x = 12;      // word
constexpr uint32_t in_cell_z = 14;      // word
constexpr uint32_t height_rs = 16;      // long: height as the record step reads it
constexpr uint32_t pos_x = 20;          // long
constexpr uint32_t pos_y = 24;          // long: height, larger is higher
constexpr uint32_t pos_z = 28;          // long
constexpr uint32_t flags32 = 32;        // byte: bit 0 engine out, bit 2 authority halved
constexpr uint32_t flags33 = 33;        // byte: bit 0 lift-off
constexpr uint32_t ground_ease = 38;    // word: smoothed ground speed change
constexpr uint32_t in_elevator = 40;    // signed byte
constexpr uint32_t in_aileron = 41;     // signed byte
constexpr uint32_t in_rudder = 42;      // signed byte
constexpr uint32_t throttle = 43;       // signed byte, -32..120
constexpr uint32_t hold_counter = 57;   // byte: low four bits
constexpr uint32_t burst_timer = 59;    // byte
constexpr uint32_t vel_x = 62;          // long
constexpr uint32_t vel_y = 66;          // long
constexpr uint32_t vel_z = 70;          // long
constexpr uint32_t record_state = 76;   // word
constexpr uint32_t contact_skip = 77;   // byte: bits 0..2
constexpr uint32_t clearance = 78;      // word, units of 256
constexpr uint32_t elevator = 86;       // word
constexpr uint32_t aileron = 88;        // word
constexpr uint32_t rudder = 90;         // word
constexpr uint32_t gun_rounds = 96;     // word
constexpr uint32_t kind = 98;           // byte
constexpr uint32_t throttle_cmd = 101;  // byte: bits 0-1, 1 up 2 down
constexpr uint32_t pitch = 102;         // word
constexpr uint32_t heading = 104;       // word
constexpr uint32_t bank = 106;          // word
constexpr uint32_t speed = 108;         // word
constexpr uint32_t speed_derived = 110; // word: +120 plus +108
constexpr uint32_t fuel = 114;          // long
constexpr uint32_t vertical_rate = 118; // word
constexpr uint32_t speed_offset = 120;  // word
constexpr uint32_t mesh_header = 123;   // byte
constexpr uint32_t state = 124;         // byte
constexpr uint32_t shots_shift = 125;   // byte: high nibble shots left, low nibble vertex shift
constexpr uint32_t camera_block = 128;
constexpr uint32_t matrix = 146;        // 9 words, row r at +146 + 6r
constexpr uint32_t model_state = 164;   // up to 58 vertices of three words
constexpr uint32_t kModelVertices = 58;

constexpr uint32_t record(uint32_t slot) { return game::object_table + game::object_record_size * slot; }

static_assert(record(kSlots) - 1 == 0x5D47B, "slot 15 ends right before the mark slots");
static_assert(model_state + kModelVertices * 6 == game::object_record_size, "the model state fills the record");
static_assert(matrix + 18 == model_state);

}  // namespace native::obj

// The PilotLogRecord: 78 bytes at the address in pilot_log, the game's configuration and pilot log
// in one, read from and written to its file exactly as it lies in memory.
namespace native::pilot_log {

constexpr uint32_t kMission9Done = 0;       // word: 1 once mission 9 has been completed
constexpr uint32_t kRank = 2;               // signed word: its low byte is pilot_rank
constexpr uint32_t kEntries = 4;            // word: times the log was entered, 0 a new log
constexpr uint32_t kLastMission = 6;        // byte: the mission last completed
constexpr uint32_t kLastMissionCount = 7;   // byte: its completion count before it was counted
constexpr uint32_t kFlightTime = 8;         // long: total flight time, seconds
constexpr uint32_t kAircraftLost = 16;      // word
constexpr uint32_t kProgress = 18;          // bytes: + m the completion count of mission m (1..9), at most 3
constexpr uint32_t kName = 30;              // 24 bytes: the pilot's name, NUL-terminated when shorter
constexpr uint32_t kNameSize = 24;
constexpr uint32_t kBriefingCount = 54;     // word: raised by the briefing result of missions 3 to 8
constexpr uint32_t kMissionsCompleted = 56; // word
constexpr uint32_t kGun = 58;               // two signed words: "gun %d/%d"
constexpr uint32_t kAim120 = 62;            // two signed words: "AIM-120 %d/%d"
constexpr uint32_t kAim9 = 66;              // two signed words: "AIM-9 %d/%d"
constexpr uint32_t kCrashes = 70;           // signed word
constexpr uint32_t kMissileHits = 72;       // signed word
constexpr uint32_t kSize = 78;

static_assert(kSize == game::pilot_log_size, "the record the log file holds");
static_assert(kName + kNameSize == kBriefingCount);

}  // namespace native::pilot_log
