// The 3D-scene draw: every object of scene_list and sorted_list is placed relative to the
// camera, measured and handed to its draw routine, then the other active objects go to the
// rotated-point list; the outside-view camera is held within reach of the viewed object. The
// remastered renderers and the scene recorder are told about the scene around the game's work;
// those calls touch no game memory or register.
#include <cstdint>

#include "native/alu68k.h"
#include "native/stops.h"
#include "native/game.h"
#include "native/gmem.h"
#include "native/native.h"
#include "remaster/remaster.h"
#include "remaster/scene.h"

namespace native {

namespace {

namespace g = game;
using namespace gmem;
using alu68k::put;
using alu68k::sext_b;
using alu68k::sext_w;

uint32_t& D(int i) { return g_machine->cpu.d[i]; }
uint32_t& A(int i) { return g_machine->cpu.a[i]; }
uint32_t w_of(uint32_t r) { return r & 0xFFFF; }
int32_t sw(uint32_t r) { return sext_w(r); }
uint32_t at(uint32_t base, uint32_t word) { return base + uint32_t(sext_w(word)); }
uint32_t labs32(uint32_t v) { return int32_t(v) < 0 ? 0u - v : v; }
uint32_t asr_l(uint32_t v, uint32_t n) { return alu68k::asr<4>(v, n); }

void capture_object(uint32_t base, scene::ObjectList list, uint16_t slot_offset, uint32_t sort_entry) {
    scene::ObjectDraw d{};
    d.base = base;
    d.sort_entry = sort_entry;
    d.draw_routine = A(2);
    d.ops_list = u32(g::model_ops);
    d.ops_list2 = u32(g::model_lod2);
    d.type = uint16_t(u16(g::current_object_number));
    d.mesh = d.type;
    d.render_ptr = 0;
    d.slot_offset = slot_offset;
    d.list = list;
    for (uint32_t i = 0; i < 3; ++i) {
        d.eye_words[i] = uint16_t(u16(g::object_eye_x + 2 * i));
        d.eye_longs[i] = u32(g::object_eye_lx + 4 * i);
    }
    d.distance = int16_t(u16(g::object_eye_range));
    d.rendered = false;
    d.prim_count = 0;
    scene::note_object(d);
}

// The template's draw, model, lod and lod2 longs from A1 on.
void load_template() {
    A(2) = u32(A(1));
    A(1) += 4;
    A(0) = u32(A(1));
    A(1) += 4;
    w32(g::model_ops, u32(A(1)));
    A(1) += 4;
    w32(g::model_lod2, u32(A(1)));
    A(1) += 4;
}

void store_eye_longs_then_words() {
    w32(g::object_eye_lx, D(2));
    w32(g::object_eye_lx + 4, D(3));
    w32(g::object_eye_lx + 8, D(4));
    for (int r = 2; r <= 4; ++r) D(r) = asr_l(D(r), 8);
    w16(g::object_eye_x, D(2));
    w16(g::object_eye_y, D(3));
    w16(g::object_eye_z, D(4));
}

// The fine position of a record-backed entry: A2 = the table, D1.w = the record's offset in it.
void record_pos_tail() {
    A(2) = at(A(2), D(1));
    D(6) = put<2>(D(6), D(6) & 0x000F);
    const uint32_t s = D(6) & 63;
    D(3) = alu68k::lsr<4>(u32(A(2) + 20) & 0xFFFFF, s);
    D(2) = (D(2) << 8) + D(3);
    D(3) = alu68k::lsr<4>(u32(A(2) + 28) & 0xFFFFF, s);
    D(4) = (D(4) << 8) + D(3);
    D(1) = u32(A(2) + 24);
    D(3) = asr_l(D(1), s);
    D(1) = asr_l(D(1) + u32(g::camera_y), s);
    w32(g::eye_height, D(1));
    w8(g::eye_valid, 1);
}

void scene_walk() {
    LongLoop guard;
    for (;;) {
        A(0) = at(g::scene_list, u16(g::text_stream_word));
        D(0) = put<2>(D(0), u16(A(0)));
        if (sw(D(0)) <= 0) {
            w16(g::text_stream_word, u16(g::sorted_start));
            return;
        }
        A(0) = g::object_table;
        w16(g::current_object_number, D(0));
        D(0) = put<2>(D(0), D(0) << 9);
        w16(g::current_object_offset, D(0));
        A(0) = at(A(0), D(0));
        const uint32_t r = A(0);

        D(7) = 0;
        D(7) = put<2>(D(7), u16(r + 6) - u16(g::camera_sector));
        D(7) = w_of(D(7)) << 22;
        D(6) = 0;
        D(4) = u32(r + 20) & 0x3FFFFF;
        D(7) += D(4);
        D(6) = put<2>(D(6), u16(r + 8) - u16(g::camera_sector + 2));
        D(6) = w_of(D(6)) << 22;
        D(4) = (u32(r + 28) & 0x3FFFFF) + D(6);
        D(2) = D(7);
        D(7) = asr_l(D(7), 8);
        D(6) = asr_l(D(4), 8);

        D(0) = uint32_t(s16(g::eye_offset));
        D(7) = asr_l(labs32(D(7) + D(0)), 12);
        D(0) = uint32_t(s16(g::eye_offset_z));
        D(6) = asr_l(labs32(D(6) + D(0)), 12);
        D(0) = asr_l(labs32(u32(r + 16) + u32(g::eye_offset_vertical)), 11);

        int32_t best = sw(D(7));
        if (sw(D(6)) > best) best = sw(D(6));
        if (sw(D(0)) > best) best = sw(D(0));
        D(7) = put<2>(D(7), alu68k::lsr<2>(uint32_t(best), 1));
        if (sw(D(7)) > 239) {
            w16(g::game_error, 0x29);
            call_c(g::error_wait_2f216);
            D(7) = put<2>(D(7), 239);
        }
        A(1) = g::unit_shift_table;
        D(6) = put<2>(D(6), uint32_t(s8(at(g::unit_shift_table, D(7)))));
        w16(g::unit_shift, D(6));

        D(3) = u32(r + 24);
        D(0) = asr_l(u32(g::camera_y) + D(3), D(6));
        w32(g::eye_height, D(0));
        w8(g::eye_valid, 1);
        D(2) = asr_l(D(2), D(6));
        D(3) = asr_l(D(3), D(6));
        D(4) = asr_l(D(4), D(6));
        store_eye_longs_then_words();

        call_c(g::project_30872);
        const uint32_t base = A(0);
        A(1) = g::object_type_table;
        const uint32_t n = u16(g::current_object_number);
        D(7) = put<2>(D(7), n * 4);
        D(1) = put<2>(D(1), D(7) + n * 16);
        A(1) = at(A(1), D(1));
        load_template();
        if (scene::enabled()) capture_object(base, scene::ObjectList::Scene, 0, 0);
        call_c(A(2));
        w16(g::text_stream_word, u16(g::text_stream_word) + 2);
        guard.pass();
    }
}

void sorted_walk() {
    LongLoop guard;
    for (;;) {
        const uint32_t e = at(g::sorted_list, u16(g::text_stream_word));
        A(0) = e;
        D(0) = put<2>(D(0), u16(g::text_stream_word));
        D(7) = put<2>(D(7), u16(e));
        A(0) = e + 2;
        if (w_of(D(7)) == 0xFFFF) return;
        const uint32_t flags = w_of(D(7));
        w8(g::draw_entry_flags, flags);
        D(0) = put<2>(D(0), flags & 0x0F);
        w16(g::unit_shift, D(0));
        A(1) = u32(e + 2);
        A(0) = e + 6;
        const bool hidden =
            s16(A(1)) < 0 || (u32(A(1)) == g::sky_object_31c98 && s32(g::camera_y) < -0x400000);
        if (!hidden) [&] {
            D(2) = uint32_t(s16(e + 6));
            D(3) = uint32_t(s16(e + 8));
            D(4) = uint32_t(s16(e + 10));
            A(0) = e + 12;
            w32(g::object_identity, u32(e + 12));
            D(1) = put<2>(D(1), flags >> 8);
            w16(g::current_object_number, D(1));
            w8(g::eye_valid, 0);

            if (flags & 0x40) {
                A(2) = g::mark_slots;
                D(6) = put<2>(D(6), flags);
                D(1) = put<2>(D(1), uint32_t(alu68k::asr_w(flags & 0xFF00, 3)));
                record_pos_tail();
                store_eye_longs_then_words();
            } else if (flags & 0x10) {
                A(2) = g::object_table;
                D(6) = put<2>(D(6), flags);
                D(1) = put<2>(D(1), (flags << 1) & 0xFE00);
                record_pos_tail();
                store_eye_longs_then_words();
            } else {
                w16(g::object_eye_x, D(2));
                w16(g::object_eye_y, D(3));
                w16(g::object_eye_z, D(4));
                D(2) <<= 8;
                D(3) <<= 8;
                D(4) <<= 8;
                w32(g::object_eye_lx, D(2));
                w32(g::object_eye_lx + 4, D(3));
                w32(g::object_eye_lx + 8, D(4));
            }

            // The cached range, re-measured every frame when near, every fourth when farther.
            D(1) = alu68k::lsl<4>(uint32_t(s16(e + 16)), D(0) & 63);
            bool refresh;
            if (int32_t(D(1)) > 0x3FF) {
                refresh = false;
            } else if (int32_t(D(1)) <= 0xFF) {
                refresh = true;
            } else {
                D(1) = put<2>(D(1), flags);
                D(0) = put<2>(D(0), u16(g::frame_word) & 3);
                const uint32_t phase = w_of(D(0));
                refresh = (flags & 0x100) ? phase == 2 : phase == 0;
            }
            if (refresh) {
                D(2) = uint32_t(s16(g::object_eye_x));
                D(3) = uint32_t(s16(g::object_eye_y));
                D(4) = uint32_t(s16(g::object_eye_z));
                call_c(g::project_30872);
                w16(e + 16, D(1));
            }

            if ((flags & 0x50) == 0) {
                w16(g::draw_result, u16(e + 20));
                if (s16(g::draw_result) < 0) {
                    w8(e + 18, u8(e + 18) - 1);
                    if (s8(e + 18) >= 0) return;
                    w8(e + 18, u8(g::skip_reload.addr));
                }
            }
            w8(e + 19, u8(e + 19) - 1);
            w8(g::draw_entry_counter, u8(e + 19));
            D(1) = put<2>(D(1), u16(e + 16));
            w16(g::object_eye_range, D(1));
            D(7) = put<2>(D(7), (flags << 1) & 0xFE00);
            w16(g::current_object_offset, D(7));
            if (u16(g::view_object_offset) == w_of(D(7))) {
                if (u8(g::outside_view)) {
                    w16(g::outside_volume_divisor, D(1));
                } else {
                    D(1) = put<2>(D(1), 0x7FFF);
                    w16(g::outside_volume_divisor, 0x7FFF);
                }
            }
            load_template();
            if (scene::enabled()) capture_object(u32(e + 2), scene::ObjectList::Sorted, uint16_t(w_of(D(7))), e);
            call_c(A(2));
            A(0) = g::sorted_list;
            D(1) = put<2>(D(1), u16(g::text_stream_word));
            const uint32_t e2 = at(g::sorted_list, D(1));
            if (sw(D(0)) > 0) {
                w16(e2 + 20, D(0));
            } else {
                D(0) = 0xFFFFFFFF;
                w16(e2 + 20, 0xFFFF);
            }
        }();
        w16(g::text_stream_word, u16(g::text_stream_word) + 24);
        guard.pass();
    }
}

// The other active objects, seen from the viewed one, into the rotated-point list.
void other_objects() {
    w16(g::text_stream_word, 0);
    A(1) = g::object_table;
    D(0) = 0;
    // The slot count lives in D0, which the called routine could change.
    LongLoop guard;
    for (;;) {
        guard.pass();
        D(1) = put<2>(D(1), u16(g::view_object_offset));
        if (w_of(D(1)) != w_of(D(0)) && (u8(at(A(1), D(0)) + 1) & 0x40)) {
            const uint32_t r = at(A(1), D(0)), v = at(A(1), D(1));
            D(2) = u32(r + 20) - u32(v + 20);
            D(3) = u32(r + 24) - u32(v + 24);
            D(4) = u32(r + 28) - u32(v + 28);
            D(5) = labs32(D(2));
            D(6) = labs32(D(3));
            D(7) = labs32(D(4));
            if (int32_t(D(5)) > int32_t(D(7))) D(7) = D(5);
            if (int32_t(D(6)) > int32_t(D(7))) D(7) = D(6);
            if (int32_t(D(7)) <= 0x7FFFFF) {
                D(1) = 0;
                D(5) = put<2>(D(5), 8);
            } else {
                D(1) = put<2>(D(1), 0);
                while (int32_t(D(7)) > 0x7FFFFF) {
                    D(7) = asr_l(D(7), 2);
                    D(1) = put<2>(D(1), D(1) + 2);
                }
                D(1) = w_of(D(1));
                D(5) = put<2>(D(5), D(1) + 8);
            }
            D(2) = asr_l(D(2), D(5));
            D(3) = asr_l(D(3), D(5));
            D(4) = asr_l(D(4), D(5));
            D(7) = put<2>(D(7), (alu68k::asr<2>(D(0), 1) & 0xFF00) | 0x10);
            call_c(g::rotate_append_39de2);
        }
        D(0) = put<2>(D(0), D(0) + 0x200);
        if (sw(D(0)) > 0x1FFF) return;
    }
}

void draw_scene_body() {
    w8(g::scene_near.addr, 1);
    w8(g::draw_entry_flags, 4);
    w8(g::draw_entry_counter, 0);
    w16(g::draw_result, 0);
    w32(g::object_identity, 0);
    w16(g::text_stream_word, 0);
    scene_walk();
    sorted_walk();

    w8(0x5AB2D, 0);  // bytes of the game's object pass, cleared every frame
    w8(0x5AB30, 0);
    if (u8(g::outside_view)) return;
    if (s8(g::arm_countdown_5ab2f) > 1) {
        w8(0x5AB30, u8(0x5AB30) + 1);
        return other_objects();
    }
    D(0) = put<2>(D(0), u16(g::frame_word));
    D(1) = put<2>(D(1), D(0) & 2);
    if (w_of(D(1)) == 0) w8(0x5AB30, u8(0x5AB30) + 1);
    D(0) = put<2>(D(0), D(0) & 3);
    if (w_of(D(0)) != 0) return;
    other_objects();
}

void draw_scene_2fc14() {
    if (remaster::scene_hooks) remaster::scene_begin();
    if (scene::enabled()) {
        scene::begin_frame(g_machine->frame_count);
        scene::note_camera();
    }
    draw_scene_body();
    if (scene::enabled()) scene::end_frame();
    if (remaster::scene_hooks) remaster::scene_end();
}

// ---- the outside-view camera -------------------------------------------------------------------

void camera_position_2f220() {
    uint32_t saved[7];
    for (int i = 0; i < 7; ++i) saved[i] = D(i);
    const uint32_t ex = u32(g::world_offset), ey = u32(g::world_offset + 4), ez = u32(g::world_offset + 8);
    uint32_t d[3] = {0, 0, 0};
    bool held = false;
    if (u8(g::camera_limit_on)) {
        D(0) = put<2>(D(0), 0);
        A(0) = at(g::object_table, u16(g::view_object_offset));
        const uint32_t r = A(0);
        const uint32_t p[3] = {u32(r + 20) & 0x3FFFFF, u32(r + 24), u32(r + 28) & 0x3FFFFF};
        const uint32_t e[3] = {ex, ey, ez};
        uint32_t ax[3];
        for (int i = 0; i < 3; ++i) {
            uint32_t t = p[i] + e[i];
            if (int32_t(t) < 0) {
                D(0) |= 1u << i;
                t = 0u - t;
            }
            ax[i] = asr_l(t, 8);
        }
        const uint32_t signs = D(0);
        D(2) = ax[0];
        D(3) = ax[1];
        D(4) = ax[2];
        call_c(g::hypot_308cc);
        const uint32_t len = w_of(D(1));
        const uint32_t over = (len - 0x200) & 0xFFFF;
        if (sext_w(over) > 0) {
            const uint32_t half = alu68k::asr<2>(len, 1);
            if (sext_w(over) < sext_w(half)) {
                const uint32_t q = alu68k::divu_w(uint32_t(sext_w(over)) << 8, len).value & 0xFFFF;
                for (int i = 0; i < 3; ++i) {
                    const uint32_t v = alu68k::mulu_w(ax[i], q);
                    d[i] = (signs >> i) & 1 ? v : 0u - v;
                }
            } else {
                const uint32_t k = alu68k::divu_w(0x200u << 16, len).value & 0xFFFF;
                for (int i = 0; i < 3; ++i) {
                    const uint32_t v = alu68k::mulu_w(ax[i], k);
                    const uint32_t rounded = (v >> 8) + ((v >> 7) & 1);
                    d[i] = (signs >> i) & 1 ? 0u - rounded : rounded;
                }
                w32(g::camera_pos, d[0] - p[0]);
                w32(g::camera_pos + 4, d[1] - p[1]);
                w32(g::camera_pos + 8, d[2] - p[2]);
                held = true;
            }
        }
    }
    if (!held) {
        w32(g::camera_pos, d[0] + ex);
        w32(g::camera_pos + 4, d[1] + ey);
        w32(g::camera_pos + 8, d[2] + ez);
    }
    for (int i = 0; i < 7; ++i) D(i) = saved[i];
}

}  // namespace

Registrar native_reg_draw_scene_2fc14(g::draw_scene_2fc14, "draw_scene_2fc14", draw_scene_2fc14, Conv::Asm, true, true,
                                      0);
Registrar native_reg_camera_position_2f220(g::camera_position_2f220, "camera_position_2f220", camera_position_2f220,
                                           Conv::Asm, true, true, 0);

}  // namespace native
