// The program's world dump and edited world on a synthetic game disk whose executable holds the
// sample world at the game's addresses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "run_program.h"
#include "tests/fixtures/world_image.h"

namespace {

namespace fs = std::filesystem;
using testrun::Launch;
using testrun::Result;
using testrun::TempDir;

class WorldProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<uint8_t> image = fixtures::lay_world(fixtures::sample_world()).adf();
        adf = tmp / "world.adf";
        testrun::write_file(adf, std::string(image.begin(), image.end()));
        golden = testrun::read_file(std::string(VORN_SOURCE_DIR) + "/tests/world/golden/sample_world.txt");
        ASSERT_FALSE(golden.empty());
    }
    Result run(std::vector<std::string> args) {
        Launch s;
        s.program = VORN_PROGRAM;
        s.args = std::move(args);
        s.args.push_back(adf);
        s.cwd = tmp.path();
        s.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", tmp / "home"}};
        s.timeout_s = 120;
        return testrun::run(s);
    }
    // Puts the late-walks world on the game's disk; the program's own dump of it in own.txt, empty
    // when the dump failed.
    std::string late_walks_dump() {
        const std::vector<uint8_t> image = fixtures::lay_world(fixtures::sample_world_with_late_walks()).adf();
        testrun::write_file(adf, std::string(image.begin(), image.end()));
        const Result dump = run({"--world-dump", tmp / "own.txt"});
        EXPECT_EQ(dump.status, 0) << dump.err;
        return dump.status == 0 ? testrun::read_file(tmp / "own.txt") : std::string();
    }
    // A file of the zone lines of a dump, with `zone` (a whole line) changed to `becomes`.
    static std::string zones_of(const std::string& dump, const std::string& zone, const std::string& becomes) {
        const size_t from = dump.find("\nzone "), to = dump.find("\n\n", from);
        EXPECT_NE(to, std::string::npos) << dump;
        if (to == std::string::npos) return {};
        std::string zones = "vorn-world 1" + dump.substr(from, to - from + 1);
        EXPECT_NE(zones.find(zone), std::string::npos) << zones;
        if (zones.find(zone) != std::string::npos) zones.replace(zones.find(zone), zone.size(), becomes);
        return zones;
    }
    // Files in the folder besides the given one: a failed dump leaves no temporary file behind.
    static int files_in(const std::string& dir) {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
        return n;
    }

    TempDir tmp{"world"};
    std::string adf, golden;
};

TEST_F(WorldProgram, DumpWritesTheGoldenText) {
    const Result r = run({"--world-dump", tmp / "out.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testrun::read_file(tmp / "out.txt"), golden);
    EXPECT_EQ(r.err.find("running in"), std::string::npos) << r.err;
}

TEST_F(WorldProgram, AnEditedWorldShowsInTheNextDump) {
    std::string edited = golden;
    const std::string from = "mission 4 1 list=3e058 max=4 ", to = "mission 4 1 list=3e058 max=44 ";
    ASSERT_NE(edited.find(from), std::string::npos);
    edited.replace(edited.find(from), from.size(), to);
    const std::string obj = "  obj 31 28672 151551\n";
    ASSERT_NE(edited.find(obj), std::string::npos);
    edited.replace(edited.find(obj), obj.size(), obj + "  obj 33 28000 151000\n");
    testrun::write_file(tmp / "edited.txt", edited);

    const Result r = run({"--world", tmp / "edited.txt", "--world-dump", tmp / "again.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("world: using " + (tmp / "edited.txt")), std::string::npos) << r.err;
    const std::string again = testrun::read_file(tmp / "again.txt");
    EXPECT_NE(again.find(to), std::string::npos);
    EXPECT_NE(again.find("  obj 33 28000 151000\n"), std::string::npos);
    EXPECT_EQ(again.find(from), std::string::npos);

    // The unedited dump applies and dumps the same text again.
    testrun::write_file(tmp / "same.txt", golden);
    const Result same = run({"--world", tmp / "same.txt", "--world-dump", tmp / "same-again.txt"});
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(testrun::read_file(tmp / "same-again.txt"), golden);
}

// A game with a level its own set-up cannot walk to an end word (the late-walks world's mission
// 10 at level 0) takes its own dump back: the program goes on, says so, and dumps the same text.
TEST_F(WorldProgram, AGameWithALevelItCannotWalkTakesItsOwnDumpBack) {
    const std::string own = late_walks_dump();
    ASSERT_FALSE(own.empty());
    const Result again = run({"--world", tmp / "own.txt", "--world-dump", tmp / "again.txt"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(testrun::read_file(tmp / "again.txt"), own);
    EXPECT_NE(again.err.find("world: mission 10 0: level 0 list $3e6d2 has no end word before $3e6e0"),
              std::string::npos)
        << again.err;
}

// A file of the game's zones whose zone line over mission 10's level block leads its level 0 to
// another list: the next dump shows the mission lines changed with it, and that dump, given to the
// game as it boots, applies and dumps the same text again.
TEST_F(WorldProgram, TheDumpOfAWorldAZoneLineChangedAppliesBackAndDumpsTheSame) {
    const std::string own = late_walks_dump();
    ASSERT_FALSE(own.empty());
    const std::string mission = "list=3e088 max=3 levels=1610,1612,168,168\n";
    ASSERT_NE(own.find(mission), std::string::npos) << own;
    testrun::write_file(tmp / "zones.txt",
                        zones_of(own, "zone 3e088 1610 1612 168 168\n", "zone 3e088 1612 1612 168 168\n"));

    const Result first = run({"--world", tmp / "zones.txt", "--world-dump", tmp / "applied.txt"});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string applied = testrun::read_file(tmp / "applied.txt");
    EXPECT_NE(applied.find("mission 10 0 list=3e088 max=3 levels=1612,1612,168,168\n"), std::string::npos) << applied;
    EXPECT_EQ(applied.find(mission), std::string::npos) << applied;

    const Result again = run({"--world", tmp / "applied.txt", "--world-dump", tmp / "again.txt"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(testrun::read_file(tmp / "again.txt"), applied);
}

// The same file with the zone line leading mission 10's level 1, which no set-up walks, to no list
// of the game's: its dump would show that level and be refused, so the file is refused on its
// first apply, naming the zone line and the level its word lies in.
TEST_F(WorldProgram, AZoneLineThatLeadsALevelToNoListIsRefusedOnItsFirstApply) {
    const std::string own = late_walks_dump();
    ASSERT_FALSE(own.empty());
    const std::string zones = zones_of(own, "zone 3e088 1610 1612 168 168\n", "zone 3e088 1610 1614 168 168\n");
    testrun::write_file(tmp / "zones.txt", zones);
    const long line = std::count(zones.begin(), zones.begin() + long(zones.find("zone 3e088")), '\n') + 1;
    const Result r = run({"--world", tmp / "zones.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("world: " + (tmp / "zones.txt") + ": line " + std::to_string(line) +
                         ": mission 10 0: level 1 list $3e6d6 is not a spawn list of the game\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("running in"), std::string::npos) << r.err;
}

TEST_F(WorldProgram, AFaultyLineEndsTheProgramBeforeTheGameRuns) {
    std::string text = golden;
    size_t at = 0;
    for (int line = 1; line < 12; ++line) at = text.find('\n', at) + 1;
    text.insert(at, "  obj 200 0 0\n");
    testrun::write_file(tmp / "bad.txt", text);
    const Result r = run({"--world", tmp / "bad.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("world: " + (tmp / "bad.txt") + ": line 12: bad type\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("running in"), std::string::npos) << r.err;

    const Result missing = run({"--world", tmp / "none.txt"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("world: cannot open " + (tmp / "none.txt")), std::string::npos) << missing.err;

    const Result folder = run({"--world", tmp.path()});
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.err.find("world: cannot open " + tmp.path() + "\n"), std::string::npos) << folder.err;

    // A check of the world names the file and the line too.
    std::string slot = golden;
    const std::string obj = "\n  objc 30 3 10\n";
    ASSERT_NE(slot.find(obj), std::string::npos);
    slot.replace(slot.find(obj), obj.size(), "\n  objc 15 3 10\n");
    testrun::write_file(tmp / "slot.txt", slot);
    const Result checked = run({"--world", tmp / "slot.txt"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.err.find("world: " + (tmp / "slot.txt") +
                               ": line 15: near cell 1 9: type 15 is a scenario slot (use 16..127)\n"),
              std::string::npos)
        << checked.err;
    EXPECT_EQ(checked.err.find("running in"), std::string::npos) << checked.err;
}

TEST_F(WorldProgram, AnUnwritableDumpFailsAndKeepsTheOldFile) {
    // A folder in the file's place cannot be replaced.
    fs::create_directories(tmp / "taken");
    testrun::write_file(tmp / "taken/keep", "old");
    const int before = files_in(tmp.path());
    Result r = run({"--world-dump", tmp / "taken"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("world: cannot write " + (tmp / "taken") + ": "), std::string::npos) << r.err;
    EXPECT_EQ(testrun::read_file(tmp / "taken/keep"), "old");
    EXPECT_EQ(files_in(tmp.path()), before) << "no temporary file is left";

    r = run({"--world-dump", tmp / "no/such/dir/out.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("world: cannot write " + (tmp / "no/such/dir/out.txt") + ": No such file or directory"),
              std::string::npos)
        << r.err;

    if (geteuid() == 0) GTEST_SKIP() << "running as root: a read-only folder is writable";
    fs::create_directories(tmp / "ro");
    testrun::write_file(tmp / "ro/out.txt", "old dump");
    fs::permissions(tmp / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    r = run({"--world-dump", tmp / "ro/out.txt"});
    fs::permissions(tmp / "ro", fs::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("world: cannot write " + (tmp / "ro/out.txt") + ": Permission denied"), std::string::npos)
        << r.err;
    EXPECT_EQ(testrun::read_file(tmp / "ro/out.txt"), "old dump");
}

}  // namespace
