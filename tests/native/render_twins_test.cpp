// Hand-assembled 68000 versions of the face and side tests, the polygon-by-list op and the
// projection entries, run against the natives on seeded inputs directly and under verify mode.
// The triangle test's code falls into the plane test 16 bytes further on, and the projection
// entries into their shared body, as the addresses lie in the game. The twins use the game's
// names, defined in front of each.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/game_asm.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/model_ops_twins.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/fixtures/render_twins.h"

namespace {

using amiga::Machine;
namespace g = native::game;
using namespace render_twins;

// A6 points here in each case. The frame variables sit at negative offsets from it, down to -44 in
// these inputs, so the room below matters: there are $400 bytes between it and the start of the
// scratch area.
constexpr uint32_t kFrame = natives_kit::kScratch + 0x400;
constexpr uint32_t kModel = natives_kit::kScratch + 0x1000;  // model base of the plane data
constexpr uint32_t kMesh = natives_kit::kScratch + 0x2000;
constexpr uint32_t kOps = natives_kit::kScratch + 0x3000;

// The plane test at $32AEC.
const std::string& kPlane = kPlaneTest;

// One row drives all three tests: the source is assembled for addr, input fills the machine before
// a call, and from/to make the mutated source. Only the first match of from is replaced, in the
// game names and source joined together, so the pattern must be exact in its spacing and long
// enough to hit the intended instruction first.
struct TwinCase {
    const char* name;
    uint32_t addr;
    std::string source;
    std::function<void(Machine&, natives_kit::Seeded&)> input;
    // One instruction changed, which the comparison must notice.
    std::string from, to;
};

// Gives -range to +range, both ends included. A range of 0 gives 0, and 32767 gives everything
// except -32768, which callers must set themselves.
int16_t small(natives_kit::Seeded& r, int range) { return int16_t(int(r.next() % uint32_t(2 * range + 1)) - range); }

// Must run first in each input function, since it overwrites D0-D7 and A0-A6; the callers then
// replace only what their routine takes. Whatever they leave alone stays random.
void common_state(Machine& m, natives_kit::Seeded& r) {
    for (int i = 0; i < 8; ++i) m.cpu.d[i] = r.next();
    // Masked to even 24-bit addresses, because a word access at an odd address faults on the
    // 68000.
    for (int i = 0; i < 6; ++i) m.cpu.a[i] = r.next() & 0xFFFFFE;
    m.cpu.a[6] = kFrame;
    m.cpu.set_ccr(uint8_t(r.next() & 0x1F));
    // One draw in four takes a shift of 0 to 19, which goes past the width of a word; the others
    // stay at 0 to 2.
    g::set(m, g::unit_shift, r.next() % 4 == 0 ? r.next() % 20 : r.next() % 3);
    g::set(m, g::object_eye_x, small(r, 3000));
    g::set(m, g::object_eye_z, small(r, 3000));
    for (uint32_t off : {34u, 36u, 38u}) m.write16(kFrame - off, uint16_t(r.next() % 2 ? small(r, 200) : r.next()));
}

void triangle_input(Machine& m, natives_kit::Seeded& r) {
    common_state(m, r);
    // About a third of the draws use nearly the whole word range, so that the 16-bit arithmetic
    // also meets large operands.
    const int range = r.next() % 3 == 0 ? 32767 : 400;
    for (uint32_t i = 0; i < 9; ++i) m.write16(g::polygon_vertices + 2 * i, uint16_t(small(r, range)));
    // Bits 12 and 13 are cleared in the test word and put back only in a third of the draws, so
    // both are zero about three times in four.
    const uint32_t bits = r.next() % 3 == 0 ? (r.next() & 0x3000) : 0;
    const uint16_t test = uint16_t((r.next() & 0xCFFF) | bits);
    m.cpu.d[7] = (m.cpu.d[7] & 0xFFFF0000u) | test;
    // The same word sign-extended, as a word load into an address register leaves it: $8001
    // becomes $FFFF8001.
    m.cpu.a[3] = uint32_t(int32_t(int16_t(test)));
    m.write32(kFrame - 44, kModel);
    const uint16_t plane_off = uint16_t(2 * (r.next() % 64));
    m.write16(kOps, plane_off);
    for (uint32_t i = 0; i < 6; ++i) m.write16(kModel + plane_off + 2 * i, uint16_t(small(r, range)));
    m.cpu.a[2] = kOps;
}

void plane_input(Machine& m, natives_kit::Seeded& r) {
    common_state(m, r);
    const int range = r.next() % 3 == 0 ? 32767 : 2000;
    // The high halves stay random, so a routine that let them leak into its word arithmetic would
    // show up as a difference.
    for (int i = 0; i < 6; ++i) m.cpu.d[i] = (r.next() & 0xFFFF0000u) | uint16_t(small(r, range));
}

void extent_input(Machine& m, natives_kit::Seeded& r) {
    common_state(m, r);
    g::set(m, g::model_mesh, kMesh);
    m.write8(kMesh + 6, uint8_t(r.next()));
    // Vertices are three words each, so offsets are multiples of 6, here 0 to 42, counted from
    // byte 10 of the mesh.
    const uint16_t off = uint16_t(6 * (r.next() % 8));
    for (uint32_t i = 0; i < 3; ++i) m.write16(kMesh + 10 + off + 2 * i, uint16_t(small(r, 4000)));
    m.cpu.d[0] = (m.cpu.d[0] & 0xFFFF0000u) | off;
    // The two masks are complementary and together fill the low word; bits 10 to 12 come from a
    // draw of their own.
    m.cpu.d[7] = (m.cpu.d[7] & 0xFFFF0000u) | (r.next() & 0x1C00) | (r.next() & 0xE3FF);
    m.write16(g::eye_offset, uint16_t(small(r, 4000)));
    g::set(m, g::eye_offset_z, small(r, 4000));
    g::set(m, g::eye_offset_vertical, int32_t(small(r, 4000)));
}

void polygon_input(Machine& m, natives_kit::Seeded& r) {
    common_state(m, r);
    static const uint16_t kCounts[] = {1, 2, 5};
    const uint16_t n = kCounts[r.next() % 3];
    for (uint32_t i = 0; i < 3 * 12; ++i) m.write16(g::screen_vertices + 2 * i, uint16_t(r.next()));
    // Mostly in front, so both exits run.
    for (uint32_t i = 0; i < 12; ++i)
        if (r.next() % 4) m.write16(g::screen_vertices + 6 * i + 4, uint16_t(r.next() & 0x7FFF));
    m.write16(kOps, n);
    // At least three offsets are laid down even for counts 1 and 2. The closing word therefore
    // lies at kOps + 8 for a count of 1 and at kOps + 12 for a count of 5.
    const uint32_t vertices = n < 3 ? 3 : n;
    for (uint32_t i = 0; i < vertices; ++i) m.write16(kOps + 2 + 2 * i, uint16_t(6 * (r.next() % 12)));
    m.write16(kOps + 2 + 2 * vertices, uint16_t(r.next()));
    m.cpu.a[2] = kOps;
}

void projection_input(Machine& m, natives_kit::Seeded& r) {
    common_state(m, r);
    const int16_t z = int16_t(1 + r.next() % 3000);
    // Both stay strictly below z in size, so the five default cases out of eight begin inside the
    // view pyramid; with z = 1 both are 0.
    int16_t x = small(r, z - 1), y = small(r, z - 1);
    int16_t zz = z;
    switch (r.next() % 8) {
    case 0: x = int16_t(r.next()), y = int16_t(r.next()), zz = int16_t(r.next()); break;  // mostly outside
    case 1: x = y = -32768, zz = small(r, 3); break;                                      // behind, or z = 1..3
    case 2: x = -32768, zz = int16_t(100 + r.next() % 200); break;                        // DIVS.W overflow
    default: break;
    }
    m.cpu.d[0] = (r.next() & 0xFFFF0000u) | uint16_t(x);
    m.cpu.d[1] = (r.next() & 0xFFFF0000u) | uint16_t(y);
    m.cpu.d[2] = (r.next() & 0xFFFF0000u) | uint16_t(zz);
    g::set(m, g::view_rows, 90 + r.next() % 100);
}

// The polygon routine: its entry at $38C0A falls into $38C0C, which answers in D0 and the codes.
void polygon_stub(natives_kit::Kit& kit) {
    // The codes are loaded after the MOVEQ because MOVEQ sets them itself. $13 sets X, V and C, a
    // pattern that MOVEQ #5 could not leave.
    kit.code(g::polygon_38c0a, {0x4E71, 0x7005, 0x44FC, 0x0013, 0x4E75});  // NOP; MOVEQ #5,D0; MOVE #$13,CCR; RTS
}

// Sources that fall through carry the code they fall into, so the $32ADC row holds the plane and
// triangle parts as well. The argument of projection_from picks the entry at which the source
// starts.
const TwinCase kTwins[] = {
    {"native_32adc", g::native_32adc, kTriangleEntry + kPlane + kTriangle, triangle_input, "asr.l   #8,d1",
     "asr.l   #7,d1"},
    {"native_32aec", g::native_32aec, kPlane + kTriangle, plane_input, "sub.w   -36(a6),d1", "add.w   -36(a6),d1"},
    {"native_32b92", g::native_32b92, kExtent, extent_input, "move.w  eye_offset,d7", "move.w  eye_offset_z,d7"},
    {"op_32ffa", g::op_32ffa, model_ops_twins::kPolygonList, polygon_input,
     "and.w   (a4),d6\n    move.w  (a4),(a0)+\n1:", "or.w    (a4),d6\n    move.w  (a4),(a0)+\n1:"},
    {"project_4389c", g::project_4389c, projection_from(0), projection_input, "addi.w  #90,d1", "addi.w  #91,d1"},
    {"project_438a0", g::project_438a0, projection_from(1), projection_input, "move.w  unit_shift,d7",
     "move.w  draw_result,d7"},
    {"project_438a8", g::project_438a8, projection_from(2), projection_input, "moveq   #-4,d7", "moveq   #-3,d7"},
    {"project_438ac", g::project_438ac, projection_from(3), projection_input, "jsr     overlay_44276",
     "jsr     dot_44212"},
    {"project_438b0", g::project_438b0, projection_from(4), projection_input, "addi.w  #319,d0", "addi.w  #318,d0"},
    {"project_438b4", g::project_438b4, projection_from(5), projection_input,
     "neg.w   d3\n    cmp.w   d2,d3\n    bge.w   fail\n    tst.w",
     "not.w   d3\n    cmp.w   d2,d3\n    bge.w   fail\n    tst.w"},
};

// Needed on each new kit before its twin runs, as the routines under test call these stubs.
void prepare(natives_kit::Kit& kit) {
    polygon_stub(kit);
    // The dot routines answer in D0 and the codes; the wait routine is an RTS in both runs.
    // Each also marks the word $6FF00 with its own number.
    uint16_t k = 7;
    for (uint32_t dot : {g::dot_441fc, g::dot_44212, g::overlay_44276}) {
        // MOVEQ #k,D0; MOVE.W #k,$6FF00; MOVE #$11,CCR; RTS. With k = 7, 8 and 9 the three
        // routines can be told apart, so a call to the wrong one shows in both D0 and memory. The
        // codes are set last since both moves change them.
        kit.code(dot, {uint16_t(0x7000 | k), 0x33FC, k, 0x0006, 0xFF00, 0x44FC, 0x0011, 0x4E75});
        ++k;
    }
    kit.rts(g::error_wait_2f216);
}

TEST(RenderTwins, NativesMatchTheir68000TwinsOnSeededInputs) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed";
    for (const TwinCase& t : kTwins) {
        SCOPED_TRACE(t.name);
        natives_kit::Kit kit;
        prepare(kit);
        natives_kit::Twin twin = natives_kit::twin(kit, t.addr, fixtures::game_names() + t.source);
        // The seed depends on the address, so each routine gets its own repeatable inputs.
        const natives_kit::TwinRun run = twin.run(0xFACE0000 + t.addr, 150, t.input);
        EXPECT_EQ(run.differing, 0) << run.first;
    }
}

// Guards the comparison itself: if a changed instruction went unnoticed, agreement in the test
// above would prove little.
TEST(RenderTwins, ATwinWithOneInstructionChangedMismatches) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed";
    for (const TwinCase& t : kTwins) {
        SCOPED_TRACE(t.name);
        std::string source = fixtures::game_names() + t.source;
        const size_t at = source.find(t.from);
        // Stops the test when a pattern no longer occurs in its source; otherwise replace would
        // throw on npos.
        ASSERT_NE(at, std::string::npos);
        source.replace(at, t.from.size(), t.to);
        natives_kit::Kit kit;
        prepare(kit);
        natives_kit::Twin twin = natives_kit::twin(kit, t.addr, source);
        EXPECT_GT(twin.run(0xFACE0000 + t.addr, 80, t.input).differing, 0);
    }
}

TEST(RenderTwins, VerifyModeChecksTheNativesAgainstTheTwins) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed";
    for (bool mutated : {false, true}) {
        for (const TwinCase& t : kTwins) {
            SCOPED_TRACE(std::string(t.name) + (mutated ? " mutated" : ""));
            std::string source = fixtures::game_names() + t.source;
            if (mutated) source.replace(source.find(t.from), t.from.size(), t.to);
            natives_kit::Kit kit;
            prepare(kit);
            Machine& m = kit.m;
            // Mode 2 is verify mode; the comparisons are then counted in native_stats rather than
            // returned by a twin run.
            m.native_mode = 2;
            natives_kit::twin(kit, t.addr, source);
            // Seeded afresh for each row, so the plain and the mutated source are fed the same
            // sequence. Memory carries over between the 60 calls, as they share one machine.
            natives_kit::Seeded r(0xBEEF + t.addr);
            const std::string err = kit::stderr_of([&] {
                for (int i = 0; i < 60; ++i) {
                    t.input(m, r);
                    natives_kit::jsr(m, t.addr);
                }
            });
            const Machine::NativeStats& st = m.native_stats[native::find(t.addr)];
            // Without this, a native that was never compared would pass the zero-mismatch check
            // below.
            EXPECT_GE(st.verified, 1u);
            if (mutated) EXPECT_GT(st.mismatches, 0u);
            else EXPECT_EQ(st.mismatches, 0u) << err;
        }
    }
}

}  // namespace
