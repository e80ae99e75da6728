// The batch tools on the booted game: the top-down map; the model and world tools come with the
// model-viewer and world components, and until those are part of the build each says so and fails.
#include "host/batch.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "amiga/machine.h"
#include "remaster/terrain.h"
#include "world/world.h"

namespace host {

int mesh_dump(amiga::Machine& machine, const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir)) {
        std::fprintf(stderr, "mesh-dump: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    if (machine.disk_read("Torvane Skylance").empty()) {
        std::fprintf(stderr, "mesh-dump: needs the game's disk image with its 'Torvane Skylance' executable\n");
        return 1;
    }
    std::fprintf(stderr, "mesh-dump: the model decoder is not part of this build yet\n");
    return 1;
}

bool apply_world(amiga::Machine& /*machine*/, const std::string& file) {
    std::fprintf(stderr, "world: cannot use %s: the world database is not part of this build yet\n", file.c_str());
    return false;
}

int world_dump(amiga::Machine& /*machine*/, const std::string& file) {
    std::fprintf(stderr, "world: cannot write %s: the world database is not part of this build yet\n", file.c_str());
    return 1;
}

int map_dump(amiga::Machine& machine, const std::string& file) {
    const world::ByteReader read = world::machine_reader(machine);
    world::World world;
    std::string error;
    if (!world::decode(read, world, error)) {
        std::fprintf(stderr, "map: %s\n", error.c_str());
        return 1;
    }
    auto water = std::make_unique<terrain::Terrain>();
    terrain::decode(read, *water);
    if (!terrain::write_map(*water, &world, file, 1024)) {
        std::fprintf(stderr, "map: %s\n", "cannot write");
        return 1;
    }
    return 0;
}

}  // namespace host
