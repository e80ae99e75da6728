// The visibility pass over small draw lists: plain, mark-slot and object entries around a
// reference whose model carries the ordering flag, with plane-form and shape-form descriptors.
// The eye's cell offset routine is a recorder doing what the game's routine does.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "native/records.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/native/natives_test.h"

namespace {

namespace g = native::game;
namespace obj = native::obj;
using amiga::Machine;

constexpr uint32_t kData = natives_kit::kScratch + 0x1000;  // templates, models, descriptors
constexpr uint32_t kFrameA6 = natives_kit::kScratch + 0x400;
constexpr uint8_t kCellX = 0x21, kCellZ = 0x42;

class Visibility : public KitTest {
protected:
    natives_kit::Recorder* waits = nullptr;
    uint32_t next_ = kData;
    uint32_t plain_tpl = 0, flagged_tpl = 0;

    void SetUp() override {
        // The eye's cell offset, as the game's routine adds it (the frame words at A6-28/-30).
        auto& off = kit.record(g::view_offset_31c50);
        off.keep_d0 = true;
        off.action = [this](const natives_kit::Call&) {
            auto term = [](uint32_t a, uint32_t b) { return uint32_t(int32_t(int16_t(uint16_t(a - b))) * 16384); };
            c.d[2] += term(m.read8(g::camera_sector + 1), m.read16(c.a[6] - 28));
            c.d[1] = term(m.read8(g::camera_sector + 3), m.read16(c.a[6] - 30));
            c.d[4] += c.d[1];
        };
        waits = &kit.record(g::error_wait_2f216);
        waits->keep_d0 = true;
        m.write16(g::camera_sector, kCellX);
        m.write16(g::camera_sector + 2, kCellZ);
        plain_tpl = tpl(0, 0);
        c.a[6] = kFrameA6;
        eye(5000, 0x100, 0);
    }
    uint32_t alloc(uint32_t n) {
        const uint32_t a = next_;
        next_ += (n + 3) & ~3u;
        return a;
    }
    void words(uint32_t at, const std::vector<int32_t>& ws) {
        for (size_t i = 0; i < ws.size(); ++i) m.write16(at + 2 * uint32_t(i), uint16_t(ws[i]));
    }
    // A template with model M and descriptor V.
    uint32_t tpl(uint32_t model, uint32_t desc) {
        const uint32_t t = alloc(20);
        m.write32(t + 4, model);
        m.write32(t + 16, desc);
        return t;
    }
    // A model whose detail word points at its flag byte: form 0 the word at M (bit 15), 1 the
    // word at M+2 (bit 14 of the word at M), 2 the word at M+4, 3 a detail word of $FFFF.
    uint32_t model(bool flagged, int form = 0) {
        const uint32_t mdl = alloc(0x40);
        const int32_t d = 0x20;
        switch (form) {
        case 0: words(mdl, {0x8000 | d}); break;
        case 1: words(mdl, {0x4000, d, 0xFFFF}); break;
        case 2: words(mdl, {0x0000, 0xFFFF, d}); break;
        default: words(mdl, {0x4000, 0xFFFF, d}); break;
        }
        m.write8(mdl + d + 7, flagged ? 0x10 : 0xEF);
        return mdl;
    }
    // A plane-form descriptor: planes (px, pz, nx, ny, nz).
    uint32_t planes(const std::vector<std::vector<int32_t>>& ps, uint32_t height = 0) {
        const uint32_t list = alloc(12 * uint32_t(ps.size()));
        for (size_t i = 0; i < ps.size(); ++i)
            words(list + 12 * uint32_t(i), {ps[i][0], 0x7777, ps[i][1], ps[i][2], ps[i][3], ps[i][4]});
        const uint32_t v = alloc(10);
        words(v, {int32_t(ps.size()) - 1});
        m.write32(v + 2, height);
        m.write32(v + 6, list);
        return v;
    }
    // A plain entry in the eye's cell at (x, y, z) with shift s.
    void plain(uint32_t i, int16_t x, int16_t y, int16_t z, uint32_t t, uint16_t s = 0, uint8_t cx = kCellX,
               uint8_t cz = kCellZ) {
        const uint32_t e = g::sorted_list + 24 * i;
        for (uint32_t b = 0; b < 24; b += 2) m.write16(e + b, 0);
        m.write16(e, s);
        m.write32(e + 2, t);
        m.write16(e + 6, uint16_t(x));
        m.write16(e + 8, uint16_t(y));
        m.write16(e + 10, uint16_t(z));
        m.write8(e + 14, cx);
        m.write8(e + 15, cz);
        m.write16(e + 20, uint16_t(0xA000 + i));  // identity, carried along
    }
    void record_entry(uint32_t i, uint16_t flags, uint32_t t) {
        const uint32_t e = g::sorted_list + 24 * i;
        for (uint32_t b = 0; b < 24; b += 2) m.write16(e + b, 0);
        m.write16(e, flags);
        m.write32(e + 2, t);
        m.write16(e + 20, uint16_t(0xA000 + i));
    }
    void end(uint32_t i) { m.write16(g::sorted_list + 24 * i, 0x8000); }
    void eye(int16_t x, int32_t h, int16_t z) {
        m.write16(g::eye_offset, uint16_t(-x));
        g::set(m, g::eye_offset_z, -z);
        g::set(m, g::eye_offset_vertical, -h);
    }
    std::vector<uint16_t> order(uint32_t n) {
        std::vector<uint16_t> r;
        for (uint32_t i = 0; i < n; ++i) r.push_back(m.read16(g::sorted_list + 24 * i + 20) & 0xFF);
        return r;
    }
    void run() { natives_kit::jsr(m, g::visibility_31494); }
    void sentinels() {
        g::set(m, g::vis_reference, 0x5555);
        g::set(m, g::vis_first, 0x5555);
        g::set(m, g::vis_count, 0x5555);
    }
};

TEST_F(Visibility, ShortListsAndListsWithoutAReferenceStayAsTheyAre) {
    const uint32_t unflagged = tpl(model(false), 0);
    const uint32_t no_detail = tpl(model(true, 3), 0);  // detail word $FFFF: no flag
    const uint32_t negative = tpl(0x80000000u | model(true), 0);
    struct Case {
        std::vector<uint32_t> tpls;
    };
    const Case cases[] = {{{}},
                          {{tpl(model(true), planes({{0, 0, 1, 0, 0}}))}},
                          {{plain_tpl, unflagged, no_detail}},
                          {{negative, plain_tpl, unflagged, plain_tpl}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tpls.size());
        const uint32_t n = uint32_t(k.tpls.size());
        for (uint32_t i = 0; i < n; ++i) plain(i, int16_t(100 * i), 0, 0, k.tpls[i]);
        end(n);
        sentinels();
        for (int i = 0; i < 8; ++i)
            c.d[i] = 0x10101010u * uint32_t(i), c.a[i < 6 ? i : 0] = 0x20000 + 0x100 * uint32_t(i);
        c.a[6] = kFrameA6;
        const uint32_t sp = c.a[7];
        const uint32_t a0 = c.a[0], a3 = c.a[3], d0 = c.d[0];
        run();
        EXPECT_EQ(order(n), [&] {
            std::vector<uint16_t> r;
            for (uint32_t i = 0; i < n; ++i) r.push_back(uint16_t(i));
            return r;
        }());
        EXPECT_EQ(g::get(m, g::vis_reference), 0x5555);
        EXPECT_EQ(g::get(m, g::vis_count), 0x5555);
        EXPECT_EQ(c.a[7], sp);
        EXPECT_EQ(c.a[6], kFrameA6);
        EXPECT_EQ(c.a[3], a3);
        EXPECT_EQ(c.d[0], d0);
        if (n < 2) {
            EXPECT_EQ(c.d[5], n == 0 ? 0xFFFFFFFFu : 0xFFFF0000u);
            EXPECT_EQ(c.a[1], g::sorted_list + 24 * n);
            EXPECT_EQ(c.a[0], a0);
        } else {
            EXPECT_EQ(c.d[5], 0xFFFFFFFFu);
            EXPECT_EQ(c.a[1], g::sorted_list);
            EXPECT_EQ(c.a[2], k.tpls[0]);
            EXPECT_EQ(c.d[1] & 0xFFFF, 0u);
            // A0: the model of the lowest entry with a positive model address.
            uint32_t expect_a0 = a0;
            for (uint32_t i = n; i-- > 0;)
                if (int32_t(m.read32(k.tpls[i] + 4)) > 0) expect_a0 = m.read32(k.tpls[i] + 4);
            EXPECT_EQ(c.a[0], expect_a0);
        }
    }
}

TEST_F(Visibility, DetailWordChoices) {
    // Bit 14 of the word at M chooses M+2, else M+4; bit 15 makes M the detail word itself.
    for (int form : {0, 1, 2, 3}) {
        SCOPED_TRACE(form);
        plain(0, 0, 0, 0, plain_tpl);
        plain(1, 10, 0, 0, tpl(model(true, form), planes({{0, 0, 1, 0, 0}})));
        end(2);
        sentinels();
        run();
        EXPECT_EQ(g::get(m, g::vis_reference), form == 3 ? 0x5555 : 1);
    }
}

// Everything behind (the eye far on the -x side of the one plane x = reference x): the stretch
// shows in the rewrite as the entries in their order followed by the reference.
TEST_F(Visibility, StretchBoundsOnEachAxis) {
    struct Case {
        int axis;        // 0 x, 1 y, 2 z
        int32_t before;  // distance of entry 0 before the reference at index 1
        int32_t after;   // distance of entry 2 after it
        uint16_t first, count;
    };
    const Case cases[] = {
        {0, 3072, 2560, 0, 2}, {0, 3073, 2560, 1, 1}, {0, 3072, 2561, 0, 1},   {1, 3072, 2560, 0, 2},
        {1, 3073, 2561, 1, 0}, {2, 3073, 2560, 1, 1}, {2, -3072, -2560, 0, 2}, {2, -3073, -2561, 1, 0},
    };
    eye(-8000, 0x100, 0);
    const uint32_t ref_tpl = tpl(model(true), planes({{0, 0, 1, 0, 0}}));
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.axis) + " " + std::to_string(k.before) + " " + std::to_string(k.after));
        auto at = [&](int32_t d) {
            int16_t p[3] = {0, 0, 0};
            p[k.axis] = int16_t(d);
            return std::vector<int16_t>{p[0], p[1], p[2]};
        };
        const auto b = at(k.before), a = at(k.after);
        plain(0, b[0], b[1], b[2], plain_tpl);
        plain(1, 0, 0, 0, ref_tpl);
        plain(2, a[0], a[1], a[2], plain_tpl);
        plain(3, 9000, 0, 0, plain_tpl);  // always ends the walk
        end(4);
        sentinels();
        run();
        EXPECT_EQ(g::get(m, g::vis_reference), 1);
        EXPECT_EQ(m.read16(g::vis_first.addr), k.first);
        EXPECT_EQ(g::get(m, g::vis_count), k.count);
        std::vector<uint16_t> expect = {0, 1, 2, 3};
        if (k.count >= 1) {
            // The other entries of the stretch (behind), then the reference.
            std::vector<uint16_t> stretch;
            for (uint16_t i = k.first; i <= k.first + k.count; ++i)
                if (i != 1) stretch.push_back(i);
            stretch.push_back(1);
            for (size_t i = 0; i < stretch.size(); ++i) expect[k.first + i] = stretch[i];
        }
        EXPECT_EQ(order(4), expect);
        // Verdict bits cleared on every rewritten entry, the reference's word untouched.
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m.read16(g::sorted_list + 24 * i + 2) & 0xF000, 0) << i;
    }
}

TEST_F(Visibility, PlaneFormSplitsTheStretchKeepingEachGroupsOrder) {
    // Planes x = ref.x + 100 facing +x and z = ref.z - 50 facing -z: in front when on the
    // outer side of either with the eye there too.
    const uint32_t ref_tpl = tpl(model(true), planes({{100, 0, 1, 0, 0}, {0, -50, 0, 0, -1}}));
    eye(4000, 0x100, -4000);  // outside both
    // entries: 0 front (x), 1 behind, 2 front (z), 3 the reference, 4 behind, 5 front.
    plain(0, 300, 0, 0, plain_tpl);
    plain(1, 50, 0, 20, plain_tpl);
    plain(2, 0, 0, -80, plain_tpl);
    plain(3, 0, 0, 0, ref_tpl);
    plain(4, 100, 0, -49, plain_tpl);  // on plane one exactly (e = 0) but z side fails: front
    plain(5, 99, 0, -50, plain_tpl);   // e = 0 on plane two: front
    end(6);
    run();
    EXPECT_EQ(g::get(m, g::vis_reference), 3);
    EXPECT_EQ(m.read16(g::vis_first.addr), 0);
    EXPECT_EQ(g::get(m, g::vis_count), 5);
    EXPECT_EQ(order(6), (std::vector<uint16_t>{1, 3, 0, 2, 4, 5}));
    // The eye behind both planes: every entry is behind.
    eye(-4000, 0x100, 4000);
    for (uint32_t i = 0; i < 6; ++i) plain(i, int16_t(i == 3 ? 0 : 300), 0, 0, i == 3 ? ref_tpl : plain_tpl);
    end(6);
    run();
    EXPECT_EQ(order(6), (std::vector<uint16_t>{0, 1, 2, 4, 5, 3}));
}

TEST_F(Visibility, RecordEntriesHeightTestAndError34) {
    // The reference: plain, plane form with a flagged height of 500 above the base.
    const uint32_t rslot = 5;
    const uint32_t rrec = g::object_table + 512 * rslot;
    m.write32(rrec + obj::height_rs, 1000);
    struct Case {
        uint16_t flags;   // of entry 0
        uint8_t kind;     // byte +4 of its object record
        uint32_t height;  // descriptor long +2
        int32_t h;
        bool behind;
        int16_t error;
    };
    const uint32_t mark = 0x0340, object = 0x0710;  // mark slot 3; object slot 7
    const Case cases[] = {
        {object, 0x40, 0x80000000u | 500, 1500, true, 0},  // h = top: behind
        {object, 0x80, 0x80000000u | 500, 1501, false, 0},
        {object, 0x40, 500, 1000, false, 34},               // no height flag: error, in front
        {object, 0x00, 0x80000000u | 500, 1000, false, 0},  // an ordinary object: the planes
        {mark, 0, 0x80000000u | 500, 1500, true, 0},        // marks measure from the reference's base
        {mark, 0, 0x80000000u | 500, 1501, false, 0},
        {mark, 0, 500, 1000, false, 0},  // unflagged: the planes
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.flags) + " " + std::to_string(k.h));
        const uint32_t ref_tpl = tpl(model(true), planes({{0, 0, 1, 0, 0}}, k.height));
        // The reference entry is a record entry of slot 5, so its base is that record's +16.
        record_entry(1, uint16_t(0x0010 | (rslot << 8)), ref_tpl);
        // Its cell bytes: the plane form measures from its plain position.
        m.write8(g::sorted_list + 24 + 14, kCellX);
        m.write8(g::sorted_list + 24 + 15, kCellZ);
        m.write16(rrec + obj::cell_x, kCellX);
        m.write16(rrec + obj::cell_z, kCellZ);
        m.write16(rrec + obj::in_cell_x, 0);
        m.write16(rrec + obj::in_cell_z, 0);
        record_entry(0, k.flags, plain_tpl);
        const uint32_t r = k.flags & 0x40 ? g::mark_slots + 32 * 3 : g::object_table + 512 * 7;
        m.write16(r + obj::cell_x, kCellX);
        m.write16(r + obj::cell_z, kCellZ);
        m.write16(r + obj::in_cell_x, 200);  // in front of the plane
        m.write16(r + obj::in_cell_z, 0);
        m.write32(r + obj::height_rs, 0);
        if (!(k.flags & 0x40)) m.write8(r + obj::flags4, k.kind);
        end(2);
        eye(3000, k.h, 0);
        g::set(m, g::game_error, 0);
        waits->calls.clear();
        run();
        EXPECT_EQ(g::get(m, g::vis_count), 1);
        EXPECT_EQ(order(2), k.behind ? (std::vector<uint16_t>{0, 1}) : (std::vector<uint16_t>{1, 0}));
        EXPECT_EQ(int16_t(g::get(m, g::game_error)), k.error);
        EXPECT_EQ(waits->calls.size(), k.error ? 1u : 0u);
        // The offset word pushed around the cell term shows in the frame (unless the error's
        // call pushed its return address over it).
        const uint32_t a6 = c.a[7] - 8;
        if (!k.error) {
            EXPECT_EQ(m.read16(a6 - 36), k.flags & 0x40 ? (0x0300u >> 3) : 0x0E00u);
        }
    }
}

// A shape-form reference: a 200 x 200 footprint around the object's position and one face on
// its +x side facing +x.
class ShapeForm : public Visibility {
protected:
    static constexpr uint32_t kSlot = 3;
    const uint32_t rrec = g::object_table + 512 * kSlot;
    uint32_t desc = 0;
    void SetUp() override {
        Visibility::SetUp();
        const int16_t v[][3] = {{-100, 0, -100}, {-100, 0, 100}, {100, 0, 100}, {100, 0, -100}, {100, 100, -100}};
        for (int i = 0; i < 5; ++i)
            for (int k = 0; k < 3; ++k) m.write16(rrec + obj::model_state + 6 * i + 2 * k, uint16_t(v[i][k]));
        m.write16(rrec + obj::cell_x, kCellX);
        m.write16(rrec + obj::cell_z, kCellZ);
        m.write16(rrec + obj::in_cell_x, 1000);
        m.write16(rrec + obj::in_cell_z, 2000);
        m.write32(rrec + obj::height_rs, 0);
        m.write8(rrec + obj::shots_shift, 0x50);  // shots in the high nibble, shift 0
        const uint32_t foot = alloc(12);
        words(foot, {0, 6, 12, 0x8000 | 18, 0xFFFF});
        const uint32_t face = alloc(8);
        words(face, {0, 18, 24, 12});
        desc = alloc(14);
        words(desc, {0x8000});
        m.write32(desc + 6, foot);
        m.write32(desc + 10, face);
    }
    void build(uint32_t height, int16_t entry_x) {
        m.write32(desc + 2, height);
        plain(0, entry_x, 0, 2000, plain_tpl);
        record_entry(1, uint16_t(0x0010 | (kSlot << 8)), tpl(model(true), desc));
        end(2);
    }
};

TEST_F(ShapeForm, FootprintFacesAndTheEdgeTest) {
    struct Case {
        int16_t eye_x, eye_z;
        uint32_t height;
        int16_t entry_x;
        bool behind;
    };
    const Case cases[] = {
        {1000, 2000, 0, 1500, true},  // the eye over the footprint: behind
        {1099, 1901, 0, 1500, true},
        {1101, 2000, 0, 1500, false},            // outside: the face decides, both on its +x side
        {1500, 2000, 0, 1050, true},             // the entry inside the face plane
        {1500, 2000, 0x80000000u, 1050, false},  // the height flag lets the edge test pass it
        {1500, 2000, 0, 1100, false},            // e = 0 counts as in front
        {900, 2000, 0, 1500, true},              // on the footprint's edge line (t = 0): outside, then the face: v < 0
        {1100, 2000, 0, 1500, false},            // on the +x edge: outside, and v = 0 at the face: in front
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.eye_x) + "," + std::to_string(k.eye_z) + " entry " + std::to_string(k.entry_x));
        build(k.height, k.entry_x);
        eye(k.eye_x, 0x100, k.eye_z);
        run();
        EXPECT_EQ(order(2), k.behind ? (std::vector<uint16_t>{0, 1}) : (std::vector<uint16_t>{1, 0}));
    }
}

TEST_F(ShapeForm, RegistersAfterTheRewrite) {
    // Entry 0 in front through the face; the reference last: the third group holds entry 0.
    build(0, 1500);
    eye(1500, 0x100, 2000);
    c.d[6] = 0x66660000;
    c.d[7] = 0x77770000;
    const uint32_t sp = c.a[7];
    run();
    ASSERT_EQ(order(2), (std::vector<uint16_t>{1, 0}));
    // The last entry written back is entry 0 (now second), after the reference's copy.
    const uint32_t last = g::sorted_list + 24;
    for (int i = 1; i < 6; ++i) EXPECT_EQ(c.d[i], m.read32(last + 4 * uint32_t(i))) << i;
    // D0.w from the reference's copy, scanned after entry 0's.
    EXPECT_EQ(c.d[0], m.read32(last) & 0xFFFF0000u);
    EXPECT_EQ(c.d[6] & 0xFFFF, 1u);
    EXPECT_EQ(c.d[7] & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(c.a[0], g::sorted_list + 48);
    EXPECT_EQ(c.a[2], g::sorted_list + 48);
    EXPECT_EQ(c.a[1], g::screen_vertices + 48);
    EXPECT_EQ(c.a[3], g::screen_vertices + 48);
    EXPECT_EQ(c.a[4], desc + 14);  // one face taken
    EXPECT_EQ(c.a[5], rrec + obj::model_state + 18);
    EXPECT_EQ(c.a[6], kFrameA6);
    EXPECT_EQ(c.a[7], sp);
    // The frame of the pass: the reference cell and s_r.
    const uint32_t a6 = sp - 8;
    EXPECT_EQ(m.read32(a6), kFrameA6);
    EXPECT_EQ(m.read16(a6 - 28), kCellX);
    EXPECT_EQ(m.read16(a6 - 30), kCellZ);
    EXPECT_EQ(int32_t(m.read32(a6 - 12)), 1500);
    EXPECT_EQ(int32_t(m.read32(a6 - 16)), 2000);
    // The reference first: D0 is all of entry 0's first long.
    build(0, 1500);
    plain(0, 1500, 0, 2000, plain_tpl);
    std::swap_ranges(m.memory.begin() + g::sorted_list, m.memory.begin() + g::sorted_list + 24,
                     m.memory.begin() + g::sorted_list + 24);
    end(2);
    run();
    ASSERT_EQ(order(2), (std::vector<uint16_t>{1, 0}));
    EXPECT_EQ(g::get(m, g::vis_reference), 0);
    EXPECT_EQ(c.d[0], m.read32(g::sorted_list + 24));
    EXPECT_NE(c.d[0] & 0xFFFF, 0u);
}

TEST_F(Visibility, RegistersWhenTheRewriteIsSkipped) {
    // The reference at 0 with its neighbour beyond 2560: nothing classified.
    const uint32_t ref_tpl = tpl(model(true), planes({{0, 0, 1, 0, 0}}));
    plain(0, 0, 0, 0, ref_tpl);
    plain(1, 2561, 0, 0, plain_tpl);
    end(2);
    c.d[7] = 0x12345678;
    run();
    EXPECT_EQ(g::get(m, g::vis_reference), 0);
    EXPECT_EQ(m.read16(g::vis_first.addr), 0);
    EXPECT_EQ(g::get(m, g::vis_count), 0);
    EXPECT_EQ(order(2), (std::vector<uint16_t>{0, 1}));
    EXPECT_EQ(c.d[7] & 0xFFFF, 0u);
    EXPECT_EQ(c.d[0], 0xA00u);
    EXPECT_EQ(c.d[2], 2561u);  // the absolute x difference that ended the walk
    EXPECT_EQ(c.a[1], g::sorted_list + 24);
}

}  // namespace
