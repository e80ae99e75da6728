// The drawing hooks on a RAM-only machine (an RTS at each hooked address, reached by a JSR from a
// little program), and the composition of the host picture from hand-made layers. The scene
// recorder reads its switch once per process, so this file is built twice: HOOKS_CAPTURE 1 sets
// VORN_SCENE_CAPTURE and adds the tests of what the hooks note to the recorder.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "amiga/machine.h"
#include "native/game.h"
#include "native/native.h"
#include "remaster/hires.h"
#include "remaster/remaster.h"
#include "remaster/scene.h"
#include "tests/fixtures/machine_kit.h"

namespace game = native::game;
using remaster::Layer;

namespace {

// Address of the table of four bitplane pointers that SetUp fills in, plane 3 first and plane 0 in
// the last entry.
constexpr uint32_t kTable = 0x30000;
// Plane 0; the others follow at steps of 0x2000 bytes, which leaves room for 200 rows of 40 bytes
// (8000) in each.
constexpr uint32_t kPlanes = 0x50000;

// An initialiser, not a call in SetUp, because the recorder looks at its switch only once: the
// variables have to be settled before a test body first uses it. Clearing all four keeps switches
// inherited from the shell out of the expected results.
const bool env_ready = [] {
    for (const char* v : {"VORN_SCENE_DUMP", "VORN_SCENE_CAPTURE", "VORN_SCENE_RENDER", "VORN_HORIZON_DEBUG"})
        unsetenv(v);
#if HOOKS_CAPTURE
    // Has to follow the loop above, which removes this same variable.
    setenv("VORN_SCENE_CAPTURE", "1", 1);
#endif
    return true;
}();

// Each test gets a fresh machine with the hooks installed and a scene layer already open. A test
// writes the game's buffers and registers, runs an RTS at a hooked address through call(), and
// then reads what the hook did from remaster::cur, from standard error or from the scene recorder.
class Hooks : public testing::Test {
protected:
    void SetUp() override {
        m_ = kit::booted();
        // The calls run the game's code through the natives' runtime; the hooks read the machine
        // install keeps.
        native::g_machine = m_.get();
        remaster::reset();
        // install does its work only while this flag is false. Left true by the previous test, it
        // would keep the hooks off the new machine.
        remaster::scene_hooks = false;
        remaster::install(*m_);
        // At scale 1 the canvas has one byte for each stock pixel, so the tests can index it as y
        // * 320 + x and compare counts with areas in stock pixels.
        m().hires_scale = 1;
        m().write32(game::plane_table, kTable);
        // Plane k goes to entry 3 - k: k = 0 writes 0x50000 at kTable + 12, and k = 3 writes
        // 0x56000 at kTable itself.
        for (int k = 0; k < 4; ++k) m().write32(kTable + 12 - 4 * uint32_t(k), kPlanes + 0x2000 * uint32_t(k));
        // The variable holds the last row's number, so 199 means a view of 200 rows.
        game::set(m(), game::view_rows, 199);
        // Every test a scene frame of its own.
        static uint64_t frame_number = 100;
        // The counter is static because gtest builds a new fixture object for each test. It gives
        // 110, 120 and so on, so what is noted once per scene frame starts afresh in each test.
        m().frame_count = frame_number += 10;
        // Polygons: colour from draw_colour 1 on plane 0; lines likewise.
        kit::put_words(m(), game::draw_state, {1, 0x8000, 0, 0});
        // The low byte of a big-endian word, hence the + 1.
        m().write8(game::draw_colour + 1, 1);
        // Opens the layer that remaster::cur points to; the tests read cur straight after SetUp.
        remaster::do_begin();
    }
    // The machine dies with the fixture, so both global pointers to it are cleared here. The
    // variable is removed here too because a failed ASSERT leaves a test before its own unsetenv.
    void TearDown() override {
        remaster::reset();
        unsetenv("VORN_HORIZON_DEBUG");
        native::g_machine = nullptr;
        remaster::machine = nullptr;
    }
    amiga::Machine& m() { return *m_; }
    // VORN_HORIZON_DEBUG set, and the hooks installed again to read it.
    void horizon_debug_on() {
        setenv("VORN_HORIZON_DEBUG", "1", 1);
        // Without this, install would return early and the switch just set would go unread.
        remaster::scene_hooks = false;
        remaster::install(*m_);
    }
    // Calls the hooked routine at addr (an RTS there) with d0, d1, d2, d6 and a6; with `ret` the
    // call is made by a JSR whose return address is `ret`.
    void call(uint32_t addr, uint32_t d0 = 0, uint32_t d1 = 0, uint32_t d2 = 0, uint32_t d6 = 0, uint32_t a6 = 0,
              uint32_t ret = 0) {
        // 0x4E75 is RTS: the hook runs when the program counter arrives at addr, and the routine
        // then returns at once. Registers left at their defaults are set to 0, while D3 and D4 are
        // not touched, so tests that need those set them before the call.
        m().write16(addr, 0x4E75);
        m().cpu.d[0] = d0;
        m().cpu.d[1] = d1;
        m().cpu.d[2] = d2;
        m().cpu.d[6] = d6;
        m().cpu.a[6] = a6;
        if (ret) {
            // A JSR with a long address takes six bytes, so placing it at ret - 6 makes the pushed
            // return address exactly ret. For ret = 0x44C00 the JSR stands at 0x44BFA, and the RTS
            // at 0x44C00 ends the little program.
            kit::put_words(m(), ret - 6, {0x4EB9, KIT_LONG(addr), 0x4E75});
            native::call_c(ret - 6);
        } else {
            native::call_c(addr);
        }
    }
    // Counts canvas bytes that are not 0. A shape drawn in colour index 0 is therefore not
    // counted, and the count equals the drawn area only over an empty bitmap.
    int drawn() const {
        int n = 0;
        for (uint8_t v : remaster::cur->canvas) n += v != 0;
        return n;
    }
    // Lays out the polygon buffer as the hook reads it: a shift byte, a zero byte, the vertex
    // count as a word, then three words for each vertex. Vertices are taken from v in a cycle, so
    // count may exceed v.size() (a count of 41 with 40 points repeats the first), but v must not
    // be empty.
    void polygon(int count, uint8_t shift, const std::vector<std::array<int16_t, 3>>& v) {
        m().write8(game::polygon_buffer, shift);
        m().write8(game::polygon_buffer + 1, 0);
        m().write16(game::polygon_buffer + 2, uint16_t(count));
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c)
                m().write16(game::polygon_vertices + 6 * uint32_t(i) + 2 * uint32_t(c),
                            uint16_t(v[size_t(i) % v.size()][size_t(c)]));
    }
    // Writes a count word and then x, y word pairs on a circle of radius 30 around (100, 100),
    // truncated to whole numbers. The circle's area is about 2827 pixels, which the thresholds in
    // the tests rest on.
    void fill2d(int count) {
        m().write16(game::fill2d_buffer, uint16_t(count));
        for (int i = 0; i < count; ++i) {
            const double a = 2 * M_PI * i / count;
            m().write16(game::fill2d_buffer + 2 + 4 * uint32_t(i), uint16_t(int16_t(100 + 30 * std::cos(a))));
            m().write16(game::fill2d_buffer + 4 + 4 * uint32_t(i), uint16_t(int16_t(100 + 30 * std::sin(a))));
        }
    }
    std::unique_ptr<amiga::Machine> m_;
};

// The largest count accepted is 40. Counts of 2 and 41 must leave prim_count as it was, and they
// come first so that the pixels counted at the end belong to the 40-point polygon alone.
TEST_F(Hooks, PolygonVertexCounts) {
    std::vector<std::array<int16_t, 3>> square;
    // Radius 50 at distance 200 projects to an ellipse of about 40 by 22.5 pixels, some 2800
    // pixels in area, well over the 1000 asked for below.
    for (int i = 0; i < 40; ++i)
        square.push_back({int16_t(50 * std::cos(2 * M_PI * i / 40)), int16_t(50 * std::sin(2 * M_PI * i / 40)), 200});
    for (auto [count, draws] : {std::pair{2, false}, std::pair{41, false}, std::pair{40, true}}) {
        SCOPED_TRACE(count);
        const int before = remaster::cur->prim_count;
        polygon(count, 0, square);
        call(game::polygon_38c0c);
        EXPECT_EQ(remaster::cur->prim_count, before + (draws ? 1 : 0));
    }
    EXPECT_GT(drawn(), 1000);
}

// The distance becomes 4000 << 3 = 32000, which still fits a word. The wrapped x then lands at 159
// + 160 * 25536 / 32000, about column 286, inside the columns 280 to 291 searched below. Without
// the wrap it would be 159 - 200 = -41, off the picture.
TEST_F(Hooks, PolygonShiftWrapsLikeWordArithmetic) {
    // 5000 << 3 = 40000 becomes -25536: the polygon lands right of centre, not off the left edge.
    polygon(3, 3, {{5000, -200, 4000}, {5010, -200, 4000}, {5010, 200, 4000}});
    call(game::polygon_38c0c);
    ASSERT_EQ(remaster::cur->prim_count, 1);
    bool right = false;
    for (int y = 0; y < 200; ++y)
        for (int x = 280; x < 292; ++x) right = right || remaster::cur->canvas[size_t(y) * 320 + x] != 0;
    EXPECT_TRUE(right);
}

// Checks how many pixels a dot gets. Distance 60 at shift 0 and distance 30 at shift 1 both give
// two pixels, while a shift of -2 gives two even at distance 100, where shift 0 gives one. The
// rows with shift 32767 pin down the extreme: distances -1 and 0 give the largest dot, 1 the
// smallest.
TEST_F(Hooks, DotFormsFollowUnitShiftAndDistance) {
    // The value handed over in A6; the hook finds the distance as a word 40 bytes below it.
    constexpr uint32_t kFrame = 0x38000;
    struct Case {
        int16_t unit_shift, distance;
        int pixels;
    };
    const Case cases[] = {{0, 40, 4},   {0, 60, 2}, {0, 100, 1}, {1, 24, 4},     {1, 30, 2},    {1, 41, 1},
                          {-2, 100, 2}, {-1, 0, 1}, {-5, 0, 0},  {32767, -1, 4}, {32767, 0, 4}, {32767, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.unit_shift << " " << c.distance);
        // A new layer for each case starts prim_count at 0 again, so the expected count is 0 or 1
        // and not a running total.
        remaster::do_begin();
        game::set(m(), game::unit_shift, c.unit_shift);
        m().write16(kFrame - 40, uint16_t(c.distance));
        call(game::project_438a0, 10, 5, 100, 0, kFrame);
        EXPECT_EQ(remaster::cur->prim_count, c.pixels ? 1 : 0);
        if (c.pixels) {
            EXPECT_EQ(drawn(), c.pixels);
        }
    }
    remaster::do_begin();
    call(game::project_4389c, 10, 5, 100);
    EXPECT_EQ(remaster::cur->prim_count, 0) << "kind -5 draws nothing";
    // D0, D1 and D2 carry x, y and z. For a dot the bound is strict, unlike the unclipped lines,
    // where |x| = z still counts as inside.
    call(game::project_438b4, 100, 5, 100);
    EXPECT_EQ(remaster::cur->prim_count, 0) << "|x| equal to z is outside the view";
    // The radius comes in D6. A disc of radius 5 covers about 78 pixels, so 60 leaves room for
    // rounding at the rim.
    call(game::project_438a8, 0, 0, 100, 5);
    EXPECT_GT(drawn(), 60) << "a disc of radius 5";
}

// The same buffer is filled or skipped depending only on the return address on the stack: called
// from the filtered address it draws nothing, called directly it draws. The point limit here is
// 60, not the polygon's 40.
TEST_F(Hooks, TwoDFillsOfSixtyPointsAndTheUnmirroredCaller) {
    fill2d(60);
    call(game::fill2d_44b50, 0, 0, 0, 0, 0, game::unmirrored_fill_caller_392d2);
    EXPECT_EQ(drawn(), 0);
    EXPECT_EQ(remaster::cur->prim_count, 0);
    call(game::fill2d_44b50);
    EXPECT_GT(drawn(), 2500);
    fill2d(61);
    const int before = remaster::cur->prim_count;
    call(game::fill2d_44b50);
    EXPECT_EQ(remaster::cur->prim_count, before);
}

TEST_F(Hooks, InstallRunsOnceAndSkyQuadDoneNeedsHooks) {
    // With the hooks installed once, a second install puts none on another machine.
    std::unique_ptr<amiga::Machine> other = kit::booted();
    // The flag is still true from SetUp, so this call must do nothing, neither hooking the other
    // machine nor changing remaster::machine.
    remaster::install(*other);
    EXPECT_EQ(remaster::machine, m_.get()) << "the renderer keeps the machine its hooks are on";
    // call_c runs on g_machine, so the pointer is switched for one call and put back before
    // anything else uses it.
    native::g_machine = other.get();
    other->write16(game::polygon_38c0c, 0x4E75);
    // Shift 0 and three points at distance 100: a triangle that would draw if the hook were there,
    // as the last lines of this test show on the hooked machine.
    kit::put_words(*other, game::polygon_buffer, {0, 3, 0, 0, 100, 50, 0, 100, 0, 50, 100});
    native::call_c(game::polygon_38c0c);
    native::g_machine = m_.get();
    EXPECT_EQ(remaster::cur->prim_count, 0);
    // The native sky routine's report reaches the traces only once the hooks are installed.
    horizon_debug_on();
    // The debug switch is already on at this point, so the silence checked next can only come from
    // this flag.
    remaster::scene_hooks = false;
    EXPECT_EQ(kit::stderr_of([] { remaster::sky_quad_done(false); }), "");
    remaster::scene_hooks = true;
    EXPECT_NE(kit::stderr_of([] { remaster::sky_quad_done(false); }).find("[horizon] FAIL"), std::string::npos);
    // The same polygon on the hooked machine is drawn.
    kit::put_words(m(), game::polygon_buffer, {0, 3, 0, 0, 100, 50, 0, 100, 0, 50, 100});
    call(game::polygon_38c0c);
    EXPECT_EQ(remaster::cur->prim_count, 1);
}

// line_43a56 asks only that both ends have z above 0. line_noclip_4397c also asks that |x| and |y|
// do not exceed z at either end, with equality allowed. Its (0, 0, 0) row meets that bound with
// equality and must still draw nothing, so a z of 0 is refused separately.
TEST_F(Hooks, ClippedAndUnclippedLines) {
    struct Case {
        uint32_t hook;
        std::array<int16_t, 6> ends;
        bool draws;
    };
    const Case cases[] = {
        {game::line_43a56, {-20, 5, 100, 20, -5, 100}, true},
        {game::line_43a56, {-20, 5, 1, 20, -5, 100}, true},  // z = 1 is in front
        {game::line_43a56, {-20, 5, 0, 20, -5, 100}, false},
        {game::line_43a56, {-20, 5, 100, 20, -5, -3}, false},
        {game::line_noclip_4397c, {-20, 5, 100, 20, -5, 50}, true},
        {game::line_noclip_4397c, {100, -100, 100, 20, -5, 50}, true},  // |x| = |y| = z: inside
        {game::line_noclip_4397c, {101, 0, 100, 20, -5, 50}, false},
        {game::line_noclip_4397c, {0, -51, 50, 20, -5, 50}, false},
        {game::line_noclip_4397c, {0, 0, 0, 20, -5, 50}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.hook << std::dec << " z " << c.ends[2] << " " << c.ends[5]);
        remaster::do_begin();
        // Six words: x, y and z of one end, then of the other.
        for (int i = 0; i < 6; ++i) m().write16(game::line_buffer + 2 * uint32_t(i), uint16_t(c.ends[size_t(i)]));
        call(c.hook);
        remaster::scene_end();  // the canvas is filled from the bitmap by now, drawn or not
        EXPECT_EQ(remaster::cur->prim_count, c.draws ? 1 : 0);
        // The bitmap under the layer is blank, so any pixel that is not 0 comes from the line.
        EXPECT_EQ(drawn() > 0, c.draws);
    }
    // The drawn line joins the two projections: (191, 84.5) to (127, 93.5) for the first case.
    remaster::do_begin();
    for (int i = 0; i < 6; ++i) m().write16(game::line_buffer + 2 * uint32_t(i), uint16_t(cases[0].ends[size_t(i)]));
    call(game::line_43a56);
    // The first end gives 159 + 160 * 20 / 100 = 191 across and 89 - 90 * 5 / 100 = 84.5 down; x
    // grows to the left and y upward.
    EXPECT_NE(remaster::cur->canvas[84 * 320 + 191], 0);
    EXPECT_NE(remaster::cur->canvas[93 * 320 + 127], 0);
    // The corner opposite the line's slope stays empty, which rules out a line with its ends
    // crossed over.
    EXPECT_EQ(remaster::cur->canvas[84 * 320 + 127], 0);
}

// horizon_fill_44b00 fills only if the whole long D0 is 0: 0x00010000, whose low word is 0, does
// not. horizon_fill_44f46 looks at low words alone and wants 8 in D0 and 0 in D3, so 0x00010008
// with 0x00020000 does fill. The flag has to be set as well.
TEST_F(Hooks, HorizonFillsByRegisterAndFlag) {
    // Bitplane 1 set on rows 60..139: colour index 2, which the horizon fill clears.
    for (uint32_t a = 0; a < 80 * 40; ++a) m().write8(kPlanes + 0x2000 + 60 * 40 + a, 0xFF);
    fill2d(20);
    struct Case {
        uint32_t hook, d0, d3;
        uint8_t flag;
        bool draws;
    };
    const Case cases[] = {
        {game::horizon_fill_44b00, 0x00010000, 0, 1, false},
        {game::horizon_fill_44b00, 0, 0, 0, false},
        {game::horizon_fill_44b00, 0, 0, 1, true},
        {game::horizon_fill_44f46, 0x00010008, 0x00020000, 1, true},
        {game::horizon_fill_44f46, 0x00000008, 0x00000001, 1, false},
        {game::horizon_fill_44f46, 0x00000009, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.hook << " " << c.d0 << " " << c.d3);
        remaster::do_begin();
        game::set(m(), game::horizon_fill_flag, c.flag);
        // Set directly because call() takes no D3 and leaves it alone.
        m().cpu.d[3] = c.d3;
        call(c.hook, c.d0);
        // Makes sure the canvas holds the bitmap even for the cases that draw nothing, which must
        // show index 2 below.
        remaster::scene_end();
        EXPECT_EQ(remaster::cur->prim_count, c.draws ? 1 : 0);
        const uint8_t* canvas = remaster::cur->canvas.data();
        EXPECT_EQ(canvas[100 * 320 + 100], c.draws ? 0 : 2);
        // Column 10 lies in the band but left of the circle, which begins at column 70.
        EXPECT_EQ(canvas[100 * 320 + 10], 2) << "outside the fill";
    }
    // Fewer than 3 or more than 60 points: nothing.
    for (int count : {2, 61}) {
        remaster::do_begin();
        fill2d(count);
        call(game::horizon_fill_44b00, 0);
        EXPECT_EQ(remaster::cur->prim_count, 0) << count;
    }
}

// Drives each traced address once per round and compares the text exactly. Register values and
// coordinates print as signed low words: D0 = 0x00020006 appears as 6, D4 = 0xFFFF as -1 and a
// matrix word of 0xFF00 as -256.
TEST_F(Hooks, HorizonTracesUnderTheDebugSwitch) {
    game::set(m(), game::horizon_fill_flag, 3);
    game::set(m(), game::camera_y, -1200);
    kit::put_words(m(), game::view_matrix, {0xFF00});
    kit::put_words(m(), game::crossing_block, {1, 0xFFFE, 3, 4});
    // Corner 0 begins at the point count, which the sea fill below sets to 2.
    for (uint32_t c = 0; c < 4; ++c)
        kit::put_words(m(), game::fill2d_buffer + 32 * c, {uint16_t(c == 0 ? 2 : c), uint16_t(-10), 7});
    auto traces = [&] {
        return kit::stderr_of([&] {
            m().cpu.d[3] = 0x00010005;
            m().cpu.d[4] = 0xFFFF;
            // The hook on the failure address and the native routine's report of false give the
            // same text, which is why the expected round has the FAIL block twice.
            call(game::horizon_4506e, 0x00020006);
            call(game::horizon_fail_432b6);
            remaster::sky_quad_done(false);
            call(game::sky_42f62);
            call(game::sky_42f6a);
            call(game::terrain_3f284);
            // The sea fill is traced only when called from within horizon_fill_44b00 (D0 not 0,
            // so the return address's own hook captures nothing).
            m().write16(game::fill2d_buffer, 2);
            call(game::fill_44dfe, 1, 0, 0, 0, 0, game::sea_fill_caller_44b00);
            // The same call returning to another address leaves no trace, so each round holds one
            // SEA line.
            call(game::fill_44dfe, 1, 0, 0, 0, 0, 0x44C00);
        });
    };
    // This round also uses up none of the five entry traces counted further down.
    EXPECT_EQ(traces(), "") << "silent without the switch";
    horizon_debug_on();
    const std::string fail =
        "[horizon] FAIL camY=-1200 flags=1,-2,3,4\n"
        "  corner0 view=(2,-10,7)\n  corner1 view=(1,-10,7)\n  corner2 view=(2,-10,7)\n  corner3 view=(3,-10,7)\n";
    const std::string once =
        "[horizon] 4506e d0=6 d3=5 d4=-1 ab93=3\n" + fail + fail + "[horizon] 42f62 enter (alt matrix)\n";
    const std::string counted = "[horizon] 42f6a enter camY=-1200 M0=-256\n[horizon] 3f284 terrain enter\n";
    const std::string sea = "[horizon] SEA n=2 ab93=3\n";
    std::string all;
    // Six rounds, one more than the limit, so the last shows the counted traces missing while the
    // others go on.
    for (int i = 0; i < 6; ++i) all += traces();
    std::string expected;
    for (int i = 0; i < 6; ++i) expected += once + (i < 5 ? counted : "") + sea;
    EXPECT_EQ(all, expected) << "the entry traces of 42f6a and 3f284 stop after five";
    unsetenv("VORN_HORIZON_DEBUG");
}

#if HOOKS_CAPTURE

// A reference to the recorder's current list, so each use sees the primitives noted so far. They
// add up over a test, and the indices in the tests follow the order of the calls.
const std::vector<scene::Prim>& prims() { return scene::current().prims; }

TEST_F(Hooks, PrimitivesNotedToTheSceneCapture) {
    // Fails early if the recorder read its switch before env_ready had set it.
    ASSERT_TRUE(scene::enabled());
    // A colour register holds four bits for each channel, and the recorder doubles each digit and
    // adds full alpha: 0x0F80 becomes 0xFFFF8800.
    m().chip.color[1] = 0x0F80;
    const uint32_t colour1 = 0xFFFF8800;
    // The polygon's prim keeps the unshifted vertices and the shift byte.
    polygon(3, 3, {{5000, -200, 4000}, {5010, -200, 4000}, {5010, 200, 4000}});
    call(game::polygon_38c0c);
    ASSERT_EQ(prims().size(), 1u);
    EXPECT_EQ(prims()[0].kind, 0);
    EXPECT_EQ(prims()[0].n, 3);
    EXPECT_EQ(prims()[0].shift, 3);
    EXPECT_EQ(prims()[0].v[0][0], 5000);
    EXPECT_EQ(prims()[0].v[2][1], 200);
    EXPECT_EQ(prims()[0].rgba, colour1);
    EXPECT_EQ(prims()[0].obj, -1);
    // A 60-point 2D fill gives a prim of 40; one from the filtered caller gives none.
    fill2d(60);
    call(game::fill2d_44b50, 0, 0, 0, 0, 0, game::unmirrored_fill_caller_392d2);
    EXPECT_EQ(prims().size(), 1u);
    call(game::fill2d_44b50);
    ASSERT_EQ(prims().size(), 2u);
    EXPECT_EQ(prims()[1].kind, 3);
    EXPECT_EQ(prims()[1].n, 40);
    EXPECT_EQ(prims()[1].sel, 0);
    // Point 39 of the prim is point 39 of the buffer, so a longer outline is cut off after 40
    // points and not thinned out.
    EXPECT_EQ(prims()[1].v[39][0], m().read16(game::fill2d_buffer + 2 + 4 * 39));
    // A line and a disc; kind -5 notes nothing, nor a line with an end behind the eye.
    kit::put_words(m(), game::line_buffer, {uint16_t(-20), 5, 100, 20, uint16_t(-5), 50});
    call(game::line_43a56);
    // This call and the second line must add nothing, so the size of 4 below counts the polygon,
    // the fill, the first line and the disc.
    call(game::project_4389c, 10, 5, 100);
    call(game::project_438a8, 3, 4, 100, 300);
    kit::put_words(m(), game::line_buffer, {uint16_t(-20), 5, 0, 20, uint16_t(-5), 50});
    call(game::line_43a56);
    ASSERT_EQ(prims().size(), 4u);
    EXPECT_EQ(prims()[2].kind, 1);
    EXPECT_EQ(prims()[2].n, 2);
    EXPECT_EQ(prims()[2].v[1][2], 50);
    EXPECT_EQ(prims()[2].rgba, colour1);
    EXPECT_EQ(prims()[3].kind, 2);
    EXPECT_EQ(prims()[3].sel, -4);
    EXPECT_EQ(prims()[3].v[0][0], 3);
    EXPECT_EQ(prims()[3].v[1][0], 127) << "the disc radius is limited to 127";
}

// Here the ground is expected from colour register 6 with a view of 136 rows; the next test, with
// SetUp's 200 rows, expects it from register 2.
TEST_F(Hooks, HorizonCaptureAndTheLevelHorizon) {
    m().chip.color[0] = 0x048C;
    m().chip.color[6] = 0x0F00;
    const uint32_t sky = 0xFF4488CC, ground = 0xFFFF0000;
    game::set(m(), game::view_rows, 135);
    fill2d(12);
    // Without the flag the capture notes the sky rectangle (once per scene frame) and the fill,
    // and leaves the layer alone.
    game::set(m(), game::horizon_fill_flag, 0);
    // Two calls in one scene frame give three prims: one sky rectangle and two fills.
    call(game::horizon_fill_44b00, 0);
    call(game::horizon_fill_44b00, 0);
    EXPECT_EQ(remaster::cur->prim_count, 0);
    ASSERT_EQ(prims().size(), 3u);
    EXPECT_EQ(prims()[0].kind, 3);
    EXPECT_EQ(prims()[0].sel, 2);
    EXPECT_EQ(prims()[0].rgba, sky);
    EXPECT_EQ(prims()[0].v[2][0], 320);
    EXPECT_EQ(prims()[0].v[2][1], 136);
    for (int i : {1, 2}) {
        EXPECT_EQ(prims()[size_t(i)].sel, 1);
        EXPECT_EQ(prims()[size_t(i)].n, 12);
        EXPECT_EQ(prims()[size_t(i)].rgba, ground);
    }
    EXPECT_EQ(scene::current().sky_rgba, sky);
    EXPECT_EQ(scene::current().ground_rgba, ground);
    // The level horizon: bit 13 of its word stops it; without the flag no rectangle; with it a
    // ground rectangle over the view's 136 rows.
    kit::put_words(m(), game::simple_horizon_word, {0x2000});
    // With the flag on, only bit 13 can be what stops the call below.
    game::set(m(), game::horizon_fill_flag, 1);
    call(game::simple_horizon_44994);
    kit::put_words(m(), game::simple_horizon_word, {0});
    game::set(m(), game::horizon_fill_flag, 0);
    call(game::simple_horizon_44994);
    // Still three: the first call was stopped by the bit, the second by the missing flag.
    EXPECT_EQ(prims().size(), 3u);
    game::set(m(), game::horizon_fill_flag, 1);
    call(game::simple_horizon_44994);
    ASSERT_EQ(prims().size(), 4u);
    EXPECT_EQ(prims()[3].sel, 1);
    EXPECT_EQ(prims()[3].n, 4);
    EXPECT_EQ(prims()[3].rgba, ground);
    EXPECT_EQ(prims()[3].v[3][1], 136);
    EXPECT_EQ(remaster::cur->prim_count, 0) << "the level horizon never draws into the layer";
}

// The hook at horizon_ready_432aa and sky_quad_done(true) are two ways to the same work, so both
// must print the same lines and each must add one fill. Colour 0x0123 appears as ff112233.
TEST_F(Hooks, HorizonReadyFromTheHookAndFromTheNativeSkyRoutine) {
    m().chip.color[0] = 0x0FFF;
    m().chip.color[2] = 0x0123;
    game::set(m(), game::horizon_fill_flag, 1);
    game::set(m(), game::camera_y, 500);
    kit::put_words(m(), game::fill2d_buffer, {3, 1, 2, 30, 4, 5, 60});
    horizon_debug_on();
    const std::string lines =
        "[horizon] poly_ready n=3 ab93=1 camY=500\n"
        "[horizon] capture n=3 rgba=ff112233 verts: (1,2) (30,4) (5,60)\n";
    EXPECT_EQ(kit::stderr_of([&] { call(game::horizon_ready_432aa); }), lines);
    EXPECT_EQ(kit::stderr_of([] { remaster::sky_quad_done(true); }), lines);
    unsetenv("VORN_HORIZON_DEBUG");
    // Both drew the fill into the layer, as the flag asks.
    EXPECT_EQ(remaster::cur->prim_count, 2);
    EXPECT_EQ(prims().back().sel, 1);
}

#endif

// ---- composition ---------------------------------------------------------------------------------

class Compose : public testing::Test {
protected:
    static constexpr uint32_t kKey = 0x60000;
    void SetUp() override {
        m_ = std::make_unique<amiga::Machine>();
        remaster::machine = m_.get();
        remaster::reset();
        m().frame_buffer.resize(320 * 200);
        m().pixel_index.resize(320 * 200);
        // Plane address 0 lies below every layer's key, so a row shows the stock picture until a
        // test points it at a layer.
        m().line_plane.assign(200, 0);
        m().line_palette.resize(200 * 32);
        for (int r = 0; r < 200; ++r) {
            // The row number is part of each colour, so taking the palette of a wrong row shows
            // up. No entry comes near 0xFF00FF, which keeps the debug magenta unmistakable.
            for (int i = 0; i < 32; ++i) m().line_palette[size_t(r) * 32 + i] = uint32_t(i) * 0x010203 + uint32_t(r);
            for (int c = 0; c < 320; ++c) {
                // All 32 indices occur. A layer supplies only the low four bits; bit 4 has to come
                // from this table.
                const uint8_t idx = uint8_t((r + c) % 32);
                m().pixel_index[size_t(r) * 320 + c] = idx;
                m().frame_buffer[size_t(r) * 320 + c] = m().line_palette[size_t(r) * 32 + idx];
            }
        }
    }
    void TearDown() override {
        remaster::reset();
        unsetenv("VORN_HIRES_DEBUG");
        unsetenv("VORN_HIRES_STATS");
        remaster::machine = nullptr;
    }
    amiga::Machine& m() { return *m_; }
    // A done layer whose after-snapshot matches the stock rows `first`..; canvas value v + 1 mod 16
    // everywhere (or the stock index when `same`).
    Layer& layer(uint32_t key, int rows, int first, int scale, bool same) {
        Layer l;
        l.key = key;
        l.rows = rows;
        l.scale = scale;
        l.done = true;
        l.after.resize(size_t(rows) * 320);
        l.unexplained.assign(size_t(rows) * 320, 0);
        l.canvas.resize(size_t(scale) * 320 * size_t(scale) * size_t(rows));
        for (int y = 0; y < rows; ++y)
            for (int c = 0; c < 320; ++c) {
                const uint8_t idx = uint8_t((first + y + c) % 32 & 15);
                l.after[size_t(y) * 320 + c] = idx;
                for (int k = 0; k < scale; ++k)
                    for (int q = 0; q < scale; ++q)
                        l.canvas[(size_t(y) * scale + k) * 320 * scale + size_t(c) * scale + q] =
                            same ? idx : uint8_t((idx + 1 + q) & 15);
            }
        remaster::layers.push_back(std::move(l));
        return remaster::layers.back();
    }
    std::unique_ptr<amiga::Machine> m_;
};

TEST_F(Compose, ScaleOneWithStockCanvasGivesTheStockPicture) {
    m().hires_scale = 1;
    layer(kKey, 200, 0, 1, true);
    // One row of a bitplane is 40 bytes, so display row r shows layer row r.
    for (int r = 0; r < 200; ++r) m().line_plane[size_t(r)] = kKey + 40 * uint32_t(r);
    std::vector<uint32_t> out;
    setenv("VORN_HIRES_STATS", "1", 1);
    const std::string err = kit::stderr_of([&] { EXPECT_TRUE(remaster::compose(m(), out)); });
    // The canvas holds four-bit values, so this equality also needs bit 4 taken over from
    // pixel_index.
    EXPECT_EQ(out, m().frame_buffer);
    EXPECT_EQ(err, "[hires-diff] frame 0 mismatch=0\n");
}

TEST_F(Compose, RowsMatchByKeyOffsetAndFirstLayerWins) {
    m().hires_scale = 2;
    layer(kKey, 100, 0, 2, false);
    layer(kKey, 100, 0, 2, true);  // matches the same rows, but comes second
    // Three offsets from the key: 200 bytes is layer row 5, 20 bytes is not a whole row, and 4000
    // bytes is row 100, one past the last. Only the first may match.
    m().line_plane[10] = kKey + 40 * 5;
    m().line_plane[11] = kKey + 20;
    m().line_plane[12] = kKey + 40 * 100;
    // Make row 10's stock indices match the layer's row 5.
    for (int c = 0; c < 320; ++c) {
        const uint8_t idx = uint8_t((5 + c) % 32);
        m().pixel_index[10 * 320 + c] = idx;
        m().frame_buffer[10 * 320 + c] = m().line_palette[10 * 32 + idx];
    }
    std::vector<uint32_t> out;
    ASSERT_TRUE(remaster::compose(m(), out));
    const size_t w = 640;
    for (int c : {0, 17, 319}) {
        const uint8_t idx = m().pixel_index[10 * 320 + size_t(c)];
        const uint32_t* pal = m().line_palette.data() + 10 * 32;
        // The first layer's canvas adds 1 in the left sub-column and 2 in the right one, within
        // four bits. At c = 17 the stock index is 22, so the left pixel takes entry 23. The second
        // layer would have given entry 22.
        EXPECT_EQ(out[20 * w + 2 * size_t(c)], pal[((idx & 15) + 1) % 16 | (idx & 16)]) << c;
        EXPECT_EQ(out[21 * w + 2 * size_t(c) + 1], pal[((idx & 15) + 2) % 16 | (idx & 16)]) << c;
        for (int r : {11, 12})
            for (int k = 0; k < 2; ++k)
                for (int q = 0; q < 2; ++q)
                    EXPECT_EQ(out[(2 * size_t(r) + size_t(k)) * w + 2 * size_t(c) + size_t(q)],
                              m().frame_buffer[size_t(r) * 320 + size_t(c)]);
    }
}

TEST_F(Compose, UntrustedPixelsAreMagentaUnderDebugAndStaleScaleLayersUnused) {
    m().hires_scale = 1;
    Layer& l = layer(kKey, 200, 0, 1, false);
    // Row 3, column 7 agrees with the snapshot, so this mark alone is what makes it untrusted.
    l.unexplained[3 * 320 + 7] = 1;
    m().line_plane[3] = kKey + 40 * 3;
    setenv("VORN_HIRES_DEBUG", "1", 1);
    std::vector<uint32_t> out;
    ASSERT_TRUE(remaster::compose(m(), out));
    EXPECT_EQ(out[3 * 320 + 7], 0xFF00FFu);
    EXPECT_NE(out[3 * 320 + 8], 0xFF00FFu);
    for (int c = 0; c < 320; ++c) EXPECT_NE(out[4 * 320 + size_t(c)], 0xFF00FFu) << "unmatched rows are stock";
    // At scale 3 the scale-1 layer is not read.
    m().hires_scale = 3;
    ASSERT_TRUE(remaster::compose(m(), out));
    ASSERT_EQ(out.size(), 960u * 600u);
    // Picture row 9, column 21 falls in stock row 3, column 7. The debug switch is still on, yet
    // the pixel is stock and not magenta, because a layer of another scale does not match at all.
    EXPECT_EQ(out[9 * 960 + 21], m().frame_buffer[3 * 320 + 7]);
    EXPECT_EQ(out[11 * 960 + 26], m().frame_buffer[3 * 320 + 8]);
}

// The composition as plainly as it can be written: every picture pixel on its own.
std::vector<uint32_t> plain_compose(const amiga::Machine& m, bool debug) {
    const int s = m.hires_scale;
    const size_t w = size_t(s) * 320;
    std::vector<uint32_t> out(w * size_t(s) * 200);
    for (int r = 0; r < 200; ++r) {
        const uint32_t plane = m.line_plane[size_t(r)];
        const Layer* match = nullptr;
        uint32_t lrow = 0;
        // The first fitting layer in list order wins. The test plane >= l.key has to come before
        // the subtraction, which would wrap round for an address below the key.
        for (const Layer& l : remaster::layers)
            if (l.done && l.scale == s && plane >= l.key && (plane - l.key) % 40 == 0 &&
                (plane - l.key) / 40 < uint32_t(l.rows)) {
                match = &l;
                lrow = (plane - l.key) / 40;
                break;
            }
        for (int k = 0; k < s; ++k)
            for (int c = 0; c < 320; ++c)
                for (int q = 0; q < s; ++q) {
                    uint32_t& px = out[(size_t(r) * s + size_t(k)) * w + size_t(c) * s + size_t(q)];
                    const uint32_t stock = m.frame_buffer[size_t(r) * 320 + size_t(c)];
                    const uint8_t idx = m.pixel_index[size_t(r) * 320 + size_t(c)];
                    if (!match) {
                        px = stock;
                    } else if (match->after[lrow * 320 + size_t(c)] == (idx & 15) &&
                               match->unexplained[lrow * 320 + size_t(c)] == 0) {
                        const uint8_t v = match->canvas[(size_t(s) * lrow + size_t(k)) * w + size_t(c) * s + size_t(q)];
                        // Colour comes from the display row's own palette, with the low four bits
                        // from the canvas and bit 4 from the stock index.
                        px = m.line_palette[size_t(r) * 32 + ((v & 15) | (idx & 16))];
                    } else {
                        px = debug ? 0xFF00FFu : stock;
                    }
                }
    }
    return out;
}

TEST_F(Compose, EveryScaleMatchesThePlainComposition) {
    // Canvases whose picture rows repeat the row above wholly, in some blocks, or not at all;
    // pixels trusted or not; display rows showing either layer, none, or a layer of another scale.
    std::mt19937 rng(77);
    auto pick = [&rng](int n) { return int(rng() % uint32_t(n)); };
    constexpr uint32_t kOther = 0x70000, kStale = 0x78000;
    for (int s = 1; s <= 8; ++s)
        for (const bool debug : {false, true}) {
            SCOPED_TRACE(testing::Message() << "scale " << s << (debug ? " debug" : ""));
            remaster::reset();
            m().hires_scale = s;
            for (auto [key, rows, scale] :
                 {std::tuple{kKey, 120, s}, std::tuple{kOther, 90, s}, std::tuple{kStale, 200, s % 8 + 1}}) {
                Layer& l = layer(key, rows, pick(32), scale, false);
                const size_t w = size_t(scale) * 320;
                for (int y = 0; y < rows; ++y) {
                    for (int c = 0; c < 320; ++c)
                        if (pick(9) == 0) l.unexplained[size_t(y) * 320 + size_t(c)] = 1;
                    for (int k = 0; k < scale; ++k) {
                        uint8_t* row = l.canvas.data() + (size_t(y) * scale + size_t(k)) * w;
                        // Form 0 copies the picture row above, form 1 redraws about a third of its
                        // pixels, and form 2 is wholly random. The first sub-row is forced to form
                        // 2, since the canvas's very first row has none above it.
                        const int form = k == 0 ? 2 : pick(3);
                        if (form == 0) std::copy(row - w, row, row);
                        const uint8_t* above = form == 2 ? row : row - w;
                        for (size_t x = 0; x < w; ++x)
                            if (form == 2 || (form == 1 && pick(3) == 0)) row[x] = uint8_t(pick(16));
                            else if (form == 1) row[x] = above[x];
                    }
                }
            }
            for (int r = 0; r < 200; ++r) {
                const int form = pick(5);
                // The range runs past both layers' ends (100 against 90 rows, 130 against 120), so
                // some addresses lie just behind a layer and must match nothing.
                const int lrow = pick(form == 1 ? 100 : 130);
                m().line_plane[size_t(r)] = form == 0   ? 0
                                            : form == 1 ? kOther + 40 * uint32_t(lrow)
                                            : form == 2 ? kStale + 40 * uint32_t(r)
                                                        : kKey + 40 * uint32_t(lrow);
                // Shown rows mostly agree with the layer's after-snapshot, some pixels not.
                const Layer& shown = remaster::layers[form == 1 ? 1 : 0];
                // Rows that can match no layer keep their indices; for an lrow past the end there
                // is no snapshot row to copy.
                if (form == 0 || form == 2 || lrow >= shown.rows) continue;
                for (int c = 0; c < 320; ++c) {
                    const uint8_t idx = uint8_t(shown.after[size_t(lrow) * 320 + size_t(c)] | 16 * pick(2));
                    // Flipping bit 0 in about a quarter of the pixels makes them disagree with the
                    // snapshot, so they must come out stock, or magenta under debug.
                    m().pixel_index[size_t(r) * 320 + size_t(c)] = pick(4) == 0 ? idx ^ 1 : idx;
                }
            }
            // The switch changes between calls in one process, so compose has to look at it each
            // time.
            if (debug) setenv("VORN_HIRES_DEBUG", "1", 1);
            else unsetenv("VORN_HIRES_DEBUG");
            // Starts with a wrong size and old contents, so compose must both resize the vector
            // and write each pixel.
            std::vector<uint32_t> out(17, 5);
            ASSERT_TRUE(remaster::compose(m(), out));
            ASSERT_TRUE(out == plain_compose(m(), debug));
        }
}

// The two failures differ in what they leave behind: scale 0 does not touch the vector, while an
// empty index table still resizes it to 640 by 400. A caller has to go by the return value, not by
// the size.
TEST_F(Compose, ScaleZeroOrNoTablesGiveFalse) {
    std::vector<uint32_t> out(5, 7);
    m().hires_scale = 0;
    EXPECT_FALSE(remaster::compose(m(), out));
    EXPECT_EQ(out.size(), 5u);
    m().hires_scale = 2;
    m().pixel_index.clear();
    EXPECT_FALSE(remaster::compose(m(), out));
    EXPECT_EQ(out.size(), 640u * 400u);
}

}  // namespace
