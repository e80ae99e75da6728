// Model byte-code handlers that derive vertices and the viewer-dependent solids: each entered at
// its game address with the memory, frame and registers the renderer leaves, drawing routines as
// stubs watched by the hook recorder. The derived vertices are checked against a small model of
// their formulas.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/model_ops_twins.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/native/model_ops_solids_fixture.h"

namespace {

using namespace solids_test;

// ---- derived vertices against a model of the formulas ----

using V = std::array<int16_t, 3>;

// Each component is added as an int and cut back to 16 bits, so sums wrap like word arithmetic:
// $7000 + $7000 gives $E000, which is -8192. Every formula below relies on this wrap.
V add(V a, V b) { return {int16_t(a[0] + b[0]), int16_t(a[1] + b[1]), int16_t(a[2] + b[2])}; }
V sub(V a, V b) { return {int16_t(a[0] - b[0]), int16_t(a[1] - b[1]), int16_t(a[2] - b[2])}; }
// The right shift keeps the sign and rounds towards minus infinity, so -3 halved is -2 and not -1.
// A division by 2 here would differ from the expected words for odd negative values.
V sh(V a, int k) { return {int16_t(a[0] >> k), int16_t(a[1] >> k), int16_t(a[2] >> k)}; }
V h(V a) { return sh(a, 1); }
V q(V a) { return sh(a, 2); }
// The sum is narrowed to 16 bits before it is halved. For two large inputs the result is therefore
// not the true mean: $7000 and $7000 give $E000, then $F000.
V avg(V a, V b) { return h(add(a, b)); }
V twice(V a) { return add(a, a); }
// A register-count shift of each word: negative counts shift right arithmetically.
V shifted(V a, int s) {
    V r;
    for (int i = 0; i < 3; ++i) {
        if (s < 0) {
            // The count is reduced modulo 64, as a register-count shift does. From 16 up only the
            // sign is left: with s = -16 a component of -5 becomes -1 and one of 5 becomes 0.
            const int k = (-s) & 63;
            r[size_t(i)] = int16_t(k >= 16 ? (a[size_t(i)] < 0 ? -1 : 0) : a[size_t(i)] >> k);
        } else {
            // From 16 up every bit has left the word, so the result is 0. Below that the component
            // goes through uint16_t first, so that a negative value is not shifted left as a
            // signed number.
            const int k = s & 63;
            r[size_t(i)] = int16_t(k >= 16 ? 0 : uint16_t(a[size_t(i)]) << k);
        }
    }
    return r;
}

// Vertex records as words, addressed by byte offsets from the start of the region.
struct Model {
    // One element holds one 16-bit word, so a byte offset is halved to get the index. With base
    // 54, P(6) reads elements 30, 31 and 32. Offsets and base must be even.
    std::vector<int16_t> w;
    int base = 0;  // byte offset of B in the region
    V P(int n) const {
        return {w[size_t((base + n) / 2)], w[size_t((base + n) / 2 + 1)], w[size_t((base + n) / 2 + 2)]};
    }
    // The write takes effect at once and a later P() sees it. Several formulas read points they
    // derived a step earlier, so their statements can't be reordered freely.
    void set(int n, V v) {
        for (int i = 0; i < 3; ++i) w[size_t((base + n) / 2 + i)] = v[size_t(i)];
    }
};

// Each step takes three consecutive vertices and completes their parallelogram: P96 = P0 + P12 -
// P6, then the same from 18, 42, 60 and 78. The new points go one after another from 96 to 120.
void m_3574c(Model& g) {
    for (auto [s, d] : {std::pair{0, 96}, {18, 102}, {42, 108}, {60, 114}, {78, 120}})
        g.set(d, sub(add(g.P(s), g.P(s + 12)), g.P(s + 6)));
}
// These are the points a half and a quarter of the way from P0 to P6. The difference is wrapped
// and halved before P0 is added, so rounding applies to the difference and not to the position.
void m_353d8(Model& g) {
    g.set(30, add(g.P(0), h(sub(g.P(6), g.P(0)))));
    g.set(36, add(g.P(0), h(h(sub(g.P(6), g.P(0))))));
}
void m_35f18(Model& g) {
    const V e = sub(g.P(12), g.P(0));
    g.set(138, add(g.P(6), e));
    g.set(144, add(g.P(30), e));
}
// The order matters: P144 needs P138, P168 needs P162, and P156 needs P150. P144 is the midpoint
// of P138 and P0; the other points lie half a step outwards from P0 and P6, away from that
// midpoint.
void m_35e70(Model& g) {
    const V e = sub(g.P(12), g.P(0));
    g.set(138, add(g.P(6), e));
    g.set(144, avg(g.P(138), g.P(0)));
    const V f = h(sub(g.P(144), g.P(0)));
    g.set(150, sub(g.P(0), f));
    const V hh = h(sub(g.P(144), g.P(6)));
    g.set(162, sub(g.P(6), hh));
    g.set(168, sub(g.P(162), f));
    g.set(156, sub(g.P(150), hh));
}
// Each triple is centre, source, target, and the target is the source mirrored through the centre:
// 2 x centre - source. With a centre component of 10 and a source of 4 the target gets 16. P24
// serves the first four and P18 the rest.
void m_35d78(Model& g) {
    for (auto [qq, a, b] : {std::array{24, 42, 90},
                            {24, 48, 96},
                            {24, 54, 102},
                            {24, 60, 108},
                            {18, 66, 114},
                            {18, 72, 120},
                            {18, 78, 126},
                            {18, 84, 132}})
        g.set(b, sub(twice(g.P(qq)), g.P(a)));
}
// Two edge vectors drive this shape: e from P18 to P30 and d from P6 to P36. P138 builds on the
// fresh P102 and P132 on the fresh P126, so those two must be set first.
void m_35462(Model& g) {
    const V e = sub(g.P(30), g.P(18));
    g.set(150, add(g.P(24), e));
    g.set(102, sub(add(g.P(24), g.P(18)), g.P(48)));
    g.set(138, add(g.P(102), e));
    const V d = sub(g.P(36), g.P(6));
    g.set(162, add(g.P(36), d));
    g.set(108, add(g.P(12), d));
    g.set(168, add(g.P(12), twice(d)));
    g.set(156, add(g.P(54), d));
    g.set(114, add(g.P(42), h(d)));
    g.set(120, add(g.P(96), h(d)));
    // Two and a half times d, with only the half rounded: for a component of 5 this is 10 + 2 =
    // 12. Multiplying by 5 and halving would round and wrap at another place.
    const V gg = add(twice(d), h(d));
    g.set(126, add(h(add(g.P(18), g.P(24))), gg));
    g.set(132, h(add(g.P(126), g.P(0))));
    g.set(174, add(g.P(0), h(d)));
    g.set(144, h(add(g.P(48), g.P(66))));
}
void m_35bbc(Model& g) {
    g.set(132, avg(g.P(18), g.P(24)));
    g.set(138, sub(twice(g.P(132)), g.P(54)));
    g.set(144, sub(add(g.P(138), g.P(54)), g.P(48)));
    const V e = sub(g.P(30), g.P(18));
    g.set(150, add(g.P(24), e));
    g.set(228, add(g.P(138), e));
    g.set(234, add(g.P(144), e));
    g.set(168, avg(g.P(234), g.P(228)));
    // mm lies halfway between P30 and P150, and averaging it again with either end gives the
    // quarter points P156 and P162. Because each average rounds down by itself, they may differ by
    // one from a direct quarter.
    const V mm = avg(g.P(30), g.P(150));
    g.set(156, avg(g.P(30), mm));
    g.set(162, avg(g.P(150), mm));
    g.set(174, avg(g.P(12), g.P(6)));
    // k is half of d, so P192 and P198 sit one and a half d from P6 and P12. P216 and P222 add
    // another d to those results and must follow them.
    const V d = sub(g.P(36), g.P(42)), k = h(d);
    g.set(126, add(g.P(60), d));
    g.set(180, add(g.P(72), d));
    g.set(186, add(g.P(84), d));
    g.set(192, add(add(g.P(6), d), k));
    g.set(198, add(add(g.P(12), d), k));
    g.set(216, add(g.P(192), d));
    g.set(222, add(g.P(198), d));
    g.set(204, add(add(g.P(66), twice(d)), k));
    g.set(210, add(add(g.P(78), twice(d)), k));
}
// P66 is the midpoint of P18 and P24 moved by a quarter of e, and P72 averages that new point with
// P0. P84, P90 and P60 depend on input vertices only.
void m_352e2(Model& g) {
    const V e = sub(g.P(30), g.P(18));
    g.set(84, add(g.P(24), e));
    g.set(90, sub(add(g.P(24), g.P(18)), g.P(42)));
    g.set(60, sub(add(g.P(24), g.P(18)), g.P(36)));
    g.set(66, add(h(add(g.P(18), g.P(24))), q(e)));
    g.set(72, avg(g.P(66), g.P(0)));
    const V qq = q(sub(g.P(54), g.P(42)));
    // Three eighths of the way from P42 to P54, built as a quarter plus half of that quarter. A
    // difference of 16 gives 4 + 2 = 6; a difference of 7 gives 1 + 0 = 1.
    g.set(78, add(add(g.P(42), qq), h(qq)));
}
// P36 is P18 mirrored through the midpoint mm. The vector f is then taken from that new P36 to P24
// and carries P6, P12 and P18 to their copies at 48, 54 and 60.
void m_35684(Model& g) {
    const V mm = avg(g.P(12), g.P(6));
    g.set(30, mm);
    g.set(36, sub(twice(mm), g.P(18)));
    g.set(42, add(mm, q(sub(g.P(0), mm))));
    const V f = sub(g.P(24), g.P(36));
    g.set(48, add(g.P(6), f));
    g.set(54, add(g.P(12), f));
    g.set(60, add(g.P(18), f));
    // 3 x P42 - 2 x P0 continues the line from P0 through P42 to three times its length: with 0
    // and 10 the result is 30. P42 must already hold its new value.
    g.set(66, sub(add(twice(g.P(42)), g.P(42)), twice(g.P(0))));
}
// P66, P72 and P78 are P12, P24 and P18 reflected through the midpoint of P0 and P6. They are
// written first because the moves by gg and hh further down copy them as well.
void m_35594(Model& g) {
    g.set(66, sub(add(g.P(0), g.P(6)), g.P(12)));
    g.set(72, sub(add(g.P(0), g.P(6)), g.P(24)));
    g.set(78, sub(add(g.P(0), g.P(6)), g.P(18)));
    const V gg = sub(g.P(36), g.P(6));
    g.set(84, add(g.P(0), gg));
    g.set(90, add(g.P(12), gg));
    g.set(96, add(g.P(66), gg));
    const V hh = sub(g.P(54), g.P(24));
    g.set(102, add(g.P(18), hh));
    g.set(108, add(g.P(72), hh));
    g.set(114, add(g.P(78), hh));
    g.set(120, sub(add(twice(g.P(30)), g.P(30)), twice(g.P(42))));
}
// The shifted difference sets how far P60 lies beyond P18. With s = 0 it is 2 x P18 - P12; with s
// = -16 each component moves by 0 or by +1, since only the sign of the difference is left.
void m_34f76(Model& g, int s) {
    const V sv = shifted(sub(g.P(12), g.P(18)), s);
    g.set(60, sub(g.P(18), sv));
    g.set(54, sub(add(g.P(18), g.P(12)), g.P(6)));
    g.set(66, sub(add(g.P(42), g.P(30)), g.P(36)));
    g.set(72, sub(add(g.P(66), g.P(48)), g.P(36)));
    const V hh = sub(g.P(24), g.P(36));
    // The last two pairs copy P66 and P72, which were derived just above, so this loop has to come
    // after them.
    for (auto [a, b] : {std::pair{30, 78}, {48, 84}, {42, 90}, {66, 96}, {72, 102}}) g.set(b, add(g.P(a), hh));
}
// Two points are derived from the three at a, a + 6 and a + 12, all relative to the model's base.
// In the cases that use it b and cc lie past the range the following shape writes, so neither step
// overwrites the other's results.
void m_head(Model& g, int a, int b, int cc, int s) {
    const V sv = shifted(sub(g.P(a + 6), g.P(a + 12)), s);
    g.set(b, sub(g.P(a + 12), sv));
    g.set(cc, sub(g.P(b), sub(g.P(a), g.P(a + 6))));
}
// Moves P12, P18 and the completed corner P36 by the edge from P6 to P0. P42 is the moved copy of
// P36, so P36 must be set before it.
void m_346a8(Model& g) {
    const V e = sub(g.P(0), g.P(6));
    g.set(24, add(g.P(12), e));
    g.set(30, add(g.P(18), e));
    g.set(36, sub(add(g.P(18), g.P(12)), g.P(6)));
    g.set(42, add(g.P(36), e));
}
void m_3475c(Model& g) {
    const V e = sub(g.P(0), g.P(6));
    g.set(36, add(g.P(12), e));
    g.set(42, add(g.P(18), e));
    g.set(48, add(g.P(24), e));
    g.set(54, add(g.P(30), e));
    g.set(60, sub(add(g.P(30), g.P(12)), g.P(6)));
    g.set(66, add(g.P(60), e));
}

// The whole region is compared, not just the targets, so a stray write inside it fails the test
// too. It has to reach past the highest target: base 54 + offset 660 + 6 bytes = 720, below 1024.
constexpr uint32_t kRegion = 0x400;  // bytes checked from each base region

class DerivedVertices : public Solids {
protected:
    // Seeded words in the model state block and screen_vertices.
    void seed(uint64_t s) {
        // Draws alternate between the two blocks, which gives them different contents. A handler
        // that read one base and wrote the other would then not match.
        natives_kit::Seeded r(s);
        for (uint32_t i = 0; i < kRegion; i += 2) {
            m.write16(kSv + i, uint16_t(r.next()));
            m.write16(kStateBlock + i, uint16_t(r.next()));
        }
    }
    // Takes a snapshot with base 0. It must be made after seeding and before the handler runs, so
    // that the formulas start from the same words as the machine.
    Model model(uint32_t addr) const {
        Model g;
        for (uint32_t i = 0; i < kRegion; i += 2) g.w.push_back(int16_t(m.read16(addr + i)));
        return g;
    }
};

TEST_F(DerivedVertices, ShapeRoutinesWriteTheirFormulasOnBothBases) {
    struct Case {
        uint32_t op;
        const char* name;
        std::function<void(Model&)> f;
        // True when the handler reads one word at A2 as the byte offset of its group in
        // screen_vertices. It then leaves A2 two bytes further on and A3 at that offset.
        bool operand;
        int extra;  // 600 or 660: the added vertex of the second base
    } cases[] = {
        {0x35730, "sub_3574c", m_3574c, false, 0},  {0x353BA, "sub_353d8", m_353d8, true, 0},
        {0x35EFC, "sub_35f18", m_35f18, false, 0},  {0x35E54, "sub_35e70", m_35e70, false, 0},
        {0x35D5C, "sub_35d78", m_35d78, false, 0},  {0x35412, "sub_35462", m_35462, true, 600},
        {0x35B6C, "sub_35bbc", m_35bbc, true, 660}, {0x352C4, "sub_352e2", m_352e2, true, 0},
    };
    // A multiple of the six-byte vertex size, vertex 9. Being non-zero, it shows whether the
    // operand is added to the second base; the state block is still expected at offset 0.
    constexpr int kSecond = 54;  // the operand of the ops that take one
    uint64_t s = 1;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        seed(s++);
        Model blk = model(kStateBlock), scr = model(kSv);
        k.f(blk);
        scr.base = k.operand ? kSecond : 0;
        k.f(scr);
        // The extra vertex is expected in screen_vertices alone, so blk is left as it is. It
        // weighs P84 and P78 by a quarter each and P60 by a half, rounding down after each of the
        // three averages.
        if (k.extra == 600) scr.set(600, avg(avg(scr.P(84), scr.P(78)), scr.P(60)));
        if (k.extra == 660) scr.set(660, avg(avg(scr.P(114), scr.P(108)), scr.P(96)));
        ops({uint16_t(kSecond), 0x7777});
        // D0 and the flags start with values the handler must change, so the checks for 0 and
        // "0100" can't pass on leftovers.
        c.d[0] = 0xFFFFFFFF, c.n = 1, c.z = 0;
        run(k.op);
        EXPECT_EQ(mem(kStateBlock, kRegion / 2), blk.w);
        EXPECT_EQ(mem(kSv, kRegion / 2), scr.w);
        EXPECT_EQ(c.a[2], kOps + (k.operand ? 2 : 0));
        EXPECT_EQ(c.d[0], 0u);
        EXPECT_EQ(nzvc(), "0100");
        EXPECT_EQ(c.a[3], kSv + (k.operand ? kSecond : 0));
    }
}

TEST_F(DerivedVertices, ScreenOpsWriteTheirFormulas) {
    struct Case {
        uint32_t op;
        std::vector<uint16_t> operands;
        int base;
        std::function<void(Model&)> f;
        // Bytes of operands the handler consumes, two for each word in operands.
        uint32_t a2;
        uint32_t a3;  // A3 on return, from the region's start
    } cases[] = {
        {0x35684, {}, 0, m_35684, 0, 0},
        {0x35594, {}, 0, m_35594, 0, 0},
        {0x34F76, {30, 0}, 30, [](Model& g) { m_34f76(g, 0); }, 4, 30},
        {0x34F76, {30, uint16_t(-16)}, 30, [](Model& g) { m_34f76(g, -16); }, 4, 30},
        {0x34F76, {12, uint16_t(-3)}, 12, [](Model& g) { m_34f76(g, -3); }, 4, 12},
        {0x34F76, {12, 2}, 12, [](Model& g) { m_34f76(g, 2); }, 4, 12},
        {0x346A0, {18}, 18, m_346a8, 2, 18 + 24},
        {0x34654, {6, 0}, 6, [](Model& g) { m_head(g, 6, 48, 54, 0), m_346a8(g); }, 4, 6 + 24},
        {0x34654, {6, uint16_t(-16)}, 6, [](Model& g) { m_head(g, 6, 48, 54, -16), m_346a8(g); }, 4, 6 + 24},
        {0x34754, {24}, 24, m_3475c, 2, 24 + 36},
        {0x34708, {12, uint16_t(-1)}, 12, [](Model& g) { m_head(g, 12, 72, 78, -1), m_3475c(g); }, 4, 12 + 36},
        {0x34708, {12, 3}, 12, [](Model& g) { m_head(g, 12, 72, 78, 3), m_3475c(g); }, 4, 12 + 36},
    };
    uint64_t s = 100;
    for (const Case& k : cases) {
        // The label shows the address in decimal, so 0x34F76 appears as 216950, followed by the
        // second operand as a signed shift count. That count tells apart the cases that share an
        // address.
        SCOPED_TRACE(std::to_string(k.op) + " " + std::to_string(k.operands.size() > 1 ? int16_t(k.operands[1]) : 0));
        seed(s++);
        Model g = model(kSv);
        g.base = k.base;
        k.f(g);
        uint32_t p = kOps;
        for (uint16_t o : k.operands) m.write16(p, o), p += 2;
        c.a[2] = kOps;
        run(k.op);
        EXPECT_EQ(mem(kSv, kRegion / 2), g.w);
        EXPECT_EQ(c.a[2], kOps + k.a2);
        EXPECT_EQ(c.a[3], kSv + k.a3);
        EXPECT_EQ(c.d[0], 0u);
    }
}

TEST_F(DerivedVertices, MovedPointsSkipByTheSecondSelector) {
    // op_3513a: a, b, c, then 14 bytes per step of the record's bits 6..4.
    for (uint8_t sel : {0, 3, 7}) {
        seed(200 + sel);
        // The selector sits in bits 6..4 and $8F sets all the bits around it. For 3 the byte is
        // $BF; without a mask the skip would come out wrong.
        m.write8(kRecord + 124, uint8_t(sel << 4 | 0x8F));
        Model g = model(kSv);
        const int a = 36, b = 90, cc = 120;
        const V e = sub(g.P(b), g.P(a));
        // a and b are offsets from the start of screen_vertices, so e is computed while base is
        // still 0. The points that follow are relative to cc, and the base must change between the
        // two.
        g.base = cc;
        g.set(18, add(g.P(0), e));
        g.set(24, add(g.P(6), h(e)));
        g.set(30, add(g.P(12), h(e)));
        ops({uint16_t(a), uint16_t(b), uint16_t(cc)});
        run(0x3513A);
        EXPECT_EQ(mem(kSv, kRegion / 2), g.w) << int(sel);
        EXPECT_EQ(c.a[2], kOps + 6 + 14u * sel) << int(sel);  // 7: 98 bytes
        EXPECT_EQ(c.a[3], kRecord);
        EXPECT_EQ(c.d[0], 0u);
    }
}

TEST_F(DerivedVertices, GroupCopiesReadTheTargetWordInPlace) {
    // op_351ac: group at c, targets d, d + 6, d + 12 read from one word, then U bytes skipped.
    seed(300);
    Model g = model(kSv);
    const int cc = 60, d = 6;
    // One row for each target, as offsets from the group's start. The first two entries of a row
    // take two vertices each, at the offset and 6 further on, and the third takes one: row 0 fills
    // 180, 186, 192, 198 and 204.
    const int dest[3][3] = {{180, 192, 204}, {210, 222, 234}, {240, 252, 264}};
    for (int k = 0; k < 3; ++k) {
        // Targets are addressed from the start of the region and the group from cc, hence the two
        // changes of base in each pass. The targets at 6, 12 and 18 lie outside all the
        // destinations, so no pass alters a later one's input.
        g.base = 0;
        const V t = g.P(d + 6 * k);
        g.base = cc;
        const V e = sub(t, g.P(0));
        g.set(dest[k][0], add(g.P(6), e));
        g.set(dest[k][0] + 6, add(g.P(12), e));
        g.set(dest[k][1], add(g.P(18), e));
        g.set(dest[k][1] + 6, add(g.P(24), e));
        g.set(dest[k][2], add(g.P(30), e));
    }
    ops({uint16_t(cc), uint16_t(d), 40});
    // A1 and the stack pointer must come back unchanged, so A1 gets a recognisable value here.
    c.a[1] = 0x12345;
    const uint32_t sp = c.a[7];
    run(0x351AC);
    EXPECT_EQ(mem(kSv, kRegion / 2), g.w);
    EXPECT_EQ(c.a[2], kOps + 6 + 40);
    EXPECT_EQ(c.a[1], 0x12345u);
    EXPECT_EQ(c.a[7], sp);
    EXPECT_EQ(c.d[0], 0u);
}

TEST_F(DerivedVertices, AverageWrapsInSixteenBits) {
    // op_35684: P30 = avg(P12, P6); far vertices wrap instead of saturating.
    vertex(kSv, 6, 0x7000, -0x7000, 0x7FFF);
    vertex(kSv, 12, 0x7000, -0x7000, 0x0001);
    vertex(kSv, 18, -0x7000, 0x7000, 0);
    run(0x35684);
    // Traced by component: $7000 + $7000 = $E000, halved $F000; -$7000 twice wraps to $2000,
    // halved $1000; $7FFF + 1 = $8000, halved $C000.
    EXPECT_EQ(mem(kSv + 30, 3), (std::vector<int16_t>{int16_t(0xF000), 0x1000, int16_t(0xC000)}));
    // P36 = 2 M - P18: 2 x $F000 - (-$7000) wraps to $5000.
    EXPECT_EQ(m.read16(kSv + 36), 0x5000);
}

// ---- the mirror routine against a hand-assembled twin ----

TEST(SolidsTwins, MirrorImagesMatchTheirTwin) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed";
    // The first pass compares the handler with the twin directly. The second calls it through the
    // machine in verify mode and reads the machine's own counts of verified calls and mismatches.
    for (bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verify mode" : "twin");
        natives_kit::Kit kit;
        Machine& m = kit.m;
        natives_kit::Twin twin = natives_kit::twin(kit, 0x35D78, model_ops_twins::kMirror);
        natives_kit::Seeded r(0x35D78);
        if (verify) m.native_mode = 2;
        std::string err = kit::stderr_of([&] {
            for (uint32_t base : {kSv, kStateBlock, kSv + 600}) {
                // The routine's last target is 132 and ends at byte 138, so 140 bytes give random
                // contents to all it reads and writes.
                for (uint32_t i = 0; i < 140; i += 2) m.write16(base + i, uint16_t(r.next()));
                // Registers and X get random values, so a result that depends on what a caller
                // happened to leave in them would show up as a difference.
                for (int i = 0; i < 8; ++i) m.cpu.d[i] = r.next();
                m.cpu.a[4] = r.next();
                m.cpu.a[3] = base;
                m.cpu.x = uint8_t(r.next() & 1);
                if (verify) natives_kit::jsr(m, 0x35D78);
                else EXPECT_EQ(twin.compare(), "") << std::hex << base;
            }
        });
        if (verify) {
            const Machine::NativeStats& st = m.native_stats[native::find(0x35D78)];
            // One verified call for each of the three bases.
            EXPECT_EQ(st.verified, 3u);
            EXPECT_EQ(st.mismatches, 0u) << err;
        }
    }
}

// ---- viewer-dependent solids ----

class ViewSolids : public Solids {
protected:
    void SetUp() override {
        Solids::SetUp();
        // The two stubs return different D0 values, 3 for the polygon and 6 for the line, so a
        // test can tell whether a handler passes on the drawing result or sets its own.
        kit.code(g::polygon_38c0a, {0x7003, 0x4E75});  // MOVEQ #3,D0; RTS
        kit.code(g::line_43a56, {0x7006, 0x4E75});
        rec.watch(g::polygon_38c0a);
        rec.watch(g::line_43a56);
        rec.watch(g::op_test_32ad2);
        // The buffers are copied at each hit because a handler may fill the same memory again for
        // its next polygon. Two header words and four six-byte vertices make 28 bytes, enough for
        // a quadrilateral.
        rec.buffer("poly", g::polygon_buffer, 4 + 6 * 4);
        rec.buffer("line", g::line_buffer, 12);
        rec.buffer("colour", g::draw_colour, 2);
        // Each vertex has coordinates of its own, for example vertex 4 = (41, -12, 104), so a
        // polygon built from the wrong vertices can't compare equal.
        for (uint32_t i = 0; i < 6; ++i)
            vertex(kSv, 6 * i, int16_t(10 * i + 1), int16_t(-3 * int(i)), int16_t(100 + i));
        g::set(m, g::unit_shift, 0);
        g::set(m, g::object_eye_x, 0), g::set(m, g::object_eye_z, 0);
    }
    // The viewer at (x, z) relative to the object (eye offsets are negated positions).
    void viewer(int16_t x, int16_t z) {
        m.write16(g::eye_offset, uint16_t(-x));
        g::set(m, g::eye_offset_z, -z);
    }
    // Takes vertex numbers, not byte offsets: 4 reads the three words at kSv + 24. The result can
    // be compared directly with words() of a recorded buffer.
    std::vector<int16_t> sv(std::initializer_list<int> idx) const {
        std::vector<int16_t> r;
        for (int i : idx)
            for (uint32_t k = 0; k < 3; ++k) r.push_back(int16_t(m.read16(kSv + 6 * uint32_t(i) + 2 * k)));
        return r;
    }
};

TEST_F(ViewSolids, PyramidTestEndsBeforeAnyWrite) {
    struct Case {
        int16_t x, y, z;
        bool inside;
    } cases[] = {{100, 0, 100, true},  {-100, 100, 100, true}, {101, 0, 100, false}, {-101, 0, 100, false},
                 {0, 101, 100, false}, {0, -101, 100, false},  {0, 0, -1, false}};
    // Both handlers start with the same test on the vertex at offset 6. A point counts as inside
    // while |x| and |y| are at most z, so 100 against 100 still draws and 101 does not.
    for (uint32_t op : {0x33D22u, 0x33B60u}) {
        for (const Case& k : cases) {
            vertex(kSv, 6, k.x, k.y, k.z);
            m.write32(g::polygon_buffer, 0xEEEEEEEE);
            // Three words serve both handlers: the first consumes two and the second three. A2
            // must pass them whether or not anything is drawn, or the next op would be read from
            // the wrong place.
            ops({0x0001, 0x0002, 0x0009});
            const size_t before = rec.count(g::polygon_38c0a);
            run(op);
            EXPECT_EQ(rec.count(g::polygon_38c0a), before + (k.inside ? 1 : 0)) << k.x << " " << k.y;
            if (!k.inside) {
                EXPECT_EQ(c.d[0], 0xFFFFFFFFu);
                EXPECT_EQ(nzvc(), "1000");
                EXPECT_EQ(m.read32(g::polygon_buffer), 0xEEEEEEEEu);
            }
            EXPECT_EQ(c.a[2], kOps + (op == 0x33D22 ? 4 : 6));
        }
    }
}

TEST_F(ViewSolids, EyeFacingTriangleByQuadrant) {
    vertex(kSv, 6, 50, 0, 100);
    struct Case {
        int16_t vx, vz, ox, oz;
        uint16_t shift;
        // True when the viewer's x and z distances from the object have the same sign, which
        // selects vertices 0, 1 and 4. Otherwise 0, 2 and 3 are expected.
        bool same;
        uint16_t colour;
    } cases[] = {
        {10, 20, 0, 0, 0, true, 0x00B2},  // |dx| < |dz|: the low word
        {20, 20, 0, 0, 0, true, 0x00A1},  // equal: the high word
        {-30, -20, 0, 0, 0, true, 0x00A1}, {-30, 20, 0, 0, 0, false, 0x00A1},
        {10, -20, 0, 0, 0, false, 0x00B2}, {10, 20, 3, 5, 2, false, 0x00A1},  // object at (12, 20): dx -2, dz 0
        {10, 20, 1, 8, 2, false, 0x00B2},                                     // object at (4, 32): dx 6, dz -12
    };
    for (const Case& k : cases) {
        viewer(k.vx, k.vz);
        g::set(m, g::object_eye_x, k.ox), g::set(m, g::object_eye_z, k.oz);
        // The object's position is scaled up by this shift before it is subtracted: 3 << 2 = 12
        // and 5 << 2 = 20, so a viewer at (10, 20) is at distance (-2, 0).
        g::set(m, g::unit_shift, k.shift);
        ops({0x00A1, 0x00B2});
        c.a[1] = 0x111;
        run(0x33D22);
        // Hits pile up over the cases because they are not cleared, so the last one belongs to the
        // current run.
        const auto hit = rec.at(g::polygon_38c0a).back();
        SCOPED_TRACE(std::to_string(k.vx) + " " + std::to_string(k.vz));
        EXPECT_EQ(w(hit.buffers.at("poly"), 0), 0);
        EXPECT_EQ(w(hit.buffers.at("poly"), 1), 3);
        EXPECT_EQ(words(hit.buffers.at("poly"), 2, 9), k.same ? sv({0, 1, 4}) : sv({0, 2, 3}));
        EXPECT_EQ(w(hit.buffers.at("colour"), 0), k.colour);
        EXPECT_EQ(c.d[0], 3u);
        EXPECT_EQ(c.a[1], 0x111u);
        EXPECT_EQ(c.a[2], kOps + 4);
    }
}

TEST_F(ViewSolids, BoxFacesOneOrTwo) {
    vertex(kSv, 0, 1, 2, 3), vertex(kSv, 6, 10, 20, 100), vertex(kSv, 12, 30, 50, 70), vertex(kSv, 18, -5, 7, 11);
    const V v0{1, 2, 3}, v1{10, 20, 100}, v2{30, 50, 70}, v3{-5, 7, 11};
    auto flat = [](std::initializer_list<V> vs) {
        std::vector<int16_t> r;
        for (const V& v : vs) r.insert(r.end(), v.begin(), v.end());
        return r;
    };
    // d is the edge from v1 to v0, here (-9, -18, -97). The handler has only four vertices, so the
    // box's other corners are expected as sums with d.
    const V d = sub(v0, v1);
    const std::vector<int16_t> same1 = flat({v2, v3, add(v3, d), add(v2, d)});
    const std::vector<int16_t> mixed1 = flat({v0, v1, sub(add(v3, v2), v1), add(sub(add(v3, v2), v1), d)});
    // This face starts at v0 and its third corner is v2 + v3 + d - v1, the point opposite v0. The
    // sum wraps in words like the handler's arithmetic.
    const std::vector<int16_t> second = flat({v0, add(v2, d), add(add(v2, v3), sub(d, v1)), add(v3, d)});
    struct Case {
        int16_t vx, vz;
        uint8_t two;
        bool same;
    } cases[] = {{5, 20, 0, true}, {-5, 20, 0, false}, {5, 20, 1, true}, {-5, 20, 1, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.vx) + " " + std::to_string(k.two));
        rec.hits.clear();
        viewer(k.vx, k.vz);
        g::set(m, g::camera_class, k.two);
        ops({0x00A1, 0x00B2, 0x00C3});
        // A leftover in the result word that must not reach D0: if it were kept, the low word
        // would be $7703 instead of 3. Two faces also give 3, because 3 OR 3 is 3 where a sum
        // would be 6.
        m.write16(kFrame - 126, 0x7700);
        const uint32_t sp = c.a[7];
        run(0x33B60);
        const auto hits = rec.at(g::polygon_38c0a);
        ASSERT_EQ(hits.size(), k.two ? 2u : 1u);
        EXPECT_EQ(w(hits[0].buffers.at("poly"), 1), 4);
        EXPECT_EQ(words(hits[0].buffers.at("poly"), 2, 12), k.same ? same1 : mixed1);
        EXPECT_EQ(w(hits[0].buffers.at("colour"), 0), 0x00B2);
        if (k.two) {
            EXPECT_EQ(words(hits[1].buffers.at("poly"), 2, 12), second);
            EXPECT_EQ(w(hits[1].buffers.at("colour"), 0), 0x00C3);
        }
        EXPECT_EQ(c.d[0] & 0xFFFF, 3u);  // the collected D0 words, from 0
        EXPECT_EQ(nzvc(), "0000");
        EXPECT_EQ(c.a[2], kOps + 6);
        EXPECT_EQ(c.a[7], sp);
    }
}

TEST_F(ViewSolids, LineSetAfterTheFacingTest) {
    const uint32_t probe = natives_kit::kScratch + 0x20;
    natives_kit::tst_probe(kit, g::op_test_32ad2, probe);
    // The z words act as bit masks here: a pair is drawn only when their AND is 0. The values 1,
    // 2, 3 and $8000 give pairs of both kinds.
    vertex(kSv, 0, 1, 1, 0x0001), vertex(kSv, 6, 2, 2, 0x0002), vertex(kSv, 12, 3, 3, 0x0003);
    vertex(kSv, 18, 4, 4, int16_t(0x8000));
    struct Case {
        uint8_t probe;
        std::vector<uint16_t> pairs;
        std::vector<std::vector<int>> drawn;
    } cases[] = {
        {0, {}, {}},                           // n = 0: the test still counts
        {1, {0, 6}, {{0, 1}}},                 // z 1 & 2 = 0
        {0, {0, 12, 18, 6, 6, 12}, {{3, 1}}},  // 1 & 3 not drawn; $8000 & 2 = 0 drawn
    };
    for (const Case& k : cases) {
        rec.hits.clear();
        m.write8(probe, k.probe);
        m.write16(kFrame - 50, 10), m.write16(kFrame - 52, 20);
        // Seven fixed words come before the pairs: $42 must arrive in D7 for the facing test, 5
        // becomes the draw colour, and the last is the number of pairs. That explains the 14 bytes
        // in the A2 check.
        std::vector<uint16_t> s = {0, 6, 12, 0x0000, 0x0042, 0x0005, uint16_t(k.pairs.size() / 2)};
        s.insert(s.end(), k.pairs.begin(), k.pairs.end());
        uint32_t p = kOps;
        for (uint16_t x : s) m.write16(p, x), p += 2;
        c.a[2] = kOps;
        const uint32_t sp = c.a[7];
        run(0x33DE6);
        EXPECT_EQ(rec.count(g::op_test_32ad2), 1u);
        EXPECT_EQ(rec.at(g::op_test_32ad2)[0].d[7] & 0xFFFF, 0x42u);
        EXPECT_EQ(m.read16(kFrame - 50), 11);
        // The counter at -50 rises on each run, the one at -52 only when the probe byte is 0. The
        // lines are drawn in both cases.
        EXPECT_EQ(m.read16(kFrame - 52), k.probe == 0 ? 21 : 20);
        const auto lines = rec.at(g::line_43a56);
        ASSERT_EQ(lines.size(), k.drawn.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(words(lines[i].buffers.at("line"), 0, 6), sv({k.drawn[i][0], k.drawn[i][1]}));
            EXPECT_EQ(w(lines[i].buffers.at("colour"), 0), 5);
        }
        // The line stub returns 6, so a 1 shows that the handler sets its own result. It is the
        // same with no pairs at all.
        EXPECT_EQ(c.d[0], 1u);
        EXPECT_EQ(nzvc(), "0000");
        EXPECT_EQ(c.a[2], kOps + 14 + 2 * k.pairs.size());
        EXPECT_EQ(c.a[7], sp);
        EXPECT_EQ(m.read16(kFrame - 10), 0xFFFF);
    }
}

}  // namespace
