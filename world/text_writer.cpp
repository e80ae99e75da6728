// The world as "vorn-world 1" text (docs/world_format.md).
#include <cinttypes>
#include <cstdio>
#include <string>

#include "world/internal.h"
#include "world/world.h"

namespace world {

namespace {

// Appends the parts one by one (no temporaries joined with +).
template <class... T>
void cat(std::string& out, const T&... parts) {
    (out.append(parts), ...);
}

// Taking int64_t makes the byte-wide fields print as numbers and not as characters.
std::string num(int64_t v) { return std::to_string(v); }

// The texts stand in the order of the script tables, so table must be a valid index and a
// reordering of the tables must be repeated here.
const char* script_comment(int table) {
    static const char* const comments[kScriptTables] = {
        "per camera class (view heading 60..315 deg, $5aa7e = 1)",
        "per camera class x heading octant",
        "far map A at low altitude: per camera class x cell in sector",
    };
    return comments[table];
}

// The five hex words are the data; the rest is a comment for people, which the reader cuts off at
// '#'. A tmpl of 0028 shows as template 2, a slot of 0203 as slot 3, route 2, and a pos of 0006 as
// pos 3. Editing the decoded part therefore changes nothing.
std::string spawn_text(const Spawn& s) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%04x %04x %04x %04x %04x   # template %d, class $%02x, slot %d, route %d, pos %d",
                  s.tmpl, s.kind, s.slot, s.pos, s.flags, s.tmpl / 20, s.kind & 0xF0, s.slot & 0x7F,
                  (s.slot >> 8) & 0x7F, s.pos >> 1);
    return buf;
}

// Whether reading the position back without sub= would give another subcell.
bool needs_sub(MapId map, const Cell& cell, const Object& o, int64_t x, int64_t z) {
    // A cell is split into 4 by 4 subcells, each 4096 units wide on the near map and 16384 on the
    // others.
    const int64_t square = map == Near ? 16384 : 65536, sub = square / 4;
    const int64_t xr = x - int64_t(cell.x) * square, zr = z - int64_t(cell.z) * square;
    if (xr < 0 || zr < 0 || xr >= square || zr >= square) return true;
    if (map != Near && ((xr % sub) % 4 != 0 || (zr % sub) % 4 != 0)) return true;
    // Subcells are numbered backwards along both axes, so the lowest corner is 15 and the highest
    // 0. On the near map xr = 5000 and zr = 0 give (3 - 1) + 4 * (3 - 0) = 14.
    return (3 - xr / sub) + 4 * (3 - zr / sub) != o.subcell;
}

// Keeps the order of the subcells, which the reader restores digit by digit.
void subcells_text(std::string& out, const std::vector<uint8_t>& subcells) {
    if (subcells.empty()) {
        out += '-';
        return;
    }
    for (uint8_t s : subcells) {
        // One digit each; a byte above 15 becomes a bracketed value the reader refuses, so it can
        // never read back as two subcells.
        if (s < 16) out += "0123456789abcdef"[s];
        else cat(out, "[", num(s), "]");
    }
}

}  // namespace

std::string to_text(const World& world) {
    std::string out;
    out.reserve(1 << 16);
    // Six lines, the empty one included. records_line counts on that number, so a line added or
    // removed here must be matched there.
    out +=
        "vorn-world 1\n"
        "# Corvane Skylance world database (format: docs/world_format.md).\n"
        "# Positions X Z are absolute, in units of 256 world units:\n"
        "#   near map: cell (x z) covers [x*16384, x*16384+16383]\n"
        "#   far maps: sector (x z) covers [x*65536, x*65536+65535], positions multiple of 4\n"
        "\n";

    // Every map gets its line and its closing empty line, even without cells, which records_line
    // also relies on.
    for (int map = 0; map < kMapCount; ++map) {
        cat(out, "map ", kMapName[map], "\n");
        for (const Cell& cell : world.maps[map]) {
            // The hidden mark is written as a comment, so it does not survive reading the text
            // back.
            cat(out, "cell ", num(cell.x), " ", num(cell.z),
                cell.hidden.value ? "   # hidden: its occupancy bit is clear, the game does not draw it\n" : "\n");
            for (const Object& o : cell.objects) {
                if (o.compact) {
                    cat(out, "  objc ", num(o.type), " ", num(o.subcell), " ", num(o.hi), "\n");
                    continue;
                }
                int64_t x, z;
                object_units64(MapId(map), cell, o, x, z);
                cat(out, "  obj ", num(o.type), " ", num(x), " ", num(z));
                // Written only where the position alone would lead the reader to another subcell,
                // which keeps ordinary lines short.
                if (needs_sub(MapId(map), cell, o, x, z)) cat(out, " sub=", num(o.subcell));
                if (o.hi != 0) cat(out, " hi=", num(o.hi));
                out += '\n';
            }
        }
        out += '\n';
    }

    for (int t = 0; t < kScriptTables; ++t) {
        const ScriptTable& table = world.scripts[t];
        cat(out, "scripts ", hex(table.base), "   # ", script_comment(t), "\n");
        // The position in the table is written as the index, which is the running number the
        // reader insists on.
        for (size_t n = 0; n < table.scripts.size(); ++n) {
            cat(out, "script ", num(int64_t(n)));
            for (const ScriptStep& step : table.scripts[n]) {
                cat(out, " ", num(step.neighbour), ":");
                subcells_text(out, step.subcells);
            }
            out += '\n';
        }
        out += '\n';
    }

    out += records_text(world);
    return out;
}

// Gives the number, counted from 1, of the line in to_text's output on which records_text begins,
// without building the text. A map with one cell of two objects adds 2 + 1 + 2 = 5 lines. It must
// change together with any change to the line layout of to_text.
int records_line(const World& world) {
    // The header's six lines, then a `map` line, a line for every cell and object and an empty line
    // for each map, and a `scripts` line, a line for every script and an empty line for each table.
    int line = 6 + 1;
    for (const std::vector<Cell>& cells : world.maps) {
        line += 2;
        for (const Cell& cell : cells) line += 1 + int(cell.objects.size());
    }
    for (const ScriptTable& table : world.scripts) line += 2 + int(table.scripts.size());
    return line;
}

// Makes the part after the maps and scripts, also usable alone. Each spawns or zone line is
// followed directly by its own spawn lines, because the reader adds a spawn to the latest of them.
std::string records_text(const World& world) {
    std::string out;
    out.reserve(1 << 14);
    out += "# mission M VARIANT list=ADDR max=N levels=OFF0,OFF1,OFF2,OFF3 (offsets from the list)\n";
    for (const MissionEntry& e : world.missions)
        cat(out, "mission ", num(e.mission), " ", num(e.variant), " list=", hex(e.list), " max=", num(e.max),
            " levels=", num(e.levels[0]), ",", num(e.levels[1]), ",", num(e.levels[2]), ",", num(e.levels[3]), "\n");

    out += "\n# spawn TMPL KIND SLOT POS FLAGS (hex words, $3d320); lists are patched in place\n";
    for (const SpawnList& l : world.spawn_lists) {
        // The name goes out as a comment only, so a world read back from this text does not get it
        // from here.
        cat(out, "spawns ", hex(l.address), "   # ", l.name, "\n");
        for (const Spawn& s : l.spawns) cat(out, "  spawn ", spawn_text(s), "\n");
    }

    out += "\n# pos INDEX OFFSET: the position table at $3ddc8 (offset from the table, 0 = unused)\n";
    for (size_t i = 0; i < world.positions.size(); ++i)
        cat(out, "pos ", num(int64_t(i)), " ", num(world.positions[i]), "\n");

    out += "\n# wp OFFSET  cell-x cell-z offset-x offset-z height (waypoint records, patched in place)\n";
    for (const Waypoint& w : world.waypoints)
        cat(out, "wp ", num(w.offset), "  ", num(w.cx), " ", num(w.cz), " ", num(w.ox), " ", num(w.oz), " ", num(w.h),
            "\n");

    out += "\n# zone ADDR X1 X2 Z1 Z2 (player cell bounds), then the spawns on entry\n";
    for (const Zone& z : world.zones) {
        cat(out, "zone ", hex(z.address), " ", num(z.x1), " ", num(z.x2), " ", num(z.z1), " ", num(z.z2), "\n");
        for (const Spawn& s : z.spawns) cat(out, "  spawn ", spawn_text(s), "\n");
    }

    out +=
        "\n# newspawn MISSION TMPL KIND SLOT FLAGS CX CZ OX OZ H: an extra object created after\n"
        "# the mission's list (MISSION 0 = all); hex words as in spawn lines, position decimal\n";
    for (const ExtraSpawn& e : world.extras) {
        // The longest line needs 20 characters for keyword and mission, 20 for the hex words, 35
        // for the five 16-bit numbers and one for the line end, well within the buffer.
        char buf[160];
        std::snprintf(buf, sizeof buf, "newspawn %d %04x %04x %04x %04x %d %d %d %d %d\n", e.mission, e.tmpl, e.kind,
                      e.slot, e.flags, e.cx, e.cz, e.ox, e.oz, e.h);
        out += buf;
    }

    out += "\n# scenario object templates ($35f54, read-only): draw model lod lod2 lod3\n";
    // Numbered by place in the vector, whatever index the line had when it was read.
    for (size_t j = 0; j < world.templates.size(); ++j) {
        const Template& t = world.templates[j];
        cat(out, "template ", num(int64_t(j)), " ", hex(t.draw), " ", hex(t.model), " ", hex(t.lod), " ", hex(t.lod2),
            " ", hex(t.lod3), "\n");
    }
    return out;
}

}  // namespace world
