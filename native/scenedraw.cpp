// The 3D-scene draw: every object of scene_list and sorted_list is placed relative to the
// camera, measured and handed to its draw routine, then the other active objects go to the
// rotated-point list; the outside-view camera is held within reach of the viewed object. The
// remastered renderers and the scene recorder are told about the scene around the game's work;
// those calls touch no game memory or register.
#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"
#include "native/records.h"
#include "remaster/remaster.h"
#include "remaster/scene.h"

namespace native {

namespace {

namespace g = game;
using alu68k::abs_l;
using alu68k::plus_w;
using alu68k::sext_w;

// Copies one object's draw state for the recorder. It reads A2, model_ops and model_lod2 as
// load_template leaves them, so it belongs between that call and the call of the draw routine,
// which may change all three. The caller passes base because load_template has by then overwritten
// A0 with the model.
void capture_object(Emu& m, uint32_t base, scene::ObjectList list, uint16_t slot_offset, uint32_t sort_entry) {
    scene::ObjectDraw d{};
    d.base = base;
    d.sort_entry = sort_entry;
    d.draw_routine = m.a(2);
    d.ops_list = m.get(g::model_ops);
    d.ops_list2 = m.get(g::model_lod2);
    d.type = uint16_t(m.u16(g::current_object_number));
    d.mesh = d.type;
    d.render_ptr = 0;
    d.slot_offset = slot_offset;
    d.list = list;
    d.eye_words[0] = uint16_t(m.get(g::object_eye_x));
    d.eye_words[1] = uint16_t(m.get(g::object_eye_y));
    d.eye_words[2] = uint16_t(m.get(g::object_eye_z));
    d.eye_longs[0] = uint32_t(m.get(g::object_eye_lx));
    d.eye_longs[1] = uint32_t(m.get(g::object_eye_ly));
    d.eye_longs[2] = uint32_t(m.get(g::object_eye_lz));
    d.distance = int16_t(m.get(g::object_eye_range));
    d.rendered = false;
    d.prim_count = 0;
    scene::note_object(d);
}

// The template's draw, model, lod and lod2 longs from A1 on.
void load_template(Emu& m) {
    // Leaves the draw routine in A2 and the model in A0, with A1 moved on by 16 bytes. Both walks
    // call through A2 right afterwards.
    m.a(2) = m.u32(m.a(1));
    m.a(1) += 4;
    m.a(0) = m.u32(m.a(1));
    m.a(1) += 4;
    m.set(g::model_ops, m.u32(m.a(1)));
    m.a(1) += 4;
    m.set(g::model_lod2, m.u32(m.a(1)));
    m.a(1) += 4;
}

// D2..D4 come in with 8 fraction bits. The longs are stored first because the shift then destroys
// them: $12345 is kept as the long and $123 becomes the word. The shifted values stay in D2..D4,
// where scene_walk's range call expects them.
void store_eye_longs_then_words(Emu& m) {
    m.set(g::object_eye_lx, m.d(2));
    m.set(g::object_eye_ly, int32_t(m.d(3)));
    m.set(g::object_eye_lz, m.d(4));
    for (int r = 2; r <= 4; ++r) m.d(r) = alu68k::asr<4>(m.d(r), 8);
    m.set(g::object_eye_x, m.d(2));
    m.set(g::object_eye_y, int16_t(m.d(3)));
    m.set(g::object_eye_z, m.d(4));
}

// The fine position of a record-backed entry: A2 = the table, D1.w = the record's offset in it.
void record_pos_tail(Emu& m) {
    // The entry's words give the coarse x and z, and the record's low 20 position bits the fine
    // part. With shift 4, an x word of 3 and position bits $12345, x becomes $300 + $1234 = $1534.
    // D3 serves as scratch and ends as the record's own height, so the entry's y is dropped.
    // Setting eye_valid makes project_30872 measure with eye_height, which already includes
    // camera_y.
    m.a(2) = plus_w(m.a(2), m.d(1));
    m.set_w(6, m.d(6) & 0x000F);
    const uint32_t s = m.d(6) & 63;
    m.d(3) = alu68k::lsr<4>(m.u32(m.a(2) + obj::pos_x) & 0xFFFFF, s);
    m.d(2) = (m.d(2) << 8) + m.d(3);
    m.d(3) = alu68k::lsr<4>(m.u32(m.a(2) + obj::pos_z) & 0xFFFFF, s);
    m.d(4) = (m.d(4) << 8) + m.d(3);
    m.d(1) = m.u32(m.a(2) + obj::pos_y);
    m.d(3) = alu68k::asr<4>(m.d(1), s);
    m.d(1) = alu68k::asr<4>(m.d(1) + m.get(g::camera_y), s);
    m.set(g::eye_height, m.d(1));
    m.set(g::eye_valid, 1);
}

// Draws the objects whose numbers stand as words in scene_list, up to the first word that is zero
// or negative. On that end mark it moves list_position to sorted_start, which is where sorted_walk
// begins, so the two walks have to run in this order.
void scene_walk() {
    Emu m;
    for (;;) {
        m.a(0) = plus_w(g::scene_list, m.get(g::list_position));
        m.set_w(0, m.u16(m.a(0)));
        if (m.sw(0) <= 0) {
            m.set(g::list_position, m.get(g::sorted_start));
            return;
        }
        // Records are $200 bytes apart, hence the shift by 9: object 3 lies at offset $600.
        m.a(0) = g::object_table;
        m.w16(g::current_object_number, m.d(0));
        m.set_w(0, m.d(0) << 9);
        m.set(g::current_object_offset, m.d(0));
        m.a(0) = plus_w(m.a(0), m.d(0));
        const uint32_t r = m.a(0);

        // The cell difference is taken in 16 bits and shifted by 22, so the bits above the cell
        // distance fall away and a negative difference comes out right: -1 is $FFFF, which becomes
        // $FFC00000, or -$400000. The low 22 position bits then place the object inside its cell.
        m.d(7) = 0;
        m.set_w(7, m.u16(r + obj::cell_x) - m.u16(g::camera_sector));
        m.d(7) = m.uw(7) << 22;
        m.d(6) = 0;
        m.d(4) = m.u32(r + obj::pos_x) & 0x3FFFFF;
        m.d(7) += m.d(4);
        m.set_w(6, m.u16(r + obj::cell_z) - m.u16(g::camera_sector + 2));
        m.d(6) = m.uw(6) << 22;
        m.d(4) = (m.u32(r + obj::pos_z) & 0x3FFFFF) + m.d(6);
        m.d(2) = m.d(7);
        m.d(7) = alu68k::asr<4>(m.d(7), 8);
        m.d(6) = alu68k::asr<4>(m.d(4), 8);

        // These distances only choose the scale. In units of the position >> 8, x and z are
        // shifted by 12 and the height by 11, so height weighs twice as much: $40000 gives 64
        // along x but 128 upwards.
        m.d(0) = uint32_t(m.s16(g::eye_offset));
        m.d(7) = alu68k::asr<4>(abs_l(m.d(7) + m.d(0)), 12);
        m.d(0) = uint32_t(m.get(g::eye_offset_z));
        m.d(6) = alu68k::asr<4>(abs_l(m.d(6) + m.d(0)), 12);
        m.d(0) = alu68k::asr<4>(abs_l(m.u32(r + obj::height_rs) + m.get(g::eye_offset_vertical)), 11);

        // Half the largest distance is the table index, so 64 along x picks entry 32.
        int32_t best = m.sw(7);
        if (m.sw(6) > best) best = m.sw(6);
        if (m.sw(0) > best) best = m.sw(0);
        m.set_w(7, alu68k::lsr<2>(uint32_t(best), 1));
        // A larger index raises error $29, and if that call returns the walk goes on with 239 as
        // the highest index read from the table.
        if (m.sw(7) > 239) {
            m.set(g::game_error, 0x29);
            m.call(g::error_wait_2f216);
            m.set_w(7, 239);
        }
        // The table byte is the object's unit shift: far objects can be measured in coarser units
        // so that their coordinates fit words. It must be stored before the range call, which
        // scales the eye offsets by the same shift.
        m.a(1) = g::unit_shift_table;
        m.set_w(6, uint32_t(m.s8(plus_w(g::unit_shift_table, m.d(7)))));
        m.set(g::unit_shift, m.d(6));

        // eye_height and eye_valid must be set before the range call too, as project_30872 takes
        // the height from them and not from D3.
        m.d(3) = m.u32(r + obj::pos_y);
        m.d(0) = alu68k::asr<4>(m.get(g::camera_y) + m.d(3), m.d(6));
        m.set(g::eye_height, m.d(0));
        m.set(g::eye_valid, 1);
        m.d(2) = alu68k::asr<4>(m.d(2), m.d(6));
        m.d(3) = alu68k::asr<4>(m.d(3), m.d(6));
        m.d(4) = alu68k::asr<4>(m.d(4), m.d(6));
        store_eye_longs_then_words(m);

        m.call(g::project_30872);
        const uint32_t base = m.a(0);
        // Templates are 20 bytes apart, built as n * 4 + n * 16: object 3 is at 12 + 48 = 60. A0
        // was saved above because load_template replaces it.
        m.a(1) = g::object_type_table;
        const uint32_t n = m.u16(g::current_object_number);
        m.set_w(7, n * 4);
        m.set_w(1, m.d(7) + n * 16);
        m.a(1) = plus_w(m.a(1), m.d(1));
        load_template(m);
        if (scene::enabled()) capture_object(m, base, scene::ObjectList::Scene, 0, 0);
        m.call(m.a(2));
        // The position is read again from game memory, so the draw routine may use any register.
        m.set(g::list_position, m.get(g::list_position) + 2);
        m.pass();
    }
}

// Walks the sorted entries from list_position until a flags word of $FFFF. In the flags, the low
// four bits are the unit shift, $10 marks an entry backed by an object record, $40 one backed by a
// mark slot, and the high byte is the object or slot number.
void sorted_walk() {
    Emu m;
    for (;;) {
        const uint32_t e = plus_w(g::sorted_list, m.get(g::list_position));
        m.a(0) = e;
        m.set_w(0, m.get(g::list_position));
        m.set_w(7, m.u16(e + sort_entry::flags));
        m.a(0) = e + sort_entry::object_template;
        if (m.uw(7) == 0xFFFF) return;
        const uint32_t flags = m.uw(7);
        m.set(g::draw_entry_flags, flags);
        m.set_w(0, flags & 0x0F);
        m.set(g::unit_shift, m.d(0));
        m.a(1) = m.u32(e + sort_entry::object_template);
        m.a(0) = e + sort_entry::x;
        // An entry is hidden when its template starts with a negative word, or when it is the sky
        // object and camera_y is below -$400000.
        const bool hidden =
            m.s16(m.a(1)) < 0 || (m.u32(m.a(1)) == g::sky_object_31c98 && m.get(g::camera_y) < -0x400000);
        // A return inside the lambda leaves only this entry; the step to the next one below still
        // happens. A return from sorted_walk itself would cut the list short.
        if (!hidden)
            [&] {
                m.d(2) = uint32_t(m.s16(e + sort_entry::x));
                m.d(3) = uint32_t(m.s16(e + sort_entry::y));
                m.d(4) = uint32_t(m.s16(e + sort_entry::z));
                m.a(0) = e + sort_entry::identity;
                m.set(g::object_identity, m.u32(e + sort_entry::identity));
                m.set_w(1, flags >> 8);
                m.w16(g::current_object_number, m.d(1));
                m.set(g::eye_valid, 0);

                // The number in the high byte becomes a record offset. Mark slots are 32 bytes
                // apart, so flags $0340 give $300 >> 3 = $60. Object records are $200 apart, so
                // $0310 gives $620 & $FE00 = $600.
                if (flags & 0x40) {
                    m.a(2) = g::mark_slots;
                    m.set_w(6, flags);
                    m.set_w(1, uint32_t(alu68k::asr_w(flags & 0xFF00, 3)));
                    record_pos_tail(m);
                    store_eye_longs_then_words(m);
                } else if (flags & 0x10) {
                    m.a(2) = g::object_table;
                    m.set_w(6, flags);
                    m.set_w(1, (flags << 1) & 0xFE00);
                    record_pos_tail(m);
                    store_eye_longs_then_words(m);
                } else {
                    // With no record there is no finer position: the words are stored as they are
                    // and the longs are the words with 8 zero bits below. eye_valid stays 0, so
                    // project_30872 works out the height from D3 and the vertical eye offset.
                    m.set(g::object_eye_x, m.d(2));
                    m.set(g::object_eye_y, int16_t(m.d(3)));
                    m.set(g::object_eye_z, m.d(4));
                    m.d(2) <<= 8;
                    m.d(3) <<= 8;
                    m.d(4) <<= 8;
                    m.set(g::object_eye_lx, m.d(2));
                    m.set(g::object_eye_ly, int32_t(m.d(3)));
                    m.set(g::object_eye_lz, m.d(4));
                }

                // The cached range, re-measured every frame when near, every fourth when farther.
                m.d(1) = alu68k::lsl<4>(uint32_t(m.s16(e + sort_entry::range)), m.d(0) & 63);
                bool refresh;
                // The range is compared in unshifted units. A cached $50 at shift 2 is $140 and
                // falls in the middle band; at shift 4 it is $500, and above $3FF the cached word
                // is used without measuring.
                if (int32_t(m.d(1)) > 0x3FF) {
                    refresh = false;
                } else if (int32_t(m.d(1)) <= 0xFF) {
                    refresh = true;
                } else {
                    m.set_w(1, flags);
                    m.set_w(0, m.get(g::frame_word) & 3);
                    const uint32_t phase = m.uw(0);
                    // Bit $100 is the lowest bit of the object number, so odd and even numbers are
                    // measured two frames apart and the cost is spread.
                    refresh = (flags & 0x100) ? phase == 2 : phase == 0;
                }
                if (refresh) {
                    // The words are loaded again because D2..D4 may hold the longs by now, as they
                    // do after the branch without a record.
                    m.d(2) = uint32_t(m.get(g::object_eye_x));
                    m.d(3) = uint32_t(m.get(g::object_eye_y));
                    m.d(4) = uint32_t(m.get(g::object_eye_z));
                    m.call(g::project_30872);
                    m.w16(e + sort_entry::range, m.d(1));
                }

                // An entry without a record whose last draw gave no positive result rests for some
                // frames. With a reload of 2 the count goes 1, 0, -1: two frames are skipped, the
                // third draws and loads the count again.
                if ((flags & 0x50) == 0) {
                    m.set(g::draw_result, m.u16(e + sort_entry::draw_result));
                    if (m.get(g::draw_result) < 0) {
                        m.w8(e + sort_entry::skip, m.u8(e + sort_entry::skip) - 1);
                        if (m.s8(e + sort_entry::skip) >= 0) return;
                        m.w8(e + sort_entry::skip, m.get(g::skip_reload));
                    }
                }
                m.w8(e + sort_entry::counter, m.u8(e + sort_entry::counter) - 1);
                m.set(g::draw_entry_counter, m.u8(e + sort_entry::counter));
                m.set_w(1, m.u16(e + sort_entry::range));
                m.set(g::object_eye_range, m.d(1));
                // The entry's object is the viewed one when its record offset matches. Then its
                // range becomes the volume divisor in the outside view, and $7FFF otherwise. D7
                // keeps the offset for capture_object.
                m.set_w(7, (flags << 1) & 0xFE00);
                m.set(g::current_object_offset, m.d(7));
                if (m.get(g::view_object_offset) == m.sw(7)) {
                    if (m.get(g::outside_view)) {
                        m.set(g::outside_volume_divisor, m.d(1));
                    } else {
                        m.set_w(1, 0x7FFF);
                        m.set(g::outside_volume_divisor, 0x7FFF);
                    }
                }
                // A1 has held the template since the start of the round, so the range call must
                // preserve it.
                load_template(m);
                if (scene::enabled())
                    capture_object(m, m.u32(e + sort_entry::object_template), scene::ObjectList::Sorted,
                                   uint16_t(m.uw(7)), e);
                m.call(m.a(2));
                // The entry is located again from list_position, as the draw routine may have
                // changed the registers. A result of zero or less is stored as $FFFF, the negative
                // value that starts the resting above.
                m.a(0) = g::sorted_list;
                m.set_w(1, m.get(g::list_position));
                const uint32_t e2 = plus_w(g::sorted_list, m.d(1));
                if (m.sw(0) > 0) {
                    m.w16(e2 + sort_entry::draw_result, m.d(0));
                } else {
                    m.d(0) = 0xFFFFFFFF;
                    m.w16(e2 + sort_entry::draw_result, 0xFFFF);
                }
            }();
        m.set(g::list_position, m.get(g::list_position) + sort_entry::kSize);
        m.pass();
    }
}

// The other active objects, seen from the viewed one, into the rotated-point list.
void other_objects() {
    // Steps D0 through 16 record offsets, 0 to $1E00, leaving out the viewed object and inactive
    // slots.
    Emu m;
    m.set(g::list_position, 0);
    m.a(1) = g::object_table;
    m.d(0) = 0;
    // The slot count lives in D0, which the called routine could change.
    for (;;) {
        m.pass();
        m.set_w(1, m.get(g::view_object_offset));
        if (m.uw(1) != m.uw(0) && (m.u8(plus_w(m.a(1), m.d(0)) + obj::flags1) & obj::kActive)) {
            const uint32_t r = plus_w(m.a(1), m.d(0)), v = plus_w(m.a(1), m.d(1));
            m.d(2) = m.u32(r + obj::pos_x) - m.u32(v + obj::pos_x);
            m.d(3) = m.u32(r + obj::pos_y) - m.u32(v + obj::pos_y);
            m.d(4) = m.u32(r + obj::pos_z) - m.u32(v + obj::pos_z);
            m.d(5) = abs_l(m.d(2));
            m.d(6) = abs_l(m.d(3));
            m.d(7) = abs_l(m.d(4));
            // D7 takes the largest of the three distances, and the shift in D5 brings it into a
            // signed word: $7FFFFF >> 8 is $7FFF. Anything larger gains two more bits at a time.
            // $3000000 needs two rounds, so D1 = 4, D5 = 12 and the result is $3000. One shift
            // serves all three axes, which keeps the direction.
            if (int32_t(m.d(5)) > int32_t(m.d(7))) m.d(7) = m.d(5);
            if (int32_t(m.d(6)) > int32_t(m.d(7))) m.d(7) = m.d(6);
            if (int32_t(m.d(7)) <= 0x7FFFFF) {
                m.d(1) = 0;
                m.set_w(5, 8);
            } else {
                m.set_w(1, 0);
                while (int32_t(m.d(7)) > 0x7FFFFF) {
                    m.d(7) = alu68k::asr<4>(m.d(7), 2);
                    m.set_w(1, m.d(1) + 2);
                }
                m.d(1) = m.uw(1);
                m.set_w(5, m.d(1) + 8);
            }
            m.d(2) = alu68k::asr<4>(m.d(2), m.d(5));
            m.d(3) = alu68k::asr<4>(m.d(3), m.d(5));
            m.d(4) = alu68k::asr<4>(m.d(4), m.d(5));
            // Rebuilds flags in the layout of the sorted entries, number in the high byte plus
            // $10: offset $600 gives $0310.
            m.set_w(7, (alu68k::asr<2>(m.d(0), 1) & 0xFF00) | 0x10);
            m.call(g::rotate_append_39de2);
        }
        m.set_w(0, m.d(0) + 0x200);
        if (m.sw(0) > 0x1FFF) return;
    }
}

void draw_scene_body(Emu& m) {
    // list_position has to be 0 before scene_walk, which itself leaves the start for sorted_walk.
    m.set(g::scene_near, 1);
    m.set(g::draw_entry_flags, 4);
    m.set(g::draw_entry_counter, 0);
    m.set(g::draw_result, 0);
    m.set(g::object_identity, 0);
    m.set(g::list_position, 0);
    scene_walk();
    sorted_walk();

    m.set(g::cockpit_entered, 0);
    m.set(g::object_pass_5ab30, 0);
    if (m.get(g::outside_view)) return;
    // While the countdown is above 1 the other objects are listed each frame. Otherwise
    // object_pass_5ab30 is 1 on frame phases 0 and 1, and the list is built on phase 0 only.
    if (m.get(g::object_step_countdown) > 1) {
        m.set(g::object_pass_5ab30, uint8_t(m.get(g::object_pass_5ab30) + 1));
        return other_objects();
    }
    m.set_w(0, m.get(g::frame_word));
    m.set_w(1, m.d(0) & 2);
    if (m.uw(1) == 0) m.set(g::object_pass_5ab30, uint8_t(m.get(g::object_pass_5ab30) + 1));
    m.set_w(0, m.d(0) & 3);
    if (m.uw(0) != 0) return;
    other_objects();
}

// The scene draw of a flight frame, with the remastered renderers and the recorder around it.
void draw_scene_2fc14() {
    Emu m;
    // The recorder's frame lies inside the renderer's, and capture_object's notes fall between
    // begin_frame and end_frame.
    if (remaster::scene_hooks) remaster::scene_begin();
    if (scene::enabled()) {
        scene::begin_frame(m.machine().frame_count);
        scene::note_camera();
    }
    draw_scene_body(m);
    if (scene::enabled()) scene::end_frame();
    if (remaster::scene_hooks) remaster::scene_end();
}

// ---- the outside-view camera -------------------------------------------------------------------

// The outside camera, held within $200 of the viewed object when the limit is on: camera_pos.
void camera_position_2f220() {
    Emu m;
    // D0..D6 are restored at the end, since the length routine and the steps below use them.
    uint32_t saved[7];
    for (int i = 0; i < 7; ++i) saved[i] = m.d(i);
    const uint32_t ex = m.u32(g::world_offset), ey = m.u32(g::world_offset + 4), ez = m.u32(g::world_offset + 8);
    uint32_t d[3] = {0, 0, 0};
    bool held = false;
    if (m.get(g::camera_limit_on)) {
        m.set_w(0, 0);
        m.a(0) = obj::viewed_record(m);
        const uint32_t r = m.a(0);
        const uint32_t p[3] = {m.u32(r + obj::pos_x) & 0x3FFFFF, m.u32(r + obj::pos_y),
                               m.u32(r + obj::pos_z) & 0x3FFFFF};
        const uint32_t e[3] = {ex, ey, ez};
        uint32_t ax[3];
        // Each axis is object position plus world offset, kept as a magnitude >> 8 with its sign
        // in bits 0 to 2 of D0.
        for (int i = 0; i < 3; ++i) {
            uint32_t t = p[i] + e[i];
            if (int32_t(t) < 0) {
                m.d(0) |= 1u << i;
                t = 0u - t;
            }
            ax[i] = alu68k::asr<4>(t, 8);
        }
        const uint32_t signs = m.d(0);
        m.d(2) = ax[0];
        m.d(3) = ax[1];
        m.d(4) = ax[2];
        m.call(g::hypot_308cc);
        const uint32_t len = m.uw(1);
        const uint32_t over = (len - 0x200) & 0xFFFF;
        if (sext_w(over) > 0) {
            const uint32_t half = alu68k::asr<2>(len, 1);
            // Under $400 the excess is taken off. At length $300 on one axis, over is $100 and q
            // is $10000 / $300 = $55; the correction is $300 * $55 = $FF00 against the sign, and
            // $30000 shrinks to $20100, close to $200 in >> 8 units.
            if (sext_w(over) < sext_w(half)) {
                const uint32_t q = alu68k::divu_w(uint32_t(sext_w(over)) << 8, len).value & 0xFFFF;
                for (int i = 0; i < 3; ++i) {
                    const uint32_t v = alu68k::mulu_w(ax[i], q);
                    d[i] = (signs >> i) & 1 ? v : 0u - v;
                }
            } else {
                // From $400 on, the offset itself is scaled to $200. Length $800 gives k = $4000,
                // and $800 * $4000 >> 8 = $20000. Subtracting the object position turns that
                // offset back into a camera position, so the sum at the end must be skipped.
                const uint32_t k = alu68k::divu_w(0x200u << 16, len).value & 0xFFFF;
                for (int i = 0; i < 3; ++i) {
                    const uint32_t v = alu68k::mulu_w(ax[i], k);
                    const uint32_t rounded = (v >> 8) + ((v >> 7) & 1);
                    d[i] = (signs >> i) & 1 ? 0u - rounded : rounded;
                }
                m.w32(g::camera_pos, d[0] - p[0]);
                m.set(g::camera_y, d[1] - p[1]);
                m.w32(g::camera_pos + 8, d[2] - p[2]);
                held = true;
            }
        }
    }
    if (!held) {
        m.w32(g::camera_pos, d[0] + ex);
        m.set(g::camera_y, d[1] + ey);
        m.w32(g::camera_pos + 8, d[2] + ez);
    }
    for (int i = 0; i < 7; ++i) m.d(i) = saved[i];
}

}  // namespace

VORN_NATIVE_ASM(g::draw_scene_2fc14, draw_scene_2fc14, kVerifiable | kReturnsValue);
VORN_NATIVE_ASM(g::camera_position_2f220, camera_position_2f220, kVerifiable | kReturnsValue);

}  // namespace native
