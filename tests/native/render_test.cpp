// The object renderer of near objects, entered at its game addresses with model programs laid
// out by the model builder: the detail chain, the hidden and culled exits, the list program's
// headers and test nodes, the op lists' conditions, the dispatch through the op table and the
// frame that every exit removes.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "native/render_frame.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/model_builder.h"
#include "tests/fixtures/natives_kit.h"

namespace {

namespace g = native::game;
namespace fr = native::render::frame;
namespace mb = model_builder;
using amiga::Machine;

constexpr uint32_t kBase = natives_kit::kScratch;  // model base (A0)
constexpr uint32_t kCallerA6 = 0x00C0FFEE;         // any value: the renderer only saves it

class Render : public ::testing::Test {
protected:
    natives_kit::Kit kit;
    Machine& m = kit.m;
    m68k::Cpu& c = m.cpu;
    mb::OpTable ops = mb::OpTable::install(m);
    natives_kit::PcRecorder pc{m};
    uint32_t sp = 0;

    void SetUp() override {
        for (uint32_t a : {g::polygon_38c0c, g::polygon_38c0a, g::line_43a56, g::line_noclip_4397c,
                           g::project_body_438b6, g::dot_441fc, g::dot_44212, g::op_35884})
            kit.rts(a);
        natives_kit::tst_probe(kit, g::op_test_32ad2, natives_kit::kScratchEnd - 2);
        for (uint32_t a : {g::mesh_test_33fda, g::record_detail_41866, g::detail_41666}) natives_kit::moveq(kit, a, 0);
        pc.watch(g::polygon_38c0a);
        pc.watch(g::mesh_test_33fda);
        pc.watch(g::record_detail_41866);
        pc.watch(g::op_35884);
        pc.watch(g::error_wait_2f216);
        pc.buffer("poly", g::polygon_buffer, 4 + 6 * 8);
        pc.buffer("colour", g::draw_colour, 2);
        pc.buffer("state", g::draw_state, 8);
        // The view: identity view matrix, camera at the origin, no scaling of distances.
        identity(g::view_matrix);
        m.write8(g::height_scale_off, 1);
        m.write16(g::unit_shift, 0);
        m.write32(g::eye_offset_vertical, uint32_t(-1000));  // high above the ground
        m.write16(g::sorted_list, 0xFFFF);
        m.write16(g::current_object_offset, 2 * 512);
        m.write16(g::view_object_offset, 5 * 512);
        sp = c.a[7];
    }
    void identity(uint32_t at) {
        for (uint32_t i = 0; i < 9; ++i) m.write16(at + 2 * i, i % 4 == 0 ? 256 : 0);
    }
    // The object's offset from the camera (object_eye_state's longs, 8 fractional bits).
    void place(int32_t x, int32_t y, int32_t z) {
        m.write32(g::object_eye_lx, uint32_t(x * 256));
        g::set(m, g::object_eye_ly, y * 256);
        m.write32(g::object_eye_lz, uint32_t(z * 256));
    }
    void range(int16_t r) { m.write16(g::object_eye_range, uint16_t(r)); }
    // Writes the model, points model_ops at its chain (offset `chain`) and calls the entry.
    void draw(const mb::Model& mdl, uint32_t chain = 0, uint32_t entry = g::entry_31d64) {
        mdl.write(m);
        m.write32(g::model_ops, kBase + chain);
        c.a[0] = kBase;
        c.a[6] = kCallerA6;
        c.a[7] = sp;
        natives_kit::jsr(m, entry);
    }
    std::string nzvc() const { return std::to_string(c.n) + std::to_string(c.z) + std::to_string(c.v) + std::to_string(c.c); }
    void expect_frame_gone() {
        EXPECT_EQ(c.a[6], kCallerA6);
        EXPECT_EQ(c.a[7], sp);
    }
    size_t polygons() const { return pc.count(g::polygon_38c0a); }
    // Colours of the polygons drawn, in order.
    std::vector<uint16_t> colours() const {
        std::vector<uint16_t> r;
        for (const auto& h : pc.at(g::polygon_38c0a)) r.push_back(uint16_t(h.buffers.at("colour")[0] << 8 | h.buffers.at("colour")[1]));
        return r;
    }
    uint32_t poly_op() const { return ops.offset(0x32FFA); }
    // A polygon op of a triangle of the first vertices in colour `col`.
    void tri(mb::Model& mdl, uint16_t col, bool last = true) { mdl.op(poly_op(), {3, 0, 6, 12, col}, last); }
    // A mesh of three vertices in front of the viewer.
    uint32_t small_mesh(mb::Model& mdl, uint8_t flags = 0) {
        mb::MeshHeader h;
        h.flags = flags;
        return mdl.mesh(h, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}});
    }
};

// ---- entries, exits and the frame ----

TEST_F(Render, DrawnObjectReturnsTheOrOfTheHandlersAndRemovesItsFrame) {
    place(0, 0, 500);
    range(100);
    mb::Model mdl(kBase);
    mdl.pad_to(0x40);
    const uint32_t mesh = small_mesh(mdl);
    const uint32_t chain = mdl.here();
    mdl.chain_end(mb::selection(mesh));
    mdl.header_single_here();
    tri(mdl, 0x21, false);
    tri(mdl, 0x22);
    kit.code(g::polygon_38c0a, {0x7000 | 0x30, 0x4E75});  // MOVEQ #$30,D0: the fill's result word
    c.d[0] = 0x12340000;
    draw(mdl, chain);
    expect_frame_gone();
    EXPECT_EQ(colours(), (std::vector<uint16_t>{0x21, 0x22}));
    EXPECT_EQ(c.d[0] & 0xFFFF, 0x30u);
    EXPECT_EQ(nzvc(), "0000");
    EXPECT_EQ(m.read32(g::model_mesh), kBase + mesh);
    // The walk set the drawing state before the first handler.
    const auto hit = pc.at(g::polygon_38c0a).front();
    EXPECT_EQ(hit.buffers.at("state"), (std::vector<uint8_t>{0, 0x0F, 0xFF, 0xFF, 0, 0, 0, 0}));
}

TEST_F(Render, Entry31c8cDrawsOnlyBelowTheCameraLimit) {
    place(0, 0, 500);
    range(100);
    for (int32_t y : {-0x280000, -0x280001}) {
        SCOPED_TRACE(y);
        pc.hits.clear();
        m.write32(g::camera_pos + 4, uint32_t(y));
        mb::Model mdl(kBase);
        const uint32_t mesh = small_mesh(mdl);
        const uint32_t chain = mdl.here();
        mdl.chain_end(mb::selection(mesh, false, true));
        mdl.header_single_here();
        tri(mdl, 7);
        c.d[0] = 0xFFFFFFFF;
        draw(mdl, chain, g::entry_31c8c);
        expect_frame_gone();
        if (y == -0x280000) {
            EXPECT_EQ(c.d[0], 0u);
            EXPECT_EQ(nzvc(), "0100");
            EXPECT_EQ(polygons(), 0u);
        } else {
            EXPECT_EQ(polygons(), 1u);
        }
    }
}

// The detail chain: which level's op list runs for a distance.
TEST_F(Render, DetailChainChoosesTheLevelByDistance) {
    place(0, 0, 500);
    struct Case {
        int16_t range;
        bool full;
        int16_t want;  // colour drawn, 0: nothing, -1: the exit "nothing drawn"
    } cases[] = {
        {50, false, 1},     // nearer than the short entry's 100
        {100, false, 2},    // at the threshold: the long entry (200) next
        {199, false, 2},    //
        {200, false, 3},    // past both: the chain's own end
        {5000, true, 1},    // full detail takes the nearest level
        {300, false, -1},   // after the end level's range a $FFFF entry
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.range);
        pc.hits.clear();
        m.full_detail = k.full;
        range(k.range);
        mb::Model mdl(kBase);
        const uint32_t mesh = small_mesh(mdl);
        // Short entry: 100, level 1 (its one-word list program jumps to list 1).
        const uint32_t chain = mdl.here();
        const uint32_t l1_hdr = chain + 4;
        mdl.chain_short(100, mb::selection(mesh, false, true), 0);
        // Long entry: 200, next entry at `next`, level 2's list program right behind.
        const uint32_t link = mdl.chain_long(200, 0, mb::selection(mesh, false, true));
        const uint32_t l2_hdr = mdl.here();
        mdl.w(0);
        // Long entry 250 whose far side holds $FFFF: ranges 250 and beyond draw nothing.
        const uint32_t next = mdl.here();
        mdl.set_w(link, uint16_t(next));
        const uint32_t link2 = mdl.chain_long(250, 0, mb::selection(mesh, false, true));
        const uint32_t l3_hdr = mdl.here();
        mdl.w(0);
        const uint32_t none = mdl.here();
        mdl.set_w(link2, uint16_t(none));
        mdl.chain_none();
        for (auto [hdr, col] : {std::pair{l1_hdr, 1}, std::pair{l2_hdr, 2}, std::pair{l3_hdr, 3}}) {
            const uint32_t list = mdl.here();
            mdl.set_w(hdr, uint16_t(0xA000 | list));
            tri(mdl, uint16_t(col));
        }
        c.d[0] = 0xFFFFFFFF;
        draw(mdl, chain);
        expect_frame_gone();
        if (k.want < 0) {
            EXPECT_EQ(c.d[0], 0u);
            EXPECT_EQ(nzvc(), "0100");
        } else {
            EXPECT_EQ(colours(), std::vector<uint16_t>{uint16_t(k.want)});
        }
    }
    m.full_detail = false;
}

TEST_F(Render, ChainOfOneSelectionWordAndEmptyChain) {
    place(0, 0, 500);
    range(100);
    for (bool empty : {false, true}) {
        pc.hits.clear();
        mb::Model mdl(kBase);
        const uint32_t mesh = small_mesh(mdl);
        const uint32_t chain = mdl.here();
        if (empty)
            mdl.chain_none();
        else
            mdl.chain_end(mb::selection(mesh, false, true));
        mdl.header_single_here();
        tri(mdl, 9);
        c.d[0] = 0xFFFFFFFF;
        draw(mdl, chain);
        expect_frame_gone();
        EXPECT_EQ(polygons(), empty ? 0u : 1u);
        if (empty) {
            EXPECT_EQ(c.d[0], 0u);
        }
    }
}

TEST_F(Render, HiddenAndCulledExits) {
    place(0, 0, 500);
    range(100);
    struct Case {
        const char* name;
        bool hidden_bit;
        uint8_t hide_flag;
        int16_t altitude_scale;
        int16_t sorted_first;  // first word of the first sorted_list entry
        uint32_t d0;
        const char* ccr;
    } cases[] = {
        {"bit 13 with the flag", true, 1, 0, -1, 1, "0000"},
        {"bit 13 without the flag", true, 0, 0, -1, 0x39, "0000"},
        {"scale above 127", false, 0, 128, -1, 1, "0000"},
        {"scale above 127, flag set", false, 1, 128, -1, 0x39, "0000"},
        {"own number in sorted_list", false, 0, 0, 0x0207, 1, "0000"},
        {"other number in sorted_list", false, 0, 0, 0x0307, 0x39, "0000"},
    };
    m.write16(g::current_object_number, 2);
    kit.code(g::polygon_38c0a, {0x7000 | 0x39, 0x4E75});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        g::set(m, g::scene_near, uint8_t(k.hide_flag));
        m.write16(g::altitude_scale, uint16_t(k.altitude_scale));
        m.write16(g::sorted_list, uint16_t(k.sorted_first));
        m.write16(g::sorted_list + 24, 0xFFFF);
        mb::Model mdl(kBase);
        const uint32_t mesh = small_mesh(mdl);
        const uint32_t chain = mdl.here();
        mdl.chain_end(mb::selection(mesh, k.hidden_bit, true));
        mdl.header_single_here();
        tri(mdl, 9);
        c.d[0] = 0xFFFFFFFF;
        draw(mdl, chain);
        expect_frame_gone();
        EXPECT_EQ(c.d[0], k.d0);
        EXPECT_EQ(nzvc(), k.ccr);
    }
}

TEST_F(Render, OddFramesOnlyAndTheGroundTest) {
    place(0, 0, 500);
    range(100);
    mb::Model mdl(kBase);
    mb::MeshHeader h;
    h.flags = 0x42 | 0;  // flat bit with bit 6: the game's own test first
    const uint32_t mesh = mdl.mesh(h, {{0, 0, 0}});
    const uint32_t chain = mdl.here();
    mdl.chain_end(mb::selection(mesh));
    mdl.header_single_here();
    mdl.op(ops.go_on_offset(), {}, true);
    // The game's test says skip (N != V): nothing drawn, the test saw A3 = mesh + 10.
    m.write32(g::eye_offset_vertical, uint32_t(-100));
    m.write8(g::light_cone_off, 0);
    kit.code(g::mesh_test_33fda, {0x7000 | 0xFF, 0x4E75});  // MOVEQ #-1,D0: N = 1, V = 0
    draw(mdl, chain);
    expect_frame_gone();
    ASSERT_EQ(pc.count(g::mesh_test_33fda), 1u);
    EXPECT_EQ(pc.at(g::mesh_test_33fda)[0].a[3], kBase + mesh + 10);
    EXPECT_EQ(c.d[0], 0u);
    EXPECT_EQ(nzvc(), "0100");
    // With a positive draw-result word and a counter of 1..3 the test is not asked.
    m.write16(g::draw_result, 1);
    m.write8(g::draw_entry_counter, 2);
    draw(mdl, chain);
    EXPECT_EQ(pc.count(g::mesh_test_33fda), 1u);
    // Odd frames only: an even frame word draws nothing.
    g::set(m, g::odd_frame_draw, 1);
    m.write16(g::frame_word, 4);
    c.d[0] = 0xFFFFFFFF;
    draw(mdl, chain);
    EXPECT_EQ(c.d[0], 0u);
    EXPECT_EQ(nzvc(), "0100");
}

// ---- the list program ----

// An op-list recorder: a host-code handler at `addr` in the op table.
struct Handler {
    natives_kit::Recorder* rec;
    uint32_t offset;
};

class RenderWalk : public Render {
protected:
    mb::Model mdl{kBase};
    uint32_t chain = 0;

    void SetUp() override {
        Render::SetUp();
        place(0, 0, 500);
        range(100);
        const uint32_t mesh = small_mesh(mdl);
        chain = mdl.here();
        mdl.chain_end(mb::selection(mesh, false, true));
    }
    // A handler in the op table whose calls are logged; it goes on unless told otherwise.
    Handler handler(int slot, uint32_t d0 = 0, bool end = false) {
        const uint32_t addr = 0x6E000 + 0x10 * uint32_t(slot);
        natives_kit::Recorder& r = kit.record(addr);
        r.keep_d0 = true;
        r.action = [this, d0, end](const natives_kit::Call&) {
            c.d[0] = d0;
            c.n = end, c.z = d0 == 0, c.v = 0, c.c = 0;
        };
        const uint32_t off = 4 * uint32_t(40 + slot);
        m.write32(g::op_jump_table + off, addr);
        return {&r, off};
    }
};

TEST_F(RenderWalk, HeadersTablesAndSingleLists) {
    const Handler a = handler(0), b = handler(1), cc = handler(2), dd = handler(3);
    // A table (two lists, the second by a long address), then a single list.
    const uint32_t table = 0x300, list_a = 0x340, list_b = 0x360, list_c = 0x380;
    mdl.header_table(table, false);
    mdl.header_single(list_c);
    mdl.pad_to(table);
    mdl.entry(list_a, false);
    mdl.entry_long(kBase + list_b, true);
    mdl.pad_to(list_a);
    mdl.op(a.offset, {}, true);
    mdl.pad_to(list_b);
    mdl.op(b.offset, {}, false);
    mdl.op(cc.offset, {}, true);
    mdl.op(dd.offset, {}, true);  // never reached: the list ended at bit 14
    mdl.pad_to(list_c);
    mdl.op(a.offset, {}, true);
    draw(mdl, chain);
    expect_frame_gone();
    EXPECT_EQ(kit.sequence(), (std::vector<uint32_t>{0x6E000, 0x6E010, 0x6E020, 0x6E000}));
    EXPECT_EQ(dd.rec->calls.size(), 0u);
    // Each handler saw its own address in A0, the op's offset in D0.w and bit 14 in D1.w.
    EXPECT_EQ(b.rec->calls[0].regs.a[0], 0x6E010u);
    EXPECT_EQ(b.rec->calls[0].regs.d[0] & 0xFFFF, b.offset);
    EXPECT_EQ(b.rec->calls[0].regs.d[1] & 0xFFFF, 0u);
    EXPECT_EQ(cc.rec->calls[0].regs.d[1] & 0xFFFF, 0x4000u);
    EXPECT_EQ(cc.rec->calls[0].regs.a[6], sp - 8);
}

// Every kind of header in one program: a table by offset (entries by offset and by long), a
// table by long address (likewise), a test node, a single list by offset whose handler asks for
// the next header, a single list by long address, and behind it the end. A long address sits
// behind its header, so the walk pointer A5 passes it before the lists run.
TEST_F(RenderWalk, EveryHeaderKindFindsItsListAndLeavesTheWalkPointerBehindIt) {
    struct Seen {
        uint32_t a0, a1, a2, a5, a6, d0, d1;
        uint16_t single, table_end, walk_end;
    };
    struct Probe {
        uint32_t addr, off;
        std::vector<Seen> seen;
    };
    for (const bool last_goes_on : {false, true}) {
        SCOPED_TRACE(last_goes_on ? "the last list asks for the end header" : "the last list ends the walk");
        Probe probes[6];
        std::vector<uint32_t> order;
        for (uint32_t i = 0; i < 6; ++i) {
            Probe& p = probes[i];
            p.addr = 0x6E200 + 0x10 * i;
            p.off = 4 * (50 + i);
            m.write32(g::op_jump_table + p.off, p.addr);
            natives_kit::Recorder& r = kit.record(p.addr);
            r.calls.clear();
            r.keep_d0 = true;
            // List E (4) always asks for the next header; list F (5) in the second run.
            const bool leave = i == 4 || (i == 5 && last_goes_on);
            r.action = [this, &p, &order, i, leave](const natives_kit::Call&) {
                order.push_back(i);
                const uint32_t f = c.a[6];
                p.seen.push_back({c.a[0], c.a[1], c.a[2], c.a[5], c.a[6], c.d[0], c.d[1], m.read16(f - fr::kSingleList),
                                  m.read16(f - fr::kTableEnd), m.read16(f - fr::kWalkEnd)});
                if (leave) m.write16(f - fr::kLeaveHeader, 1);
                c.d[0] = 1u << i;
                c.n = 0, c.z = 0, c.v = 0, c.c = 0;
            };
        }
        mb::Model mm(kBase);
        const uint32_t mesh = small_mesh(mm);
        const uint32_t ch = mm.here();
        mm.chain_end(mb::selection(mesh, false, true));
        const uint32_t p0 = mm.here();
        const uint32_t t1 = 0x300, t2 = 0x310, node_true = 0x3C0;
        const uint32_t list[6] = {0x340, 0x360, 0x380, 0x3A0, 0x400, 0x420};
        mm.header_table(t1, false);
        mm.header_table_long(kBase + t2, false);
        mm.node_always(uint16_t(node_true), 0x3E0);
        mm.pad_to(t1);
        mm.entry(list[0], false);
        mm.entry_long(kBase + list[1], true);
        mm.pad_to(t2);
        mm.entry_long(kBase + list[2], false);
        mm.entry(list[3], true);
        auto list_at = [&](uint32_t i) {
            mm.pad_to(list[i]);
            mm.op(probes[i].off, {}, true);
        };
        for (uint32_t i = 0; i < 4; ++i) list_at(i);
        mm.pad_to(node_true);
        mm.header_single(list[4]);
        mm.header_single_long(kBase + list[5]);
        mm.header_end();
        mm.pad_to(0x3E0);
        mm.header_end();  // the node's false way, never taken
        list_at(4);
        list_at(5);
        // A walk from a stray address runs on until it is stopped: here at the first frame end.
        ::kit::RecordingHost host;
        host.on_frame = [this](int) { m.quit = true; };
        amiga::Host* const old = m.host;
        m.host = &host;
        EXPECT_NO_THROW(draw(mm, ch));
        m.host = old;
        m.quit = false;
        expect_frame_gone();

        EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
        // Where A5 and A1 stand while each list runs: behind the header (and its long), behind
        // the table entry (and its long).
        const uint32_t a5[6] = {kBase + p0 + 2, kBase + p0 + 2, kBase + p0 + 8, kBase + p0 + 8,
                                kBase + node_true + 2, kBase + node_true + 8};
        const uint32_t a1[4] = {kBase + t1 + 2, kBase + t1 + 8, kBase + t2 + 6, kBase + t2 + 8};
        for (uint32_t i = 0; i < 6; ++i) {
            SCOPED_TRACE(testing::Message() << "list " << i);
            ASSERT_EQ(probes[i].seen.size(), 1u);
            const Seen& s = probes[i].seen[0];
            EXPECT_EQ(s.a0, probes[i].addr);
            EXPECT_EQ(s.a2, kBase + list[i] + 2);
            EXPECT_EQ(s.a5, a5[i]);
            if (i < 4) {
                EXPECT_EQ(s.a1, a1[i]);
            }
            EXPECT_EQ(s.a6, sp - 8);
            EXPECT_EQ(s.d0 & 0xFFFF, probes[i].off);
            EXPECT_EQ(s.d1 & 0xFFFF, 0x4000u);
            EXPECT_EQ(s.single, i >= 4 ? 1 : 0);
            // Cleared at each table header only: the single lists still see table 2's last entry.
            EXPECT_EQ(s.table_end, (i == 1 || i >= 3) ? 1 : 0);
            EXPECT_EQ(s.walk_end, 0);
        }
        if (last_goes_on) {
            EXPECT_EQ(c.d[0], 0u);
            EXPECT_EQ(nzvc(), "0100");
        } else {
            EXPECT_EQ(c.d[0] & 0xFFFF, 0x3Fu);
            EXPECT_EQ(nzvc(), "0000");
        }
    }
}

TEST_F(RenderWalk, LastTableHeaderEndsTheWalkAndLeaveHeaderGoesOn) {
    const Handler a = handler(0), b = handler(1);
    natives_kit::Recorder& leave = kit.record(0x6E100);
    leave.action = [this](const natives_kit::Call&) {
        m.write16(c.a[6] - fr::kLeaveHeader, 1);
        c.n = 0, c.v = 0;
    };
    m.write32(g::op_jump_table + 4 * 60, 0x6E100);
    const uint32_t t1 = 0x300, la = 0x340, lb = 0x360, ll = 0x380;
    mdl.header_single(ll);     // the handler sets A6-122: the walk reads the next header
    mdl.header_table(t1, true);  // last header: its table, then the end
    mdl.header_single(lb);     // never reached
    mdl.pad_to(t1);
    mdl.entry(la, true);
    mdl.pad_to(la);
    mdl.op(a.offset, {}, true);
    mdl.pad_to(lb);
    mdl.op(b.offset, {}, true);
    mdl.pad_to(ll);
    mdl.op(4 * 60, {}, true);
    draw(mdl, chain);
    expect_frame_gone();
    EXPECT_EQ(kit.sequence(), (std::vector<uint32_t>{0x6E100, 0x6E000}));
}

TEST_F(RenderWalk, HandlerEndingItsListEndsOnlyThatList) {
    const Handler stop = handler(0, 0xFFFFFFFF, true), a = handler(1, 0x0100), b = handler(2, 0x0004);
    const uint32_t t = 0x300, l1 = 0x340, l2 = 0x360;
    mdl.header_table(t, true);
    mdl.pad_to(t);
    mdl.entry(l1, false);
    mdl.entry(l2, true);
    mdl.pad_to(l1);
    mdl.op(a.offset);
    mdl.op(stop.offset);
    mdl.op(b.offset, {}, true);  // not run: the list ended
    mdl.pad_to(l2);
    mdl.op(b.offset, {}, true);
    draw(mdl, chain);
    expect_frame_gone();
    EXPECT_EQ(kit.sequence(), (std::vector<uint32_t>{0x6E010, 0x6E000, 0x6E020}));
    // The stopping handler's $FFFF is not in the result.
    EXPECT_EQ(c.d[0] & 0xFFFF, 0x0104u);
    EXPECT_EQ(nzvc(), "0000");
}

TEST_F(RenderWalk, FaultMarkReportsOnceAndEndsTheList) {
    const Handler a = handler(0), b = handler(1);
    const uint32_t t = 0x300, l1 = 0x340, l2 = 0x360;
    mdl.header_table(t, true);
    mdl.pad_to(t);
    mdl.entry(l1, false);
    mdl.entry(l2, true);
    mdl.pad_to(l1);
    mdl.op(a.offset);
    mdl.op_fault();
    mdl.op(a.offset, {}, true);
    mdl.pad_to(l2);
    mdl.op(b.offset, {}, true);
    m.write16(g::game_error, 0);
    draw(mdl, chain);
    expect_frame_gone();
    EXPECT_EQ(m.read16(g::game_error), 0xFFFFu);
    EXPECT_EQ(pc.count(g::error_wait_2f216), 1u);
    EXPECT_EQ(a.rec->calls.size(), 1u);
    EXPECT_EQ(b.rec->calls.size(), 1u);
}

TEST_F(RenderWalk, EndHeaderDrawsNothing) {
    const Handler a = handler(0, 0x55);
    const uint32_t la = 0x340;
    mdl.header_table(0x300, false);
    mdl.header_end();
    mdl.pad_to(0x300);
    mdl.entry(la, true);
    mdl.pad_to(la);
    mdl.op(a.offset, {}, true);
    c.d[0] = 0xFFFFFFFF;
    draw(mdl, chain);
    expect_frame_gone();
    EXPECT_EQ(a.rec->calls.size(), 1u);
    EXPECT_EQ(c.d[0], 0u);
    EXPECT_EQ(nzvc(), "0100");
}

// Distance conditions: drawn when d <= T1 with T2 < 0, or T1 < d <= T2.
TEST_F(RenderWalk, ConditionTruthTable) {
    struct Case {
        int16_t d, t1, t2;
        bool drawn;
    } cases[] = {
        {50, 100, -1, true}, {100, 100, -1, true}, {101, 100, -1, false},
        {150, 100, 200, true}, {200, 100, 200, true}, {201, 100, 200, false},
        {100, 100, 200, false}, {50, 100, 200, false},
    };
    const Handler a = handler(0), b = handler(1);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.d << " " << k.t1 << " " << k.t2);
        a.rec->calls.clear();
        b.rec->calls.clear();
        range(k.d);
        mb::Model mm(kBase);
        const uint32_t mesh = small_mesh(mm);
        const uint32_t ch = mm.here();
        mm.chain_end(mb::selection(mesh, false, true));
        mm.header_single_here();
        mm.cond(uint16_t(k.t1), uint16_t(k.t2));
        mm.op(a.offset);
        mm.op(b.offset, {}, true);
        draw(mm, ch);
        EXPECT_EQ(a.rec->calls.size(), k.drawn ? 1u : 0u);
        // A failed condition ends the list: the op after it does not run either.
        EXPECT_EQ(b.rec->calls.size(), k.drawn ? 1u : 0u);
    }
}

TEST_F(RenderWalk, AlwaysConditionWithASubTransform) {
    const Handler a = handler(0);
    mdl.header_single_here();
    mdl.cond_always(1, 6);  // re-transform one vertex at byte offset 6 (the second)
    mdl.op(a.offset, {}, true);
    draw(mdl, chain);
    ASSERT_EQ(a.rec->calls.size(), 1u);
    // The second vertex (10, 0, 0) again at screen_vertices + 6, the countdown used up.
    EXPECT_EQ(m.read16(g::screen_vertices + 6), 10u);
    EXPECT_EQ(m.read16(g::screen_vertices + 10), 500u);
    EXPECT_EQ(a.rec->calls[0].regs.a[3], g::screen_vertices + 12);
}

// Test nodes choose the continuation; each kind by its test word.
TEST_F(RenderWalk, TestNodesOfEveryKind) {
    const Handler yes = handler(0), no = handler(1);
    struct Case {
        const char* name;
        int kind;  // 0 always, 1 extent, 2 plane, 3 triangle
        bool want_true;
    } cases[] = {
        {"always", 0, true},
        {"extent, eye above", 1, true},
        {"extent inverted", 4, false},
        {"plane, eye behind it", 2, true},
        {"plane, eye in front", 5, false},
        {"triangle facing", 3, true},
        {"triangle turned away", 6, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        yes.rec->calls.clear();
        no.rec->calls.clear();
        mb::Model mm(kBase);
        const uint32_t mesh = small_mesh(mm);
        const uint32_t ch = mm.here();
        mm.chain_end(mb::selection(mesh, false, true));
        const uint32_t lt = 0x300, lf = 0x340;
        uint32_t at = 0;
        switch (k.kind) {
            case 0: at = mm.node_always(0, 0); break;
            // The mesh's word at +12 (the first vertex's y, 0) against the eye height 1000.
            case 1: at = mm.node_extent(0, mb::test_extent(1), 0, 0); break;
            case 4: at = mm.node_extent(0, mb::test_extent(1, true), 0, 0); break;
            // Plane through (0, 0, 100) facing -z / +z, the eye at the origin 500 behind it.
            case 2: at = mm.node_plane({0, 0, -400}, {0, 0, 1}, 0, 0); break;
            case 5: at = mm.node_plane({0, 0, -400}, {0, 0, -1}, 0, 0); break;
            // The screen triangle (0,0,500) (10,0,500) (0,10,500): (e1 x e2).v0 > 0 faces away.
            case 3: at = mm.node_triangle(0, 12, 6, mb::test_triangle(), 0, 0); break;
            case 6: at = mm.node_triangle(0, 6, 12, mb::test_triangle(), 0, 0); break;
        }
        mm.set_w(at, uint16_t(lt));
        mm.set_w(at + 2, uint16_t(lf));
        mm.pad_to(lt);
        mm.header_single(lt + 2);
        mm.op(yes.offset, {}, true);
        mm.pad_to(lf);
        mm.header_single(lf + 2);
        mm.op(no.offset, {}, true);
        draw(mm, ch);
        expect_frame_gone();
        EXPECT_EQ(yes.rec->calls.size(), k.want_true ? 1u : 0u);
        EXPECT_EQ(no.rec->calls.size(), k.want_true ? 0u : 1u);
    }
}

// ---- the vertex stage ----

TEST_F(Render, CentreTestAgainstTheViewPyramid) {
    range(100);
    struct Case {
        int32_t x, y, z;
        bool drawn;
    } cases[] = {
        {0, 0, 0, false}, {0, 0, -5, false}, {0, 0, 1, true}, {1, 1, 1, true}, {-1, -1, 1, true},
        {2, 0, 1, false}, {-2, 0, 1, false}, {0, 2, 1, false}, {0, -2, 1, false},
        {150, -150, 100, true}, {151, 0, 100, false}, {0, -151, 100, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << " " << k.y << " " << k.z);
        pc.hits.clear();
        place(k.x, k.y, k.z);
        mb::Model mdl(kBase);
        const uint32_t mesh = small_mesh(mdl);
        const uint32_t chain = mdl.here();
        mdl.chain_end(mb::selection(mesh));
        mdl.header_single_here();
        tri(mdl, 5);
        draw(mdl, chain);
        expect_frame_gone();
        EXPECT_EQ(polygons(), k.drawn ? 1u : 0u);
        if (!k.drawn) {
            EXPECT_EQ(c.d[0], 0u);
            EXPECT_EQ(nzvc(), "0100");
        }
    }
}

TEST_F(Render, CountByteOfOneOrLessTransformsOnlyTheCentre) {
    place(3, 4, 500);
    range(100);
    for (uint8_t count : {1, 0, 0x80}) {
        SCOPED_TRACE(int(count));
        for (uint32_t i = 0; i < 12; ++i) m.write16(g::screen_vertices + 2 * i, 0xAAAA);
        mb::Model mdl(kBase);
        const uint32_t mesh = small_mesh(mdl);
        mdl.set_w(mesh + 8, uint16_t(count << 8));
        const uint32_t chain = mdl.here();
        mdl.chain_end(mb::selection(mesh, false, true));
        mdl.header_single_here();
        mdl.op(ops.go_on_offset(), {}, true);
        draw(mdl, chain);
        EXPECT_EQ(m.read16(g::screen_vertices), 3u);
        EXPECT_EQ(m.read16(g::screen_vertices + 2), 4u);
        EXPECT_EQ(m.read16(g::screen_vertices + 4), 500u);
        EXPECT_EQ(m.read16(g::screen_vertices + 6), 0xAAAAu);
    }
}

// Near, middle and far bands: the vertex shift and the offset shift move together.
TEST_F(Render, ShiftChosenByDistance) {
    place(0, 0, 1024);
    struct Case {
        int16_t range;
        int want_x;  // screen x of the vertex (64, 0, 0)
        int want_z;  // the object's distance in the band's units
    } cases[] = {{100, 64, 8192}, {1000, 32, 4096}, {3000, 8, 1024}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.range);
        range(k.range);
        mb::Model mdl(kBase);
        mb::MeshHeader h;
        h.near_limit = 500, h.far_limit = 2000, h.mid_shift = 1, h.far_shift = 3;
        const uint32_t mesh = mdl.mesh(h, {{0, 0, 0}, {64, 0, 0}});
        const uint32_t chain = mdl.here();
        mdl.chain_end(mb::selection(mesh, false, true));
        mdl.header_single_here();
        mdl.op(ops.go_on_offset(), {}, true);
        draw(mdl, chain);
        EXPECT_EQ(int16_t(m.read16(g::screen_vertices + 6)), k.want_x);
        EXPECT_EQ(int16_t(m.read16(g::screen_vertices + 10)), k.want_z);
    }
}

TEST_F(Render, FlatMeshCulledBeyondItsDistanceWhenTheEyeIsLow) {
    place(0, 0, 500);
    struct Case {
        uint8_t flags;
        int16_t shift, detail;
        bool culled;
    } cases[] = {
        {0, 0, 96, false}, {0, 0, 97, true}, {mb::kExtrusion, 0, 368, false}, {mb::kExtrusion, 0, 369, true},
        {0, 1, 48, false}, {0, 1, 49, true}, {mb::kExtrusion, 2, 92, false}, {mb::kExtrusion, 2, 93, true},
    };
    for (bool low : {true, false})
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << int(k.flags) << " " << k.shift << " " << k.detail << " " << low);
            pc.hits.clear();
            m.write32(g::eye_offset_vertical, uint32_t(low ? -32 : -33));
            m.write16(g::unit_shift, uint16_t(k.shift));
            range(k.detail);
            mb::Model mdl(kBase);
            mb::MeshHeader h;
            h.flags = k.flags;
            const uint32_t mesh = mdl.flat_mesh(h, {{0, 0}, {10, 0}, {0, 10}});
            mdl.w(0xFFFF);  // no extrusion runs
            const uint32_t chain = mdl.here();
            mdl.chain_end(mb::selection(mesh, false, true));
            mdl.header_single_here();
            tri(mdl, 5);
            draw(mdl, chain);
            expect_frame_gone();
            EXPECT_EQ(polygons(), low && k.culled ? 0u : 1u);
        }
}

// A flat mesh lies at the object's height; an extrusion repeats the step between the last two
// vertices.
TEST_F(Render, FlatMeshAndExtrusion) {
    place(5, -20, 600);
    range(10);
    mb::Model mdl(kBase);
    mb::MeshHeader h;
    h.flags = mb::kExtrusion;
    const uint32_t mesh = mdl.flat_mesh(h, {{0, 0}, {10, 2}, {12, 4}});
    mdl.words({2, 20, 10, 30, 20, 0x8000});  // one run of two vertices, each with its step; the end
    const uint32_t chain = mdl.here();
    mdl.chain_end(mb::selection(mesh, false, true));
    mdl.header_single_here();
    mdl.op(ops.go_on_offset(), {}, true);
    draw(mdl, chain);
    const int16_t want[][3] = {{5, -20, 600},  {15, -20, 602}, {17, -20, 604}, {25, -20, 610},
                               {27, -20, 612}, {35, -20, 620}, {37, -20, 622}};
    for (uint32_t i = 0; i < 7; ++i)
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(int16_t(m.read16(g::screen_vertices + 6 * i + 2 * k)), want[i][k]) << i << " " << k;
}

// Strips: n - 1 points between two ends, written every other slot, then the way back.
TEST_F(Render, StripGeneratorPoints) {
    place(0, 0, 400);
    range(10);
    for (uint16_t n : {1, 2, 4}) {
        SCOPED_TRACE(n);
        for (uint32_t i = 0; i < 60; ++i) m.write16(g::screen_vertices + 2 * i, 0xAAAA);
        mb::Model mdl(kBase);
        mb::MeshHeader h;
        h.flags = mb::kStrips;
        const uint32_t mesh = mdl.mesh(h, {{0, 0, 0}});
        // One strip of one step from (0, 0, 0) to (32, 64, 16) in n parts; no way back.
        mdl.words({1, 0, 0, 0, 32, 64, 16, n, 0, 0});
        const uint32_t chain = mdl.here();
        mdl.chain_end(mb::selection(mesh, false, true));
        mdl.header_single_here();
        mdl.op(ops.go_on_offset(), {}, true);
        draw(mdl, chain);
        auto at = [&](uint32_t slot, uint32_t k) { return int16_t(m.read16(g::screen_vertices + 6 + 12 * slot + 2 * k)); };
        EXPECT_EQ(at(0, 2), 400);  // the start point
        for (uint32_t j = 1; j < n; ++j) {
            EXPECT_EQ(at(j, 0), int16_t(32 * j / n)) << j;
            EXPECT_EQ(at(j, 1), int16_t(64 * j / n)) << j;
            EXPECT_EQ(at(j, 2), int16_t(400 + 16 * j / n)) << j;
        }
        EXPECT_EQ(at(n, 0), 32);
        EXPECT_EQ(at(n, 1), 64);
        EXPECT_EQ(at(n, 2), 416);
        // The second vertex of each slot is left for the way back.
        for (uint32_t j = 0; j <= n; ++j) EXPECT_EQ(m.read16(g::screen_vertices + 12 + 12 * j), 0xAAAAu) << j;
        EXPECT_EQ(m.read16(g::screen_vertices + 6 + 12 * (n + 1)), 0xAAAAu);
    }
}

class RecordBound : public Render {
protected:
    uint32_t rec = g::object_table + 2 * 512;
    void SetUp() override {
        Render::SetUp();
        // The record's matrix: identity with 14 fractional bits.
        for (uint32_t i = 0; i < 9; ++i) m.write16(rec + g::object_orientation + 2 * i, i % 4 == 0 ? 0x4000 : 0);
        m.write16(rec, 0);
        place(0, 0, 700);
        m.write32(g::eye_height, uint32_t(-30 * 256));
        range(10);
    }
    void run_mesh(const std::vector<mb::Vertex>& v, uint8_t view_count, const std::vector<mb::Vertex>& extra = {}) {
        mb::Model mdl(kBase);
        const uint32_t mesh = mdl.record_mesh({}, v, view_count);
        for (const mb::Vertex& p : extra) mdl.words({uint16_t(p.x), uint16_t(p.y), uint16_t(p.z)});
        const uint32_t chain = mdl.here();
        mdl.chain_end(mb::selection(mesh, false, true));
        mdl.header_single_here();
        mdl.op(ops.go_on_offset(), {}, true);
        draw(mdl, chain);
    }
    int16_t state(uint32_t i, uint32_t k) const { return int16_t(m.read16(rec + g::model_state + 6 * i + 2 * k)); }
    int16_t screen(uint32_t i, uint32_t k) const { return int16_t(m.read16(g::screen_vertices + 6 * i + 2 * k)); }
};

TEST_F(RecordBound, ViewVerticesAndTheModelState) {
    for (uint32_t i = 0; i < 30; ++i) m.write16(g::screen_vertices + 2 * i, 0xAAAA);
    // N = 3 vertices, V = 2 of them to view space.
    run_mesh({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 2, {{99, 99, 99}});
    expect_frame_gone();
    EXPECT_EQ(screen(0, 0), 1);
    EXPECT_EQ(screen(0, 1), 2 - 30);
    EXPECT_EQ(screen(0, 2), 3 + 700);
    EXPECT_EQ(screen(1, 2), 6 + 700);
    EXPECT_EQ(m.read16(g::screen_vertices + 12), 0xAAAAu);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(state(i, 0), int16_t(1 + 3 * i)) << i;
    EXPECT_EQ(state(3, 0), 0);  // N > V: exactly N read
    // The object matrix came from the record's.
    EXPECT_EQ(m.read16(g::object_matrix), 256u);
    EXPECT_EQ(m.read16(g::object_matrix + 16), 256u);
}

TEST_F(RecordBound, EqualCountsReadOneVertexMore) {
    run_mesh({{1, 2, 3}, {4, 5, 6}}, 2, {{99, 98, 97}});
    EXPECT_EQ(state(2, 0), 99);
    EXPECT_EQ(state(2, 2), 97);
    EXPECT_EQ(screen(2, 0), 0);  // the extra one is not sent to view space
}

TEST_F(RecordBound, FiftyEightVerticesAreKept) {
    const uint32_t next = rec + 512;
    for (uint32_t i = 0; i < 8; ++i) m.write16(next + 2 * i, 0xBBBB);
    std::vector<mb::Vertex> v;
    for (int16_t i = 0; i < 62; ++i) v.push_back({int16_t(i + 1), 0, 0});
    run_mesh(v, 1);
    EXPECT_EQ(state(0, 0), 1);
    EXPECT_EQ(state(57, 0), 58);
    // The 59th would lie in the next record: it is not stored.
    EXPECT_EQ(m.read16(next), 0xBBBBu);
    EXPECT_EQ(m.read16(next + 4), 0xBBBBu);
}

TEST_F(RecordBound, MoreViewVerticesThanVerticesIsTheErrorStop) {
    auto waits = natives_kit::quit_after_waits(kit, 3);
    m.write16(g::game_error, 0);
    EXPECT_THROW(run_mesh({{1, 2, 3}}, 2), amiga::QuitRequested);
    EXPECT_EQ(m.read16(g::game_error), 0x17u);
    EXPECT_EQ(*waits, 3);
}

TEST_F(RecordBound, StatesBelow13EndThroughTheRecordStep) {
    struct Case {
        int16_t state;
        bool position;  // the game's routine at $41866 runs before the light points
    } cases[] = {{0, true}, {12, true}, {-1, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.state);
        pc.hits.clear();
        m.write16(rec, 0x0440);
        m.write16(rec + 76, uint16_t(k.state));
        m.write16(rec + 6, 5);
        m.write16(g::camera_sector, 3);
        for (uint32_t i = 0; i < 4; ++i) m.write16(g::screen_vertices + 2 * i, 0xAAAA);
        run_mesh({{1, 2, 3}}, 1);
        expect_frame_gone();
        EXPECT_EQ(m.read16(g::screen_vertices), 0xAAAAu);  // no vertex transformed
        EXPECT_EQ(pc.count(g::op_35884), 1u);
        ASSERT_EQ(pc.count(g::record_detail_41866), k.position ? 1u : 0u);
        if (k.position) {
            const auto h = pc.at(g::record_detail_41866)[0];
            EXPECT_EQ(h.d[0], uint32_t(2) << 14);  // (5 - 3) sectors
            EXPECT_EQ(h.d[4], 1u);
        }
    }
}

// State 14: the afterburner bytes from 65536 / (d / 2), the DIVU remainder left in the high word.
TEST_F(RecordBound, State14SetsTheAfterburnerBytesFromTheDistance) {
    struct Case {
        int16_t detail;
        uint8_t steps, level, delay;
    } cases[] = {
        {0, 120, 60, 1},     // no distance: 120
        {2, 120, 60, 1},     // 65536 / 1 overflows: $10000 stays, above 120
        {1024, 120, 60, 1},  // 128 exactly, above 120
        {2048, 64, 32, 2},   // 64 exactly
        {2000, 120, 60, 1},  // 65 with a remainder: the long is above 120
        {-40, 120, 60, 1},   // negative: 120
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.detail);
        m.write16(rec, 0x0440);
        m.write16(rec + 76, 14);
        range(k.detail);
        run_mesh({{1, 2, 3}}, 1);
        expect_frame_gone();
        EXPECT_EQ(m.read8(g::afterburner_steps), k.steps);
        EXPECT_EQ(m.read8(g::afterburner_level), k.level);
        EXPECT_EQ(m.read8(g::afterburner_sound_delay), k.delay);
        EXPECT_EQ(screen(0, 2), 3 + 700);  // the transform follows
    }
}

// kinds 3..9 of the viewed object draw through the fixed matrix; others take the second chain.
TEST_F(RecordBound, Entry31c9cKinds) {
    identity(g::fixed_matrix);
    m.write16(g::view_object_offset, 2 * 512);
    struct Case {
        uint8_t kind;
        bool fixed;
    } cases[] = {{2, false}, {3, true}, {6, true}, {9, true}, {10, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.kind));
        m.write8(g::overlay_off, k.kind);
        mb::Model mdl(kBase);
        const uint32_t mesh = mdl.record_mesh({}, {{0, 40, 163}}, 1);
        const uint32_t mesh2 = mdl.record_mesh({}, {{7, 7, 7}}, 1);
        const uint32_t chain = mdl.here();
        mdl.chain_end(mb::selection(mesh, false, true));
        mdl.header_single_here();
        mdl.op(ops.go_on_offset(), {}, true);
        // The second chain: a short entry that is passed over, then its own level.
        const uint32_t chain2 = mdl.here();
        mdl.chain_short(1, mb::selection(mesh, false, true), 0xFFFF);
        mdl.chain_end(mb::selection(mesh2, false, true));
        mdl.header_single_here();
        mdl.op(ops.go_on_offset(), {}, true);
        g::set(m, g::model_lod2, kBase + chain2);
        draw(mdl, chain, g::entry_31c9c);
        expect_frame_gone();
        if (k.fixed) {
            EXPECT_EQ(m.read32(g::model_mesh), kBase + mesh);
            EXPECT_EQ(screen(0, 0), 0);
            EXPECT_EQ(screen(0, 1), 0);
            EXPECT_EQ(screen(0, 2), 0);
        } else {
            EXPECT_EQ(m.read32(g::model_mesh), kBase + mesh2);
            EXPECT_EQ(screen(0, 0), 7);
            EXPECT_EQ(screen(0, 2), 707);
        }
    }
    // Bit 6 of the entry's flags: nothing at all.
    m.write8(g::draw_entry_flags, 0x40);
    c.d[0] = 0xFFFF;
    natives_kit::jsr(m, g::entry_31c9c);
    EXPECT_EQ(c.d[0], 0u);
    EXPECT_EQ(nzvc(), "0100");
    m.write8(g::draw_entry_flags, 0);
}

TEST_F(Render, ViewMatrixProductThroughA5) {
    // A quarter turn about y: x' = z, z' = -x.
    const int16_t q[9] = {0, 0, 256, 0, 256, 0, -256, 0, 0};
    for (uint32_t i = 0; i < 9; ++i) m.write16(g::view_matrix + 2 * i, uint16_t(q[i]));
    c.d[0] = 0x0003FFFE;  // +3 to x, -2 to z
    c.d[2] = 0xABCD0010, c.d[3] = 0x00000020, c.d[4] = 0x12340030;
    c.a[5] = natives_kit::kScratch;
    natives_kit::jsr(m, g::s3f7e2);
    EXPECT_EQ(int16_t(m.read16(natives_kit::kScratch)), 0x30 - 2);
    EXPECT_EQ(int16_t(m.read16(natives_kit::kScratch + 2)), 0x20);
    EXPECT_EQ(int16_t(m.read16(natives_kit::kScratch + 4)), -(0x10 + 3));
    EXPECT_EQ(c.a[5], natives_kit::kScratch + 6);
    EXPECT_EQ(c.a[1], g::view_matrix + 18);
}

// ---- golden output: a small model of the renderer's arithmetic, independent of it ----

struct V3 {
    int32_t x, y, z;
};

// Rows of a matrix with 8 fractional bits times a vector, each row's sum shifted down by 8.
V3 rotate(const int16_t (&mx)[9], V3 p) {
    auto row = [&](int r) { return (int64_t(mx[3 * r]) * p.x + int64_t(mx[3 * r + 1]) * p.y + int64_t(mx[3 * r + 2]) * p.z) >> 8; };
    return {int32_t(row(0)), int32_t(row(1)), int32_t(row(2))};
}

// The triangle facing test: the normal of the two edges (each component >> 8) against the first
// vertex; negative = facing.
bool facing(V3 a, V3 b, V3 cc) {
    const int64_t e1x = b.x - a.x, e1y = b.y - a.y, e1z = b.z - a.z;
    const int64_t e2x = cc.x - a.x, e2y = cc.y - a.y, e2z = cc.z - a.z;
    const int64_t nx = (e1y * e2z - e2y * e1z) >> 8, ny = (e1z * e2x - e2z * e1x) >> 8, nz = (e2y * e1x - e1y * e2x) >> 8;
    return nx * a.x + ny * a.y + nz * a.z < 0;
}

struct Poly {
    std::vector<int16_t> words;  // count, then x, y, z per vertex
    uint16_t colour;
    bool operator==(const Poly& o) const { return words == o.words && colour == o.colour; }
};

std::ostream& operator<<(std::ostream& os, const Poly& p) {
    os << "colour " << p.colour << ":";
    for (int16_t w : p.words) os << " " << w;
    return os;
}

class RenderGolden : public Render {
protected:
    // Faces as lists of vertex indices (of the mesh's vertices; 0 is the centre).
    void run(const int16_t (&mx)[9], V3 at, const std::vector<V3>& verts, bool flat,
             const std::vector<std::vector<int>>& faces) {
        for (uint32_t i = 0; i < 9; ++i) m.write16(g::view_matrix + 2 * i, uint16_t(mx[i]));
        place(at.x, at.y, at.z);
        range(50);
        pc.buffer("poly", g::polygon_buffer, 4 + 6 * 4);
        mb::Model mdl(kBase);
        uint32_t mesh;
        if (flat) {
            std::vector<mb::FlatVertex> fv;
            for (const V3& v : verts) fv.push_back({int16_t(v.x), int16_t(v.z)});
            mesh = mdl.flat_mesh({}, fv);
        } else {
            std::vector<mb::Vertex> vv;
            for (const V3& v : verts) vv.push_back({int16_t(v.x), int16_t(v.y), int16_t(v.z)});
            mesh = mdl.mesh({}, vv);
        }
        const uint32_t chain = mdl.here();
        mdl.chain_end(mb::selection(mesh));
        // Node f tests face f: true goes to a table header holding face f's list, which falls
        // through to node f + 1; false goes to node f + 1 directly.
        std::vector<uint32_t> truth, table_hdr;
        for (size_t f = 0; f < faces.size(); ++f) {
            const auto& fc = faces[f];
            truth.push_back(mdl.node_triangle(uint16_t(6 * fc[0]), uint16_t(6 * fc[1]), uint16_t(6 * fc[2]), mb::test_triangle(), 0, 0));
            table_hdr.push_back(mdl.here());
            mdl.w(0);
        }
        const uint32_t end_hdr = mdl.here();
        mdl.w(0);
        // A triangle node starts 8 bytes before its true-offset word (N, F, v1, v2).
        for (size_t f = 0; f < faces.size(); ++f) {
            mdl.set_w(truth[f], uint16_t(table_hdr[f]));
            mdl.set_w(truth[f] + 2, uint16_t(f + 1 < faces.size() ? truth[f + 1] - 8 : end_hdr));
        }
        for (size_t f = 0; f < faces.size(); ++f) {
            const uint32_t table = mdl.here();
            mdl.entry(table + 2, true);
            std::vector<uint16_t> opw = {uint16_t(faces[f].size())};
            for (int v : faces[f]) opw.push_back(uint16_t(6 * v));
            opw.push_back(uint16_t(f + 1));
            mdl.w(uint16_t(0xC000 | poly_op()));
            for (uint16_t w : opw) mdl.w(w);
            mdl.set_w(table_hdr[f], uint16_t(0x8000 | table));
        }
        const uint32_t end_table = mdl.here();
        mdl.entry(end_table + 2, true);
        mdl.op(ops.go_on_offset(), {}, true);
        mdl.set_w(end_hdr, uint16_t(0xC000 | end_table));
        draw(mdl, chain);
        expect_frame_gone();

        // The golden side.
        const V3 off{at.x, at.y, at.z};
        std::vector<V3> scr;
        for (const V3& v : verts) {
            if (flat) {
                const V3 h = rotate(mx, {0, off.y, 0});
                const V3 r = rotate(mx, {v.x + off.x, 0, v.z + off.z});
                scr.push_back({r.x + h.x, r.y + h.y, r.z + h.z});
            } else {
                scr.push_back(rotate(mx, {v.x + off.x, v.y + off.y, v.z + off.z}));
            }
        }
        std::vector<Poly> want;
        for (size_t f = 0; f < faces.size(); ++f) {
            const auto& fc = faces[f];
            if (!facing(scr[size_t(fc[0])], scr[size_t(fc[1])], scr[size_t(fc[2])])) continue;
            Poly p{{int16_t(fc.size())}, uint16_t(f + 1)};
            int16_t zand = -1;
            for (int v : fc) {
                const V3& q = scr[size_t(v)];
                p.words.insert(p.words.end(), {int16_t(q.x), int16_t(q.y), int16_t(q.z)});
                zand = int16_t(zand & q.z);
            }
            if (zand < 0) continue;
            want.push_back(p);
        }
        std::vector<Poly> got;
        for (const auto& hit : pc.at(g::polygon_38c0a)) {
            const auto& b = hit.buffers.at("poly");
            Poly p{{}, uint16_t(hit.buffers.at("colour")[0] << 8 | hit.buffers.at("colour")[1])};
            const int n = b[2] << 8 | b[3];
            p.words.push_back(int16_t(n));
            for (int i = 0; i < 3 * n; ++i) p.words.push_back(int16_t(b[4 + 2 * size_t(i)] << 8 | b[5 + 2 * size_t(i)]));
            got.push_back(p);
        }
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(got, want);
    }
};

constexpr int16_t kIdentity[9] = {256, 0, 0, 0, 256, 0, 0, 0, 256};
constexpr int16_t kQuarterTurn[9] = {0, 0, 256, 0, 256, 0, -256, 0, 0};  // x' = z, z' = -x

TEST_F(RenderGolden, CubeAtSeveralDistances) {
    const std::vector<V3> cube = {{0, 0, 0},     {-40, -40, -40}, {40, -40, -40}, {40, 40, -40}, {-40, 40, -40},
                                  {-40, -40, 40}, {40, -40, 40},  {40, 40, 40},   {-40, 40, 40}};
    const std::vector<std::vector<int>> faces = {{1, 2, 3, 4}, {8, 7, 6, 5}, {1, 5, 6, 2},
                                                 {3, 7, 8, 4}, {2, 6, 7, 3}, {4, 8, 5, 1}};
    struct Case {
        const int16_t (&mx)[9];
        V3 at;
    } cases[] = {
        {kIdentity, {0, 0, 300}},     {kIdentity, {90, -60, 500}},      {kIdentity, {-200, 120, 1500}},
        {kQuarterTurn, {-300, 0, 0}}, {kQuarterTurn, {-700, 50, 120}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.at.x << " " << k.at.y << " " << k.at.z);
        pc.hits.clear();
        run(k.mx, k.at, cube, false, faces);
    }
}

TEST_F(RenderGolden, FlatMeshSeenFromAboveAndBelow) {
    const std::vector<V3> square = {{0, 0, 0}, {-40, 0, -40}, {40, 0, -40}, {40, 0, 40}, {-40, 0, 40}};
    const std::vector<std::vector<int>> faces = {{1, 2, 3, 4}, {4, 3, 2, 1}};
    struct Case {
        const int16_t (&mx)[9];
        V3 at;
    } cases[] = {
        {kIdentity, {0, 60, 400}}, {kIdentity, {30, -60, 800}}, {kQuarterTurn, {-500, 80, 40}}, {kQuarterTurn, {-900, -90, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.at.x << " " << k.at.y << " " << k.at.z);
        pc.hits.clear();
        run(k.mx, k.at, square, true, faces);
    }
}

// Walks over model data that never end still let emulated time pass, so a quit ends them.
TEST_F(Render, CyclicChainAndListProgramStillQuit) {
    place(0, 0, 500);
    range(100);
    for (bool in_chain : {true, false}) {
        SCOPED_TRACE(in_chain);
        mb::Model mdl(kBase);
        const uint32_t mesh = small_mesh(mdl);
        const uint32_t chain = mdl.here();
        if (in_chain) {
            const uint32_t link = mdl.chain_long(10, 0, mb::selection(mesh, false, true));
            mdl.set_w(link, uint16_t(chain));  // the entry links back to itself
        } else {
            mdl.chain_end(mb::selection(mesh, false, true));
            const uint32_t node = mdl.here();
            const uint32_t t = mdl.node_always(0, 0);
            mdl.set_w(t, uint16_t(node));  // the node continues at itself
        }
        // The host asks to quit at the first frame that ends.
        struct QuitAtFrame : amiga::Host {
            Machine& m;
            explicit QuitAtFrame(Machine& mm) : m(mm) {}
            void frame(const uint32_t*) override { m.quit = true; }
            void audio(const int16_t*, unsigned) override {}
        } host(m);
        amiga::Host* const old = m.host;
        m.host = &host;
        const uint64_t frames = m.frame_count;
        EXPECT_THROW(draw(mdl, chain), amiga::QuitRequested);
        m.host = old;
        m.quit = false;
        EXPECT_GT(m.frame_count, frames);
    }
}

}  // namespace
