#pragma once
// The world database: the game's object maps, visibility scripts, missions, spawn lists,
// positions, waypoints and zones as plain records, read out of game memory, written as text
// (docs/world_format.md), read back and checked. This is its data library, which needs no machine:
// writing a world into the booted game is the write-back library's (world/apply.h).
//
// Every game address here is a 24-bit 68000 address with the executable loaded at $20000; game
// data is big-endian. Operations that can fail return false with exactly one message in the
// caller's string and leave it alone on success.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "native/game.h"

namespace m68k {
class Bus;
}

namespace world {

// The game's addresses, named once in the game-memory header.
namespace game = native::game;

// ---- reading game memory ---------------------------------------------------------------------

// One byte of game memory by address; always set when handed to a world operation.
using ByteReader = std::function<uint8_t(uint32_t)>;

// Over a booted machine: the address is masked to 24 bits; RAM answers inside it, the machine's
// 8-bit I/O read outside.
ByteReader machine_reader(m68k::Bus& bus);
// Over a flat image (the executable laid out as the boot would): the image's byte below its size,
// 0 elsewhere; the address is not masked. The image must outlive the reader.
ByteReader image_reader(const std::vector<uint8_t>& image);

// The decoder's word reader: two byte reads, the lower address first.
struct Mem {
    const ByteReader& read;
    uint16_t w(uint32_t address) const { return uint16_t(read(address) << 8 | read(address + 1)); }
    uint32_t l(uint32_t address) const { return uint32_t(w(address)) << 16 | w(address + 2); }
};

// ---- the game's layout -----------------------------------------------------------------------

// The 8 MB of the machine's RAM, into which the boot lays the executable out from game::load_base.
constexpr uint32_t kRamSize = 0x800000;

enum MapId : int { Near = 0, FarA = 1, FarB = 2 };
constexpr int kMapCount = 3;
constexpr const char* kMapName[kMapCount] = {"near", "farA", "farB"};
// Row tables: 128 words each, the offset of a row's cell list from the table.
constexpr uint32_t kMapBase[kMapCount] = {native::game::near_map, native::game::far_map_a, native::game::far_map_b};
constexpr int kRows = 128;
// Where rebuilt row cell lists go: the word at the start ($FFFF) serves every empty row.
// Occupancy bitmaps of the scene build, by map: cell (x, z) is drawn only when bit x & 31 of the
// long at kOccupancy + 16z + 4(x >> 5) is set.
constexpr uint32_t kOccupancy[kMapCount] = {native::game::near_bitmap, native::game::far_bitmap_a,
                                            native::game::far_bitmap_b};
// The long holding cell (x, z)'s occupancy bit, x and z in 0..127.
constexpr uint32_t occupancy_long(int map, int32_t x, int32_t z) {
    return kOccupancy[map] + 16 * uint32_t(z) + 4 * uint32_t(x >> 5);
}
// The decoder stops a cell at 255 objects; the 256th fails.
constexpr int kMaxCellObjects = 255;

constexpr int kScriptTables = 3;
constexpr uint32_t kScriptBase[kScriptTables] = {native::game::script_table_0, native::game::script_table_1,
                                                 native::game::script_table_2};
constexpr int kScriptCount[kScriptTables] = {4, 32, 64};
// Table 2's space ends here; the others end at the next table's base.
// The decoder reads at most this many steps of one script.
constexpr int kMaxScriptSteps = 64;

constexpr int kPositions = 60;
constexpr int kMaxZones = 8;
constexpr int kMissions = 10;
constexpr int kVariants = 3;
constexpr uint32_t kMissionRecordSize = 12;
constexpr uint32_t kMissionTableEnd = game::mission_table + kMissions * kMissionRecordSize;
// End of the game hunk that holds level blocks and waypoint records.
constexpr uint32_t kSpawnRecordSize = 10;
constexpr int kMaxSpawnsPerList = 64;
constexpr uint32_t kWaypointSize = 10;

// The 16 scenario object templates (read-only) and the templates of every object type.
constexpr uint32_t kTemplateSize = 20;
constexpr int kScenarioSlots = 16;

// ---- records ---------------------------------------------------------------------------------

// Something known of a record that is not part of what it holds: records compare equal whatever
// their notes say.
template <class T>
struct Note {
    T value{};
    bool operator==(const Note&) const { return true; }
};
// Where a record was written in the world text it was read from (a line number, 0 when it was not
// read from text; the file's path), so that messages can point there.
template <class T>
using Source = Note<T>;
using SourceLine = Source<int>;

struct Object {
    // 0..15: column 3 - (s & 3), row 3 - (s >> 2) of the cell's 4 x 4 subcells.
    uint8_t subcell = 0;
    // 7-bit index into the object type table; 0..15 are scenario slots.
    uint8_t type = 0;
    // Two-byte entry form, without offsets.
    bool compact = false;
    // Full entry: the high four bits of its first byte; compact: the pos index into the offset table.
    uint8_t hi = 0;
    // Offsets inside the subcell; on the far maps in units of 4 map units.
    int16_t dx = 0;
    int16_t dz = 0;
    SourceLine line{};
    bool operator==(const Object&) const = default;
};

struct Cell {
    // The column as the game stores it (a signed word).
    int32_t x = 0;
    // The row, 0..127.
    int32_t z = 0;
    std::vector<Object> objects;
    SourceLine line{};
    // Read from the game: the cell has objects but its occupancy bit is clear, so the game does
    // not draw it (writing the maps keeps that bit).
    Note<bool> hidden{};
    bool operator==(const Cell&) const = default;
};

struct ScriptStep {
    // Index of a neighbouring cell, as the scene build reads it.
    uint8_t neighbour = 0;
    std::vector<uint8_t> subcells;
    SourceLine line{};
    bool operator==(const ScriptStep&) const = default;
};

struct ScriptTable {
    // The table's game address (its kScriptBase entry).
    uint32_t base = 0;
    // By script number.
    std::vector<std::vector<ScriptStep>> scripts;
    SourceLine line{};
    bool operator==(const ScriptTable&) const = default;
};

struct MissionEntry {
    int32_t mission = 0;  // 1..10
    int32_t variant = 0;  // 0..2
    // Address of the level block: game::mission_table + the variant's signed offset word.
    uint32_t list = 0;
    // The spawn limit.
    int16_t max = 0;
    // Offsets from `list` of the spawn lists of levels 0..3.
    std::array<int16_t, 4> levels{};
    SourceLine line{};
    bool operator==(const MissionEntry&) const = default;
};

// One SpawnRecord, its five words in stored order.
struct Spawn {
    uint16_t tmpl = 0;   // template index x 20
    uint16_t kind = 0;   // object class in bits 4..7
    uint16_t slot = 0;   // slot in bits 0..6, route in bits 8..14
    uint16_t pos = 0;    // position-table index x 2
    uint16_t flags = 0;  // bits 0..6: the enemy-level threshold
    SourceLine line{};
    bool operator==(const Spawn&) const = default;
};

struct SpawnList {
    // Address of the first record.
    uint32_t address = 0;
    // Without the end marker.
    std::vector<Spawn> spawns;
    // The mission variants and levels that use it, e.g. "m1v0l0 m4v2l3".
    std::string name;
    SourceLine line{};
    bool operator==(const SpawnList&) const = default;
};

struct Waypoint {
    // Offset of the record from game::position_table.
    uint16_t offset = 0;
    int16_t cx = 0, cz = 0, ox = 0, oz = 0, h = 0;
    SourceLine line{};
    bool operator==(const Waypoint&) const = default;
};

struct Zone {
    uint32_t address = 0;
    // Player cell bounds.
    int16_t x1 = 0, x2 = 0, z1 = 0, z2 = 0;
    // Created when the player enters the zone.
    std::vector<Spawn> spawns;
    SourceLine line{};
    bool operator==(const Zone&) const = default;
};

// An object that the text adds to a mission; never read from the game.
struct ExtraSpawn {
    // 0 means every mission.
    int32_t mission = 0;
    uint16_t tmpl = 0, kind = 0, slot = 0;
    // Carried, not used.
    uint16_t pos = 0;
    uint16_t flags = 0;
    // The position in the form of a waypoint record.
    int16_t cx = 0, cz = 0, ox = 0, oz = 0, h = 0;
    bool operator==(const ExtraSpawn&) const = default;
};

// A copy of one ObjectTemplate of the scenario object table: its five longs.
struct Template {
    uint32_t draw = 0, model = 0, lod = 0, lod2 = 0, lod3 = 0;
    bool operator==(const Template&) const = default;
};

// A default-made World is the empty world: no flags, script bases 0, every list empty.
struct World {
    std::array<bool, kMapCount> have_map{};
    std::array<bool, kScriptTables> have_scripts{};
    std::array<std::vector<Cell>, kMapCount> maps;
    std::array<ScriptTable, kScriptTables> scripts;
    std::vector<MissionEntry> missions;
    std::vector<SpawnList> spawn_lists;
    // The 60 words of the position table, in table order.
    std::vector<uint16_t> positions;
    // The line of each entry of `positions` in the text it was read from, 0 for one left out.
    Source<std::vector<int>> position_lines{};
    // By ascending offset.
    std::vector<Waypoint> waypoints;
    std::vector<Zone> zones;
    std::vector<ExtraSpawn> extras;
    std::vector<Template> templates;
    // The file the world was read from; empty otherwise.
    Source<std::string> file{};
    bool operator==(const World&) const = default;
};

// ---- positions of map objects ----------------------------------------------------------------

// The object's absolute position in map units (256 world units each).
void object_units(MapId map, const Cell& cell, const Object& object, int32_t& x, int32_t& z);
// Subcell and offsets of an object at absolute position (x, z) in the cell (cell_x, cell_z); sets
// nothing else of the object. On failure the subcell may already be set.
bool object_from_units(MapId map, int32_t cell_x, int32_t cell_z, int32_t x, int32_t z, Object& object,
                       std::string& error);

// ---- reading ---------------------------------------------------------------------------------

// The whole world out of game memory. The world is emptied first; after a failure it holds what
// was read before the fault and is not usable.
bool decode(const ByteReader& read, World& world, std::string& error);
// The same over a game executable file, laid out and relocated as the boot does.
bool decode_exe(const std::vector<uint8_t>& bytes, World& world, std::string& error);

// Where the mission set-up's walk of the spawn list at `address` ends: the set-up spawns the
// list's first record whatever it holds and goes on record by record to the end word (a first word
// with bit 15 set), so the end is the first such word at address + 10, + 20, ... whose two bytes
// lie before game::level_block_end; none when there is no such word. Wherever the list starts: the
// set-up reaches a list by two signed word offsets from the mission table, which keep it inside the
// game's image (and the walk within a few thousand records). `word(address)` reads the big-endian
// word at a game address: the writer reads through a Mem, the set-up through its own register file.
template <class ReadWord>
std::optional<uint32_t> spawn_walk_end(const ReadWord& word, uint32_t address) {
    for (uint64_t a = uint64_t(address) + kSpawnRecordSize; a + 2 <= game::level_block_end; a += kSpawnRecordSize)
        if (word(uint32_t(a)) & 0x8000) return uint32_t(a);
    return std::nullopt;
}

// Whether the game may hold a spawn list at `address`: the set-up's walk of it ends. The set-up
// walks no other; the world writer refuses a file that takes a level's end away or gives it one.
template <class ReadWord>
bool spawn_list_held(const ReadWord& word, uint32_t address) {
    return spawn_walk_end(word, address).has_value();
}

// ---- text ------------------------------------------------------------------------------------

std::string to_text(const World& world);
// Messages carry "line N: "; the world is emptied first. CR, LF and CRLF all end a line. Records
// keep the line that gave them.
bool from_text(const std::string& text, World& world, std::string& error);
// Messages carry "PATH: line N: "; the world keeps PATH for later messages. Anything but a regular
// file of at most kMaxWorldFile bytes is refused before it is read: "cannot open PATH" (with the
// cause after ": " when the file is there but not readable as text), leaving `world` as it was.
bool load_file(const std::string& path, World& world, std::string& error);
constexpr uint64_t kMaxWorldFile = 64ull << 20;

// ---- checking ----------------------------------------------------------------------------------

// Checks the maps and scripts against what the game can hold. A cell given exactly as the game
// stores it (decoded through `read`) is kept as stored and counted as the game counts it; limits
// the game's own data may exceed (docs/world_format.md) apply only to entries that differ from
// the game's. Messages of records read from text begin with their file and line.
bool validate(const World& world, const ByteReader& read, std::string& error);

}  // namespace world
