// The world text: the writer's exact output, every reader message, and the round trip through
// text and back into the game.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/fixtures/files.h"
#include "tests/fixtures/world_image.h"
#include "world/world.h"

namespace {

// VORN_SOURCE_DIR must reach the compiler as a string, which makes the path independent of the
// directory the tests run in. The same golden file serves as the writer's expected output and, in
// the last test, as input for load_file.
const std::string kGolden = std::string(VORN_SOURCE_DIR) + "/tests/world/golden/sample_world.txt";

// Binary mode keeps line ends as they are on disk, which a byte for byte comparison needs. A file
// that cannot be opened gives an empty string and no error, so the caller has to check for that.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(WorldText, TheSampleWorldIsWrittenByteForByte) {
    const std::string golden = read_text(kGolden);
    // Without this stop, a missing golden file would show up as a difference against the whole
    // written text instead of as a bad path.
    ASSERT_FALSE(golden.empty()) << kGolden;
    EXPECT_EQ(world::to_text(fixtures::sample_world()), golden);
}

TEST(WorldText, AnEmptyWorldStillHasEverySectionHeader) {
    const std::string text = world::to_text(world::World{});
    // The three map headers follow each other with one blank line between, so the search also
    // proves that no cell line was written under them.
    EXPECT_NE(text.find("\n\nmap near\n\nmap farA\n\nmap farB\n\nscripts 0   # per camera class (view heading"),
              std::string::npos)
        << text;
    // The heading of the extra spawns is followed directly by the blank line and the next section,
    // which shows that no newspawn line was written.
    EXPECT_NE(text.find("# the mission's list (MISSION 0 = all); hex words as in spawn lines, position decimal\n\n"
                        "# scenario object templates ($35f54, read-only): draw model lod lod2 lod3\n"),
              std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

TEST(WorldText, WriterFormsOfSubcellsListsAndExtras) {
    world::World w;
    w.scripts[0].base = world::kScriptBase[0];
    // Three shapes of script: a step without subcells is written 7:-, a script without steps is a
    // bare "script 1", and subcells 3 and 16 become 3[16], because 16 does not fit in one hex
    // digit.
    w.scripts[0].scripts = {{{7, {}}}, {}, {{2, {3, 16}}}};
    // The first word 0x0015 is 21, one past template 1's offset of 20, and the line's remark still
    // names template 1. The empty list name leaves "# " with its trailing space.
    w.spawn_lists = {{0x3e100, {{0x0015, 0, 0, 0, 0}}, ""}};
    // The fifth value, 9, has no place in the text: the expected line goes from 0002 straight to
    // 0005. It is therefore lost when a world is written and read again.
    w.extras = {{3, 0x0014, 0x0030, 0x0002, 9, 0x0005, 10, 20, 0, -1, 300}};
    const std::string text = world::to_text(w);
    EXPECT_NE(text.find("\nscript 0 7:-\nscript 1\nscript 2 2:3[16]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nspawns 3e100   # \n  spawn 0015 0000 0000 0000 0000   # template 1,"), std::string::npos);
    EXPECT_NE(text.find("\nnewspawn 3 0014 0030 0002 0005 10 20 0 -1 300\n"), std::string::npos);

    // A subcell byte above 15 cannot read back as two subcells.
    world::World back;
    // The text under test is the writer's own output, so this pins a world that can be written but
    // not read: the bracket in 2:3[16] is refused as a digit.
    std::string error;
    EXPECT_FALSE(world::from_text(text, back, error));
    EXPECT_NE(error.find(": bad subcell digit"), std::string::npos) << error;

    // A far cell the game could hold but the reader never gives: its position is exact, not wrapped.
    world::World far;
    // X is 32767 * 65536 for the cell, plus 49152 for the origin of subcell 0, plus 32767 * 4 for
    // the offset, which makes 2147598332. That is above 2147483647, so a signed 32-bit sum would
    // come out negative.
    far.maps[world::FarA] = {{32767, 0, {world::Object{0, 20, false, 0, 32767, 0}}}};
    EXPECT_NE(world::to_text(far).find("\ncell 32767 0\n  obj 20 2147598332 49152 sub=0\n"), std::string::npos);
}

TEST(WorldText, ReadingTheWriterOutputGivesTheWorldBack) {
    world::World w = fixtures::sample_world();
    w.extras = {{0, 0x0014, 0x0030, 0x0002, 0, 0x0005, 10, 20, 0, -1, 300}};
    // Cells out of order come back sorted by row, then column.
    std::swap(w.maps[world::Near][0], w.maps[world::Near][2]);
    world::World back;
    // The target starts with a stray zone, so the comparison at the end also proves that reading
    // replaces what the world held before.
    back.zones.push_back({});
    std::string error;
    ASSERT_TRUE(world::from_text(world::to_text(w), back, error)) << error;
    // The expectation comes from a fresh sample world, not from w, whose near cells were swapped.
    // Equality then shows that the reader restored their order.
    world::World expect = fixtures::sample_world();
    expect.extras = w.extras;
    // A list name does not survive the trip through text. The world read back has empty names, so
    // the expected one must have them too.
    for (auto& l : expect.spawn_lists) l.name.clear();
    EXPECT_EQ(back, expect);
}

TEST(WorldText, ReaderMessagesNameTheirLine) {
    struct Case {
        // Some inputs guard against quiet wrapping: neighbour 4294967299 is 2^32 + 3 and would
        // pass as 3 if cut to 32 bits. Script tables are compared by value and not by spelling, so
        // 5654a and 0x5654A count as the same table given twice.
        std::string text;
        std::string error;
    } cases[] = {
        {"", "empty world file"},
        {"# only a comment\n\n   \n", "empty world file"},
        {"vorn-world 2\n", "line 1: expected 'vorn-world 1'"},
        {"\n# c\nmap near\n", "line 3: expected 'vorn-world 1'"},
        {"vorn-world 1\nvorn-world 1\n", "line 2: unknown keyword 'vorn-world'"},
        {"vorn-world 1\nMap near\n", "line 2: unknown keyword 'Map'"},
        {"vorn-world 1\nmap middle\n", "line 2: unknown map 'middle'"},
        {"vorn-world 1\nmap farA\nmap farA\n", "line 3: map 'farA' given twice"},
        {"vorn-world 1\ncell 1 2\n", "line 2: 'cell' outside a map"},
        {"vorn-world 1\nmap near\ncell 128 2\n", "line 3: bad cell coordinates"},
        {"vorn-world 1\nmap near\ncell 3x 2\n", "line 3: bad cell coordinates"},
        {"vorn-world 1\nmap near\ncell 1 -1\n", "line 3: bad cell coordinates"},
        {"vorn-world 1\nmap near\nobj 20 0 0\n", "line 3: object outside a cell"},
        {"vorn-world 1\nmap near\ncell 0 0\nmap farA\nobjc 20 0 0\n", "line 5: object outside a cell"},
        {"vorn-world 1\nmap near\ncell 0 0\nobj 128 0 0\n", "line 4: bad type"},
        {"vorn-world 1\nmap near\ncell 0 0\nobjc x 0 0\n", "line 4: bad type"},
        {"vorn-world 1\nmap near\ncell 0 0\nobjc 20 16 0\n", "line 4: objc needs TYPE SUBCELL POS (0..15)"},
        {"vorn-world 1\nmap near\ncell 0 0\nobjc 20 0\n", "line 4: objc needs TYPE SUBCELL POS (0..15)"},
        {"vorn-world 1\nmap near\ncell 0 0\nobj 20 5\n", "line 4: obj needs TYPE X Z"},
        {"vorn-world 1\nmap near\ncell 0 0\nobj 20 5 5 up=1\n", "line 4: unknown option 'up=1'"},
        {"vorn-world 1\nmap near\ncell 0 0\nobj 20 5 5 sub=\n", "line 4: bad sub="},
        {"vorn-world 1\nmap near\ncell 0 0\nobj 20 5 5 sub=16\n", "line 4: bad sub="},
        {"vorn-world 1\nmap near\ncell 0 0\nobj 20 5 5 sub=3x\n", "line 4: bad sub="},
        {"vorn-world 1\nmap near\ncell 0 0\nobj 20 5 5 sub=99999999999\n", "line 4: bad sub="},
        {"vorn-world 1\nmap near\ncell 0 0\nobj 20 5 5 hi=16\n", "line 4: bad hi="},
        {"vorn-world 1\nmap near\ncell 0 0\nobj 20 5 5 hi=x\n", "line 4: bad hi="},
        {"vorn-world 1\nmap near\ncell 1 0\nobj 20 5 5\n", "line 4: position outside its cell"},
        {"vorn-world 1\nmap farB\ncell 0 0\nobj 20 6 0\n", "line 4: far map positions must be multiples of 4 units"},
        {"vorn-world 1\nmap farB\ncell 0 0\nobj 20 6 0 sub=15\n",
         "line 4: far map positions must be multiples of 4 units"},
        {"vorn-world 1\nmap near\ncell 0 0\nobj 20 40000 0 sub=15\n", "line 4: position out of range"},
        {"vorn-world 1\nmap near\ncell 127 0\nobj 20 -2147483648 0 sub=0\n", "line 4: position out of range"},
        {"vorn-world 1\nmap farA\ncell 127 0\nobj 20 2147483644 0 sub=0\n", "line 4: position out of range"},
        {"vorn-world 1\nscripts 12345\n", "line 2: unknown script table"},
        {"vorn-world 1\nscripts $5654a\n", "line 2: unknown script table"},
        {"vorn-world 1\nscripts 5654ax\n", "line 2: unknown script table"},
        {"vorn-world 1\nscripts 105654a\n", "line 2: unknown script table"},
        {"vorn-world 1\nscripts 5654a\nscripts 0x5654A\n", "line 3: script table given twice"},
        {"vorn-world 1\nscript 0\n", "line 2: 'script' outside a script table"},
        {"vorn-world 1\nscripts 567ac\nscript 1\n", "line 3: script index out of order"},
        {"vorn-world 1\nscripts 567ac\nscript 0 3\n", "line 3: script step must be N:SUBCELLS"},
        {"vorn-world 1\nscripts 567ac\nscript 0 21:0\n", "line 3: neighbour must be 0..20"},
        {"vorn-world 1\nscripts 567ac\nscript 0 2x:0\n", "line 3: neighbour must be 0..20"},
        {"vorn-world 1\nscripts 567ac\nscript 0 :0\n", "line 3: neighbour must be 0..20"},
        {"vorn-world 1\nscripts 567ac\nscript 0 -1:0\n", "line 3: neighbour must be 0..20"},
        {"vorn-world 1\nscripts 567ac\nscript 0 4294967299:0\n", "line 3: neighbour must be 0..20"},
        {"vorn-world 1\nscripts 567ac\nscript 0 2:0g\n", "line 3: bad subcell digit"},
        {"vorn-world 1\nmission 1 0 list=3e040 max=3\n", "line 2: mission M V list=ADDR max=N levels=a,b,c,d"},
        {"vorn-world 1\nmission 1 0 max=3 list=3e040 levels=0,0,0,0\n",
         "line 2: mission M V list=ADDR max=N levels=a,b,c,d"},
        {"vorn-world 1\nmission 1 0 list=$3e040 max=3 levels=0,0,0,0\n",
         "line 2: mission M V list=ADDR max=N levels=a,b,c,d"},
        {"vorn-world 1\nmission 1 0 list=3e040 max=32768 levels=0,0,0,0\n",
         "line 2: mission M V list=ADDR max=N levels=a,b,c,d"},
        {"vorn-world 1\nmission 1 0 list=3e040 max=3 levels=0,0,0,4x\n",
         "line 2: mission M V list=ADDR max=N levels=a,b,c,d"},
        {"vorn-world 1\nmission 1 0 list=3e040 max=3 levels=0,,0,0\n",
         "line 2: mission M V list=ADDR max=N levels=a,b,c,d"},
        {"vorn-world 1\nmission 1 0 list=3e040 max=3 levels=0,0,0\n", "line 2: need 4 level offsets"},
        {"vorn-world 1\nmission 1 0 list=3e040 max=3 levels=0,0,0,0,0\n", "line 2: need 4 level offsets"},
        {"vorn-world 1\nspawn 0 0 0 0 0\n", "line 2: 'spawn' outside a list or zone"},
        {"vorn-world 1\nspawns 3e100\nmission 1 0 list=3e040 max=3 levels=0,0,0,0\nspawn 0 0 0 0 0\n",
         "line 4: 'spawn' outside a list or zone"},
        {"vorn-world 1\nspawns\n", "line 2: spawns ADDR"},
        {"vorn-world 1\nspawns 3e100\nspawn 0 0 0 0\n", "line 3: spawn needs 5 hex words"},
        {"vorn-world 1\nspawns 3e100\nspawn 0 0 0 0 10000\n", "line 3: spawn needs 5 hex words"},
        {"vorn-world 1\npos 60 0\n", "line 2: pos INDEX OFFSET"},
        {"vorn-world 1\npos -1 0\n", "line 2: pos INDEX OFFSET"},
        {"vorn-world 1\npos 1 32768\n", "line 2: pos INDEX OFFSET"},
        {"vorn-world 1\nwp 0 1 2 3 4\n", "line 2: wp OFFSET CX CZ OX OZ H"},
        {"vorn-world 1\nwp 0 1 2 3 4 32768\n", "line 2: wp OFFSET CX CZ OX OZ H"},
        {"vorn-world 1\nzone 3e180 1 2 3\n", "line 2: zone ADDR X1 X2 Z1 Z2"},
        {"vorn-world 1\nzone zz 1 2 3 4\n", "line 2: zone ADDR X1 X2 Z1 Z2"},
        {"vorn-world 1\nnewspawn x\n", "line 2: newspawn MISSION TMPL KIND SLOT FLAGS CX CZ OX OZ H"},
        {"vorn-world 1\nnewspawn 3 0014 0030 0002\n", "line 2: newspawn: TMPL KIND SLOT FLAGS are hex words"},
        {"vorn-world 1\nnewspawn 3 0014 0030 0002 0005 10 20 0 0\n", "line 2: newspawn: position CX CZ OX OZ H"},
        {"vorn-world 1\nnewspawn 3 0015 0030 0002 0005 10 20 0 0 0\n",
         "line 2: newspawn: bad mission, template (0..15 x 20), slot (0..15) or position"},
        {"vorn-world 1\nnewspawn 128 0014 0030 0002 0005 10 20 0 0 0\n",
         "line 2: newspawn: bad mission, template (0..15 x 20), slot (0..15) or position"},
        {"vorn-world 1\nnewspawn 3 0014 0030 0012 0005 10 20 0 0 0\n",
         "line 2: newspawn: bad mission, template (0..15 x 20), slot (0..15) or position"},
        {"vorn-world 1\nnewspawn 3 0014 0030 0002 0005 -1 20 0 0 0\n",
         "line 2: newspawn: bad mission, template (0..15 x 20), slot (0..15) or position"},
        {"vorn-world 1\ntemplate 0 1 2 3 4\n", "line 2: bad template line"},
        {"vorn-world 1\ntemplate 0 1 2 3 4 $5\n", "line 2: bad template line"},
    };
    for (const Case& c : cases) {
        // All cases share the assertions below, so the input text in the trace is what identifies
        // a failing one.
        SCOPED_TRACE(c.text);
        world::World w;
        std::string error;
        EXPECT_FALSE(world::from_text(c.text, w, error));
        // The whole message is compared, so its wording, its line number and the choice of the
        // fault reported first are all fixed here. Changing a reader message means changing this
        // table.
        EXPECT_EQ(error, c.error);
    }
}

TEST(WorldText, ReaderAcceptsLayoutFreedomAndKeepsWhatLinesBeforeAFaultAdded) {
    world::World w;
    std::string error;
    // Comments, blank lines and a leading tab may come before the header, and words after the
    // version are ignored. The mission line between "cell 10 20" and its objects does not close
    // the cell, and the last line has no line end.
    const std::string text =
        "# lead\n\n\tvorn-world 1 anything\nmap near\ncell 9 7x\ncell 5 2\ncell 1 3\ncell 9 2\n cell 10 20   \nmission "
        "1 0 list=0x3E040 max=-3 levels=1,-2,3,4\n"
        "  obj 20 172132 336072 hi=3 # comment\nobj 20 172082 336072 sub=-1 sub=6\n"
        "scripts 0x5654a\nscript 0 3:0a-F 4: 5:-\npos 5 6\npos 5 7\n"
        "newspawn 3 0014 0030 0002 0005 10 20 0 0 0\ntemplate 0 0x40000 1 2 3 FFFFFFFF";
    ASSERT_TRUE(world::from_text(text, w, error)) << error;
    const auto& near = w.maps[world::Near];
    // Sorted by row and then column, the five cells are (5,2), (9,2), (1,3), (9,7) and (10,20).
    // The 7x in "cell 9 7x" is taken as 7, although the same trailing letter on the first
    // coordinate is a fault.
    ASSERT_EQ(near.size(), 5u);
    EXPECT_EQ(near[0].x, 5);
    EXPECT_EQ(near[1].x, 9);
    EXPECT_EQ(near[1].z, 2);
    EXPECT_EQ(near[2].x, 1);
    EXPECT_EQ(near[3].z, 7);
    ASSERT_EQ(near[4].objects.size(), 2u);
    // Near cells are 16384 units wide, so cell 10 20 starts at 163840, 327680 and leaves 8292,
    // 8392. Subcell 5 starts at 8192, 8192 within the cell, which gives the offsets 100 and 200.
    // With no sub= on the line, the reader picks the subcell from the position.
    EXPECT_EQ(near[4].objects[0], (world::Object{5, 20, false, 3, 100, 200}));
    // The later sub= wins over sub=-1. X leaves 8242 in the cell, and subcell 6 starts at 4096, so
    // the offset is 4146. That is beyond the 4096 units of a subcell: a given sub= is kept even
    // where the position alone would choose subcell 5.
    EXPECT_EQ(near[4].objects[1], (world::Object{6, 20, false, 0, 4146, 200}));
    ASSERT_EQ(w.missions.size(), 1u);
    EXPECT_EQ(w.missions[0].list, 0x3E040u);
    EXPECT_EQ(w.missions[0].max, -3);
    EXPECT_EQ(w.missions[0].levels[1], -2);
    ASSERT_EQ(w.scripts[0].scripts.size(), 1u);
    const auto& steps = w.scripts[0].scripts[0];
    ASSERT_EQ(steps.size(), 3u);
    // The dash inside 0a-F is skipped, and hex digits may be of either case. A step with nothing
    // after its colon reads the same as one with a lone dash, as the next check shows.
    EXPECT_EQ(steps[0].subcells, (std::vector<uint8_t>{0, 10, 15}));
    EXPECT_TRUE(steps[1].subcells.empty() && steps[2].subcells.empty());
    // Setting index 5 grows the table to six entries and fills the gap with 0xFFFF. The second
    // "pos 5" line replaces the first, so 7 remains and not 6.
    EXPECT_EQ(w.positions, (std::vector<uint16_t>{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 7}));
    // A map or script table counts as present once its header has been read, so the flags tell an
    // absent section from an empty one.
    EXPECT_TRUE(w.have_map[world::Near] && !w.have_map[world::FarA] && w.have_scripts[0] && !w.have_scripts[1]);
    ASSERT_EQ(w.templates.size(), 1u);
    EXPECT_EQ(w.templates[0].lod3, 0xFFFFFFFFu);
    ASSERT_EQ(w.extras.size(), 1u);
    EXPECT_EQ(w.extras[0].pos, 0);

    // A fault keeps the lines before it, unsorted.
    EXPECT_FALSE(world::from_text("vorn-world 1\nmap near\ncell 5 2\ncell 1 1\ncell 0 200\n", w, error));
    EXPECT_EQ(error, "line 5: bad cell coordinates");
    ASSERT_EQ(w.maps[world::Near].size(), 2u);
    // Sorting would have put cell 1 1 in front because its row is lower. Finding 5 first shows
    // that the cells are still in file order after a fault.
    EXPECT_EQ(w.maps[world::Near][0].x, 5);

    EXPECT_TRUE(world::from_text("vorn-world 1", w, error));
    // The world still held two cells from the failed read, so equality with a fresh one shows that
    // a header alone clears it.
    EXPECT_EQ(w, world::World{});
}

TEST(WorldText, CrLfAndCrlfAllEndALine) {
    const std::string lines[] = {"vorn-world 1",   "# comment",     "map near",          "cell 2 5",
                                 "  objc 21 15 5", "scripts 5654a", "script 0 3:0af 7:-"};
    world::World want;
    std::string error;
    std::string lf;
    for (const std::string& l : lines) lf += l + "\n";
    ASSERT_TRUE(world::from_text(lf, want, error)) << error;
    // These two checks make sure the reference world has content. Without them, line ends that
    // lost every section could still compare equal to it.
    ASSERT_EQ(want.maps[world::Near].size(), 1u);
    ASSERT_EQ(want.scripts[0].scripts.size(), 1u);
    for (const char* end : {"\r", "\r\n", "\n"}) {
        // PrintToString escapes the line end, which would otherwise be invisible in the trace or
        // break it up.
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        std::string text;
        for (const std::string& l : lines) text += l + end;
        world::World w;
        ASSERT_TRUE(world::from_text(text, w, error)) << error;
        EXPECT_EQ(w, want);
        // The line number needs its own check because object equality ignores it: the layout test
        // compares parsed objects with ones that were given no line. The objc line is the fifth of
        // the seven.
        EXPECT_EQ(w.maps[world::Near][0].objects[0].line.value, 5) << "lines counted as written";
        // A fault names its line whatever ends the lines.
        EXPECT_FALSE(world::from_text(text + "cell 1 1" + end + "obj 200 0 0" + end, w, error));
        EXPECT_EQ(error, "line 8: 'cell' outside a map");
    }
    // Mixed ends: LF CR is two ends (an empty line between), CR LF one.
    world::World w;
    EXPECT_FALSE(world::from_text("vorn-world 1\r\n\n\rmap near\rbad\n", w, error));
    EXPECT_EQ(error, "line 5: unknown keyword 'bad'");
}

TEST(WorldText, MessagesShowAtMost40CharactersOfAWordAndEscapeControlBytes) {
    struct Case {
        // The input may hold a zero byte, so that part is built with an explicit length; a plain
        // literal would end at the zero. The first case is a word of more than 5 MiB, of which zap
        // and 37 more letters make up the 40 shown.
        std::string line;
        std::string error;
    } cases[] = {
        {"zap" + std::string(5 << 20, 'x'), "line 2: unknown keyword 'zap" + std::string(37, 'x') + "'..."},
        {"nul\x01" + std::string("\0in", 3) + "\x1b\x7f", "line 2: unknown keyword 'nul\\x01\\x00in\\x1b\\x7f'"},
        {std::string(40, 'k'), "line 2: unknown keyword '" + std::string(40, 'k') + "'"},
        {"map " + std::string(41, 'm'), "line 2: unknown map '" + std::string(40, 'm') + "'..."},
        // Characters, not bytes: a UTF-8 letter is one character, however many bytes it takes.
        {"map " + std::string(20, 'm') +
             [] {
                 std::string s;
                 // Twenty plain letters and 21 two-byte ones make 41 characters in 62 bytes, one
                 // character over the limit.
                 for (int i = 0; i < 21; ++i) s += "\xc3\xa9";
                 return s;
             }(),
         "line 2: unknown map '" + std::string(20, 'm') +
             [] {
                 std::string s;
                 // One two-byte letter fewer than in the input: 20 and 20 fill the 40 characters,
                 // and the cut falls between letters, not inside one.
                 for (int i = 0; i < 20; ++i) s += "\xc3\xa9";
                 return s;
             }() +
             "'..."},
        // At most three continuation bytes go with a character.
        {"map near\ncell 0 0\nobj 20 5 5 x" + std::string(200, '\x80'),
         "line 4: unknown option 'x" + std::string(3 + 39 * 4, '\x80') + "'..."},
    };
    for (const Case& c : cases) {
        // The trace shows the start of the expected message and not the input, which in the first
        // case is megabytes long.
        SCOPED_TRACE(c.error.substr(0, 80));
        world::World w;
        std::string error;
        EXPECT_FALSE(world::from_text("vorn-world 1\n" + c.line + "\n", w, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(WorldText, LoadFileReadsOnlyARegularFileWithinItsBound) {
    fixtures::TempDir dir;
    // Opening a pipe for reading normally waits for a writer, and there is none here. A loader
    // that simply opened the path would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // The link leads to a device that yields zero bytes without end, so the check has to look at
    // the link's target, and a size bound alone would not describe it.
    ASSERT_EQ(::symlink("/dev/zero", dir.file("zero").c_str()), 0);
    {
        // Sparse: refused from its size, never read.
        std::FILE* f = std::fopen(dir.file("huge").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // One byte over the bound is the smallest size that must be refused. Setting the length
        // writes no data, so the test does not have to produce 64 MiB.
        ASSERT_EQ(::ftruncate(::fileno(f), off_t(world::kMaxWorldFile) + 1), 0);
        std::fclose(f);
    }
    struct Case {
        std::string path, error;
    } cases[] = {
        {dir.path(), "cannot open " + dir.path()},
        {dir.file("missing"), "cannot open " + dir.file("missing")},
        {dir.file("fifo"), "cannot open " + dir.file("fifo") + ": not a regular file"},
        {dir.file("zero"), "cannot open " + dir.file("zero") + ": not a regular file"},
        {dir.file("huge"), "cannot open " + dir.file("huge") + ": larger than 67108864 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A filled world is passed in, so any clearing before the file is accepted would show.
        // This differs from a fault in the text itself, where from_text has already replaced the
        // contents.
        world::World kept = fixtures::sample_world();
        std::string error;
        EXPECT_FALSE(world::load_file(c.path, kept, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(kept, fixtures::sample_world()) << "the world is left as it was";
    }
}

TEST(WorldText, LoadFilePrefixesThePath) {
    fixtures::TempDir dir;
    const std::string path = dir.file("w.txt");
    std::string text = "vorn-world 1\n";
    for (int i = 2; i < 12; ++i) text += "# line " + std::to_string(i) + "\n";
    text += "map near\ncell 1 1\nobj 200 0 0\n";
    { std::ofstream(path) << text; }
    world::World w = fixtures::sample_world();
    std::string error;
    EXPECT_FALSE(world::load_file(path, w, error));
    // A fault in the text gets the path in front of the reader's message, while a file that cannot
    // be opened has the path inside its own message.
    EXPECT_EQ(error, path + ": line 14: bad type");

    world::World kept = fixtures::sample_world();
    EXPECT_FALSE(world::load_file(dir.file("missing.txt"), kept, error));
    EXPECT_EQ(error, "cannot open " + dir.file("missing.txt"));
    EXPECT_EQ(kept, fixtures::sample_world());

    ASSERT_TRUE(world::load_file(kGolden, w, error)) << error;
    // The failed load above left w partly filled, so this also shows that a later successful load
    // replaces what was there.
    EXPECT_EQ(w.maps[world::FarA], fixtures::sample_world().maps[world::FarA]);
}

}  // namespace
