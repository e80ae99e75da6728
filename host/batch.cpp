// The model, world and map tools come with the world database, map and model-viewer components;
// until those are part of the build each mode says so and fails.
#include "host/batch.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "amiga/machine.h"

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

int map_dump(amiga::Machine& /*machine*/, const std::string& file) {
    std::fprintf(stderr, "map: cannot write %s: the world database and map are not part of this build yet\n",
                 file.c_str());
    return 1;
}

}  // namespace host
