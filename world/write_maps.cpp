// The object maps and script tables written into the game: object lists in a block off the top of
// free memory, row cell lists in the game's fixed map area, scripts inside their own spaces. Bytes
// that are identical are stored once and shared.
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "world/writer.h"

namespace world {

namespace {

// The far maps' drawing covers sectors 0..30 only.
constexpr int32_t kFarDrawn = 30;

bool same_cells(std::vector<Cell> a, std::vector<Cell> b) {
    auto by_place = [](const Cell& p, const Cell& q) { return p.z != q.z ? p.z < q.z : p.x < q.x; };
    std::stable_sort(a.begin(), a.end(), by_place);
    std::stable_sort(b.begin(), b.end(), by_place);
    return a == b;
}

void set_occupied(Journal& m, int map, int32_t x, int32_t z, bool on) {
    if (x < 0 || x > 127 || z < 0 || z > 127) return;
    const uint32_t a = occupancy_long(map, x, z);
    const uint32_t bit = 1u << (x & 31);
    const uint32_t old = m.read32(a);
    const uint32_t now = on ? old | bit : old & ~bit;
    if (now != old) m.write32(a, now);
}

// A cell's object list: one entry per object, then $FF. A cell kept as the game stored it keeps
// its order, so its bytes are the game's own. Any other cell is grouped by subcell, in ascending
// subcell order (stored order within a group): the scene build restarts a subcell's grid entry
// whenever that subcell comes back, and would draw only its last run; and a full subcell's end
// byte falls on the first byte of the next subcell's entry, which must be filled after it.
std::vector<uint8_t> cell_bytes(const Cell& cell, bool kept) {
    std::vector<const Object*> order;
    for (const Object& o : cell.objects) order.push_back(&o);
    if (!kept)
        std::stable_sort(order.begin(), order.end(),
                         [](const Object* a, const Object* b) { return (a->subcell & 15) < (b->subcell & 15); });
    std::vector<uint8_t> out;
    for (const Object* o : order) {
        out.push_back(uint8_t((o->hi & 15) << 4 | (o->subcell & 15)));
        out.push_back(uint8_t((o->compact ? 0x80 : 0) | (o->type & 127)));
        if (!o->compact) {
            out.push_back(uint8_t(uint16_t(o->dx) >> 8));
            out.push_back(uint8_t(o->dx));
            out.push_back(uint8_t(uint16_t(o->dz) >> 8));
            out.push_back(uint8_t(o->dz));
        }
    }
    out.push_back(0xFF);
    return out;
}

using Kept = std::array<std::vector<bool>, kMapCount>;

// The file's maps put in place of the game's, with occupancy bits: a cell the scene build finds
// with a clear bit is skipped, one whose bit is set but is missing from its row stops it. So a cell
// that gains its first objects sets its bit, a cell emptied or removed clears it, and every other
// cell keeps the game's bit. Returns, by map and cell, whether the cell is the game's as stored.
Kept take_maps(Journal& machine, const World& world, bool speak, World& game) {
    Kept kept;
    for (int m = 0; m < kMapCount; ++m) {
        if (!world.have_map[m]) {
            kept[m].assign(game.maps[m].size(), true);
            continue;
        }
        const GameCells before(game.maps[m]), after(world.maps[m]);
        for (const Cell& c : game.maps[m])
            if (!after.find(c.x, c.z)) set_occupied(machine, m, c.x, c.z, false);
        for (const Cell& c : world.maps[m]) {
            kept[m].push_back(before.kept(c));
            if (after.find(c.x, c.z) != &c) continue;  // a repeat, which validation refuses
            const Cell* was = before.find(c.x, c.z);
            const bool had = was && !was->objects.empty();
            if (!had && !c.objects.empty()) set_occupied(machine, m, c.x, c.z, true);
            if (had && c.objects.empty()) set_occupied(machine, m, c.x, c.z, false);
            if (speak && m != Near && !kept[m].back() && (c.x > kFarDrawn || c.z > kFarDrawn))
                std::fprintf(stderr, "world: %s%s cell %d %d: the game draws far sectors 0..%d only\n",
                             where(world, c.line).c_str(), kMapName[m], c.x, c.z, kFarDrawn);
        }
        game.maps[m] = world.maps[m];
    }
    return kept;
}

// Every cell's object list written once into a block off the top of free memory (identical bytes
// are stored once); `address` gets each cell's list by map and cell. 0 when there is no memory.
uint32_t write_object_lists(Journal& machine, const World& maps, const Kept& kept,
                            std::array<std::vector<uint32_t>, kMapCount>& address) {
    // Keyed by the bytes as a string: ordered maps of byte vectors trip a false gcc warning.
    std::map<std::string, uint32_t> pool;
    std::vector<const std::string*> order;
    uint32_t total = 0;
    for (int m = 0; m < kMapCount; ++m)
        for (size_t i = 0; i < maps.maps[m].size(); ++i) {
            const Cell& c = maps.maps[m][i];
            const std::vector<uint8_t> bytes = cell_bytes(c, i < kept[m].size() && kept[m][i]);
            auto [it, fresh] = pool.emplace(std::string(bytes.begin(), bytes.end()), total);
            if (fresh) {
                order.push_back(&it->first);
                total += uint32_t(it->first.size());
            }
            address[m].push_back(it->second);
        }
    const uint32_t block = machine.reserve_top(std::max<uint32_t>(total, 8));
    if (block == 0) return 0;
    for (const auto* bytes : order) {
        uint32_t a = block + pool[*bytes];
        for (char b : *bytes) machine.write8(a++, uint8_t(b));
    }
    for (auto& cells : address)
        for (uint32_t& a : cells) a += block;
    return block;
}

// The row cell lists of all three maps in the map area (an identical row in any map shares one)
// and the row tables leading to them.
bool write_rows(Journal& machine, const World& maps, const std::array<std::vector<uint32_t>, kMapCount>& address,
                std::string& error) {
    machine.write16(game::map_row_area, 0xFFFF);
    uint32_t cursor = game::map_row_area + 2;
    std::map<std::vector<uint32_t>, uint32_t> rows;
    for (int m = 0; m < kMapCount; ++m) {
        const std::vector<Cell>& cells = maps.maps[m];
        for (int z = 0; z < kRows; ++z) {
            std::vector<size_t> in_row;
            for (size_t i = 0; i < cells.size(); ++i)
                if (cells[i].z == z) in_row.push_back(i);
            uint32_t list = game::map_row_area;
            if (!in_row.empty()) {
                std::stable_sort(in_row.begin(), in_row.end(),
                                 [&](size_t a, size_t b) { return cells[a].x < cells[b].x; });
                std::vector<uint32_t> key;
                for (size_t i : in_row) key.push_back(uint32_t(cells[i].x));
                for (size_t i : in_row) key.push_back(address[m][i]);
                const auto seen = rows.find(key);
                if (seen != rows.end()) {
                    list = seen->second;
                } else {
                    const uint32_t n = uint32_t(in_row.size());
                    if (uint64_t(cursor) + 2 + 6 * uint64_t(n) > game::map_row_area_end) {
                        error = "map rows need more than the " +
                                std::to_string(game::map_row_area_end - game::map_row_area) +
                                " bytes of hunk 66 (fewer distinct rows/cells per row needed)";
                        return false;
                    }
                    machine.write16(cursor, uint16_t(2 * n));
                    for (uint32_t j = 0; j < n; ++j) {
                        machine.write16(cursor + 2 + 2 * j, uint16_t(key[j]));
                        machine.write32(cursor + 2 + 2 * n + 4 * j, key[n + j]);
                    }
                    rows.emplace(std::move(key), cursor);
                    list = cursor;
                    cursor += 2 + 6 * n;
                }
            }
            machine.write16(kMapBase[m] + 2 * uint32_t(z), uint16_t(list - kMapBase[m]));
        }
    }
    return true;
}

std::vector<uint8_t> script_bytes(const std::vector<ScriptStep>& steps) {
    std::vector<uint8_t> out;
    for (const ScriptStep& s : steps) {
        out.push_back(s.neighbour);
        out.push_back(uint8_t(s.subcells.size()));
        out.insert(out.end(), s.subcells.begin(), s.subcells.end());
    }
    out.push_back(0xFF);
    return out;
}

bool rebuild_scripts(Journal& machine, const World& world, int t, std::string& error) {
    const uint32_t base = kScriptBase[t];
    const uint32_t limit = t + 1 < kScriptTables ? kScriptBase[t + 1] : game::script_table_end;
    const int count = kScriptCount[t];
    uint32_t cursor = base + 2 * uint32_t(count);
    std::map<std::string, uint32_t> written;
    for (int k = 0; k < count; ++k) {
        const std::vector<uint8_t> script = script_bytes(world.scripts[t].scripts[size_t(k)]);
        std::string bytes(script.begin(), script.end());
        uint32_t address;
        const auto seen = written.find(bytes);
        if (seen != written.end()) {
            address = seen->second;
        } else {
            if (uint64_t(cursor) + bytes.size() > limit) {
                error = where(world, world.scripts[t].line) + "script table $" + hex(base) + " does not fit into its " +
                        std::to_string(limit - base) + " bytes";
                return false;
            }
            for (size_t i = 0; i < bytes.size(); ++i) machine.write8(cursor + uint32_t(i), uint8_t(bytes[i]));
            address = cursor;
            cursor += uint32_t(bytes.size());
            written.emplace(std::move(bytes), address);
        }
        machine.write16(base + 2 * uint32_t(k), uint16_t(address - base));
    }
    return true;
}

}  // namespace

bool write_maps(Journal& machine, const World& world, bool speak, std::string& error) {
    if (!world.have_map[0] && !world.have_map[1] && !world.have_map[2]) return true;
    World game;
    if (!decode(machine.reader(), game, error)) return false;
    bool changed = false;
    for (int m = 0; m < kMapCount; ++m)
        if (world.have_map[m] && !same_cells(world.maps[m], game.maps[m])) changed = true;
    if (!changed) return true;

    const Kept kept = take_maps(machine, world, speak, game);
    std::array<std::vector<uint32_t>, kMapCount> address;
    if (write_object_lists(machine, game, kept, address) == 0) {
        error = "no memory for the cell lists";
        return false;
    }
    return write_rows(machine, game, address, error);
}

bool write_scripts(Journal& machine, const World& world, std::string& error) {
    World game;
    std::string ignored;
    const bool have_game = decode(machine.reader(), game, ignored);
    for (int t = 0; t < kScriptTables; ++t) {
        if (!world.have_scripts[t]) continue;
        // An unchanged table keeps the game's own bytes.
        if (have_game && game.scripts[t].scripts == world.scripts[t].scripts) continue;
        if (!rebuild_scripts(machine, world, t, error)) return false;
    }
    return true;
}

}  // namespace world
