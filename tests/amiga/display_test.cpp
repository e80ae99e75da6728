// Display rendering and the copper: whole frames compared against a plain per-pixel model of the
// picture (as a hash plus a few exact pixels), and copper lists made in the test.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "amiga/custom.h"
#include "amiga/fnv1a.h"
#include "amiga/machine.h"

namespace {

using namespace amiga::custom;

// Runs frames of the emulated machine and checks the pixels, bitplane pointers, recording tables
// and copper state they leave behind. Every test gets a fresh machine from its fixture, fills
// memory and registers through the fixture's helpers, then calls render_frame. For the golden
// frames, Model works out the same picture from the View, the colour registers and memory, and fnv
// reduces both to one number to compare. A frame advances the plane pointers and keeps colours the
// copper wrote, so tests that render again reload whatever they depend on. The copper fixture
// starts with zero planes, so the background colour of a row tells which MOVEs had run by then.
uint32_t rgb12(uint16_t c) {
    const uint32_t r = (c >> 8) & 0xF, g = (c >> 4) & 0xF, b = c & 0xF;
    // Repeating each 4-bit value fills eight bits evenly, so 0xF becomes 0xFF and 0x0ABC becomes
    // 0xAABBCC. The top byte stays zero.
    return (r << 4 | r) << 16 | (g << 4 | g) << 8 | (b << 4 | b);
}

// The pixels' bytes, least significant first.
uint64_t fnv(const std::vector<uint32_t>& px) {
    uint64_t h = amiga::kFnv1a64Basis;
    for (uint32_t p : px) {
        // Splitting the pixel by shifts keeps the hash the same on hosts of either byte order.
        // Passing h back in chains the pixels, so their order counts as well.
        const uint8_t b[4] = {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)};
        h = amiga::fnv1a64(b, 4, h);
    }
    return h;
}

// Distinct colours for the 32 registers.
uint16_t test_colour(int n) {
    // Register 0 gives 0x319 and register 1 gives 0xA6C.
    return uint16_t(((n * 7 + 3) & 0xF) << 8 | ((n * 5 + 1) & 0xF) << 4 | ((n * 3 + 9) & 0xF));
}

constexpr uint32_t kPlaneBase = 0x10000;
// The six planes lie back to back from 0x10000 to 0x3FFFF. The largest fetch in the golden views,
// 200 lines of 80 bytes in hires, takes 16000 of a plane's 32768 bytes.
constexpr uint32_t kPlaneStride = 0x8000;

struct View {
    const char* name;
    uint16_t bplcon0;
    uint16_t bplcon1 = 0;
    uint16_t bplcon2 = 0;
    uint16_t diwstrt = 0x2C81, diwstop = 0xF4C1;
    uint16_t ddfstrt = 0x38, ddfstop = 0xD0;
    int16_t mod1 = 0, mod2 = 0;
};

class DisplayTest : public ::testing::Test {
protected:
    amiga::Machine m;

    void reg(uint16_t offset, uint16_t value) { m.custom_write(offset, value); }
    // Loads a 32-bit pointer register pair, high word at the given offset and low word two bytes
    // on.
    void lc(uint16_t high, uint32_t addr) {
        reg(high, uint16_t(addr >> 16));
        reg(uint16_t(high + 2), uint16_t(addr));
    }
    void words(uint32_t addr, const std::vector<uint16_t>& v) {
        for (size_t i = 0; i < v.size(); ++i) m.write16(addr + 2 * uint32_t(i), v[i]);
    }
    void palette() {
        for (int n = 0; n < 32; ++n) reg(uint16_t(kColor00 + 2 * n), test_colour(n));
    }
    // Pseudo-random bitplane contents, with the first word of plane i set to 0x8000 >> i so that
    // the first pixels of the first fetched line are known by hand.
    void fill_planes() {
        // The fixed seed makes every run use the same picture, and the sequence runs on from plane
        // to plane, so the planes differ from one another.
        uint32_t s = 12345;
        for (int i = 0; i < 6; ++i) {
            for (uint32_t a = 0; a < kPlaneStride; a += 2) {
                s = s * 1103515245u + 12345u;
                m.write16(kPlaneBase + uint32_t(i) * kPlaneStride + a, uint16_t(s >> 16));
            }
            // Written after the random words, or the loop above would overwrite it.
            m.write16(kPlaneBase + uint32_t(i) * kPlaneStride, uint16_t(0x8000 >> i));
        }
    }
    // Must run again before each frame that is to start at the top of the planes, because
    // rendering leaves the pointers past the last fetched line.
    void set_view(const View& v) {
        // Bit 15 selects setting, so this turns on the DMA master enable and bitplane DMA and
        // leaves the other bits alone. The copper bit is not among them; a test that wants the
        // copper adds it.
        reg(kDmacon, 0x8300);
        reg(kBplcon0, v.bplcon0);
        reg(kBplcon1, v.bplcon1);
        reg(kBplcon2, v.bplcon2);
        reg(kDiwstrt, v.diwstrt);
        reg(kDiwstop, v.diwstop);
        reg(kDdfstrt, v.ddfstrt);
        reg(kDdfstop, v.ddfstop);
        reg(kBpl1mod, uint16_t(v.mod1));
        reg(kBpl2mod, uint16_t(v.mod2));
        for (int i = 0; i < 6; ++i) {
            const uint32_t a = kPlaneBase + uint32_t(i) * kPlaneStride;
            reg(uint16_t(bplpth(i)), uint16_t(a >> 16));
            reg(uint16_t(bplpth(i) + 2), uint16_t(a));
        }
    }
};

// The picture as a per-pixel model sees it: for every output pixel, which bitplane bits lie
// under it and what colour they make. Registers are constant over the frame.
struct Model {
    // Both are references, so the View and the machine must outlive the model. Memory and colours
    // are read while picture() runs, not when the model is built.
    const View& v;
    amiga::Machine& m;
    int planes, words, fetched;
    bool hires;
    // Filled by picture() with the low five bits of each pixel's value; pixels outside the window
    // or the fetched data keep 0.
    std::vector<uint8_t> index;

    Model(const View& view, amiga::Machine& machine) : v(view), m(machine), index(64000, 0) {
        hires = v.bplcon0 & 0x8000;
        planes = (v.bplcon0 >> 12) & 7;
        // Hires shows at most four planes, so 0xD000 gives the same plane count as 0xC000. A count
        // of seven at low resolution also gives four.
        if (hires && planes > 4) planes = 4;
        if (planes == 7) planes = 4;
        // Fetch words per line. Lowres 0x38 to 0xD0 is 152 / 8 + 1 = 20 words, and hires 0x3C to
        // 0xD4 is 152 / 4 + 2 = 40.
        const int n = hires ? (int(v.ddfstop) - int(v.ddfstrt)) / 4 + 2 : (int(v.ddfstop) - int(v.ddfstrt)) / 8 + 1;
        // A count outside 1 to 64 falls back to 20. The reversed window 0xD0 to 0x38 gives -152 /
        // 8 + 1 = -18 and so lands here.
        words = (n < 1 || n > 64) ? 20 : n;
        fetched = words * 16;
    }
    int vstop() const { return (v.diwstop >> 8) + ((v.diwstop & 0x8000) ? 0 : 256); }
    bool shown(int line) const { return planes > 0 && line >= (v.diwstrt >> 8) && line < vstop(); }
    // Bitplane value of fetched pixel l on raster line `line`.
    int value(int line, int l) const {
        const int k = line - (v.diwstrt >> 8);
        int val = 0;
        for (int i = 0; i < planes; ++i) {
            // The low nibble delays planes 0, 2 and 4 by index, the high nibble planes 1, 3 and 5.
            // With 0x0053 those are 3 and 5 pixels.
            const int delay = (i & 1) ? (v.bplcon1 >> 4) & 0xF : v.bplcon1 & 0xF;
            const int p = l - delay;
            // Pixels the delay pushes in at the left edge have no data yet, so the plane adds a 0
            // bit there.
            if (p < 0 || p >= fetched) continue;
            const int mod = (i & 1) ? v.mod2 : v.mod1;
            // Each line above advanced the pointer by its fetched bytes plus the modulo. With 21
            // words and a modulo of 4, line k starts k * 46 bytes into the plane.
            const uint32_t row = kPlaneBase + uint32_t(i) * kPlaneStride + uint32_t(k * (2 * words + mod));
            const uint16_t w = m.read16(row + uint32_t(p / 16) * 2);
            // The leftmost pixel is the word's highest bit, so pixel 0 tests bit 15 and pixel 15
            // tests bit 0.
            if ((w >> (15 - p % 16)) & 1) val |= 1 << i;
        }
        return val;
    }
    // Colour of a value that does not depend on its neighbours; picture() handles hold and modify
    // itself, since that needs the previous pixel.
    uint16_t plain(int val) const {
        const uint16_t* c = m.chip.color;
        if (v.bplcon0 & 0x0400) {
            // Gathers bits 0, 2 and 4 into playfield 1 and bits 1, 3 and 5 into playfield 2. Value
            // 10 (binary 001010) gives playfield 1 the number 0 and playfield 2 the number 3,
            // hence register 11.
            const int pf1 = (val & 1) | ((val & 4) >> 1) | ((val & 16) >> 2);
            const int pf2 = ((val & 2) >> 1) | ((val & 8) >> 2) | ((val & 32) >> 3);
            // Priority matters only where both playfields are nonzero, as 0 is transparent.
            if (pf1 && pf2) return (v.bplcon2 & 0x40) ? c[pf2 + 8] : c[pf1];
            if (pf1) return c[pf1];
            if (pf2) return c[pf2 + 8];
            return c[0];
        }
        // Value 32 and up halve the colour of the low five bits. The mask drops the bit each
        // component shifts into its neighbour: 0x319 becomes 0x18C, then 0x104.
        if (!hires && planes == 6 && (val & 32)) return uint16_t((c[val & 31] >> 1) & 0x777);
        return c[val & 31];
    }
    std::vector<uint32_t> picture() {
        const uint16_t* c = m.chip.color;
        const bool ham = !hires && planes == 6 && (v.bplcon0 & 0x0800);
        std::vector<uint32_t> px(64000);
        for (int r = 0; r < 200; ++r) {
            const int line = r + 42;
            // Hold and modify starts each line from colour 0, so nothing carries over from the
            // line above.
            uint16_t held = c[0];
            for (int col = 0; col < 320; ++col) {
                const int x = col + 129;
                uint16_t colour = c[0];
                // Distance from the first fetched pixel. A lowres fetch at 0x38 begins at 2 * 56 +
                // 17 = 129, which is column 0; a fetch at 0x30 begins 16 pixels earlier, so column
                // 0 shows pixel 16. Hires pixels are half as wide, and each output pixel takes the
                // first of its pair.
                const int l = hires ? 2 * (x - (2 * v.ddfstrt + 9)) : x - (2 * v.ddfstrt + 17);
                if (shown(line) && x >= (v.diwstrt & 0xFF) && x < ((v.diwstop & 0xFF) | 0x100) && l >= 0 &&
                    l < fetched) {
                    const int val = value(line, l);
                    index[r * 320 + col] = uint8_t(val & 31);
                    if (ham) {
                        const int d = val & 15;
                        // The top two bits choose the action: 0 loads a register, 1 replaces blue,
                        // 2 red and 3 green. Holding 0x319, value 0x1A gives 0x31A.
                        if ((val >> 4) == 0) held = c[d];
                        else if ((val >> 4) == 1) held = uint16_t((held & 0xFF0) | d);
                        else if ((val >> 4) == 2) held = uint16_t((held & 0x0FF) | d << 8);
                        else held = uint16_t((held & 0xF0F) | d << 4);
                        colour = held;
                    } else {
                        colour = plain(val);
                    }
                }
                px[r * 320 + col] = rgb12(colour);
            }
        }
        return px;
    }
};

TEST_F(DisplayTest, GoldenFramesMatchThePixelModel) {
    const View views[] = {
        {"lowres 5 planes, default window", 0x5000},
        {"lowres 1 plane", 0x1000},
        {"narrow window", 0x5000, 0, 0, 0x3091, 0xE0B1},
        {"early fetch, scroll delays and modulos", 0x4000, 0x0053, 0, 0x2C81, 0xF4C1, 0x30, 0xD0, 4, -2},
        {"window past the bottom of the frame", 0x3000, 0, 0, 0x2C81, 0x2CC1},
        {"hires 4 planes", 0xC000, 0, 0, 0x2C81, 0xF4C1, 0x3C, 0xD4},
        {"hires with 5 planes shows 4", 0xD000, 0x0021, 0, 0x2C81, 0xF4C1, 0x3C, 0xD4},
        {"dual playfield, playfield 1 in front", 0x6400},
        {"dual playfield, playfield 2 in front", 0x6400, 0, 0x0040},
        {"dual playfield, 3 planes", 0x3400},
        {"hold and modify", 0x6800},
        {"extra half-brite", 0x6000},
        {"hold-and-modify bit with 5 planes is plain", 0x5800},
        {"seven planes at low resolution", 0x7000},
        {"reversed fetch window falls back to 20 words", 0x2000, 0, 0, 0x2C81, 0xF4C1, 0xD0, 0x38},
    };
    fill_planes();
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        palette();
        set_view(v);
        // Built before the frame is rendered, from the same registers and memory the machine is
        // about to use.
        std::vector<uint32_t> expected = Model(v, m).picture();
        m.render_frame();
        EXPECT_EQ(fnv(m.frame_buffer), fnv(expected));
        // The hash only says that something differs, so the first three wrong pixels are reported
        // too.
        int shown_diffs = 0;
        for (int i = 0; i < 64000 && shown_diffs < 3; ++i)
            if (m.frame_buffer[i] != expected[i]) {
                ADD_FAILURE() << "first differences: pixel (" << i % 320 << ", " << i / 320 << ") is " << std::hex
                              << m.frame_buffer[i] << ", expected " << expected[i];
                ++shown_diffs;
            }
        // Rows 0 and 1 are raster lines 42 and 43, above the window's first line 44.
        EXPECT_EQ(m.frame_buffer[0], rgb12(test_colour(0)));
        EXPECT_EQ(m.frame_buffer[320 + 100], rgb12(test_colour(0)));
    }
}

// Checks single pixels against values worked out by hand, independently of Model. Index 2 * 320 is
// the start of the window's first line, and set_view precedes each frame to reset the plane
// pointers.
TEST_F(DisplayTest, HandCheckedPixelsOfTheFirstLine) {
    fill_planes();
    palette();
    // Five planes: pixel i of the first line has only plane i set (value 1 << i).
    set_view({"", 0x5000});
    m.render_frame();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(m.frame_buffer[2 * 320 + i], rgb12(test_colour(1 << i))) << "pixel " << i;
    // Half-brite: pixel 5 has value 32, colour 0 halved.
    set_view({"", 0x6000});
    m.render_frame();
    EXPECT_EQ(m.frame_buffer[2 * 320 + 5], rgb12(uint16_t((test_colour(0) >> 1) & 0x777)));
    EXPECT_EQ(m.frame_buffer[2 * 320 + 0], rgb12(test_colour(1)));
    // Hold and modify: values 1, 2, 4, 8 load colour registers; 16 (blue := 0) then 32 (red := 0).
    set_view({"", 0x6800});
    m.render_frame();
    EXPECT_EQ(m.frame_buffer[2 * 320 + 3], rgb12(test_colour(8)));
    // Register 8 holds 0xB91, so pixel 4 becomes 0xB90 and pixel 5, which keeps that result and
    // clears red, becomes 0x090.
    EXPECT_EQ(m.frame_buffer[2 * 320 + 4], rgb12(uint16_t(test_colour(8) & 0xFF0)));
    EXPECT_EQ(m.frame_buffer[2 * 320 + 5], rgb12(uint16_t(test_colour(8) & 0x0F0)));
    // Dual playfield: value 2 is playfield 2 colour 1 (register 9); value 1 playfield 1 colour 1.
    set_view({"", 0x6400});
    m.render_frame();
    EXPECT_EQ(m.frame_buffer[2 * 320 + 0], rgb12(test_colour(1)));
    EXPECT_EQ(m.frame_buffer[2 * 320 + 1], rgb12(test_colour(9)));
    // A scroll delay of 3 on the odd planes moves plane 1's first pixel to column 3.
    set_view({"", 0x1000, 0x0003});
    m.render_frame();
    EXPECT_EQ(m.frame_buffer[2 * 320 + 3], rgb12(test_colour(1)));
    EXPECT_EQ(m.frame_buffer[2 * 320 + 0], rgb12(test_colour(0)));
}

TEST_F(DisplayTest, PlanePointersAdvanceOverEveryWindowLine) {
    fill_planes();
    struct {
        uint16_t diwstop;
        int lines;
    } const cases[] = {{0xF4C1, 244 - 44}, {0x2CC1, 262 - 44}, {0xA0C1, 0xA0 - 44}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "diwstop " << std::hex << c.diwstop);
        View v{"", 0x2000, 0, 0, 0x2C81, c.diwstop, 0x38, 0xD0, 6, -4};
        set_view(v);
        m.render_frame();
        // 200 lines of 40 + 6 bytes move plane 0 by 9200, and 40 - 4 bytes move plane 1 by 7200.
        // Plane 2 is not enabled, so its pointer stays.
        EXPECT_EQ(m.chip.bplpt[0], kPlaneBase + uint32_t(c.lines * (40 + 6)));
        EXPECT_EQ(m.chip.bplpt[1], kPlaneBase + kPlaneStride + uint32_t(c.lines * (40 - 4)));
        EXPECT_EQ(m.chip.bplpt[2], kPlaneBase + 2 * kPlaneStride);
    }
}

TEST_F(DisplayTest, SevenPlanesTouchOnlyTheSixPlanePointers) {
    fill_planes();
    set_view({"", 0x7000});
    const amiga::Machine::ChipState before = m.chip;
    m.render_frame();
    amiga::Machine::ChipState after = m.chip;
    // Only the four fetched pointers move; everything else in the record stays as it was.
    for (int i = 0; i < 4; ++i) EXPECT_NE(after.bplpt[i], before.bplpt[i]) << "plane " << i;
    // With the six pointers put back, the byte comparison catches a change anywhere else in the
    // record.
    for (int i = 0; i < 6; ++i) after.bplpt[i] = before.bplpt[i];
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
}

TEST_F(DisplayTest, RecordingKeepsIndicesPlanesAndPalettes) {
    fill_planes();
    palette();
    const View v{"", 0x6000};
    set_view(v);
    Model model(v, m);
    // A nonzero value turns on the recording of the index, plane and palette tables.
    m.hires_scale = 1;
    // A copper list changing kColor00 from line 100 on shows in the per-row palettes.
    words(0x3000, {0x6401, 0xFFFE, kColor00, 0x0ABC, 0xFFFF, 0xFFFE});
    lc(kCop1lch, 0x3000);
    // Adds the copper to the DMA bits set_view has already turned on.
    reg(kDmacon, 0x8080);
    // Called for the indices it leaves in the model; the returned pixels are not needed.
    model.picture();
    m.render_frame();
    ASSERT_EQ(m.pixel_index.size(), 64000u);
    ASSERT_EQ(m.line_plane.size(), 200u);
    ASSERT_EQ(m.line_palette.size(), 6400u);
    EXPECT_EQ(m.pixel_index, model.index);
    // Rows 0 and 1 fetch nothing and record address 0. Row 2 starts at the plane base and each
    // later row lies 40 bytes on.
    EXPECT_EQ(m.line_plane[0], 0u);
    EXPECT_EQ(m.line_plane[1], 0u);
    EXPECT_EQ(m.line_plane[2], kPlaneBase);
    EXPECT_EQ(m.line_plane[3], kPlaneBase + 40);
    EXPECT_EQ(m.line_plane[199], kPlaneBase + 197 * 40);
    EXPECT_EQ(m.line_palette[0], rgb12(test_colour(0)));
    EXPECT_EQ(m.line_palette[(100 - 42 - 1) * 32], rgb12(test_colour(0)));
    EXPECT_EQ(m.line_palette[(100 - 42) * 32], rgb12(0x0ABC));
    EXPECT_EQ(m.line_palette[50 * 32 + 31], rgb12(test_colour(31)));
    // Without recording the tables are left alone.
    m.hires_scale = 0;
    // Recording yields indices below 32, so 77 survives only if the table is not written.
    m.pixel_index[0] = 77;
    m.render_frame();
    EXPECT_EQ(m.pixel_index[0], 77);
}

// ---- copper ----

struct Rows {
    // Expected background colour per output row.
    static std::vector<uint32_t> picture(const std::vector<uint16_t>& row_colour) {
        // Needs a colour for each of the 200 rows.
        std::vector<uint32_t> px(64000);
        for (int r = 0; r < 200; ++r)
            for (int c = 0; c < 320; ++c) px[r * 320 + c] = rgb12(row_colour[r]);
        return px;
    }
};

class CopperTest : public DisplayTest {
protected:
    void SetUp() override {
        reg(kDmacon, 0x8380);
        // With no planes enabled the whole picture is colour 0.
        reg(kBplcon0, 0);
        lc(kCop1lch, 0x3000);
    }
};

TEST_F(CopperTest, MoveBeforeTheFirstLineColoursTheWholeFrame) {
    // With no WAIT in front, the MOVE runs before the first output row. The closing pair 0xFFFF,
    // 0xFFFE is a WAIT for a position the beam never reaches, which ends the list.
    words(0x3000, {kColor00, 0x0F00, 0xFFFF, 0xFFFE});
    m.render_frame();
    EXPECT_EQ(fnv(m.frame_buffer), fnv(Rows::picture(std::vector<uint16_t>(200, 0x0F00))));
    EXPECT_EQ(m.frame_buffer[0], 0xFF0000u);
    EXPECT_EQ(m.chip.cop_halted, 1);
}

TEST_F(CopperTest, WaitChangesTheBackgroundFromItsLine) {
    reg(kColor00, 0x0222);
    // Line 0x80 = 128 is output row 86.
    words(0x3000, {0x8001, 0xFFFE, kColor00, 0x000F, 0xFFFF, 0xFFFE});
    m.render_frame();
    std::vector<uint16_t> rows(200, 0x0222);
    for (int r = 86; r < 200; ++r) rows[r] = 0x000F;
    EXPECT_EQ(fnv(m.frame_buffer), fnv(Rows::picture(rows)));
    EXPECT_EQ(m.frame_buffer[85 * 320], rgb12(0x0222));
    EXPECT_EQ(m.frame_buffer[86 * 320 + 319], rgb12(0x000F));
    // The next frame starts again from COP1LC with the colour the last frame left.
    m.render_frame();
    EXPECT_EQ(m.frame_buffer[0], rgb12(0x000F));
}

TEST_F(CopperTest, SkipSkipsTheNextInstructionOncePastItsPosition) {
    struct {
        uint16_t wait_line;
        bool skipped;
    } const cases[] = {{0x20, false}, {0x60, true}, {0x70, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "reached at line " << c.wait_line);
        // Colours outlast a frame, so both registers are cleared or a former case could decide
        // this one.
        reg(kColor00, 0x0000);
        reg(color(1), 0x0000);
        // WAIT for the line, SKIP if at or past line 0x60, the MOVE that may be skipped, one that is not.
        words(0x3000, {uint16_t(c.wait_line << 8 | 1), 0xFFFE, 0x6001, 0xFFFF, kColor00, 0x0F00, 0x182, 0x00F0, 0xFFFF,
                       0xFFFE});
        m.render_frame();
        EXPECT_EQ(m.chip.color[0], c.skipped ? 0x0000 : 0x0F00);
        EXPECT_EQ(m.chip.color[1], 0x00F0);
    }
}

TEST_F(CopperTest, EndlessListStopsAtTheBudgetOfEachCall) {
    // A MOVE to kBltsize (one-word blit, 2 cycles) and a jump back to the start, for ever.
    reg(kBltcon0, 0);
    reg(kBltcon1, 0);
    words(0x3000, {kBltsize, 0x0041, kCopjmp1, 0x0000});
    const int64_t before = m.cpu.cycles;
    // 262 lines * 2 calls * 2048 blits * 2 cycles is 2146304.
    m.render_frame();
    // Two calls per line, each 4096 instructions of which half are blits.
    EXPECT_EQ(m.cpu.cycles - before, int64_t(262) * 2 * 2048 * 2);
    EXPECT_EQ(m.chip.cop_halted, 0);
}

TEST_F(CopperTest, MoveBelowTheCopperDangerLimitHaltsForTheFrame) {
    reg(kColor00, 0x0123);
    words(0x3000, {0x003E, 0x0000, kColor00, 0x0F00, 0xFFFF, 0xFFFE});
    m.render_frame();
    EXPECT_EQ(m.chip.cop_halted, 1);
    EXPECT_EQ(m.chip.color[0], 0x0123);
    // A new frame restarts the list, which stops at the same MOVE again before it reaches the
    // colour.
    m.render_frame();
    EXPECT_EQ(m.chip.color[0], 0x0123);
    EXPECT_EQ(m.frame_buffer[199 * 320], rgb12(0x0123));
}

TEST_F(CopperTest, JumpToTheSecondListContinuesInTheSameCall) {
    lc(kCop2lch, 0x3100);
    words(0x3000, {kCopjmp2, 0x0000, kColor00, 0x00F0, 0xFFFF, 0xFFFE});
    words(0x3100, {kColor00, 0x000F, 0xFFFF, 0xFFFE});
    m.render_frame();
    EXPECT_EQ(m.frame_buffer[0], rgb12(0x000F));
    // The second list is four words long, so the copper stops just behind its closing WAIT, at
    // 0x3100 + 8.
    EXPECT_EQ(m.chip.cop_pc, 0x3108u);
}

TEST_F(CopperTest, CopperNeedsBothDmaEnableAndCopperEnable) {
    words(0x3000, {kColor00, 0x0F00, 0xFFFF, 0xFFFE});
    for (uint16_t clear : {uint16_t(0x0080), uint16_t(0x0200)}) {
        reg(kColor00, 0x0444);
        reg(kDmacon, 0x8380);
        // Without bit 15 the write clears the named bit: first the copper enable, then the DMA
        // master enable. The write before it restores both for each round.
        reg(kDmacon, clear);
        m.render_frame();
        EXPECT_EQ(m.chip.color[0], 0x0444) << "cleared " << clear;
        EXPECT_EQ(m.frame_buffer[0], rgb12(0x0444));
    }
}

TEST_F(CopperTest, LowWaitPastLine255IsSatisfiedAtOnce) {
    struct {
        uint16_t vp;
        bool reached;
    } const cases[] = {{0x7F, true}, {0x80, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "wait for line " << c.vp);
        reg(color(1), 0x0000);
        // WAIT for line 255, then enough filler MOVEs that the next WAIT is read on line 256.
        std::vector<uint16_t> list = {0xFFDF, 0xFFFE};
        // 5000 instructions exceed the 4096 one call may run, so the rest spills into a later
        // call.
        for (int i = 0; i < 5000; ++i) list.insert(list.end(), {kNoop, 0});
        list.insert(list.end(), {uint16_t(c.vp << 8 | 1), 0xFFFE, color(1), 0x0123, 0xFFFF, 0xFFFE});
        words(0x10000, list);
        lc(kCop1lch, 0x10000);
        m.render_frame();
        EXPECT_EQ(m.chip.color[1], c.reached ? 0x0123 : 0x0000);
    }
}

TEST_F(CopperTest, DamagedRegistersStayInsideThePicture) {
    // Register values no program would write (as a damaged state file might hold) must not
    // reach outside the picture, the line buffer or the tables.
    uint32_t s = 99;
    // Captures the seed by reference, so every round gets new values while the whole run stays
    // repeatable.
    const auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return uint16_t(s >> 16);
    };
    m.hires_scale = 1;
    for (int round = 0; round < 200; ++round) {
        uint8_t* raw = reinterpret_cast<uint8_t*>(&m.chip);
        // The first 512 bytes of the record are left as they are.
        for (size_t i = 512; i < sizeof m.chip; i += 2) {
            const uint16_t w = next();
            std::memcpy(raw + i, &w, 2);
        }
        // Random bits here could form a NaN or a huge number, so each round starts from zero.
        for (auto& ch : m.chip.aud) ch.acc = 0.0;
        // Keeps bitplane and copper DMA on, or the random bits would switch them off in many
        // rounds.
        m.chip.dmacon |= 0x0380;
        m.render_frame();
        m.audio_line();
        for (int i = 0; i < 64000; i += 97) {
            const uint32_t p = m.frame_buffer[i];
            ASSERT_EQ(p >> 24, 0u);
            // A blue byte made by repeating a nibble is a multiple of 0x11; another value would
            // not come from a 12-bit colour.
            ASSERT_EQ((p & 0xFF) % 0x11, 0u);
        }
        for (uint8_t v : m.pixel_index) ASSERT_LT(v, 32);
    }
    EXPECT_EQ(m.frame_buffer.size(), 64000u);
}

}  // namespace
