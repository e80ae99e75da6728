// Model byte-code handlers that draw the ground shadow, light points and light strings: each
// entered at its game address with the memory, frame and registers the renderer leaves, drawing
// routines as stubs watched by the hook recorder.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "native/records.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/native/model_ops_solids_fixture.h"

namespace {

using namespace solids_test;

// ---- ground shadow ----

class Shadow : public Solids {
protected:
    void SetUp() override {
        Solids::SetUp();
        kit.code(g::polygon_38c0a, {0x7005, 0x4E75});
        rec.watch(g::polygon_38c0a);
        rec.buffer("poly", g::polygon_buffer, 4 + 6 * 6);
        rec.buffer("colour", g::draw_colour, 2);
        for (uint32_t i = 0; i < 9; ++i) m.write16(g::view_matrix + 2 * i, i % 4 == 0 ? 256 : 0);
        g::set(m, g::unit_shift, 0);
        g::set(m, g::camera_y, 0);
        m.write8(kRecord + 4, 0);
        m.write32(kRecord + 16, 1000);         // thresholds at least this go on
        m.write32(kRecord + 24, 0x80000000u);  // every height word passes
        g::set(m, g::outside_view, 1);
        m.write32(kFrame - 32, 0x3000);
        m.write32(kFrame - 28, 0x1234);
        m.write32(kFrame - 24, 0x5000);
        m.write16(kFrame - 8, 1);
        m.write16(kFrame - 6, 4);
        g::set(m, g::object_eye_lx, 0x100);
        g::set(m, g::object_eye_lz, 0x200);
        // Model-space vertices: x at +0, z at +4.
        vertex(kStateBlock, 0, 0, 99, 0);
        vertex(kStateBlock, 6, 100, 99, 0);
        vertex(kStateBlock, 12, 0, 99, 100);
        vertex(kStateBlock, 18, -40, 99, 60);
    }
    void expect_skip(const char* what) {
        EXPECT_EQ(c.d[0], 1u) << what;
        EXPECT_EQ(nzvc(), "0000") << what;
    }
};

TEST_F(Shadow, EarlyExits) {
    struct Case {
        const char* what;
        uint8_t byte4;
        int32_t camera_y;
        uint16_t word78;
        int32_t rec24;
        uint32_t d0;
        uint32_t a2;  // bytes taken
        bool wrote_144;
    } cases[] = {
        {"bits 7..6 = 01", 0x40, 0, 0, INT32_MIN, 1, 0, false},
        {"bits 7..6 = 10", 0x80, 0, 0, INT32_MIN, 1, 0, false},
        {"camera at or above the object", 0xC0, -0x100, 1, INT32_MIN, 1, 0, false},
        {"camera far above: end", 0x00, -0x100001, 0, INT32_MIN, 0xFFFFFFFF, 0, true},
        {"height word below the record's", 0x00, 0, 0, 0x10000, 1, 2, true},
    };
    for (const Case& k : cases) {
        m.write8(kRecord + 4, k.byte4);
        g::set(m, g::camera_y, k.camera_y);
        m.write16(kRecord + 78, k.word78);
        m.write32(kRecord + 24, uint32_t(k.rec24));
        m.write32(kFrame - 144, 0xAAAAAAAA);
        ops({0x00FF, 1, 1, 0, 0x8000});
        const uint32_t sp = c.a[7];
        run(g::op_33936);
        EXPECT_EQ(c.d[0], k.d0) << k.what;
        EXPECT_EQ(nzvc(), k.d0 == 1 ? "0000" : "1000") << k.what;
        EXPECT_EQ(c.a[2], kOps + k.a2) << k.what;
        EXPECT_EQ(c.a[7], sp) << k.what;
        EXPECT_EQ(m.read32(kFrame - 144) != 0xAAAAAAAA, k.wrote_144) << k.what;
        EXPECT_EQ(rec.count(g::polygon_38c0a), 0u) << k.what;
    }
}

TEST_F(Shadow, HeightShiftCountsUseTheRegisterRule) {
    // Bits 7 and 6 set: D0 = camera y - (-word78 << 8), shifted right by unit_shift.
    m.write8(kRecord + 4, 0xC0);
    m.write16(kRecord + 78, 0x10);  // D7 = -$1000
    g::set(m, g::camera_y, -0x2000);
    m.write32(kRecord + 24, 0x7FFFFFFF);  // then skip at the height word
    struct Case {
        uint16_t shift;
        uint32_t want;
    } cases[] = {
        {1, uint32_t(-0x800)}, {33, 0xFFFFFFFF}, {63, 0xFFFFFFFF}, {65, uint32_t(-0x800)}, {0, uint32_t(-0x1000)}};
    for (const Case& k : cases) {
        g::set(m, g::unit_shift, k.shift);
        ops({0, 0x8000});
        run(g::op_33936);
        EXPECT_EQ(m.read32(kFrame - 144), k.want) << k.shift;
        expect_skip("height word");
    }
}

TEST_F(Shadow, ShadowModeAndViewedObject) {
    g::set(m, g::outside_view, 0);
    m.write16(g::current_object_number, 7);
    m.write32(kRecord + 24, 0x7FFFFFFF);  // past the decision: the height word is read, then skip
    struct Case {
        uint8_t mode;
        bool viewed;
        uint8_t kind;
        int32_t y;
        bool passes;
    } cases[] = {
        {0, true, 0, 0, false},         {1, true, 0, -8193, false},     {1, true, 0, -8192, true},
        {2, true, 0, -8193, false},     {3, true, 0, -0x90000, true},   {0, false, 5, -0x10000, true},
        {1, false, 5, -0x10001, false}, {2, false, 5, -0x10001, true},  {2, false, 5, -0xA0001, false},
        {0, false, 48, -0xA0001, true}, {0, false, 20, -0xA0001, true}, {3, false, 5, -0xA0001, true},
    };
    for (const Case& k : cases) {
        g::set(m, g::heading_indicator, k.mode);
        g::set(m, g::view_object_number, k.viewed ? 7 : 8);
        m.write8(kRecord + 98, k.kind);
        g::set(m, g::camera_y, k.y);
        ops({0, 0x8000});
        run(g::op_33936);
        SCOPED_TRACE(std::to_string(k.mode) + " " + std::to_string(k.viewed) + " " + std::to_string(k.kind) + " " +
                     std::to_string(k.y));
        expect_skip("decision");
        EXPECT_EQ(c.a[2], kOps + (k.passes ? 2 : 0));
    }
}

TEST_F(Shadow, PolygonsTurnedAwayThresholdsAndEnd) {
    // h = -$100: no coarser shift; offset (x, y, z) = ($3100, $1234, $5200) >> (8 - 4).
    // Polygon 1 (tested, turned away in plan), threshold 1000 (= record +16: go on),
    // polygon 2 (tested, facing), threshold 999 (below: the list ends), polygon 3 never reached.
    ops({uint16_t(-0x100), 3, 0, 0, 6, 12, 1000, 4, 0, 0, 12, 6, 18, 999, 3, 1, 0, 6, 12, 0x8000});
    const uint32_t sp = c.a[7];
    c.a[1] = 0x111, c.a[5] = 0x555;
    run(g::op_33936);
    expect_skip("drawn");
    EXPECT_EQ(c.a[2], kOps + 2 + (2 * 3 + 4) + 2 + (2 * 4 + 4) + 2);
    EXPECT_EQ(c.a[7], sp);
    EXPECT_EQ(c.a[1], 0x111u);
    EXPECT_EQ(c.a[5], 0x555u);
    EXPECT_EQ(m.read16(kFrame - 20), 0x310);
    EXPECT_EQ(m.read16(kFrame - 18), 0x123);
    EXPECT_EQ(m.read16(kFrame - 16), 0x520);
    ASSERT_EQ(rec.count(g::polygon_38c0a), 1u);
    const auto hit = rec.at(g::polygon_38c0a)[0];
    EXPECT_EQ(w(hit.buffers.at("poly"), 0), 0);
    EXPECT_EQ(w(hit.buffers.at("poly"), 1), 4);
    EXPECT_EQ(w(hit.buffers.at("colour"), 0), 0);
    // View matrix 256 I: each corner is (x >> 1) + $310, $123, (z >> 1) + $520.
    const std::vector<int16_t> want = {0x310,      0x123, 0x520, 0x310,      0x123, 0x520 + 50,
                                       0x310 + 50, 0x123, 0x520, 0x310 - 20, 0x123, 0x520 + 30};
    EXPECT_EQ(words(hit.buffers.at("poly"), 2, 12), want);
    // Threshold equal to the record's long goes on, as the end marker ends.
    ops({uint16_t(-0x100), 3, 1, 0, 6, 12, 1000, 3, 1, 0, 6, 12, 0x8001, 3, 1, 0, 6, 12});
    run(g::op_33936);
    EXPECT_EQ(rec.count(g::polygon_38c0a), 3u);
    EXPECT_EQ(c.a[2], kOps + 2 + 10 + 2 + 10 + 2);
}

TEST_F(Shadow, CoarserShiftForAHighObject) {
    // h = -$2000: -h << 8 = $200000, its high word 32 >> 5 = 1 above unit_shift 0.
    m.write16(kFrame - 6, 0);  // then >> 8
    ops({uint16_t(-0x2000), 1, 1, 18, 0x8000});
    run(g::op_33936);
    EXPECT_EQ(m.read16(kFrame - 2), 1);
    EXPECT_EQ(m.read32(kFrame - 148), 0x1800u);
    EXPECT_EQ(m.read32(kFrame - 144), uint32_t(-0x100000));
    EXPECT_EQ(m.read32(kFrame - 140), 0x2800u);
    EXPECT_EQ(m.read16(kFrame - 20), (0x1800 + 0x80) >> 8);
    EXPECT_EQ(m.read16(kFrame - 18), 0xF000);
    EXPECT_EQ(m.read16(kFrame - 16), (0x2800 + 0x100) >> 8);
    ASSERT_EQ(rec.count(g::polygon_38c0a), 1u);
    // One vertex under the count 1: (-40 >> 1) + $18, -$1000, (60 >> 1) + $29.
    EXPECT_EQ(words(rec.at(g::polygon_38c0a)[0].buffers.at("poly"), 2, 3),
              (std::vector<int16_t>{-20 + 0x18, int16_t(0xF000), 30 + 0x29}));
}

// ---- light points ----

class Lights : public Solids {
protected:
    natives_kit::Recorder* hyp = nullptr;
    natives_kit::Recorder* detail = nullptr;
    // The distance the length routine answers next (in D1).
    int32_t distance = 0x2000;

    void SetUp() override {
        Solids::SetUp();
        kit.code(g::project_438a8, {0x7004, 0x4E75});  // MOVEQ #4,D0; RTS
        rec.watch(g::project_438a8);
        rec.buffer("colour", g::draw_colour, 2);
        hyp = &kit.record(g::hypot_308cc);
        hyp->action = [this](const natives_kit::Call&) { c.d[1] = uint32_t(distance); };
        hyp->keep_d0 = true;
        // The game's routine leaves the light's view position in D6, D2, D5: here the relative
        // position as it was passed.
        detail = &kit.record(g::detail_41666);
        detail->action = [this](const natives_kit::Call&) {
            c.d[6] = c.d[3];
            c.d[2] = c.d[4];
        };
        detail->keep_d0 = true;
        m.write16(kFrame - 8, 2);
    }
    struct Point {
        int16_t x, y, z, intensity;
        uint16_t colour;
    };
    std::vector<Point> points() const {
        std::vector<Point> r;
        for (const auto& h : rec.at(g::project_438a8))
            r.push_back(
                {int16_t(h.d[0]), int16_t(h.d[1]), int16_t(h.d[2]), int16_t(h.d[6]), w(h.buffers.at("colour"), 0)});
        return r;
    }
};

TEST_F(Lights, PointIntensityByDistance) {
    struct Case {
        int32_t dist;
        uint16_t base;
        int16_t want;
    } cases[] = {
        {0, 100, 127},                                      // closer than a unit: 127, not the base kept by a division
        {-5, 5000, 127},                                    // a negative distance word
        {0x18000, 100, 127},                                // word $8000: negative
        {100, 5000, 50},     {10, 20000, 127},              // capped
        {3, 381, 127},                                      // 127 exactly
        {3, 380, 126},       {1, 0x8000, int16_t(0x8000)},  // $FFFF8000 / 1 overflows: D6 kept
    };
    vertex(kSv, 30, 3, -4, 0x4001);
    for (const Case& k : cases) {
        distance = k.dist;
        ops({30, 0x0019, k.base});
        c.a[1] = 0x111, c.a[5] = 0x555;
        const uint32_t sp = c.a[7];
        const size_t before = rec.count(g::project_438a8);
        run(0x357D0);
        ASSERT_EQ(rec.count(g::project_438a8), before + 1);
        const Point p = points().back();
        EXPECT_EQ(p.intensity, k.want) << k.dist << " " << k.base;
        // The vertex shifted left by A6-8 (2): z $4001 << 2 wraps.
        EXPECT_EQ(p.x, 12);
        EXPECT_EQ(p.y, -16);
        EXPECT_EQ(p.z, 4);
        EXPECT_EQ(p.colour, 0x19);
        EXPECT_EQ(c.a[2], kOps + 6);
        EXPECT_EQ(c.a[1], 0x111u);
        EXPECT_EQ(c.a[5], 0x555u);
        EXPECT_EQ(c.a[7], sp);
        EXPECT_EQ(c.d[0], 4u);
    }
    // The length routine sees the magnitudes in D2, D3, D4.
    const auto& call = hyp->calls.back();
    EXPECT_EQ(call.regs.d[2] & 0xFFFF, 12u);
    EXPECT_EQ(call.regs.d[3] & 0xFFFF, 16u);
    EXPECT_EQ(call.regs.d[4] & 0xFFFF, 4u);
}

TEST_F(Lights, LightListUntilTheMarkedLast) {
    vertex(kSv, 0, 1, 2, 3), vertex(kSv, 6, 4, 5, 6), vertex(kSv, 12, 7, 8, 9);
    distance = 100;
    ops({0, 1, 1000, 12, 2, 2000, 6, 3, uint16_t(0x8000 | 3000), 0x7777});
    m.write16(kFrame - 126, 0x5555);
    run(0x357EE);
    const auto pts = points();
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[0].colour, 1);
    EXPECT_EQ(pts[0].intensity, 10);
    EXPECT_EQ(pts[1].x, 28);
    EXPECT_EQ(pts[1].intensity, 20);
    EXPECT_EQ(pts[2].intensity, 30);  // bit 15 taken off
    EXPECT_EQ(c.a[2], kOps + 18);
    EXPECT_EQ(c.d[0] & 0xFFFF, 4u);
    EXPECT_EQ(nzvc(), "0000");
    EXPECT_EQ(m.read16(kFrame - 110), 1);
}

// ---- the light string ----

class LightString : public Lights {
protected:
    // Lights i at world x = 1000 (i + 1), y = 50, z = 0; the viewer at the origin.
    void table(int n) {
        g::set(m, g::detail_state, int8_t(n));
        for (int i = 0; i < n; ++i) {
            m.write32(g::light_table + 12 * uint32_t(i), uint32_t(1000 * (i + 1)));
            m.write32(g::light_table + 12 * uint32_t(i) + 4, 50);
            m.write32(g::light_table + 12 * uint32_t(i) + 8, 0);
        }
    }
    void SetUp() override {
        Lights::SetUp();
        g::set(m, g::light_owner, kRecordOffset);
        for (uint32_t i = 0; i < 3; ++i) m.write32(g::eye_position + 4 * i, 0);
        table(3);
        g::set(m, g::light_current, 0);
        m.write8(kRecord + 32, 0);
        m.write16(kRecord + 110, 0);
        heading(1);
    }
    // The object at x = $10000 heading along +x (forwards) or -x (backwards); sign 1 or -1.
    void heading(int sign) {
        m.write32(kRecord + 20, 0x10000), m.write32(kRecord + 24, 0), m.write32(kRecord + 28, 0);
        m.write32(kRecord + 62, uint32_t(sign * 0x100)), m.write32(kRecord + 66, 0), m.write32(kRecord + 70, 0);
    }
    // The indices of the drawn lights: every fourth point, three gap points between two.
    std::vector<int> order() const {
        std::vector<int> r;
        const auto pts = points();
        for (size_t i = 0; i < pts.size(); i += 4) r.push_back(pts[i].x / 1000 - 1);
        return r;
    }
};

TEST_F(LightString, OtherObjectChangesOnlyD0AndFlags) {
    g::set(m, g::light_owner, kRecordOffset + 512);
    for (int i = 0; i < 8; ++i) c.d[i] = 0x1000u + uint32_t(i), c.a[i] = i == 7 ? c.a[7] : 0x2000u + uint32_t(i);
    c.a[6] = kFrame;
    const native::Regs before{{c.d[0], c.d[1], c.d[2], c.d[3], c.d[4], c.d[5], c.d[6], c.d[7]},
                              {c.a[0], c.a[1], c.a[2], c.a[3], c.a[4], c.a[5], c.a[6], c.a[7]}};
    run(g::op_35884);
    EXPECT_EQ(c.d[0], 0u);
    EXPECT_EQ(nzvc(), "0100");
    for (int i = 1; i < 8; ++i) EXPECT_EQ(c.d[i], before.d[i]) << i;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c.a[i], before.a[i]) << i;
    EXPECT_TRUE(rec.hits.empty());
}

TEST_F(LightString, NoLightsAfterTheFrame) {
    m.write8(kRecord + native::obj::lights, 0);
    c.d[0] = 0xABCD1234;
    const uint32_t sp = c.a[7];
    run(g::op_35884);
    EXPECT_EQ(c.d[0] & 0xFFFF, 0u);
    EXPECT_EQ(nzvc(), "0100");
    EXPECT_EQ(c.a[6], kFrame);
    EXPECT_EQ(c.a[7], sp);
    EXPECT_TRUE(rec.hits.empty());
    // The frame was made below the stack: the old A6 at A7 - 4.
    EXPECT_EQ(m.read32(sp - 4), kFrame);
}

TEST_F(LightString, OrderAndWrapBothWays) {
    struct Case {
        const char* what;
        int lights, current, count;
        int sign;
        std::vector<int> want;
    } cases[] = {
        {"backwards walks up from 0", 3, 2, 3, -1, {0, 1, 2}},
        {"backwards wraps past the last", 3, 0, 4, -1, {0, 1, 2, 0}},
        {"forwards from the far end", 3, 0, 3, 1, {2, 1, 0}},
        {"forwards wraps below 0", 3, 1, 3, 1, {0, 2, 1}},
        {"forwards, two", 3, 0, 2, 1, {1, 0}},
        {"six: the current first, count kept", 6, 4, 2, -1, {4, 5, 0}},
        {"six forwards", 6, 1, 2, 1, {3, 2, 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        rec.hits.clear();
        table(k.lights);
        g::set(m, g::light_current, uint8_t(k.current));
        m.write8(kRecord + native::obj::lights, uint8_t(k.count));
        heading(k.sign);
        const uint32_t sp = c.a[7];
        run(g::op_35884);
        EXPECT_EQ(order(), k.want);
        EXPECT_EQ(points().size(), 4 * k.want.size() - 3);  // three points in each gap
        EXPECT_EQ(c.d[0] & 0xFFFF, 4u);
        EXPECT_EQ(nzvc(), "0000");
        EXPECT_EQ(c.a[6], kFrame);
        EXPECT_EQ(c.a[7], sp);
    }
}

TEST_F(LightString, DirectionSumUsesTheTrueSignOfTheLastAdd) {
    // Products x, y = $40000000, z = $3FFF0001: D2 + D0 = $7FFF0001, + D1 wraps to $BFFF0001
    // with V set, so the sum counts as positive: forwards.
    m.write32(kRecord + 20, uint32_t(-0x800000)), m.write32(kRecord + 24, uint32_t(-0x800000));
    m.write32(kRecord + 28, 0x7FFF00);
    m.write32(kRecord + 62, uint32_t(-0x8000)), m.write32(kRecord + 66, uint32_t(-0x8000));
    m.write32(kRecord + 70, 0x7FFF);
    m.write8(kRecord + native::obj::lights, 3);
    run(g::op_35884);
    EXPECT_EQ(order(), (std::vector<int>{2, 1, 0}));
    // Scaled by 256 first when the speed word is above 255: the same products / 65536 keep the sign.
    rec.hits.clear();
    m.write16(kRecord + 110, 256);
    m.write32(kRecord + 62, uint32_t(-0x10000)), m.write32(kRecord + 66, 0), m.write32(kRecord + 70, 0);
    m.write32(kRecord + 20, 0x10000);
    run(g::op_35884);
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2}));
}

TEST_F(LightString, GapPointsColoursAndIntensity) {
    m.write8(kRecord + native::obj::lights, 2);
    heading(-1);        // lights 0 then 1
    distance = 0x2000;  // >> 8 = 32: $9C0 / 32 = 78
    run(g::op_35884);
    const auto pts = points();
    ASSERT_EQ(pts.size(), 5u);
    // Light 0 at x 1000, then from it to light 1 at 2000: 2000 + (1000 - 2000) >> 2,
    // 2000 + (1000 - 2000) >> 1, 1000 + (2000 - 1000) >> 2, and light 1.
    const int16_t xs[5] = {1000, 1750, 1500, 1250, 2000};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pts[size_t(i)].x, xs[i]) << i;
    EXPECT_EQ(pts[0].intensity, 78);
    EXPECT_EQ(pts[4].intensity, 78 - (78 >> 3));  // the last light at seven eighths
    EXPECT_EQ(pts[1].intensity, 78);
    EXPECT_EQ(pts[0].y, 50);
    // Colours by the index's bit 0 and the record's bit 1.
    EXPECT_EQ(pts[0].colour, 10);
    EXPECT_EQ(pts[4].colour, 8);
    rec.hits.clear();
    m.write8(kRecord + 32, 2);
    distance = 0x80;  // a distance word of 0 at this scale: 127
    run(g::op_35884);
    EXPECT_EQ(points()[0].colour, 12);
    EXPECT_EQ(points()[4].colour, 3);
    EXPECT_EQ(points()[0].intensity, 127);
    // A far light is measured at a coarser scale: D7 = 8 above $40000... 4 below it.
    rec.hits.clear();
    for (int i = 0; i < 3; ++i) m.write32(g::light_table + 12 * uint32_t(i), uint32_t(0x20000 * (i + 1)));
    run(g::op_35884);
    ASSERT_EQ(detail->calls.size(), 6u);
    EXPECT_EQ(detail->calls[4].regs.d[3] & 0xFFFF, 0x2000u);  // $20000 >> 4
    EXPECT_EQ(detail->calls[5].regs.a[3], 4u);
}

}  // namespace
