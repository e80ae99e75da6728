// The statistics overlay's lines from synthetic game memory at the game's addresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_machine.h"
#include "host/stats_overlay.h"
#include "native/game.h"
#include "native/records.h"

namespace {

// Builds a synthetic game memory, passes it to stats_overlay::build and compares the lines that
// come back by text and colour. The fixture lends its byte vector to the fake machine's bus, and
// its small writers store values in the big-endian layout the overlay reads. flight() fills in one
// rich scene with edge values in most fields; the tests then change a few bytes of it and build
// again. Expected strings depend on those exact inputs, so a changed value in flight() must be
// followed through to the expected text. The last test checks the text formatter alone, without
// any memory.
constexpr uint32_t kWhite = 0xFFFFFFFF, kYellow = 0xFFFFD040, kCyan = 0xFF60D0FF, kGreen = 0xFF60FF60,
                   kRed = 0xFFFF6060, kGrey = 0xFFB0B0B0;

namespace g = native::game;
namespace obj = native::obj;
namespace pilot_log = native::pilot_log;
namespace effect_slot = native::effect_slot;

class Overlay : public ::testing::Test {
protected:
    // The bus borrows the vector's storage, so ram must not be resized after this point or the
    // pointer would dangle. Starting from zeros means that a field no test writes reads as 0, such
    // as the pilot log pointer in KindNames.
    void SetUp() override {
        ram.assign(0x80000, 0);
        machine.bus.ram = ram.data();
        machine.bus.ram_size = uint32_t(ram.size());
    }
    void TearDown() override {
        machine.bus.ram = nullptr;
        machine.bus.ram_size = 0;
    }
    void b(uint32_t a, int v) { ram[a] = uint8_t(v); }
    // High byte first: -3 is stored as FF FD.
    void w(uint32_t a, int v) {
        ram[a] = uint8_t(v >> 8);
        ram[a + 1] = uint8_t(v);
    }
    // Takes 64 bits so that signed positions and unsigned addresses both fit, then keeps the low
    // 32. The high word goes first: 0x12345 is stored as 00 01 23 45.
    void l(uint32_t a, int64_t v) {
        w(a, int(uint32_t(v) >> 16));
        w(a + 2, int(uint32_t(v) & 0xFFFF));
    }
    static uint32_t slot(int n) { return obj::record(uint32_t(n)); }
    // An active object of a kind at a position, with its altitude also as the position's y.
    void object(int n, int kind, int32_t x, int32_t y, int32_t z) {
        const uint32_t r = slot(n);
        b(r + obj::flags1, 0x40);
        b(r + obj::kind, kind);
        l(r + obj::pos_x, x);
        l(r + obj::pos_y, y);
        l(r + obj::pos_z, z);
    }

    // The flight of most tests: the player in slot 2 and five other objects.
    void flight() {
        // Without this flag build() returns no lines at all, whatever else is in memory.
        b(g::in_flight_flag.addr, 1);
        // The viewed object is given as a byte offset into the object records, not as an index;
        // 0x400 is slot 2.
        w(g::view_object_offset.addr, 0x400);
        l(g::pilot_log.addr, 0x30000);
        b(g::current_mission.addr, 3);
        b(g::pilot_rank.addr, 2);
        b(g::spawned_count.addr, 5);
        b(g::spawn_limit.addr, 8);
        // The values with the top bit set prove signed reading: 0xFF prints as kills -1, 0x80 as
        // result -128 and the frame word 0xFFFE as -2.
        b(g::kill_count.addr, 0xFF);
        b(g::mission_outcome.addr, 0x80);
        w(g::frame_word.addr, 0xFFFE);
        b(g::flares_left.addr, 0xFE);
        b(g::chaff_left.addr, 9);

        const uint32_t v = slot(2);
        // A y of 102400 prints as 500 ft and slot 4's y of -1 as -5 ft, which fits steps of 1024
        // units worth 5 ft each, rounded down: 100 * 5 and -1 * 5.
        object(2, 0x10, 1000, 102400, -5000);
        b(v + obj::flags3, 0x88);
        w(v + obj::cell_x, -3);
        w(v + obj::cell_z, 7);
        b(v + obj::throttle, 0x9C);
        // Speed prints as a magnitude, 12 units to the knot with the fraction dropped: 0xFFF4 is
        // -12 and gives 1 kt. Slot 0's 0x8000 gives 32768 / 12 = 2730, so the sign must be removed
        // in more than 16 bits.
        w(v + obj::speed_derived, 0xFFF4);
        // The pounds are the value divided by 256: 0x12345 gives 0x123, which is 291.
        l(v + obj::fuel, 0x12345);
        // Angles are signed with 80 units to the degree: 7200 is 90.0, -40 is -0.5 and 120 is 1.5.
        // The object table prints whole degrees, where slot 15's 40 becomes 0.
        w(v + obj::heading, 7200);
        w(v + obj::pitch, -40);
        w(v + obj::bank, 120);
        // Two counts share the byte: the high nibble is the 4 AIM-9 and the low nibble the 2
        // AIM-120.
        b(v + obj::missiles, 0x42);
        w(v + obj::gun_rounds, 500);
        // Only the low nibble is printed as the state, so 0xF0 shows as 0 while slot 5's 0x0F
        // shows as 15.
        b(v + obj::state, 0xF0);
        b(v + obj::flags32, 0x02);

        // Eight consecutive words, numbered 1 to 7 and then -8, so that a swapped or unsigned
        // field shows up in the log line.
        for (int i = 0; i < 8; ++i) w(0x30000 + pilot_log::gun + 2 * uint32_t(i), i == 7 ? -8 : i + 1);
        // Slots 0 and 9 are the ends of the ten effect slots. Bit 0 decides whether one counts:
        // 0xFE in slot 5 sets all the other bits and still leaves the total at 3/10.
        for (uint32_t e : {0u, 3u, 9u}) b(effect_slot::slot(e) + effect_slot::state, 0x01);
        b(effect_slot::slot(5) + effect_slot::state, 0xFE);

        // An enemy 3 nm east, hidden, aiming at slot 3.
        object(0, 0x10, 1000 + 3733095, 102400, -5000);
        // The top bit of the record's first byte is what adds "hidden" to the row.
        b(slot(0), 0x80);
        w(slot(0) + obj::speed_derived, 0x8000);
        w(slot(0) + obj::heading, -14400);
        b(slot(0) + obj::state, 0x03);
        w(slot(0) + obj::record_state, -1234);
        // With the top bit set, the low seven bits are the target's slot: 0x83 is #3, 0x80 is #0
        // and 0xFE is #126. 0xFF is the exception and means route; with the bit clear, as in 0x7F,
        // the column shows a dash.
        b(slot(0) + obj::target, 0x83);
        // Inactive: no line, not counted.
        b(slot(1) + obj::kind, 0x10);
        // In the aircraft group without a name, not counted as an enemy.
        object(3, 0x11, 1000, 102400, -5000 + 1244365);
        // The extra 0x08 is what takes this object out of the enemy count and turns its row grey.
        // With plain 0x40, KindNames expects the same kind in red.
        b(slot(3) + obj::flags1, 0x48);
        w(slot(3) + obj::speed_derived, 120);
        w(slot(3) + obj::heading, 800);
        b(slot(3) + obj::state, 1);
        w(slot(3) + obj::record_state, 7);
        b(slot(3) + obj::target, 0x7F);
        // Unknown kind, altitude -1, on its route.
        object(4, 0x45, 1000, -1, -5000);
        b(slot(4) + obj::target, 0xFF);
        // Far west: the x difference wraps as a 32-bit signed value.
        object(5, 0x12, INT32_MIN, 102400, -5000);
        w(slot(5) + obj::speed_derived, 1200);
        w(slot(5) + obj::heading, -80);
        b(slot(5) + obj::state, 0x0F);
        w(slot(5) + obj::record_state, 32767);
        b(slot(5) + obj::target, 0x80);
        // Only the height differs from the player's, by 102400 units. At 1244365 units to the mile
        // that is 0.08, printed as 0.1, so the distance includes height.
        object(15, 0x32, 1000, 204800, -5000);
        w(slot(15) + obj::heading, 40);
        b(slot(15) + obj::state, 2);
        w(slot(15) + obj::record_state, -1);
        b(slot(15) + obj::target, 0xFE);
    }

    std::vector<uint8_t> ram;
    fake::Machine machine;
};

struct Expect {
    std::string text;
    uint32_t colour;
};

// The size check returns from this helper only, not from the calling test; it keeps the loop from
// indexing past the end of got.
void expect_lines(const std::vector<stats_overlay::Line>& got, const std::vector<Expect>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].text, want[i].text) << "line " << i;
        EXPECT_EQ(got[i].colour, want[i].colour) << "line " << i << ": " << want[i].text;
    }
}

const char* kHeading = " #  k  type       nm     alt ft    kt  hdg st   +76 tgt";

}  // namespace

TEST_F(Overlay, NothingOutsideAFlight) {
    flight();
    b(g::in_flight_flag.addr, 0);
    EXPECT_TRUE(stats_overlay::build(machine.memory()).empty());
}

TEST_F(Overlay, AFlightInFull) {
    flight();
    expect_lines(stats_overlay::build(machine.memory()),
                 {
                     {"MISSION 3  enemy level 2  spawned 5/8  kills -1  result -128  frame -2", kYellow},
                     {"PLAYER slot 2  pos 1000,102400,-5000  cell -3,7", kWhite},
                     {"  alt 500 ft  speed 1 kt  fuel 291 lb  throttle -100  on ground  AB", kWhite},
                     {"  heading 90.0  pitch -0.5  roll 1.5", kWhite},
                     {"  AIM-9 4  AIM-120 2  gun 500  flares -2  chaff 9", kCyan},
                     {"  damage: FATAL HIT  state 0  flags 0040/0088", kRed},
                     {"  log: gun 1/2  AIM-120 3/4  AIM-9 5/6  crashes 7  missile hits -8", kGrey},
                     {"OBJECTS 6  enemies 2  effects 3/10", kYellow},
                     {kHeading, kGrey},
                     {" 0 10 fighter      3.0    500  2730 -180   3 -1234 #3    hidden", kRed},
                     {" 2 10 player       0.0    500     1   90   0     0 -    ", kWhite},
                     {" 3 11 aircraft     1.0    500    10   10   1     7 -    ", kGrey},
                     {" 4 45 ?            0.1     -5     0    0   0     0 route", kGrey},
                     {" 5 12 hostile   1725.8    500   100   -1  15 32767 #0   ", kRed},
                     {"15 32 parachute    0.1   1000     0    0   2    -1 #126 ", kGrey},
                 });
}

TEST_F(Overlay, WithoutAPilotLogAndUndamaged) {
    flight();
    // A null log pointer drops the log line, so the later lines move up by one and OBJECTS is
    // found at index 6.
    l(g::pilot_log.addr, 0);
    b(slot(2) + obj::flags32, 0);
    b(slot(2) + obj::flags3, 0);
    const std::vector<stats_overlay::Line> lines = stats_overlay::build(machine.memory());
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[2].text, "  alt 500 ft  speed 1 kt  fuel 291 lb  throttle -100");
    EXPECT_EQ(lines[5].text, "  damage: none  state 0  flags 0040/0000");
    EXPECT_EQ(lines[5].colour, kGreen);
    EXPECT_EQ(lines[6].text, "OBJECTS 6  enemies 2  effects 3/10") << "the log line is left out";

    // Both flag bytes are still clear here, so the non-zero state alone must turn the damage line
    // red.
    b(slot(2) + obj::state, 0x05);
    EXPECT_EQ(stats_overlay::build(machine.memory())[5].colour, kRed) << "a damage state without a fatal hit";
}

TEST_F(Overlay, TheViewedObjectIsThePlayerWhateverItsKind) {
    flight();
    // View the hostile in slot 5 instead.
    w(g::view_object_offset.addr, 5 * int(g::object_record_size));
    const std::vector<stats_overlay::Line> lines = stats_overlay::build(machine.memory());
    // Seven lines on the flight and the player, two headings and six objects. Rows follow slot
    // order from index 9, which puts slot 2 at 10 and slot 5 at 13.
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[1].text.substr(0, 16), "PLAYER slot 5  p");
    EXPECT_EQ(lines[7].text, "OBJECTS 6  enemies 2  effects 3/10") << "slot 2's fighter now counts";
    EXPECT_EQ(lines[10].text.substr(0, 15), " 2 10 fighter  ");
    EXPECT_EQ(lines[10].colour, kRed);
    EXPECT_EQ(lines[13].text.substr(0, 22), " 5 12 player       0.0");
    EXPECT_EQ(lines[13].colour, kWhite);
}

TEST_F(Overlay, KindNames) {
    const struct {
        int kind;
        const char* name;
    } cases[] = {{0x00, "AIM-9"},   {0x01, "AIM-120"},  {0x10, "fighter"},   {0x11, "aircraft"}, {0x12, "hostile"},
                 {0x13, "hostile"}, {0x14, "airliner"}, {0x15, "cruise"},    {0x16, "AF One"},   {0x1F, "aircraft"},
                 {0x20, "carrier"}, {0x21, "ship"},     {0x32, "parachute"}, {0x33, "object"},   {0x45, "?"},
                 {0x02, "?"},       {0xF0, "?"}};
    b(g::in_flight_flag.addr, 1);
    w(g::view_object_offset.addr, 0);
    object(0, 0x10, 0, 0, 0);
    for (const auto& c : cases) {
        // Slot 1 is overwritten on each pass, while slot 0 stays the viewed object and so never
        // takes the tested name.
        object(1, c.kind, 0, 0, 0);
        const std::vector<stats_overlay::Line> lines = stats_overlay::build(machine.memory());
        // Six flight and player lines without the log, two headings and two objects; slot 1 is the
        // last row, at index 9.
        ASSERT_EQ(lines.size(), 10u);
        char want[32];
        std::snprintf(want, sizeof want, " 1 %02x %-9s ", c.kind, c.name);
        EXPECT_EQ(lines[9].text.substr(0, 16), want) << c.kind;
        // The whole 0x10 group is hostile unless flagged otherwise, including 0x1F, which only
        // gets the group's general name.
        EXPECT_EQ(lines[9].colour, (c.kind & 0xF0) == 0x10 ? kRed : kGrey) << c.kind;
    }
}

TEST(OverlayFormat, KeepsAtMost255Characters) {
    EXPECT_EQ(stats_overlay::fmt("%d-%s", 42, "x"), "42-x");
    const std::string long_text(400, 'a');
    EXPECT_EQ(stats_overlay::fmt("%s", long_text.c_str()), std::string(255, 'a'));
}
