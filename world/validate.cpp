// Checking an edited world's maps and scripts against what the game can hold, before anything is
// written. Some limits the game's own data does not keep (a script step without subcells, say);
// those are checked only on entries that differ from what the game holds, so a dump of the
// unedited game always passes. Objects per subcell are counted as the game's scene build counts
// them in the bytes the writer will store: a cell kept as the game stores it restarts its count
// with every run of one subcell, a changed cell is written grouped by subcell.
#include <string>

#include "world/internal.h"
#include "world/world.h"

namespace world {

namespace {

// The scene build reads one subcell byte of every step and takes the count as signed.
constexpr size_t kMaxStepSubcells = 16;
constexpr size_t kMaxScriptNeighbours = 14;
constexpr int kMaxSubcellObjects = 16;

uint32_t draw_long(const ByteReader& read, uint32_t type) {
    const uint32_t a = game::object_type_table + kTemplateSize * type;
    return uint32_t(read(a)) << 24 | uint32_t(read(a + 1)) << 16 | uint32_t(read(a + 2)) << 8 | read(a + 3);
}

std::string check_cell(const World& world, MapId map, const Cell& cell, bool kept, const ByteReader& read) {
    // Messages are made only for a fault: a world holds thousands of objects.
    const auto at = [&](const Object& o) {
        return where(world, o.line) + kMapName[map] + " cell " + std::to_string(cell.x) + " " + std::to_string(cell.z) +
               ": ";
    };
    if (!kept && cell.objects.size() > size_t(kMaxCellObjects))
        return at(cell.objects[size_t(kMaxCellObjects)]) + "more than " + std::to_string(kMaxCellObjects) +
               " objects (the game reads no further)";
    int in_entry[16] = {};
    int last = -1;
    for (const Object& o : cell.objects) {
        if (o.type <= 15) return at(o) + "type " + std::to_string(o.type) + " is a scenario slot (use 16..127)";
        if (draw_long(read, o.type) == 0) return at(o) + "type " + std::to_string(o.type) + " has no model";
        if (o.subcell == 15 && o.hi == 15) {
            if (o.compact) return at(o) + "compact subcell 15 / pos 15 would read as the end marker";
            if (!kept) return at(o) + "subcell 15 / hi 15 would read as the end marker";
        }
        const int s = o.subcell & 15;
        if (kept && s != last) in_entry[s] = 0;
        last = s;
        if (++in_entry[s] > kMaxSubcellObjects) return at(o) + "more than 16 objects in subcell " + std::to_string(s);
    }
    return {};
}

}  // namespace

bool validate(const World& world, const ByteReader& read, std::string& error) {
    // The game's own world, when it can be read, tells the edited entries from the game's.
    World game;
    std::string ignored;
    const bool have_game = decode(read, game, ignored);
    if (!have_game) game = World{};

    for (int m = 0; m < kMapCount; ++m) {
        const std::vector<Cell>& cells = world.maps[m];
        const GameCells own(game.maps[m]);
        for (size_t i = 0; i < cells.size(); ++i) {
            const Cell& cell = cells[i];
            if (i > 0 && cells[i - 1].x == cell.x && cells[i - 1].z == cell.z) {
                error = where(world, cell.line) + kMapName[m] + " cell " + std::to_string(cell.x) + " " +
                        std::to_string(cell.z) + ": given twice";
                return false;
            }
            const std::string message = check_cell(world, MapId(m), cell, own.kept(cell), read);
            if (!message.empty()) {
                error = message;
                return false;
            }
        }
    }

    for (int t = 0; t < kScriptTables; ++t) {
        if (!world.have_scripts[t]) continue;
        const auto& scripts = world.scripts[t].scripts;
        if (scripts.size() != size_t(kScriptCount[t])) {
            error = where(world, world.scripts[t].line) + "script table $" + hex(kScriptBase[t]) + " needs " +
                    std::to_string(kScriptCount[t]) + " scripts";
            return false;
        }
        const auto* game_scripts = have_game ? &game.scripts[t].scripts : nullptr;
        for (size_t k = 0; k < scripts.size(); ++k) {
            const auto& steps = scripts[k];
            if (steps.size() > kMaxScriptNeighbours) {
                error = where(world, steps[kMaxScriptNeighbours].line) +
                        "script with more than 14 neighbour cells ($30290 limit)";
                return false;
            }
            const std::vector<ScriptStep>* own =
                game_scripts && k < game_scripts->size() ? &(*game_scripts)[k] : nullptr;
            for (size_t j = 0; j < steps.size(); ++j) {
                const ScriptStep& step = steps[j];
                for (uint8_t s : step.subcells)
                    if (s > 15) {
                        error = where(world, step.line) + "script subcell > 15";
                        return false;
                    }
                const bool edited = !own || j >= own->size() || (*own)[j] != step;
                if (edited && (step.subcells.empty() || step.subcells.size() > kMaxStepSubcells)) {
                    error = where(world, step.line) + "script table $" + hex(kScriptBase[t]) + " script " +
                            std::to_string(k) + ": a step needs 1..16 subcells";
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace world
