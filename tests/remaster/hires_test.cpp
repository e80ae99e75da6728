// The hi-res layers, colour operations and rasterisers on a RAM-only machine: four hand-made
// bitplanes behind the plane table, the drawing state words, and a plain per-pixel rasteriser
// kept here to check the renderer's span and pen-union paths against.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "amiga/machine.h"
#include "native/game.h"
#include "remaster/hires.h"
#include "remaster/remaster.h"
#include "tests/fixtures/machine_kit.h"

namespace game = native::game;
using remaster::Layer;
using remaster::PlaneOps;
using remaster::V2;
using remaster::V3;

namespace {

// Holds the four bitplane pointers. SetUp stores this address in game::plane_table, and use_buffer
// rewrites the pointers behind it, so a buffer switch leaves the table itself where it is.
constexpr uint32_t kTable = 0x30000;
// Bitplane 0 of buffer b at kPlanes + b * kBufferStride; plane k at + k * kPlaneStride.
constexpr uint32_t kPlanes = 0x40000;
// A plane takes 40 bytes by 200 rows, 8000 bytes, which fits in 0x2000 (8192). Four planes take
// 0x8000, so neighbouring buffers 0x10000 apart cannot overlap.
constexpr uint32_t kPlaneStride = 0x2000;
constexpr uint32_t kBufferStride = 0x10000;

// The renderer keeps its state in globals (machine, layers, cur, in_scene, gf_begun), so each test
// starts and ends with a reset and gets a machine of its own. Tests then change RAM through
// put_pixel, use_buffer and state, and call the hooks directly.
class Hires : public testing::Test {
    // clang-format off
protected:
    void SetUp() override {
        m_ = std::make_unique<amiga::Machine>();
        remaster::machine = m_.get();
        remaster::reset();
        m().hires_scale = 1;
        m().write32(game::plane_table, kTable);
        use_buffer(0);
        // The word holds the last row rather than the row count, so 199 gives the full 200 rows.
        game::set(m(), game::view_rows, 199);
    }
    void TearDown() override {
        remaster::reset();
        // The global is a bare pointer to the machine that m_ owns. It is cleared here because the
        // fixture, and the machine with it, is destroyed after TearDown.
        remaster::machine = nullptr;
    }
    amiga::Machine& m() { return *m_; }
    static uint32_t plane(int buffer, int k) { return kPlanes + uint32_t(buffer) * kBufferStride + uint32_t(k) * kPlaneStride; }
    // Points the table at buffer b. The pointers are stored highest plane first: plane 3 at offset
    // 0, plane 0 at offset 12.
    void use_buffer(int b) {
        for (int k = 0; k < 4; ++k) m().write32(kTable + 12 - 4 * uint32_t(k), plane(b, k));
    }
    // Sets lores pixel (x, y) of buffer b to colour index v.
    void put_pixel(int b, int x, int y, int v) {
        // Each plane holds one bit of the colour index, with the leftmost pixel in the top bit of
        // its byte. For x = 50, y = 50 the byte is 40 * 50 + 6 = 2006 and the bit is 0x80 >> 2 =
        // 0x20; v = 3 sets it in planes 0 and 1 and clears it in planes 2 and 3.
        for (int k = 0; k < 4; ++k) {
            const uint32_t a = plane(b, k) + 40 * uint32_t(y) + uint32_t(x / 8);
            const uint8_t bit = uint8_t(0x80 >> (x % 8));
            m().write8(a, uint8_t((v >> k & 1) ? (m().read8(a) | bit) : (m().read8(a) & ~bit)));
        }
    }
    // Loads the drawing state that line_ops and poly_ops decode. The colour goes into the second
    // byte of its word, which is the low byte on this big-endian machine.
    void state(uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3, uint8_t colour) {
        kit::put_words(m(), game::draw_state, {w0, w1, w2, w3});
        m().write8(game::draw_colour + 1, colour);
    }
    std::unique_ptr<amiga::Machine> m_;
    // clang-format on
};

// One drawing state, the plane masks expected from it, and one colour index pushed through the
// result.
struct OpsCase {
    const char* name;
    bool poly;
    uint16_t w0, w1, w2, w3;
    uint8_t colour;
    uint8_t set, clear, xr;
    // The plane copied from, or -1 for no copy. A copy is expected to go to plane 2, and copy_to
    // to be 255 when there is none.
    int8_t copy_from;
    // index in, index out
    int in, out;
};

TEST_F(Hires, LineAndPolygonOperationsFromDrawState) {
    // The masks act on the index bit by bit. In the per-plane case 9 (1001) with set 2, clear 1
    // and toggle 4 becomes 11, then 10, then 14. The copy cases need both inputs: 8 has bit 3 set
    // and gains bit 2, giving 12, while 4 has bit 3 clear and loses bit 2, giving 0.
    const OpsCase cases[] = {
        {"poly copy bit 3 into 2, 8", true, 15, 0, 0, 1, 0, 0, 0, 0, 3, 8, 12},
        {"poly copy bit 3 into 2, 4", true, 15, 0, 0, 1, 0, 0, 0, 0, 3, 4, 0},
        {"poly colour, toggle all", true, 15, 0x8000, 1, 0, 5, 0, 0, 15, -1, 5, 10},
        {"poly colour 5", true, 15, 0x8000, 0, 1, 5, 5, 10, 0, -1, 15, 5},
        {"poly per-plane values and toggles", true, 7, 0x0002, 0x0004, 0, 0, 2, 1, 4, -1, 9, 14},
        {"poly planes outside word 0 untouched", true, 1, 0x0001, 0, 0, 0, 1, 0, 0, -1, 14, 15},
        {"line no planes", false, 0, 0xFFFF, 0, 0, 0xFF, 0, 0, 0, -1, 9, 9},
        {"line planes 6 value 2", false, 6, 2, 0, 0, 0, 2, 4, 0, -1, 15, 11},
        {"line colour from draw_colour", false, 15, 0x8000, 3, 1, 9, 9, 6, 0, -1, 6, 9},
    };
    for (const OpsCase& c : cases) {
        SCOPED_TRACE(c.name);
        state(c.w0, c.w1, c.w2, c.w3, c.colour);
        const PlaneOps o = c.poly ? remaster::poly_ops() : remaster::line_ops();
        EXPECT_EQ(o.set_bits, c.set);
        EXPECT_EQ(o.clear_bits, c.clear);
        EXPECT_EQ(o.xor_bits, c.xr);
        EXPECT_EQ(o.copy_from, c.copy_from);
        EXPECT_EQ(o.copy_to, c.copy_from >= 0 ? 2 : 255);
        EXPECT_EQ(o.apply(uint8_t(c.in)), c.out);
        // The table must give the same answer as apply() for the same index, so either may be used
        // on a pixel.
        EXPECT_EQ(o.table()[size_t(c.in)], c.out);
    }
}

TEST_F(Hires, ViewRowsGiveLayerRows) {
    // Rows are the word plus one, capped at 200. 0xFFFF must reach the cap and not wrap round to 0
    // rows.
    const std::pair<uint16_t, int> cases[] = {{0, 1}, {199, 200}, {200, 200}, {0xFFFF, 200}};
    for (auto [word, rows] : cases) {
        game::set(m(), game::view_rows, word);
        remaster::do_begin();
        ASSERT_NE(remaster::cur, nullptr);
        EXPECT_EQ(remaster::cur->rows, rows) << word;
        // The snapshot is always one byte per lores pixel; the canvas has the same size here only
        // because the scale is 1.
        EXPECT_EQ(remaster::cur->before.size(), size_t(rows) * 320);
        EXPECT_EQ(remaster::cur->canvas.size(), size_t(rows) * 320);
    }
}

TEST_F(Hires, FiveBuffersRecycleTheOldestLayer) {
    for (int b = 0; b < 4; ++b) {
        // Rising frame numbers give the layers a known age. After buffer 0 is begun again at frame
        // 20 the four hold 20, 11, 12 and 13, so the second layer is the oldest.
        m().frame_count = uint64_t(10 + b);
        use_buffer(b);
        remaster::do_begin();
    }
    ASSERT_EQ(remaster::layers.size(), 4u);
    // Buffer 0 begun again: same layer, no growth.
    m().frame_count = 20;
    use_buffer(0);
    remaster::do_begin();
    EXPECT_EQ(remaster::cur, &remaster::layers[0]);
    // The fifth buffer takes the layer with the smallest frame (buffer 1's).
    m().frame_count = 21;
    use_buffer(4);
    remaster::do_begin();
    ASSERT_EQ(remaster::layers.size(), 4u);
    EXPECT_EQ(remaster::cur, &remaster::layers[1]);
    // A layer is matched to its buffer by the address of bitplane 0, so recycling must replace the
    // key as well as the pixels.
    EXPECT_EQ(remaster::cur->key, plane(4, 0));
    // Equal frames: the earlier layer in the list.
    for (Layer& l : remaster::layers) l.frame = 5;
    // Buffer 5 has no layer yet, so one must be recycled, and with all frames equal only list
    // order decides.
    use_buffer(5);
    remaster::do_begin();
    EXPECT_EQ(remaster::cur, &remaster::layers[0]);
}

TEST_F(Hires, SceneBracketSnapshotsAndUnexplainedMask) {
    m().hires_scale = 2;
    put_pixel(0, 3, 4, 9);
    remaster::do_begin();
    Layer* l = remaster::cur;
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(remaster::in_scene);
    EXPECT_EQ(l->before[4 * 320 + 3], 9);
    EXPECT_EQ(l->before[4 * 320 + 4], 0);
    // Drawn before the first primitive: background, taken into the snapshot again.
    put_pixel(0, 100, 10, 5);
    // The first primitive of a scene takes the snapshot afresh, so what was written to the
    // bitplanes since do_begin counts as background and not as a change.
    Layer* drawn = remaster::note_primitive();
    ASSERT_EQ(drawn, l);
    EXPECT_EQ(l->before[10 * 320 + 100], 5);
    // At scale 2 lores pixel (100, 10) fills columns 200-201 and rows 20-21; this reads the
    // block's last corner.
    EXPECT_EQ(l->canvas[size_t(21) * 640 + 201], 5) << "canvas prefilled from the new snapshot";
    // A primitive the hooks saw, and a change they did not.
    PlaneOps set3;
    set3.set_bits = 3;
    // Draws into the layer only, covering lores pixel (50, 50). The bitplanes stay as they are, so
    // the put_pixel that follows plays the part of the game's own drawing of the same shape.
    remaster::fill_rect(*l, 50.5, 50.5, 1, 1, set3);
    put_pixel(0, 50, 50, 3);
    put_pixel(0, 200, 100, 7);
    std::string err = kit::stderr_of([] {
        // The variable is set just around scene_end, inside the capture, so that only this call
        // prints its statistics line.
        setenv("VORN_HIRES_STATS", "1", 1);
        remaster::scene_end();
        unsetenv("VORN_HIRES_STATS");
    });
    EXPECT_TRUE(l->done);
    EXPECT_FALSE(remaster::in_scene);
    EXPECT_EQ(l->after[50 * 320 + 50], 3);
    EXPECT_EQ(l->unexplained[50 * 320 + 50], 0);
    EXPECT_EQ(l->unexplained[100 * 320 + 200], 1);
    EXPECT_EQ(l->unexplained[10 * 320 + 100], 0);
    // The two changes are (50, 50), which the rectangle covers, and (200, 100), which nothing
    // covers. The pixel at (100, 10) is not counted, because the second snapshot already holds it.
    EXPECT_EQ(err, "[hires] frame 0 changed=2 explained=1 unexplained=1\n");
    // A second end does nothing.
    EXPECT_EQ(kit::stderr_of([] { remaster::scene_end(); }), "");
}

TEST_F(Hires, StatisticsAddUpOnManyChanges) {
    remaster::do_begin();
    Layer* l = remaster::note_primitive();
    ASSERT_NE(l, nullptr);
    PlaneOps set1;
    set1.set_bits = 1;
    remaster::fill_polygon(*l, {{10, 10}, {60, 12}, {40, 70}}, set1);
    // Scatters 40 distinct pixels, some of them outside the triangle. Colours run from 0 to 15,
    // and a pixel given colour 0 on an empty screen is no change, so the test does not fix the
    // total.
    for (int i = 0; i < 40; ++i) put_pixel(0, (i * 37) % 320, (i * 11) % 200, i % 16);
    setenv("VORN_HIRES_STATS", "1", 1);
    const std::string err = kit::stderr_of([] { remaster::scene_end(); });
    unsetenv("VORN_HIRES_STATS");
    int frame = 0, changed = 0, explained = 0, unexplained = 0;
    ASSERT_EQ(std::sscanf(err.c_str(), "[hires] frame %d changed=%d explained=%d unexplained=%d", &frame, &changed,
                          &explained, &unexplained),
              4);
    EXPECT_GT(changed, 0);
    EXPECT_GT(unexplained, 0);
    // Each changed pixel must fall into exactly one of the two groups.
    EXPECT_EQ(changed, explained + unexplained);
}

TEST_F(Hires, SceneBeginAfterFrameHookTakesNoSecondSnapshot) {
    remaster::do_begin();
    // Stands in for the frame hook, which leaves this flag set once it has begun the frame.
    remaster::gf_begun = remaster::in_scene;
    put_pixel(0, 0, 0, 15);
    // Uses up the flag instead of beginning again, so the pixel written in between stays out of
    // the snapshot. The second scene_begin below finds the flag clear and does take a new one.
    remaster::scene_begin();
    EXPECT_FALSE(remaster::gf_begun);
    EXPECT_EQ(remaster::cur->before[0], 0);
    remaster::scene_end();
    remaster::scene_begin();
    EXPECT_EQ(remaster::cur->before[0], 15) << "without the hook the scene begins its frame";
    EXPECT_FALSE(remaster::cur->done);
}

TEST_F(Hires, ScaleZeroBeginsNoLayer) {
    // Scale 0 turns the hi-res layers off: there is no current layer, and note_primitive returns
    // null, which its callers must expect.
    m().hires_scale = 0;
    remaster::do_begin();
    EXPECT_EQ(remaster::cur, nullptr);
    EXPECT_FALSE(remaster::in_scene);
    EXPECT_EQ(remaster::note_primitive(), nullptr);
}

TEST_F(Hires, AFrameWithoutPrimitivesStillGetsItsCanvas) {
    m().hires_scale = 3;
    put_pixel(0, 7, 2, 11);
    remaster::do_begin();
    // No primitive came to prefill the canvas, so scene_end has to do it.
    remaster::scene_end();
    const Layer& l = *remaster::cur;
    // Lores pixel (7, 2) at scale 3 fills columns 21-23 and rows 6-8; this reads column 22 of row
    // 8.
    EXPECT_EQ(l.canvas[size_t(2 * 3 + 2) * 960 + 7 * 3 + 1], 11);
    // At every scale each lores pixel fills its S x S block, and only that.
    for (int x = 0; x < 320; x += 3) put_pixel(0, x, (x * 7) % 200, x % 16);
    for (int s = 1; s <= 8; ++s) {
        SCOPED_TRACE(s);
        // The same buffer is begun again at a new scale, so its layer must resize the canvas each
        // time.
        m().hires_scale = s;
        remaster::do_begin();
        remaster::scene_end();
        const Layer& f = *remaster::cur;
        const size_t w = size_t(s) * 320;
        ASSERT_EQ(f.canvas.size(), w * size_t(s) * 200);
        // Mismatches are summed and tested once per scale; at scale 8 there are 2560 x 1600 pixels
        // to compare.
        size_t wrong = 0;
        for (size_t y = 0; y < size_t(s) * 200; ++y)
            for (size_t x = 0; x < w; ++x)
                wrong += f.canvas[y * w + x] != f.before[(y / size_t(s)) * 320 + x / size_t(s)];
        EXPECT_EQ(wrong, 0u);
    }
}

// ---- rasterisers -------------------------------------------------------------------------------

Layer blank(int s, int rows, uint8_t fill = 0) {
    // Builds a layer without a machine or a scene. The canvas grows with the scale in both
    // directions, while covered stays at one byte per lores pixel.
    Layer l;
    l.scale = s;
    l.rows = rows;
    l.canvas.assign(size_t(s) * 320 * size_t(s) * size_t(rows), fill);
    l.covered.assign(size_t(rows) * 320, 0);
    return l;
}

PlaneOps set_ops(uint8_t bits) {
    PlaneOps o;
    o.set_bits = bits;
    return o;
}

// Toggling shows up a pixel drawn twice by one primitive, since the second pass undoes the first;
// setting bits would hide it.
PlaneOps xor_ops(uint8_t bits) {
    PlaneOps o;
    o.xor_bits = bits;
    return o;
}

// The rasterisers as plainly as they can be written: every step and every pixel, a drawn-pixel
// mask, and the operation applied once per masked pixel.
struct Reference {
    Layer& l;
    // One flag per canvas pixel. A pixel reached by many pen steps or spans is still changed only
    // once, when apply() runs.
    std::vector<uint8_t> mask;
    explicit Reference(Layer& layer) : l(layer), mask(layer.canvas.size(), 0) {}
    int w() const { return l.scale * 320; }
    int h() const { return l.scale * l.rows; }
    // Clips to the canvas before anything is written, so the divisions below see no negative
    // numbers. Coverage is marked here at once and is not undone by apply().
    void pixel(long long x, long long y) {
        if (x < 0 || y < 0 || x >= w() || y >= h()) return;
        mask[size_t(y) * size_t(w()) + size_t(x)] = 1;
        l.covered[size_t(y / l.scale) * 320 + size_t(x / l.scale)] = 1;
    }
    // Takes row and column in lores pixels, the reverse of pixel()'s argument order.
    void cover(long long r, long long c) {
        if (r >= 0 && r < l.rows && c >= 0 && c < 320) l.covered[size_t(r) * 320 + size_t(c)] = 1;
    }
    void line(V2 a, V2 b) {
        const int s = l.scale;
        const double dx = b.x - a.x, dy = b.y - a.y;
        const long long n = (long long)std::ceil(std::max(std::fabs(s * dx), std::fabs(s * dy))) + 1;
        // Offset from the step to the pen's upper left corner. The pen is S x S: at scale 3 it
        // spans x - 1 to x + 1, at scale 2 x - 1 to x.
        const int p = s / 2;
        for (long long i = 0; i <= n; ++i) {
            const double r = double(i) / double(n);
            const long long x = (long long)std::floor(s * (a.x + dx * r)),
                            y = (long long)std::floor(s * (a.y + dy * r));
            // Coverage reaches one lores pixel around the step on all sides. The division
            // truncates towards zero, so steps just off the top or left count as row or column 0,
            // and the renderer is held to exactly this.
            for (long long rr = y / s - 1; rr <= y / s + 1; ++rr)
                for (long long cc = x / s - 1; cc <= x / s + 1; ++cc) cover(rr, cc);
            for (long long yy = y - p; yy <= y - p + s - 1; ++yy)
                for (long long xx = x - p; xx <= x - p + s - 1; ++xx) pixel(xx, yy);
        }
    }
    void rect(double cx, double cy, double wd, double ht) {
        // clang-format off
        const int s = l.scale;
        // Edges round to the nearest hi-res pixel and the far edge is left out. Centre 10.5 and
        // width 1 at scale 3 give 30 and 33, so columns 30 to 32 are drawn.
        const long long x0 = (long long)std::floor(s * (cx - wd / 2) + 0.5), x1 = (long long)std::floor(s * (cx + wd / 2) + 0.5);
        const long long y0 = (long long)std::floor(s * (cy - ht / 2) + 0.5), y1 = (long long)std::floor(s * (cy + ht / 2) + 0.5);
        for (long long y = y0; y <= std::max(y1 - 1, y0); ++y)
            for (long long x = x0; x <= std::max(x1 - 1, x0); ++x) pixel(x, y);
        // clang-format on
    }
    // The fill only; thin polygons' outlines come from line().
    void fill(const std::vector<V2>& p) {
        const int s = l.scale;
        double ymin = 1e300, ymax = -1e300;
        for (const V2& v : p) ymin = std::min(ymin, v.y), ymax = std::max(ymax, v.y);
        for (long long j = std::max(0LL, (long long)std::floor(s * ymin));
             j <= std::min((long long)std::ceil(s * ymax), (long long)h() - 1); ++j) {
            // A row is sampled at its centre, converted back to lores units.
            const double yc = (double(j) + 0.5) / s;
            std::vector<double> xs;
            for (size_t k = 0; k < p.size(); ++k) {
                const V2 a = p[k], b = p[(k + 1) % p.size()];
                // The lower bound is included and the upper is not, so a vertex lying on a row
                // centre between a falling and a further falling edge counts once. Horizontal
                // edges never pass, which keeps the division below from having a zero divisor.
                if (std::min(a.y, b.y) <= yc && yc < std::max(a.y, b.y))
                    xs.push_back(a.x + ((yc - a.y) / (b.y - a.y)) * (b.x - a.x));
            }
            std::sort(xs.begin(), xs.end());
            // Sorted crossings are filled in pairs, the even-odd rule; a last one without a
            // partner is dropped.
            for (size_t k = 0; k + 1 < xs.size(); k += 2) {
                const long long xs0 = std::max(0LL, (long long)std::floor(s * xs[k]));
                // Spans round outward to every pixel they touch: crossings at 2.3 and 2.6 draw
                // column 2, and 2 and 10 draw columns 2 to 9.
                const long long xe = std::min((long long)std::ceil(s * xs[k + 1]) - 1, (long long)w() - 1);
                // Skips spans that are empty or wholly off one side after clamping, so that they
                // leave no coverage either.
                if (xs0 > xe) continue;
                for (long long x = xs0; x <= xe; ++x) pixel(x, j);
                for (long long rr = j / s - 1; rr <= j / s + 1; ++rr)
                    for (long long cc = xs0 / s - 1; cc <= xe / s + 1; ++cc) cover(rr, cc);
            }
        }
    }
    void apply(const PlaneOps& o) {
        for (size_t i = 0; i < mask.size(); ++i)
            if (mask[i]) l.canvas[i] = o.apply(l.canvas[i]);
        // The mask must be empty before the next primitive, or its operation would also hit the
        // old pixels.
        std::fill(mask.begin(), mask.end(), 0);
    }
};

// Lists the non-zero columns of one hi-res row. It needs a canvas that started at 0, and row is
// not bounds-checked.
std::vector<int> drawn_columns(const Layer& l, int row) {
    std::vector<int> cols;
    const int w = l.scale * 320;
    for (int x = 0; x < w; ++x)
        if (l.canvas[size_t(row) * w + x]) cols.push_back(x);
    return cols;
}

TEST(HiresRaster, GoldenShapes) {
    {
        // fill_rect at S = 3 centred at (10.5, 20.5): columns and rows 30-32 / 60-62.
        Layer l = blank(3, 40);
        remaster::fill_rect(l, 10.5, 20.5, 1, 1, set_ops(1));
        EXPECT_EQ(drawn_columns(l, 60), (std::vector<int>{30, 31, 32}));
        EXPECT_EQ(drawn_columns(l, 62), (std::vector<int>{30, 31, 32}));
        EXPECT_TRUE(drawn_columns(l, 59).empty());
        EXPECT_TRUE(drawn_columns(l, 63).empty());
        EXPECT_EQ(l.covered[20 * 320 + 10], 1);
        EXPECT_EQ(l.covered[20 * 320 + 11], 0) << "a rectangle covers only what it draws";
        // Coinciding rounded edges still draw one column.
        Layer z = blank(3, 40);
        // The edges 31.35 and 31.65 round to 31 and 32, leaving column 31 alone; the rows work out
        // the same way to row 61.
        remaster::fill_rect(z, 10.5, 20.5, 0.1, 0.1, set_ops(1));
        EXPECT_EQ(drawn_columns(z, 61), (std::vector<int>{31}));
    }
    {
        // A 1 x 1 square at S = 2: outline pens first, then the fill.
        Layer l = blank(2, 20);
        // The outline runs from 10 to 12 in hi-res pixels and the scale 2 pen adds one to the left
        // and above, giving 9 to 12. The fill alone would give only 10 and 11.
        remaster::fill_polygon(l, {{5, 5}, {6, 5}, {6, 6}, {5, 6}}, set_ops(1));
        for (int row = 9; row <= 12; ++row) EXPECT_EQ(drawn_columns(l, row), (std::vector<int>{9, 10, 11, 12})) << row;
        EXPECT_TRUE(drawn_columns(l, 8).empty());
        EXPECT_TRUE(drawn_columns(l, 13).empty());
    }
    {
        // The pen: S = 1 one pixel; S = 2 the step and its left, upper and upper-left neighbours.
        Layer one = blank(1, 20);
        remaster::draw_line(one, {4.2, 7.2}, {4.2, 7.2}, set_ops(2));
        EXPECT_EQ(drawn_columns(one, 7), (std::vector<int>{4}));
        EXPECT_TRUE(drawn_columns(one, 6).empty());
        Layer two = blank(2, 20);
        // The step lands on floor(8.4) = 8 and floor(14.4) = 14, so the pen draws columns 7-8 and
        // rows 13-14. Its lores pixel is (4, 7), which makes columns 3-5 and rows 6-8 covered.
        remaster::draw_line(two, {4.2, 7.2}, {4.2, 7.2}, set_ops(2));
        EXPECT_EQ(drawn_columns(two, 13), (std::vector<int>{7, 8}));
        EXPECT_EQ(drawn_columns(two, 14), (std::vector<int>{7, 8}));
        EXPECT_TRUE(drawn_columns(two, 15).empty());
        // The covered block reaches one lores pixel around the pen.
        EXPECT_EQ(two.covered[6 * 320 + 3], 1);
        EXPECT_EQ(two.covered[8 * 320 + 5], 1);
        EXPECT_EQ(two.covered[9 * 320 + 4], 0);
    }
    {
        // Odd crossings fill only the pairs; a vertex on a row centre crosses once.
        Layer l = blank(1, 20);
        // Row 5 is sampled at 5.5, exactly the height of the right-hand vertex. Only the edge
        // leaving it counts, so the crossings are 2 and 10 and the row is filled from 2 to 9.
        remaster::fill_polygon(l, {{2, 0}, {10, 5.5}, {2, 11}}, set_ops(1));
        EXPECT_EQ(drawn_columns(l, 5).front(), 2);
        EXPECT_EQ(drawn_columns(l, 5).back(), 9);
    }
}

TEST(HiresRaster, NearClip) {
    EXPECT_TRUE(remaster::clip_near({{0, 0, 0.5}, {1, 0, 0.2}, {0, 1, 0.9}}).empty());
    // A point at exactly z = 1 is on the kept side.
    const auto kept = remaster::clip_near({{0, 0, 1}, {1, 0, 2}, {0, 1, 3}});
    EXPECT_EQ(kept.size(), 3u);
    EXPECT_EQ(remaster::clip_near({{0, 0, 2}, {4, 0, 4}}).size(), 2u);
    // The points are treated as a closed loop, so the edge is cut once going out and once coming
    // back. Both cuts lie halfway, at x = 2, z = 1, and together with the kept point make three.
    const auto half = remaster::clip_near({{0, 0, 2}, {4, 0, 0}});
    ASSERT_EQ(half.size(), 3u);
    EXPECT_DOUBLE_EQ(half[1].x, 2.0);
    EXPECT_DOUBLE_EQ(half[1].z, 1.0);
    EXPECT_DOUBLE_EQ(half[2].x, 2.0);
}

TEST(HiresRaster, FastPathsMatchPlainRasteriserOnRandomPrimitives) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> pos(-40, 360), small(0, 4), coord(-5000, 5000);
    std::uniform_int_distribution<int> ops_bits(0, 15);
    for (int s = 1; s <= 8; ++s) {
        SCOPED_TRACE(s);
        const int rows = 150;
        Layer fast = blank(s, rows), ref = blank(s, rows);
        // Runs through all 16 colour indices, since 7 and 16 share no factor, so set, clear and
        // copy operations each meet pixels they change.
        for (size_t i = 0; i < fast.canvas.size(); ++i) fast.canvas[i] = ref.canvas[i] = uint8_t((i * 7) % 16);
        Reference plain(ref);
        for (int n = 0; n < 60; ++n) {
            PlaneOps o;
            o.set_bits = uint8_t(ops_bits(rng));
            o.clear_bits = uint8_t(ops_bits(rng));
            // The game's plane copy comes alone.
            if (n % 5 == 0) o = PlaneOps{0, 0, 0, 3, 2};
            const int kind = n % 4;
            if (kind == 0) {
                V2 a{pos(rng), pos(rng) * 0.6}, b{pos(rng), pos(rng) * 0.6};
                // Every second line gets an end up to 50000 pixels away, which puts most of its
                // steps off the canvas.
                if (n % 8 == 0) b = {a.x + coord(rng) * 10, a.y + coord(rng) * 2};
                remaster::draw_line(fast, a, b, o);
                plain.line(a, b);
            } else if (kind == 1) {
                const double cx = pos(rng), cy = pos(rng) * 0.5, w = small(rng), h = small(rng);
                remaster::fill_rect(fast, cx, cy, w, h, o);
                plain.rect(cx, cy, w, h);
            } else {
                std::vector<V2> poly;
                const int verts = 3 + n % 7;
                // Kind 2 gives polygons with a radius under 4, often thin enough for an outline;
                // kind 3 goes up to 160 and runs over the canvas edges.
                const double cx = pos(rng), cy = pos(rng) * 0.5, r = kind == 2 ? small(rng) : 40 * small(rng);
                // The two angles advance at different rates, so the outline can cross itself and
                // give rows more than one span.
                for (int v = 0; v < verts; ++v)
                    poly.push_back({cx + r * std::cos(v * 2.1 + n), cy + r * std::sin(v * 1.7 + n)});
                remaster::fill_polygon(fast, poly, o);
                double xmin = 1e9, xmax = -1e9, ymin = 1e9, ymax = -1e9;
                for (const V2& p : poly)
                    xmin = std::min(xmin, p.x), xmax = std::max(xmax, p.x), ymin = std::min(ymin, p.y),
                    ymax = std::max(ymax, p.y);
                // A polygon whose smaller extent is under 1.5 lores pixels also gets its edges
                // drawn with the pen, before the fill.
                if (std::min(xmax - xmin, ymax - ymin) < 1.5)
                    for (size_t k = 0; k < poly.size(); ++k) {
                        // Each edge is applied as a primitive of its own. Pixels shared by edges
                        // or by the fill get the operation again, which changes nothing for the
                        // set, clear and copy operations used here but would matter for a toggle.
                        plain.line(poly[k], poly[(k + 1) % poly.size()]);
                        plain.apply(o);
                    }
                plain.fill(poly);
            }
            plain.apply(o);
            // Both layers carry over from one primitive to the next, so the test stops at the
            // first difference instead of reporting its after-effects.
            ASSERT_EQ(fast.canvas, ref.canvas) << "primitive " << n;
            ASSERT_EQ(fast.covered, ref.covered) << "primitive " << n;
        }
    }
}

TEST(HiresRaster, LinesOfEverySlopeMatchThePlainStepping) {
    // Shallow lines find each row's run of steps without stepping through it; steep ones step.
    // Horizontal, vertical, diagonal, nearly flat and nearly upright lines, in both directions,
    // starting and ending on and off pixel edges.
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> pos(-20, 340), frac(0, 1);
    for (int s = 1; s <= 8; ++s) {
        SCOPED_TRACE(s);
        Layer fast = blank(s, 120), ref = blank(s, 120);
        Reference plain(ref);
        for (int n = 0; n < 48; ++n) {
            const V2 a{std::floor(pos(rng)) + (n % 3 ? frac(rng) : 0.0), std::floor(pos(rng) * 0.3) + frac(rng)};
            const double len = 5 + 150 * frac(rng), sign = n % 2 ? -1 : 1;
            const double slopes[] = {0, 1e-3, 0.05, 0.5, 1, 2, 40, 1e9};
            const double k = slopes[n % 8];
            V2 b = k > 1e8 ? V2{a.x, a.y + sign * len * 0.5} : V2{a.x + sign * len, a.y + (n % 4 < 2 ? k : -k) * len};
            // At slope 40 a long line would leave the 120 rows almost at once. The height is
            // chosen first and the width derived from it, so b.y must be set before b.x: a length
            // of 100 gives 70 down and 1.75 across.
            if (n % 8 == 6) b.y = a.y + sign * len * 0.7, b.x = a.x + (b.y - a.y) / 40;
            // The mask runs from 1 to 15 and is never 0, so each line leaves a visible mark.
            const PlaneOps o = xor_ops(uint8_t(1 + n % 15));
            remaster::draw_line(fast, a, b, o);
            plain.line(a, b);
            plain.apply(o);
            ASSERT_EQ(fast.canvas, ref.canvas)
                << "line " << n << " (" << a.x << "," << a.y << ")-(" << b.x << "," << b.y << ")";
            ASSERT_EQ(fast.covered, ref.covered) << "line " << n;
        }
    }
}

TEST(HiresRaster, AreaCoverageAndDoubleXorAtEveryScale) {
    for (int s = 1; s <= 8; ++s) {
        SCOPED_TRACE(s);
        Layer l = blank(s, 100);
        const std::vector<V2> quad = {{20.25, 10.5}, {120.75, 14.0}, {100.5, 80.25}, {30.0, 70.0}};
        // On an empty canvas a toggle leaves 5 where a pixel was drawn once and 0 where it was
        // drawn twice, so the count below also catches overlapping spans.
        remaster::fill_polygon(l, quad, xor_ops(5));
        long long drawn = 0;
        const int w = 320 * s;
        for (size_t i = 0; i < l.canvas.size(); ++i)
            if (l.canvas[i]) {
                ++drawn;
                const size_t x = i % size_t(w), y = i / size_t(w);
                EXPECT_EQ(l.covered[(y / size_t(s)) * 320 + x / size_t(s)], 1);
            }
        // Shoelace area of the quad in stock pixels.
        double area = 0;
        for (size_t k = 0; k < quad.size(); ++k) {
            const V2 a = quad[k], b = quad[(k + 1) % quad.size()];
            area += a.x * b.y - b.x * a.y;
        }
        area = std::fabs(area) / 2;
        // Dividing by S * S turns hi-res pixels into lores area, here about 5412. Spans round
        // outward, an error that shrinks as the scale grows, hence the 30 / S part of the
        // tolerance.
        EXPECT_NEAR(double(drawn) / (s * s), area, area * 0.04 + 30.0 / s);
        // Repeating each shape must undo it exactly, which holds only if both passes touch the
        // same pixels the same number of times.
        remaster::fill_polygon(l, quad, xor_ops(5));
        remaster::draw_line(l, {3, 3}, {300, 90}, xor_ops(9));
        remaster::draw_line(l, {3, 3}, {300, 90}, xor_ops(9));
        for (uint8_t v : l.canvas) ASSERT_EQ(v, 0);
    }
}

TEST(HiresRaster, NearZLineStepsOnlyWhatReachesTheCanvas) {
    // One end near z = 1 with |x| near 32767: some 42 million steps at S = 8 as written.
    Layer l = blank(8, 200);
    const V2 a = remaster::project({100, -50, 400}), b = remaster::project({-32767, -30, 1});
    const auto t0 = std::chrono::steady_clock::now();
    remaster::draw_line(l, a, b, set_ops(4));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // Leaves room for a slow machine but not for walking through every step.
    EXPECT_LT(ms, 50.0);
    // The part inside the view was drawn.
    EXPECT_FALSE(drawn_columns(l, int(std::floor(8 * a.y))).empty());
    // At S = 1 (half a million steps) it equals the plain rasteriser.
    Layer one = blank(1, 200), ref = blank(1, 200);
    // The plain rasteriser does walk every step, so the comparison is made at the smallest scale.
    remaster::draw_line(one, a, b, set_ops(4));
    Reference plain(ref);
    plain.line(a, b);
    plain.apply(set_ops(4));
    EXPECT_EQ(one.canvas, ref.canvas);
    EXPECT_EQ(one.covered, ref.covered);
}

}  // namespace
