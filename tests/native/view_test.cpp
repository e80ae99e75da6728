// The rotation-matrix builders over a sine table at $538E8 (true values, or T(x) = x to expose
// the indices they read), against an integer model of their element formulas and against
// double sine and cosine, with 68000 twins of the lookup and the heading matrix; then the camera
// set-up of each view mode with recorders where the game's routines run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "native/records.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/fixtures/view_twins.h"

namespace {

using natives_kit::Kit;
namespace g = native::game;
namespace obj = native::obj;

constexpr double kPi = 3.14159265358979323846;

// The game's quarter-wave table: the word at $538E8 + 2a is round(16384 sin a), a in 0..900 of
// 3600 to the turn.
void true_sines(amiga::Machine& m) {
    // Both ends are written, 901 words in all, because the cosine of angle 0 reads byte offset
    // 1800, the word for a = 900, which holds 16384. Nothing outside offsets 0 to 1800 is set, so
    // tests with this table must keep their angles within one turn.
    for (int a = 0; a <= 900; ++a)
        m.write16(g::sine_table + 2 * uint32_t(a), uint16_t(std::lround(16384.0 * std::sin(a * 2 * kPi / 3600))));
}
// T(x) = x for every even byte offset the builders can reach.
void index_sines(amiga::Machine& m) {
    // Negative x wraps in the unsigned addition and lands below the table. The largest doubled
    // angle a builder makes is (0xFFFF >> 3) << 1 = 16382, and the folded offsets it leads to,
    // such as 7200 - 16382 = -9182, stay inside this span.
    for (int32_t x = -16384; x <= 16384; x += 2) m.write16(g::sine_table + uint32_t(x), uint16_t(x));
}

// The offset is cut to a signed word before it is added, as the 68000 does with a word index
// register, so an offset of 0xFFFE reads two bytes below the table.
int16_t T(amiga::Machine& m, int32_t x) { return int16_t(m.read16(g::sine_table + uint32_t(int16_t(x)))); }

// The lookup of a doubled angle d: sine, cosine, D6.w, D7.w.
struct Fold {
    int16_t s, c;
    uint16_t d6, d7;
};
// A turn is 7200 here, two bytes for each of 3600 steps. The compares are signed and nothing is
// reduced modulo a turn: a negative d takes the first branch and anything from 5400 up takes the
// last. For d = 3598 the second branch gives sine T(2), cosine -T(1798) and residues 1800 and
// 1798.
Fold fold(amiga::Machine& m, int16_t d) {
    if (d < 1800) return {T(m, d), T(m, 1800 - d), uint16_t(1800 - d), uint16_t(d)};
    if (d < 3600) return {T(m, 3600 - d), int16_t(-T(m, d - 1800)), 1800, uint16_t(d - 1800)};
    // At d = 5400 this branch and the next agree on sine and cosine, since T(0) is 0 in both
    // tables, and differ only in the residues: 0 and 5400 here, 5400 and 0 there. The bound can
    // therefore be checked only through D6 and D7.
    if (d <= 5399) return {int16_t(-T(m, d - 3600)), int16_t(-T(m, 5400 - d)), uint16_t(5400 - d), uint16_t(d)};
    return {int16_t(-T(m, 7200 - d)), T(m, d - 5400), 5400, uint16_t(d - 5400)};
}

// Models a word-sized write to a 68000 data register, which replaces the low half and keeps the
// upper half.
uint32_t hi_lo(uint32_t hi, uint32_t lo) { return (hi & 0xFFFF0000u) | (lo & 0xFFFF); }
// The product is formed in 64 bits and cut to 32, so it wraps like a long register without signed
// overflow in C++.
int32_t mul(int32_t a, int32_t b) { return int32_t(uint32_t(int64_t(a) * b)); }
// Two table values multiply to a scale of 2^28, and the shift by 20 brings that to 8.8: 16384 *
// 16384 gives 256. The arithmetic shift rounds towards minus infinity, so a product of -1 gives
// -1, and negating before or after the shift can differ by one unit.
int16_t sh20(int64_t p) { return int16_t(int32_t(uint32_t(p)) >> 20); }
int16_t sh6(int32_t v) { return int16_t(int16_t(v) >> 6); }
// Brings a product of two table values back to the table's own scale, 2^28 to 16384, so that it
// can be multiplied by a third one.
int16_t fl14(int32_t p) { return int16_t(p >> 14); }

constexpr uint32_t kOut = natives_kit::kScratch;  // where the tests' matrices go
// Each data register starts with this pattern plus its own number, so a register that should keep
// its value, or its upper half, shows a stray write or a swap with another register.
constexpr uint32_t kStartRegs = 0xA5A50000u;

// The three angles go in D0, D2 and D4 and the destination in A1. The A0 value is only a marker:
// the routines are expected to replace it with the address of the sine table.
native::Regs preset(uint32_t d0, uint32_t d2, uint32_t d4) {
    native::Regs r{};
    for (int i = 0; i < 8; ++i) r.d[i] = kStartRegs + uint32_t(i);
    r.d[0] = d0, r.d[2] = d2, r.d[4] = d4;
    r.a[0] = 0x12340;
    r.a[1] = kOut;
    return r;
}

std::vector<int16_t> matrix(amiga::Machine& m, uint32_t at) {
    std::vector<int16_t> v;
    for (uint32_t k = 0; k < 9; ++k) v.push_back(int16_t(m.read16(at + 2 * k)));
    return v;
}

// ---- sincos_42dd6 and the lookup ----

TEST(Rotation, LookupBranchesAtTheQuadrantBounds) {
    Kit kit;
    index_sines(kit.m);
    struct Case {
        // With T(x) = x the expected sine and cosine are the table offsets read, with the sign of
        // the quadrant. The cases sit on each bound and one step of 2 below it, and -2 shows that
        // a negative angle is not wrapped into the turn.
        int16_t d;  // the doubled angle
        int16_t s, c;
        uint16_t d6, d7;
    } cases[] = {
        {0, 0, 1800, 1800, 0},        {1798, 1798, 2, 2, 1798},     {1800, 1800, 0, 1800, 0},
        {3598, 2, -1798, 1800, 1798}, {3600, 0, -1800, 1800, 3600}, {5398, -1798, -2, 2, 5398},
        {5400, -1800, 0, 5400, 0},    {7198, -2, 1798, 5400, 1798}, {-2, -2, 1802, 1802, 0xFFFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        // The second angle takes the lookup whose residues stay in D6 and D7.
        native::Regs in = preset(uint32_t(0x11110000u | 450), 0x22220000u | uint16_t(c.d / 2), 0);
        // A mix of set and clear flags, so that a routine which sets or clears any of them is
        // noticed. The weighted sum checked below is 1 + 2 + 4 = 7 only while X, Z and C are all
        // still set.
        kit.m.cpu.x = 1, kit.m.cpu.n = 0, kit.m.cpu.z = 1, kit.m.cpu.v = 0, kit.m.cpu.c = 1;
        const native::Regs out = native::call_asm(g::sincos_42dd6, in);
        // Angle 450 doubles to 900, an eighth of a turn, where the sine offset 900 and the cosine
        // offset 1800 - 900 are the same, so D0 and D1 expect one value.
        EXPECT_EQ(out.d[0], 0x11110000u | 900) << "sine of the first angle";
        EXPECT_EQ(out.d[1], hi_lo(in.d[1], 900));
        EXPECT_EQ(out.d[2], hi_lo(0x22220000u, uint16_t(c.s)));
        EXPECT_EQ(out.d[3], hi_lo(in.d[3], uint16_t(c.c)));
        EXPECT_EQ(out.d[6], hi_lo(in.d[6], c.d6));
        EXPECT_EQ(out.d[7], hi_lo(in.d[7], c.d7));
        EXPECT_EQ(out.a[0], g::sine_table);
        EXPECT_EQ(out.d[4], in.d[4]);
        EXPECT_EQ(out.d[5], in.d[5]);
        EXPECT_EQ(out.a[1], in.a[1]);
        EXPECT_EQ(kit.m.cpu.x + 2 * kit.m.cpu.z + 4 * kit.m.cpu.c, 7) << "condition codes untouched";
        EXPECT_EQ(kit.m.cpu.n + kit.m.cpu.v, 0);
    }
}

TEST(Rotation, SineAndCosineOverTheWholeTurnWithinOneUnit) {
    Kit kit;
    true_sines(kit.m);
    for (int a = 0; a < 3600; ++a) {
        const native::Regs out = native::call_asm(g::sincos_42dd6, preset(uint32_t(a), uint32_t(a), 0));
        const double s = 16384 * std::sin(a * 2 * kPi / 3600), c = 16384 * std::cos(a * 2 * kPi / 3600);
        // The distance is rounded before it is compared, so a result passes when it lies less than
        // 1.5 table units from the exact value.
        const int es = int(std::lround(std::fabs(int16_t(out.d[0]) - s)));
        const int ec = int(std::lround(std::fabs(int16_t(out.d[1]) - c)));
        ASSERT_LE(es, 1) << a;
        ASSERT_LE(ec, 1) << a;
    }
}

// ---- the matrix builders ----

// The elements and registers of the two-angle matrix, worked out independently of the native.
struct Built {
    std::vector<int16_t> m;
    uint32_t d0, d1, d2, d3, d4, d5, d6, d7, a0, a1;
};

Built model_two(amiga::Machine& mm, const native::Regs& in) {
    // clang-format off
    const int16_t da = int16_t(((in.d[0] & 0xFFFF) >> 3) << 1), db = int16_t(((in.d[2] & 0xFFFF) >> 3) << 1);
    // The angle word has 28800 units to the turn. Dropping three bits gives 3600 steps and
    // doubling makes a byte offset: 3600 becomes 450, then 900. The word is taken as unsigned, so
    // 0xFFFF becomes 16382, more than two turns, and is folded without being reduced.
    const Fold fa = fold(mm, da), fb = fold(mm, db);
    const int32_t sa = fa.s, ca = fa.c, sb = fb.s, cb = fb.c;
    Built b;
    // The place of each minus sign is part of the result. Elements 3 and 6 are shifted and then
    // negated, while element 7 is negated first, so a small positive sine gives -1 there and not
    // 0.
    b.m = {sh6(cb), 0, sh6(sb), int16_t(-sh20(mul(sa, sb))), sh6(ca), sh20(mul(sa, cb)), int16_t(-sh20(mul(ca, sb))),
           sh6(int16_t(-sa)), sh20(mul(ca, cb))};
    b.d0 = hi_lo(in.d[0], uint16_t(b.m[7]));
    b.d1 = hi_lo(in.d[1], uint16_t(ca));
    b.d2 = hi_lo(in.d[2], uint16_t(sb));
    b.d3 = hi_lo(in.d[3], uint16_t(cb));
    b.d4 = in.d[4];
    b.d5 = in.d[5];
    // The upper half is the low half of the last product, as a swap followed by a word shift of 4
    // leaves it; together those two steps make the shift by 20.
    b.d6 = (uint32_t(mul(ca, cb)) << 16) | uint16_t(b.m[8]);
    // The second angle is looked up last, so its residue is the one left in D7. D6 does not keep
    // its residue, because the last element is worked out there.
    b.d7 = hi_lo(in.d[7], fb.d7);
    b.a0 = g::sine_table;
    // A1 ends on the ninth element, 2 * 8 = 16 bytes on, and not past the matrix as it does after
    // the heading builders.
    b.a1 = in.a[1] + 16;
    return b;
    // clang-format on
}

Built model_three(amiga::Machine& mm, const native::Regs& in) {
    // clang-format off
    const int16_t da = int16_t(((in.d[0] & 0xFFFF) >> 3) << 1), db = int16_t(((in.d[2] & 0xFFFF) >> 3) << 1);
    const int16_t dc = int16_t(((in.d[4] & 0xFFFF) >> 3) << 1);
    const Fold fa = fold(mm, da), fb = fold(mm, db), fc = fold(mm, dc);
    const int32_t sa = fa.s, ca = fa.c, sb = fb.s, cb = fb.c, sc = fc.s, cc = fc.c;
    // The pair products are truncated to table scale before the third factor comes in. Multiplying
    // all three at full width would give other last bits, and the comparison is exact.
    const int32_t sasb = fl14(mul(sa, sb)), sacb = fl14(mul(sa, cb));
    // Added as unsigned so that an overflow wraps like a long register. The whole sum is kept
    // because its low half is expected later in the upper half of D7.
    const int32_t sum5 = int32_t(uint32_t(mul(sc, sb)) + uint32_t(mul(cc, sacb)));
    Built b;
    // The two terms are added before the shift. Shifted one by one, two terms of 0x80000 would
    // each give 0, while their sum 0x100000 gives 1.
    b.m = {sh20(int64_t(mul(sc, sasb)) + mul(cc, cb)), int16_t(-sh20(mul(sc, ca))),
           sh20(int64_t(mul(cc, sb)) - mul(sc, sacb)), sh20(int64_t(mul(sc, cb)) - mul(cc, sasb)),
           sh20(mul(cc, ca)),                         sh20(sum5),
           int16_t(-sh20(mul(ca, sb))),               int16_t(-sh6(sa)),
           sh20(mul(ca, cb))};
    b.d0 = hi_lo(in.d[0], uint16_t(b.m[7]));
    b.d1 = hi_lo(in.d[1], uint16_t(ca));
    b.d2 = hi_lo(in.d[2], uint16_t(sb));
    b.d3 = hi_lo(in.d[3], uint16_t(cb));
    b.d4 = hi_lo(in.d[4], uint16_t(sc));
    b.d5 = hi_lo(in.d[5], uint16_t(cc));
    b.d6 = (uint32_t(mul(ca, cb)) << 16) | uint16_t(b.m[8]);
    b.d7 = (uint32_t(sum5) << 16) | uint16_t(b.m[5]);
    b.a0 = g::sine_table;
    b.a1 = in.a[1] + 16;
    return b;
    // clang-format on
}

// Reads the matrix at kOut, so the registers passed to the builder must come from preset, which
// points A1 there. All eight data registers are compared in full, upper halves included.
void expect_built(amiga::Machine& m, const native::Regs& out, const Built& b) {
    EXPECT_EQ(matrix(m, kOut), b.m);
    const uint32_t got[10] = {out.d[0], out.d[1], out.d[2], out.d[3], out.d[4],
                              out.d[5], out.d[6], out.d[7], out.a[0], out.a[1]};
    const uint32_t want[10] = {b.d0, b.d1, b.d2, b.d3, b.d4, b.d5, b.d6, b.d7, b.a0, b.a1};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], want[i]) << (i < 8 ? "d" : "a") << (i < 8 ? i : i - 8);
}

// Every index the builders reach, with the table T(x) = x and angle words over the whole
// 16-bit range (unsigned above 32767), element by element and register by register.
TEST(Rotation, BuildersFollowTheElementFormulasExactly) {
    Kit kit;
    amiga::Machine& m = kit.m;
    index_sines(m);
    natives_kit::Seeded r(g::two_angles_42b6e);
    // These words sit at the first step of the shift by 3 (7 and 8), at the half turn (14399 and
    // 14400), at the last unit of a turn, and on both sides of the sign bit, where a signed shift
    // would give a different index.
    const uint16_t edges[] = {0, 7, 8, 14399, 14400, 28799, 32767, 32768, 0xFFF8, 0xFFFF};
    for (int i = 0; i < 400; ++i) {
        // The first 30 rounds pair each edge with itself, then with the next one, then with the
        // one after that: round 12 takes edges[2] and edges[3]. Later rounds are random, and only
        // the low word of each value becomes the angle.
        const uint32_t a = i < 30 ? edges[i % 10] : r.next(), b = i < 30 ? edges[(i / 10 + i) % 10] : r.next();
        const uint32_t c = r.next();
        // The upper halves are random, so a builder that used them as part of the angle, or failed
        // to keep them, would differ from the model.
        const native::Regs in = preset(hi_lo(r.next(), a), hi_lo(r.next(), b), hi_lo(r.next(), c));
        SCOPED_TRACE(testing::Message() << std::hex << in.d[0] << " " << in.d[2] << " " << in.d[4]);
        {
            SCOPED_TRACE("two angles");
            const native::Regs out = native::call_asm(g::two_angles_42b6e, in);
            expect_built(m, out, model_two(m, in));
        }
        {
            SCOPED_TRACE("three angles");
            const native::Regs out = native::call_asm(g::three_angles_42bbe, in);
            expect_built(m, out, model_three(m, in));
        }
        if (testing::Test::HasFailure()) break;
    }
}

// The rotation the matrices stand for, from double sine and cosine of the angles the builders
// take (28800 units truncated to 3600): each element within one unit of the exact 8.8 value
// (the builders truncate), give or take the table's own rounding.
TEST(Rotation, MatricesWithinOneUnitOfTheTrueRotation) {
    Kit kit;
    amiga::Machine& m = kit.m;
    true_sines(m);
    natives_kit::Seeded r(g::three_angles_42bbe);
    for (int i = 0; i < 300; ++i) {
        // clang-format off
        const uint32_t ua = r.next() % 28800, ub = r.next() % 28800, uc = r.next() % 28800;
        // The integer shift comes before the conversion to radians, so the up to seven units the
        // builders drop do not count as error: 15 units stand for step 1, a tenth of a degree.
        const double a = (ua >> 3) * 2 * kPi / 3600, b = (ub >> 3) * 2 * kPi / 3600, c = (uc >> 3) * 2 * kPi / 3600;
        const double sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b), sc = std::sin(c),
                     cc = std::cos(c);
        const double two[9] = {cb, 0, sb, -sa * sb, ca, sa * cb, -ca * sb, -sa, ca * cb};
        const double three[9] = {sc * sa * sb + cc * cb, -sc * ca, cc * sb - sc * sa * cb,
                                 sc * cb - cc * sa * sb, cc * ca,  sc * sb + cc * sa * cb,
                                 -ca * sb,               -sa,      ca * cb};
        SCOPED_TRACE(testing::Message() << ua << " " << ub << " " << uc);
        native::call_asm(g::two_angles_42b6e, preset(ua, ub, uc));
        // Copied out at once, because the next builder writes its matrix to the same place.
        const std::vector<int16_t> m2 = matrix(m, kOut);
        native::call_asm(g::three_angles_42bbe, preset(ua, ub, uc));
        const std::vector<int16_t> m3 = matrix(m, kOut);
        for (int k = 0; k < 9; ++k) {
            EXPECT_LT(std::fabs(m2[k] - 256 * two[k]), 1.1) << "two, m" << k;
            EXPECT_LT(std::fabs(m3[k] - 256 * three[k]), 1.1) << "three, m" << k;
        }
        if (testing::Test::HasFailure()) break;
        // clang-format on
    }
}

TEST(Rotation, TheSignRuleOfTheSeventhElement) {
    Kit kit;
    amiga::Machine& m = kit.m;
    index_sines(m);
    // Pitch index 1 reads T(2) as the sine, index 1801 reads -T(2) (the third quadrant).
    m.write16(g::sine_table + 2, 1);
    struct Case {
        // Pitch 8 gives sine 1: the two-angle builder shifts -1 and gets -1, the three-angle
        // builder shifts 1 and negates 0. Pitch 1801 * 8 gives sine -1, and the results become 0
        // and 1. Swapping the order of shift and negation in either builder fails here.
        uint32_t pitch;  // 28800 units; the sine 1, -1, 0
        int16_t two_m7, three_m7;
    } cases[] = {{8, -1, 0}, {1801 * 8, 0, 1}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        native::Regs out = native::call_asm(g::two_angles_42b6e, preset(c.pitch, 0, 0));
        EXPECT_EQ(int16_t(out.d[0]), c.two_m7);
        EXPECT_EQ(int16_t(m.read16(kOut + 14)), c.two_m7);
        out = native::call_asm(g::three_angles_42bbe, preset(c.pitch, 0, 0));
        EXPECT_EQ(int16_t(m.read16(kOut + 14)), c.three_m7);
        EXPECT_EQ(int16_t(out.d[0]), c.three_m7);
    }
    // With a true table, zero angles give the unit diagonal.
    true_sines(m);
    native::call_asm(g::two_angles_42b6e, preset(0, 0, 0));
    EXPECT_EQ(matrix(m, kOut), (std::vector<int16_t>{0x100, 0, 0, 0, 0x100, 0, 0, 0, 0x100}));
}

TEST(Rotation, HeadingMatricesShiftTheAngleAsASignedWord) {
    Kit kit;
    amiga::Machine& m = kit.m;
    index_sines(m);
    struct Case {
        uint16_t heading;
    } cases[] = {{0}, {8 * 450}, {8 * 1350}, {0x7FFF}, {0x8000}, {0xFFF8}, {0xC000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        // The shift is arithmetic, unlike in the two- and three-angle builders: heading 0xFFF8
        // becomes -1 and then -2, where the unsigned shift would give 16382.
        const int16_t d = int16_t(2 * (int16_t(c.heading) >> 3));  // as the table routine doubles it
        const Fold f = fold(m, d);
        native::Regs in = preset(0, 0, 0xBEEF0000u | c.heading);
        native::Regs out = native::call_asm(g::pan_42b26, in);
        const int16_t s = sh6(f.s), co = sh6(f.c);
        // This builder stores 8.8 values, with the minus sign applied after the shift. The one
        // called next keeps the table's 2.14 scale, which is why its centre element is 0x4000 and
        // not 0x100.
        EXPECT_EQ(matrix(m, kOut), (std::vector<int16_t>{co, 0, s, 0, 0x100, 0, int16_t(-s), 0, co}));
        EXPECT_EQ(out.a[1], kOut + 18);
        EXPECT_EQ(out.d[4], hi_lo(0xBEEF0000u, uint16_t(-s)));
        EXPECT_EQ(out.d[5], hi_lo(in.d[5], uint16_t(co)));
        EXPECT_EQ(out.d[6], hi_lo(in.d[6], uint16_t(s)));
        EXPECT_EQ(out.d[7], hi_lo(in.d[7], f.d7));

        out = native::call_asm(g::pan_42b50, in);
        EXPECT_EQ(matrix(m, kOut), (std::vector<int16_t>{f.c, 0, f.s, 0, 0x4000, 0, int16_t(-f.s), 0, f.c}));
        EXPECT_EQ(out.a[1], kOut + 18);
        EXPECT_EQ(out.d[4], hi_lo(0xBEEF0000u, uint16_t(-f.s)));
        EXPECT_EQ(out.d[6], hi_lo(in.d[6], f.d6)) << "as the table routine leaves it";
    }
}

// ---- 68000 twins of the lookup and the heading matrix ----

struct ViewTwin {
    const char* name;
    uint32_t addr;
    std::string source;
    const char* from;  // a planted fault
    const char* to;
};

std::vector<ViewTwin> view_twins() {
    // Each replacement alters only a few inputs. The changed bound matters for a doubled angle of
    // 5400, and the logical shift only for headings with bit 15 set: 0x8000 then doubles to 8192
    // instead of -8192.
    return {{"sincos_42dd6", g::sincos_42dd6, view_twins::sincos_lookup(), "cmpi.w  #5399,d2", "cmpi.w  #5401,d2"},
            {"pan_42b26", g::pan_42b26, view_twins::kPan, "asr.w   #3,d4", "lsr.w   #3,d4"}};
}

void random_state(amiga::Machine& m, natives_kit::Seeded& r) {
    const uint16_t edges[] = {0, 899, 900, 1799, 1800, 2699, 2700, 3599, 0x8000, 0xFFFF};
    for (int i = 0; i < 8; ++i) m.cpu.d[i] = r.next();
    // Half of the states get a second angle at a quadrant bound. Without this the value 2700,
    // which doubles to 5400, would hardly ever come up in 100 random states and the changed bound
    // could pass unseen.
    if (r.next() & 1) m.cpu.d[2] = hi_lo(m.cpu.d[2], edges[r.next() % 10]);
    // A7 is left out so that the stack stays usable. A1 is then set again to an even address in
    // the scratch area, because the heading builder writes 18 bytes through it.
    for (int i = 0; i < 7; ++i) m.cpu.a[i] = r.next() & 0x00FFFFFE;
    m.cpu.a[1] = kOut + 2 * (r.next() % 16);
    m.cpu.x = r.next() & 1, m.cpu.n = r.next() & 1, m.cpu.z = r.next() & 1, m.cpu.v = r.next() & 1;
    m.cpu.c = r.next() & 1;
}

TEST(Rotation, LookupAndHeadingMatrixMatchTheirTwins) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed";
    for (const ViewTwin& t : view_twins()) {
        // The unchanged source must agree with the native everywhere, and the altered one must
        // disagree at least once, which shows that the comparison can see such a difference at
        // all.
        for (bool mutated : {false, true}) {
            SCOPED_TRACE(std::string(t.name) + (mutated ? " with a planted fault" : ""));
            std::string source = t.source;
            if (mutated) {
                const size_t at = source.find(t.from);
                // Stops the test if the text to replace is no longer in the source; otherwise the
                // altered pass would run the unaltered code.
                ASSERT_NE(at, std::string::npos);
                source.replace(at, std::string(t.from).size(), t.to);
            }
            Kit kit;
            amiga::Machine& m = kit.m;
            index_sines(m);
            kit.put_bytes(g::sincos_table_42eba,
                          fixtures::assemble_flat(view_twins::sine_table(), g::sincos_table_42eba));
            // Through the kit's comparison.
            {
                natives_kit::Twin twin = natives_kit::twin(kit, t.addr, source);
                const natives_kit::TwinRun run = twin.run(g::sincos_42dd6 + t.addr, 100, random_state);
                if (mutated) EXPECT_GT(run.differing, 0);
                else EXPECT_EQ(run.differing, 0) << run.first;
            }
            // Under verify mode.
            m.native_mode = 2;
            // The seed depends only on the address, so the unchanged and the altered source go
            // through the same 100 states.
            natives_kit::Seeded r(0x0E1F + t.addr);
            const std::string log = kit::stderr_of([&] {
                for (int i = 0; i < 100; ++i) {
                    random_state(m, r);
                    natives_kit::jsr(m, t.addr);
                }
            });
            m.native_mode = 1;
            const amiga::Machine::NativeStats& st = m.native_stats[native::find(t.addr)];
            EXPECT_GE(st.verified, 100u);
            if (mutated) EXPECT_GT(st.mismatches, 0u);
            else EXPECT_EQ(st.mismatches, 0u) << log;
        }
    }
}

// ---- view_4217c ----

namespace camera {

constexpr uint32_t kSub = natives_kit::kScratch + 0x100;  // reference matrices
uint32_t rec(int n) { return g::object_table + uint32_t(n) * g::object_record_size; }
// Sign extension to a long: sx(-4) is 0xFFFFFFFC, the form in which registers and long fields are
// compared below.
uint32_t sx(int32_t v) { return uint32_t(v); }

// The builders' own output for the given angles, as reference.
std::vector<int16_t> built(uint32_t addr, uint32_t d0, uint32_t d2, uint32_t d4) {
    native::Regs r{};
    r.d[0] = d0, r.d[2] = d2, r.d[4] = d4;
    r.a[1] = kSub;
    native::call_asm(addr, r);
    return matrix(*native::g_machine, kSub);
}

// Puts recorders in place of the routines that view_4217c calls, with fixed results that can be
// followed into the angles and matrices it stores. The matrix builders are not replaced. The
// recorders keep their calls between runs, so a test that loops over cases has to clear them.
class Camera : public testing::Test {
protected:
    Camera() {
        true_sines(m);
        kit.record(g::view_pan_39e34).action = [this](const natives_kit::Call&) {
            g::set(m, g::pan_angle, m.read16(g::pan_angle.addr) + 480);
        };
        auto& xf = kit.record(g::xform_2d4a0);
        xf.keep_d0 = true;
        xf.action = [this](const natives_kit::Call&) {
            m.cpu.d[0] = 0x00123456, m.cpu.d[1] = 0x00001000, m.cpu.d[2] = 0xFFFF8000u;
        };
        kit.record(g::look_angles).action = [this](const natives_kit::Call&) {
            g::set(m, g::aim_pitch, 1234);
            g::set(m, g::aim_heading, uint16_t(-2345));
        };
        // Has no action, so the matrices stay as the builders wrote them and can be compared
        // directly; only the addresses passed in A1 are looked at.
        kit.record(g::scale_matrix_rows_42d8c);
        auto& comb = kit.record(g::combine_attitudes_426c0);
        comb.keep_d0 = true;
        comb.action = [this](const natives_kit::Call&) {
            // The upper halves are not zero on purpose: the stored view angles must be these full
            // longs, while the view matrix must depend on the low words 0x1111, 0x2222 and 0x3333
            // alone.
            m.cpu.d[4] = 0xFFFF1111u, m.cpu.d[5] = 0x00002222, m.cpu.d[6] = 0x00013333;
        };
        m.write32(g::world_origin, 0x00100000);
        m.write32(g::world_origin + 4, 0x00000800);
        m.write32(g::world_origin + 8, 0xFFFF0000u);
        // The player's attitude, and a viewed aircraft's.
        m.write16(rec(0) + obj::pitch, uint16_t(-100));
        m.write16(rec(0) + obj::heading, 200);
        m.write16(rec(0) + obj::bank, 30000);
        m.write8(rec(0) + obj::kind, 0x12);
        // Each word tells its column and entry: entry 10 of the first table holds 110, 210 and
        // 310. A wrong row, column or table therefore shows in the number itself.
        for (uint32_t e = 0; e < 12; ++e) {
            for (uint32_t k = 0; k < 3; ++k) {
                m.write16(g::subview_table + 6 * e + 2 * k, uint16_t(100 * (k + 1) + e));
                m.write16(g::subview_table_30 + 6 * e + 2 * k, uint16_t(1000 * (k + 1) + e));
            }
        }
    }
    // One call from 68000 code's point of view; the stack pointer comes back where it was.
    void run() {
        const uint32_t sp = m.cpu.a[7];
        natives_kit::jsr(m, g::view_4217c);
        EXPECT_EQ(m.cpu.a[7], sp);
    }
    std::vector<uint32_t> scaled() {
        std::vector<uint32_t> v;
        for (const auto& c : kit.record(g::scale_matrix_rows_42d8c).calls) v.push_back(c.regs.a[1]);
        return v;
    }
    void expect_player_angles() {
        EXPECT_EQ(m.read32(g::view_pitch), sx(-100));
        EXPECT_EQ(m.read32(g::aircraft_heading), 200u);
        EXPECT_EQ(m.read32(g::view_bank), 30000u);
    }
    Kit kit;
    // Must stay declared after kit, since it is bound to the machine inside it.
    amiga::Machine& m = kit.m;
};

TEST_F(Camera, OutsideWithoutTrackingPansAndBuildsFromTheOutsideAngles) {
    g::set(m, g::outside_view, 1);
    g::set(m, g::stick_apply, 0);
    g::set(m, g::pan_angle, 1000);
    g::set(m, g::pan_heading, -3000);
    run();
    EXPECT_EQ(kit.record(g::view_pan_39e34).calls.size(), 1u);
    EXPECT_TRUE(kit.record(g::look_angles).calls.empty());
    // The pitch is 1000 plus the 480 the pan recorder adds, so the matrix has to be built after
    // the pan routine has run.
    EXPECT_EQ(matrix(m, g::view_matrix), built(g::two_angles_42b6e, 1480, uint16_t(-3000), 0));
    EXPECT_EQ(matrix(m, g::point_matrix), built(g::pan_42b26, 0, 0, uint16_t(-3000)));
    EXPECT_EQ(scaled(), (std::vector<uint32_t>{g::view_matrix}));
    expect_player_angles();
}

TEST_F(Camera, TrackingAimsAtTheTrackedRecord) {
    struct Case {
        const char* what;
        uint16_t viewed, second;  // view_object_offset, $5ACBA
        uint8_t second_flags1, second_kind, viewed_kind;
        uint8_t tracking, gradual, snap_gate, paused;  // $5AAAC, $5ABA6, $5AAAD, $5AAA6
        uint16_t last_key;
        uint32_t tracked;  // the record handed to the transform
        int32_t eye;       // D5 given to it
        // The step is -1 for a snap, 2000 for an unchanged target and 560 when $5ABA6 is set, in
        // which case the eye offset is also that byte less one: 6 gives 5.
        int32_t step;      // the last argument of look_angles; 0: not called
        // The key is the viewed record's offset plus the direction index: 3 * 512 + 2 = 0x0602. A
        // different stored key makes the view snap once and is then replaced. The cases with bit 7
        // or a gradual aim leave the old key as it was.
        uint16_t key_after;
    } cases[] = {
        {"an old target turns by 2000", 3 * 512, 0, 0, 0, 0x35, 1, 0, 1, 0, 0x0602, rec(3), -4, 2000, 0x0602},
        {"a new target snaps", 3 * 512, 0, 0, 0, 0x35, 1, 0, 1, 0, 0x0000, rec(3), -4, -1, 0x0602},
        {"bit 7 snaps", 3 * 512, 0, 0, 0, 0x12, 0x81, 0, 1, 0, 0x0000, rec(3), 1, -1, 0x0000},
        {"eye offset 5, step 560", 3 * 512, 0, 0, 0, 0x12, 1, 6, 1, 0, 0x0000, rec(3), 5, 560, 0x0000},
        {"eye offset 1, step 560", 3 * 512, 0, 0, 0, 0x12, 1, 2, 1, 0, 0x0000, rec(3), 1, 560, 0x0000},
        {"snap gate 0", 3 * 512, 0, 0, 0, 0x12, 1, 0, 0, 0, 0x0602, rec(3), 1, -1, 0x0602},
        {"the second record of kind 48", 0, 5 * 512, 0x40, 48, 0x12, 1, 0, 1, 0, 0x0002, rec(5), -4, 2000, 0x0002},
        {"the second record of kind 49", 0, 5 * 512, 0x40, 49, 0x12, 1, 0, 1, 0, 0x0002, rec(0), 1, 2000, 0x0002},
        {"an inactive second record", 0, 5 * 512, 0x00, 48, 0x12, 1, 0, 1, 0, 0x0002, rec(0), 1, 2000, 0x0002},
        {"paused: no aim", 3 * 512, 0, 0, 0, 0x12, 1, 0, 1, 1, 0x0602, rec(3), 1, 0, 0x0602},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t a : {g::xform_2d4a0, g::look_angles, g::scale_matrix_rows_42d8c}) kit.record(a).calls.clear();
        g::set(m, g::outside_view, 2);
        g::set(m, g::view_object_offset, c.viewed);
        g::set(m, g::tracked_second, c.second);
        m.write8(rec(5) + obj::flags1, c.second_flags1);
        m.write8(rec(5) + obj::kind, c.second_kind);
        m.write8(rec(3) + obj::kind, c.viewed_kind);
        g::set(m, g::stick_apply, c.tracking);
        g::set(m, g::aim_gradual, c.gradual);
        g::set(m, g::outside_volume_mode, c.snap_gate);
        g::set(m, g::game_paused, c.paused);
        g::set(m, g::view_direction_index, 2);
        g::set(m, g::tracking_key, c.last_key);
        // Set again for each case, because a run with an aim overwrites both pan angles with the
        // results of look_angles.
        g::set(m, g::pan_angle, -700);
        g::set(m, g::pan_heading, 9000);
        run();
        const auto& xf = kit.record(g::xform_2d4a0).calls;
        ASSERT_EQ(xf.size(), 1u);
        EXPECT_EQ(xf[0].regs.a[1], c.tracked);
        EXPECT_EQ(xf[0].regs.d[3], 0u);
        EXPECT_EQ(xf[0].regs.d[4], 0u);
        EXPECT_EQ(xf[0].regs.d[5], sx(c.eye));
        EXPECT_EQ(g::get(m, g::tracking_key), c.key_after);
        const auto& look = kit.record(g::look_angles).calls;
        uint16_t pitch = uint16_t(-700), heading = 9000;
        if (c.step == 0) {
            EXPECT_TRUE(look.empty());
        } else {
            ASSERT_EQ(look.size(), 1u);
            // The position is passed relative to the world origin, with each component subtracted
            // as a long: 0x00123456 - 0x00100000 = 0x23456, and 0xFFFF8000 - 0xFFFF0000 = 0x8000.
            const uint32_t want[6] = {
                sx(-700), 9000, 0x00123456 - 0x00100000, 0x00001000 - 0x800, 0xFFFF8000u - 0xFFFF0000u, sx(c.step)};
            for (int k = 0; k < 6; ++k) EXPECT_EQ(look[0].arg(k), want[k]) << "argument " << k + 1;
            pitch = 1234, heading = uint16_t(-2345);
        }
        EXPECT_EQ(m.read16(g::pan_angle.addr), pitch);
        EXPECT_EQ(m.read16(g::pan_heading.addr), heading);
        EXPECT_EQ(matrix(m, g::view_matrix), built(g::two_angles_42b6e, pitch, heading, 0));
        EXPECT_EQ(matrix(m, g::point_matrix), built(g::pan_42b26, 0, 0, heading));
        EXPECT_EQ(scaled(), (std::vector<uint32_t>{g::view_matrix}));
        expect_player_angles();
    }
}

TEST_F(Camera, InsideViewsBySubViewSelector) {
    constexpr int kOwn = 0x7FFF;  // the aircraft's own attitude, no sub-view
    struct Case {
        const char* what;
        int8_t c;
        uint8_t kind, second;  // viewed kind, $5AAA9
        int16_t pitch;
        // Table selectors count from 1, so 11 reads entry 10. Selectors 12 and 13 give 21600 and
        // 7200, moved by 560 when the aircraft's pitch is near level: 22160 and 6640 at pitch 100.
        // For class $30 the shift comes near a quarter turn instead, 13840 at pitch 7000 but a
        // plain 14400 at 6640.
        int32_t sub[3];  // sub-view pitch, heading, bank; kOwn: none
    } cases[] = {
        {"entry 1", 1, 0x12, 0, 600, {100, 200, 300}},
        {"entry 11", 11, 0x12, 0, 600, {110, 210, 310}},
        {"class $30 entry 3", 3, 0x35, 0, 600, {1002, 2002, 3002}},
        {"12 at pitch 600", 12, 0x12, 0, 600, {21600, 0, 0}},
        {"13 at pitch 600", 13, 0x12, 0, 600, {7200, 0, 0}},
        {"12 at pitch 100", 12, 0x12, 0, 100, {22160, 0, 0}},
        {"13 at pitch 100", 13, 0x12, 0, 100, {6640, 0, 0}},
        {"12 at pitch 559", 12, 0x12, 0, 559, {22160, 0, 0}},
        {"12 at pitch 28240", 12, 0x12, 0, 28240, {22160, 0, 0}},
        {"class $30, 12 at 7000", 12, 0x30, 0, 7000, {13840, 0, 0}},
        {"class $30, 14 at 7000", 14, 0x30, 0, 7000, {560, 0, 0}},
        {"class $30, 12 at 6640", 12, 0x30, 0, 6640, {14400, 0, 0}},
        {"class $30, 13 at 100", 13, 0x30, 0, 100, {0, 0, 0}},
        {"class $30, 0: the last entry", 0, 0x3F, 0, 600, {1011, 2011, 3011}},
        {"0 and 0", 0, 0x12, 0, 600, {kOwn, 0, 0}},
        {"0 and 1", 0, 0x12, 1, 600, {kOwn, 0, 0}},
        {"0 and 2", 0, 0x12, 2, 600, {0, 28160, 0}},
        {"0 and 3", 0, 0x12, 3, 600, {0, 640, 0}},
        {"a negative selector is 0", -1, 0x12, 2, 600, {0, 28160, 0}},
        {"a negative selector is 0 for class $30", -128, 0x30, 0, 600, {1011, 2011, 3011}},
        {"a negative selector is 0, own attitude", -5, 0x12, 1, 600, {kOwn, 0, 0}},
    };
    const uint32_t viewed = rec(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t a : {g::combine_attitudes_426c0, g::scale_matrix_rows_42d8c}) kit.record(a).calls.clear();
        g::set(m, g::outside_view, 0);
        g::set(m, g::view_object_offset, 2 * 512);
        m.write8(viewed + obj::kind, c.kind);
        m.write16(viewed + obj::pitch, uint16_t(c.pitch));
        m.write16(viewed + obj::heading, 5000);
        m.write16(viewed + obj::bank, uint16_t(-700));
        g::set(m, g::overlay_off, c.c);
        g::set(m, g::subview_selector_2, c.second);
        run();
        // The point matrix follows the heading of the viewed aircraft, and the attitude matrix its
        // full attitude, whichever sub-view is chosen.
        EXPECT_EQ(matrix(m, g::point_matrix), built(g::pan_42b26, 0, 0, 5000));
        EXPECT_EQ(matrix(m, g::attitude_matrix), built(g::three_angles_42bbe, uint16_t(c.pitch), 5000, uint16_t(-700)));
        const auto& comb = kit.record(g::combine_attitudes_426c0).calls;
        // With no sub-view the aircraft's own angles are stored as sign-extended longs, the
        // attitudes are not combined, and only the view matrix is scaled.
        if (c.sub[0] == kOwn) {
            EXPECT_TRUE(comb.empty());
            EXPECT_EQ(m.read32(g::view_pitch), sx(c.pitch));
            EXPECT_EQ(m.read32(g::aircraft_heading), 5000u);
            EXPECT_EQ(m.read32(g::view_bank), sx(-700));
            EXPECT_EQ(scaled(), (std::vector<uint32_t>{g::view_matrix}));
            EXPECT_EQ(matrix(m, g::view_matrix), built(g::three_angles_42bbe, uint16_t(c.pitch), 5000, uint16_t(-700)));
            continue;
        }
        ASSERT_EQ(comb.size(), 1u);
        EXPECT_EQ(comb[0].regs.d[0], sx(c.sub[0]));
        EXPECT_EQ(comb[0].regs.d[2], sx(c.sub[1]));
        EXPECT_EQ(comb[0].regs.d[4], sx(c.sub[2]));
        EXPECT_EQ(comb[0].regs.a[0], viewed);
        EXPECT_EQ(comb[0].regs.a[4], viewed + 128);
        EXPECT_EQ(matrix(m, g::fixed_matrix),
                  built(g::three_angles_42bbe, uint32_t(c.sub[0]), uint32_t(c.sub[1]), uint32_t(c.sub[2])));
        // The order counts: the fixed matrix of the sub-view is scaled before the view matrix.
        EXPECT_EQ(scaled(), (std::vector<uint32_t>{g::fixed_matrix, g::view_matrix}));
        EXPECT_EQ(m.read32(g::view_pitch), 0xFFFF1111u);
        EXPECT_EQ(m.read32(g::aircraft_heading), 0x00002222u);
        EXPECT_EQ(m.read32(g::view_bank), 0x00013333u);
        EXPECT_EQ(matrix(m, g::view_matrix), built(g::three_angles_42bbe, 0x1111, 0x2222, 0x3333));
    }
}

}  // namespace camera

}  // namespace
