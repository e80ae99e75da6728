// Save states that know their game and world: a state loads only into a run of the same
// executable under the same world file, brings the world's reserved blocks back as they were,
// and states of the earlier format versions load as they always did. The games are synthetic
// world images booted from generated disks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "amiga/fnv1a.h"
#include "amiga/machine.h"
#include "tests/fixtures/adf_writer.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/state_bytes.h"
#include "tests/fixtures/world_image.h"
#include "world/apply.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;
using amiga::Machine;

// The version-3 header: magic, version, executable and world identities, RAM extent.
constexpr size_t kHeader = 28;

// All that a refused load must leave as it was.
struct Fingerprint {
    uint64_t ram;
    std::map<uint32_t, uint32_t> free_list;
    uint32_t ram_top, reserved_bottom, pc;
    bool operator==(const Fingerprint&) const = default;
};
Fingerprint fingerprint(const Machine& m) {
    return {amiga::fnv1a64(m.memory.data(), m.memory.size()), m.free_list, m.ram_top, m.reserved_bottom, m.cpu.pc};
}

class StateIdentity : public ::testing::Test {
protected:
    fixtures::TempDir dir;
    std::string saves = dir.file("saves");
    fixtures::WorldImage image = fixtures::lay_world(fixtures::sample_world());
    std::string adf = dir.file("game.adf");
    // Two edited worlds: each adds an object to the near map, so each reserves a block for its
    // cell lists at the top of RAM.
    world::World w1, w2;

    void SetUp() override {
        fs::create_directories(saves);
        ASSERT_TRUE(fixtures::write_bytes(adf, image.adf()));
        auto m = booted(adf);
        ASSERT_TRUE(m);
        std::string error;
        ASSERT_TRUE(world::decode(world::machine_reader(*m), w1, error)) << error;
        w2 = w1;
        w1.maps[world::Near][0].objects.push_back(world::Object{9, 60, false, 1, 7, 8});
        w2.maps[world::Near][0].objects.push_back(world::Object{9, 61, false, 1, 7, 8});
    }

    // A run of the game on `disk`, with `w` applied as --world does (none when null).
    std::unique_ptr<Machine> booted(const std::string& disk, const world::World* w = nullptr) {
        auto m = std::make_unique<Machine>();
        m->save_dir = saves;
        bool ok = false;
        std::string error;
        const std::string log = kit::stderr_of([&] { ok = m->boot(disk) && (!w || world::apply(*m, *w, error)); });
        EXPECT_TRUE(ok) << log << error;
        return ok ? std::move(m) : nullptr;
    }
    std::vector<uint8_t> save(Machine& m, const std::string& name) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(m.save_state_now(path)) << m.status;
        return fixtures::read_bytes(path).value_or(std::vector<uint8_t>{});
    }
};

TEST_F(StateIdentity, AStateLoadsOnlyUnderTheWorldItWasSavedWith) {
    auto with = booted(adf, &w1);
    ASSERT_TRUE(with);
    ASSERT_LT(with->reserved_bottom, Machine::kRamSize) << "the edited world reserves its cell lists";
    ASSERT_NE(with->world_id, 0u);
    // A byte of the reserved blocks changed while the game ran: it comes back with the state.
    with->memory[Machine::kRamSize - 1] ^= 0x5A;
    save(*with, "with.state");
    auto without = booted(adf);
    ASSERT_TRUE(without);
    EXPECT_EQ(without->world_id, 0u);
    save(*without, "without.state");

    struct Case {
        const char* state;
        const world::World* world;
        const char* status;
    } cases[] = {
        {"with.state", &w1, "state loaded"},
        {"with.state", nullptr, "load failed: the state was saved with a world file (--world)"},
        {"with.state", &w2, "load failed: the state was saved with another world file"},
        {"without.state", &w1, "load failed: the state was saved without a world file"},
        {"without.state", nullptr, "state loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " into a run " +
                     (c.world == &w1 ? "with world 1"
                      : c.world      ? "with world 2"
                                     : "without a world"));
        auto run = booted(adf, c.world);
        ASSERT_TRUE(run);
        const Fingerprint before = fingerprint(*run);
        const bool loaded = run->load_state_now(dir.file(c.state));
        EXPECT_EQ(run->status, c.status);
        EXPECT_EQ(loaded, std::string(c.status) == "state loaded");
        if (!loaded) {
            EXPECT_EQ(fingerprint(*run), before);
            continue;
        }
        const Machine& from = c.world ? *with : *without;
        EXPECT_EQ(fingerprint(*run), fingerprint(from)) << "RAM, reserved blocks and free list as saved";
    }
}

TEST_F(StateIdentity, AStateOfAnotherExecutableIsRefused) {
    auto a = booted(adf);
    ASSERT_TRUE(a);
    save(*a, "a.state");
    // Another build of the game: one byte of its program differs.
    fixtures::WorldImage other = image;
    other.put8(fixtures::kImageStart + 0x100, uint8_t(other.mem.at(fixtures::kImageStart + 0x100) ^ 1));
    const std::string other_adf = dir.file("other.adf");
    ASSERT_TRUE(fixtures::write_bytes(other_adf, other.adf()));
    // The same executable on another disk, and unpacked into a folder.
    fixtures::AdfWriter w(fixtures::AdfWriter::ffs_disk);
    w.add_file("Torvane Skylance", image.hunk_exe());
    w.add_file("Readme", {'h', 'i'});
    const std::string same_adf = dir.file("same.adf");
    ASSERT_TRUE(fixtures::write_bytes(same_adf, w.build()));
    const std::string folder = dir.file("unpacked");
    fs::create_directories(folder);
    ASSERT_TRUE(fixtures::write_bytes(folder + "/Torvane Skylance", image.hunk_exe()));

    struct Case {
        std::string disk;
        const char* status;
    } cases[] = {
        {other_adf, "load failed: the state is of another game executable"},
        {same_adf, "state loaded"},
        {folder, "state loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disk);
        auto run = booted(c.disk);
        ASSERT_TRUE(run);
        const Fingerprint before = fingerprint(*run);
        EXPECT_EQ(run->load_state_now(dir.file("a.state")), std::string(c.status) == "state loaded");
        EXPECT_EQ(run->status, c.status);
        if (std::string(c.status) != "state loaded") {
            EXPECT_EQ(fingerprint(*run), before);
        }
    }
}

TEST_F(StateIdentity, AStateRecordsTheExecutableItsRunBootedNotTheOneOnDiskLater) {
    const std::string folder = dir.file("unpacked");
    fs::create_directories(folder);
    const std::string exe = folder + "/Torvane Skylance";
    ASSERT_TRUE(fixtures::write_bytes(exe, image.hunk_exe()));
    auto run = booted(folder);
    ASSERT_TRUE(run);
    // The folder's executable is replaced by another build while the game runs.
    fixtures::WorldImage other = image;
    other.put8(fixtures::kImageStart + 0x100, uint8_t(other.mem.at(fixtures::kImageStart + 0x100) ^ 1));
    ASSERT_TRUE(fixtures::write_bytes(exe, other.hunk_exe()));
    save(*run, "a.state");
    // The state is of the running game: a run of the original disk takes it.
    auto original = booted(adf);
    ASSERT_TRUE(original);
    EXPECT_TRUE(original->load_state_now(dir.file("a.state"))) << original->status;
    auto replaced = booted(folder);
    ASSERT_TRUE(replaced);
    EXPECT_FALSE(replaced->load_state_now(dir.file("a.state")));
    EXPECT_EQ(replaced->status, "load failed: the state is of another game executable");
}

TEST_F(StateIdentity, StatesOfTheEarlierVersionsLoadAsBeforeButNotUnderAWorld) {
    auto with = booted(adf, &w1);
    ASSERT_TRUE(with);
    // Without the folders of version 6: the header as version 3 wrote it.
    const std::vector<uint8_t> v3 = fixtures::as_version5(save(*with, "with.state"));
    // The same state as version 2 wrote it: no identities, no reserved blocks, no marks of the
    // data folder's locks (the game holds no files, whose records would have grown too).
    uint32_t n = 0, bottom = 0;
    std::memcpy(&n, v3.data() + 24, 4);
    std::memcpy(&bottom, v3.data() + kHeader + n, 4);
    ASSERT_EQ(bottom, with->reserved_bottom);
    std::vector<uint8_t> v2(v3.begin(), v3.begin() + 8);
    v2[4] = 2;
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 at -O3 takes the growth of the 8-byte vector for a copy past its end: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
    v2.insert(v2.end(), v3.begin() + 24, v3.begin() + long(kHeader + n));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    v2.insert(v2.end(), v3.begin() + long(kHeader + n + 4 + (Machine::kRamSize - bottom)), v3.end());
    // The marks' count lies before the handle counter, IoErr and the resume mark.
    constexpr long kAfterMarks = 4 + 4 + 4 + 8;
    ASSERT_EQ(with->hle->files.size(), 0u);
    v2.erase(v2.end() - kAfterMarks - 4, v2.end() - kAfterMarks);
    ASSERT_TRUE(fixtures::write_bytes(dir.file("v2.state"), v2));
    // Loaded as before: into a run without the world, which keeps its own top of RAM.
    auto run = booted(adf);
    ASSERT_TRUE(run);
    const uint64_t top = amiga::fnv1a64(run->memory.data() + bottom, Machine::kRamSize - bottom);
    EXPECT_TRUE(run->load_state_now(dir.file("v2.state"))) << run->status;
    EXPECT_EQ(run->status, "state loaded");
    EXPECT_EQ(amiga::fnv1a64(run->memory.data(), run->ram_top), amiga::fnv1a64(with->memory.data(), with->ram_top));
    EXPECT_EQ(amiga::fnv1a64(run->memory.data() + bottom, Machine::kRamSize - bottom), top);
    EXPECT_EQ(run->reserved_bottom, Machine::kRamSize);

    // Under a world an older state cannot say which world it belongs to: refused, whichever world
    // the run has, the saving one's included. (The version is looked at before anything else.)
    for (uint8_t version : {1, 2}) {
        SCOPED_TRACE(int(version));
        v2[4] = version;
        ASSERT_TRUE(fixtures::write_bytes(dir.file("old.state"), v2));
        for (const world::World* w : {&w1, &w2}) {
            auto under = booted(adf, w);
            ASSERT_TRUE(under);
            const Fingerprint before = fingerprint(*under);
            EXPECT_FALSE(under->load_state_now(dir.file("old.state")));
            EXPECT_EQ(
                under->status,
                "load failed: the state was saved by an older build and cannot say which world it was saved with");
            EXPECT_TRUE(fingerprint(*under) == before);
        }
    }
}

}  // namespace
