// The per-frame scene refresh with its scene builds, and the depth sort of the draw lists against
// a plain stable sort. The game's routines they call are recorders at their addresses; game
// memory is laid out as the game leaves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "native/records.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/fixtures/scene_world.h"
#include "tests/native/flight_view_fixture.h"

namespace {

using namespace flight_view_test;

// ---- scene refresh ----

class SceneRefresh : public FlightView {
protected:
    natives_kit::Recorder* build = nullptr;
    natives_kit::Recorder* sort = nullptr;
    natives_kit::Recorder* vis = nullptr;
    natives_kit::Recorder* sky0 = nullptr;
    natives_kit::Recorder* sky1 = nullptr;
    natives_kit::Recorder* overlay = nullptr;
    std::vector<std::pair<int, int>> selectors;  // ($5AB5C, $5AB5D) at each build
    std::vector<int> sorting_flag;               // byte A6-44 at each depth sort

    void SetUp() override {
        FlightView::SetUp();
        build = &kit.record(g::scene_build);
        // The selectors are read during the call, since the refresh changes them between builds;
        // after the run only the last pair would be left.
        build->action = [this](const natives_kit::Call&) {
            selectors.push_back({g::get(m, g::scene_near), g::get(m, g::text_stream_side)});
        };
        sort = &kit.record(g::scene_expand_3127c);
        // Sampled inside the call, because the refresh has cleared the flag again by the time it
        // returns.
        sort->action = [this](const natives_kit::Call&) { sorting_flag.push_back(m.read8(kFrame - 44)); };
        vis = &kit.record(g::visibility_31494);
        sky0 = &kit.record(g::sky_ground_33120);
        sky1 = &kit.record(g::sky_ground_33140);
        overlay = &kit.record(g::overlay_44276);
        kit.rts(g::error_wait_2f216);
        // Well inside the bound of -0x8000000 that HighEyeChangesNothing probes, so the refresh
        // does not leave at once.
        set_l(g::camera_y.addr, -0x1000);
    }
};

// The code is a set of bits. In these cases bit 0 brings the build (0, 0), bit 1 the build (0, 1)
// and bit 3 one with the first selector 1; bit 2 adds none, as 0x0F builds what 0x0B does. A code
// without bit 3 raises error 39 and waits once, then the frame still runs to its end: 0x01 gives
// one build and the error, 0x04 the error alone.
TEST_F(SceneRefresh, ViewChangeCodesAndBuilds) {
    struct Case {
        uint8_t code;
        size_t builds;
        bool error;
        std::vector<std::pair<int, int>> selectors;
        // The step marker as the depth sort finds it: 74 after builds without the error, 73 once
        // the error was raised.
        uint16_t marker_after_builds;
    };
    const Case cases[] = {
        {0x0C, 1, false, {{1, 0}}, 74},
        {0x04, 0, true, {}, 73},
        {0x0B, 3, false, {{0, 0}, {0, 1}, {1, 1}}, 74},
        {0xFF, 3, false, {{0, 0}, {0, 1}, {1, 1}}, 74},
        {0x0F, 3, false, {{0, 0}, {0, 1}, {1, 1}}, 74},
        {0x01, 1, true, {{0, 0}}, 73},
    };
    auto& waits = kit.record(g::error_wait_2f216);
    waits.keep_d0 = true;
    auto& dirty = kit.record(g::mark_all_dirty_2f9da);
    dirty.keep_d0 = true;
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.code));
        // One fixture serves all the cases, so earlier calls are dropped to keep the counts per
        // case; sky0 is cleared at the end of the loop.
        build->calls.clear();
        waits.calls.clear();
        dirty.calls.clear();
        selectors.clear();
        sorting_flag.clear();
        set_w(g::game_error.addr, 0);
        g::set(m, g::view_changes, k.code);
        g::set(m, g::outside_view, 0);
        // Selects object record 2, at 512 bytes a record, as the source of the eye's cell. Both
        // coordinates come out divided by four with their sign kept: 0x55 is 85 and gives 21, or
        // 0x15, and -8 gives -2.
        set_w(g::view_object_offset.addr, 2 * 512);
        set_w(rec(2) + obj::cell_x, 0x0055);
        set_w(rec(2) + obj::cell_z, -8);
        uint16_t marker_seen = 0;
        vis->action = [&](const natives_kit::Call&) {};
        // Replaces the action from SetUp to read the step marker as well. It refers to
        // marker_seen, a local of this pass, so it has to be set anew in each pass.
        sort->action = [&](const natives_kit::Call&) {
            sorting_flag.push_back(m.read8(kFrame - 44));
            marker_seen = g::get(m, g::step_marker);
        };
        // With this even number sky0 is called and the marker ends at 77; the odd numbers of the
        // next test lead to sky1 and 78.
        set_w(g::frame_word.addr, 2);
        run(g::scene_update);
        EXPECT_EQ(build->calls.size(), k.builds);
        EXPECT_EQ(selectors, k.selectors);
        EXPECT_EQ(dirty.calls.size(), 1u);
        EXPECT_EQ(waits.calls.size(), k.error ? 1u : 0u);
        EXPECT_EQ(w(g::game_error.addr), k.error ? 39 : 0);
        EXPECT_EQ(marker_seen, k.marker_after_builds);
        EXPECT_EQ(g::get(m, g::view_changes), 0);
        // The sort runs once with the flag up, even for 0x04, which makes no build.
        EXPECT_EQ(sorting_flag, std::vector<int>{1});
        EXPECT_EQ(m.read8(kFrame - 44), 0);
        EXPECT_EQ(w(g::eye_cell_x), 0x15);
        EXPECT_EQ(g::get(m, g::eye_cell_z), -2);
        EXPECT_EQ(w(g::step_marker.addr), 77);
        EXPECT_EQ(sky0->calls.size(), 1u);
        sky0->calls.clear();
    }
}

TEST_F(SceneRefresh, QuietFrameRegistersAndOverlay) {
    for (int overlay_case = 0; overlay_case < 3; ++overlay_case) {
        SCOPED_TRACE(overlay_case);
        overlay->calls.clear();
        g::set(m, g::view_changes, overlay_case == 2 ? 0x0C : 0);
        // Gives 1, 3 and 5, all odd, so each pass calls sky1. Its calls are not cleared, which is
        // why the count expected below grows with overlay_case.
        set_w(g::frame_word.addr, 1 + 2 * overlay_case);
        g::set(m, g::overlay_off, 0);
        g::set(m, g::overlay_on, overlay_case >= 1);
        set_w(g::draw_state, 0x1111);
        set_w(g::draw_colour, 0);
        // Both halves of each register are non-zero, so a write of the low word alone can be told
        // from a write of the whole register.
        for (int i = 0; i < 8; ++i) c.d[i] = 0x1000 * (i + 1) + 0xD0000000;
        c.a[0] = 0xA0A0A0;
        const uint32_t sp = c.a[7];
        // A routine that wrecks D0..D5 and A0: the refresh restores them.
        vis->action = [&](const natives_kit::Call&) {
            for (int i = 0; i < 6; ++i) c.d[i] = 0xDEAD;
            c.a[0] = 0xBEEF;
        };
        natives_kit::Call seen{};
        overlay->action = [&](const natives_kit::Call& call) { seen = call; };
        run(g::scene_update);
        EXPECT_EQ(sky1->calls.size(), size_t(overlay_case + 1));
        EXPECT_EQ(w(g::step_marker.addr), 78);
        EXPECT_EQ(c.a[7], sp);
        if (overlay_case == 0) {
            EXPECT_TRUE(overlay->calls.empty());
            for (int i = 0; i < 6; ++i) EXPECT_EQ(c.d[i], 0x1000u * (i + 1) + 0xD0000000) << i;
            EXPECT_EQ(c.a[0], 0xA0A0A0u);
        } else {
            ASSERT_EQ(overlay->calls.size(), 1u);
            // Only low words are loaded: D0 goes from 0xD0001000 to 0xD0000072, D1 from 0xD0002000
            // to 0xD00000A0. The upper 0xD000 and the unchanged D2 show that the registers were
            // restored before the overlay call.
            EXPECT_EQ(seen.regs.d[0], 0xD0000072u);
            EXPECT_EQ(seen.regs.d[1], 0xD00000A0u);
            EXPECT_EQ(seen.regs.d[2], 0xD0003000u);
            EXPECT_EQ(w(g::draw_colour), overlay_case == 2 ? 15 : 6);
            EXPECT_EQ(w(g::draw_state), overlay_case == 2 ? 15 : 0x1111);
        }
        EXPECT_EQ(g::get(m, g::scene_rebuilt), 0);
    }
}

TEST_F(SceneRefresh, HighEyeChangesNothing) {
    // One unit past the bound: the refresh must leave before it calls a recorded routine or writes
    // the marker, and the view change stays pending.
    set_l(g::camera_y.addr, -0x8000001);
    g::set(m, g::view_changes, 0x0B);
    set_w(g::step_marker.addr, 5);
    g::set(m, g::overlay_on, 1);
    const uint32_t sp = c.a[7];
    run(g::scene_update);
    EXPECT_TRUE(kit.calls().empty());
    EXPECT_EQ(w(g::step_marker.addr), 5);
    EXPECT_EQ(g::get(m, g::view_changes), 0x0B);
    EXPECT_EQ(c.a[7], sp);
    // The bound itself is refreshed.
    set_l(g::camera_y.addr, -0x8000000);
    run(g::scene_update);
    // The skipped run kept the code 0x0B, so this one serves it: bits 0, 1 and 3 make three
    // builds.
    EXPECT_EQ(build->calls.size(), 3u);
}

TEST_F(SceneRefresh, OutsideViewMapCellFromTheReferencePoint) {
    g::set(m, g::outside_view, 1);
    // The x cell is the low five bits of the top byte. The long is 0xF300ABCD, and 0xF3 without
    // its upper three bits is 0x13. The z cell comes from the top byte of the long at +8.
    set_l(g::world_origin, int32_t(0xE0000000u | (0x13u << 24) | 0xABCD));
    set_l(g::world_origin + 8, int32_t((0x07u << 24) | 0x1234));
    g::set(m, g::view_changes, 0x0C);
    run(g::scene_update);
    EXPECT_EQ(w(g::eye_cell_x), 0x13);
    EXPECT_EQ(g::get(m, g::eye_cell_z), 0x07);
}

// ---- depth sort ----

class DepthSort : public FlightView {
protected:
    std::vector<uint32_t> ranges;  // D1 answered by the range routine, in call order
    std::vector<natives_kit::Call> range_calls;
    void SetUp() override {
        FlightView::SetUp();
        auto& r = kit.record(g::project_30872);
        // Keeps the registers of the call, then answers in D1; a call past the end of ranges gets
        // 0.
        r.action = [this](const natives_kit::Call& call) {
            range_calls.push_back(call);
            const size_t k = range_calls.size() - 1;
            c.d[1] = k < ranges.size() ? ranges[k] : 0;
        };
        // The sort expects this table of 22 entry numbers to be in place before it runs; slot i
        // names entry i.
        for (uint32_t i = 0; i < 22; ++i) set_w(g::sort_work + 44 + 2 * i, int32_t(i));
        // With this at 0 the sort returns without touching a list.
        g::set(m, g::lists_built, 1);
    }
    // An entry with a fixed depth (word +16) and shift s; id in +20 to follow it.
    void entry(uint32_t list, uint32_t i, uint16_t flags, uint16_t fixed, uint16_t id) {
        const uint32_t e = list + 24 * i;
        for (uint32_t b = 0; b < 24; b += 2) set_w(e + b, 0);
        set_w(e, flags);
        // A non-zero word is the depth before the shift; zero sends the entry to the range
        // routine.
        set_w(e + 16, fixed);
        set_w(e + 20, id);
    }
    void group(uint32_t k, uint32_t list, int16_t count) {
        // A group takes 6 bytes: the list's address as a long, then the entry count as a word.
        set_l(g::group_table + 6 * k, int32_t(list));
        set_w(g::group_table + 6 * k + 4, count);
    }
    std::vector<uint16_t> ids(uint32_t list, uint32_t n) {
        std::vector<uint16_t> r;
        for (uint32_t i = 0; i < n; ++i) r.push_back(m.read16(list + 24 * i + 20));
        return r;
    }
};

// The expected order is a stable sort by falling depth over the first 22 entries, with the last
// eight left in place. Ties keep their list order, so entries 7 and 12, both at 0x7FFF through
// flag 0x40, lead as ids 107 and 112.
TEST_F(DepthSort, ThirtyEntriesFirstTwentyTwoStableAgainstAPlainSort) {
    natives_kit::Seeded r(30);
    std::vector<std::pair<int, uint16_t>> keyed;  // (depth, id) of the first 22
    std::vector<uint16_t> all;
    for (uint32_t i = 0; i < 30; ++i) {
        const uint16_t id = uint16_t(100 + i);
        const uint32_t s = r.next() % 3;
        // Starts at 1 because a zero would be measured, and the test requires that the range
        // routine is not called. With shifts of 0 to 2 the largest depth is 6 << 2 = 24, far below
        // 0x7FFF.
        const uint16_t fixed = uint16_t(1 + r.next() % 6);  // few values: many ties
        const bool farthest = i == 7 || i == 12;
        entry(g::sorted_list, i, uint16_t((farthest ? 0x40 : 0) | s), fixed, id);
        all.push_back(id);
        if (i < 22) keyed.push_back({farthest ? 0x7FFF : int(fixed << s), id});
    }
    group(0, g::sorted_list, 30);
    // The countdown picks the group one below its value: 1 sorts group 0 and leaves 0.
    g::set(m, g::group_sort_count, 1);
    g::set(m, g::group_count, 1);
    std::stable_sort(keyed.begin(), keyed.end(), [](auto& a, auto& b) { return a.first > b.first; });
    std::vector<uint16_t> expect;
    for (auto& k : keyed) expect.push_back(k.second);
    for (uint32_t i = 22; i < 30; ++i) expect.push_back(all[i]);
    uint32_t regs[14];
    // Fills D0 to D7 and A0 to A5. A6 is set apart, as the sort finds its rebuild flag 44 bytes
    // below it.
    for (int i = 0; i < 14; ++i) (i < 8 ? c.d[i] : c.a[i - 8]) = regs[i] = 0x1111 * (i + 1);
    c.a[6] = kFrame;
    const uint32_t sp = c.a[7];
    m.write8(kFrame - 44, 0);
    run(g::scene_expand_3127c);
    EXPECT_EQ(ids(g::sorted_list, 30), expect);
    EXPECT_EQ(m.read8(g::group_sort_count.addr), 0);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(i < 8 ? c.d[i] : c.a[i - 8], regs[i]) << i;
    EXPECT_EQ(c.a[7], sp);
    EXPECT_TRUE(range_calls.empty());
}

TEST_F(DepthSort, MeasuredDepthsThroughTheRangeRoutine) {
    // Entry 0 measured plain, entry 1 measured from object 3's record, entry 2 fixed.
    entry(g::sorted_list, 0, 0x0002, 0, 1);
    set_w(g::sorted_list + 6, 0x10), set_w(g::sorted_list + 8, -0x20), set_w(g::sorted_list + 10, 0x30);
    // In 0x0311 the high byte names record 3, bit 4 says that the position comes from that record,
    // and the low bits give the shift 1.
    entry(g::sorted_list, 1, 0x0311, 0, 2);
    set_w(g::sorted_list + 24 + 6, 5), set_w(g::sorted_list + 24 + 8, 6), set_w(g::sorted_list + 24 + 10, 7);
    const uint32_t r3 = rec(3);
    set_w(r3 + obj::in_cell_x, 0xF208);  // masked to $208
    set_w(r3 + obj::in_cell_z, 0x0106);
    set_l(r3 + obj::height_rs, 0x4000);
    set_l(g::eye_offset_vertical.addr, -0x1000);
    entry(g::sorted_list, 2, 0x0000, 300, 3);
    group(0, g::sorted_list, 3);
    ranges = {50, 900};  // depth 50 << 2 = 200; 900 << 1 = 1800
    g::set(m, g::group_sort_count, 1);
    run(g::scene_expand_3127c);
    ASSERT_EQ(range_calls.size(), 2u);
    EXPECT_EQ(range_calls[0].regs.d[2], 0x10u);
    EXPECT_EQ(range_calls[0].regs.d[3], 0xFFFFFFE0u);
    EXPECT_EQ(range_calls[0].regs.d[4], 0x30u);
    // The record's in-cell position is shifted and added to the entry's word: 5 + 0x104 = 0x109
    // for x, 7 + 0x83 = 0x8A for z. D3 is the record's shifted height alone, 0x2000, without the
    // entry's 6.
    EXPECT_EQ(range_calls[1].regs.d[2] & 0xFFFF, 5u + (0x208 >> 1));
    EXPECT_EQ(range_calls[1].regs.d[4] & 0xFFFF, 7u + (0x106 >> 1));
    EXPECT_EQ(range_calls[1].regs.d[3], 0x4000u >> 1);
    // Record height plus eye offset, 0x4000 - 0x1000 = 0x3000, shifted by 1 to 0x1800. The same
    // value is stored as eye_height, and eye_valid marks it for use.
    EXPECT_EQ(range_calls[1].regs.d[1], uint32_t(0x3000 >> 1));
    EXPECT_EQ(g::get(m, g::eye_height), uint32_t(0x3000 >> 1));
    EXPECT_EQ(g::get(m, g::eye_valid), 1);
    EXPECT_EQ(g::get(m, g::unit_shift), 0);  // the last entry's shift
    // Falling depths: 1800 for id 2, the fixed 300 for id 3, 200 for id 1. The depth table below
    // stays in entry order, so its first word belongs to entry 0.
    EXPECT_EQ(ids(g::sorted_list, 3), (std::vector<uint16_t>{2, 3, 1}));
    EXPECT_EQ(m.read16(g::sort_depths), 200);
    EXPECT_EQ(m.read16(g::sort_depths + 2), 1800);
}

// 0x4000 << 1 is 0x8000, negative as a signed word, and the sort takes such a slot as already
// placed. It finds entry 2 with 9, then entry 1 with 5, and nothing for the third place, whose
// order word keeps the 1 written beforehand. Entry 1 therefore appears twice and id 10 drops out.
TEST_F(DepthSort, DepthWithBitFifteenLeavesAStaleEntryNumber) {
    entry(g::sorted_list, 0, 0x0001, 0x4000, 10);  // $4000 << 1: bit 15, counts as used
    entry(g::sorted_list, 1, 0x0000, 5, 11);
    entry(g::sorted_list, 2, 0x0000, 9, 12);
    group(0, g::sorted_list, 3);
    set_w(g::sort_order + 4, 1);  // left from an earlier sort
    g::set(m, g::group_sort_count, 1);
    run(g::scene_expand_3127c);
    EXPECT_EQ(ids(g::sorted_list, 3), (std::vector<uint16_t>{12, 11, 11}));
}

// Outside a rebuild frame a call sorts one group and lowers the countdown: 2 sorts group 1 and
// leaves 1. At zero or below it only reloads the countdown from group_count. A rebuild frame sorts
// from the countdown's group down to group 0, then reloads.
TEST_F(DepthSort, CountdownRebuildFrameAndListEnd) {
    const uint32_t l0 = g::sorted_list, l1 = g::sorted_list + 24 * 4, l2 = g::sorted_list + 24 * 8;
    for (uint32_t i = 0; i < 2; ++i) {
        entry(l0, i, 0, uint16_t(1 + i), uint16_t(10 + i));
        entry(l1, i, 0, uint16_t(1 + i), uint16_t(20 + i));
        entry(l2, i, 0, uint16_t(1 + i), uint16_t(30 + i));
    }
    group(0, l0, 2);
    group(1, l1, 2);
    group(2, l2, 2);
    g::set(m, g::group_count, 3);
    struct Step {
        int8_t countdown;
        uint8_t rebuild;
        int8_t after;
        std::vector<bool> sorted;  // l0, l1, l2 reversed
    };
    const Step steps[] = {
        {2, 0, 1, {false, true, false}},   // one list per frame
        {0, 0, 3, {false, false, false}},  // run out: only the reload
        {3, 1, 3, {true, true, true}},     // rebuild frame: every list, then the reload
        {-2, 0, 3, {false, false, false}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(int(s.countdown));
        // Puts the rising depths 1 and 2 back, since a sort in an earlier step swaps the pair.
        for (uint32_t i = 0; i < 2; ++i) {
            entry(l0, i, 0, uint16_t(1 + i), uint16_t(10 + i));
            entry(l1, i, 0, uint16_t(1 + i), uint16_t(20 + i));
            entry(l2, i, 0, uint16_t(1 + i), uint16_t(30 + i));
        }
        g::set(m, g::group_sort_count, uint8_t(s.countdown));
        m.write8(kFrame - 44, s.rebuild);
        run(g::scene_expand_3127c);
        EXPECT_EQ(int8_t(m.read8(g::group_sort_count.addr)), s.after);
        const uint32_t lists[] = {l0, l1, l2};
        // Falling depth brings the second entry to the front, so a head id of 11, 21 or 31 marks a
        // sorted list.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(m.read16(lists[k] + 20) == 11 + 10 * k, s.sorted[k]) << k;
    }
    // A list address with bit 31 ends the call; the countdown stays.
    set_l(g::group_table + 6, int32_t(0x80000000u | l1));
    // A countdown of 2 reaches group 1 first, the one whose address was just marked.
    g::set(m, g::group_sort_count, 2);
    m.write8(kFrame - 44, 1);
    run(g::scene_expand_3127c);
    EXPECT_EQ(m.read8(g::group_sort_count.addr), 2);
    EXPECT_EQ(m.read16(l1 + 20), 20);
    // Nothing built: nothing done.
    g::set(m, g::lists_built, 0);
    g::set(m, g::group_sort_count, 3);
    run(g::scene_expand_3127c);
    EXPECT_EQ(m.read8(g::group_sort_count.addr), 3);
    EXPECT_EQ(m.read16(l2 + 20), 30);
}

// A count of zero or below raises error 55 and waits over and over; the throw at the third wait is
// the test's way out of that loop.
TEST(DepthSortStop, EmptyListIsTheErrorStop) {
    for (int16_t count : {0, -3}) {
        SCOPED_TRACE(count);
        natives_kit::Kit kit;
        Machine& m = kit.m;
        m.write32(g::group_table, g::sorted_list);
        m.write16(g::group_table + 4, uint16_t(count));
        g::set(m, g::lists_built, 1);
        g::set(m, g::group_sort_count, 1);
        auto waits = natives_kit::quit_after_waits(kit, 3);
        EXPECT_THROW(natives_kit::jsr(m, g::scene_expand_3127c), amiga::QuitRequested);
        EXPECT_EQ(g::get(m, g::game_error), 55);
        EXPECT_EQ(*waits, 3);
    }
}

// ---- the refresh over the real scene builder ----

// One rebuild frame of a synthetic world: the build of bit 3 through the scene builder, then
// every group of the new list sorted in the same call. The list the builder alone leaves is
// taken from a snapshot; the refresh must hold the same entries, each group a permutation of
// its own, and the last group sorted ordered by the depths it measured.
TEST(SceneRefreshWorld, RebuildFrameSortsEveryGroupTheBuilderRecorded) {
    natives_kit::Kit kit;
    Machine& m = kit.m;
    natives_kit::ratio_table(m);
    kit.rts(g::error_wait_2f216);
    kit.rts(g::rotate_append_39de2);
    kit.rts(g::sky_ground_33120);
    kit.rts(g::sky_ground_33140);
    scene_world::Maps w(m);
    std::vector<uint8_t> all;
    for (uint8_t s = 0; s < 16; ++s) all.push_back(s);
    std::vector<scene_world::Step> steps;
    // The steps visit the camera's cell, then its neighbours at x + 1, x - 1, z + 1 and z - 1. The
    // corner cells filled below are not visited.
    for (uint8_t code : {0, 1, 3, 2, 4}) steps.push_back({code, all});
    w.script(steps);
    // Several objects per subcell, at scattered positions, so the groups have an order to find.
    natives_kit::Seeded r(44);
    for (uint32_t z = 19; z <= 21; ++z)
        for (uint32_t x = 9; x <= 11; ++x) {
            std::vector<scene_world::Obj> objs;
            // Five objects fall into four subcells, so at least two share one and can form a group
            // worth sorting.
            for (int i = 0; i < 5; ++i)
                objs.push_back({uint8_t(r.next() % 4), uint8_t(1 + r.next() % 20), int16_t(r.next() % 0x400 - 0x200),
                                int16_t(r.next() % 0x400 - 0x200)});
            w.cell(x, z, objs);
        }
    g::set(m, g::outside_view, 1);
    // In the outside view the top bytes give the eye's cell, 10 and 20, the middle of the nine
    // cells filled above.
    m.write32(g::world_origin, 10u << 24);
    m.write32(g::world_origin + 8, 20u << 24);
    m.cpu.a[6] = kFrame;
    // The game's table of entry numbers by depth slot.
    for (uint32_t i = 0; i < 22; ++i) m.write16(g::sort_work + 44 + 2 * i, uint16_t(i));

    // The builder runs alone first. Going back to this snapshot lets the refresh start from the
    // same memory, so a difference in entry order is the sort's work.
    amiga::Machine::Snapshot s0;
    m.take_snapshot(s0);
    g::set(m, g::scene_near, 1);
    natives_kit::jsr(m, g::mark_all_dirty_2f9da);
    natives_kit::jsr(m, g::scene_build);
    const uint32_t groups = g::get(m, g::group_count);
    ASSERT_GE(groups, 2u);
    struct Group {
        uint32_t addr, count;
        std::vector<std::vector<uint8_t>> built;
    };
    std::vector<Group> table;
    for (uint32_t k = 0; k < groups; ++k) {
        Group gr{m.read32(g::group_table + 6 * k), m.read16(g::group_table + 6 * k + 4), {}};
        // Keeps at most 22 entries of a group, as the sort leaves later ones in place.
        for (uint32_t i = 0; i < gr.count && i < 22; ++i) gr.built.push_back(kit.bytes(gr.addr + 24 * i, 24));
        table.push_back(gr);
    }
    m.restore_snapshot(s0);

    g::set(m, g::view_changes, 0x0C);
    natives_kit::jsr(m, g::scene_update);
    EXPECT_EQ(g::get(m, g::step_marker), 77);
    EXPECT_EQ(g::get(m, g::view_changes), 0);
    EXPECT_EQ(m.read8(g::group_sort_count.addr), groups);  // run down and reloaded
    bool moved = false;
    for (uint32_t k = 0; k < groups; ++k) {
        SCOPED_TRACE(k);
        const Group& gr = table[k];
        ASSERT_EQ(m.read32(g::group_table + 6 * k), gr.addr);
        std::vector<std::vector<uint8_t>> now;
        for (uint32_t i = 0; i < gr.built.size(); ++i) now.push_back(kit.bytes(gr.addr + 24 * i, 24));
        // A list left as built would pass the permutation check too, so at least one group has to
        // change its order.
        moved = moved || now != gr.built;
        auto a = now, b = gr.built;
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 at -O3 sees an unbounded length in the byte vectors' inlined comparison: a false positive.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
        // Sorting copies as byte strings removes their order, so equality means the same entries,
        // duplicates included. The originals keep the builder's order, which the check of group 0
        // needs.
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        EXPECT_EQ(a, b);
    }
    EXPECT_TRUE(moved);
    // Group 0 was sorted last: its depths and order are still in the sort's tables.
    const Group& g0 = table[0];
    const uint32_t n = uint32_t(g0.built.size());
    for (uint32_t i = 0; i < n; ++i) {
        // The order table gives, for place i, the number f of the entry as built, so place i must
        // now hold the builder's entry f. The bound is checked before f is used as an index.
        const uint32_t f = m.read16(g::sort_order + 2 * i);
        ASSERT_LT(f, n);
        EXPECT_EQ(kit.bytes(g0.addr + 24 * i, 24), g0.built[f]) << i;
        if (i > 0) {
            // Depths are looked up by entry number, not by place, and compared as signed words;
            // they may stay equal but must not rise.
            const int16_t prev = int16_t(m.read16(g::sort_depths + 2 * m.read16(g::sort_order + 2 * (i - 1))));
            EXPECT_GE(prev, int16_t(m.read16(g::sort_depths + 2 * f))) << i;
        }
    }
}

}  // namespace
