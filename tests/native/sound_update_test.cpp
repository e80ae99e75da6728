// The per-frame sound manager with recorders at the sound routines it calls by address, and the
// small routines it runs directly: the volume curve, the wind volume, the rotor-or-engine
// choice and the five-eighths helper.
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

// A number other than 0 makes the tests depend on the manager's indexing: records are 512 bytes
// apart, so object 3 starts 1536 bytes into the table.
constexpr uint32_t kViewed = 3;
constexpr uint32_t kO = g::object_table + 512 * kViewed;

// The routines the manager reaches by address.
constexpr uint32_t kSounds[] = {g::stop_channel_2,     g::warning_sound,  g::weapon_sound,   g::afterburner_sound,
                                g::stop_sound_channel, g::turbine_sound,  g::engine_sound_a, g::engine_sound_b,
                                g::engine_slide,       g::engine_slide_b, g::flap_sound};

// One call as the tests compare it: the routine's address and exactly the arguments it takes.
// Equality covers both, and comparing vectors of these also checks the number and order of calls.
struct Seen {
    uint32_t addr;
    std::vector<uint32_t> args;
    bool operator==(const Seen&) const = default;
};

// Lets a failed comparison print readable calls. The address comes out in hex and the arguments as
// signed decimals, so a volume of 0xFFFFFFEB shows as -21.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    os << std::hex << s.addr << std::dec << "(";
    for (uint32_t a : s.args) os << int32_t(a) << ",";
    return os << ")";
}

// Each test starts from a state in which every gate is open and the engine step is due, so one
// pass makes a single engine call unless the test changes something. Tests of other steps set
// frame_tick to 1 or 2 to silence that call.
class Manager : public testing::Test {
protected:
    Manager() {
        for (uint32_t a : kSounds) kit.record(a);
        // The kit keeps eight arguments; the ninth is read while the call is on the stack.
        kit.record(g::weapon_sound).action = [this](const natives_kit::Call& c) {
            // On entry a7 points at the 4-byte return address and the arguments follow as longs,
            // so the ninth is at 4 + 8 * 4 = 36. It has to be read here, before the call returns
            // and the stack moves on.
            ninth.push_back(m.read32(c.regs.a[7] + 36));
        };
        for (uint32_t a : {g::aim_gradual.addr, g::shot_sound_off.addr, g::game_paused.addr, g::warning_event.addr,
                           g::outside_view.addr, g::outside_volume_mode.addr, g::weapon_event_wait.addr,
                           g::afterburner_sound_delay.addr, g::frame_tick.addr, g::view_direction_index.addr,
                           g::altitude_byte_5ab81.addr, g::engine_sound_mode.addr, g::engine_boost_count.addr,
                           g::sample_flags.addr, g::sample_flags_2.addr})
            m.write8(a, 0);
        // With a divisor of 0 the outside volume is left unscaled, which the outside-view cases
        // rely on until a test sets one.
        g::set(m, g::outside_volume_divisor, 0);
        m.write32(g::sound_events, 0);
        // Without this flag the manager stops after choosing the current object and makes no sound
        // call.
        g::set(m, g::in_flight_flag, 1);
        g::set(m, g::view_object_number, kViewed);
        for (uint32_t k = 0; k < 512; ++k) m.write8(kO + k, 0);
        // Most of the expected periods and volumes below are for this throttle; the rest of the
        // record stays 0.
        m.write8(kO + obj::throttle, 60);
    }
    // The sound calls of one pass, with as many arguments as each routine takes.
    std::vector<Seen> pass() {
        // The kit's log keeps growing through a test, so only the calls added after this point
        // belong to this pass.
        const size_t from = kit.calls().size();
        native::call_c(g::update_sounds);
        std::vector<Seen> out;
        for (size_t i = from; i < kit.calls().size(); ++i) {
            const auto& c = kit.calls()[i];
            out.push_back({c.addr, {}});
            for (int k = 0; k < nargs(c.addr) && k < 8; ++k) out.back().args.push_back(c.arg(k));
            // Both the ninth-argument list and this index run on across passes. Each weapon call
            // must therefore be consumed here in order; running the manager outside this helper
            // could pair a later call with the wrong value.
            if (c.addr == g::weapon_sound) out.back().args.push_back(ninth.at(weapon_seen++));
        }
        return out;
    }
    // The recorder offers eight argument slots whatever the routine takes, and the surplus ones
    // would hold unrelated stack contents. A routine added to kSounds with other than one argument
    // needs its own case here.
    static int nargs(uint32_t addr) {
        switch (addr) {
        case g::weapon_sound: return 9;
        case g::engine_slide:
        case g::engine_slide_b: return 3;
        case g::afterburner_sound:
        case g::engine_sound_a:
        case g::engine_sound_b: return 2;
        case g::stop_channel_2: return 0;
        default: return 1;
        }
    }
    Kit kit;
    amiga::Machine& m = kit.m;
    std::vector<uint32_t> ninth;
    size_t weapon_seen = 0;
};

// A negative constant cannot be narrowed to uint32_t inside a braced list, so expected negative
// arguments go through this cast: neg(-21) is 0xFFFFFFEB.
constexpr uint32_t neg(int32_t v) { return uint32_t(v); }

TEST_F(Manager, WorkedExamples) {
    // Cockpit, throttle 60, afterburner and pair A: a glide at a reduced volume.
    m.write8(kO + obj::flags3, 0x08);
    g::set(m, g::sample_flags, 0x01);
    EXPECT_EQ(pass(), (std::vector<Seen>{{g::engine_slide, {649, 18, 32}}}));
    EXPECT_EQ(g::get(m, g::current_object), kO);
    // Outside view with rudder and elevator deflections.
    m.write8(kO + obj::flags3, 0);
    g::set(m, g::outside_view, 1);
    m.write16(kO + obj::rudder, 160);
    m.write16(kO + obj::elevator, 320);
    // The deflections lower the period, which raises the pitch: at the same throttle and view
    // without them the glide aims at 635, with the same volume of 27.
    EXPECT_EQ(pass(), (std::vector<Seen>{{g::engine_slide_b, {553, 27, 32}}}));
    // Cockpit, mode -5 without the rotor sample: engine pair B through rotor_or_engine.
    g::set(m, g::outside_view, 0);
    m.write16(kO + obj::rudder, 0);
    m.write16(kO + obj::elevator, 0);
    m.write8(g::engine_sound_mode.addr, 0xFB);
    // rotor_or_engine is not recorded, so it really runs and passes on to engine_sound_b. It adds
    // 22 to the period, turning the cockpit's 649 into 671.
    EXPECT_EQ(pass(), (std::vector<Seen>{{g::engine_sound_b, {671, 61}}}));
    // The mode is a one-time request: the pass that serves it clears it, so the next pass glides
    // again.
    EXPECT_EQ(g::get(m, g::engine_sound_mode), 0);
}

// Modes -6 to -2 (0xFA to 0xFE) start an engine pair afresh with a period and volume, while 0 and
// the positive 5 only retarget the running glide, with 32 steps as third argument.
TEST_F(Manager, RestartModesInBothViews) {
    struct Case {
        uint8_t view, mode, flags3;
        Seen want;
    } cases[] = {
        {0, 0xFA, 0, {g::engine_sound_b, {671, 40}}},     {0, 0xFB, 0, {g::engine_sound_b, {671, 61}}},
        {0, 0xFC, 0, {g::engine_sound_a, {681, 48}}},     {0, 0xFD, 0, {g::engine_sound_b, {684, 30}}},
        {0, 0xFE, 0, {g::engine_sound_a, {649, 48}}},     {0, 0xFE, 0x08, {g::engine_sound_b, {649, 12}}},
        {0, 0x05, 0, {g::engine_slide, {649, 48, 32}}},   {1, 0xFA, 0, {g::engine_sound_b, {657, 63}}},
        {1, 0xFB, 0, {g::engine_sound_b, {657, 61}}},     {1, 0xFC, 0, {g::engine_sound_b, {667, 27}}},
        {1, 0xFD, 0, {g::engine_sound_b, {667, 61}}},     {1, 0xFE, 0, {g::engine_sound_b, {635, 27}}},
        {1, 0x00, 0, {g::engine_slide_b, {635, 27, 32}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.view) << " " << int(int8_t(c.mode)) << " " << int(c.flags3));
        g::set(m, g::outside_view, c.view);
        g::set(m, g::engine_sound_mode, c.mode);
        m.write8(kO + obj::flags3, c.flags3);
        EXPECT_EQ(pass(), (std::vector<Seen>{c.want}));
        // A positive mode is cleared as well, although it restarts nothing.
        EXPECT_EQ(g::get(m, g::engine_sound_mode), 0);
    }
}

TEST_F(Manager, OutsideVolumeDivisorAndBoostVolumes) {
    g::set(m, g::outside_view, 2);
    g::set(m, g::outside_volume_divisor, 61);  // o = 1952 / 61 = 32
    m.write8(g::engine_sound_mode.addr, 0xFB);
    EXPECT_EQ(pass(), (std::vector<Seen>{{g::engine_sound_b, {657, 32}}}));
    g::set(m, g::outside_volume_divisor, 16);  // 122, kept at 63
    m.write8(g::engine_sound_mode.addr, 0xFD);
    // Only the volume is checked here: 1952 / 16 = 122 is over the limit, so 63 is passed.
    EXPECT_EQ(pass()[0].args[1], 63u);
    // Cockpit with a boost running: the glide volume follows pair A's presence.
    g::set(m, g::outside_view, 0);
    // A count of 5 stays above 0 through both passes below, even if each pass takes one off.
    g::set(m, g::engine_boost_count, 5);
    EXPECT_EQ(pass()[0], (Seen{g::engine_slide, {649, 40, 32}}));
    g::set(m, g::sample_flags, 0x01);
    EXPECT_EQ(pass()[0], (Seen{g::engine_slide, {649, 10, 32}}));
}

TEST_F(Manager, WindInPlaceOfAnEngine) {
    m.write8(kO + obj::kind, 0x35);
    m.write16(kO + obj::speed_derived, 5000);
    // The 16 comes from the kind, not the speed: at 5000 in the cockpit the speed alone would give
    // 4.
    EXPECT_EQ(pass(), (std::vector<Seen>{{g::turbine_sound, {16}}}));
    // Zero volume (throttle 0, not on the ground): the wind at the speed's volume.
    m.write8(kO + obj::kind, 0x12);
    m.write8(kO + obj::throttle, 0);
    g::set(m, g::outside_view, 1);
    EXPECT_EQ(pass(), (std::vector<Seen>{{g::turbine_sound, {9}}}));
}

TEST_F(Manager, GatesStopEverythingAfterTheFirstStep) {
    // The three addresses close their gate when non-zero; the 0 entry stands for the in-flight
    // flag, which closes its gate when cleared.
    for (uint32_t gate : {g::aim_gradual.addr, g::shot_sound_off.addr, g::game_paused.addr, 0u}) {
        SCOPED_TRACE(gate);
        if (gate) m.write8(gate, 1);
        else g::set(m, g::in_flight_flag, 0);
        // Cleared so that finding kO afterwards proves the object was chosen before the gate was
        // tested. The pending warning must survive untouched for the same reason in reverse: it is
        // handled after the gate.
        g::set(m, g::current_object, 0);
        g::set(m, g::warning_event, 0x80);
        EXPECT_TRUE(pass().empty());
        EXPECT_EQ(g::get(m, g::current_object), kO);
        EXPECT_EQ(g::get(m, g::warning_event), 0x80);
        // Reopened so that the next round tests one gate alone.
        if (gate) m.write8(gate, 0);
        else g::set(m, g::in_flight_flag, 1);
    }
}

TEST_F(Manager, WarningEvents) {
    g::set(m, g::frame_tick, 1);  // no engine step
    // Bit 7 asks for the sound and is cleared once served, leaving 0x01. The next pass takes that
    // remainder as the order to stop channel 2 and clears the byte.
    g::set(m, g::warning_event, 0x81);
    EXPECT_EQ(pass(), (std::vector<Seen>{{g::warning_sound, {10}}}));
    EXPECT_EQ(g::get(m, g::warning_event), 0x01);
    EXPECT_EQ(pass(), (std::vector<Seen>{{g::stop_channel_2, {}}}));
    EXPECT_EQ(g::get(m, g::warning_event), 0);
    g::set(m, g::outside_view, 1);
    g::set(m, g::warning_event, 0x80);
    // In an outside view the request is dropped, not kept for later. With outside_volume_mode set
    // it sounds after all, at 5 instead of the cockpit's 10.
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(g::get(m, g::warning_event), 0);
    g::set(m, g::outside_volume_mode, 1);
    g::set(m, g::warning_event, 0x80);
    EXPECT_EQ(pass(), (std::vector<Seen>{{g::warning_sound, {5}}}));
}

TEST_F(Manager, WeaponRows) {
    g::set(m, g::frame_tick, 1);
    // Each row posts event bits in two bytes and names the parameter set that wins. With all bits
    // of f2 set, bit 6 wins (160). The state bits in busy suppress some events, such as 0x80 and
    // 0x08, but not 0x40.
    struct Case {
        uint8_t f1, f2, busy;
        uint32_t a1;  // the set's first value; 0 none, 3 the channel-3 stop
    } cases[] = {
        {0, 0x40, 0, 160}, {0, 0x40, 0x03, 160}, {0, 0x80, 0x01, 0}, {0, 0x80, 0, 324}, {0, 0x01, 0, 124},
        {0, 0x04, 0, 229}, {1, 0x00, 0, 192},    {0, 0x10, 0, 500},  {0, 0x02, 0, 500}, {0, 0x20, 0, 400},
        {8, 0x00, 0, 500}, {0, 0x08, 0, 3},      {0, 0x08, 0x02, 0}, {0x02, 0, 0, 0},   {0, 0xFF, 0, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.f1) << " " << int(c.f2) << " " << int(c.busy));
        m.write8(kO + obj::state, c.busy);
        // The row with f2 = 0x01 leaves a wait of 3 behind, which would hold back the events of
        // the row after it.
        g::set(m, g::weapon_event_wait, 0);
        // The upper two bytes are set to 1 so that the check for 0 below shows the whole long
        // being cleared, even when no sound was made.
        m.write32(g::sound_events, 0x01010000u | uint32_t(c.f1) << 8 | c.f2);
        const std::vector<Seen> seen = pass();
        if (c.a1 == 0) {
            EXPECT_TRUE(seen.empty());
        } else if (c.a1 == 3) {
            EXPECT_EQ(seen, (std::vector<Seen>{{g::stop_sound_channel, {3}}}));
        } else {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].addr, g::weapon_sound);
            EXPECT_EQ(seen[0].args[0], c.a1);
        }
        EXPECT_EQ(m.read32(g::sound_events), 0u);
    }
    // Set C also makes the next events wait; the parameter sets as passed.
    m.write8(kO + obj::state, 0);
    m.write32(g::sound_events, 0x00000001);
    EXPECT_EQ(pass(), (std::vector<Seen>{{g::weapon_sound, {124, 16, 8, 180, 16, 5, 3, 3, 4}}}));
    EXPECT_EQ(g::get(m, g::weapon_event_wait), 3);
    m.write32(g::sound_events, 0x00000080);
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(m.read32(g::sound_events), 0x80u) << "events wait while the byte is above 0";
    // The wait is signed: -1 is not above 0, so the held event is served at once.
    g::set(m, g::weapon_event_wait, -1);
    EXPECT_EQ(pass(), (std::vector<Seen>{{g::weapon_sound, {324, 10, 8, 200, 10, 5, 3, 1, 4}}}));
    m.write32(g::sound_events, 0x00000800);  // F1 bit 3
    EXPECT_EQ(pass(), (std::vector<Seen>{{g::weapon_sound, {500, 10, 5, 130, 0, 1, 3, 1, 5}}}));
}

TEST_F(Manager, AfterburnerDelay) {
    g::set(m, g::frame_tick, 1);
    g::set(m, g::afterburner_level, -41);
    g::set(m, g::afterburner_steps, 100);
    // The delay is counted down first and then read as a signed byte. 0x80 becomes 0x7F, or 127,
    // and keeps waiting; 0x81 becomes 0x80, or -128, which counts as run out, so the sound starts
    // and the byte is cleared.
    g::set(m, g::afterburner_sound_delay, 0x80);
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(g::get(m, g::afterburner_sound_delay), 0x7F);
    g::set(m, g::afterburner_sound_delay, 0x81);
    // Halving rounds down, so -41 gives -21 and not -20.
    EXPECT_EQ(pass(), (std::vector<Seen>{{g::afterburner_sound, {neg(-21), 100}}})) << "halved in the cockpit";
    EXPECT_EQ(g::get(m, g::afterburner_sound_delay), 0);
    g::set(m, g::outside_view, 1);
    g::set(m, g::afterburner_sound_delay, 2);
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(pass(), (std::vector<Seen>{{g::afterburner_sound, {neg(-41), 100}}}));
    // A delay of 0 means nothing is pending, so the sound is not repeated.
    EXPECT_TRUE(pass().empty());
}

TEST_F(Manager, SkippedEngineStepAndTheBoostCountdown) {
    g::set(m, g::frame_tick, 2);
    g::set(m, g::engine_boost_count, 2);
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(g::get(m, g::engine_boost_count), 1);
    EXPECT_TRUE(pass().empty());
    EXPECT_EQ(g::get(m, g::engine_boost_count), 0);
    // The request outlives the pass that made it because the countdown comes after the engine
    // step; the next pass serves it.
    EXPECT_EQ(m.read8(g::engine_sound_mode.addr), 0xFE) << "the countdown's restart request";
    // A non-zero mode runs the step even on a skipped tick.
    EXPECT_EQ(pass(), (std::vector<Seen>{{g::engine_sound_a, {649, 48}}}));
    EXPECT_EQ(g::get(m, g::engine_sound_mode), 0);
    // No request in an outside view or with the afterburner on.
    for (auto [view, flags3] : {std::pair{1, 0}, std::pair{0, 8}}) {
        g::set(m, g::outside_view, uint8_t(view));
        m.write8(kO + obj::flags3, uint8_t(flags3));
        g::set(m, g::engine_boost_count, 1);
        // The calls do not matter here. A restart request would still be in the mode byte after
        // this pass, so checking for 0 is enough.
        pass();
        EXPECT_EQ(g::get(m, g::engine_boost_count), 0);
        EXPECT_EQ(g::get(m, g::engine_sound_mode), 0);
    }
}

TEST_F(Manager, VolumeCurve) {
    // The curve reads the current object's record, and no manager pass has chosen one here.
    g::set(m, g::current_object, kO);
    auto vc = [](int32_t level) { return int32_t(native::call_c(g::volume_curve, {uint32_t(level)})); };
    struct Case {
        int32_t level, cockpit;
    } cases[] = {{1, 1}, {8, 4}, {9, 36}, {60, 48}, {120, 63}, {128, 65}, {-4, -2}, {0x10000 + 60, 48}};
    // The curve jumps between levels 8 and 9, from 4 to 36, and is not capped in the cockpit,
    // where 128 gives 65. Only the low word of the level counts, so 0x10000 + 60 acts as 60.
    for (const Case& c : cases) EXPECT_EQ(vc(c.level), c.cockpit) << c.level;
    EXPECT_EQ(vc(0), 0);
    m.write8(kO + obj::flags3, 0x80);
    EXPECT_EQ(vc(0), 0) << "on the ground but standing";
    m.write16(kO + obj::speed_derived, 3);
    EXPECT_EQ(vc(0), 12);
    g::set(m, g::altitude_byte_5ab81, 6);
    // Settings build up from here on: with the ground flag and speed still in place, an altitude
    // byte of 6 gives half the earlier 48.
    EXPECT_EQ(vc(60), 24);
    g::set(m, g::engine_boost_count, 1);
    EXPECT_EQ(vc(2), 31);

    // Outside views.
    g::set(m, g::altitude_byte_5ab81, 0);
    g::set(m, g::engine_boost_count, 0);
    g::set(m, g::outside_view, 1);
    m.write8(kO + obj::flags3, 0x08);
    EXPECT_EQ(vc(60), 48);
    m.write8(kO + obj::flags3, 0);
    // Without the afterburner, an outside view gets three quarters of the volume: 48 becomes 36.
    EXPECT_EQ(vc(60), 36);
    m.write8(kO + obj::flags3, 0x08);
    g::set(m, g::outside_volume_divisor, 16);
    // The outside volume is scaled by 32 over the divisor: 48 * 32 / 16 = 96. A divisor of 40
    // gives 38.4, cut to 38.
    EXPECT_EQ(vc(60), 84) << "96 kept at 84";
    // Read as a signed word this is -1, so the quotient is negative and the lower limit of 1
    // applies.
    m.write16(g::outside_volume_divisor.addr, 0xFFFF);
    EXPECT_EQ(vc(60), 1) << "never 0 or below";
    g::set(m, g::outside_volume_divisor, 40);
    EXPECT_EQ(vc(60), 38);
    // This switches to rules based on the view direction. The divisor of 40 is still set, yet the
    // first row gives the full 48 and not 38.
    g::set(m, g::outside_volume_mode, 1);
    struct Rule {
        int8_t dir, view;
        int32_t want;  // f = 48, afterburner on
    } rules[] = {{4, 5, 48}, {-1, 0x7F, 48}, {3, 5, 42}, {5, 1, 37}, {2, 2, 27},
                 {6, 3, 22}, {0, 4, 15},     {9, 5, 30}, {4, 3, 30}, {4, 4, 24}};
    for (const Rule& r : rules) {
        g::set(m, g::view_direction_index, r.dir);
        g::set(m, g::outside_view, uint8_t(r.view));
        EXPECT_EQ(vc(60), r.want) << int(r.dir) << " " << int(r.view);
    }
    // Reduced to 0 by the rules and the afterburner-off quarter: 1.
    g::set(m, g::view_direction_index, 0);
    g::set(m, g::outside_view, 4);
    m.write8(kO + obj::flags3, 0);
    EXPECT_EQ(vc(1), 1);
}

TEST(SoundHelpers, ScaleFiveEighthsAndWindVolume) {
    Kit kit;
    // The -7 for -9 is a half and an eighth, each rounded down, added together: -5 + -2. Likewise
    // 100 gives 50 + 12 = 62. Only the low word is used, so 0x10008 acts as 8.
    for (auto [x, want] : {std::pair{8, 5}, {100, 62}, {-9, -7}, {-32768, -20480}, {0x10008, 5}})
        EXPECT_EQ(int32_t(native::call_c(g::scale_5_8, {uint32_t(x)})), want) << x;
    g::set(kit.m, g::current_object, kO);
    kit.m.write8(kO + obj::kind, 0);
    // The volume is the speed's magnitude over 512, at least 1 for a standing object and halved in
    // the cockpit: 5000 gives 9 outside and 4 inside. -32768 has no positive 16-bit counterpart,
    // so its result stays negative.
    struct Case {
        int16_t speed;
        uint8_t view;
        int32_t want;
    } cases[] = {{5000, 1, 9},   {5000, 0, 4},  {0, 1, 1},        {0, 0, 1},       {32767, 1, 63},
                 {32767, 0, 31}, {-5000, 1, 9}, {-32768, 1, -64}, {-32768, 0, -32}};
    for (const Case& c : cases) {
        kit.m.write16(kO + obj::speed_derived, uint16_t(c.speed));
        g::set(kit.m, g::outside_view, c.view);
        EXPECT_EQ(int32_t(native::call_c(g::wind_volume)), c.want) << c.speed << " " << int(c.view);
    }
    kit.m.write8(kO + obj::kind, 0x3F);
    // This kind has a fixed volume: the speed is still -32768 from the last row.
    EXPECT_EQ(native::call_c(g::wind_volume), 16u);
}

TEST(SoundHelpers, RotorOrEngine) {
    Kit kit;
    auto& flap = kit.record(g::flap_sound);
    auto& engine = kit.record(g::engine_sound_b);
    g::set(kit.m, g::sample_flags_2, 0);
    native::call_c(g::rotor_or_engine, {0xFFFF, 42});
    ASSERT_EQ(engine.calls.size(), 1u);
    // The period is a 16-bit value, so 0xFFFF acts as -1 and adding 22 gives 21.
    EXPECT_EQ(engine.calls[0].arg(0), 21u);
    EXPECT_EQ(engine.calls[0].arg(1), 42u);
    // Bit 1 marks the rotor sample as present, which sends the call to flap_sound. That routine
    // gets only the volume; the period of 100 is not used.
    g::set(kit.m, g::sample_flags_2, 0x02);
    g::set(kit.m, g::engine_boost_count, 4);
    native::call_c(g::rotor_or_engine, {100, 0xFFFE});
    ASSERT_EQ(flap.calls.size(), 1u);
    EXPECT_EQ(flap.calls[0].arg(0), 0xFFFFFFFEu) << "sign-extended";
    // Choosing the rotor also ends a running boost.
    EXPECT_EQ(g::get(kit.m, g::engine_boost_count), 0);
    EXPECT_EQ(engine.calls.size(), 1u);
}

}  // namespace
