// The distant renderer: its entries' camera limits, the detail chain of whole models, the flat
// vertices, the op list with its conditions and links, the handlers' results, and the group
// re-transform s32f6e. Models come from the model builder, the op table is the kit's synthetic
// one with two probe handlers (recorders) in its free entries.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "native/render_frame.h"
#include "tests/fixtures/model_builder.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/native/natives_test.h"

namespace {

namespace g = native::game;
namespace fr = native::render::frame;
namespace mb = model_builder;
using amiga::Machine;

constexpr uint32_t kModel = natives_kit::kScratch + 0x1000;
constexpr uint32_t kProbeA = natives_kit::kScratch + 0x3F00;
constexpr uint32_t kProbeB = natives_kit::kScratch + 0x3F10;
constexpr uint32_t kEndList = 0x33B5C;  // the handler that returns D0 = -1
constexpr int16_t kRange = 100;

class Distant : public KitTest {
protected:
    mb::OpTable ops = mb::OpTable::install(m);
    natives_kit::Recorder& probe_a = kit.record(kProbeA);
    natives_kit::Recorder& probe_b = kit.record(kProbeB);
    uint32_t op_a = ops.go_on_offset(), op_b = ops.go_on_offset() + 4;

    void SetUp() override {
        m.write32(g::op_jump_table + op_a, kProbeA);
        m.write32(g::op_jump_table + op_b, kProbeB);
        probe_a.results = {0x0010};
        probe_b.results = {0x0200};
        for (uint32_t i = 0; i < 9; ++i) m.write16(g::view_matrix + 2 * i, i % 4 == 0 ? 256 : 0);
        g::set(m, g::object_eye_range, uint16_t(kRange));
        g::set(m, g::height_scale_off, 1);
        g::set(m, g::unit_shift, 0);
        g::set(m, g::camera_y, 0);
        c.a[6] = 0x00C0FFEE & 0xFFFFFE;
    }
    uint32_t chain_at = 0;
    // A one-model chain (after its mesh) whose op list the caller writes.
    mb::Model model_with(const std::vector<mb::FlatVertex>& v = {{1, 2}}) {
        mb::Model md(kModel);
        const uint32_t mesh = md.distant_mesh(v);
        chain_at = md.here();
        md.distant_end(kModel + mesh);
        return md;
    }
    void draw(mb::Model& md, uint32_t entry = g::entry_32d64) {
        md.write(m);
        g::set(m, g::model_ops, kModel + chain_at);
        native::call_c(entry);
    }
    std::string nzvc() const {
        return std::to_string(c.n) + std::to_string(c.z) + std::to_string(c.v) + std::to_string(c.c);
    }
};

TEST_F(Distant, EntriesDrawOnlyAboveTheirCameraLimit) {
    const struct {
        uint32_t entry;
        int32_t camera_y;
        bool drawn;
    } cases[] = {
        {g::entry_32d64, -0x380000, true},
        {g::entry_32d64, -0x380001, false},
        {g::entry_32d72, -0x800000, true},
        {g::entry_32d72, -0x800001, false},
    };
    for (const auto& k : cases) {
        mb::Model md = model_with();
        md.op(op_a, {}, true);
        g::set(m, g::camera_y, k.camera_y);
        const size_t before = probe_a.calls.size();
        const uint32_t a6 = c.a[6], a7 = c.a[7];
        draw(md, k.entry);
        EXPECT_EQ(probe_a.calls.size(), before + (k.drawn ? 1 : 0)) << k.camera_y;
        EXPECT_EQ(c.d[0] & 0xFFFF, k.drawn ? 0x0010u : 0u);
        if (!k.drawn) {
            EXPECT_EQ(c.d[0], 0u);
        }
        EXPECT_EQ(nzvc(), k.drawn ? "0000" : "0100");
        EXPECT_EQ(c.a[6], a6);
        EXPECT_EQ(c.a[7], a7);
    }
}

TEST_F(Distant, ChainChoosesTheFirstModelReachingTheDistance) {
    // Three models: thresholds 50, 100 (= d, chosen), 200.
    for (int16_t shift : {0, 1}) {
        SCOPED_TRACE(shift);
        g::set(m, g::unit_shift, shift);
        mb::Model md(kModel);
        const uint32_t mesh = md.distant_mesh({{1, 2}});
        const uint32_t e1 = md.here();
        const uint32_t l1 = md.distant_entry(uint16_t(50 << shift), 0, kModel + mesh);
        md.op(op_b, {}, true);
        const uint32_t e2 = md.here();
        md.set_l(l1, kModel + e2);
        const uint32_t l2 = md.distant_entry(uint16_t(100 << shift), 0, kModel + mesh + 0x100);
        const uint32_t list2 = md.here();
        md.op(op_a, {}, true);
        const uint32_t e3 = md.here();
        md.set_l(l2, kModel + e3);
        md.distant_entry(uint16_t(200 << shift), 0xFFFFFFFF, kModel + mesh);
        md.op(op_b, {}, true);
        md.pad_to(mesh + 0x100);
        md.distant_mesh({{1, 2}});
        md.write(m);
        g::set(m, g::model_ops, kModel + e1);
        native::call_c(g::entry_32d64);
        EXPECT_EQ(probe_a.calls.size(), size_t(shift + 1));
        EXPECT_TRUE(probe_b.calls.empty());
        EXPECT_EQ(g::get(m, g::model_mesh), kModel + mesh + 0x100);
        EXPECT_EQ(g::get(m, g::model_ops), kModel + list2);
    }
}

TEST_F(Distant, ChainEndsWithoutAModel) {
    // A negative link, and the end word $FFFF.
    for (bool link : {true, false}) {
        mb::Model md(kModel);
        const uint32_t mesh = md.distant_mesh({{1, 2}});
        const uint32_t e1 = md.here();
        if (link) {
            md.distant_entry(10, 0x80000000u, kModel + mesh);
        } else {
            md.w(0xFFFF);
        }
        md.op(op_a, {}, true);
        md.write(m);
        g::set(m, g::model_ops, kModel + e1);
        const uint32_t a6 = c.a[6], a7 = c.a[7];
        c.d[0] = 0x12345678;
        native::call_c(g::entry_32d64);
        EXPECT_EQ(c.d[0], 0u) << link;
        EXPECT_EQ(nzvc(), "0100");
        EXPECT_EQ(c.a[6], a6);
        EXPECT_EQ(c.a[7], a7);
        EXPECT_TRUE(probe_a.calls.empty());
    }
}

TEST_F(Distant, FlatVerticesAtTheObjectsHeight) {
    m.write16(g::eye_offset, 6);
    g::set(m, g::eye_offset_z, -4);
    g::set(m, g::object_eye_x, 10);
    g::set(m, g::object_eye_z, 20);
    g::set(m, g::camera_y, 0x3400);  // >> 8: 52
    const struct {
        uint8_t shift;
        std::vector<mb::FlatVertex> v;
        std::vector<int16_t> out;  // x, y, z per transformed vertex
    } cases[] = {
        {0x30, {{100, -50}, {-7, 9}}, {116, 52, -34, 9, 52, 25}},
        // the low nibble of $5AB53 shifts the vertices and the camera offsets
        {0x31, {{100, -50}}, {63, 26, -7}},
        // a count of 0 still transforms one vertex
        {0x00, {}, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(int(k.shift));
        for (uint32_t i = 0; i < 12; ++i) m.write16(g::screen_vertices + 2 * i, 0x5555);
        g::set(m, g::draw_entry_flags, k.shift);
        mb::Model md(kModel);
        const uint32_t mesh = md.distant_mesh(k.v);
        if (k.v.empty()) md.words({100, uint16_t(-50)});  // the vertex read all the same
        const uint32_t e1 = md.here();
        md.distant_end(kModel + mesh);
        md.op(op_a, {}, true);
        md.write(m);
        g::set(m, g::model_ops, kModel + e1);
        native::call_c(g::entry_32d64);
        const std::vector<int16_t> want = k.v.empty() ? std::vector<int16_t>{116, 52, -34} : k.out;
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(int16_t(m.read16(g::screen_vertices + 2 * uint32_t(i))), want[i]) << i;
        EXPECT_EQ(m.read16(g::screen_vertices + 2 * uint32_t(want.size())), 0x5555);
        EXPECT_EQ(m.read16(g::polygon_buffer), 0);
        EXPECT_EQ(m.read16(g::draw_state), 0x000F);
        EXPECT_EQ(m.read16(g::draw_state + 2), 0xFFFF);
    }
}

enum class Link { None, TestGoesOn, Group, ReadAsCondition };

struct CondCase {
    const char* what;
    int16_t shift;
    uint16_t c, t2;
    bool linked;
    Link at_link;
    bool a, b;  // which probes ran: A after the condition, B in the group at or after the link
};

TEST_F(Distant, ConditionsAndTheirLinks) {
    // d = 100; thresholds are shifted by unit_shift, and a threshold met at the link again.
    const CondCase cases[] = {
        {"T1 >= d, T2 < 0: group after T2", 0, 200, 0xFFFF, false, Link::None, true, false},
        {"T1 >= d, T2 >= 0: group after the link", 0, 200, 50, true, Link::None, true, false},
        {"T1 < d, T2 < 0: the list ends", 0, 50, 0xFFFF, false, Link::None, false, false},
        {"T1 < d <= T2: on at the link", 0, 50, 150, true, Link::TestGoesOn, false, true},
        {"T1 < d, T2 < d: the list ends", 0, 50, 60, true, Link::Group, false, false},
        {"T2 = $7FFF: the group at the link", 0, 50, 0x7FFF, true, Link::Group, false, true},
        {"shift 1, T1 >= d, T2 < 0", 1, 200, 0xFFFF, false, Link::None, true, false},
        {"shift 1, T1 >= d, T2 >= 0", 1, 200, 50, true, Link::None, true, false},
        {"shift 1, T1 < d, T2 < d", 1, 150, 150, true, Link::Group, false, false},
        // 300 >> 1 = 150 meets d, but at the link it is shifted again (75) and the link's
        // word is read as a new T2 (< 0): the list ends
        {"shift 1, T2 shifted again at the link", 1, 50, 300, true, Link::TestGoesOn, false, false},
        // $7FFF >> 1 is no longer "always": the link's first word (0) is read as a T2 of 0
        // or more, and the group is taken 6 bytes on
        {"shift 1, T2 = $7FFF", 1, 50, 0x7FFF, true, Link::ReadAsCondition, true, false},
    };
    for (const CondCase& k : cases) {
        SCOPED_TRACE(k.what);
        g::set(m, g::unit_shift, k.shift);
        const size_t a0 = probe_a.calls.size(), b0 = probe_b.calls.size();
        mb::Model md = model_with();
        const uint32_t link = kModel + 0x200;
        if (k.linked) md.distant_cond_link(k.c, k.t2, link);
        else md.distant_cond(k.c, k.t2);
        md.op(op_a, {}, true);
        md.pad_to(0x200);
        switch (k.at_link) {
        case Link::None: break;
        case Link::TestGoesOn:
            md.w(0xFFFF);  // the continued test's T2: negative, the group follows
            md.w(0);
            md.op(op_b, {}, true);
            break;
        case Link::Group:
            md.w(0);
            md.op(op_b, {}, true);
            break;
        case Link::ReadAsCondition:
            md.w(0);
            md.op(op_b, {}, true);
            md.w(0);
            md.w(0);
            md.op(op_a, {}, true);
            break;
        }
        draw(md);
        EXPECT_EQ(probe_a.calls.size() - a0, k.a ? 1u : 0u);
        EXPECT_EQ(probe_b.calls.size() - b0, k.b ? 1u : 0u);
    }
}

TEST_F(Distant, HandlerResults) {
    // The D0 words are ORed; a negative one ends the object with D0 = 0 and Z set.
    mb::Model md = model_with();
    md.op(op_a);
    md.op(op_b);
    md.op(op_a, {}, true);
    draw(md);
    EXPECT_EQ(c.d[0] & 0xFFFF, 0x0210u);
    EXPECT_EQ(nzvc(), "0000");
    EXPECT_EQ(probe_a.calls.size(), 2u);
    EXPECT_EQ(probe_a.calls[0].regs.a[6], probe_b.calls[0].regs.a[6]);

    mb::Model md2 = model_with();
    md2.op(op_a);
    md2.op(ops.offset(kEndList));
    md2.op(op_b, {}, true);
    const uint32_t a6 = c.a[6], a7 = c.a[7];
    draw(md2);
    EXPECT_EQ(c.d[0], 0u);
    EXPECT_EQ(nzvc(), "0100");
    EXPECT_EQ(probe_b.calls.size(), 1u);  // the op after the end was not run
    EXPECT_EQ(c.a[6], a6);
    EXPECT_EQ(c.a[7], a7);
}

TEST_F(Distant, EntryFlagsSlotIsNeverWritten) {
    const uint32_t sp = c.a[7];
    for (uint32_t a = sp - 256; a < sp; a += 2) m.write16(a, 0x5A5A);
    mb::Model md = model_with();
    md.op(op_a, {}, true);
    draw(md);
    ASSERT_EQ(probe_a.calls.size(), 1u);
    const uint32_t frame = probe_a.calls[0].regs.a[6];
    EXPECT_EQ(m.read16(frame - fr::kEntryFlags), 0x5A5A);
    EXPECT_EQ(m.read16(frame - fr::kDetail), uint16_t(kRange));
    EXPECT_EQ(m.read16(frame - fr::kRange), uint16_t(kRange));
}

TEST_F(Distant, GroupRetransformThroughTheViewMatrix) {
    // A quarter turn: x' = z, y' = the height word, z' = -x.
    const int16_t turn[9] = {0, 0, 256, 0, 256, 0, -256, 0, 0};
    for (uint32_t i = 0; i < 9; ++i) m.write16(g::view_matrix + 2 * i, uint16_t(turn[i]));
    const uint32_t mesh = kModel;
    const int16_t verts[3][2] = {{1, 2}, {30, -40}, {5, 6}};
    for (uint32_t i = 0; i < 3; ++i) {
        m.write16(mesh + 6 + 4 * i, uint16_t(verts[i][0]));
        m.write16(mesh + 8 + 4 * i, uint16_t(verts[i][1]));
    }
    g::set(m, g::model_mesh, mesh);
    g::set(m, g::object_eye_x, 10);
    g::set(m, g::object_eye_z, 20);
    const uint32_t a6 = natives_kit::kScratch + 0x800;
    c.a[6] = a6;
    m.write16(a6 - fr::kVertexShift, 0);
    m.write16(a6 - fr::kCamWordX, 3);
    m.write16(a6 - fr::kCamWordZ, uint16_t(-5));
    m.write16(a6 - fr::kHeightX, 7);
    m.write16(a6 - fr::kHeightY, 9);
    m.write16(a6 - fr::kHeightZ, 11);
    const struct {
        uint16_t count;
        std::vector<int16_t> out;  // vertices 1.. as x, y, z
    } cases[] = {
        {2, {-18, 9, -32, 28, 9, -7}}, {0, {-18, 9, -32}},  // at least one vertex
    };
    for (const auto& k : cases) {
        for (uint32_t i = 0; i < 12; ++i) m.write16(g::screen_vertices + 2 * i, 0x5555);
        c.d[0] = 0xFFFF0000u | k.count;
        c.d[7] = 0xFFFF0004u;  // the second vertex
        native::call_c(g::s32f6e);
        EXPECT_EQ(m.read16(g::screen_vertices), 0x5555);
        for (size_t i = 0; i < k.out.size(); ++i)
            EXPECT_EQ(int16_t(m.read16(g::screen_vertices + 6 + 2 * uint32_t(i))), k.out[i]) << k.count << " " << i;
        EXPECT_EQ(m.read16(g::screen_vertices + 6 + 2 * uint32_t(k.out.size())), 0x5555);
        EXPECT_EQ(int16_t(m.read16(a6 - fr::kCountdown)), k.count == 0 ? -1 : 0);
        EXPECT_EQ(c.a[3], g::screen_vertices + 6 + 2 * uint32_t(k.out.size()));
    }
}

}  // namespace
