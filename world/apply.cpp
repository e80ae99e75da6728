// Writing an edited world into the booted game before it runs: the object maps are rebuilt (object
// lists in a block off the top of free memory, row cell lists in the game's fixed map area), the
// script tables inside their own spaces, and missions, spawn lists, zones, positions and waypoints
// are patched in place. What equals the game's is not stored again, so an unedited dump applies
// without changing a byte. The passes run here in order; each lives in the file of its concern.
#include "world/apply.h"

#include <cstdio>
#include <string>

#include "amiga/fnv1a.h"
#include "amiga/machine.h"
#include "world/writer.h"

namespace world {

// The game's fixed addresses hold only where the boot puts the first hunk's segment header, and
// the data library lays executables out in the same RAM.
static_assert(game::load_base == amiga::Machine::kLoadBase);
static_assert(kRamSize == amiga::Machine::kRamSize);

namespace {

bool mission_setup_native_on(const amiga::Machine& machine) {
    const size_t i = (native::game::mission_setup_3cf0e - amiga::Machine::kLoadBase) / 2;
    return machine.native_mode != 0 && i < machine.native_table.size() && machine.native_table[i] != nullptr;
}

}  // namespace

// Patches the mission table, spawn lists, zones, positions and waypoints in place, then holds every
// word a line wrote into another record to that record's checks.
bool write_records(Journal& machine, const World& world, const World& game, const GameWalks& before, bool speak,
                   Stores& stores, World& written, std::string& error) {
    RecordWrite w(machine, world, game, before, stores, error);
    if (!patch_records(w) || !check_words_in_other_records(w) || !check_route_ends(w)) return false;
    std::string why;
    if (!decode(machine.reader(), written, why))
        return w.fail(SourceLine{}, "the written world does not read back: it does not decode: " + why);
    return check_dump_bounds(w, written) && check_levels(w, written, speak);
}

bool write_world(Journal& machine, const World& world, const GameWalks& before, bool speak, Written& out,
                 std::string& error) {
    if (!write_maps(machine, world, speak, error) || !write_scripts(machine, world, error)) return false;
    out.records = machine.mark();
    if (!decode(machine.reader(), out.game, error)) return false;
    return write_records(machine, world, out.game, before, speak, out.stores, out.world, error);
}

bool apply(amiga::Machine& machine, const World& world, std::string& error) {
    const ByteReader read = machine_reader(machine);
    if (!validate(world, read, error)) return false;
    // The game's own levels and walks, before the file's first write: any write may move a walk.
    const GameWalks before = game_walks(Mem{read});
    // What save states know this world by.
    const std::string text = to_text(world);
    machine.world_id = amiga::fnv1a64(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    Journal journal(machine);
    Written written;
    if (!write_world(journal, world, before, true, written, error)) return false;
    if (!reads_back(journal, world, before, written, error)) return false;

    g_kept.extras = world.extras;
    if (g_kept.extras.empty()) return true;
    g_kept.record = machine.reserve_top(16);
    if (g_kept.record == 0 || machine.read16(game::position_table + 2) == 0) {
        error = "newspawn: no memory / position table";
        return false;
    }
    if (!mission_setup_native_on(machine))
        std::fprintf(stderr,
                     "world: the mission set-up native is not installed, so the %zu newspawn line(s) create nothing\n",
                     g_kept.extras.size());
    return true;
}

}  // namespace world
