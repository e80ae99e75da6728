// The sky polygon: four fixed directions rotated by the view matrix, the game's crossing search
// for where the horizon meets the view's edges, and the polygon beyond the horizon assembled in
// fill2d_buffer from the two crossings and the view's corners.
#include <cstdint>

#include "native/alu68k.h"
#include "native/game.h"
#include "native/model_access.h"
#include "native/native.h"
#include "remaster/remaster.h"

namespace native {

namespace {

namespace g = game;
using alu68k::put;

constexpr uint32_t kDirections = 0x42F38;      // four (x, z) word pairs of the game
constexpr uint32_t kCrossingSearch = 0x43364;  // the game's search: fills the crossing block
constexpr uint32_t kCrossing = 0x63B44;        // flag words F0..F3, then edge indices I0..I3
constexpr uint32_t kSecondMatrix = 0x5AEE2;    // the second view matrix, nine words
constexpr uint32_t kSkyBuilt = 0x5AB96;        // byte: 1 when the polygon was built
constexpr uint32_t kViewBits = 0x5ABC3;        // byte: bit 1 chooses between the corner sets
constexpr uint32_t kPitchWord = 0x5AD82;       // word: the view's pitch
constexpr uint32_t kRollWord = 0x5AD8A;        // word: the view's third angle
constexpr int32_t kHalfTurn = 14400;

constexpr uint32_t kPoints = g::fill2d_buffer + 2;
constexpr uint32_t kThirdPoint = g::fill2d_buffer + 10;

// A row sum >> 8 with the last bit shifted out added back to the low word.
uint32_t round8(uint32_t sum) {
    const uint32_t r = alu68k::asr<4>(sum, 8);
    return sum & 0x80 ? put<2>(r, r + 1) : r;
}

struct Sky {
    EmuAccess m;

    void corner(uint32_t x, uint32_t y) {
        m.wr16(m.a(1), x);
        m.wr16(m.a(1) + 2, y);
        m.a(1) += 4;
    }
    void top_left() { corner(0, 0); }
    void top_right() { corner(319, 0); }
    void bottom_left() { corner(0, 179); }
    void bottom_right() { corner(319, 179); }

    void count(uint32_t c) {
        m.wr16(g::fill2d_buffer, c);
        m.a(1) = kPoints;
    }
    // The polygon shrinks to the two edge points and the point written next.
    void triangle_cut() {
        m.a(1) = g::fill2d_buffer;
        m.wr16(m.a(1), 3);
        m.a(1) = kThirdPoint;
    }
    // The screen points of two edge_table entries, chosen by the crossing indices at offsets.
    void edge_points(uint32_t first, uint32_t second) {
        m.d(0) = put<2>(m.d(0), m.rd16(kCrossing + first));
        m.d(1) = put<2>(m.d(1), m.rd16(kCrossing + second));
        m.a(0) = g::edge_table;
        m.d(0) = put<2>(m.d(0), m.d(0) << 3);
        m.d(1) = put<2>(m.d(1), m.d(1) << 3);
        const uint32_t e0 = m.a(0) + alu68k::sext<2>(m.d(0)), e1 = m.a(0) + alu68k::sext<2>(m.d(1));
        m.d(2) = put<2>(m.d(2), 319 - m.rd16(e0));
        m.d(4) = 319;
        m.d(3) = put<2>(m.d(3), 179 - m.rd16(e0 + 2));
        m.d(5) = 179;
        corner(m.d(2), m.d(3));
        m.d(4) = put<2>(m.d(4), 319 - m.rd16(e1));
        m.d(5) = put<2>(m.d(5), 179 - m.rd16(e1 + 2));
        corner(m.d(4), m.d(5));
    }
    bool b() {
        m.d(6) = put<2>(m.d(6), m.rd8(kViewBits) & 2);
        return (m.d(6) & 0xFFFF) != 0;
    }

    void rotate_directions() {
        m.a(1) = kDirections;
        m.a(3) = g::fill2d_buffer;
        m.a(0) = m.a(6) - 2;
        m.wr16(m.a(0), 4);
        do {
            m.d(2) = put<2>(m.d(2), m.rd16(m.a(1)));
            m.a(1) += 2;
            const uint32_t y = m.rd32(g::camera_y);
            m.d(3) = (y << 16) | (y >> 16);
            m.d(3) = put<2>(m.d(3), alu68k::asr<2>(m.d(3), 2));
            m.d(4) = put<2>(m.d(4), m.rd16(m.a(1)));
            m.a(1) += 2;
            m.a(2) = m.a(4);
            for (int row = 0; row < 2; ++row) {
                m.d(5) = put<2>(m.d(5), m.d(2));
                m.d(6) = put<2>(m.d(6), m.d(3));
                m.d(7) = put<2>(m.d(7), m.d(4));
                m.d(5) = alu68k::muls_w(m.d(5), m.rd16(m.a(2)));
                m.d(6) = alu68k::muls_w(m.d(6), m.rd16(m.a(2) + 2));
                m.d(7) = round8(alu68k::muls_w(m.d(7), m.rd16(m.a(2) + 4)) + m.d(6) + m.d(5));
                m.wr16(m.a(3), m.d(7));
                m.a(3) += 2;
                m.a(2) += 6;
            }
            m.d(2) = alu68k::muls_w(m.d(2), m.rd16(m.a(2)));
            m.d(3) = alu68k::muls_w(m.d(3), m.rd16(m.a(2) + 2));
            m.d(4) = round8(alu68k::muls_w(m.d(4), m.rd16(m.a(2) + 4)) + m.d(3) + m.d(2));
            m.wr16(m.a(3), m.d(4));
            m.a(3) += 28;
            m.d(3) = put<2>(m.d(3), m.d(4));
            m.wr16(m.a(0), m.rd16(m.a(0)) - 1);
        } while (alu68k::sext_w(m.rd16(m.a(0))) > 0);
    }

    // The polygon for the crossing flags; false when there is none.
    bool assemble() {
        m.a(1) = kCrossing;
        const bool f0 = m.rd16(kCrossing) != 0, f1 = m.rd16(kCrossing + 2) != 0;
        const bool f2 = m.rd16(kCrossing + 4) != 0, f3 = m.rd16(kCrossing + 6) != 0;
        constexpr uint32_t i0 = 8, i1 = 10, i2 = 12, i3 = 14;
        if (f1) {
            if (f3) {
                count(4);
                edge_points(i1, i3);
                bottom_right();
                bottom_left();
                if (m.rd8(g::outside_view) == 0 && b()) return true;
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
            if (alu68k::sext_w(m.rd16(kRollWord)) < kHalfTurn) {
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
            m.d(0) = put<2>(m.d(0), m.rd16(m.rd8(g::outside_view) ? g::pan_angle : kPitchWord));
            return alu68k::sext_w(m.d(0)) > kHalfTurn;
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
        m.a(2) = m.a(4) = matrix;
        m.a(7) -= 4;
        m.wr32(m.a(7), m.a(6));
        m.a(6) = m.a(7);
        m.a(7) -= 2;
        rotate_directions();
        m.a(4) = kCrossing;
        for (int i = 0; i < 3; ++i) {
            m.wr32(m.a(4), 0);
            m.a(4) += 4;
        }
        m.wr32(m.a(4), 0);
        m.call(kCrossingSearch);
        const bool built = assemble();
        if (built) {
            m.wr16(g::draw_state, 1);
            m.wr16(g::draw_state + 2, 1);
            m.wr16(g::draw_state + 4, 0);
            m.wr16(g::draw_state + 6, 0);
        }
        m.wr8(kSkyBuilt, built ? 1 : 0);
        m.d(0) = built ? 0 : 1;
        m.set_nzvc(0, built, 0, 0);
        m.a(7) = m.a(6);
        m.a(6) = m.rd32(m.a(7));
        m.a(7) += 4;
        remaster::sky_quad_done(built);
    }
};

void sky_42f6a() { Sky().run(g::view_matrix); }
void sky_42f62() { Sky().run(kSecondMatrix); }

}  // namespace

Registrar native_reg_sky_42f62(g::sky_42f62, "sky_42f62", sky_42f62, Conv::Asm, true, true, 0);
Registrar native_reg_sky_42f6a(g::sky_42f6a, "sky_42f6a", sky_42f6a, Conv::Asm, true, true, 0);

}  // namespace native
