// The batch modes on the booted game: the world dump and the edited world use the world database,
// the map dump the world database and the water polygons, the model dump the model viewer's
// decoder on the executable of the disk image.
#include "host/batch.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "amiga/write_file.h"
#include "host/emulation.h"
#include "mesh_viewer/model.h"
#include "remaster/terrain.h"
#include "world/world.h"

namespace host {

// Models come from the executable on the disk image, not from machine memory. The front end calls
// this before it applies an edited world.
int mesh_dump(Emulation& machine, const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // The test is on the folder itself, not on `ec`, so one that already exists is accepted.
    if (!std::filesystem::is_directory(dir)) {
        std::fprintf(stderr, "mesh-dump: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    // Empty for an unpacked folder too, although the game boots from one.
    const std::vector<uint8_t> exe = machine.executable();
    if (exe.empty()) {
        std::fprintf(stderr, "mesh-dump: needs the game's disk image with its 'Torvane Skylance' executable\n");
        return 1;
    }
    size_t written = 0;
    if (!mesh_viewer::dump_models(exe, dir, &written)) {
        // A partial dump also returns 1: with `written` at 1 the message says "only 1 picture
        // written", and nothing here removes that picture.
        if (written == 0) std::fprintf(stderr, "mesh-dump: no models written to %s\n", dir.c_str());
        else
            std::fprintf(stderr, "mesh-dump: only %zu picture%s written to %s\n", written, written == 1 ? "" : "s",
                         dir.c_str());
        return 1;
    }
    return 0;
}

bool apply_world(Emulation& machine, const std::string& file) {
    world::World w;
    std::string error;
    // The `||` stops at the first failure, so a file that does not load never reaches the machine,
    // and `error` holds the message of the step that failed.
    if (!world::load_file(file, w, error) || !machine.apply_world(w, error)) {
        std::fprintf(stderr, "world: %s\n", error.c_str());
        return false;
    }
    std::fprintf(stderr, "world: using %s\n", file.c_str());
    return true;
}

// Reads the world back from machine memory, so after apply_world the dump shows the edited world.
// A failed decode returns before the output file is touched.
int world_dump(Emulation& machine, const std::string& file) {
    world::World w;
    std::string error;
    if (!world::decode(world::machine_reader(machine.memory()), w, error)) {
        std::fprintf(stderr, "world: %s\n", error.c_str());
        return 1;
    }
    const std::string text = world::to_text(w);
    std::string cause;
    if (!amiga::write_file(file, text.data(), text.size(), cause)) {
        std::fprintf(stderr, "world: cannot write %s: %s\n", file.c_str(), cause.c_str());
        return 1;
    }
    return 0;
}

// The world and the water are decoded through one reader over the same memory, so an edited world
// applied earlier shows in the map.
int map_dump(Emulation& machine, const std::string& file) {
    const world::ByteReader read = world::machine_reader(machine.memory());
    world::World world;
    std::string error;
    if (!world::decode(read, world, error)) {
        std::fprintf(stderr, "map: %s\n", error.c_str());
        return 1;
    }
    auto water = std::make_unique<terrain::Terrain>();
    terrain::decode(read, *water);
    std::string cause;
    if (!terrain::write_map(*water, &world, file, 1024, &cause)) {
        std::fprintf(stderr, "map: cannot write %s: %s\n", file.c_str(), cause.c_str());
        return 1;
    }
    return 0;
}

}  // namespace host
