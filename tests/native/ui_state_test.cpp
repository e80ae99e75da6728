// The cockpit command over a synthetic command table and the game's frame tick, the view
// switch with recorders where the game's view routines run, the camera class of the view angle
// and the return to the player's aircraft.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "native/records.h"
#include "tests/fixtures/natives_kit.h"

namespace {

using natives_kit::Kit;
namespace g = native::game;
namespace obj = native::obj;

// Table entries are 28 bytes apart. The tests fill only byte 0, which holds the repeat count and
// display bits, and byte 27, which ends up in command_sounding.
uint32_t entry(uint32_t n) { return g::command_table + 28 * n; }
// A negative number wraps in uint32_t and gives a record before the table: the Subview test uses
// -2 this way.
uint32_t record(int n) { return g::object_table + uint32_t(n) * g::object_record_size; }

// ---- decode_cockpit_command ----

class Command : public testing::Test {
protected:
    Command() {
        // With both bytes 0, an entry brings no repeats, display bits or sound, so a test sees
        // only what it writes into the table itself.
        for (uint32_t n = 0; n < 64; ++n) m.write8(entry(n), 0), m.write8(entry(n) + 27, 0);
    }
    // One frame: the tick bits, the call; the tick byte is 0 after every call.
    void frame(uint8_t tick) {
        g::set(m, g::sound_level, tick);
        native::call_c(g::decode_cockpit_command);
        EXPECT_EQ(g::get(m, g::sound_level), 0) << "tick byte after the call";
    }
    // The tick byte of frame f (from 1) as tick_sound_priority leaves it over its eight-frame
    // count: bit 2 every second frame, bit 1 every fourth, bit 7 at the wrap.
    static uint8_t tick_of(int f) {
        // Frame 4 reads index 3, 0x06, so bits 1 and 2 are both up; frame 8 adds bit 7, and frame
        // 9 starts again at index 0. A command that steps on bit 1 therefore moves at frames 4, 8,
        // 12 and so on, one that steps on bit 2 at every even frame.
        static const uint8_t pattern[8] = {0x00, 0x04, 0x00, 0x06, 0x00, 0x04, 0x00, 0x86};
        return pattern[(f - 1) % 8];
    }
    uint16_t in_effect() { return g::get(m, g::command_in_effect); }
    Kit kit;
    amiga::Machine& m = kit.m;
};

TEST_F(Command, NothingPostedGivesCommandZeroEveryFrameAndLoadsItsEntryOnce) {
    // Byte 0 is split in two on loading: 0xC5 gives a repeat of 5 from its low six bits and
    // display bits of 0xC0 from its top two, as checked below.
    m.write8(entry(0), 0xC5);
    m.write8(entry(0) + 27, 9);
    m.write16(g::command_word, 0x0005);
    g::set(m, g::command_loaded, 0x0005);
    g::set(m, g::command_state, 0x0080);
    frame(0x06);
    EXPECT_EQ(m.read16(g::command_word), 0);
    EXPECT_EQ(g::get(m, g::command_loaded), 0);
    EXPECT_EQ(in_effect(), 0);
    EXPECT_EQ(g::get(m, g::command_state), 0) << "bit 7 cleared";
    EXPECT_EQ(g::get(m, g::command_repeat), 5);
    EXPECT_EQ(g::get(m, g::command_sounding), 9);
    EXPECT_EQ(g::get(m, g::command_display), 0xC0);
    EXPECT_EQ(g::get(m, g::display_passed), 0xC0);
    EXPECT_EQ(g::get(m, g::display_changed), 2);
    // The next frames load nothing and still write 0.
    g::set(m, g::command_repeat, 0x77);
    g::set(m, g::display_changed, 0);
    for (int f = 0; f < 3; ++f) {
        g::set(m, g::command_in_effect, 0x1234);
        frame(tick_of(f + 1));
        EXPECT_EQ(in_effect(), 0);
    }
    EXPECT_EQ(g::get(m, g::command_repeat), 0x77);
    EXPECT_EQ(g::get(m, g::display_changed), 0) << "display flags unchanged";
}

TEST_F(Command, ChoiceByPriority) {
    // The rows fix the order of choice: a posted command (state bit 0), then the alert word if its
    // bit 15 is set, then the count request (bit 5 of command_requests), then the single alert and
    // request bits. Rows with two sources up show which one wins: requests 0x14 have bits 4 and 2
    // set and give bit 4's command, 0x8010. With no source at all, state bit 2 decides whether the
    // old word stays or becomes 0.
    struct Case {
        const char* what;
        uint16_t state;  // command_state before
        uint16_t word;   // command_word before (also the last loaded command)
        uint16_t alert, request_flags;
        uint32_t alerts;
        uint8_t requests;
        uint16_t want;  // command_word after
        uint16_t state_after;
    } cases[] = {
        {"request bits 4 and 2", 0, 0x0033, 0, 0, 0, 0x14, 0x8010, 0x0080},
        {"request bit 5", 0, 0x0033, 0, 0, 0, 0x20, 0x8012, 0x0080},
        {"alert bits 7 and 6", 0, 0x0033, 0, 0, 0xC0, 0, 0xC004, 0x0080},
        {"alert bit 7", 0, 0x0033, 0, 0, 0x80, 0, 0xC001, 0x0080},
        {"alert bit 1", 0, 0x0033, 0, 0, 0x02, 0x01, 0x8002, 0x0080},
        {"request bit 3", 0x0080, 0x0033, 0, 0, 0x01, 0x08, 0x8024, 0},
        {"request bit 2", 0x0080, 0x0033, 0, 0, 0, 0x06, 0x800E, 0},
        {"alert bit 0", 0, 0x0033, 0, 0, 0x01, 0x02, 0x0C09, 0x0080},
        {"request bit 1", 0x0080, 0x0033, 0, 0, 0, 0x02, 0x400D, 0},
        {"a request bit no row takes", 0, 0x0033, 0, 0, 0, 0x01, 0x0033, 0x0080},
        {"an alert bit no row takes", 0, 0x0033, 0, 0, 0x100, 0, 0x0033, 0x0080},
        {"the alert word first", 0x0080, 0x0033, 0x8000, 0x0020, 0xC0, 0x10, 0x9C06, 0x0080},
        {"the count request next", 0, 0x0033, 0x7FFF, 0x0020, 0xC0, 0x10, 0x4000, 0},
        {"a posted command over everything", 0x0001, 0x0123, 0x8000, 0x0020, 0xC0, 0x10, 0x0123, 0x0001},
        {"a posted command of 0 ends the posting", 0x0081, 0x0000, 0x8000, 0, 0, 0, 0x0000, 0x0080},
        {"nothing, keep bit set", 0x0084, 0x0033, 0, 0, 0, 0, 0x0033, 0x0004},
        {"nothing, keep bit clear", 0x0080, 0x0033, 0, 0, 0, 0, 0x0000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g::set(m, g::command_state, c.state);
        m.write16(g::command_word, c.word);
        // Word and loaded command start equal, so a row that keeps its word has nothing new to
        // load, and a row that chooses another must bring command_loaded along with it.
        g::set(m, g::command_loaded, c.word);
        g::set(m, g::alert_word, c.alert);
        g::set(m, g::command_requests, c.request_flags);
        m.write32(g::indicator_flags, c.alerts);
        g::set(m, g::cockpit_requests, c.requests);
        g::set(m, g::view_flags, 0);
        g::set(m, g::command_count_alt, 5);
        // A tick byte of 0 holds back the stepping, so a chosen alternating or counted command is
        // still unchanged when it is checked.
        frame(0);
        EXPECT_EQ(m.read16(g::command_word), c.want);
        EXPECT_EQ(g::get(m, g::command_loaded), c.want);
        EXPECT_EQ(g::get(m, g::command_state), c.state_after);
    }
}

TEST_F(Command, ANewCommandOfTheSameNumberKeepsTheCurrentWord) {
    // Had the entry been loaded, the repeat would have become 3, the low bits of this byte,
    // instead of staying 0x3F.
    m.write8(entry(0x10), 0x03);
    m.write16(g::command_word, 0x4010);
    g::set(m, g::command_loaded, 0x4010);
    g::set(m, g::command_repeat, 0x3F);
    g::set(m, g::view_flags, 0x2000);
    g::set(m, g::command_count, 9);
    // The request differs from the current 0x4010 only in its flag bits; both carry number 0x10.
    // Restarting on such a match would reset the count on each frame for as long as the request
    // stays up.
    g::set(m, g::cockpit_requests, 0x10);  // asks for $8010
    // Tick bit 1 is the step for a command without bit 12, so the count goes from 9 to 8 in this
    // same frame.
    frame(0x02);
    EXPECT_EQ(m.read16(g::command_word), 0x4010);
    EXPECT_EQ(g::get(m, g::command_loaded), 0x4010);
    EXPECT_EQ(g::get(m, g::command_repeat), 0x3F) << "no entry loaded";
    EXPECT_EQ(g::get(m, g::view_flags), 0x2000) << "the stepping goes on";
    EXPECT_EQ(g::get(m, g::command_count), 8);
}

// Alternating and counted commands over frames of the game's tick: the word in effect after
// each frame on which it was written, and the sound events of each such frame.
TEST_F(Command, SteppingOverTicks) {
    // Bit 15 of a command makes it alternate, bit 14 alone makes it count down, and bit 12 moves
    // the step from tick bit 1 to bit 2. In the first row byte 0 is 0x42, a repeat of 2: the steps
    // at frames 4, 8, 12, 16 and 20 raise events 4, 8, 4, 8, 4, which is two rounds of shown and
    // hidden, and the last step leaves the plain 0x0006. The hidden half of 0x8006 is the next
    // number, 0x8007; with bit 14 as well it is 0.
    struct Case {
        const char* what;
        uint16_t command;
        uint8_t byte0, byte27;
        uint8_t paused;
        int frames;
        std::vector<uint16_t> shown;  // the word in effect at each frame it changed to
        std::vector<uint8_t> events;  // sound-event bits raised at those frames
        uint16_t word_after;
    } cases[] = {
        {"alternating, repeat 2, from hidden",
         0x8006,
         0x42,
         1,
         0,
         24,
         {0x8006, 0x8007, 0x8006, 0x8007, 0x0006},
         {4, 8, 4, 8, 4},
         0x0006},
        {"alternating with bit 14, for ever",
         0xC006,
         0x00,
         0,
         0,
         24,
         {0xC006, 0x0000, 0xC006, 0x0000, 0xC006, 0x0000},
         {0, 0, 0, 0, 0, 0},
         0xC006},
        {"fast tick, repeat 1", 0x9006, 0x01, 1, 0, 8, {0x9006, 0x9007, 0x0006}, {4, 8, 4}, 0x0006},
        {"paused: shown stays shown and is counted", 0x8006, 0x02, 1, 1, 24, {0x8006, 0x0006}, {4, 4, 4}, 0x0006},
        {"counted, repeat 1", 0x4006, 0x01, 1, 0, 12, {0x4006, 0x0000}, {0, 0}, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m.write8(entry(6), c.byte0);
        m.write8(entry(6) + 27, c.byte27);
        g::set(m, g::game_paused, c.paused);
        m.write16(g::command_word, c.command);
        // The loaded word differs from each row's command, so the first frame has to load entry 6
        // and with it the repeat count and sound byte under test.
        g::set(m, g::command_loaded, 0x0001);
        g::set(m, g::command_state, 0x0001);  // posted
        g::set(m, g::view_flags, 0x0000);     // hidden
        // No row uses 0xFFFF as a command, so the first word written counts as a change and enters
        // the list.
        g::set(m, g::command_in_effect, 0xFFFF);
        std::vector<uint16_t> shown;
        std::vector<uint8_t> events;
        for (int f = 1; f <= c.frames; ++f) {
            // This is the low byte of a big-endian long. Clearing it before each frame keeps the
            // events of one step from showing up in the next.
            m.write8(g::sound_events + 3, 0);
            const uint16_t before = in_effect();
            // The word is read before the call, because the last step replaces it with one that
            // has no flag bits, and the test below would then miss that step's events.
            const uint16_t word = m.read16(g::command_word);
            frame(tick_of(f));
            // Events are noted on every step, words only when they change. The paused row shows
            // the difference: 0x8006 stays in effect over two steps and then ends, giving two
            // words but three events.
            if ((word & 0xC000) != 0 && (tick_of(f) & ((word & 0x1000) ? 4 : 2)))
                events.push_back(m.read8(g::sound_events + 3));
            if (in_effect() != before) shown.push_back(in_effect());
            // A word without bits 15 and 14 has nothing left to step, so the row stops there. The
            // row with 0xC006 does not end and runs its full 24 frames, six steps.
            if (m.read16(g::command_word) == c.word_after && (c.word_after & 0xC000) == 0) break;
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(m.read16(g::command_word), c.word_after);
        if ((c.word_after & 0xC000) == 0) {
            EXPECT_EQ(g::get(m, g::command_state) & 1, 0) << "the command ended";
            EXPECT_EQ(g::get(m, g::view_flags) & 0x2000, 0);
            // An alternating command ends as its plain number, and command_loaded has to agree
            // with it. A counted one ends as 0 and is not checked here.
            if (c.command & 0x8000) {
                EXPECT_EQ(g::get(m, g::command_loaded), c.word_after) << "the plain command";
            }
        }
    }
}

TEST_F(Command, TheCountRequestCountsFromItsOwnByteAndEndsItself) {
    m.write16(g::command_word, 0x0005);
    g::set(m, g::command_loaded, 0x0005);
    // Bit 5 is the count request; bit 0 is a bystander that has to survive when the request ends
    // itself.
    g::set(m, g::command_requests, 0x0021);
    g::set(m, g::command_count_alt, 1);
    m.write8(entry(0), 0x3F);
    // Tick 0x04 lacks bit 1, so this frame takes up the request without stepping and the count can
    // be seen at its starting value.
    frame(0x04);
    EXPECT_EQ(m.read16(g::command_word), 0x4000);
    EXPECT_EQ(in_effect(), 0x4000);
    EXPECT_EQ(g::get(m, g::command_count), 1) << "from command_count_alt, not the entry's 63";
    frame(0x06);
    EXPECT_EQ(g::get(m, g::command_count), 0);
    EXPECT_EQ(in_effect(), 0x4000);
    // A count of 1 takes two steps: the one before brought it to 0 with the command still in
    // effect, and this one finds 0 and ends it.
    frame(0x06);
    EXPECT_EQ(in_effect(), 0);
    EXPECT_EQ(m.read16(g::command_word), 0);
    EXPECT_EQ(g::get(m, g::command_requests), 0x0001) << "bit 5 alone cleared";
}

// ---- handle_view_toggles ----

class ViewKeys : public testing::Test {
protected:
    ViewKeys() {
        for (uint32_t a :
             {g::view_reset_2e662, g::stop_sound_channel, g::request_effect_2f098, g::arm_flight_systems_flags})
            kit.record(a);
        // The routine takes its input in d0, not on the stack, so the recorder notes the low word
        // of d0 at each call for comparison with the table.
        kit.record(g::view_reset_2e7e2).action = [this](const natives_kit::Call& c) {
            d0_words.push_back(uint16_t(c.regs.d[0]));
        };
        g::set(m, g::view_object_number, 2);
        // Records 0 and 2 get kinds of different classes, so code that looked at the player's
        // record instead of the viewed one would take the $30 path by mistake.
        m.write8(record(0) + obj::kind, 0x30);  // not the viewed one
        m.write8(record(2) + obj::kind, 0x12);
    }
    Kit kit;
    amiga::Machine& m = kit.m;
    std::vector<uint16_t> d0_words;
};

TEST_F(ViewKeys, SwitchRequestsAndTheClassOfTheViewedObject) {
    const uint32_t reset = g::view_reset_2e662, stop = g::stop_sound_channel, fx = g::request_effect_2f098,
                   view = g::view_reset_2e7e2;
    // Trigger bit 1 asks for a view switch and bit 4 for the camera limit toggle. The toggle is
    // served only if the view is outside once the switch is done: 0x0012 with choice 2 uses up
    // both bits, with choice 0 it leaves 0x0010. The call to view_reset_2e662 goes by the view
    // before the switch, so it is there in both rows. A viewed kind of class $30, such as 0x35,
    // gives sub-state 50 and 167 rows, whether the tall flag is 0 or 1.
    struct Case {
        const char* what;
        uint8_t outside, choice, kind, tall;
        uint16_t sub_state;  // $5AC7E before
        uint16_t requests;   // trigger word before
        std::vector<uint32_t> calls;
        std::vector<uint16_t> d0;
        uint8_t outside_after;
        uint16_t sub_after, word_b_after, rows_after, requests_after;
        uint8_t toggle_after;
    } cases[] = {
        {"cockpit to a choice of 0",
         0,
         0,
         0x12,
         1,
         0,
         0x0012,
         {reset, stop, fx, view},
         {800},
         0,
         50,
         800,
         0x1234,
         0x0010,
         0},
        {"cockpit to outside view 2, tall",
         0,
         2,
         0x12,
         1,
         0,
         0x0012,
         {reset, stop, fx, view},
         {800},
         2,
         50,
         800,
         179,
         0x0000,
         1},
        {"outside to cockpit, class $30",
         1,
         0,
         0x35,
         0,
         0,
         0x0002,
         {stop, fx, view},
         {800},
         0,
         50,
         800,
         167,
         0x0000,
         0},
        {"outside to cockpit", 1, 0, 0x12, 1, 50, 0x0012, {stop, fx, view}, {0}, 0, 0, 0, 0x1234, 0x0010, 0},
        {"no request, class $30 at sub-state 0",
         0,
         0,
         0x30,
         1,
         0,
         0x0010,
         {reset, fx, view},
         {0},
         0,
         50,
         800,
         167,
         0x0010,
         0},
        {"no request, class $30 at sub-state 50",
         0,
         0,
         0x30,
         1,
         50,
         0x0000,
         {reset},
         {},
         0,
         50,
         0x5555,
         0x1234,
         0x0000,
         0},
        {"no request, outside: the toggle alone", 3, 0, 0x12, 1, 0, 0x0010, {}, {}, 3, 0, 0x5555, 0x1234, 0x0000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kit.record(reset).calls.clear();
        d0_words.clear();
        // The call log runs on through all the rows, so only entries from this index on belong to
        // the current one.
        const size_t before = kit.calls().size();
        g::set(m, g::outside_view, c.outside);
        g::set(m, g::view_reset_gate, 0);
        g::set(m, g::outside_view_choice, c.choice);
        m.write8(record(2) + obj::kind, c.kind);
        g::set(m, g::shot_sound_off, c.tall);
        g::set(m, g::sequence_cancel, c.sub_state);
        // Values such as 0x5555, 0x1234, 7 and 9 are ones the code does not write here, so finding
        // them afterwards proves that the field was left alone.
        g::set(m, g::view_word_b, 0x5555);
        g::set(m, g::trigger_word, c.requests);
        g::set(m, g::view_rows, 0x1234);
        g::set(m, g::camera_limit_on, 0);
        g::set(m, g::overlay_off, 7);
        g::set(m, g::view_changes, 0);
        g::set(m, g::engine_sound_mode, 0);
        g::set(m, g::aim_state, 9);
        g::set(m, g::cockpit_entered, 9);
        g::set(m, g::aim_gradual, 0);
        native::call_c(g::handle_view_toggles);
        std::vector<uint32_t> calls;
        for (size_t i = before; i < kit.calls().size(); ++i) calls.push_back(kit.calls()[i].addr);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(d0_words, c.d0);
        EXPECT_EQ(g::get(m, g::outside_view), c.outside_after);
        EXPECT_EQ(g::get(m, g::sequence_cancel), c.sub_after);
        EXPECT_EQ(g::get(m, g::view_word_b), c.word_b_after);
        EXPECT_EQ(m.read16(g::view_rows.addr), c.rows_after);
        EXPECT_EQ(g::get(m, g::trigger_word), c.requests_after);
        EXPECT_EQ(g::get(m, g::camera_limit_on), c.toggle_after);
        // An expected d0 word means that view_reset_2e7e2 ran, and the overlay and the change
        // flags have to move together with that call. At sub-state 50 the class $30 row needs no
        // new setup and expects neither.
        const bool changed = !c.d0.empty();
        EXPECT_EQ(m.read8(g::overlay_off.addr), changed ? 0 : 7);
        EXPECT_EQ(g::get(m, g::view_changes), changed ? 0xFF : 0);
        const bool switched = c.requests & 2;
        EXPECT_EQ(m.read8(g::engine_sound_mode.addr), switched ? 0xFE : 0);
        // Only a switch that starts outside resets the aim and marks the cockpit as entered; going
        // from the cockpit to a choice of 0 leaves both at 9.
        EXPECT_EQ(g::get(m, g::aim_state), switched && c.outside ? 0 : 9);
        EXPECT_EQ(g::get(m, g::cockpit_entered), switched && c.outside ? 1 : 9);
        if (switched) {
            ASSERT_FALSE(kit.record(stop).calls.empty());
            EXPECT_EQ(kit.record(stop).calls.back().arg(0), 3u);
        }
    }
}

TEST_F(ViewKeys, HeightResetInTheOutsideView) {
    // The reset needs three things together: a gate byte of 6 (5 does not pass), a height below
    // 0x24000 and 179 rows. 0x23FFF passes and 0x24000 does not; -5 passes too, so the height is
    // compared as a signed long. With 167 rows already set nothing is done, so the arming call is
    // not repeated.
    struct Case {
        uint8_t gate_byte;  // $5ABA6
        int32_t y;
        uint16_t rows;
        uint16_t rows_after;
        size_t arms;
    } cases[] = {
        {6, 0x23FFF, 179, 167, 1}, {6, 0x24000, 179, 179, 0}, {6, -5, 179, 167, 1},
        {6, 0x23FFF, 167, 167, 0}, {5, 0x23FFF, 179, 179, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.gate_byte) << " " << c.y << " " << c.rows);
        natives_kit::Recorder& arm = kit.record(g::arm_flight_systems_flags);
        arm.calls.clear();
        g::set(m, g::outside_view, 1);
        g::set(m, g::trigger_word, 0);
        g::set(m, g::aim_gradual, c.gate_byte);
        m.write32(g::world_origin + 4, uint32_t(c.y));
        g::set(m, g::view_rows, c.rows);
        native::call_c(g::handle_view_toggles);
        EXPECT_EQ(m.read16(g::view_rows.addr), c.rows_after);
        EXPECT_EQ(arm.calls.size(), c.arms);
        EXPECT_TRUE(kit.record(g::view_reset_2e662).calls.empty()) << "outside view: no per-frame reset";
    }
}

// ---- update_heading_alerts ----

TEST(HeadingAlerts, CameraClassAndIndicatorsAlongTheViewAngle) {
    Kit kit;
    amiga::Machine& m = kit.m;
    // The order of the rows matters, because camera_class carries over from one to the next. It is
    // 1 from 601 to 3149, and 0x0B is raised only when it changes: the first 601 raises it, the
    // second does not. While the class is 0, the heading indicator is 0 up to 100, 1 up to 300, 2
    // up to 450 and untouched at 600; from 3200 up it is 0 again, and -1 falls there as an
    // unsigned word. 0xEE means not written.
    struct Row {
        uint8_t outside;
        int32_t a;  // tenths of a degree
        uint8_t cls, flags, ind3, ind4;
    } rows[] = {
        {0, 600, 0, 0x00, 0xEE, 1},     {0, 601, 1, 0x0B, 3, 0xEE},  {0, 601, 1, 0x00, 0xEE, 0xEE},
        {0, 3150, 0, 0x0B, 0xEE, 1},    {0, 3200, 0, 0x00, 0, 0},    {0, 450, 0, 0x00, 2, 0},
        {0, 300, 0, 0x00, 1, 0},        {0, 301, 0, 0x00, 2, 0},     {0, 101, 0, 0x00, 1, 0},
        {0, 100, 0, 0x00, 0, 0},        {0, -1, 0, 0x00, 0, 0},      {0, 65536 + 1000, 1, 0x0B, 3, 0xEE},
        {1, 3149, 1, 0x00, 0xEE, 0xEE}, {1, 3150, 0, 0x0B, 0xEE, 1}, {1, -300, 0, 0x00, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.outside) << " " << r.a);
        g::set(m, g::outside_view, r.outside);
        // The low three bits are a fraction that must be dropped: 600 * 8 + 7 is 4807, which still
        // has to count as 600 and not as 601. In the cockpit row with 65536 + 1000 the excess lies
        // above bit 18 and has to be ignored, leaving 1000.
        if (r.outside) g::set(m, g::pan_angle, r.a * 8 + 7);
        else m.write32(g::view_pitch, uint32_t(r.a * 8 + 5));
        g::set(m, g::view_changes, 0x00);
        g::set(m, g::heading_indicator, 0xEE);
        g::set(m, g::light_cone_off, 0xEE);
        native::call_c(g::update_heading_alerts);
        EXPECT_EQ(g::get(m, g::camera_class), r.cls);
        EXPECT_EQ(g::get(m, g::view_changes), r.flags);
        EXPECT_EQ(g::get(m, g::heading_indicator), r.ind3);
        EXPECT_EQ(g::get(m, g::light_cone_off), r.ind4);
    }
}

TEST(HeadingAlerts, Bit1OfTheFlagWordFromBothAngles) {
    Kit kit;
    amiga::Machine& m = kit.m;
    // In the cockpit the bit survives with a from 900 to 2699 if b is at least 1800 or is -1, and
    // with other a if b lies from 0 to 1800; a b of 1800 passes either way. Outside, a from 900 to
    // 2699 is enough and b has no say: the pair 899 and 0 keeps the bit in the cockpit but clears
    // it outside.
    struct Row {
        uint8_t outside;
        int32_t a, b;  // b in the cockpit: the bank long is (b + 900) x 8
        bool set;
    } rows[] = {
        {0, 1000, 1800, true}, {0, 100, 1800, true},   {0, 1000, 1799, false}, {0, 100, 1801, false},
        {0, 2699, 2000, true}, {0, 2700, 2000, false}, {0, 899, 0, true},      {0, 900, -1, true},
        {1, 900, 0, true},     {1, 2700, 0, false},    {1, 899, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.outside) << " " << r.a << " " << r.b);
        g::set(m, g::outside_view, r.outside);
        // Both angle fields get the same a, so the outside byte alone decides which rule applies
        // and what the row expects.
        m.write32(g::view_pitch, uint32_t(r.a * 8));
        g::set(m, g::pan_angle, r.a * 8);
        m.write32(g::view_bank, uint32_t((r.b + 900) * 8 + 3));
        // Bit 1 starts out set, so a false row proves that it was cleared; bit 8 is there to show
        // that the rest of the word is kept.
        g::set(m, g::liftoff_flags, 0x0102);
        native::call_c(g::update_heading_alerts);
        EXPECT_EQ(g::get(m, g::liftoff_flags), r.set ? 0x0102 : 0x0100);
    }
}

// ---- leave_disallowed_subview ----

TEST(Subview, ReturnsToThePlayerWhenTheViewedObjectIsInactive) {
    // Bit 6 of the record's first word marks an object as active: 0xFFBF has every bit except that
    // one and still leaves. Object 0 is the player, so the view stays there even with flags 0.
    // Leaving from the outside view changes the viewed object only; the sub-state and overlay are
    // reset just when leaving in the cockpit.
    struct Case {
        int16_t n;
        uint16_t flags;  // word +0 of the viewed record
        uint8_t outside;
        bool leaves, resets;
    } cases[] = {
        {0, 0x0000, 0, false, false}, {3, 0x0040, 0, false, false},  {3, 0xFFBF, 1, true, false},
        {3, 0x0000, 0, true, true},   {-2, 0x0040, 0, false, false}, {-2, 0x0000, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " " << c.flags << " " << int(c.outside));
        Kit kit;
        amiga::Machine& m = kit.m;
        auto& reset = kit.record(g::view_reset_2e7e2);
        // Every other record active, so only the one at 512 n counts.
        for (int k = -2; k < 16; ++k) m.write16(record(k), 0x0040);
        // This has to come after the loop, which has just marked the same record active. With the
        // neighbours active, code that read a wrong record would stay in the view and fail the
        // rows that expect it to leave.
        m.write16(record(c.n), c.flags);
        g::set(m, g::view_object_number, c.n);
        g::set(m, g::view_object_offset, c.n * 512);
        g::set(m, g::outside_view, c.outside);
        g::set(m, g::overlay_off, 7);
        g::set(m, g::sequence_cancel, 50);
        g::set(m, g::view_word_b, 800);
        // A value the code has no reason to produce, so finding it in the recorded call shows that
        // d0 was not loaded on the way to view_reset_2e7e2.
        m.cpu.d[0] = 0x12345678;
        native::call_c(g::leave_disallowed_subview);
        // The raw word is compared as unsigned because the number may be negative: -2 is read back
        // as 0xFFFE.
        EXPECT_EQ(m.read16(g::view_object_number.addr), c.leaves ? 0 : uint16_t(c.n));
        EXPECT_EQ(m.read16(g::view_object_offset.addr), c.leaves ? 0 : uint16_t(c.n * 512));
        EXPECT_EQ(g::get(m, g::view_changes), c.leaves ? 0xFF : 0);
        EXPECT_EQ(m.read8(g::overlay_off.addr), c.resets ? 0 : 7);
        EXPECT_EQ(g::get(m, g::sequence_cancel), c.resets ? 0 : 50);
        EXPECT_EQ(g::get(m, g::view_word_b), c.resets ? 0 : 800);
        ASSERT_EQ(reset.calls.size(), c.resets ? 1u : 0u);
        if (c.resets) {
            EXPECT_EQ(reset.calls[0].regs.d[0], 0x12345678u) << "registers as they stand";
        }
    }
}

}  // namespace
