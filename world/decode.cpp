// Reading the object maps and visibility scripts out of game memory, and the same over an
// executable file laid out as the boot lays it out.
#include <algorithm>
#include <string>
#include <vector>

#include "amiga/hunk.h"
#include "world/internal.h"
#include "world/world.h"

namespace world {

namespace {

// Walks one cell's list until a record starts with $FF, so no object can have both nibbles of its
// first byte at 15. The first byte packs the subcell low and hi above it, the second the type with
// bit 7 as the compact flag: $35 $82 gives subcell 5, hi 3, type 2, compact.
bool decode_objects(const ByteReader& read, const Mem& mem, uint32_t address, std::vector<Object>& out,
                    std::string& error) {
    for (;;) {
        const uint8_t b0 = read(address);
        if (b0 == 0xFF) return true;
        const uint8_t b1 = read(address + 1);
        Object o;
        o.subcell = b0 & 15;
        o.hi = b0 >> 4;
        o.type = b1 & 127;
        o.compact = (b1 & 0x80) != 0;
        if (o.compact) {
            // A compact record is just these two bytes; dx and dz keep the defaults of Object. A
            // full one adds two signed words, 6 bytes in all.
            address += 2;
        } else {
            o.dx = int16_t(mem.w(address + 2));
            o.dz = int16_t(mem.w(address + 4));
            address += 6;
        }
        out.push_back(o);
        // Bounds the walk when no $FF turns up; a list of exactly kMaxCellObjects is still
        // accepted.
        if (out.size() > size_t(kMaxCellObjects)) {
            error = "cell list at $" + hex(address) + " is not terminated";
            return false;
        }
    }
}

// Each row word is an offset from the map's base to that row's list: a byte count c, c/2 cell x
// words, then c/2 longs holding the objects' addresses. With c = 6 the x words lie at list + 2, 4
// and 6 and the longs at list + 8, 12 and 16.
bool decode_map(const ByteReader& read, const Mem& mem, int map, World& world, std::string& error) {
    const uint32_t base = kMapBase[map];
    for (int z = 0; z < kRows; ++z) {
        const int16_t k = int16_t(mem.w(base + 2 * uint32_t(z)));
        if (k <= 0) {
            error = std::string(kMapName[map]) + ": row " + std::to_string(z) + " has offset <= 0";
            return false;
        }
        const uint32_t list = base + uint32_t(k);
        const int16_t c = int16_t(mem.w(list));
        // A row without cells is valid and adds nothing, unlike a bad row offset, which fails the
        // decode.
        if (c < 0 || c / 2 == 0) continue;
        const int n = c / 2;
        for (int j = 0; j < n; ++j) {
            Cell cell;
            cell.x = int16_t(mem.w(list + 2 + 2 * uint32_t(j)));
            cell.z = z;
            const uint32_t objects = mem.l(list + 2 + uint32_t(c) + 4 * uint32_t(j));
            if (!decode_objects(read, mem, objects, cell.objects, error)) return false;
            // The occupancy bits span x 0..127, 32 to a long, so x = 37 tests bit 5. A clear bit
            // under a cell that has objects marks it hidden; empty or outlying cells keep the
            // default.
            if (!cell.objects.empty() && cell.x >= 0 && cell.x < 128) {
                const uint32_t bits = mem.l(occupancy_long(map, cell.x, z));
                cell.hidden.value = !((bits >> (cell.x & 31)) & 1);
            }
            world.maps[map].push_back(std::move(cell));
        }
    }
    world.have_map[map] = true;
    return true;
}

bool decode_scripts(const ByteReader& read, const Mem& mem, int table, World& world, std::string& error) {
    ScriptTable& t = world.scripts[table];
    t.base = kScriptBase[table];
    for (int e = 0; e < kScriptCount[table]; ++e) {
        const int16_t n = int16_t(mem.w(t.base + 2 * uint32_t(e)));
        if (n <= 0) {
            error = "script table $" + hex(t.base) + " entry " + std::to_string(e) + ": bad offset";
            return false;
        }
        std::vector<ScriptStep> script;
        uint32_t at = t.base + uint32_t(n);
        // A step is a neighbour byte, a count k and k subcells, so k = 3 moves on 5 bytes. A byte
        // with bit 7 set ends the script; reaching kMaxScriptSteps also ends it, without an error.
        while (script.size() < size_t(kMaxScriptSteps)) {
            const uint8_t p = read(at);
            if (p & 0x80) break;
            const uint8_t k = read(at + 1);
            ScriptStep step;
            step.neighbour = p;
            for (uint32_t i = 0; i < k; ++i) step.subcells.push_back(read(at + 2 + i));
            script.push_back(std::move(step));
            at += 2 + uint32_t(k);
        }
        t.scripts.push_back(std::move(script));
    }
    world.have_scripts[table] = true;
    return true;
}

}  // namespace

// Starts from an empty world, so nothing of the caller's old one survives. On failure the world
// holds whatever was decoded up to then, and have_map and have_scripts are set just for the tables
// that were read whole.
bool decode(const ByteReader& read, World& world, std::string& error) {
    world = World{};
    const Mem mem{read};
    for (int map = 0; map < kMapCount; ++map)
        if (!decode_map(read, mem, map, world, error)) return false;
    for (int table = 0; table < kScriptTables; ++table)
        if (!decode_scripts(read, mem, table, world, error)) return false;
    decode_missions(mem, world);
    return true;
}

bool decode_exe(const std::vector<uint8_t>& bytes, World& world, std::string& error) {
    amiga::HunkFile exe;
    if (!exe.parse(bytes)) {
        error = "not a hunk executable";
        return false;
    }
    // The boot's own checks: the layout fits the 8 MB of RAM and every relocation names an
    // existing hunk and leaves its long inside its own hunk, so the image below is never
    // written outside its bounds.
    const std::string why = exe.unplaceable(game::load_base, kRamSize, 0);
    if (!why.empty()) {
        error = why.find("relocation") != std::string::npos ? "bad relocation (" + why + ")" : why;
        return false;
    }
    std::vector<uint32_t> start;
    uint32_t cursor = game::load_base;
    for (const amiga::Hunk& h : exe.hunks) {
        // Every hunk's data starts 8 bytes past the cursor: with a first hunk of $100 bytes, the
        // first two start at load_base + 8 and load_base + $110.
        start.push_back(cursor + 8);
        cursor += 8 + h.size;
    }
    // The image begins at address 0, so game addresses index it directly. The zero fill also
    // stands for the part of a hunk its data does not cover.
    std::vector<uint8_t> image(cursor, 0);
    for (size_t k = 0; k < exe.hunks.size(); ++k) {
        const amiga::Hunk& h = exe.hunks[k];
        const size_t n = std::min<size_t>(h.data.size(), h.size);
        std::copy_n(h.data.begin(), n, image.begin() + start[k]);
    }
    // Runs after the copy, since it adds the target hunk's start to the big-endian long already in
    // place: $10 aimed at a hunk at load_base + 8 becomes load_base + $18.
    for (size_t k = 0; k < exe.hunks.size(); ++k)
        for (const auto& [target, offsets] : exe.hunks[k].relocs)
            for (uint32_t o : offsets) {
                uint8_t* p = image.data() + start[k] + o;
                uint32_t v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
                v += start[target];
                p[0] = uint8_t(v >> 24);
                p[1] = uint8_t(v >> 16);
                p[2] = uint8_t(v >> 8);
                p[3] = uint8_t(v);
            }
    return decode(image_reader(image), world, error);
}

}  // namespace world
