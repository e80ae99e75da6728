// The batch modes on the booted game: the world dump and the edited world use the world database,
// the map dump the world database and the water polygons, the model dump the model viewer's
// decoder on the executable of the disk image.
#include "host/batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "amiga/machine.h"
#include "mesh_viewer/model.h"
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
    const std::vector<uint8_t> exe = machine.disk_read(amiga::Machine::kExeName);
    if (exe.empty()) {
        std::fprintf(stderr, "mesh-dump: needs the game's disk image with its 'Torvane Skylance' executable\n");
        return 1;
    }
    if (!mesh_viewer::dump_models(exe, dir)) {
        std::fprintf(stderr, "mesh-dump: no models written to %s\n", dir.c_str());
        return 1;
    }
    return 0;
}

bool apply_world(amiga::Machine& machine, const std::string& file) {
    world::World w;
    std::string error;
    if (!world::load_file(file, w, error) || !world::apply(machine, w, error)) {
        std::fprintf(stderr, "world: %s\n", error.c_str());
        return false;
    }
    std::fprintf(stderr, "world: using %s\n", file.c_str());
    return true;
}

namespace {

// Writes `text` to a temporary file beside `file` and renames it over `file`, so a failed write
// never leaves a cut-off file in its place. Empty on success, else the cause.
std::string write_replacing(const std::string& file, const std::string& text) {
    const std::filesystem::path target(file);
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
    std::string name = ".";
    name.append(target.filename().string()).append(".XXXXXX");
    std::string tmp = (dir / name).string();
    const int fd = mkstemp(tmp.data());
    if (fd < 0) return std::strerror(errno);
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        const std::string cause = std::strerror(errno);
        close(fd);
        std::remove(tmp.c_str());
        return cause;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
    std::string cause = written ? "" : std::strerror(errno);
    if (std::fclose(f) != 0 && cause.empty()) cause = std::strerror(errno);
    // mkstemp makes the file readable by its owner only; give it the usual permissions.
    if (cause.empty()) {
        const mode_t mask = umask(0);
        umask(mask);
        std::error_code ec;
        std::filesystem::permissions(tmp, static_cast<std::filesystem::perms>(0666 & ~mask), ec);
    }
    if (cause.empty() && std::rename(tmp.c_str(), file.c_str()) != 0) cause = std::strerror(errno);
    if (!cause.empty()) std::remove(tmp.c_str());
    return cause;
}

}  // namespace

int world_dump(amiga::Machine& machine, const std::string& file) {
    world::World w;
    std::string error;
    if (!world::decode(world::machine_reader(machine), w, error)) {
        std::fprintf(stderr, "world: %s\n", error.c_str());
        return 1;
    }
    const std::string cause = write_replacing(file, world::to_text(w));
    if (!cause.empty()) {
        std::fprintf(stderr, "world: cannot write %s: %s\n", file.c_str(), cause.c_str());
        return 1;
    }
    return 0;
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
