// The model decoder (see decoder.h).
#include "mesh_viewer/decoder.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "native/game.h"
#include "native/list_program.h"
#include "native/render.h"

namespace mesh_viewer {

namespace {

namespace g = native::game;
namespace lp = native::list_program;

// Game memory the decoder prepares and reads.
constexpr uint32_t kCurrentObjectNumber = g::current_object_number;
constexpr uint32_t kCurrentObjectOffset = g::current_object_offset;
constexpr uint32_t kObjectTable = g::object_table;
constexpr uint32_t kUnitShift = g::unit_shift;
constexpr uint32_t kEyeOffsetLong = g::eye_offset_vertical;
constexpr uint32_t kPolygonBuffer = g::polygon_buffer;
constexpr uint32_t kLineBuffer = g::line_buffer;
constexpr uint32_t kViewMatrix = g::view_matrix;
constexpr uint32_t kModelMesh = g::model_mesh;
constexpr uint32_t kModelOps = g::model_ops;
constexpr uint32_t kDrawState = g::draw_state;
constexpr uint32_t kDrawColourLow = g::draw_colour + 1;  // its low byte
constexpr uint32_t kScreenVertices = g::screen_vertices;
constexpr uint32_t kOpJumpTable = g::op_jump_table;
// The handler frame: A6 during every handler, and its slots.
constexpr uint32_t kFrame = 0x6F000;
constexpr uint32_t kStack = 0x6FF00;
constexpr uint32_t kFrameBase = kFrame - native::render::frame::kBase;
constexpr uint32_t kFrameDist = kFrame - native::render::frame::kDetail;
// the camera height slot, set below the model's lowest point
constexpr uint32_t kFrameFloor = kFrame - native::render::frame::kCameraY;
// Depth added to every vertex so that it lies in front of the viewer.
constexpr int32_t kDepth = 12000;

constexpr uint32_t kFlattenOp = 0x33936;

uint32_t rw(uint32_t a) { return emu::rd16(a); }
int32_t rws(uint32_t a) { return int16_t(rw(a)); }
uint32_t rb(uint32_t a) { return *emu::at(a, 1); }
uint32_t rl(uint32_t a) { return emu::rd32(a); }
void wb(uint32_t a, uint32_t v) { *emu::at(a, 1) = uint8_t(v); }
void ww(uint32_t a, uint32_t v) { emu::wr16(a, v); }
void wl(uint32_t a, uint32_t v) { emu::wr32(a, v); }

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

}  // namespace

bool ground_routine(uint32_t fn) { return fn == g::entry_32d64 || fn == g::entry_32d72; }

Decoder::Decoder(const std::vector<uint8_t>& img) : image(img) {
    env.call_hook = [this](uint32_t addr) { hook(addr); };
}

int32_t Decoder::sh(uint32_t word) const { return int32_t(int16_t(word)) >> shift; }

// A word the game routines saw, back in model units: w x 2^shift.
Vec3 Decoder::point(uint32_t x, uint32_t y, uint32_t z) const {
    const int32_t k = int32_t(1) << shift;
    return {int32_t(int16_t(x)) * k, int32_t(int16_t(y)) * k, (int32_t(int16_t(z)) - kDepth) * k};
}

void Decoder::slot(uint32_t addr, uint32_t x, uint32_t y, uint32_t z) {
    ww(addr, uint32_t(sh(x)));
    ww(addr + 2, uint32_t(sh(y)));
    ww(addr + 4, uint32_t(sh(z) + kDepth));
}

void Decoder::reset_draw_state() {
    ww(kDrawState, 0x000F);
    ww(kDrawState + 2, 0xFFFF);
    ww(kDrawState + 4, 0);
    ww(kDrawState + 6, 0);
}

void Decoder::set_shift(uint32_t vertices, int32_t count, int words, int stride) {
    int32_t m = 0;
    for (int32_t i = 0; i < count; ++i)
        for (int k = 0; k < words; ++k) m = std::max(m, std::abs(int32_t(int16_t(rw(vertices + uint32_t(i * stride + 2 * k))))));
    shift = count <= 0 ? 0 : m <= 8000 ? 0 : m <= 16001 ? 1 : m <= 32003 ? 2 : m <= 64007 ? 3 : 4;
}

void Decoder::note(const std::string& text) {
    if (!recording || !lod) return;
    if (std::find(lod->notes.begin(), lod->notes.end(), text) == lod->notes.end()) lod->notes.push_back(text);
}

void Decoder::emit(Prim::Kind kind, std::vector<Vec3> points, bool forced) {
    if (!recording || !lod) return;
    const uint32_t w0 = rw(kDrawState), w1 = rw(kDrawState + 2), w2 = rw(kDrawState + 4), w3 = rw(kDrawState + 6);
    const uint32_t g = w0 & 15, c = rb(kDrawColourLow);
    uint32_t mask, xr, colour;
    if (forced) {
        mask = g;
        xr = 0;
        colour = g & ((w1 & 0x8000) ? c : (w1 & 0xFF));
    } else if (w1 & 0x8000) {
        mask = g;
        colour = (w2 & 1) ? 0 : g & c;
        xr = (w2 & 1) ? g : 0;
    } else if (w3 != 0) {
        mask = 15;
        colour = c & 15;
        xr = 0;
    } else {
        mask = g;
        xr = (w2 & 0xFF) & g;
        colour = (w1 & 0xFF) & g & ~xr;
    }
    if (current_op == kFlattenOp) flattened.push_back(uint32_t(lod->prims.size()));
    Prim p;
    p.kind = kind;
    p.colour = uint8_t(colour & 15);
    p.mask = uint8_t(mask & 15);
    p.xor_bits = uint8_t(xr & 15);
    p.points = std::move(points);
    lod->prims.push_back(std::move(p));
}

void Decoder::hook(uint32_t addr) {
    emu::Env& e = env;
    // The game's drawing routines never run here, so the hook answers for them as one that drew
    // would: D0 = 0 and N Z V C = 0 1 0 0, "drawn, go on". A handler whose last step is the
    // drawing call returns what that call left; without this answer its list would go on or end
    // on a stale D0 and flags.
    auto drawn = [&e] {
        e.d[0] = 0;
        e.ccr[0] = 0;
        e.ccr[1] = 1;
        e.ccr[2] = 0;
        e.ccr[3] = 0;
    };
    switch (addr) {
    case g::polygon_38c0a:
    case g::polygon_38c0c: {
        drawn();
        const int32_t n = rws(kPolygonBuffer + 2);
        if (n < 2 || n > 40) {
            note("bad polygon size");
            return;
        }
        std::vector<Vec3> pts;
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t v = kPolygonBuffer + 4 + 6 * uint32_t(i);
            pts.push_back(point(rw(v), rw(v + 2), rw(v + 4)));
        }
        emit(Prim::Kind::Polygon, std::move(pts), false);
        return;
    }
    case g::line_noclip_4397c:
    case g::line_43a56: {
        drawn();
        std::vector<Vec3> pts = {point(rw(kLineBuffer), rw(kLineBuffer + 2), rw(kLineBuffer + 4)),
                                 point(rw(kLineBuffer + 6), rw(kLineBuffer + 8), rw(kLineBuffer + 10))};
        emit(Prim::Kind::Line, std::move(pts), true);
        return;
    }
    case g::project_4389c:
    case g::project_438a0:
    case g::project_438a8:
    case g::project_438ac:
    case g::project_438b0:
    case g::project_438b4:
        emit(Prim::Kind::Dot, {point(e.d[0], e.d[1], e.d[2])}, true);
        e.d[0] = 1;
        return;
    case g::op_test_32ad2:
        if ((e.d[7] & 0x0C00) == 0 && (e.d[7] & 0x3000) != 0) e.a[2] += 2;
        e.d[7] &= 0xFFFF0000u;
        drawn();
        return;
    default:
        return;
    }
}

bool Decoder::op(uint16_t word, uint32_t& pos) {
    const uint32_t i = word & 0x3FFF;
    if (i > 308 || i % 4 != 0) {
        note("op word $" + hex(word));
        return false;
    }
    const uint32_t h = rl(kOpJumpTable + i);
    const emu::Handler fn = emu::op_at(h);
    if (!fn) {
        note("op $" + hex(h));
        return false;
    }
    env.a[2] = pos;
    env.a[6] = kFrame;
    env.a[7] = kStack;
    current_op = h;
    if (h == 0x335F8) note("animation state of op $335f8 unknown (state 0)");
    fn();
    current_op = 0;
    pos = env.a[2];
    return env.ccr[0] == env.ccr[2];
}

void Decoder::xform_full(int32_t count, uint16_t start) {
    const int32_t s = int16_t(start);
    const uint32_t src = mesh + 10 + uint32_t(s);
    for (int32_t i = 0; i < count; ++i) {
        if (compact) {
            const uint32_t v = src + 4 * uint32_t(i);
            slot(kScreenVertices + uint32_t(s + (s >> 1)) + 6 * uint32_t(i), rw(v), 0, rw(v + 2));
        } else {
            const uint32_t v = src + 6 * uint32_t(i);
            slot(kScreenVertices + uint32_t(s) + 6 * uint32_t(i), rw(v), rw(v + 2), rw(v + 4));
        }
    }
}

void Decoder::xform_distant(int32_t count, uint16_t start) {
    const int32_t s = int16_t(start);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = mesh + 6 + uint32_t(s) + 4 * uint32_t(i);
        slot(kScreenVertices + uint32_t(s + (s >> 1)) + 6 * uint32_t(i), rw(v), 0, rw(v + 2));
    }
}

void Decoder::extra_runs_3d(uint32_t data, uint32_t s) {
    uint32_t src = data;
    int32_t p0[3] = {0, 0, 0}, p1[3];
    auto read_slot = [](uint32_t a, int32_t out[3]) {
        for (int k = 0; k < 3; ++k) out[k] = rws(a + 2 * uint32_t(k)) * 256;
    };
    for (int group = 0; group < 64; ++group) {
        int32_t r = rws(src);
        src += 2;
        if (r < 0) return;
        slot(s, rw(src), rw(src + 2), rw(src + 4));
        src += 6;
        read_slot(s, p0);
        uint32_t c = s + 12, save = c;
        int32_t step = 12;
        for (int pass = 0; pass < 256; ++pass) {
            slot(c, rw(src), rw(src + 2), rw(src + 4));
            src += 6;
            read_slot(c, p1);
            const int32_t count = rws(src);
            src += 2;
            if (count > 1) {
                int32_t q[3], v[3];
                for (int k = 0; k < 3; ++k) {
                    const int32_t d = (p1[k] >> 4) - (p0[k] >> 4);
                    q[k] = d / count;
                    if (q[k] < -32768 || q[k] > 32767) q[k] = int16_t(uint16_t(d));
                    v[k] = (p0[k] >> 4) + q[k];
                }
                for (int32_t j = 0; j < count - 1; ++j) {
                    for (int k = 0; k < 3; ++k) {
                        ww(c + 2 * uint32_t(k), uint32_t(v[k] >> 4));
                        v[k] += q[k];
                    }
                    c += uint32_t(step);
                }
            }
            for (int k = 0; k < 3; ++k) {
                p0[k] = p1[k];
                ww(c + 2 * uint32_t(k), uint32_t(p1[k] >> 8));
            }
            c += uint32_t(step);
            if (--r > 0) continue;
            if (step < 0) break;
            const uint32_t x = rw(src);
            src += 2;
            save = c;
            if (x == 0) break;
            step = -12;
            c -= (x & 0x8000) ? 6 : 18;
            r = (x & 0x8000) ? int32_t(x & 0x7FFF) : int32_t(x);
        }
        if (rws(src) <= 0) return;
        s = save;
    }
}

void Decoder::flat_strips(uint32_t data, uint32_t s) {
    uint32_t src = data;
    for (int run = 0; run < 64; ++run) {
        const int32_t r = rws(src);
        if (r < 0) return;
        uint32_t delta[3];
        for (int k = 0; k < 3; ++k) delta[k] = rw(s - 6 + 2 * uint32_t(k)) - rw(s - 12 + 2 * uint32_t(k));
        uint32_t e = src + 2;
        for (int32_t i = 0; i < r; ++i) {
            slot(s, rw(e), 0, rw(e + 2));
            for (int k = 0; k < 3; ++k) ww(s + 6 + 2 * uint32_t(k), rw(s + 2 * uint32_t(k)) + delta[k]);
            s += 12;
            e += 4;
        }
        if (rw(e) & 0x8000) return;
        slot(s, rw(e + 2), 0, rw(e + 4));
        slot(s + 6, rw(e + 6), 0, rw(e + 8));
        s += 12;
        src = e + 10;
    }
}

void Decoder::collect_lists(uint32_t start, std::vector<uint32_t>& out) {
    std::vector<uint32_t> stack = {start};
    std::set<uint32_t> visited;
    auto add = [&out](uint32_t list) {
        if (std::find(out.begin(), out.end(), list) == out.end()) out.push_back(list);
    };
    while (!stack.empty() && visited.size() < 4096) {
        const uint32_t g = stack.back();
        if (!visited.insert(g).second) {
            stack.pop_back();
            continue;
        }
        uint32_t q = g;
        for (int words = 0; words < 256; ++words) {
            const uint32_t w = rw(q);
            const lp::Word kind = lp::kind(w);
            if (kind == lp::Word::Node) {
                // Both ways of a test, the true one walked first; a node without a test has one.
                const lp::Test test = lp::test(rw(q + 2));
                const uint32_t offsets = q + 4 + lp::data_bytes(test);
                if (test == lp::Test::Always) {
                    stack.back() = base + uint32_t(rws(offsets));
                    break;
                }
                stack.back() = base + uint32_t(rws(offsets + 2));
                stack.push_back(base + uint32_t(rws(offsets)));
                break;
            }
            if (kind == lp::Word::End) {
                stack.pop_back();
                break;
            }
            uint32_t at = q + 2;
            const uint32_t named = lp::address(w, base, at, rl);
            if (kind == lp::Word::Single) {
                add(named);
                stack.pop_back();
                break;
            }
            q = at;
            uint32_t t = named;
            for (int n = 0; n < 256; ++n) {
                const uint32_t x = rw(t);
                t += 2;
                add(lp::address(x, base, t, rl));
                if (lp::last_entry(x)) break;
            }
            if (lp::last_header(w)) {
                stack.pop_back();
                break;
            }
        }
    }
}

void Decoder::walk_list(uint32_t list, int32_t dist) {
    uint32_t k = list;
    for (int entries = 0; entries < 2000; ++entries) {
        const uint32_t w = rw(k);
        k += 2;
        uint32_t group;
        if (w & 0x8000) {
            if (w == 0xFFFF) {
                note("op $ffff in list");
                return;
            }
            if (!op(uint16_t(w), k) || (w & 0x4000)) return;
            continue;
        }
        if (w == 0x7FFF) {
            group = k;
        } else if (int32_t(w) < dist) {
            const uint32_t b = rw(k);
            if ((b & 0x8000) || int32_t(b) < dist) return;
            group = k + 2;
        } else {
            if (!(rw(k) & 0x8000)) return;
            group = k + 2;
        }
        const int32_t x = rws(group);
        uint32_t at = group + 2;
        if (x > 0) {
            xform_full(x, uint16_t(rw(group + 2)));
            at = group + 4;
        }
        const uint32_t opw = rw(at);
        k = at + 2;
        if (!op(uint16_t(opw), k) || (opw & 0x4000)) return;
    }
}

void Decoder::walk_ground(uint32_t stream, int32_t dist) {
    uint32_t k = stream;
    for (int entries = 0; entries < 2000; ++entries) {
        const uint32_t w = rw(k);
        k += 2;
        if (w & 0x8000) {
            if (w == 0xFFFF) return;
            if (!op(uint16_t(w), k) || (w & 0x4000)) return;
            continue;
        }
        uint32_t group;
        if (w == 0x7FFF) {
            group = k;
        } else {
            int32_t cur = int32_t(w);
            uint32_t p = k;
            bool linked_group = false;
            for (int links = 0; cur < dist;) {
                const uint32_t b = rw(p);
                if ((b & 0x8000) || int32_t(b) < dist) return;
                p = rl(p + 2);
                if (++links == 64 || b == 0x7FFF) {
                    linked_group = true;
                    break;
                }
                cur = int32_t(b);
            }
            // The distant renderer's layout: T2, the long link when T2 >= 0, then the group.
            group = linked_group ? p
                    : (rw(p) & 0x8000) ? p + native::render::kDistantSkipT2
                                       : p + native::render::kDistantSkipT2AndLink;
        }
        const int32_t x = rws(group);
        uint32_t at = group + 2;
        if (x != 0) {
            xform_distant(x, uint16_t(rw(group + 2)));
            at = group + 4;
        }
        const uint32_t opw = rw(at);
        k = at + 2;
        if (!op(uint16_t(opw), k) || (opw & 0x4000)) return;
    }
}

void Decoder::run(uint32_t entry, int32_t type, int32_t dist) {
    const uint32_t fn = rl(entry);
    base = rl(entry + 4);
    const uint32_t table = rl(entry + 8);
    const uint32_t number = uint32_t(type) & 0xFF, index = uint32_t(type) & 15;
    ww(kCurrentObjectNumber, number);
    ww(kCurrentObjectOffset, index * 512);
    const uint32_t record = kObjectTable + index * 512;
    for (uint32_t i = 0; i < 512; ++i) wb(record + i, 0);
    ww(record, 0x0040);
    ww(kUnitShift, 0);
    wl(kEyeOffsetLong, uint32_t(-100));
    ww(kPolygonBuffer, 0);
    for (uint32_t a = kFrame - 160; a < kFrame; ++a) wb(a, 0);
    ww(kFrameDist, uint32_t(dist));
    wl(kFrameBase, base);
    ww(kFrame - 8, 0);
    ww(kFrame - 6, 0);
    if (ground_routine(fn))
        run_ground(table, dist);
    else
        run_full(table, dist);
}

void Decoder::run_full(uint32_t table, int32_t dist) {
    uint32_t u = table, mesh_word = 0, ops = 0;
    for (int links = 0;; ++links) {
        if (links > 32) throw emu::DecodeError("LOD loop");
        const uint32_t w = rw(u);
        if (w & 0x8000) {
            mesh_word = w;
            ops = u + 2;
            break;
        }
        if (int32_t(w & 0x3FFF) > dist) {
            const uint32_t at = (w & 0x4000) ? u + 2 : u + 4;
            mesh_word = rw(at);
            ops = at + 2;
            break;
        }
        if (w & 0x4000) {
            u += 6;
            continue;
        }
        const uint32_t link = rw(u + 2);
        if (link & 0x8000) return;
        u = base + link;
    }
    if (mesh_word == 0xFFFF) return;
    mesh = base + (mesh_word & 0xFFF);
    wl(kModelMesh, mesh);
    wl(kModelOps, ops);
    lod->mesh = mesh;
    lod->ops = ops;

    mesh_flags = uint8_t(rb(mesh + 7));
    lod->flags = mesh_flags;
    compact = (mesh_flags & 3) == 2;
    const int32_t n = int32_t(rb(mesh + 8));
    lod->verts = n;
    const int32_t direct = (mesh_flags & 1) ? std::min(int32_t(rb(mesh + 9)), n) : n;
    set_shift(mesh + 10, n, compact ? 2 : 3, compact ? 4 : 6);
    for (uint32_t i = 0; i < 9; ++i) ww(kViewMatrix + 2 * i, i % 4 == 0 ? 0x0100 : 0);
    int32_t ymin = 0;
    if (!compact)
        for (int32_t i = 0; i < n; ++i) ymin = std::min(ymin, rws(mesh + 12 + 6 * uint32_t(i)));
    wl(kFrameFloor, uint32_t(((ymin >> shift) - 1) * 256));
    wl(g::object_eye_lx, 0);
    wl(g::object_eye_lz, 0x002EE000);
    std::vector<uint32_t> lists;
    collect_lists(ops, lists);

    const uint32_t record = kObjectTable + (rw(kCurrentObjectOffset) & 0xFFFF);
    const uint32_t stride = compact ? 4 : 6;
    for (int pass = 0; pass < 2; ++pass) {
        recording = pass == 1;
        xform_full(direct, 0);
        if ((mesh_flags & 1) && n > 0) {
            for (int32_t i = 0; i < std::min(n, 58); ++i) {
                const uint32_t v = mesh + 10 + stride * uint32_t(i);
                const uint32_t to = record + 164 + 6 * uint32_t(i);
                ww(to, uint32_t(sh(rw(v))));
                ww(to + 2, compact ? 0 : uint32_t(sh(rw(v + 2))));
                ww(to + 4, uint32_t(sh(rw(compact ? v + 2 : v + 4))));
            }
        } else if (!(mesh_flags & 1)) {
            const uint32_t data = mesh + 10 + uint32_t(n) * stride;
            const uint32_t first = kScreenVertices + 6 * uint32_t(n);
            if (!compact && (mesh_flags & 8)) extra_runs_3d(data, first);
            if (compact && (mesh_flags & 4)) flat_strips(data, first);
        }
        for (uint32_t list : lists) {
            reset_draw_state();
            walk_list(list, dist);
        }
    }
    recording = false;
    if (flattened.empty()) return;
    int32_t m = 0;
    for (size_t i = 0; i < lod->prims.size(); ++i) {
        if (std::find(flattened.begin(), flattened.end(), uint32_t(i)) != flattened.end()) continue;
        for (const Vec3& v : lod->prims[i].points) m = std::min(m, v.y);
    }
    for (uint32_t i : flattened)
        if (i < lod->prims.size())
            for (Vec3& v : lod->prims[i].points) v.y = m - 1;
}

void Decoder::run_ground(uint32_t table, int32_t dist) {
    uint32_t u = table, ops = 0;
    for (int links = 0;; ++links) {
        if (links > 32) throw emu::DecodeError("LOD loop");
        const uint32_t w = rw(u);
        if (w & 0x8000) {
            if (w == 0xFFFF) return;
            mesh = rl(u + 2);
            ops = u + 6;
            break;
        }
        if (int32_t(w) >= dist) {
            mesh = rl(u + 6);
            ops = u + 10;
            break;
        }
        const uint32_t next = rl(u + 2);
        if (next & 0x80000000u) return;
        u = next;
    }
    lod->mesh = mesh;
    lod->ops = ops;
    lod->flags = 2;
    mesh_flags = 2;
    compact = true;
    wl(kModelMesh, mesh);
    const int32_t v = rws(mesh);
    lod->verts = v;
    set_shift(mesh + 6, v, 2, 4);
    for (int pass = 0; pass < 2; ++pass) {
        recording = pass == 1;
        for (int32_t i = 0; i < v; ++i) {
            const uint32_t src = mesh + 6 + 4 * uint32_t(i);
            slot(kScreenVertices + 6 * uint32_t(i), rw(src), 0, rw(src + 2));
        }
        reset_draw_state();
        walk_ground(ops, dist);
    }
    recording = false;
}

}  // namespace mesh_viewer
