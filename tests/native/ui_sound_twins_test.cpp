// Hand-assembled 68000 versions of three game-flow natives (the heading alerts, the return to the
// player's view, five eighths of a word), run against the natives from the same states: through
// the kit's twin comparison, and under verify mode with a verifying copy of each registration
// (they are registered as not verifiable, so the machine would not check them otherwise).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/flow_twins.h"
#include "tests/fixtures/game_asm.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/natives_kit.h"

namespace {

using natives_kit::Kit;
namespace g = native::game;

using Seeded = natives_kit::Seeded;

// Half the draws, those with the low bit set, give a random word; the others give one of the
// edges, so limits that a random 16-bit value would seldom hit come up often. The list needs at
// least one value, because its size is the divisor.
int16_t pick(Seeded& r, std::initializer_list<int16_t> edges) {
    if (r.next() & 1) return int16_t(r.next());
    return edges.begin()[r.next() % edges.size()];
}

// Sets up one state and pushes the arguments; returns the number of longs pushed.
using Input = std::function<int(amiga::Machine&, Seeded&)>;

int heading_input(amiga::Machine& m, Seeded& r) {
    const int16_t a = pick(r, {-32768, -1,  0,   100,  101,  300,  301,  450,  451,  600,
                               601,    899, 900, 2699, 2700, 3149, 3150, 3199, 3200, 32767});
    const int16_t b = pick(r, {0, 1799, 1800, 1801, -1, -900});
    // About two states in three are in the cockpit, where the byte is 0; the OR with 1 keeps the
    // outside value from being 0 by chance.
    g::set(m, g::outside_view, r.next() % 3 == 0 ? uint8_t(r.next() | 1) : 0);
    // The angle fills bits 3 to 18, with random bits below it and from bit 19 up. Angle 600 is
    // stored as 4800 to 4807 plus the high noise, so code that fails to drop either end gives a
    // different answer.
    m.write32(g::view_pitch, (uint32_t(r.next() & 0xF) << 19) | (uint32_t(uint16_t(a)) << 3) | (r.next() & 7));
    m.write32(g::view_bank, (uint32_t(uint16_t(b + 900)) << 3) | (r.next() & 7));
    g::set(m, g::pan_angle, uint16_t(a << 3) | (r.next() & 7));
    g::set(m, g::camera_class, r.next() & 1);
    g::set(m, g::view_changes, uint8_t(r.next()));
    g::set(m, g::heading_indicator, uint8_t(r.next()));
    g::set(m, g::light_cone_off, uint8_t(r.next()));
    g::set(m, g::liftoff_flags, uint16_t(r.next()));
    return 0;
}

int subview_input(amiga::Machine& m, Seeded& r) {
    const int16_t n = int16_t(int(r.next() % 9) - 3);
    g::set(m, g::view_object_number, n);
    g::set(m, g::view_object_offset, r.next());
    // The number runs from -3 to 5. Converted to uint32_t it wraps, so -3 addresses the record
    // 1536 bytes before the table, one that prepare clears as well.
    m.write16(g::object_table + uint32_t(n) * 512, uint16_t(r.next()));
    g::set(m, g::outside_view, r.next() & 1 ? uint8_t(r.next()) : 0);
    g::set(m, g::overlay_off, r.next());
    g::set(m, g::sequence_cancel, uint16_t(r.next()));
    g::set(m, g::view_word_b, uint16_t(r.next()));
    g::set(m, g::view_changes, uint8_t(r.next()));
    return 0;
}

int scale_input(amiga::Machine& m, Seeded& r) {
    const int16_t x = pick(r, {-32768, -9, -8, -1, 0, 1, 7, 8, 100, 32767});
    m.cpu.a[7] -= 4;
    // The argument is the low word of the pushed long. The random high half exposes code that
    // takes in the whole long.
    m.write32(m.cpu.a[7], (r.next() & 0xFFFF0000u) | uint16_t(x));
    return 1;
}

struct TwinCase {
    const char* name;
    uint32_t addr;
    const char* source;
    const char* from;  // a fault to plant in the twin
    const char* to;
    Input input;
};

// A planted fault shows only on the right input. A logical shift differs from an arithmetic one
// only for a negative word, and a bit test moved from 6 to 5 only where those two bits differ, so
// the inputs must keep reaching such values.
const TwinCase kTwins[] = {
    {"update_heading_alerts", g::update_heading_alerts, flow_twins::kHeadingAlerts, "#100,d0", "#99,d0", heading_input},
    {"leave_disallowed_subview", g::leave_disallowed_subview, flow_twins::kLeaveSubview, "btst    #6", "btst    #5",
     subview_input},
    {"scale_5_8", g::scale_5_8, flow_twins::kScale58, "asr.w   #1,d1", "lsr.w   #1,d1", scale_input},
};

void prepare(Kit& kit) {
    kit.rts(g::view_reset_2e7e2);
    for (int k = -3; k < 6; ++k) kit.m.write16(g::object_table + uint32_t(k) * 512, 0);
}

std::string source_of(const TwinCase& t, bool mutated) {
    std::string s = fixtures::game_names() + t.source;
    if (mutated) {
        const size_t at = s.find(t.from);
        // An empty source means the text to replace is gone from the twin. The first test asserts
        // on it, so an edited twin cannot pass unnoticed with no fault planted.
        if (at == std::string::npos) return "";
        s.replace(at, std::string(t.from).size(), t.to);
    }
    return s;
}

TEST(UiSoundTwins, TheNativesMatchTheirTwinsAndAPlantedFaultShows) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed";
    for (const TwinCase& t : kTwins) {
        for (bool mutated : {false, true}) {
            SCOPED_TRACE(std::string(t.name) + (mutated ? " with a planted fault" : ""));
            const std::string source = source_of(t, mutated);
            ASSERT_FALSE(source.empty());
            Kit kit;
            prepare(kit);
            natives_kit::Twin twin = natives_kit::twin(kit, t.addr, source);
            int pushed = 0;
            const natives_kit::TwinRun run = twin.run(0x7A1E0000 + t.addr, 150, [&](amiga::Machine& m, Seeded& r) {
                // The run makes the call itself, so the arguments can only be popped when the next
                // case is set up; without this the stack would creep down by 4 bytes a case for
                // scale_5_8.
                m.cpu.a[7] += 4 * uint32_t(pushed);  // the arguments of the case before
                pushed = t.input(m, r);
            });
            if (mutated) EXPECT_GT(run.differing, 0);
            else EXPECT_EQ(run.differing, 0) << run.first;
        }
    }
}

TEST(UiSoundTwins, VerifyModeChecksTheNativesAgainstTheTwins) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed";
    for (const TwinCase& t : kTwins) {
        for (bool mutated : {false, true}) {
            SCOPED_TRACE(std::string(t.name) + (mutated ? " with a planted fault" : ""));
            Kit kit;
            amiga::Machine& m = kit.m;
            prepare(kit);
            natives_kit::twin(kit, t.addr, source_of(t, mutated));  // what verify mode runs first
            // The flag is changed on a copy, which leaves the shared registration as it was. The
            // machine's table keeps a pointer to this local, so it must outlive the calls below.
            native::Def verifying = *native::find(t.addr);
            ASSERT_FALSE(verifying.verifiable) << "registered as not verifiable";
            verifying.verifiable = true;
            // The table has one slot for each 16-bit word of the loaded program, hence the
            // division by 2.
            m.native_table[(t.addr - amiga::Machine::kLoadBase) / 2] = &verifying;
            m.native_mode = 2;
            Seeded r(0x0E1F0000 + t.addr);
            const std::string log = kit::stderr_of([&] {
                for (int i = 0; i < 100; ++i) {
                    const int pushed = t.input(m, r);
                    natives_kit::jsr(m, t.addr);
                    m.cpu.a[7] += 4 * uint32_t(pushed);
                }
            });
            const amiga::Machine::NativeStats& st = m.native_stats[&verifying];
            // Without this count, a run in which no call was checked would also report 0
            // mismatches and pass.
            EXPECT_EQ(st.verified, 100u);
            if (mutated) EXPECT_GT(st.mismatches, 0u);
            else EXPECT_EQ(st.mismatches, 0u) << log;
        }
    }
}

}  // namespace
