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
#include "tests/native/render_fixture.h"

namespace {

using namespace render_test;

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
    EXPECT_EQ(g::get(m, g::model_mesh), kBase + mesh);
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
        g::set(m, g::camera_y, y);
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
        {50, false, 1},    // nearer than the short entry's 100
        {100, false, 2},   // at the threshold: the long entry (200) next
        {199, false, 2},   //
        {200, false, 3},   // past both: the chain's own end
        {5000, true, 1},   // full detail takes the nearest level
        {300, false, -1},  // after the end level's range a $FFFF entry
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
        if (empty) mdl.chain_none();
        else mdl.chain_end(mb::selection(mesh, false, true));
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
        g::set(m, g::altitude_scale, k.altitude_scale);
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
    g::set(m, g::eye_offset_vertical, -100);
    g::set(m, g::light_cone_off, 0);
    kit.code(g::mesh_test_33fda, {0x7000 | 0xFF, 0x4E75});  // MOVEQ #-1,D0: N = 1, V = 0
    draw(mdl, chain);
    expect_frame_gone();
    ASSERT_EQ(pc.count(g::mesh_test_33fda), 1u);
    EXPECT_EQ(pc.at(g::mesh_test_33fda)[0].a[3], kBase + mesh + 10);
    EXPECT_EQ(c.d[0], 0u);
    EXPECT_EQ(nzvc(), "0100");
    // With a positive draw-result word and a counter of 1..3 the test is not asked.
    g::set(m, g::draw_result, 1);
    g::set(m, g::draw_entry_counter, 2);
    draw(mdl, chain);
    EXPECT_EQ(pc.count(g::mesh_test_33fda), 1u);
    // Odd frames only: an even frame word draws nothing.
    g::set(m, g::odd_frame_draw, 1);
    g::set(m, g::frame_word, 4);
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
        const uint32_t a5[6] = {kBase + p0 + 2, kBase + p0 + 2,        kBase + p0 + 8,
                                kBase + p0 + 8, kBase + node_true + 2, kBase + node_true + 8};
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
    mdl.header_single(ll);       // the handler sets A6-122: the walk reads the next header
    mdl.header_table(t1, true);  // last header: its table, then the end
    mdl.header_single(lb);       // never reached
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
    g::set(m, g::game_error, 0);
    draw(mdl, chain);
    expect_frame_gone();
    EXPECT_EQ(g::get(m, g::game_error), 0xFFFFu);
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
        {50, 100, -1, true},   {100, 100, -1, true},   {101, 100, -1, false},  {150, 100, 200, true},
        {200, 100, 200, true}, {201, 100, 200, false}, {100, 100, 200, false}, {50, 100, 200, false},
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
