// The model decoder (see decoder.h).
#include "mesh_viewer/decoder.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "native/game.h"
#include "native/list_program.h"
#include "native/records.h"
#include "native/render_frame.h"

namespace mesh_viewer {

namespace {

namespace g = native::game;
namespace lp = native::list_program;
namespace obj = native::obj;
namespace frame = native::render::frame;

// The handler frame: A6 during every handler, and the stack below it.
constexpr uint32_t kFrame = 0x6F000;
// Loaded into A7 before each handler call, so whatever one handler leaves on the stack does not
// carry over to the next.
constexpr uint32_t kStack = 0x6FF00;
// Depth added to every vertex so that it lies in front of the viewer.
constexpr int32_t kDepth = 12000;

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    return buf;
}

}  // namespace

// These entry points send a model to run_ground, whose level-of-detail table and mesh layout
// differ from those run_full reads.
bool ground_routine(uint32_t fn) { return fn == g::entry_32d64 || fn == g::entry_32d72; }

// The hook captures this, so a copied or moved Decoder would still report to the object it was
// copied from; keep the instance in place while its environment is in use.
Decoder::Decoder(const std::vector<uint8_t>& img) : image(img) {
    env.call_hook = [this](uint32_t addr) { hook(addr); };
}

// Takes the low 16 bits as signed before shifting, so negative coordinates keep their sign: with
// shift 1, 0xC180 (-16000) gives -8000.
int32_t Decoder::sh(uint32_t word) const { return int32_t(int16_t(word)) >> shift; }

// A word the game routines saw, back in model units: w x 2^shift.
Vec3 Decoder::point(uint32_t x, uint32_t y, uint32_t z) const {
    // Undoes slot(): kDepth was added after the shift, so it comes off z before the scaling. Bits
    // the shift dropped do not return: with shift 1, 16001 is stored as 8000 and comes back as
    // 16000.
    const int32_t k = int32_t(1) << shift;
    return {int32_t(int16_t(x)) * k, int32_t(int16_t(y)) * k, (int32_t(int16_t(z)) - kDepth) * k};
}

// Writes one six-byte screen vertex: x, y, z as scaled words. set_shift must have run for the mesh
// first, because the shift keeps z plus kDepth inside a signed word: a coordinate of 8000 gives
// 20000.
void Decoder::slot(uint32_t addr, uint32_t x, uint32_t y, uint32_t z) {
    emu::EnvAccess m;
    m.w16(addr, uint32_t(sh(x)));
    m.w16(addr + 2, uint32_t(sh(y)));
    m.w16(addr + 4, uint32_t(sh(z) + kDepth));
}

// Selects all four planes and sets bit 15 of the second word, so emit() takes its colour from
// draw_colour with no XOR. It runs before each list, so state set by one list does not leak into
// the next.
void Decoder::reset_draw_state() {
    emu::EnvAccess m;
    m.w16(g::draw_state, 0x000F);
    m.w16(g::draw_state + 2, 0xFFFF);
    m.w16(g::draw_state + 4, 0);
    m.w16(g::draw_state + 6, 0);
}

// Picks the smallest shift that brings the largest coordinate down to 8000. Each limit is 8000 x
// 2^k plus the remainder the shift discards: 16001 >> 1 is still 8000, while 20000 needs shift 2
// and becomes 5000. An empty mesh gets 0.
void Decoder::set_shift(uint32_t vertices, int32_t count, int words, int stride) {
    emu::EnvAccess m;
    int32_t top = 0;
    for (int32_t i = 0; i < count; ++i)
        for (int k = 0; k < words; ++k) top = std::max(top, std::abs(m.s16(vertices + uint32_t(i * stride + 2 * k))));
    shift = count <= 0 ? 0 : top <= 8000 ? 0 : top <= 16001 ? 1 : top <= 32003 ? 2 : top <= 64007 ? 3 : 4;
}

// Notes are kept only in the recording pass, and each text once per level of detail, however often
// a list runs into the same problem.
void Decoder::note(const std::string& text) {
    if (!recording || !lod) return;
    if (std::find(lod->notes.begin(), lod->notes.end(), text) == lod->notes.end()) lod->notes.push_back(text);
}

// Reduces the draw state to three plane sets: the planes written (mask), the planes inverted
// (xor_bits) and the value for the rest (colour). Outside the recording pass it does nothing, so
// the dry pass can run the same handlers without adding primitives.
void Decoder::emit(Prim::Kind kind, std::vector<Vec3> points, bool forced) {
    if (!recording || !lod) return;
    emu::EnvAccess m;
    const uint32_t w0 = m.u16(g::draw_state), w1 = m.u16(g::draw_state + 2);
    const uint32_t w2 = m.u16(g::draw_state + 4), w3 = m.u16(g::draw_state + 6);
    // the planes drawn, and the low byte of draw_colour
    const uint32_t planes = w0 & 15, c = m.u8(g::draw_colour + 1);
    uint32_t mask, xr, colour;
    // Lines and dots come in forced: they ignore the XOR and all-plane settings and take a plain
    // colour, from draw_colour when bit 15 of w1 is set, otherwise from the low byte of w1.
    if (forced) {
        mask = planes;
        xr = 0;
        colour = planes & ((w1 & 0x8000) ? c : (w1 & 0xFF));
    } else if (w1 & 0x8000) {
        // Bit 0 of w2 turns the fill into an inversion of the selected planes, and draw_colour is
        // then ignored.
        mask = planes;
        colour = (w2 & 1) ? 0 : planes & c;
        xr = (w2 & 1) ? planes : 0;
    } else if (w3 != 0) {
        // A nonzero w3 writes all four planes, whatever planes w0 selects.
        mask = 15;
        colour = c & 15;
        xr = 0;
    } else {
        // Planes named in w2 are inverted and removed from the colour: with planes 15, w1 = 5 and
        // w2 = 3, xr is 3 and colour is 4.
        mask = planes;
        xr = (w2 & 0xFF) & planes;
        colour = (w1 & 0xFF) & planes & ~xr;
    }
    // Must come before the push_back below: the current size is the index the new primitive will
    // get. run_full uses these indices to move the primitives once all lists are done.
    if (current_op == g::op_33936) flattened.push_back(uint32_t(lod->prims.size()));
    Prim p;
    p.kind = kind;
    p.colour = uint8_t(colour & 15);
    p.mask = uint8_t(mask & 15);
    p.xor_bits = uint8_t(xr & 15);
    p.points = std::move(points);
    lod->prims.push_back(std::move(p));
}

void Decoder::hook(uint32_t addr) {
    emu::EnvAccess m;
    // The game's drawing routines never run here, so the hook answers for them as one that drew
    // would: D0 = 0 and N Z V C = 0 1 0 0, "drawn, go on". A handler whose last step is the
    // drawing call returns what that call left; without this answer its list would go on or end
    // on a stale D0 and flags.
    auto drawn = [&m] { m.go_on(); };
    switch (addr) {
    case g::polygon_38c0a:
    case g::polygon_38c0c: {
        drawn();
        const int32_t n = m.s16(g::polygon_buffer + 2);
        // The call has already been answered as drawn, so a bad count loses this polygon but does
        // not stop the list.
        if (n < 2 || n > 40) {
            note("bad polygon size");
            return;
        }
        std::vector<Vec3> pts;
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t v = g::polygon_vertices + 6 * uint32_t(i);
            pts.push_back(point(m.u16(v), m.u16(v + 2), m.u16(v + 4)));
        }
        emit(Prim::Kind::Polygon, std::move(pts), false);
        return;
    }
    case g::line_noclip_4397c:
    case g::line_43a56: {
        drawn();
        const uint32_t l = g::line_buffer;
        std::vector<Vec3> pts = {point(m.u16(l), m.u16(l + 2), m.u16(l + 4)),
                                 point(m.u16(l + 6), m.u16(l + 8), m.u16(l + 10))};
        emit(Prim::Kind::Line, std::move(pts), true);
        return;
    }
    case g::project_4389c:
    case g::project_438a0:
    case g::project_438a8:
    case g::project_438ac:
    case g::project_438b0:
    case g::project_438b4:
        // The point is passed in D0 to D2, so it has to be read before D0 is overwritten with the
        // result below.
        emit(Prim::Kind::Dot, {point(m.d(0), m.d(1), m.d(2))}, true);
        m.d(0) = 1;
        return;
    case g::op_test_32ad2:
        // A2 is the list position that op() reads back, so adding 2 makes the walk skip one word.
        // That happens only when D7 has both 0x0C00 bits clear and at least one 0x3000 bit set.
        if ((m.d(7) & 0x0C00) == 0 && (m.d(7) & 0x3000) != 0) m.a(2) += 2;
        m.set_w(7, 0);
        drawn();
        return;
    default: return;
    }
}

// Runs the handler an op word selects, with A2 at its operands, and stores A2 back in pos so the
// caller resumes after whatever the handler consumed. False means the list ends, either because
// the word has no usable handler or because the handler said so.
bool Decoder::op(uint16_t word, uint32_t& pos) {
    emu::EnvAccess m;
    const uint32_t i = lp::op_offset(word);
    // The jump table holds longs, so valid offsets are multiples of 4 from 0 to 308, which makes
    // 78 entries.
    if (i > 308 || i % 4 != 0) {
        note("op word $" + hex(word));
        return false;
    }
    const uint32_t h = m.u32(g::op_jump_table + i);
    const emu::Handler fn = emu::op_at(h);
    if (!fn) {
        note("op $" + hex(h));
        return false;
    }
    m.a(2) = pos;
    m.a(6) = kFrame;
    m.a(7) = kStack;
    // Set only while the handler runs, so that emit(), reached through the hook, can tell which op
    // is drawing.
    current_op = h;
    if (h == g::op_335f8) note("animation state of op $335f8 unknown (state 0)");
    fn();
    current_op = 0;
    pos = m.a(2);
    // N equal to V is the 68000 "greater or equal" condition. The hook's "drawn" answer leaves
    // both clear, which means go on.
    return m.n() == m.v();
}

// Transforms count vertices beginning at byte offset start. Screen vertices take six bytes, so for
// four-byte compact vertices the offset grows by half: start 8 is vertex 2 and lands at byte 12.
// Compact vertices hold only x and z, and y becomes 0.
void Decoder::xform_full(int32_t count, uint16_t start) {
    emu::EnvAccess m;
    const int32_t s = int16_t(start);
    const uint32_t src = mesh + 10 + uint32_t(s);
    for (int32_t i = 0; i < count; ++i) {
        if (compact) {
            const uint32_t v = src + 4 * uint32_t(i);
            slot(g::screen_vertices + uint32_t(s + (s >> 1)) + 6 * uint32_t(i), m.u16(v), 0, m.u16(v + 2));
        } else {
            const uint32_t v = src + 6 * uint32_t(i);
            slot(g::screen_vertices + uint32_t(s) + 6 * uint32_t(i), m.u16(v), m.u16(v + 2), m.u16(v + 4));
        }
    }
}

// The counterpart of xform_full for ground meshes: the vertices follow a six-byte header instead
// of ten and are always x, z pairs.
void Decoder::xform_distant(int32_t count, uint16_t start) {
    emu::EnvAccess m;
    const int32_t s = int16_t(start);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = mesh + 6 + uint32_t(s) + 4 * uint32_t(i);
        slot(g::screen_vertices + uint32_t(s + (s >> 1)) + 6 * uint32_t(i), m.u16(v), 0, m.u16(v + 2));
    }
}

// Builds further vertices as interpolated runs. Each group starts with a segment count and a first
// point, followed by an end point and a step count per segment. The outward run fills every second
// slot, and an optional return run fills the slots between. The fixed loop limits stop data that
// has no terminator.
void Decoder::extra_runs_3d(uint32_t data, uint32_t s) {
    emu::EnvAccess m;
    uint32_t src = data;
    int32_t p0[3] = {0, 0, 0}, p1[3];
    auto read_slot = [&m](uint32_t a, int32_t out[3]) {
        for (int k = 0; k < 3; ++k) out[k] = m.s16(a + 2 * uint32_t(k)) * 256;
    };
    for (int group = 0; group < 64; ++group) {
        int32_t r = m.s16(src);
        src += 2;
        if (r < 0) return;
        slot(s, m.u16(src), m.u16(src + 2), m.u16(src + 4));
        src += 6;
        read_slot(s, p0);
        uint32_t c = s + 12, save = c;
        int32_t step = 12;
        for (int pass = 0; pass < 256; ++pass) {
            // The end point goes through slot() only to be scaled and read back as p1. When count
            // is above 1, the first interpolated point then overwrites it, and it is written again
            // at its final place after the loop.
            slot(c, m.u16(src), m.u16(src + 2), m.u16(src + 4));
            src += 6;
            read_slot(c, p1);
            const int32_t count = m.s16(src);
            src += 2;
            if (count > 1) {
                int32_t q[3], v[3];
                for (int k = 0; k < 3; ++k) {
                    // Works in sixteenths of a unit. From 0 to 100 with count 4, d is 1600 and q
                    // is 400, so the points in between come out as 25, 50 and 75.
                    const int32_t d = (p1[k] >> 4) - (p0[k] >> 4);
                    q[k] = d / count;
                    // A 68000 DIVS that overflows leaves its destination unchanged, so the low
                    // word of the difference takes the place of the quotient.
                    if (q[k] < -32768 || q[k] > 32767) q[k] = int16_t(uint16_t(d));
                    v[k] = (p0[k] >> 4) + q[k];
                }
                for (int32_t j = 0; j < count - 1; ++j) {
                    for (int k = 0; k < 3; ++k) {
                        m.w16(c + 2 * uint32_t(k), uint32_t(v[k] >> 4));
                        v[k] += q[k];
                    }
                    c += uint32_t(step);
                }
            }
            for (int k = 0; k < 3; ++k) {
                p0[k] = p1[k];
                m.w16(c + 2 * uint32_t(k), uint32_t(p1[k] >> 8));
            }
            c += uint32_t(step);
            if (--r > 0) continue;
            if (step < 0) break;
            const uint32_t x = m.u16(src);
            src += 2;
            // Remembers the first slot past the outward run, because the return run moves c
            // backwards and the next group must start here.
            save = c;
            if (x == 0) break;
            step = -12;
            // c is 12 past the last point written. Going back 6 starts the return in the slot just
            // after that point, going back 18 in the slot just before it. With the last point in
            // slot 4, c is at slot 6 and the return starts at slot 5 or slot 3.
            c -= (x & 0x8000) ? 6 : 18;
            r = (x & 0x8000) ? int32_t(x & 0x7FFF) : int32_t(x);
        }
        // Only peeks at the word: if it is positive, the next group reads it again as its segment
        // count.
        if (m.s16(src) <= 0) return;
        s = save;
    }
}

// Extends a strip of vertex pairs. The offset between the two vertices just before s is added to
// each new vertex to make its partner: after a pair at x 100 and 140, a new x of 300 gets a
// partner at 340. Those two vertices must therefore be in place before the call.
void Decoder::flat_strips(uint32_t data, uint32_t s) {
    emu::EnvAccess m;
    uint32_t src = data;
    for (int run = 0; run < 64; ++run) {
        const int32_t r = m.s16(src);
        if (r < 0) return;
        uint32_t delta[3];
        for (int k = 0; k < 3; ++k) delta[k] = m.u16(s - 6 + 2 * uint32_t(k)) - m.u16(s - 12 + 2 * uint32_t(k));
        uint32_t e = src + 2;
        for (int32_t i = 0; i < r; ++i) {
            slot(s, m.u16(e), 0, m.u16(e + 2));
            for (int k = 0; k < 3; ++k) m.w16(s + 6 + 2 * uint32_t(k), m.u16(s + 2 * uint32_t(k)) + delta[k]);
            s += 12;
            e += 4;
        }
        // Bit 15 ends the strips. Otherwise two explicit vertices follow, and the next run takes
        // its offset from them.
        if (m.u16(e) & 0x8000) return;
        slot(s, m.u16(e + 2), 0, m.u16(e + 4));
        slot(s + 6, m.u16(e + 6), 0, m.u16(e + 8));
        s += 12;
        src = e + 10;
    }
}

// Gathers the lists reachable from start, each once, in the order found. Tests are not evaluated,
// so lists on both sides of a branch are included. The visited set stops loops between nodes and
// avoids walking shared ones again.
void Decoder::collect_lists(uint32_t start, std::vector<uint32_t>& out) {
    emu::EnvAccess m;
    std::vector<uint32_t> stack = {start};
    std::set<uint32_t> visited;
    auto read_long = [&m](uint32_t a) { return m.u32(a); };
    auto add = [&out](uint32_t list) {
        if (std::find(out.begin(), out.end(), list) == out.end()) out.push_back(list);
    };
    while (!stack.empty() && visited.size() < 4096) {
        const uint32_t here = stack.back();
        if (!visited.insert(here).second) {
            stack.pop_back();
            continue;
        }
        uint32_t q = here;
        // If the limit runs out without an end, here stays on the stack and the visited check
        // drops it in the next round.
        for (int words = 0; words < 256; ++words) {
            const uint32_t w = m.u16(q);
            const lp::Word kind = lp::kind(w);
            if (kind == lp::Word::Node) {
                // Both ways of a test, the true one walked first; a node without a test has one.
                const lp::Test test = lp::test(m.u16(q + 2));
                const uint32_t offsets = q + 4 + lp::data_bytes(test);
                if (test == lp::Test::Always) {
                    stack.back() = base + uint32_t(m.s16(offsets));
                    break;
                }
                // The current node is replaced, not kept, because it is finished; the other branch
                // is pushed above it and is therefore walked first.
                stack.back() = base + uint32_t(m.s16(offsets + 2));
                stack.push_back(base + uint32_t(m.s16(offsets)));
                break;
            }
            if (kind == lp::Word::End) {
                stack.pop_back();
                break;
            }
            uint32_t at = q + 2;
            const uint32_t named = lp::address(w, base, at, read_long);
            if (kind == lp::Word::Single) {
                add(named);
                stack.pop_back();
                break;
            }
            q = at;
            uint32_t t = named;
            for (int n = 0; n < 256; ++n) {
                const uint32_t x = m.u16(t);
                t += 2;
                add(lp::address(x, base, t, read_long));
                if (lp::last_entry(x)) break;
            }
            if (lp::last_header(w)) {
                stack.pop_back();
                break;
            }
        }
    }
}

// Walks one list of op words and distance-limited groups. A group with limits w and b is drawn
// when w < dist <= b; with b negative, when dist <= w. For 1000 and 3000, a dist of 2000 draws,
// while 500 or 4000 ends the whole list, not just the group.
void Decoder::walk_list(uint32_t list, int32_t dist) {
    emu::EnvAccess m;
    uint32_t k = list;
    for (int entries = 0; entries < 2000; ++entries) {
        const uint32_t w = m.u16(k);
        k += 2;
        uint32_t group;
        if (lp::is_op(w)) {
            if (lp::op_fault(w)) {
                note("op $ffff in list");
                return;
            }
            if (!op(uint16_t(w), k) || lp::last_op(w)) return;
            continue;
        }
        if (lp::always(w)) {
            group = k;
        } else if (int32_t(w) < dist) {
            const int32_t b = m.s16(k);
            if (b < 0 || b < dist) return;
            group = k + 2;
        } else {
            if (m.s16(k) >= 0) return;
            group = k + 2;
        }
        const int32_t x = m.s16(group);
        uint32_t at = group + 2;
        // A positive count is followed by a start offset, and those vertices must be transformed
        // before the group's op uses them. Otherwise the word after the count is already the op.
        if (x > 0) {
            xform_full(x, uint16_t(m.u16(group + 2)));
            at = group + 4;
        }
        const uint32_t opw = m.u16(at);
        k = at + 2;
        if (!op(uint16_t(opw), k) || lp::last_op(opw)) return;
    }
}

// Like walk_list, but a group whose first limit is below dist is reached through a long link. For
// limits 1000 and 3000 with dist 2000, the link is followed and cur becomes 3000, which ends the
// search; a dist of 4000 ends the stream.
void Decoder::walk_ground(uint32_t stream, int32_t dist) {
    emu::EnvAccess m;
    uint32_t k = stream;
    for (int entries = 0; entries < 2000; ++entries) {
        const uint32_t w = m.u16(k);
        k += 2;
        if (lp::is_op(w)) {
            if (lp::op_fault(w)) return;
            if (!op(uint16_t(w), k) || lp::last_op(w)) return;
            continue;
        }
        uint32_t group;
        if (lp::always(w)) {
            group = k;
        } else {
            int32_t cur = int32_t(w);
            uint32_t p = k;
            bool linked_group = false;
            for (int links = 0; cur < dist;) {
                const int32_t b = m.s16(p);
                if (b < 0 || b < dist) return;
                p = m.u32(p + 2);
                if (++links == 64 || lp::always(uint32_t(b))) {
                    linked_group = true;
                    break;
                }
                cur = int32_t(b);
            }
            // The distant renderer's layout: T2, the long link when T2 >= 0, then the group.
            group = linked_group ? p : m.s16(p) < 0 ? p + lp::kDistantSkipT2 : p + lp::kDistantSkipT2AndLink;
        }
        const int32_t x = m.s16(group);
        uint32_t at = group + 2;
        // Any nonzero count, even a negative one, has a start offset after it that must be stepped
        // over; xform_distant does nothing for a negative count.
        if (x != 0) {
            xform_distant(x, uint16_t(m.u16(group + 2)));
            at = group + 4;
        }
        const uint32_t opw = m.u16(at);
        k = at + 2;
        if (!op(uint16_t(opw), k) || lp::last_op(opw)) return;
    }
}

// Prepares the emulated memory the handlers read, then decodes one model at distance dist. The
// entry holds three longs: the routine, the base address for relative offsets, and the
// level-of-detail table.
void Decoder::run(uint32_t entry, int32_t type, int32_t dist) {
    emu::EnvAccess m;
    const uint32_t fn = m.u32(entry);
    base = m.u32(entry + 4);
    const uint32_t table = m.u32(entry + 8);
    // The record index is the low four bits of the number: type 0x23 is object 0x23 using record
    // 3.
    const uint32_t number = uint32_t(type) & 0xFF, index = uint32_t(type) & 15;
    m.w16(g::current_object_number, number);
    m.set(g::current_object_offset, index * g::object_record_size);
    const uint32_t record = obj::record(index);
    // Clears what an earlier model left in the record, before the active flag is set, so handlers
    // start from zero state.
    for (uint32_t i = 0; i < g::object_record_size; ++i) m.w8(record + i, 0);
    m.w16(record + obj::flags01, obj::kActiveW);
    m.set(g::unit_shift, 0);
    m.set(g::eye_offset_vertical, uint32_t(-100));
    m.w16(g::polygon_buffer, 0);
    // Clears the handlers' locals below A6; the frame fields written next lie in this area, so the
    // order matters.
    for (uint32_t a = kFrame - 160; a < kFrame; ++a) m.w8(a, 0);
    m.w16(kFrame - frame::kDetail, uint32_t(dist));
    m.w32(kFrame - frame::kBase, base);
    m.w16(kFrame - frame::kVertexShift, 0);
    m.w16(kFrame - frame::kResidual, 0);
    if (ground_routine(fn)) run_ground(table, dist);
    else run_full(table, dist);
}

// Chooses the level of detail, loads its vertices and runs its lists. Bit 15 marks a final entry
// that is itself the mesh word; otherwise the low 14 bits are a limit that must exceed dist. For
// 0x47D0 the limit is 2000: dist 1500 takes the entry, dist 2000 moves on.
void Decoder::run_full(uint32_t table, int32_t dist) {
    emu::EnvAccess m;
    uint32_t u = table, mesh_word = 0, ops = 0;
    for (int links = 0;; ++links) {
        if (links > 32) throw emu::DecodeError("LOD loop");
        const uint32_t w = m.u16(u);
        if (w & 0x8000) {
            mesh_word = w;
            ops = u + 2;
            break;
        }
        if (int32_t(w & 0x3FFF) > dist) {
            // With bit 14 clear, a link word sits between the limit and the mesh word; with it
            // set, there is no link and the next entry follows six bytes on.
            const uint32_t at = (w & 0x4000) ? u + 2 : u + 4;
            mesh_word = m.u16(at);
            ops = at + 2;
            break;
        }
        if (w & 0x4000) {
            u += 6;
            continue;
        }
        const uint32_t link = m.u16(u + 2);
        if (link & 0x8000) return;
        u = base + link;
    }
    if (mesh_word == 0xFFFF) return;
    mesh = base + (mesh_word & 0xFFF);
    m.set(g::model_mesh, mesh);
    m.set(g::model_ops, ops);
    lod->mesh = mesh;
    lod->ops = ops;

    mesh_flags = uint8_t(m.u8(mesh + 7));
    lod->flags = mesh_flags;
    compact = (mesh_flags & 3) == 2;
    const int32_t n = int32_t(m.u8(mesh + 8));
    lod->verts = n;
    const int32_t direct = (mesh_flags & 1) ? std::min(int32_t(m.u8(mesh + 9)), n) : n;
    // Measures all n vertices, not only the direct ones, because groups in the lists can transform
    // the rest later with the same shift.
    set_shift(mesh + 10, n, compact ? 2 : 3, compact ? 4 : 6);
    for (uint32_t i = 0; i < 9; ++i) m.w16(g::view_matrix + 2 * i, i % 4 == 0 ? 0x0100 : 0);
    int32_t ymin = 0;
    if (!compact)
        for (int32_t i = 0; i < n; ++i) ymin = std::min(ymin, m.s16(mesh + 12 + 6 * uint32_t(i)));
    // The camera height, below the model's lowest point.
    m.w32(kFrame - frame::kCameraY, uint32_t(((ymin >> shift) - 1) * 256));
    m.set(g::object_eye_lx, 0);
    m.set(g::object_eye_lz, 0x002EE000);
    std::vector<uint32_t> lists;
    collect_lists(ops, lists);

    const uint32_t record = g::object_table + uint16_t(m.get(g::current_object_offset));
    const uint32_t stride = compact ? 4 : 6;
    // The lists run twice and only the second run records. Emulated memory is not cleared in
    // between, so vertices that a later list computes are already there when an earlier list needs
    // them.
    for (int pass = 0; pass < 2; ++pass) {
        recording = pass == 1;
        xform_full(direct, 0);
        if ((mesh_flags & 1) && n > 0) {
            // These copies in the object record are scaled like screen vertices but carry no
            // kDepth, and they stop at kModelVertices.
            for (int32_t i = 0; i < std::min(n, int32_t(obj::kModelVertices)); ++i) {
                const uint32_t v = mesh + 10 + stride * uint32_t(i);
                const uint32_t to = record + obj::model_state + 6 * uint32_t(i);
                m.w16(to, uint32_t(sh(m.u16(v))));
                m.w16(to + 2, compact ? 0 : uint32_t(sh(m.u16(v + 2))));
                m.w16(to + 4, uint32_t(sh(m.u16(compact ? v + 2 : v + 4))));
            }
        } else if (!(mesh_flags & 1)) {
            const uint32_t data = mesh + 10 + uint32_t(n) * stride;
            const uint32_t first = g::screen_vertices + 6 * uint32_t(n);
            if (!compact && (mesh_flags & 8)) extra_runs_3d(data, first);
            if (compact && (mesh_flags & 4)) flat_strips(data, first);
        }
        for (uint32_t list : lists) {
            reset_draw_state();
            walk_list(list, dist);
        }
    }
    recording = false;
    // Primitives drawn by op_33936 are laid flat just under the model. The lowest y comes from the
    // other primitives and is at most 0: if it is -250, the flattened points go to -251.
    if (flattened.empty()) return;
    int32_t lowest = 0;
    for (size_t i = 0; i < lod->prims.size(); ++i) {
        if (std::find(flattened.begin(), flattened.end(), uint32_t(i)) != flattened.end()) continue;
        for (const Vec3& v : lod->prims[i].points) lowest = std::min(lowest, v.y);
    }
    for (uint32_t i : flattened)
        if (i < lod->prims.size())
            for (Vec3& v : lod->prims[i].points) v.y = lowest - 1;
}

// Ground tables use absolute long addresses instead of offsets from base, and an entry is taken
// when its limit equals dist, where run_full would move on. 0xFFFF or a link with bit 31 set means
// nothing is drawn at this distance.
void Decoder::run_ground(uint32_t table, int32_t dist) {
    emu::EnvAccess m;
    uint32_t u = table, ops = 0;
    for (int links = 0;; ++links) {
        if (links > 32) throw emu::DecodeError("LOD loop");
        const uint32_t w = m.u16(u);
        if (w & 0x8000) {
            if (w == 0xFFFF) return;
            mesh = m.u32(u + 2);
            ops = u + 6;
            break;
        }
        if (int32_t(w) >= dist) {
            mesh = m.u32(u + 6);
            ops = u + 10;
            break;
        }
        const uint32_t next = m.u32(u + 2);
        if (next & 0x80000000u) return;
        u = next;
    }
    lod->mesh = mesh;
    lod->ops = ops;
    lod->flags = 2;
    mesh_flags = 2;
    compact = true;
    m.set(g::model_mesh, mesh);
    const int32_t v = m.s16(mesh);
    lod->verts = v;
    set_shift(mesh + 6, v, 2, 4);
    // Two passes as in run_full. The vertices are loaded again each time because groups in the
    // stream can overwrite their slots.
    for (int pass = 0; pass < 2; ++pass) {
        recording = pass == 1;
        for (int32_t i = 0; i < v; ++i) {
            const uint32_t src = mesh + 6 + 4 * uint32_t(i);
            slot(g::screen_vertices + 6 * uint32_t(i), m.u16(src), 0, m.u16(src + 2));
        }
        reset_draw_state();
        walk_ground(ops, dist);
    }
    recording = false;
}

}  // namespace mesh_viewer
