// The OpenGL renderer: set-up (entry points, shaders, vertex buffer, off-screen framebuffer),
// the capture of the game's primitives in a common view space, and the drawing of a captured
// scene into a canvas of colour indices. Colour indices travel through OpenGL in the red
// channel; the fragment shader writes one constant colour, so every colour operation is resolved
// against the land or water index beneath before drawing, with a stencil mask of the world's water.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "amiga/machine.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/render_frame.h"
#include "remaster/glr_gl.h"
#include "remaster/glr_state.h"
#include "remaster/remaster.h"
#include "remaster/terrain.h"

namespace glr {

namespace {

using namespace gl_types;
namespace game = native::game;
namespace frame = native::render::frame;

// ---- OpenGL enumerants -----------------------------------------------------------------------
constexpr GLenum GL_POINTS = 0, GL_LINES = 1, GL_TRIANGLES = 4;
constexpr GLenum GL_FRAMEBUFFER = 0x8D40, GL_RENDERBUFFER = 0x8D41, GL_FRAMEBUFFER_COMPLETE = 0x8CD5;
constexpr GLenum GL_COLOR_ATTACHMENT0 = 0x8CE0, GL_DEPTH_ATTACHMENT = 0x8D00, GL_STENCIL_ATTACHMENT = 0x8D20;
constexpr GLenum GL_RGBA8 = 0x8058, GL_RGBA4 = 0x8056, GL_DEPTH24_STENCIL8 = 0x88F0;
constexpr GLenum GL_DEPTH_COMPONENT16 = 0x81A5, GL_STENCIL_INDEX8 = 0x8D48;
constexpr GLenum GL_VERTEX_SHADER = 0x8B31, GL_FRAGMENT_SHADER = 0x8B30;
constexpr GLenum GL_COMPILE_STATUS = 0x8B81, GL_LINK_STATUS = 0x8B82;
constexpr GLenum GL_VERSION = 0x1F02, GL_RENDERER = 0x1F01, GL_EXTENSIONS = 0x1F03;
constexpr GLenum GL_PROGRAM_POINT_SIZE = 0x8642, GL_STENCIL_TEST = 0x0B90, GL_DEPTH_TEST = 0x0B71;
constexpr GLbitfield GL_CLEAR_ALL = 0x4500;  // colour, depth and stencil
constexpr GLenum GL_LEQUAL = 0x203, GL_EQUAL = 0x202, GL_ALWAYS = 0x207;
constexpr GLenum GL_KEEP = 0x1E00, GL_REPLACE = 0x1E01, GL_INVERT = 0x150A;
constexpr GLenum GL_ARRAY_BUFFER = 0x8892, GL_STREAM_DRAW = 0x88E0, GL_FLOAT = 0x1406;
constexpr GLenum GL_PACK_ALIGNMENT = 0x0D05, GL_RGBA = 0x1908, GL_UNSIGNED_BYTE = 0x1401;

// ---- the entry-point table -------------------------------------------------------------------
struct Gl {
#define GLR_SLOT(name, result, params) result(*name) params = nullptr;
    GLR_GL_FUNCTIONS(GLR_SLOT)
#undef GLR_SLOT
};
Gl gl;

State st;

// Near clip plane of the capture and the view units per low-resolution pixel of the projection.
constexpr double kNear = 64.0;
constexpr double kDepthBiasStep = 2e-6;
// Land, water and the background where nothing is drawn.
constexpr int kLand = 4, kWater = 6, kBackground = 5;

// Every vertex carries its primitive's look, so that a run of primitives of one kind is one draw
// call: llvmpipe spends about as long on a call as on a small polygon.
const char* const kVertexShader =
    "\n"
    "#ifdef GL_ES\n"
    "precision highp float;\n"
    "#endif\n"
    "attribute vec3 a_pos;\n"
    "attribute vec4 a_look;\n"  // colour over land, colour over water, point-size factor, depth bias
    "uniform mat3 u_view;\n"
    "uniform vec4 u_param;\n"  // rows, which colour (0 land, 1 water), logarithmic depth, point scale
    "varying float v_red;\n"
    "void main() {\n"
    "  vec3 v = u_view * a_pos;\n"
    "  float rows = u_param.x;\n"
    "  float zlin = v.z - 128.0;\n"
    "  float zlog = (log2(max(v.z, 1.0e-6)) * (2.0 / 40.0) - 1.0 - a_look.w) * v.z;\n"
    "  gl_Position = vec4(-0.003125 * v.z - v.x,\n"
    "                     (1.0 - 179.0 / rows) * v.z + (180.0 / rows) * v.y,\n"
    "                     mix(zlin, zlog, u_param.z), v.z);\n"
    "  gl_PointSize = u_param.w * a_look.z;\n"
    "  v_red = mix(a_look.x, a_look.y, u_param.y);\n"
    "}\n";

// u_colour with alpha 1 paints its red; alpha 0 takes the vertex's colour.
const char* const kFragmentShader =
    "\n"
    "#ifdef GL_ES\n"
    "precision mediump float;\n"
    "#endif\n"
    "uniform vec4 u_colour;\n"
    "varying float v_red;\n"
    "void main() { gl_FragColor = vec4(mix(v_red, u_colour.r, u_colour.a), 0.0, 0.0, 1.0); }\n";

// ---- set-up ----------------------------------------------------------------------------------

template <typename Fn>
void load(void* (*get_proc)(const char*), Fn& slot, const char* name, std::string& missing) {
    slot = reinterpret_cast<Fn>(get_proc(name));
    if (slot) return;
    if (!missing.empty()) missing += ", ";
    missing += name;
}

// Lookups that return an address for any name (Mesa's, SDL's) never report a missing entry
// point, so the framebuffer objects the renderer stands on are confirmed from the version.
bool has_framebuffer_objects(std::string& error) {
    const char* version = reinterpret_cast<const char*>(gl.glGetString(GL_VERSION));
    if (!version) {
        error = "no GL_VERSION: the context is not current";
        return false;
    }
    const char* es = std::strstr(version, "OpenGL ES");
    const char* digits = es ? es + 9 : version;
    while (*digits && (*digits < '0' || *digits > '9')) ++digits;
    const int major = std::atoi(digits);
    if (es ? major >= 2 : major >= 3) return true;
    const char* ext = reinterpret_cast<const char*>(gl.glGetString(GL_EXTENSIONS));
    if (ext && (std::strstr(ext, "GL_ARB_framebuffer_object") || std::strstr(ext, "GL_EXT_framebuffer_object")))
        return true;
    error = std::string("OpenGL ") + version +
            " has no framebuffer objects (needs OpenGL 3.0, OpenGL ES 2.0 or GL_EXT_framebuffer_object)";
    return false;
}

bool load_gl(void* (*get_proc)(const char*), std::string& error) {
    std::string missing;
#define GLR_LOAD(name, result, params) load(get_proc, gl.name, #name, missing);
    GLR_GL_FUNCTIONS(GLR_LOAD)
#undef GLR_LOAD
    if (!missing.empty()) {
        error = "missing GL functions: " + missing;
        return false;
    }
    return has_framebuffer_objects(error);
}

GLuint compile(GLenum type, const char* source, std::string& error) {
    const GLuint shader = gl.glCreateShader(type);
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    GLint ok = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    char log[2048] = {};
    gl.glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    log[sizeof log - 1] = 0;
    error = std::string("shader: ") + log;
    return 0;
}

}  // namespace

// The world's water triangles, from the water polygons of the booted game.
bool build_terrain() {
    if (!remaster::machine) return false;
    const terrain::ByteReader read = world::machine_reader(*remaster::machine);
    auto t = std::make_unique<terrain::Terrain>();
    terrain::decode(read, *t);
    std::vector<std::pair<double, double>> points;
    auto add = [&](const terrain::Cell& cell) {
        for (const terrain::Polygon& p : cell.inline_polygons) {
            points.clear();
            for (const auto& [x, z] : p.points) points.emplace_back(double(x), double(z));
            triangulate(points, p.level, st.water);
        }
    };
    for (int r = 0; r < terrain::kCoarseCells; ++r)
        for (int c = 0; c < terrain::kCoarseCells; ++c) {
            // The fine grid covers these four.
            if ((r == 4 || r == 5) && (c == 4 || c == 5)) continue;
            add(t->coarse[r][c]);
        }
    for (int r = 0; r < terrain::kFineCells; ++r)
        for (int c = 0; c < terrain::kFineCells; ++c) add(t->fine[r][c]);
    return true;
}

void build_owed_terrain() {
    if (st.water_owed) st.water_owed = !build_terrain();
}

namespace {

// Creates a renderbuffer of `format` and attaches it at each of `attachments`.
GLuint make_renderbuffer(GLenum format, int width, int height, std::initializer_list<GLenum> attachments) {
    GLuint rb = 0;
    gl.glGenRenderbuffers(1, &rb);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, rb);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    for (GLenum a : attachments) gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, a, GL_RENDERBUFFER, rb);
    return rb;
}

void drop_renderbuffer(uint32_t& rb) {
    if (rb) gl.glDeleteRenderbuffers(1, &rb);
    rb = 0;
}

bool complete() { return gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE; }

// Binds the off-screen target of width x height, (re)making its renderbuffers on a size change.
bool framebuffer(int width, int height) {
    const bool existed = st.fbo != 0;
    if (!existed) gl.glGenFramebuffers(1, &st.fbo);
    if (existed && width == st.fbo_width && height == st.fbo_height) {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, st.fbo);
        return true;
    }
    gl.glBindFramebuffer(GL_FRAMEBUFFER, st.fbo);
    drop_renderbuffer(st.colour_rb);
    drop_renderbuffer(st.depth_rb);
    drop_renderbuffer(st.stencil_rb);
    st.colour_rb = make_renderbuffer(GL_RGBA8, width, height, {GL_COLOR_ATTACHMENT0});
    if (!complete()) {
        drop_renderbuffer(st.colour_rb);
        st.colour_rb = make_renderbuffer(GL_RGBA4, width, height, {GL_COLOR_ATTACHMENT0});
    }
    st.depth_rb = make_renderbuffer(GL_DEPTH24_STENCIL8, width, height, {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT});
    if (!complete()) {
        drop_renderbuffer(st.depth_rb);
        st.depth_rb = make_renderbuffer(GL_DEPTH_COMPONENT16, width, height, {GL_DEPTH_ATTACHMENT});
        st.stencil_rb = make_renderbuffer(GL_STENCIL_INDEX8, width, height, {GL_STENCIL_ATTACHMENT});
    }
    if (!complete()) {
        std::fputs("gl: framebuffer incomplete\n", stderr);
        return false;
    }
    st.fbo_width = width;
    st.fbo_height = height;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, st.fbo);
    return true;
}

// ---- capture ---------------------------------------------------------------------------------

bool capturing(const Ops& ops) {
    return st.ready && st.enabled && st.in_scene && st.object_index >= 0 && !ops.plane_copy;
}

// View units per coordinate unit of the current object, from the object renderer's frame at A6.
double stage_unit() {
    native::Emu m(*remaster::machine);
    if (st.distant) return std::ldexp(1.0, m.fsw(frame::kVertexShift) + 8);         // the far renderer's shift count
    return std::ldexp(1.0, m.get(game::unit_shift) - m.fsw(frame::kResidual) + 8);  // the near renderer's
}

State::Prim& add_prim(uint32_t mode, const Ops& ops) {
    State::Prim p;
    p.mode = mode;
    p.first = int32_t(st.verts.size() / 3);
    p.ops = ops;
    p.bias = float(float(st.prim_index) * kDepthBiasStep);
    p.ground = st.ground;
    st.prims.push_back(p);
    ++st.prim_index;
    return st.prims.back();
}

void push(double x, double y, double z) {
    st.verts.push_back(float(x));
    st.verts.push_back(float(y));
    st.verts.push_back(float(z));
}

bool in_front(const P3& p) { return p.z >= kNear; }

P3 crossing(const P3& a, const P3& b) {
    const double t = (kNear - a.z) / (b.z - a.z);
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), kNear};
}

// ---- layer rendering -------------------------------------------------------------------------

int op(const Ops& o, int i) { return (((i & ~o.clear_bits) | o.set_bits) ^ o.xor_bits) & 15; }

bool is_toggle(const State::Prim& p) {
    return p.ground && p.mode == GL_TRIANGLES && op(p.ops, kLand) == kWater && op(p.ops, kWater) == kLand;
}

// An index as a red value whose top and bottom four bits both hold it, so the read-back's low
// four bits give it from an 8-bit and a 4-bit colour buffer alike.
float red(int index) { return float(index * 17) / 255.0f; }

void colour(int index) { gl.glUniform4f(st.loc_colour, red(index), 0.0f, 0.0f, 1.0f); }
// Colour from the vertices from now on.
void vertex_colours() { gl.glUniform4f(st.loc_colour, 0.0f, 0.0f, 0.0f, 0.0f); }

// Floats per vertex of a layer's buffer: x y z, then the look of the vertex's primitive.
constexpr int kStride = 7;

void upload(const std::vector<float>& list) {
    gl.glBindBuffer(GL_ARRAY_BUFFER, st.vbo);
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(list.size() * sizeof(float)), list.data(), GL_STREAM_DRAW);
    constexpr GLsizei stride = kStride * sizeof(float);
    gl.glVertexAttribPointer(0, 3, GL_FLOAT, 0, stride, nullptr);
    gl.glVertexAttribPointer(1, 4, GL_FLOAT, 0, stride, reinterpret_cast<const void*>(3 * sizeof(float)));
    gl.glEnableVertexAttribArray(0);
    gl.glEnableVertexAttribArray(1);
}

void push_vertex(std::vector<float>& out, float x, float y, float z, const float look[4]) {
    out.insert(out.end(), {x, y, z, look[0], look[1], look[2], look[3]});
}

// A stretch of the layer's buffer drawn by one call.
struct Run {
    uint32_t mode;
    int32_t first, count;
};

constexpr GLfloat kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Two triangles far beyond the world on every side.
constexpr double kFar = 2147483648.0;
constexpr double kGroundQuad[6][2] = {{-kFar, -kFar}, {kFar, -kFar}, {kFar, kFar},
                                      {-kFar, -kFar}, {kFar, kFar},  {-kFar, kFar}};

int32_t long_at(amiga::Machine& m, uint32_t address) { return int32_t(m.read32(address)); }

// A sector word shifted into the world frame, wrapping as the game's 32-bit shift does.
int32_t sector_origin(uint16_t word) { return int32_t(uint32_t(word) << 22); }

std::vector<uint8_t> rgba;

}  // namespace

const State& state() { return st; }

bool init(void* (*get_proc)(const char*), std::function<void()> make_current, std::string& error) {
    st.make_current = std::move(make_current);
    st.make_current();
    if (!load_gl(get_proc, error)) return false;
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader, error);
    if (!vs) return false;
    const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader, error);
    if (!fs) return false;
    st.program = gl.glCreateProgram();
    gl.glAttachShader(st.program, vs);
    gl.glAttachShader(st.program, fs);
    gl.glBindAttribLocation(st.program, 0, "a_pos");
    gl.glBindAttribLocation(st.program, 1, "a_look");
    gl.glLinkProgram(st.program);
    GLint linked = 0;
    gl.glGetProgramiv(st.program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[2048] = {};
        gl.glGetProgramInfoLog(st.program, sizeof log, nullptr, log);
        log[sizeof log - 1] = 0;
        error = std::string("link: ") + log;
        return false;
    }
    st.loc_view = gl.glGetUniformLocation(st.program, "u_view");
    st.loc_param = gl.glGetUniformLocation(st.program, "u_param");
    st.loc_colour = gl.glGetUniformLocation(st.program, "u_colour");
    gl.glGenBuffers(1, &st.vbo);
    st.water_owed = !build_terrain();
    st.debug = std::getenv("VORN_GL_DEBUG") != nullptr;
    const char* version = reinterpret_cast<const char*>(gl.glGetString(GL_VERSION));
    const char* renderer = reinterpret_cast<const char*>(gl.glGetString(GL_RENDERER));
    std::fprintf(stderr, "gl: %s / %s, %zu water triangles\n", version ? version : "?", renderer ? renderer : "?",
                 st.water.size());
    st.ready = true;
    return true;
}

bool ready() { return st.ready; }

bool active() { return st.ready && st.enabled; }

void set_enabled(bool enabled) { st.enabled = enabled; }

void scene_begin() {
    if (!st.ready || !st.enabled) return;
    st.in_scene = true;
    st.object_index = -1;
    st.verts.clear();
    st.prims.clear();
}

void begin_object(uint32_t mesh, uint32_t /*op_list*/, bool distant) {
    if (!st.ready || !st.enabled || !st.in_scene || !remaster::machine) return;
    ++st.object_index;
    st.prim_index = 0;
    st.distant = distant;
    const uint8_t kind = remaster::machine->read8((mesh + 7) & 0xFFFFFF);
    st.ground = distant || (kind & 3) == 2;
}

void clip_near(std::vector<P3>& list, bool closed) {
    std::vector<P3> out;
    const size_t n = list.size();
    if (closed) {
        for (size_t i = 0; i < n; ++i) {
            const P3& a = list[i];
            const P3& b = list[(i + 1) % n];
            if (in_front(a)) out.push_back(a);
            if (in_front(a) != in_front(b)) out.push_back(crossing(a, b));
        }
    } else if (n == 1) {
        if (in_front(list[0])) out.push_back(list[0]);
    } else if (n > 1) {
        for (size_t i = 0; i + 1 < n; ++i) {
            const P3& a = list[i];
            const P3& b = list[i + 1];
            if (in_front(a)) out.push_back(a);
            if (in_front(a) != in_front(b)) out.push_back(crossing(a, b));
        }
        if (in_front(list[n - 1])) out.push_back(list[n - 1]);
    }
    list.swap(out);
}

void note_poly(const int16_t (*points)[3], int count, int shift, const Ops& ops) {
    if (!capturing(ops) || count <= 2) return;
    const double scale = stage_unit() * std::ldexp(1.0, shift);
    std::vector<P3> poly(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        poly[size_t(i)] = {scale * points[i][0], scale * points[i][1], scale * points[i][2]};
    clip_near(poly, true);
    if (poly.size() < 3) return;
    State::Prim& p = add_prim(GL_TRIANGLES, ops);
    for (size_t k = 2; k < poly.size(); ++k)
        for (const P3* q : {&poly[0], &poly[k - 1], &poly[k]}) push(q->x, q->y, q->z);
    p.count = int32_t(3 * (poly.size() - 2));
}

void note_line(const double a[3], const double b[3], const Ops& ops) {
    if (!capturing(ops)) return;
    const double unit = stage_unit();
    std::vector<P3> line = {{unit * a[0], unit * a[1], unit * a[2]}, {unit * b[0], unit * b[1], unit * b[2]}};
    clip_near(line, false);
    if (line.size() != 2) return;
    State::Prim& p = add_prim(GL_LINES, ops);
    for (const P3& q : line) push(q.x, q.y, q.z);
    p.count = 2;
}

void note_point(const double p[3], int shape, int size, const Ops& ops) {
    if (!capturing(ops)) return;
    const double unit = stage_unit();
    const double z = unit * p[2];
    if (z < kNear) return;
    const double x = unit * p[0];
    const double y = unit * p[1] - z / 90.0;  // one low-resolution row lower, as the game's dots
    if (shape == 3) {
        State::Prim& rec = add_prim(GL_TRIANGLES, ops);
        const double rx = size * z / 160.0, ry = size * z / 90.0;
        constexpr int kSegments = 24;
        constexpr double kPi = 3.14159265358979323846;
        for (int i = 0; i < kSegments; ++i) {
            const double a = i * 2 * kPi / kSegments, b = (i + 1) * 2 * kPi / kSegments;
            push(x, y, z);
            push(x + rx * std::cos(a), y + ry * std::sin(a), z);
            push(x + rx * std::cos(b), y + ry * std::sin(b), z);
        }
        rec.count = 3 * kSegments;
        return;
    }
    State::Prim& rec = add_prim(GL_POINTS, ops);
    rec.size = shape != 0 ? 2.0f : 1.0f;
    push(x, y, z);
    rec.count = 1;
}

bool render_layer(std::vector<uint8_t>& canvas, int width, int height, int scale) {
    if (!st.ready || !st.enabled || !st.in_scene) return false;
    st.in_scene = false;
    if (width <= 0 || height <= 0 || scale <= 0 || !remaster::machine) return false;
    amiga::Machine& m = *remaster::machine;
    st.make_current();
    if (!framebuffer(width, height)) return false;

    gl.glViewport(0, 0, width, height);
    gl.glUseProgram(st.program);
    gl.glEnable(GL_PROGRAM_POINT_SIZE);
    gl.glColorMask(1, 1, 1, 1);
    gl.glDepthMask(1);
    gl.glClearColor(red(kBackground), 0.0f, 0.0f, 1.0f);
    gl.glClearStencil(0);
    gl.glClear(GL_CLEAR_ALL);
    gl.glLineWidth(float(std::max(scale, 1)));
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDepthMask(0);

    // Camera.
    GLfloat rows_of_m[9];
    for (int i = 0; i < 9; ++i) rows_of_m[i] = float(int16_t(m.read16(game::view_matrix + 2 * uint32_t(i)))) / 256.0f;
    GLfloat view[9];  // column-major, so the shader's rows are the game's rows
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) view[c * 3 + r] = rows_of_m[r * 3 + c];
    const double cx = double(sector_origin(m.read16(game::camera_sector))) - double(long_at(m, game::camera_pos));
    const double cz =
        double(sector_origin(m.read16(game::camera_sector + 2))) - double(long_at(m, game::camera_pos + 8));
    const double cy = double(game::get(m, game::camera_y));
    const int altitude =
        terrain::scaled_altitude(game::get(m, game::eye_offset_vertical), game::get(m, game::height_scale_off),
                                 game::get(m, game::altitude_scale));

    // One buffer for the layer: the ground quad and the visible water triangles in world units,
    // then the captured primitives in view units: toggles, the ground pass, everything else.
    std::vector<float>& buf = st.layer_verts;
    buf.clear();
    const float plain[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    for (const auto& [x, z] : kGroundQuad) push_vertex(buf, float(x), float(cy), float(z), plain);
    for (const State::WaterTri& t : st.water) {
        if (!(t.level <= altitude || m.full_detail)) continue;
        for (int k = 0; k < 3; ++k) push_vertex(buf, float(t.x[k] - cx), float(cy), float(t.z[k] - cz), plain);
    }
    const GLsizei ground_count = GLsizei(buf.size() / kStride);
    // Consecutive primitives of one GL mode share a call; capture order stays the drawing order.
    std::vector<Run> toggles, ground, objects;
    auto add = [&](std::vector<Run>& runs, const State::Prim& p) {
        const float look[4] = {red(op(p.ops, kLand)), red(op(p.ops, kWater)), p.mode == GL_POINTS ? p.size : 1.0f,
                               p.ground ? 0.0f : p.bias};
        const int32_t first = int32_t(buf.size() / kStride);
        for (int32_t v = p.first; v < p.first + p.count; ++v) {
            const float* q = &st.verts[size_t(v) * 3];
            push_vertex(buf, q[0], q[1], q[2], look);
        }
        if (!runs.empty() && runs.back().mode == p.mode && runs.back().first + runs.back().count == first)
            runs.back().count += p.count;
        else runs.push_back({p.mode, first, p.count});
    };
    for (const State::Prim& p : st.prims)
        if (is_toggle(p)) add(toggles, p);
    for (const State::Prim& p : st.prims)
        if (p.ground && !is_toggle(p)) add(ground, p);
    for (const State::Prim& p : st.prims)
        if (!p.ground) add(objects, p);
    auto draw = [](const std::vector<Run>& runs) {
        for (const Run& r : runs) gl.glDrawArrays(r.mode, r.first, r.count);
    };
    const float rows = float(height / scale);
    const float point_scale = float(scale);

    upload(buf);
    gl.glUniformMatrix3fv(st.loc_view, 1, 0, view);
    gl.glUniform4f(st.loc_param, rows, 0.0f, 0.0f, 1.0f);

    // Water mask: stencil bit 0 set on water.
    gl.glEnable(GL_STENCIL_TEST);
    gl.glColorMask(0, 0, 0, 0);
    gl.glStencilFunc(GL_ALWAYS, 1, 1);
    gl.glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    if (ground_count > 6) gl.glDrawArrays(GL_TRIANGLES, 6, ground_count - 6);

    // Toggle polygons flip the mask where they lie.
    if (!toggles.empty()) {
        gl.glUniformMatrix3fv(st.loc_view, 1, 0, kIdentity);
        gl.glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
        draw(toggles);
        gl.glUniformMatrix3fv(st.loc_view, 1, 0, view);
    }

    // Land, then water.
    const uint8_t sea = game::get(m, game::sea_colour_flag);
    const int water = sea ? (m.read16(game::draw_colour) & 15) : kWater;
    gl.glColorMask(1, 0, 0, 0);
    gl.glStencilFunc(GL_EQUAL, 0, 1);
    gl.glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    colour(kLand);
    gl.glDrawArrays(GL_TRIANGLES, 0, 6);
    gl.glStencilFunc(GL_EQUAL, 1, 1);
    colour(water);
    gl.glDrawArrays(GL_TRIANGLES, 0, 6);

    // Ground pass in capture order, each primitive in its colour over land, then all of them in
    // their colour over water: land and water pixels are apart, so this is the order of drawing
    // each primitive over both in turn.
    gl.glUniformMatrix3fv(st.loc_view, 1, 0, kIdentity);
    if (!ground.empty() || !objects.empty()) vertex_colours();
    if (!ground.empty()) {
        gl.glUniform4f(st.loc_param, rows, 0.0f, 0.0f, point_scale);
        gl.glStencilFunc(GL_EQUAL, 0, 1);
        draw(ground);
        gl.glUniform4f(st.loc_param, rows, 1.0f, 0.0f, point_scale);
        gl.glStencilFunc(GL_EQUAL, 1, 1);
        draw(ground);
    }

    // Everything else, depth-tested on a logarithmic depth with the per-primitive bias.
    gl.glDisable(GL_STENCIL_TEST);
    gl.glEnable(GL_DEPTH_TEST);
    gl.glDepthFunc(GL_LEQUAL);
    gl.glDepthMask(1);
    gl.glUniform4f(st.loc_param, rows, 0.0f, 1.0f, point_scale);
    draw(objects);
    gl.glDisable(GL_DEPTH_TEST);

    rgba.resize(size_t(width) * size_t(height) * 4);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    canvas.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = rgba.data() + size_t(height - 1 - y) * size_t(width) * 4;
        uint8_t* dst = canvas.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) dst[x] = src[size_t(x) * 4] & 15;
    }
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);

    if (st.debug && ++st.debug_frames % 100 == 0)
        std::fprintf(stderr, "gl: frame %llu objects %d prims %zu\n", static_cast<unsigned long long>(st.debug_frames),
                     st.object_index + 1, st.prims.size());
    return true;
}

}  // namespace glr
