/*
 * Lets the renderer run with no graphics driver behind it. The fixture resets the one global
 * record, builds a machine and runs the renderer's set-up, which looks its entry points up through
 * get_proc. The stubs it gets back are plain functions with no context argument, so they share
 * that global: a test writes the answers it wants into it before a call and reads what was
 * recorded afterwards. Entry points without a stub of their own do nothing and return zero.
 * Replacing the record does not touch the renderer's own state, so a reset is followed by a new
 * set-up.
 */
#pragma once
// A fake OpenGL for the renderer: entry points that record what the renderer asks of them and
// answer as the test sets them up, and the fixture that sets the renderer up on it with a
// machine holding the capture's frame words and meshes.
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

namespace glr_fake_test {

namespace game = native::game;
using namespace glr::gl_types;

// ---- the fake OpenGL ---------------------------------------------------------------------------

struct FakeGl {
    // The text "(null)" makes get_string answer with a null pointer instead of a string.
    std::string version = "3.0 Fake";
    std::string extensions;
    bool compile_ok = true, link_ok = true;
    std::string log;
    // renderbuffer formats that leave the framebuffer incomplete
    std::set<GLenum> refused;
    std::set<std::string> missing;
    // Starts at 1 because OpenGL uses 0 for no object. Shaders, programs, buffers and framebuffers
    // draw from the same counter, so ids of different kinds never coincide between resets.
    GLuint next_id = 1;
    int framebuffers_made = 0;
    GLuint bound_rb = 0;
    std::map<GLuint, GLenum> format;
    std::map<GLenum, GLuint> attached;
    std::vector<GLenum> storages;
    std::vector<GLuint> deleted;
    int draws = 0;
    int read_w = 0, read_h = 0;
    // Outside the 0 to 1 range of a colour, so an unset clear colour cannot pass for a real one.
    float clear_red = -1;
    // red of every u_colour set, in order
    std::vector<float> colours;
};
inline FakeGl fake;

template <typename F>
struct Noop;
template <typename R, typename... A>
struct Noop<R(A...)> {
    // Built from the entry point's function type, so the stub has the same parameters and result
    // as the pointer it is called through.
    static R fn(A...) {
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

inline const GLubyte* get_string(GLenum name) {
    const char* s = name == 0x1F02 ? fake.version.c_str() : name == 0x1F01 ? "Fake Renderer" : fake.extensions.c_str();
    if (name == 0x1F02 && fake.version == "(null)") return nullptr;
    return reinterpret_cast<const GLubyte*>(s);
}
inline GLuint create(GLenum) { return fake.next_id++; }
inline GLuint create_program() { return fake.next_id++; }
inline void shader_iv(GLuint, GLenum, GLint* v) { *v = fake.compile_ok; }
inline void program_iv(GLuint, GLenum, GLint* v) { *v = fake.link_ok; }
inline void info_log(GLuint, GLsizei max, GLsizei*, GLchar* out) { std::strncpy(out, fake.log.c_str(), size_t(max)); }
inline void gen_framebuffers(GLsizei, GLuint* ids) {
    ++fake.framebuffers_made;
    *ids = fake.next_id++;
}
// Writes a single id, whatever count is asked for.
inline void gen(GLsizei, GLuint* ids) { *ids = fake.next_id++; }
inline void bind_rb(GLenum, GLuint rb) { fake.bound_rb = rb; }
inline void storage(GLenum, GLenum f, GLsizei, GLsizei) {
    // A refused format is recorded like any other, since refusal shows up later in status. The
    // storages list therefore holds the failed attempts too, in order.
    fake.format[fake.bound_rb] = f;
    fake.storages.push_back(f);
}
inline void attach(GLenum, GLenum a, GLenum, GLuint rb) { fake.attached[a] = rb; }
inline void delete_rb(GLsizei, const GLuint* ids) {
    fake.deleted.push_back(*ids);
    // Without this the framebuffer would still be judged by the format of a buffer that is gone.
    for (auto& [a, rb] : fake.attached)
        if (rb == *ids) rb = 0;
}
inline GLenum status(GLenum) {
    // Buffers attached now decide the answer; with nothing attached the framebuffer counts as
    // complete.
    for (const auto& [a, rb] : fake.attached)
        if (rb && fake.refused.count(fake.format[rb])) return 0x8CDD;  // unsupported
    return 0x8CD5;
}
inline void draw(GLenum, GLint, GLsizei) { ++fake.draws; }
inline void clear_colour(GLfloat r, GLfloat, GLfloat, GLfloat) { fake.clear_red = r; }
// The renderer asks for its uniforms in the order u_view, u_param, u_colour.
inline GLint uniform_location(GLuint, const GLchar* name) { return std::string(name) == "u_colour" ? 3 : 1; }
inline void uniform4(GLint loc, GLfloat r, GLfloat, GLfloat, GLfloat) {
    if (loc == 3) fake.colours.push_back(r);
}
// Red of a pixel: its row counted from the bottom, as an index.
inline void read_pixels(GLint, GLint, GLsizei w, GLsizei h, GLenum, GLenum, void* out) {
    fake.read_w = w;
    fake.read_h = h;
    auto* p = static_cast<uint8_t*>(out);
    // Row 18 gives 2 * 17 = 34, which is 0x22, so its low four bits hold 18 % 16 = 2. The other
    // three bytes of a pixel are left as they were.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[(size_t(y) * size_t(w) + size_t(x)) * 4] = uint8_t((y % 16) * 17);
}

inline std::map<std::string, void*> table() {
    std::map<std::string, void*> t;
// The params argument brings its own parentheses, so result and params together read as a function
// type.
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

inline void* get_proc(const char* name) {
    // Holds function addresses alone, so it stays valid when fake is replaced; the missing names
    // are looked up afresh on each call.
    static const std::map<std::string, void*> t = table();
    if (fake.missing.count(name)) return nullptr;
    auto it = t.find(name);
    return it == t.end() ? nullptr : it->second;
}

// Lives outside FakeGl, so resetting fake does not zero it.
inline int current_calls = 0;

inline bool init(std::string& error) {
    return glr::init(
        get_proc, [] { ++current_calls; }, error);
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
        // The outcome is kept rather than asserted here, so the tests that need a working renderer
        // check ready_ themselves. Capturing stderr keeps the start-up line out of the test
        // output.
        kit::stderr_of([&] { ready_ = init(error); });
    }
    // The machine is freed with the fixture, after this runs, so the global pointer must be
    // dropped first.
    void TearDown() override { remaster::machine = nullptr; }
    void set_units(int16_t shift, int16_t near_word, int16_t far_word) {
        game::set(*m_, game::unit_shift, shift);
        // The words lie below A6 and are signed: -8 is stored as 0xFFF8.
        m_->write16(kFrame - 6, uint16_t(near_word));
        m_->write16(kFrame - 8, uint16_t(far_word));
    }
    const glr::State& st() const { return glr::state(); }
    std::unique_ptr<amiga::Machine> m_;
    bool ready_ = false;
};

// Runs a set-up that has to fail and hands back its message. If it succeeds, the calling test is
// marked failed but carries on.
inline std::string init_error() {
    std::string error;
    kit::stderr_of([&] { EXPECT_FALSE(init(error)); });
    return error;
}

}  // namespace glr_fake_test
