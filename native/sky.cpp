// The sky polygon: four fixed directions rotated by the view matrix, the game's crossing search
// for where the horizon meets the view's edges, and the polygon beyond the horizon assembled in
// fill2d_buffer from the two crossings and the view's corners.
#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"
#include "remaster/remaster.h"

namespace native {

namespace {

namespace g = game;
using alu68k::put;

constexpr uint32_t kPitchWord = g::view_pitch + 2;  // the low words of the view's pitch and bank
constexpr uint32_t kBankWord = g::view_bank + 2;
// The bank, pitch and pan tests compare signed words with this value.
constexpr int32_t kHalfTurn = 14400;

// fill2d_buffer starts with a word for the point count, followed by points of two words, x then y.
// The third point is therefore at 2 + 2 * 4 = 10.
constexpr uint32_t kPoints = g::fill2d_buffer + 2;
constexpr uint32_t kThirdPoint = g::fill2d_buffer + 10;

// A row sum >> 8 with the last bit shifted out added back to the low word.
uint32_t round8(uint32_t sum) {
    // Bit 7 is the last bit shifted out: $180 becomes 2, while $17F becomes 1.
    const uint32_t r = alu68k::asr<4>(sum, 8);
    return sum & 0x80 ? put<2>(r, r + 1) : r;
}

// fill2d_buffer is used twice: rotate_directions puts the rotated directions there, and assemble
// later writes the polygon over them. The crossing search has to run between the two. A1 is the
// write position that corner moves along.
struct Sky {
    Emu m;

    void corner(uint32_t x, uint32_t y) {
        m.w16(m.a(1), x);
        m.w16(m.a(1) + 2, y);
        m.a(1) += 4;
    }
    void top_left() { corner(0, 0); }
    void top_right() { corner(319, 0); }
    void bottom_left() { corner(0, 179); }
    void bottom_right() { corner(319, 179); }

    // Sets the point count and puts A1 back on the first point, so it comes before edge_points.
    void count(uint32_t c) {
        m.w16(g::fill2d_buffer, c);
        m.a(1) = kPoints;
    }
    // The polygon shrinks to the two edge points and the point written next.
    void triangle_cut() {
        // Corners written earlier stay in the buffer beyond the third point, but the count of 3
        // leaves them out.
        m.a(1) = g::fill2d_buffer;
        m.w16(m.a(1), 3);
        m.a(1) = kThirdPoint;
    }
    // The screen points of two edge_table entries, chosen by the crossing indices at offsets.
    void edge_points(uint32_t first, uint32_t second) {
        // An index selects an 8-byte table entry, so index 3 is at offset 24. The stored point is
        // mirrored on both axes: (0, 100) becomes (319, 79).
        m.set_w(0, m.u16(g::crossing_block + first));
        m.set_w(1, m.u16(g::crossing_block + second));
        m.a(0) = g::edge_table;
        m.set_w(0, m.d(0) << 3);
        m.set_w(1, m.d(1) << 3);
        const uint32_t e0 = m.a(0) + uint32_t(m.sw(0)), e1 = m.a(0) + uint32_t(m.sw(1));
        m.set_w(2, 319 - m.u16(e0));
        m.d(4) = 319;
        m.set_w(3, 179 - m.u16(e0 + 2));
        m.d(5) = 179;
        corner(m.d(2), m.d(3));
        m.set_w(4, 319 - m.u16(e1));
        m.set_w(5, 179 - m.u16(e1 + 2));
        corner(m.d(4), m.d(5));
    }
    bool b() {
        // Decides which side of the horizon line is filled when two crossings alone leave that
        // open.
        m.set_w(6, m.get(g::sky_corner_bits) & 2);
        return m.uw(6) != 0;
    }

    void rotate_directions() {
        // Each direction supplies x and z. Its y comes from camera_y >> 18, the same for all four,
        // so the horizon moves with height: -$400000 gives -16. The loop counter lives in the word
        // at A6 - 2 that run sets aside.
        m.a(1) = g::sky_directions;
        m.a(3) = g::fill2d_buffer;
        m.a(0) = m.fp(2);
        m.w16(m.a(0), 4);
        do {
            m.set_w(2, m.u16(m.a(1)));
            m.a(1) += 2;
            const uint32_t y = m.get(g::camera_y);
            m.d(3) = alu68k::swap(y);
            m.set_w(3, alu68k::asr<2>(m.d(3), 2));
            m.set_w(4, m.u16(m.a(1)));
            m.a(1) += 2;
            m.a(2) = m.a(4);
            // The first two matrix rows work on copies in D5..D7, as the direction is still
            // needed. The last row multiplies D2..D4 themselves, which is why y is worked out anew
            // in the next round.
            for (int row = 0; row < 2; ++row) {
                m.set_w(5, m.d(2));
                m.set_w(6, m.d(3));
                m.set_w(7, m.d(4));
                m.d(5) = alu68k::muls_w(m.d(5), m.u16(m.a(2)));
                m.d(6) = alu68k::muls_w(m.d(6), m.u16(m.a(2) + 2));
                m.d(7) = round8(alu68k::muls_w(m.d(7), m.u16(m.a(2) + 4)) + m.d(6) + m.d(5));
                m.w16(m.a(3), m.d(7));
                m.a(3) += 2;
                m.a(2) += 6;
            }
            m.d(2) = alu68k::muls_w(m.d(2), m.u16(m.a(2)));
            m.d(3) = alu68k::muls_w(m.d(3), m.u16(m.a(2) + 2));
            m.d(4) = round8(alu68k::muls_w(m.d(4), m.u16(m.a(2) + 4)) + m.d(3) + m.d(2));
            m.w16(m.a(3), m.d(4));
            // With the two steps of 2 above, this makes 32 bytes for each direction.
            m.a(3) += 28;
            m.set_w(3, m.d(4));
            m.w16(m.a(0), m.u16(m.a(0)) - 1);
        } while (m.s16(m.a(0)) > 0);
    }

    // The polygon for the crossing flags; false when there is none.
    bool assemble() {
        // Four flag words are followed by four edge_table indices, so flag n has its index at 8 +
        // 2n. Two crossings are needed for a horizon line. When it cuts off one corner, the
        // polygon is either the two edge points with the other three corners, or a triangle with
        // that single corner.
        m.a(1) = g::crossing_block;
        const bool f0 = m.u16(g::crossing_block) != 0, f1 = m.u16(g::crossing_block + 2) != 0;
        const bool f2 = m.u16(g::crossing_block + 4) != 0, f3 = m.u16(g::crossing_block + 6) != 0;
        constexpr uint32_t i0 = 8, i1 = 10, i2 = 12, i3 = 14;
        if (f1) {
            if (f3) {
                count(4);
                edge_points(i1, i3);
                bottom_right();
                bottom_left();
                // The bottom pair is kept only in the inside view with the corner bit set;
                // otherwise the top pair is written over it.
                if (m.get(g::outside_view) == 0 && b()) return true;
                m.a(1) = kThirdPoint;
                top_right();
                top_left();
                return true;
            }
            if (f0) {
                count(5);
                edge_points(i1, i0);
                top_right();
                bottom_right();
                bottom_left();
                if (!b()) {
                    triangle_cut();
                    top_left();
                }
                return true;
            }
            if (!f2) return false;
            count(5);
            edge_points(i1, i2);
            bottom_right();
            top_right();
            top_left();
            if (b()) {
                triangle_cut();
                bottom_left();
            }
            return true;
        }
        if (f0) {
            if (f3) {
                count(5);
                edge_points(i0, i3);
                bottom_right();
                bottom_left();
                top_left();
                if (!b()) {
                    triangle_cut();
                    top_right();
                }
                return true;
            }
            if (!f2) return false;
            count(4);
            edge_points(i0, i2);
            bottom_left();
            top_left();
            // The bank decides between left and right here: below the half turn, the right corners
            // replace the left ones.
            if (m.s16(kBankWord) < kHalfTurn) {
                m.a(1) = kThirdPoint;
                bottom_right();
                top_right();
            }
            return true;
        }
        if (!f2) {
            // The whole view, kept only when the view looks beyond the half turn.
            count(4);
            top_left();
            top_right();
            bottom_right();
            bottom_left();
            // Without a horizon line the view is all sky or has none. The points are written
            // either way, and the return value decides whether they count.
            m.set_w(0, m.get(g::outside_view) ? uint16_t(m.get(g::pan_angle)) : m.u16(kPitchWord));
            return m.sw(0) > kHalfTurn;
        }
        if (!f3) return false;
        count(5);
        edge_points(i2, i3);
        top_right();
        top_left();
        bottom_left();
        if (b()) {
            triangle_cut();
            bottom_right();
        }
        return true;
    }

    void run(uint32_t matrix) {
        // A4 keeps the matrix start, from which A2 is reset for each direction.
        m.a(2) = m.a(4) = matrix;
        m.push32(m.a(6));  // LINK A6,#-2
        m.a(6) = m.a(7);
        m.a(7) -= 2;
        rotate_directions();
        m.a(4) = g::crossing_block;
        // Clears all 16 bytes of flags and indices, so that no crossing of an earlier call is
        // taken for a new one.
        for (int i = 0; i < 3; ++i) {
            m.w32(m.a(4), 0);
            m.a(4) += 4;
        }
        m.w32(m.a(4), 0);
        m.call(g::crossing_search_43364);
        const bool built = assemble();
        // draw_state is changed only when there is a polygon.
        if (built) {
            m.w16(g::draw_state, 1);
            m.w16(g::draw_state + 2, 1);
            m.w16(g::draw_state + 4, 0);
            m.w16(g::draw_state + 6, 0);
        }
        m.set(g::sky_built, built ? 1 : 0);
        // The caller sees success as D0 = 0 with Z set, and failure as D0 = 1 with Z clear.
        m.d(0) = built ? 0 : 1;
        m.set_nzvc(0, built, 0, 0);
        // Drops the counter word, then restores the caller's A6.
        m.a(7) = m.a(6);
        m.a(6) = m.pop32();
        remaster::sky_quad_done(built);
    }
};

// The sky polygon for view_matrix.
void sky_42f6a() { Sky().run(g::view_matrix); }
// The sky polygon for the second view matrix.
void sky_42f62() { Sky().run(g::attitude_matrix); }

}  // namespace

VORN_NATIVE_ASM(g::sky_42f62, sky_42f62, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::sky_42f6a, sky_42f6a, kVerifiable | kReturnsValue);

}  // namespace native
