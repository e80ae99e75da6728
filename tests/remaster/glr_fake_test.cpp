// The OpenGL renderer against a fake OpenGL: the entry-point loader and its messages, the
// version check, shader and link failures, the framebuffer's format fallbacks, and the primitive
// capture, which needs no drawing at all. The renderer's state lives for the process, so every
// test sets up again (a repeated set-up starts from scratch).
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

namespace game = native::game;
using namespace glr::gl_types;

namespace {

// ---- the fake OpenGL ---------------------------------------------------------------------------

struct FakeGl {
    std::string version = "3.0 Fake";
    std::string extensions;
    bool compile_ok = true, link_ok = true;
    std::string log;
    // renderbuffer formats that leave the framebuffer incomplete
    std::set<GLenum> refused;
    std::set<std::string> missing;
    GLuint next_id = 1;
    int framebuffers_made = 0;
    GLuint bound_rb = 0;
    std::map<GLuint, GLenum> format;
    std::map<GLenum, GLuint> attached;
    std::vector<GLenum> storages;
    std::vector<GLuint> deleted;
    int draws = 0;
    int read_w = 0, read_h = 0;
    float clear_red = -1;
    // red of every u_colour set, in order
    std::vector<float> colours;
};
FakeGl fake;

template <typename F>
struct Noop;
template <typename R, typename... A>
struct Noop<R(A...)> {
    static R fn(A...) {
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

const GLubyte* get_string(GLenum name) {
    const char* s = name == 0x1F02 ? fake.version.c_str() : name == 0x1F01 ? "Fake Renderer" : fake.extensions.c_str();
    if (name == 0x1F02 && fake.version == "(null)") return nullptr;
    return reinterpret_cast<const GLubyte*>(s);
}
GLuint create(GLenum) { return fake.next_id++; }
GLuint create_program() { return fake.next_id++; }
void shader_iv(GLuint, GLenum, GLint* v) { *v = fake.compile_ok; }
void program_iv(GLuint, GLenum, GLint* v) { *v = fake.link_ok; }
void info_log(GLuint, GLsizei max, GLsizei*, GLchar* out) { std::strncpy(out, fake.log.c_str(), size_t(max)); }
void gen_framebuffers(GLsizei, GLuint* ids) {
    ++fake.framebuffers_made;
    *ids = fake.next_id++;
}
void gen(GLsizei, GLuint* ids) { *ids = fake.next_id++; }
void bind_rb(GLenum, GLuint rb) { fake.bound_rb = rb; }
void storage(GLenum, GLenum f, GLsizei, GLsizei) {
    fake.format[fake.bound_rb] = f;
    fake.storages.push_back(f);
}
void attach(GLenum, GLenum a, GLenum, GLuint rb) { fake.attached[a] = rb; }
void delete_rb(GLsizei, const GLuint* ids) {
    fake.deleted.push_back(*ids);
    for (auto& [a, rb] : fake.attached)
        if (rb == *ids) rb = 0;
}
GLenum status(GLenum) {
    for (const auto& [a, rb] : fake.attached)
        if (rb && fake.refused.count(fake.format[rb])) return 0x8CDD;  // unsupported
    return 0x8CD5;
}
void draw(GLenum, GLint, GLsizei) { ++fake.draws; }
void clear_colour(GLfloat r, GLfloat, GLfloat, GLfloat) { fake.clear_red = r; }
// The renderer asks for its uniforms in the order u_view, u_param, u_colour.
GLint uniform_location(GLuint, const GLchar* name) { return std::string(name) == "u_colour" ? 3 : 1; }
void uniform4(GLint loc, GLfloat r, GLfloat, GLfloat, GLfloat) {
    if (loc == 3) fake.colours.push_back(r);
}
// Red of a pixel: its row counted from the bottom, as an index.
void read_pixels(GLint, GLint, GLsizei w, GLsizei h, GLenum, GLenum, void* out) {
    fake.read_w = w;
    fake.read_h = h;
    auto* p = static_cast<uint8_t*>(out);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[(size_t(y) * size_t(w) + size_t(x)) * 4] = uint8_t((y % 16) * 17);
}

std::map<std::string, void*> table() {
    std::map<std::string, void*> t;
#define FAKE_ENTRY(name, result, params) t[#name] = reinterpret_cast<void*>(&Noop<result params>::fn);
    GLR_GL_FUNCTIONS(FAKE_ENTRY)
#undef FAKE_ENTRY
    t["glGetString"] = reinterpret_cast<void*>(&get_string);
    t["glCreateShader"] = reinterpret_cast<void*>(&create);
    t["glCreateProgram"] = reinterpret_cast<void*>(&create_program);
    t["glGetShaderiv"] = reinterpret_cast<void*>(&shader_iv);
    t["glGetProgramiv"] = reinterpret_cast<void*>(&program_iv);
    t["glGetShaderInfoLog"] = reinterpret_cast<void*>(&info_log);
    t["glGetProgramInfoLog"] = reinterpret_cast<void*>(&info_log);
    t["glGenFramebuffers"] = reinterpret_cast<void*>(&gen_framebuffers);
    t["glGenRenderbuffers"] = reinterpret_cast<void*>(&gen);
    t["glGenBuffers"] = reinterpret_cast<void*>(&gen);
    t["glBindRenderbuffer"] = reinterpret_cast<void*>(&bind_rb);
    t["glRenderbufferStorage"] = reinterpret_cast<void*>(&storage);
    t["glFramebufferRenderbuffer"] = reinterpret_cast<void*>(&attach);
    t["glDeleteRenderbuffers"] = reinterpret_cast<void*>(&delete_rb);
    t["glCheckFramebufferStatus"] = reinterpret_cast<void*>(&status);
    t["glDrawArrays"] = reinterpret_cast<void*>(&draw);
    t["glReadPixels"] = reinterpret_cast<void*>(&read_pixels);
    t["glClearColor"] = reinterpret_cast<void*>(&clear_colour);
    t["glGetUniformLocation"] = reinterpret_cast<void*>(&uniform_location);
    t["glUniform4f"] = reinterpret_cast<void*>(&uniform4);
    return t;
}

void* get_proc(const char* name) {
    static const std::map<std::string, void*> t = table();
    if (fake.missing.count(name)) return nullptr;
    auto it = t.find(name);
    return it == t.end() ? nullptr : it->second;
}

int current_calls = 0;

bool init(std::string& error) {
    return glr::init(get_proc, [] { ++current_calls; }, error);
}

// The capture's geometry: A6 frame words and mesh bytes in a machine's memory.
constexpr uint32_t kFrame = 0x30000;
constexpr uint32_t kGroundMesh = 0x31000, kNearMesh = 0x31100;

class Fake : public testing::Test {
protected:
    void SetUp() override {
        fake = FakeGl();
        m_ = std::make_unique<amiga::Machine>();
        remaster::machine = m_.get();
        m_->cpu.a[6] = kFrame;
        set_units(0, 8, -8);  // unit 1 for near and far objects
        m_->write8(kGroundMesh + 7, 2);
        m_->write8(kNearMesh + 7, 0x11);
        std::string error;
        kit::stderr_of([&] { ready_ = init(error); });
    }
    void TearDown() override { remaster::machine = nullptr; }
    void set_units(int16_t shift, int16_t near_word, int16_t far_word) {
        m_->write16(game::unit_shift, uint16_t(shift));
        m_->write16(kFrame - 6, uint16_t(near_word));
        m_->write16(kFrame - 8, uint16_t(far_word));
    }
    const glr::State& st() const { return glr::state(); }
    std::unique_ptr<amiga::Machine> m_;
    bool ready_ = false;
};

std::string init_error() {
    std::string error;
    kit::stderr_of([&] { EXPECT_FALSE(init(error)); });
    return error;
}

}  // namespace

// Defined first, so it also holds when the whole binary runs in one process.
TEST(FakeBeforeInit, EnablingBeforeSetUpLeavesTheRendererInactive) {
    glr::set_enabled(true);
    EXPECT_FALSE(glr::ready());
    EXPECT_FALSE(glr::active());
    std::vector<uint8_t> canvas(4, 9);
    glr::scene_begin();
    EXPECT_FALSE(glr::render_layer(canvas, 320, 200, 1));
    EXPECT_EQ(canvas, std::vector<uint8_t>(4, 9));
}

TEST(FakeLoader, MissingEntryPointsAreNamedInTableOrder) {
    fake = FakeGl();
    fake.missing = {"glReadPixels", "glPixelStorei"};
    EXPECT_EQ(init_error(), "missing GL functions: glReadPixels, glPixelStorei");
    fake.missing = {"glPixelStorei", "glGenFramebuffers", "glClear"};
    EXPECT_EQ(init_error(), "missing GL functions: glGenFramebuffers, glClear, glPixelStorei");
    EXPECT_FALSE(glr::ready());
    fake.missing.clear();
#define FAKE_MISSING(name, result, params) fake.missing.insert(#name);
    GLR_GL_FUNCTIONS(FAKE_MISSING)
#undef FAKE_MISSING
    const std::string all = init_error();
    EXPECT_EQ(all.rfind("missing GL functions: glGenFramebuffers, glBindFramebuffer, glGenRenderbuffers, ", 0), 0u);
    EXPECT_EQ(kit::count_of(all, ", "), 43);
    EXPECT_EQ(all.substr(all.size() - 28), ", glPixelStorei, glGetString");
    EXPECT_FALSE(glr::ready());
}

TEST(FakeLoader, TheVersionMustOfferFramebufferObjects) {
    struct Case {
        const char* version;
        const char* extensions;
        bool ok;
    };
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
    fake.compile_ok = true;
    fake.link_ok = false;
    fake.log = std::string(3000, 'x');
    const std::string error = init_error();
    EXPECT_EQ(error, "link: " + std::string(2047, 'x'));
}

TEST(FakeLoader, SetUpMakesTheContextCurrentFirstAndPrintsOneLine) {
    fake = FakeGl();
    remaster::machine = nullptr;
    current_calls = 0;
    std::string error;
    bool ok = false;
    const std::string out = kit::stderr_of([&] { ok = init(error); });
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(current_calls, 1);
    EXPECT_EQ(out, "gl: 3.0 Fake / Fake Renderer, 0 water triangles\n");
    EXPECT_TRUE(glr::ready());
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
    image.coarse_cell(3, 5, fixtures::WaterList().poly({{0, 0}, {8, 0}, {8, 8}, {0, 8}}).end());
    image.write(*m);
    const bool hooks = remaster::scene_hooks;
    for (bool known_at_set_up : {false, true}) {
        SCOPED_TRACE(known_at_set_up);
        fake = FakeGl();
        remaster::machine = known_at_set_up ? m.get() : nullptr;
        std::string error;
        bool ok = false;
        const size_t before = glr::state().water.size();
        kit::stderr_of([&] { ok = init(error); });
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(glr::state().water.size(), before + (known_at_set_up ? 2 : 0));
        remaster::scene_hooks = false;
        remaster::install(*m);
        EXPECT_EQ(remaster::machine, m.get());
        EXPECT_EQ(glr::state().water.size(), before + 2);
        glr::build_owed_terrain();
        EXPECT_EQ(glr::state().water.size(), before + 2);
    }
    remaster::scene_hooks = hooks;
    remaster::machine = nullptr;
}

TEST_F(Fake, FramebufferFormatFallbacks) {
    constexpr GLenum RGBA8 = 0x8058, RGBA4 = 0x8056, D24S8 = 0x88F0, D16 = 0x81A5, S8 = 0x8D48;
    struct Case {
        const char* name;
        std::set<GLenum> refused;
        std::vector<GLenum> storages;
        bool separate_stencil;
    };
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
        EXPECT_EQ(st().stencil_rb != 0, c.separate_stencil) << c.name;
        EXPECT_EQ(fake.format[st().colour_rb], c.refused.count(RGBA8) ? RGBA4 : RGBA8) << c.name;
    }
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
    EXPECT_FALSE(st().in_scene);
    EXPECT_EQ(fake.draws, 0);
    fake.refused.clear();
    fake.storages.clear();
    glr::scene_begin();
    EXPECT_TRUE(glr::render_layer(canvas, 640, 400, 2));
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
    m.hires_scale = 2;
    m.write32(game::plane_table, kTable);
    for (int k = 0; k < 4; ++k) m.write32(kTable + 12 - 4 * uint32_t(k), kPlanes + 0x2000 * uint32_t(k));
    m.frame_buffer.assign(320 * 200, kStock);
    m.pixel_index.assign(320 * 200, 0);
    m.line_plane.assign(200, 0);
    m.line_palette.resize(200 * 32);
    for (size_t i = 0; i < m.line_palette.size(); ++i) m.line_palette[i] = 0x010101u * uint32_t(i % 32) + 0x400000u;
    for (int r = 0; r < 40; ++r) m.line_plane[size_t(r)] = kPlanes + 40 * uint32_t(r);
    const std::vector<uint32_t> stock(640u * 400u, kStock);
    int rows = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remaster::reset();
        fake.refused.clear();
        m.write16(game::view_rows, uint16_t(rows - 1));
        glr::scene_begin();
        remaster::scene_begin();
        remaster::scene_end();
        std::vector<uint32_t> out;
        ASSERT_TRUE(remaster::compose(m, out));
        ASSERT_NE(out, stock) << "frame 1 shows the drawn canvas";
        // A new size makes the renderer build its framebuffer again, which now cannot be made.
        if (c.refuse_framebuffer) {
            fake.refused = {0x8056, 0x8058};
            m.write16(game::view_rows, uint16_t(++rows - 1));
        }
        ++m.frame_count;
        if (c.capture_scene) glr::scene_begin();
        remaster::scene_begin();
        kit::stderr_of([] { remaster::scene_end(); });
        ASSERT_EQ(remaster::layers.size(), 1u);
        EXPECT_FALSE(remaster::layers[0].done);
        ASSERT_TRUE(remaster::compose(m, out));
        EXPECT_TRUE(out == stock) << "frame 2 shows the stock picture";
    }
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
    fake.storages.clear();
    layer(320, 200);
    EXPECT_TRUE(fake.storages.empty());
    EXPECT_EQ(st().colour_rb, colour);
    fake.deleted.clear();
    layer(640, 400);
    EXPECT_EQ(fake.storages.size(), 2u);
    EXPECT_EQ(st().fbo, fbo);
    EXPECT_NE(st().colour_rb, colour);
    EXPECT_EQ(fake.deleted, (std::vector<GLuint>{colour, depth}));
}

TEST_F(Fake, TheCanvasIsTheReadBackFlippedAndMaskedToFourBits) {
    ASSERT_TRUE(ready_);
    std::vector<uint8_t> canvas(3, 200);
    glr::scene_begin();
    ASSERT_TRUE(glr::render_layer(canvas, 96, 40, 1));
    EXPECT_EQ(fake.read_w, 96);
    EXPECT_EQ(fake.read_h, 40);
    ASSERT_EQ(canvas.size(), 96u * 40u);
    for (int y = 0; y < 40; ++y) EXPECT_EQ(canvas[size_t(y) * 96 + 50], (39 - y) % 16) << y;
}

TEST_F(Fake, DebugLineEveryHundredLayers) {
    setenv("VORN_GL_DEBUG", "", 1);
    std::string error;
    kit::stderr_of([&] { ASSERT_TRUE(init(error)); });
    unsetenv("VORN_GL_DEBUG");
    std::vector<uint8_t> canvas;
    const uint64_t before = st().debug_frames;
    const std::string out = kit::stderr_of([&] {
        for (int i = 0; i < 200; ++i) {
            glr::scene_begin();
            glr::render_layer(canvas, 32, 20, 1);
        }
    });
    EXPECT_EQ(st().debug_frames, before + 200);
    EXPECT_EQ(kit::count_of(out, "gl: frame "), 2);
    EXPECT_NE(out.find(" objects 0 prims 0\n"), std::string::npos);
    kit::stderr_of([&] { ASSERT_TRUE(init(error)); });
    const std::string quiet = kit::stderr_of([&] {
        for (int i = 0; i < 100; ++i) {
            glr::scene_begin();
            glr::render_layer(canvas, 32, 20, 1);
        }
    });
    EXPECT_EQ(quiet, "");
    EXPECT_EQ(st().debug_frames, before + 200);
}

// An index is written as index x 17 / 255, so its low four bits come back from an 8-bit and from
// a 4-bit red channel alike.
TEST_F(Fake, ColourIndicesAreWrittenSoFourBitTargetsKeepThem) {
    ASSERT_TRUE(ready_);
    m_->write8(game::sea_colour_flag, 1);
    m_->write16(game::draw_colour, 0x000B);
    glr::scene_begin();
    std::vector<uint8_t> canvas;
    ASSERT_TRUE(glr::render_layer(canvas, 32, 20, 1));
    EXPECT_FLOAT_EQ(fake.clear_red * 255, 5 * 17);
    ASSERT_EQ(fake.colours.size(), 2u);  // land, then water
    EXPECT_FLOAT_EQ(fake.colours[0] * 255, 4 * 17);
    EXPECT_FLOAT_EQ(fake.colours[1] * 255, 11 * 17);
    for (int i = 0; i < 16; ++i) {
        const int eight_bit = i * 17, four_bit = (i * 17 * 15 + 127) / 255;  // what RGBA4 stores
        EXPECT_EQ(eight_bit & 15, i);
        EXPECT_EQ((four_bit * 17) & 15, i);
    }
}

TEST_F(Fake, WaterTrianglesComeFromTheCoarseCellsOutsideTheFineGridAndTheFineCells) {
    ASSERT_TRUE(ready_);
    const std::vector<std::pair<int16_t, int16_t>> square = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
    auto count = [&](const std::function<void(fixtures::TerrainImage&)>& lay) {
        auto m = std::make_unique<amiga::Machine>();
        fixtures::TerrainImage image;
        lay(image);
        image.write(*m);
        remaster::machine = m.get();
        const size_t before = st().water.size();
        glr::build_terrain();
        remaster::machine = m_.get();
        return st().water.size() - before;
    };
    EXPECT_EQ(count([&](fixtures::TerrainImage& i) { i.coarse_cell(4, 5, fixtures::WaterList().poly(square).end()); }), 0u);
    EXPECT_EQ(count([&](fixtures::TerrainImage& i) { i.coarse_cell(3, 5, fixtures::WaterList().poly(square).end()); }), 2u);
    EXPECT_EQ(count([&](fixtures::TerrainImage& i) {
                  i.fine_cell(31, 31, fixtures::WaterList().level(40).poly(square).end(),
                              int32_t(i.list(fixtures::WaterList().poly(square).end())));
              }),
              2u);  // the linked list is not used
    EXPECT_EQ(st().water.back().level, 40);
    const auto& last = st().water.back();
    EXPECT_EQ(std::min({last.x[0], last.x[1], last.x[2]}), double(31 << 24));
    EXPECT_EQ(std::max({last.z[0], last.z[1], last.z[2]}), double((31 << 24) + 8 * 0x1000));
}

// ---- capture -----------------------------------------------------------------------------------

TEST_F(Fake, AFortyPointPolygonInFrontIsOneFanOfThirtyEightTriangles) {
    ASSERT_TRUE(ready_);
    int16_t pts[40][3];
    for (int i = 0; i < 40; ++i) {
        const double a = i * 2 * 3.14159265358979 / 40;
        pts[i][0] = int16_t(std::lround(500 * std::cos(a)));
        pts[i][1] = int16_t(std::lround(500 * std::sin(a)));
        pts[i][2] = 1000;
    }
    glr::scene_begin();
    glr::begin_object(kNearMesh, 0, false);
    glr::note_poly(pts, 40, 0, {});
    ASSERT_EQ(st().prims.size(), 1u);
    const glr::State::Prim& p = st().prims[0];
    EXPECT_EQ(p.mode, 4u);
    EXPECT_EQ(p.first, 0);
    EXPECT_EQ(p.count, 114);
    ASSERT_EQ(st().verts.size(), 114u * 3);
    // Fanned from the first point: every triangle starts with it.
    for (int t = 0; t < 38; ++t) {
        EXPECT_EQ(st().verts[size_t(9 * t)], 500.0f);
        EXPECT_EQ(st().verts[size_t(9 * t + 3)], float(pts[t + 1][0]));
        EXPECT_EQ(st().verts[size_t(9 * t + 6)], float(pts[t + 2][0]));
    }
}

TEST_F(Fake, PolygonsLinesAndPointsAreClippedAtTheNearPlane) {
    ASSERT_TRUE(ready_);
    glr::scene_begin();
    glr::begin_object(kNearMesh, 0, false);
    const int16_t one_behind[3][3] = {{0, 0, 32}, {100, 0, 128}, {0, 100, 128}};
    glr::note_poly(one_behind, 3, 0, {});
    ASSERT_EQ(st().prims.size(), 1u);
    EXPECT_EQ(st().prims[0].count, 6);  // a quadrilateral: two triangles
    const int16_t two_behind[3][3] = {{0, 0, 32}, {100, 0, 32}, {0, 100, 128}};
    glr::note_poly(two_behind, 3, 0, {});
    ASSERT_EQ(st().prims.size(), 2u);
    EXPECT_EQ(st().prims[1].count, 3);
    int at_plane = 0;
    for (int k = 0; k < 3; ++k) at_plane += st().verts[size_t(3 * (6 + k) + 2)] == 64.0f;
    EXPECT_EQ(at_plane, 2);
    const int16_t behind[3][3] = {{0, 0, 10}, {100, 0, 63}, {0, 100, 1}};
    glr::note_poly(behind, 3, 0, {});
    EXPECT_EQ(st().prims.size(), 2u);
    EXPECT_EQ(st().prim_index, 2);  // nothing recorded, the counter unmoved
    // Line from z 0 to z 128: the midpoint to the far end.
    const double a[3] = {0, 10, 0}, b[3] = {40, 10, 128};
    glr::note_line(a, b, {});
    ASSERT_EQ(st().prims.size(), 3u);
    const glr::State::Prim& line = st().prims[2];
    EXPECT_EQ(line.mode, 1u);
    EXPECT_EQ(line.count, 2);
    const float* v = &st().verts[size_t(3 * line.first)];
    EXPECT_EQ(v[0], 20.0f);
    EXPECT_EQ(v[2], 64.0f);
    EXPECT_EQ(v[3], 40.0f);
    EXPECT_EQ(v[5], 128.0f);
    const double c[3] = {0, 0, 10}, d[3] = {5, 0, 20};
    glr::note_line(c, d, {});
    EXPECT_EQ(st().prims.size(), 3u);
    // Points at z 64 and 63.99; the dot is lowered by z / 90.
    const double p64[3] = {3, 9, 64}, p63[3] = {3, 9, 63.99};
    glr::note_point(p63, 0, 0, {});
    EXPECT_EQ(st().prims.size(), 3u);
    glr::note_point(p64, 0, 0, {});
    ASSERT_EQ(st().prims.size(), 4u);
    EXPECT_EQ(st().prims[3].mode, 0u);
    EXPECT_EQ(st().prims[3].size, 1.0f);
    EXPECT_EQ(st().verts[size_t(3 * st().prims[3].first + 1)], float(9 - 64 / 90.0));
    glr::note_point(p64, 2, 5, {});
    EXPECT_EQ(st().prims[4].size, 2.0f);
}

TEST(FakeClip, OpenAndClosedLists) {
    using L = std::vector<glr::P3>;
    L single{{1, 2, 64}};
    glr::clip_near(single, false);
    EXPECT_EQ(single.size(), 1u);
    L single_behind{{1, 2, 63}};
    glr::clip_near(single_behind, false);
    EXPECT_TRUE(single_behind.empty());
    // Open: out, in, out gives two crossings around the inner point.
    L open{{0, 0, 0}, {0, 0, 128}, {0, 0, 0}};
    glr::clip_near(open, false);
    ASSERT_EQ(open.size(), 3u);
    EXPECT_EQ(open[0].z, 64);
    EXPECT_EQ(open[1].z, 128);
    EXPECT_EQ(open[2].z, 64);
    // Closed, the same three: the closing edge from the last to the first adds nothing more.
    L closed{{0, 0, 0}, {0, 0, 128}, {0, 0, 0}};
    glr::clip_near(closed, true);
    EXPECT_EQ(closed.size(), 3u);
    L empty;
    glr::clip_near(empty, true);
    EXPECT_TRUE(empty.empty());
}

TEST_F(Fake, ADiscIsTwentyFourTrianglesWithTheRadiiOfItsPixelSize) {
    ASSERT_TRUE(ready_);
    glr::scene_begin();
    glr::begin_object(kNearMesh, 0, false);
    const double p[3] = {10, 20, 320};
    glr::note_point(p, 3, 2, {});
    ASSERT_EQ(st().prims.size(), 1u);
    EXPECT_EQ(st().prims[0].mode, 4u);
    EXPECT_EQ(st().prims[0].count, 72);
    const float cy = float(20 - 320 / 90.0);
    double max_dx = 0, max_dy = 0;
    for (int i = 0; i < 72; ++i) {
        const float* v = &st().verts[size_t(3 * i)];
        EXPECT_EQ(v[2], 320.0f);
        if (i % 3 == 0) {
            EXPECT_EQ(v[0], 10.0f);
            EXPECT_EQ(v[1], cy);
        }
        max_dx = std::max(max_dx, std::abs(double(v[0]) - 10));
        max_dy = std::max(max_dy, std::abs(double(v[1]) - cy));
    }
    EXPECT_NEAR(max_dx, 4.0, 1e-5);
    EXPECT_NEAR(max_dy, 7.1111, 1e-3);
}

TEST_F(Fake, ObjectsSetTheUnitTheGroundPassAndTheBias) {
    ASSERT_TRUE(ready_);
    const int16_t tri[3][3] = {{1, 2, 100}, {3, 4, 100}, {5, 6, 100}};
    glr::scene_begin();
    // Before any object: dropped.
    const double a[3] = {0, 0, 100}, b[3] = {1, 1, 100};
    glr::note_line(a, b, {});
    glr::note_poly(tri, 3, 0, {});
    EXPECT_TRUE(st().prims.empty());
    // A near object: unit 2^(unit_shift - [A6-6] + 8) = 2^(3 - 9 + 8) = 4; shift 1 doubles it.
    set_units(3, 9, 0);
    glr::begin_object(kNearMesh, 0, false);
    EXPECT_FALSE(st().ground);
    glr::note_poly(tri, 3, 1, {});
    EXPECT_EQ(st().verts[0], 8.0f);
    EXPECT_EQ(st().verts[2], 800.0f);
    for (int i = 0; i < 3; ++i) glr::note_poly(tri, 3, 0, {});
    EXPECT_FLOAT_EQ(st().prims[3].bias, 6e-6f);
    EXPECT_EQ(st().prims[3].bias, float(float(3) * 2e-6));
    // A near object whose mesh byte says ground; a far one always is, its unit 2^([A6-8] + 8).
    glr::begin_object(kGroundMesh, 0, false);
    EXPECT_TRUE(st().ground);
    EXPECT_EQ(st().prim_index, 0);
    set_units(3, 9, -7);
    glr::begin_object(kNearMesh, 0, true);
    EXPECT_TRUE(st().ground);
    glr::note_poly(tri, 3, 0, {});
    EXPECT_EQ(st().prims.back().bias, 0.0f);
    EXPECT_TRUE(st().prims.back().ground);
    EXPECT_EQ(st().verts[size_t(3 * st().prims.back().first + 2)], 200.0f);
    EXPECT_EQ(st().object_index, 2);
    // A plane copy is never captured.
    glr::Ops copy;
    copy.plane_copy = 1;
    const size_t n = st().prims.size();
    glr::note_poly(tri, 3, 0, copy);
    glr::note_line(a, b, copy);
    glr::note_point(a, 0, 0, copy);
    EXPECT_EQ(st().prims.size(), n);
    // Disabled: nothing.
    glr::set_enabled(false);
    glr::note_poly(tri, 3, 0, {});
    glr::set_enabled(true);
    EXPECT_EQ(st().prims.size(), n);
    // Fewer than three points.
    glr::note_poly(tri, 2, 0, {});
    EXPECT_EQ(st().prims.size(), n);
}

// ---- water triangulation -----------------------------------------------------------------------

namespace {

using Pts = std::vector<std::pair<double, double>>;

std::vector<glr::State::WaterTri> tris(const Pts& p, int32_t level = 0) {
    std::vector<glr::State::WaterTri> out;
    glr::triangulate(p, level, out);
    return out;
}

double area(const glr::State::WaterTri& t) {
    return 0.5 * ((t.x[1] - t.x[0]) * (t.z[2] - t.z[0]) - (t.z[1] - t.z[0]) * (t.x[2] - t.x[0]));
}

double polygon_area(const Pts& p) {
    double s = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % p.size()];
        s += a.first * b.second - a.second * b.first;
    }
    return std::abs(s) / 2;
}

}  // namespace

TEST(FakeWater, ThePartsCases) {
    const Pts ccw = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const Pts cw = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    EXPECT_EQ(tris(ccw).size(), 2u);
    const auto r = tris(cw);
    ASSERT_EQ(r.size(), 2u);
    for (const auto& t : r) EXPECT_GT(area(t), 0);
    Pts repeated = ccw;
    repeated.push_back(ccw[0]);
    const auto a = tris(ccw), b = tris(repeated);
    ASSERT_EQ(b.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(a[i].x[k], b[i].x[k]);
            EXPECT_EQ(a[i].z[k], b[i].z[k]);
        }
    EXPECT_EQ(tris({{0, 0}, {0, 0}, {10, 0}, {10, 10}}).size(), 1u);
    const auto line = tris({{0, 0}, {5, 5}, {10, 10}});
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(area(line[0]), 0);
    EXPECT_TRUE(tris({{0, 0}, {5, 5}}).empty());
    EXPECT_TRUE(tris({{3, 3}, {3, 3}, {3, 3}}).empty());
    EXPECT_TRUE(tris({}).empty());
    // An L: the notch at (5..10, 5..10) stays uncovered.
    const Pts l = {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}};
    const auto lt = tris(l, 40);
    ASSERT_EQ(lt.size(), 4u);
    double sum = 0;
    for (const auto& t : lt) {
        EXPECT_EQ(t.level, 40);
        EXPECT_GT(area(t), 0);
        sum += area(t);
        const double cx = (t.x[0] + t.x[1] + t.x[2]) / 3, cz = (t.z[0] + t.z[1] + t.z[2]) / 3;
        EXPECT_FALSE(cx > 5 && cz > 5) << cx << "," << cz;
    }
    EXPECT_EQ(sum, 75);
}

TEST(FakeWater, StarShapedPolygonsAreCoveredExactly) {
    uint32_t seed = 12345;
    auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24);
    };
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 3 + trial % 16;
        Pts p;
        for (int i = 0; i < n; ++i) {
            const double a = (i + 0.2 + 0.6 * rnd()) * 2 * 3.14159265358979 / n;
            const double r = 100 + 900 * rnd();
            p.emplace_back(std::round(r * std::cos(a)), std::round(r * std::sin(a)));
        }
        if (trial % 2) std::reverse(p.begin(), p.end());
        const auto t = tris(p);
        double sum = 0;
        for (const auto& tri : t) sum += std::abs(area(tri));
        EXPECT_NEAR(sum, polygon_area(p), 1e-6 * polygon_area(p) + 1e-9) << "trial " << trial;
        EXPECT_LE(t.size(), size_t(n - 2));
    }
}
