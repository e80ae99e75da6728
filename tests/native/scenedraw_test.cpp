// The scene draw over laid-out lists, records and templates whose draw routine is a 68000 stub
// counting its calls and answering D0 from a table; the range routine and the rotated-point list
// are recorders. The outside-view camera limit over chosen and real lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "remaster/hires.h"
#include "remaster/remaster.h"
#include "remaster/scene.h"
#include "tests/fixtures/model_builder.h"
#include "tests/fixtures/natives_kit.h"

namespace {

using natives_kit::Kit;
namespace g = native::game;

// The recorder of the scene is on for this whole binary.
const bool kCaptureOn = [] {
    // A namespace-scope initialiser runs before main, so the variable is set before the first test
    // starts; the final 1 replaces any value already in the environment.
    setenv("VORN_SCENE_CAPTURE", "1", 1);
    return true;
}();

constexpr uint32_t kStub = natives_kit::kDriver + 0x100;     // the draw routine of every template
// The stub's code words spell this address and the next as literals, $0006C000 and $0006C010, so a
// change to either constant also needs the words in the Draw constructor changed.
constexpr uint32_t kCount = natives_kit::kScratch;           // word: calls of the stub so far
constexpr uint32_t kAnswers = natives_kit::kScratch + 0x10;  // words: D0 of call n
constexpr uint32_t kModel = 0x6D000;

// Records are 512 bytes apart, so a slot's byte offset is slot * $200: slot 2 is $0400 and slot 15
// is $1E00. The tests compare and set such offsets directly.
uint32_t record(uint32_t slot) { return g::object_table + 512 * slot; }
uint32_t entry(uint32_t n) { return g::sorted_list + 24 * n; }
// Templates are 20 bytes apart: the draw routine at +0, the model at +4 and two op lists at +8 and
// +12.
uint32_t tmpl(uint32_t type) { return g::object_type_table + 20 * type; }

class Draw : public testing::Test {
protected:
    Draw() {
        // move.w kCount,d0; addq.w #1,kCount; add.w d0,d0; lea kAnswers,a3; move.w 0(a3,d0.w),d0;
        // ext.l d0; rts
        kit.code(kStub, {0x3039, 0x0006, 0xC000, 0x5279, 0x0006, 0xC000, 0xD040, 0x47F9, 0x0006, 0xC010, 0x3033, 0x0000,
                         0x48C0, 0x4E75});
        // A positive answer keeps an entry visible, so a test that sets no answers of its own does
        // not trip the hidden-result countdown with its first draw.
        answers({1});
        pcs.watch(kStub);
        // The 26 bytes are three words and then five longs. They are kept with each stub hit
        // because the next object drawn overwrites the same block.
        pcs.buffer("eye", g::object_eye_x.addr, 0x1A);
        auto& p = kit.record(g::project_30872);
        p.keep_d0 = true;
        // As the range routine leaves it: D1.w and the range word.
        p.action = [this](const natives_kit::Call&) {
            // Only the low word of D1 is replaced. The member is read at call time, so a test can
            // change it between construction and draw().
            m.cpu.d[1] = (m.cpu.d[1] & 0xFFFF0000u) | range;
            g::set(m, g::object_eye_range, range);
        };
        kit.record(g::rotate_append_39de2).keep_d0 = true;
        kit.rts(g::error_wait_2f216);
        waits = &kit.record(g::error_wait_2f216);
        // One shift for each rough range 0 to 239: the range itself up to 14, then 15 for the
        // rest. A clamped range of 239 therefore reads the last byte.
        for (uint32_t i = 0; i < 240; ++i) m.write8(g::unit_shift_table + i, uint8_t(i < 15 ? i : 15));
        for (uint32_t t = 0; t < 128; ++t) {
            m.write32(tmpl(t), kStub);
            // The model and op-list values are only tags carrying the type number, so A0 or a list
            // pointer at a hit tells which template was drawn. The stub never follows them.
            m.write32(tmpl(t) + 4, kModel + t);
            m.write32(tmpl(t) + 8, 0x100000 + t);
            m.write32(tmpl(t) + 12, 0x200000 + t);
        }
        // Both walks start out empty: a zero word ends the scene list and $FFFF in an entry's
        // flags ends the sorted list.
        m.write16(g::scene_list, 0);
        m.write16(entry(0), 0xFFFF);
        g::set(m, g::sorted_start, 0);
        m.write16(g::camera_sector, 10);
        m.write16(g::camera_sector + 2, 20);
        g::set(m, g::outside_view, 1);  // no other-object pass unless a test asks for it
        // $1E00 is slot 15, which keeps the low slots used by most tests from being taken for the
        // viewed object.
        g::set(m, g::view_object_offset, 0x1E00);
    }
    void answers(std::vector<int16_t> d0) {
        // Resetting the count makes the next stub call read the first answer. Words past the end
        // of a shorter new list are not cleared, so give one answer for every call whose result
        // matters.
        m.write16(kCount, 0);
        for (size_t i = 0; i < d0.size(); ++i) m.write16(kAnswers + 2 * uint32_t(i), uint16_t(d0[i]));
    }
    // A SortEntry: flags, template, x, y, z, identity, range, countdown, counter, result.
    void put_entry(uint32_t n, uint16_t flags, uint32_t t, int16_t x, int16_t y, int16_t z, uint16_t range = 0,
                   uint8_t countdown = 0, uint16_t result = 0) {
        const uint32_t e = entry(n);
        m.write16(e, flags);
        m.write32(e + 2, t);
        m.write16(e + 6, uint16_t(x));
        m.write16(e + 8, uint16_t(y));
        m.write16(e + 10, uint16_t(z));
        // The identity carries the entry's index, so a test can tell which entry was handled last.
        m.write32(e + 12, 0xC0DE0000u + n);
        m.write16(e + 16, range);
        m.write8(e + 18, countdown);
        m.write8(e + 19, 9);
        m.write16(e + 20, result);
        m.write16(e + 22, 0);
        // This ends the list by writing the flags of entry n + 1. Put entries in ascending order:
        // writing entry 0 after entry 1 would cut entry 1 off.
        m.write16(e + 24, 0xFFFF);
    }
    void draw() { natives_kit::jsr(m, g::draw_scene_2fc14); }
    // Machine memory is big-endian, so the bytes are joined high first; indices 0 to 2 are the
    // three words at the head of the block.
    uint16_t eye_word(const natives_kit::Hit& h, int i) const {
        return uint16_t(h.buffers.at("eye")[size_t(2 * i)] << 8 | h.buffers.at("eye")[size_t(2 * i + 1)]);
    }
    uint32_t eye_long(const natives_kit::Hit& h, int i) const {
        const auto& b = h.buffers.at("eye");
        // The longs follow the three words, so they begin at byte 6; with 26 bytes captured, i may
        // run from 0 to 4.
        const size_t o = 6 + 4 * size_t(i);
        return uint32_t(b[o]) << 24 | uint32_t(b[o + 1]) << 16 | uint32_t(b[o + 2]) << 8 | b[o + 3];
    }
    // Members are built in declaration order, and m and pcs both refer into kit, so kit has to
    // stay first.
    Kit kit;
    amiga::Machine& m = kit.m;
    natives_kit::PcRecorder pcs{m};
    natives_kit::Recorder* waits = nullptr;
    uint16_t range = 0x0123;
};

// ---- the scene walk ----

TEST_F(Draw, SceneWalkPlacesEachRecordInUnitsOfItsShiftAndClampsTheRoughRange) {
    // Object 1: one cell east of the camera; object 2 a whole map away (rough range 254 -> 239).
    m.write16(g::scene_list, 1);
    m.write16(g::scene_list + 2, 2);
    m.write16(g::scene_list + 4, 0x8000);  // negative: the end
    // Offset 24 is entry 1. Entry 0 still holds the end marker, so a walk that ignored this start
    // would draw nothing from the sorted list.
    g::set(m, g::sorted_start, 24);
    put_entry(1, 0x0300, tmpl(3), 1, 2, 3);
    for (uint32_t s : {1u, 2u}) {
        // The camera's cell is 10, so the differences are 1 and 127. For 127, x is $1FC01000;
        // shifted right by 8 and then 12 that is 508, halved to 254, which is past the table's
        // last index.
        m.write16(record(s) + 6, s == 1 ? 11 : 137);
        m.write16(record(s) + 8, 20);
        m.write32(record(s) + 16, 0);
        m.write32(record(s) + 20, 0x1000);
        m.write32(record(s) + 24, 0x3000);
        m.write32(record(s) + 28, 0x2000);
    }
    g::set(m, g::camera_y, 0x100);
    answers({5, 6, 7});
    draw();
    const auto hits = pcs.at(kStub);
    ASSERT_EQ(hits.size(), 3u);
    // x = 1 << 22 + $1000: rough range max($4010 >> 12, 0, 0) >> 1 = 2, the table's shift 2.
    EXPECT_EQ(eye_long(hits[0], 0), 0x401000u >> 2);
    EXPECT_EQ(eye_long(hits[0], 1), 0x3000u >> 2);
    EXPECT_EQ(eye_long(hits[0], 2), 0x2000u >> 2);
    // Each eye word is its long shifted right by 8: $401000 >> 2 is $100400, giving $1004; $3000
    // >> 2 is $C00, giving $0C.
    EXPECT_EQ(eye_word(hits[0], 0), 0x1004);
    EXPECT_EQ(eye_word(hits[0], 1), 0x000C);
    EXPECT_EQ(eye_word(hits[0], 2), 0x0008);
    EXPECT_EQ(hits[0].a[2], kStub);
    EXPECT_EQ(hits[0].a[0], kModel + 1);
    EXPECT_EQ(hits[0].a[1], tmpl(1) + 16);
    // Object 2 took the shift of range 239 (15) after one soft error.
    EXPECT_EQ(eye_long(hits[1], 0), (uint32_t(127) << 22 | 0x1000) >> 15);
    EXPECT_EQ(g::get(m, g::game_error), 0x29);
    EXPECT_EQ(waits->calls.size(), 1u);
    EXPECT_EQ(hits[1].a[0], kModel + 2);
    // The sorted walk started at the offset the expansion left.
    EXPECT_EQ(hits[2].a[0], kModel + 3);
    EXPECT_EQ(kit.record(g::project_30872).calls.size(), 3u);
    // The camera height is added because the camera is held negated: ($3000 + $100) >> 2 = $C40,
    // while long 1 keeps the record's own height, $C00.
    EXPECT_EQ(eye_long(hits[0], 3), (0x3000u + 0x100) >> 2) << "the height relative to the camera";
    // The op lists are left from the last object drawn, here the sorted entry of type 3.
    EXPECT_EQ(g::get(m, g::model_ops), 0x100003u);
    EXPECT_EQ(g::get(m, g::model_lod2), 0x200003u);
}

// ---- the sorted walk ----

TEST_F(Draw, CachedRangeIsRefreshedByItsSizeTheTypeParityAndTheFramePhase) {
    // The size tested is the range shifted left by the entry's shift. Below $100 it is measured
    // every time: $0F << 4 = $F0. From $100 to $3FF the refreshing frames here are 0, 4 and 8 for
    // an even type and 2 for an odd one. At $400 the cached value stays, even on frame 0.
    struct Case {
        uint16_t range;
        uint8_t shift, type;
        uint16_t frame;
        bool refresh;
    } cases[] = {
        {0x00FF, 0, 2, 1, true},  {0x0100, 0, 2, 0, true},  {0x0100, 0, 2, 1, false}, {0x0100, 0, 2, 2, false},
        {0x0100, 0, 3, 2, true},  {0x0100, 0, 3, 0, false}, {0x03FF, 0, 2, 4, true},  {0x0400, 0, 2, 0, false},
        {0x0040, 2, 2, 1, false}, {0x0040, 2, 2, 8, true},  {0x0040, 4, 2, 0, false}, {0x000F, 4, 5, 3, true},
    };
    for (const Case& k : cases) {
        // The entry is rebuilt for each case because a draw writes the refreshed range and the
        // result back into it.
        put_entry(0, uint16_t(k.type << 8 | k.shift), tmpl(k.type), 1, 0, 1, k.range);
        g::set(m, g::frame_word, k.frame);
        draw();
        // The recorder's $0123 differs from every cached range in the table, so the stored word
        // shows which of the two was used.
        EXPECT_EQ(m.read16(entry(0) + 16), k.refresh ? range : k.range)
            << std::hex << k.range << " shift " << int(k.shift) << " type " << int(k.type) << " frame " << k.frame;
        EXPECT_EQ(g::get(m, g::object_eye_range), m.read16(entry(0) + 16));
    }
}

TEST_F(Draw, HiddenResultsCountDownAndDrawAgainWhenTheCountdownRunsOut) {
    // Entry 0 a map object, entry 1 a record marker: only the map object is ever skipped.
    put_entry(0, 0x0200, tmpl(2), 1, 0, 1, 0x10, 1, 0);
    // Bit 4 of the low flag byte makes this a record marker; entry 0 has it clear.
    put_entry(1, 0x0510, tmpl(5), 1, 0, 1, 0x10, 1, 0);
    g::set(m, g::skip_reload, 2);
    answers({0, -4, -1, -1, 9, 8, 7});
    // The stub's answers are used in draw order, not per entry: frame 1 takes 0 and -4, frame 2
    // takes -1 for the marker, frame 3 takes -1 and 9, frame 4 takes 8 for the marker. A skipped
    // entry uses up no answer.
    struct Frame {
        int drawn;
        uint16_t result0, result1;
        uint8_t countdown0;
    } frames[] = {
        // D0 0 and -4: both results become $FFFF, D0 = -1.
        {2, 0xFFFF, 0xFFFF, 1},
        // entry 0 counts down to 0 and is skipped; the marker is drawn (-1).
        {1, 0xFFFF, 0xFFFF, 0},
        // -1: drawn, the countdown reloaded with 2.
        {2, 0xFFFF, 9, 2},
        {1, 0xFFFF, 8, 1},
    };
    // The entries are not rebuilt between frames: each draw depends on the results and countdowns
    // the one before it left.
    for (const Frame& f : frames) {
        pcs.hits.clear();
        draw();
        EXPECT_EQ(int(pcs.at(kStub).size()), f.drawn);
        EXPECT_EQ(m.read16(entry(0) + 20), f.result0);
        EXPECT_EQ(m.read16(entry(1) + 20), f.result1);
        EXPECT_EQ(m.read8(entry(0) + 18), f.countdown0);
    }
    EXPECT_EQ(m.cpu.d[0], 48u) << "the end marker's offset, over the last draw's 8";
    EXPECT_EQ(m.read8(entry(1) + 19), 9 - 4) << "every pass of the skip test counts";
    EXPECT_EQ(g::get(m, g::draw_entry_counter), 5);
    EXPECT_EQ(m.read16(g::draw_result.addr), 0xFFFF) << "the map entry's result; the marker writes none";
}

TEST_F(Draw, ViewedObjectAndSkippedTemplates) {
    // A set top bit makes the routine pointer negative as a long, and such an entry is passed over
    // without a call.
    m.write32(tmpl(9), 0x80000000u | kStub);  // never drawn
    m.write32(tmpl(8), g::sky_object_31c98);
    kit.rts(g::sky_object_31c98);
    pcs.watch(g::sky_object_31c98);
    struct Case {
        uint8_t outside;
        int32_t camera_y;
        uint16_t d1, word_3a;
        size_t sky_calls;
        // Offsets follow the type in the flags' high byte: $1000 is slot 8, the sky entry, and
        // $1E00 is slot 15, left in place when neither later entry is drawn.
        uint16_t last_offset;
    } cases[] = {{0, -0x400000, 0x7FFF, 0x7FFF, 1, 0x1000}, {1, -0x400001, 0x0777, 0x0777, 0, 0x1E00}};
    for (const Case& k : cases) {
        pcs.hits.clear();
        put_entry(0, 0x0F00, tmpl(7), 1, 0, 1, 0x777);  // slot 15 is the viewed object
        put_entry(1, 0x0900, tmpl(9), 1, 0, 1, 0x777);
        put_entry(2, 0x0800, tmpl(8), 1, 0, 1, 0x777);
        g::set(m, g::frame_word, 1);
        g::set(m, g::outside_view, k.outside);
        g::set(m, g::camera_y, k.camera_y);
        g::set(m, g::outside_volume_divisor, 0);
        draw();
        const auto hits = pcs.at(kStub);
        ASSERT_EQ(hits.size(), 1u);
        // From inside, the viewed object gets $7FFF in D1 and in the divisor in place of its
        // range; from outside both hold the cached $0777. The range word itself stays $0777 either
        // way.
        EXPECT_EQ(hits[0].d[1] & 0xFFFF, k.d1);
        EXPECT_EQ(eye_word(hits[0], 0), 1);
        EXPECT_EQ(m.read16(g::outside_volume_divisor.addr), k.word_3a);
        EXPECT_EQ(g::get(m, g::object_eye_range), 0x0777);
        EXPECT_EQ(m.read16(g::current_object_offset.addr), k.last_offset) << "the last entry drawn";
        EXPECT_EQ(pcs.count(g::sky_object_31c98), k.sky_calls);
    }
}

TEST_F(Draw, MarkerEntriesTakeTheFinePositionOfTheirRecordOrSlot) {
    // A mark slot (index 3) and a record (slot 5), unit shift 2.
    const uint32_t slot = g::mark_slots + 32 * 3;
    // The top twelve bits are set to show they do not reach the position. Only $4444C counts:
    // shifted right by 2 it is $11113, and x = 2 << 8 = $200 brings it to $11313.
    m.write32(slot + 20, 0xFFF00000u | 0x4444C);
    m.write32(slot + 24, 0x8000);
    m.write32(slot + 28, 0x00010);
    m.write32(record(5) + 20, 0x00080);
    // A negative height checks that the shift keeps the sign: -$100 >> 2 = -$40, and with the
    // camera's $40 added first, -$C0 >> 2 = -$30.
    m.write32(record(5) + 24, uint32_t(-0x100));
    m.write32(record(5) + 28, 0x12345);
    g::set(m, g::camera_y, 0x40);
    // In $0342 the high byte is the index 3, bit 6 picks the mark slots and the low nibble is the
    // shift 2. In $8512 bit 4 picks the records instead.
    put_entry(0, 0x0342, tmpl(3), 2, 0, -1, 0x10);
    put_entry(1, 0x8512, tmpl(5), -2, 0, 1, 0x10);  // bit 7 of the high byte: slot 5 still
    draw();
    const auto hits = pcs.at(kStub);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(eye_long(hits[0], 0), (2u << 8) + (0x4444Cu >> 2));
    EXPECT_EQ(eye_long(hits[0], 1), 0x8000u >> 2) << "the y long is the record's, shifted";
    EXPECT_EQ(eye_long(hits[0], 2), uint32_t(-1 << 8) + (0x10u >> 2));
    EXPECT_EQ(eye_word(hits[0], 0), ((2u << 8) + (0x4444Cu >> 2)) >> 8);
    EXPECT_EQ(eye_long(hits[1], 0), uint32_t(-2 << 8) + (0x80u >> 2));
    EXPECT_EQ(eye_long(hits[1], 1), uint32_t(-0x100 >> 2));
    EXPECT_EQ(eye_long(hits[1], 2), (1u << 8) + (0x12345u >> 2));
    EXPECT_EQ(g::get(m, g::eye_height), uint32_t((-0x100 + 0x40) >> 2));
    EXPECT_EQ(g::get(m, g::eye_valid), 1);
    EXPECT_EQ(g::get(m, g::object_identity), 0xC0DE0001u);
    EXPECT_EQ(g::get(m, g::draw_entry_flags), 0x12);
    // The object number keeps the whole high byte, $85, while the offset below drops bit 7: 5 *
    // $200 = $0A00.
    EXPECT_EQ(m.read16(g::current_object_number), 0x85);
    EXPECT_EQ(g::get(m, g::current_object_offset), 0x0A00);
}

// ---- the recorder, the hi-res bracket ----

TEST_F(Draw, RecorderGetsOneObjectDrawPerDrawnObjectWithEveryField) {
    // This rests on the environment variable set at the top of the file; without the recorder
    // there would be no frame to inspect.
    ASSERT_TRUE(scene::enabled());
    m.write16(g::scene_list, 1);
    m.write16(g::scene_list + 2, 0);
    // The record shares the camera's cell, so the rough range and the shift are both 0 and its x
    // of $400 arrives unscaled.
    m.write16(record(1) + 6, 10);
    m.write16(record(1) + 8, 20);
    m.write32(record(1) + 20, 0x400);
    g::set(m, g::sorted_start, 0);
    put_entry(0, 0x0201, tmpl(2), 3, 4, 5, 0x55);
    put_entry(1, 0x0900, tmpl(9), 1, 0, 1);
    m.write32(tmpl(9), 0x80000000u);  // skipped: no record
    g::set(m, g::frame_word, 1);
    range = 0x66;
    m.frame_count = 77;
    draw();
    const scene::SceneFrame& f = scene::current();
    ASSERT_EQ(f.objects.size(), 2u);
    const scene::ObjectDraw& a = f.objects[0];
    EXPECT_EQ(a.base, record(1));
    // A scene-list object has no sorted entry, so this field is 0 and its base is the record; for
    // a sorted entry the base is the template.
    EXPECT_EQ(a.sort_entry, 0u);
    EXPECT_EQ(a.draw_routine, kStub);
    EXPECT_EQ(a.ops_list, 0x100001u);
    EXPECT_EQ(a.ops_list2, 0x200001u);
    EXPECT_EQ(a.type, 1);
    EXPECT_EQ(a.mesh, 1);
    EXPECT_EQ(a.render_ptr, 0u);
    EXPECT_EQ(a.slot_offset, 0);
    EXPECT_EQ(a.list, scene::ObjectList::Scene);
    EXPECT_EQ(a.eye_words[0], 0x0004);
    EXPECT_EQ(a.eye_longs[0], 0x400u);
    EXPECT_EQ(a.distance, 0x66);
    // The stub only counts and answers, so no mesh is reported and no primitives are added.
    EXPECT_FALSE(a.rendered);
    EXPECT_EQ(a.prim_count, 0);
    const scene::ObjectDraw& b = f.objects[1];
    EXPECT_EQ(b.base, tmpl(2));
    EXPECT_EQ(b.sort_entry, entry(0));
    EXPECT_EQ(b.ops_list, 0x100002u);
    EXPECT_EQ(b.ops_list2, 0x200002u);
    EXPECT_EQ(b.type, 2);
    EXPECT_EQ(b.slot_offset, 0x0400);
    EXPECT_EQ(b.list, scene::ObjectList::Sorted);
    EXPECT_EQ(b.eye_words[0], 3);
    EXPECT_EQ(b.eye_words[1], 4);
    EXPECT_EQ(b.eye_words[2], 5);
    EXPECT_EQ(b.eye_longs[2], 5u << 8);
    EXPECT_EQ(b.distance, 0x66) << "shift 1 puts the range $55 below $100: re-measured";
    EXPECT_TRUE(f.ended);
}

TEST_F(Draw, HiresCaptureBracketsTheSceneOnlyWhenTheHooksAreInstalled) {
    m.hires_scale = 1;
    m.write32(g::plane_table, 0x60000);
    g::set(m, g::view_rows, 199);
    put_entry(0, 0x0200, tmpl(2), 1, 0, 1);
    std::vector<bool> inside;
    // The flag is sampled while the stub is being called, the only moment that shows the bracket
    // open; after draw() it is closed in both passes.
    m.add_pc_hook(kStub, [&] { inside.push_back(remaster::in_scene); });
    for (bool hooks : {false, true}) {
        remaster::reset();
        remaster::in_scene = false;
        remaster::scene_hooks = hooks;
        draw();
        EXPECT_FALSE(remaster::in_scene) << "closed again after the scene";
    }
    // The hook switch is a global that outlives the fixture, so it is put back before other tests
    // run.
    remaster::scene_hooks = false;
    EXPECT_EQ(inside, (std::vector<bool>{false, true}));
}

// ---- a real model through the object renderer ----

TEST_F(Draw, ASortedEntryDrawnByTheObjectRendererReachesItsPolygons) {
    namespace mb = model_builder;
    const mb::OpTable ops = mb::OpTable::install(m);
    // The drawing routines return at once, so the renderer's own work runs but ends at the polygon
    // and line entries.
    for (uint32_t a : {g::polygon_38c0c, g::polygon_38c0a, g::line_43a56, g::line_noclip_4397c, g::op_35884})
        kit.rts(a);
    // Indices 0, 4 and 8 are the diagonal of the 3 by 3 matrix: an identity scaled by 256, so the
    // view adds no rotation.
    for (uint32_t i = 0; i < 9; ++i) m.write16(g::view_matrix + 2 * i, i % 4 == 0 ? 256 : 0);
    g::set(m, g::height_scale_off, 1);
    g::set(m, g::eye_offset_vertical, -1000);
    // A centre and 23 vertices on a ring, 12 polygons in one op list.
    constexpr uint32_t kBase = 0x6E000;
    mb::Model mdl(kBase);
    const uint32_t chain = mb::ring_model(mdl, ops);
    mdl.write(m);
    // The draw routine: the renderer's entry, its D0 kept for the test.
    constexpr uint32_t kThunk = natives_kit::kDriver + 0x300, kD0 = natives_kit::kScratch + 0x100;
    // The renderer's address and kD0 are literals in these words, $00031D64 and $0006C100. The
    // move leaves D0 intact, so the scene still receives the renderer's result.
    kit.code(kThunk, {0x4EB9, 0x0003, 0x1D64, 0x33C0, 0x0006, 0xC100, 0x4E75});  // jsr; move.w d0,kD0; rts
    m.write16(kD0, 0x5555);
    m.write32(tmpl(2), kThunk);
    m.write32(tmpl(2) + 4, kBase);
    m.write32(tmpl(2) + 8, kBase + chain);
    // Range 300 is $12C, and an even type on frame 1 is outside its refresh phase, so the renderer
    // works with 300 and not the recorder's $0123.
    put_entry(0, 0x0200, tmpl(2), 0, 0, 800, 300);
    g::set(m, g::frame_word, 1);
    int polygons = 0;
    m.add_pc_hook(g::polygon_38c0a, [&] { ++polygons; });
    draw();
    EXPECT_EQ(polygons, 12);
    EXPECT_EQ(m.read32(g::object_eye_lz.addr), 800u << 8);
    const scene::SceneFrame& f = scene::current();
    ASSERT_EQ(f.objects.size(), 1u);
    EXPECT_EQ(f.objects[0].draw_routine, kThunk);
    EXPECT_EQ(f.objects[0].ops_list, kBase + chain);
    EXPECT_TRUE(f.objects[0].rendered) << "the renderer reported its mesh for the object";
    const int16_t d0 = int16_t(m.read16(kD0));
    ASSERT_NE(d0, 0x5555) << "the renderer returned";
    // The entry stores a positive D0 as it is and turns zero or a negative one into $FFFF.
    EXPECT_EQ(m.read16(entry(0) + 20), d0 > 0 ? uint16_t(d0) : 0xFFFF);
}

// ---- the tail: the other-object pass ----

TEST_F(Draw, OtherObjectPassRunsByViewCountdownAndFramePhase) {
    // The outside view blocks the pass even with a countdown of 5. Inside, a nonzero countdown
    // runs it; at 0 it does not run, yet the byte still differs between frames 2 and 5.
    struct Case {
        uint8_t outside;
        int8_t countdown;
        uint16_t frame;
        bool pass;
        uint8_t byte_30;
    } cases[] = {
        {1, 5, 0, false, 0}, {0, 2, 1, true, 1},  {0, 1, 0, true, 1},
        {0, 1, 4, true, 1},  {0, 0, 2, false, 0}, {0, 0, 5, false, 1},
    };
    g::set(m, g::view_object_offset, 0x0200);  // slot 1
    // The bit $40 in byte 1 selects a record for the pass, so all sixteen are cleared first. Slots
    // 0, 1 and 4 are then set, but slot 1 is the viewed object, which leaves two calls.
    for (uint32_t s = 0; s < 16; ++s) m.write8(record(s) + 1, 0);
    m.write8(record(0) + 1, 0x40);
    m.write8(record(1) + 1, 0x40);
    m.write8(record(4) + 1, 0x40);
    for (const Case& k : cases) {
        kit.record(g::rotate_append_39de2).calls.clear();
        g::set(m, g::outside_view, k.outside);
        g::set(m, g::object_step_countdown, k.countdown);
        g::set(m, g::frame_word, k.frame);
        // A nonzero value is planted before each draw so that the clearing is visible in every
        // case, whether or not the pass runs.
        g::set(m, g::cockpit_entered, 0x77);
        draw();
        EXPECT_EQ(kit.record(g::rotate_append_39de2).calls.size(), k.pass ? 2u : 0u) << k.frame;
        EXPECT_EQ(g::get(m, g::object_pass_5ab30), k.byte_30) << k.frame;
        EXPECT_EQ(g::get(m, g::cockpit_entered), 0);
    }
}

TEST_F(Draw, OtherObjectsAreScaledDownUntilTheyFitAndTaggedWithTheirSlot) {
    g::set(m, g::outside_view, 0);
    g::set(m, g::object_step_countdown, 2);
    g::set(m, g::view_object_offset, 0);
    for (uint32_t s = 0; s < 16; ++s) m.write8(record(s) + 1, 0);
    struct Case {
        uint32_t slot;
        int32_t dx, dy, dz;
        // The shift starts at 8 and grows by 2 until all three axes fit; D1 is the growth. $7FFFFF
        // >> 8 = $7FFF fits at once, -$800000 >> 8 = -$8000 does not and takes one step, and
        // $7FFFFFFF needs a shift of 16 to come down to $7FFF.
        uint32_t d1, shift;
    } cases[] = {
        {3, 0x7FFFFF, -5, 0x100, 0, 8},
        {6, 0x100, -0x800000, 0x10, 2, 10},  // one step of 2
        {9, 3, 0, 0x7FFFFFFF, 8, 16},        // four steps
    };
    for (const Case& k : cases) m.write8(record(k.slot) + 1, 0x40);
    m.write8(record(0) + 1, 0x40);  // the viewed object itself is left out
    for (int i = 0; i < 3; ++i) m.write32(record(0) + 20 + 4 * uint32_t(i), 0x1000u * uint32_t(i + 1));
    for (const Case& k : cases) {
        // The sums are unsigned, so $3000 + $7FFFFFFF may pass the sign bit; subtracting the
        // viewed object's position, modulo 2^32, still gives back the chosen difference.
        m.write32(record(k.slot) + 20, 0x1000u + uint32_t(k.dx));
        m.write32(record(k.slot) + 24, 0x2000u + uint32_t(k.dy));
        m.write32(record(k.slot) + 28, 0x3000u + uint32_t(k.dz));
    }
    draw();
    const auto& calls = kit.record(g::rotate_append_39de2).calls;
    ASSERT_EQ(calls.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.slot);
        EXPECT_EQ(calls[i].regs.d[2], uint32_t(k.dx >> k.shift));
        EXPECT_EQ(calls[i].regs.d[3], uint32_t(k.dy >> k.shift));
        EXPECT_EQ(calls[i].regs.d[4], uint32_t(k.dz >> k.shift));
        EXPECT_EQ(calls[i].regs.d[1], k.d1);
        // The tag has the form of a marker entry's flags, the slot in the high byte and bit 4 set:
        // slot 6 gives $0610.
        EXPECT_EQ(calls[i].regs.d[7] & 0xFFFF, k.slot << 8 | 0x10);
    }
}

// ---- the outside-view camera limit ----

class Camera : public Draw {
protected:
    Camera() {
        g::set(m, g::view_object_offset, 0x0400);          // slot 2
        m.write32(record(2) + 20, 0xFFC00000u | 0x30000);  // the sector bits are dropped
        m.write32(record(2) + 24, uint32_t(-0x1000));
        m.write32(record(2) + 28, 0x20000);
        // e = minus the wanted camera: v = R + e = (-$40000, $9000, $50000).
        m.write32(g::world_offset, uint32_t(-0x70000));
        m.write32(g::world_offset + 4, 0xA000);
        m.write32(g::world_offset + 8, 0x30000);
        // Distinct patterns in the data registers let the tests prove that the routine hands all
        // of them back.
        for (int i = 0; i < 7; ++i) m.cpu.d[i] = 0x11111111u * uint32_t(i + 1);
        m.cpu.d[7] = 0xDEAD0007;
        m.cpu.a[0] = 0xA0A0A0;
    }
    int32_t cam(int i) const { return int32_t(m.read32(g::camera_pos + 4 * uint32_t(i))); }
};

TEST_F(Camera, HeldWithinReachByTheTwoFormsOfTheDivision) {
    natives_kit::Recorder& h = kit.record(g::hypot_308cc);
    h.keep_d0 = true;
    uint16_t len = 0;
    // The length is captured by reference, so the loop picks it for each run. The inputs checked
    // are the magnitudes of v shifted right by 8: $40000 becomes $400.
    h.action = [&](const natives_kit::Call& c) {
        EXPECT_EQ(c.regs.d[2], 0x400u);
        EXPECT_EQ(c.regs.d[3], 0x90u);
        EXPECT_EQ(c.regs.d[4], 0x500u);
        m.cpu.d[1] = len;
    };
    g::set(m, g::camera_limit_on, 1);
    const int32_t a[3] = {0x400, 0x90, 0x500};
    const bool negative[3] = {true, false, false};
    const int32_t rec[3] = {0x30000, -0x1000, 0x20000};
    const int32_t e[3] = {-0x70000, 0xA000, 0x30000};
    // The reach is 512, so 512 and 513 straddle the limit. 1022 and 1023 straddle the change of
    // form: 510 < 511 still takes the first, 511 < 511 does not.
    for (uint16_t l : {512, 513, 700, 1022, 1023, 1500, 0x7FFF}) {
        len = l;
        natives_kit::jsr(m, g::camera_position_2f220);
        for (int i = 0; i < 3; ++i) {
            int64_t want;
            if (l <= 512) {
                want = e[i];
            } else if (int(l) - 512 < l / 2) {
                // The first form takes the excess, in 256ths, off the wanted camera. For length
                // 700, q = (188 << 8) / 700 = 68, and axis 0 moves by $400 * 68 = 69632 towards
                // the object.
                const int64_t q = ((int64_t(l) - 512) << 8) / l;
                const int64_t d = a[i] * q;
                want = (negative[i] ? d : -d) + e[i];
            } else {
                // The second form scales v down and measures from the object. For length 1500, k =
                // 22369, and $400 * k rounded and shifted right by 8 is 89476. The 128 is half of
                // the 256 divided out.
                const int64_t k = (int64_t(512) << 16) / l;
                const int64_t p = a[i] * k;
                const int64_t d = (p + 128) >> 8;
                want = (negative[i] ? -d : d) - rec[i];
            }
            EXPECT_EQ(cam(i), int32_t(want)) << "length " << l << " axis " << i;
        }
        for (int i = 0; i < 7; ++i) EXPECT_EQ(m.cpu.d[i], 0x11111111u * uint32_t(i + 1));
        EXPECT_EQ(m.cpu.d[7], 0xDEAD0007u);
        // With the limit on, A0 is left pointing at the viewed record; the other test shows it
        // untouched with the limit off.
        EXPECT_EQ(m.cpu.a[0], record(2));
    }
    EXPECT_EQ(h.calls.size(), 7u);
}

TEST_F(Camera, OffGivesTheWantedCameraAndFarCamerasLandAtTheReach) {
    natives_kit::ratio_table(m);
    // This marker value must survive the run with the limit off and be gone after the run with it
    // on, which shows whether the length routine was entered.
    g::set(m, g::object_eye_range, 0x4321);
    natives_kit::jsr(m, g::camera_position_2f220);
    EXPECT_EQ(cam(0), -0x70000);
    EXPECT_EQ(cam(1), 0xA000);
    EXPECT_EQ(cam(2), 0x30000);
    EXPECT_EQ(m.cpu.a[0], 0xA0A0A0u);
    EXPECT_EQ(g::get(m, g::object_eye_range), 0x4321);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(m.cpu.d[i], 0x11111111u * uint32_t(i + 1));

    // The real length routine: the camera moves onto the line of sight, $20000 from the object.
    g::set(m, g::camera_limit_on, 1);
    natives_kit::jsr(m, g::camera_position_2f220);
    // Adding the record's position to the stored camera gives v again, the vector whose length the
    // limit holds to $20000, that is 512 << 8.
    const double v[3] = {double(cam(0) + 0x30000), double(cam(1) - 0x1000), double(cam(2) + 0x20000)};
    const double dist = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    EXPECT_NEAR(dist, double(0x20000), 0x20000 * 0.01);
    const double want[3] = {-double(0x40000), double(0x9000), double(0x50000)};
    const double wlen = std::sqrt(want[0] * want[0] + want[1] * want[1] + want[2] * want[2]);
    // Comparing unit vectors checks direction apart from distance; the 0.01 leaves room for the
    // integer division and the table-based length.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i] / dist, want[i] / wlen, 0.01) << i;
    EXPECT_NE(g::get(m, g::object_eye_range), 0x4321) << "the length routine ran";
}

}  // namespace
