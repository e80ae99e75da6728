// The OpenGL renderer against a fake OpenGL: the entry-point loader and its messages, the
// version check, shader and link failures and the framebuffer's format fallbacks. The renderer's
// state lives for the process, so every test sets up again (a repeated set-up starts from
// scratch).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "amiga/machine.h"
#include "native/game.h"
#include "remaster/glr.h"
#include "remaster/glr_gl.h"
#include "remaster/glr_state.h"
#include "remaster/hires.h"
#include "remaster/remaster.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/terrain_image.h"
#include "tests/remaster/glr_fake.h"

using namespace glr_fake_test;

// Defined first, so it also holds when the whole binary runs in one process.
TEST(FakeBeforeInit, EnablingBeforeSetUpLeavesTheRendererInactive) {
    glr::set_enabled(true);
    EXPECT_FALSE(glr::ready());
    EXPECT_FALSE(glr::active());
    // Four bytes are far too few for a 320 by 200 layer, so a canvas that was resized or written
    // would show in the comparison below.
    std::vector<uint8_t> canvas(4, 9);
    glr::scene_begin();
    EXPECT_FALSE(glr::render_layer(canvas, 320, 200, 1));
    EXPECT_EQ(canvas, std::vector<uint8_t>(4, 9));
}

TEST(FakeLoader, MissingEntryPointsAreNamedInTableOrder) {
    fake = FakeGl();
    // The set iterates alphabetically, which would put glPixelStorei first; the expected order can
    // only come from the renderer's own table.
    fake.missing = {"glReadPixels", "glPixelStorei"};
    EXPECT_EQ(init_error(), "missing GL functions: glReadPixels, glPixelStorei");
    fake.missing = {"glPixelStorei", "glGenFramebuffers", "glClear"};
    EXPECT_EQ(init_error(), "missing GL functions: glGenFramebuffers, glClear, glPixelStorei");
    EXPECT_FALSE(glr::ready());
    fake.missing.clear();
// Marks the whole table as missing, using the same list the loader is built from.
#define FAKE_MISSING(name, result, params) fake.missing.insert(#name);
    GLR_GL_FUNCTIONS(FAKE_MISSING)
#undef FAKE_MISSING
    const std::string all = init_error();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(all.rfind("missing GL functions: glGenFramebuffers, glBindFramebuffer, glGenRenderbuffers, ", 0), 0u);
    // 43 separators stand between 44 names. Adding an entry point to the table changes this
    // number.
    EXPECT_EQ(kit::count_of(all, ", "), 43);
    // The last 28 characters are the two final names with their separators: 2 + 13 + 2 + 11.
    EXPECT_EQ(all.substr(all.size() - 28), ", glPixelStorei, glGetString");
    EXPECT_FALSE(glr::ready());
}

TEST(FakeLoader, TheVersionMustOfferFramebufferObjects) {
    struct Case {
        const char* version;
        const char* extensions;
        bool ok;
    };
    // Below desktop 3.0 either the EXT or the ARB extension is enough. Embedded versions pass from
    // 2.0 without one, while the ES-CM 1.1 string fails although it also begins with OpenGL ES.
    const Case cases[] = {
        {"2.1 Mesa 22.3.6", "GL_ARB_multitexture", false},
        {"2.1 Mesa 22.3.6", "GL_ARB_multitexture GL_EXT_framebuffer_object", true},
        {"2.1", "GL_ARB_framebuffer_object", true},
        {"1.4", "", false},
        {"3.0 Mesa", "", true},
        {"4.5 (Compatibility Profile) Mesa 22.3.6", "", true},
        {"OpenGL ES 2.0 Mesa 22.3.6", "", true},
        {"OpenGL ES 3.2 Mesa", "", true},
        {"OpenGL ES-CM 1.1 Mesa", "", false},
        {"(null)", "", false},
    };
    for (const Case& c : cases) {
        fake = FakeGl();
        fake.version = c.version;
        fake.extensions = c.extensions;
        std::string error;
        bool ok = false;
        kit::stderr_of([&] { ok = init(error); });
        EXPECT_EQ(ok, c.ok) << c.version << " / " << c.extensions << ": " << error;
        // A null version leaves no text to look for, so that case checks the refusal alone. The
        // others must name both the version found and what it lacks.
        if (!ok && std::string(c.version) != "(null)") {
            EXPECT_NE(error.find(c.version), std::string::npos) << error;
            EXPECT_NE(error.find("framebuffer"), std::string::npos) << error;
        }
    }
}

TEST(FakeLoader, ShaderAndLinkFailuresCarryTheirLogs) {
    fake = FakeGl();
    fake.compile_ok = false;
    fake.log = "0:3(1): error: syntax error";
    EXPECT_EQ(init_error(), "shader: 0:3(1): error: syntax error");
    // Compilation has to succeed again, or set-up would stop at the shader and not reach the link
    // step.
    fake.compile_ok = true;
    fake.link_ok = false;
    // Longer than the message can carry: 2047 of the 3000 characters come through, after the
    // prefix.
    fake.log = std::string(3000, 'x');
    const std::string error = init_error();
    EXPECT_EQ(error, "link: " + std::string(2047, 'x'));
}

TEST(FakeLoader, SetUpMakesTheContextCurrentFirstAndPrintsOneLine) {
    fake = FakeGl();
    // With no machine there is no terrain to read, hence the 0 water triangles in the line below.
    remaster::machine = nullptr;
    // Zeroed by hand, because earlier set-ups in the same process have counted here too.
    current_calls = 0;
    std::string error;
    bool ok = false;
    const std::string out = kit::stderr_of([&] { ok = init(error); });
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(current_calls, 1);
    EXPECT_EQ(out, "gl: 3.0 Fake / Fake Renderer, 0 water triangles\n");
    EXPECT_TRUE(glr::ready());
    // Switching off changes active but not ready, so switching on again needs no second set-up.
    glr::set_enabled(false);
    EXPECT_TRUE(glr::ready());
    EXPECT_FALSE(glr::active());
    glr::set_enabled(true);
    EXPECT_TRUE(glr::active());
}

// The debug menu sets the renderer up before its first hi-res scale installs the hooks: the water
// comes from the machine the hooks go on, once.
TEST(FakeLoader, SetUpBeforeTheHooksTakesTheWaterFromTheirMachine) {
    auto m = std::make_unique<amiga::Machine>();
    fixtures::TerrainImage image;
    // A four-cornered polygon becomes two triangles, the 2 in the counts below.
    image.coarse_cell(3, 5, fixtures::WaterList().poly({{0, 0}, {8, 0}, {8, 8}, {0, 8}}).end());
    image.write(*m);
    // The flag is global to the process, so it is saved here and put back at the end for later
    // tests.
    const bool hooks = remaster::scene_hooks;
    for (bool known_at_set_up : {false, true}) {
        SCOPED_TRACE(known_at_set_up);
        fake = FakeGl();
        remaster::machine = known_at_set_up ? m.get() : nullptr;
        std::string error;
        bool ok = false;
        // Water from earlier set-ups stays in the list, so the checks compare growth and not
        // totals.
        const size_t before = glr::state().water.size();
        kit::stderr_of([&] { ok = init(error); });
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(glr::state().water.size(), before + (known_at_set_up ? 2 : 0));
        // Gives both rounds the same start, whatever the previous install left in the flag.
        remaster::scene_hooks = false;
        remaster::install(*m);
        EXPECT_EQ(remaster::machine, m.get());
        // Both orders end with the same two triangles: install supplies them when set-up had no
        // machine, and does not add them again when it had one.
        EXPECT_EQ(glr::state().water.size(), before + 2);
        // Nothing is owed any more at this point, so a further call must not add the water twice.
        glr::build_owed_terrain();
        EXPECT_EQ(glr::state().water.size(), before + 2);
    }
    remaster::scene_hooks = hooks;
    remaster::machine = nullptr;
}

TEST_F(Fake, FramebufferFormatFallbacks) {
    // The OpenGL values of the formats, under short names: colour, combined depth and stencil,
    // depth alone, stencil alone.
    constexpr GLenum RGBA8 = 0x8058, RGBA4 = 0x8056, D24S8 = 0x88F0, D16 = 0x81A5, S8 = 0x8D48;
    struct Case {
        const char* name;
        std::set<GLenum> refused;
        std::vector<GLenum> storages;
        bool separate_stencil;
    };
    // Storages lists attempts, not just the formats kept. With both refused, colour settles first
    // (RGBA8, then RGBA4) and depth follows (D24S8, then D16 with S8), so a depth fallback does
    // not start the colour search again.
    const Case cases[] = {
        {"all supported", {}, {RGBA8, D24S8}, false},
        {"no RGBA8", {RGBA8}, {RGBA8, RGBA4, D24S8}, false},
        {"no combined depth", {D24S8}, {RGBA8, D24S8, D16, S8}, true},
        {"neither", {RGBA8, D24S8}, {RGBA8, RGBA4, D24S8, D16, S8}, true},
    };
    ASSERT_TRUE(ready_);
    int width = 320;
    for (const Case& c : cases) {
        fake.refused = c.refused;
        fake.storages.clear();
        glr::scene_begin();
        std::vector<uint8_t> canvas;
        width += 320;  // a new size each time re-makes the renderbuffers
        EXPECT_TRUE(glr::render_layer(canvas, width, 200, 1)) << c.name;
        EXPECT_EQ(fake.storages, c.storages) << c.name;
        // The separate stencil buffer exists only in the fallback; a combined format must leave
        // its id at 0.
        EXPECT_EQ(st().stencil_rb != 0, c.separate_stencil) << c.name;
        EXPECT_EQ(fake.format[st().colour_rb], c.refused.count(RGBA8) ? RGBA4 : RGBA8) << c.name;
    }
    // Four sizes went through the same framebuffer object; the renderbuffers alone were replaced.
    EXPECT_EQ(fake.framebuffers_made, 1);
}

TEST_F(Fake, AnIncompleteFramebufferFailsTheLayerAndTheNextLayerTriesAgain) {
    ASSERT_TRUE(ready_);
    fake.refused = {0x8056, 0x8058};  // no colour format at all
    std::vector<uint8_t> canvas(5, 1);
    glr::scene_begin();
    bool ok = true;
    const std::string err = kit::stderr_of([&] { ok = glr::render_layer(canvas, 640, 400, 2); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "gl: framebuffer incomplete\n");
    EXPECT_EQ(canvas, std::vector<uint8_t>(5, 1));
    // The failed layer uses up its scene, which is why a new one is begun before the retry.
    EXPECT_FALSE(st().in_scene);
    EXPECT_EQ(fake.draws, 0);
    fake.refused.clear();
    fake.storages.clear();
    glr::scene_begin();
    EXPECT_TRUE(glr::render_layer(canvas, 640, 400, 2));
    // Colour and combined depth are allocated again although the size is unchanged, so a failed
    // size is not remembered as built.
    EXPECT_EQ(fake.storages.size(), 2u);
}

TEST_F(Fake, ALayerTheRendererFailsToDrawShowsTheStockPictureNotItsLastCanvas) {
    // Frame 1 draws the layer of one draw buffer on the card; frame 2 begins the same buffer again
    // and its drawing fails, once for want of a framebuffer and once for want of a captured scene.
    // The canvas still holds frame 1's picture, and the game's pixels agree with the layer, so only
    // the failed layer's not being done keeps the stale canvas off the screen.
    struct Case {
        const char* name;
        bool refuse_framebuffer;
        bool capture_scene;
    };
    const Case cases[] = {{"incomplete framebuffer", true, true}, {"no scene captured", false, false}};
    constexpr uint32_t kTable = 0x40000, kPlanes = 0x50000;
    constexpr uint32_t kStock = 0x123456;
    ASSERT_TRUE(ready_);
    amiga::Machine& m = *m_;
    // At scale 2 the 320 by 200 screen is composed to 640 by 400, the size of the stock picture
    // below.
    m.hires_scale = 2;
    m.write32(game::plane_table, kTable);
    // The table runs backwards: plane 0 is at offset 12 and plane 3 at offset 0. Plane 1, for
    // example, is entered at 0x40008 as 0x52000.
    for (int k = 0; k < 4; ++k) m.write32(kTable + 12 - 4 * uint32_t(k), kPlanes + 0x2000 * uint32_t(k));
    m.frame_buffer.assign(320 * 200, kStock);
    m.pixel_index.assign(320 * 200, 0);
    m.line_plane.assign(200, 0);
    m.line_palette.resize(200 * 32);
    // Entry 5 is 0x450505. Red is at least 0x40 throughout, so no palette colour equals the stock
    // colour 0x123456 and a pixel taken from the canvas is recognisable.
    for (size_t i = 0; i < m.line_palette.size(); ++i) m.line_palette[i] = 0x010101u * uint32_t(i % 32) + 0x400000u;
    // Rows are 40 bytes apart in plane 0, so row 39 starts at 0x50618. Forty rows are enough for
    // both view heights used here, 20 and 21.
    for (int r = 0; r < 40; ++r) m.line_plane[size_t(r)] = kPlanes + 40 * uint32_t(r);
    const std::vector<uint32_t> stock(640u * 400u, kStock);
    int rows = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remaster::reset();
        fake.refused.clear();
        // The game variable holds one less than the number of rows, so 20 rows are stored as 19.
        game::set(m, game::view_rows, rows - 1);
        // The renderer's scene has to be open before the layer ends, since ending the layer is
        // what draws it.
        glr::scene_begin();
        remaster::scene_begin();
        remaster::scene_end();
        std::vector<uint32_t> out;
        ASSERT_TRUE(remaster::compose(m, out));
        // Guards the test itself: if frame 1 already looked like the stock picture, frame 2 would
        // prove nothing.
        ASSERT_NE(out, stock) << "frame 1 shows the drawn canvas";
        // A new size makes the renderer build its framebuffer again, which now cannot be made.
        if (c.refuse_framebuffer) {
            fake.refused = {0x8056, 0x8058};
            game::set(m, game::view_rows, ++rows - 1);
        }
        ++m.frame_count;
        // Frame 1's drawing used up its scene, so leaving this out makes the renderer refuse the
        // layer with a sound framebuffer.
        if (c.capture_scene) glr::scene_begin();
        remaster::scene_begin();
        kit::stderr_of([] { remaster::scene_end(); });
        ASSERT_EQ(remaster::layers.size(), 1u);
        // The layer is still listed, but not done, and that is what compose must go by.
        EXPECT_FALSE(remaster::layers[0].done);
        ASSERT_TRUE(remaster::compose(m, out));
        EXPECT_TRUE(out == stock) << "frame 2 shows the stock picture";
    }
    // Layers are global to the process and would otherwise reach the next test.
    remaster::reset();
    fake.refused.clear();
}

TEST_F(Fake, RenderbuffersAreRemadeOnlyOnASizeChange) {
    ASSERT_TRUE(ready_);
    std::vector<uint8_t> canvas;
    auto layer = [&](int w, int h) {
        glr::scene_begin();
        EXPECT_TRUE(glr::render_layer(canvas, w, h, 1));
    };
    layer(320, 200);
    const uint32_t fbo = st().fbo, colour = st().colour_rb, depth = st().depth_rb;
    // Drops the first allocation from the record, so the second layer of the same size must leave
    // the list empty.
    fake.storages.clear();
    layer(320, 200);
    EXPECT_TRUE(fake.storages.empty());
    EXPECT_EQ(st().colour_rb, colour);
    fake.deleted.clear();
    layer(640, 400);
    EXPECT_EQ(fake.storages.size(), 2u);
    EXPECT_EQ(st().fbo, fbo);
    EXPECT_NE(st().colour_rb, colour);
    // The old buffers are released, colour before depth. No third id appears, because the combined
    // format needs no separate stencil buffer.
    EXPECT_EQ(fake.deleted, (std::vector<GLuint>{colour, depth}));
}

TEST_F(Fake, TheCanvasIsTheReadBackFlippedAndMaskedToFourBits) {
    ASSERT_TRUE(ready_);
    // Starts with the wrong size and a value above 15, so both the resizing and the overwriting
    // are visible.
    std::vector<uint8_t> canvas(3, 200);
    glr::scene_begin();
    ASSERT_TRUE(glr::render_layer(canvas, 96, 40, 1));
    EXPECT_EQ(fake.read_w, 96);
    EXPECT_EQ(fake.read_h, 40);
    ASSERT_EQ(canvas.size(), 96u * 40u);
    // Canvas row 0 is the top and comes from row 39 of the read-back, where the fake wrote (39 %
    // 16) * 17 = 119; its low four bits give 7.
    for (int y = 0; y < 40; ++y) EXPECT_EQ(canvas[size_t(y) * 96 + 50], (39 - y) % 16) << y;
}

TEST_F(Fake, DebugLineEveryHundredLayers) {
    setenv("VORN_GL_DEBUG", "", 1);
    std::string error;
    kit::stderr_of([&] { ASSERT_TRUE(init(error)); });
    // Removed before any layer is drawn: the lines still appear, so the variable is read at
    // set-up.
    unsetenv("VORN_GL_DEBUG");
    std::vector<uint8_t> canvas;
    // The counter runs on across set-ups, so the test measures from wherever it stands.
    const uint64_t before = st().debug_frames;
    const std::string out = kit::stderr_of([&] {
        for (int i = 0; i < 200; ++i) {
            glr::scene_begin();
            glr::render_layer(canvas, 32, 20, 1);
        }
    });
    EXPECT_EQ(st().debug_frames, before + 200);
    // Any 200 layers in a row pass exactly two multiples of 100, whatever the count was at the
    // start.
    EXPECT_EQ(kit::count_of(out, "gl: frame "), 2);
    EXPECT_NE(out.find(" objects 0 prims 0\n"), std::string::npos);
    // Set up again without the variable, which turns the lines off.
    kit::stderr_of([&] { ASSERT_TRUE(init(error)); });
    const std::string quiet = kit::stderr_of([&] {
        for (int i = 0; i < 100; ++i) {
            glr::scene_begin();
            glr::render_layer(canvas, 32, 20, 1);
        }
    });
    EXPECT_EQ(quiet, "");
    // Layers drawn with debugging off are not counted either.
    EXPECT_EQ(st().debug_frames, before + 200);
}

// An index is written as index x 17 / 255, so its low four bits come back from an 8-bit and from
// a 4-bit red channel alike.
TEST_F(Fake, ColourIndicesAreWrittenSoFourBitTargetsKeepThem) {
    ASSERT_TRUE(ready_);
    game::set(*m_, game::sea_colour_flag, 1);
    // The low digit, 11, becomes the water colour because the sea flag is set.
    m_->write16(game::draw_colour, 0x000B);
    glr::scene_begin();
    std::vector<uint8_t> canvas;
    ASSERT_TRUE(glr::render_layer(canvas, 32, 20, 1));
    // The background is index 5, written as 85 / 255.
    EXPECT_FLOAT_EQ(fake.clear_red * 255, 5 * 17);
    ASSERT_EQ(fake.colours.size(), 2u);  // land, then water
    EXPECT_FLOAT_EQ(fake.colours[0] * 255, 4 * 17);
    EXPECT_FLOAT_EQ(fake.colours[1] * 255, 11 * 17);
    for (int i = 0; i < 16; ++i) {
        // For index 11, 187 is stored in four bits as (2805 + 127) / 255 = 11, and reading it back
        // multiplies by 17 to give 187 again. Its low four bits are 11.
        const int eight_bit = i * 17, four_bit = (i * 17 * 15 + 127) / 255;  // what RGBA4 stores
        EXPECT_EQ(eight_bit & 15, i);
        EXPECT_EQ((four_bit * 17) & 15, i);
    }
}

TEST_F(Fake, WaterTrianglesComeFromTheCoarseCellsOutsideTheFineGridAndTheFineCells) {
    ASSERT_TRUE(ready_);
    const std::vector<std::pair<int16_t, int16_t>> square = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
    // Returns how many triangles one terrain layout adds, measured as growth because building
    // appends to the list.
    auto count = [&](const std::function<void(fixtures::TerrainImage&)>& lay) {
        auto m = std::make_unique<amiga::Machine>();
        fixtures::TerrainImage image;
        lay(image);
        image.write(*m);
        remaster::machine = m.get();
        const size_t before = st().water.size();
        glr::build_terrain();
        // The temporary machine dies when the lambda returns, so the global pointer goes back to
        // the fixture's machine.
        remaster::machine = m_.get();
        return st().water.size() - before;
    };
    // The fine grid covers this coarse cell, so its water is skipped; the neighbour at 3 in the
    // next check lies outside and counts.
    EXPECT_EQ(count([&](fixtures::TerrainImage& i) { i.coarse_cell(4, 5, fixtures::WaterList().poly(square).end()); }),
              0u);
    EXPECT_EQ(count([&](fixtures::TerrainImage& i) { i.coarse_cell(3, 5, fixtures::WaterList().poly(square).end()); }),
              2u);
    // The cell gets a list of its own and a link to a second one, a square in each. Using both
    // would give 4 triangles.
    EXPECT_EQ(count([&](fixtures::TerrainImage& i) {
                  i.fine_cell(31, 31, fixtures::WaterList().level(40).poly(square).end(),
                              int32_t(i.list(fixtures::WaterList().poly(square).end())));
              }),
              2u);  // the linked list is not used
    // Level 40 was set in the cell's own list, which shows which of the two was read.
    EXPECT_EQ(st().water.back().level, 40);
    const auto& last = st().water.back();
    // Cell 31 starts at 31 << 24, and a corner value counts 0x1000 units: corner 0 lies on the
    // cell's edge, corner 8 lies 0x8000 further.
    EXPECT_EQ(std::min({last.x[0], last.x[1], last.x[2]}), double(31 << 24));
    EXPECT_EQ(std::max({last.z[0], last.z[1], last.z[2]}), double((31 << 24) + 8 * 0x1000));
}
