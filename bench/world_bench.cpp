// The world database on a world at the game's limits: 160 near cells of 100 objects filling the
// 1080 bytes of row lists, script tables close to their spaces, all missions, positions and
// waypoints. Decode, to_text, from_text, and validate + apply of an edited copy (every object
// moved, every script changed), each on its own; and the program's whole start with that copy as
// its world file (boot from the disk image, read and apply the file, dump the world).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "run_program.h"

#include "amiga/machine.h"
#include "tests/fixtures/world_image.h"
#include "world/apply.h"
#include "world/world.h"

namespace {

world::World full_world() {
    world::World w = fixtures::sample_world();
    auto& near = w.maps[world::Near];
    near.clear();
    // 20 rows of 8 cells: 20 x 50 bytes of row lists.
    for (int z = 0; z < 20; ++z)
        for (int x = 0; x < 8; ++x) {
            world::Cell c{x * 3, z * 5, {}};
            for (int k = 0; k < 100; ++k)
                c.objects.push_back(world::Object{uint8_t(k % 16), uint8_t(16 + (k + x + z) % 100), k % 5 == 0,
                                                  uint8_t(k % 5 == 0 ? k % 15 : 0), int16_t(k % 5 == 0 ? 0 : 17 * k),
                                                  int16_t(k % 5 == 0 ? 0 : 4000 - 13 * k)});
            near.push_back(std::move(c));
        }
    auto steps = [](int n, int k, int seed) {
        std::vector<world::ScriptStep> s;
        for (int i = 0; i < n; ++i) {
            world::ScriptStep step{uint8_t((i + seed) % 21), {}};
            for (int j = 0; j < k; ++j) step.subcells.push_back(uint8_t((i * 7 + j + seed) % 16));
            s.push_back(std::move(step));
        }
        return s;
    };
    // 4 x 144 of 602 bytes, 32 x 89 of 2978, 4 x 56 + 1 of 242.
    for (int k = 0; k < 4; ++k) w.scripts[0].scripts[size_t(k)] = steps(13, 9, k);
    for (int k = 0; k < 32; ++k) w.scripts[1].scripts[size_t(k)] = steps(8, 9, k);
    for (int k = 0; k < 64; ++k) w.scripts[2].scripts[size_t(k)] = k < 4 ? steps(5, 9, k) : steps(0, 0, 0);
    // Routes 4..37 of two waypoints each, through the rest of hunk 27.
    for (int p = 4; p < 38; ++p) {
        const uint16_t off = uint16_t(0x500 + 30 * (p - 4));
        w.positions[size_t(p)] = off;
        w.waypoints.push_back({off, int16_t(p), 3, 4, 5, 6});
        w.waypoints.push_back({uint16_t(off + 10), 7, int16_t(p), 9, 10, 11});
    }
    return w;
}

struct Setup {
    world::World world = full_world();
    fixtures::WorldImage image = fixtures::lay_world(world);
    std::unique_ptr<amiga::Machine> machine = std::make_unique<amiga::Machine>();
    std::string text;
    world::World edited;
    Setup() {
        image.write_to(*machine);
        world::World decoded;
        std::string error;
        if (!world::decode(world::machine_reader(*machine), decoded, error)) throw std::runtime_error(error);
        text = world::to_text(decoded);
        if (!world::from_text(text, edited, error)) throw std::runtime_error(error);
        for (auto& c : edited.maps[world::Near])
            for (auto& o : c.objects)
                if (!o.compact) o.dx = int16_t(o.dx + 1);
        for (auto& t : edited.scripts)
            for (auto& s : t.scripts)
                for (auto& step : s) step.neighbour = uint8_t((step.neighbour + 1) % 21);
        for (auto& m : edited.missions) m.max = int16_t(m.max + 1);
        for (auto& wp : edited.waypoints) wp.h = int16_t(wp.h + 1);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_Decode(benchmark::State& state) {
    Setup& s = setup();
    const world::ByteReader read = world::machine_reader(*s.machine);
    for (auto _ : state) {
        world::World w;
        std::string error;
        if (!world::decode(read, w, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(w);
    }
}

void BM_ToText(benchmark::State& state) {
    Setup& s = setup();
    world::World w;
    std::string error;
    world::decode(world::machine_reader(*s.machine), w, error);
    for (auto _ : state) benchmark::DoNotOptimize(world::to_text(w));
    state.counters["bytes"] = double(s.text.size());
}

void BM_FromText(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        world::World w;
        std::string error;
        if (!world::from_text(s.text, w, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(w);
    }
}

void BM_ValidateApply(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        state.PauseTiming();
        s.image.write_to(*s.machine);
        state.ResumeTiming();
        std::string error;
        if (!world::apply(*s.machine, s.edited, error)) state.SkipWithError(error.c_str());
    }
}

// `vorn DISK --world FILE --world-dump OUT`, as a player starts it, in a folder of its own.
void BM_WorldStart(benchmark::State& state) {
    Setup& s = setup();
    const testrun::TempDir dir("world-bench");
    const std::vector<uint8_t> disk = s.image.adf();
    testrun::write_file(dir / "game.adf", std::string(disk.begin(), disk.end()));
    testrun::write_file(dir / "edited.txt", world::to_text(s.edited));
    testrun::Launch launch;
    launch.program = VORN_PROGRAM;
    launch.args = {"--save",       dir / "save",    "--world",       dir / "edited.txt",
                   "--world-dump", dir / "out.txt", dir / "game.adf"};
    launch.cwd = dir.path();
    launch.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", dir / "home"}};
    for (auto _ : state) {
        const testrun::Result r = testrun::run(launch);
        if (r.status != 0) state.SkipWithError(r.err.c_str());
    }
    const std::string dump = testrun::read_file(dir / "out.txt");
    state.counters["lines"] = double(std::count(dump.begin(), dump.end(), '\n'));
}

BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateApply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldStart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
