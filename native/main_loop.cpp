// The last stage of the start-up and the game's endless main loop: the display with its two
// copper-list buffers, the buffer swap with the palette flashes and requests, the text tables,
// and the loop that runs one game frame per pass.
#include <cstdint>

#include "amiga/os_layout.h"
#include "native/game.h"
#include "native/gmem.h"
#include "native/main_loop.h"
#include "native/native.h"

namespace native {

namespace {

using namespace gmem;
namespace g = game;
namespace os = amiga::os;


void error(int32_t code) { call(g::error_routine, {uint32_t(code)}); }

uint32_t colour_table() { return rd32(rd32(g::color_map) + 4); }

void load_colours(uint32_t colours) { call(g::load_rgb4_glue, {g::viewport, colours, 32}); }

void setup_display() {
    w32(g::gfx_base, call(g::open_library_glue, {g::graphics_lib_name, 29}));
    if (rd32(g::gfx_base) == 0) error(1);
    w32(g::old_view, rd32(rd32(g::gfx_base) + 34));
    call(g::init_view_glue, {g::view});
    call(g::init_vport_glue, {g::viewport});
    w32(g::view, g::viewport);
    w32(g::bitmap5_ptr, g::bitmap5);
    w32(g::bitmap4_ptr, g::bitmap4);
    call(g::init_bitmap_glue, {g::bitmap5, 5, 320, 200});
    call(g::init_bitmap_glue, {g::bitmap4, 4, 320, 200});
    call(g::init_rast_port_glue, {g::rast_port_1});
    call(g::init_rast_port_glue, {g::rast_port_2});
    w32(g::rast_port_1 + 4, g::bitmap5);
    w32(g::rast_port_2 + 4, g::bitmap4);
    w32(g::ras_info + 4, g::bitmap5);
    w16(g::ras_info + 8, 0);
    w16(g::ras_info + 10, 0);
    w32(g::ras_info, 0);
    w16(g::viewport + 24, 320);
    w16(g::viewport + 26, 200);
    w32(g::viewport + 36, g::ras_info);

    for (uint32_t j = 0; j < 5; ++j) {
        const uint32_t p = call(g::alloc_mem_stub, {8000, os::kMemfChip | os::kMemfClear});
        w32(g::bitmap5 + 8 + 4 * j, p);
        if (j < 4) w32(g::display_planes + 4 * j, p);
        if (j == 3 && (rd32(g::display_planes) == 0 || rd32(g::display_planes + 4) == 0 ||
                       rd32(g::display_planes + 8) == 0 || p == 0))
            error(-1000);
        if (j == 4) {
            w32(g::display_planes + 16, p);
            if (p == 0) error(-1000);
        }
    }
    for (uint32_t k = 0; k < 4; ++k) w32(g::display_planes_2 + 4 * k, rd32(g::display_planes + 4 * k));
    for (uint32_t k = 0; k < 4; ++k) w32(g::bitmap4 + 8 + 4 * k, rd32(g::bitmap5 + 8 + 4 * k));
    call(g::display_setup_step);
    w32(g::color_map, call(g::get_color_map_glue, {32}));
    w32(g::fade_target, call(g::alloc_mem_stub, {64, os::kMemfChip | os::kMemfClear}));
    const uint32_t t = colour_table();
    for (uint32_t k = 0; k < 32; ++k) w16(t + 2 * k, rd16(g::picture_palette + 2 * k));
    w32(g::viewport + 4, rd32(g::color_map));
    w16(g::viewport + 28, 0);
    w16(g::viewport + 30, 0xFFFE);
    call(g::make_vport_glue, {g::view, g::viewport});
    call(g::mrg_cop_glue, {g::view});
    w32(g::saved_cpr_lists, rd32(g::view + 4));
    w32(g::saved_dsp_ins, rd32(g::viewport + 8));
}

void setup_second_buffer() {
    w32(g::view + 4, 0);
    w32(g::viewport + 8, 0);
    w32(g::ras_info + 4, rd32(g::bitmap4_ptr));
    call(g::make_vport_glue, {g::view, g::viewport});
    call(g::mrg_cop_glue, {g::view});
    w32(g::saved_cpr_lists + 4, rd32(g::view + 4));
    w32(g::saved_dsp_ins + 4, rd32(g::viewport + 8));
    w16(g::buffer_index, 0);
}

void swap_buffers() {
    call(g::wait_bovp_glue, {g::viewport});
    const int32_t i = int16_t(rd16(g::buffer_index));
    w32(g::view + 4, rd32(g::saved_cpr_lists + uint32_t(4 * i)));
    w32(g::viewport + 8, rd32(g::saved_dsp_ins + uint32_t(4 * i)));
    call(g::load_view_glue, {g::view});
    if (rd8(g::flash_count) != 0) {
        call(g::wait_bovp_glue, {g::viewport});
        call(g::wait_tof_glue);
        while (int8_t(rd8(g::flash_count)) > 0) {
            load_colours(g::flash_palette);
            call(g::wait_bovp_glue, {g::viewport});
            call(g::wait_bovp_glue, {g::viewport});
            load_colours(rd32(g::fade_target));
            call(g::wait_bovp_glue, {g::viewport});
            call(g::wait_bovp_glue, {g::viewport});
            w8(g::flash_count, rd8(g::flash_count) - 1);
        }
    } else if (rd8(g::palette_request) != 0) {
        w8(g::palette_request, rd8(g::palette_request) - 1);
        if (!(rd16(g::simple_horizon_word) & 0x0100)) {
            call(g::wait_bovp_glue, {g::viewport});
            load_colours(rd32(g::fade_target));
        }
    }
    w16(g::buffer_index, 1 - rd16(g::buffer_index));
}

void free_all_sprites() {
    for (uint32_t n = 0; n < 8; ++n) call(g::free_sprite_glue, {n});
}

uint32_t alloc_text_buffers() {
    const int32_t a = int32_t(call(g::avail_mem_stub, {os::kMemfPublic | os::kMemfClear}));
    int32_t h = a - (a >> 1);
    if (h > 125000) h = 125000;
    const uint32_t n = uint32_t(h >> 4);
    w32(g::text_buffer_1, call(g::alloc_mem_stub, {n + 2, os::kMemfPublic | os::kMemfClear}));
    if (rd32(g::text_buffer_1) != 0) {
        w32(g::text_length, n);
        w32(g::text_buffer_2, call(g::alloc_mem_stub, {4 * (n + 2), os::kMemfPublic | os::kMemfClear}));
        if (rd32(g::text_buffer_2) != 0) return 1;
    }
    w32(g::text_buffer_1, 0);
    w32(g::text_buffer_2, 0);
    return 0;
}

// Reads one text file into its buffer, or creates it empty under its second name.
void load_text_file(uint32_t name, uint32_t new_name, uint32_t buffer, uint32_t length, bool note_start) {
    uint32_t h = call(g::open_stub, {name, uint32_t(os::kModeOldFile)});
    if (int32_t(h) <= 0) {
        h = call(g::open_stub, {new_name, uint32_t(os::kModeNewFile)});
    } else {
        call(g::read_stub, {h, rd32(buffer), length});
        if (note_start) w32(g::text_read_pos, rd32(g::text_buffer_1));
    }
    call(g::close_stub, {h});
}

void load_text_tables() {
    load_text_file(g::text_file_1_name, g::text_file_1_new_name, g::text_buffer_1, rd32(g::text_length), true);
    load_text_file(g::text_file_2_name, g::text_file_2_new_name, g::text_buffer_2, 4 * rd32(g::text_length), false);
}

// One fade step: every 4-bit channel that is not 0 goes down by one; bits 12-15 are dropped.
uint16_t fade_step(uint16_t w) {
    uint16_t out = 0;
    for (int shift : {8, 4, 0}) {
        const uint16_t c = (w >> shift) & 15;
        out |= uint16_t((c ? c - 1 : 0) << shift);
    }
    return out;
}

void main_loop() {
    g_machine->in_main_loop = true;
    for (;;) {
        g_machine->apply_state_requests();
        call(g::select_hud_buffers_44160);
        call(g::frame_begin_glue);
        call(g::game_frame);
        call(g::frame_end_glue);
        swap_buffers();
    }
}

void game_main() {
    call(g::free_picture_fifth_planes);
    call(g::setup_cockpit_planes);
    free_all_sprites();
    w32(g::free_chip_1, call(g::avail_mem_stub, {2}));
    w32(g::startup_block, call(g::alloc_mem_stub, {7000, os::kMemfPublic}));
    call(g::init_game);
    w32(g::pilot_log, call(g::alloc_mem_stub, {78, os::kMemfPublic | os::kMemfClear}));
    w32(g::free_chip_2, call(g::avail_mem_stub, {2}));
    if (alloc_text_buffers() != 0) load_text_tables();
    call(g::free_sprite_glue, {0});
    if (rd8(g::sample_flags) & 0x80) call(g::delay, {0x80000});
    for (int step = 0; step < 16; ++step) {
        const uint32_t t = colour_table();
        for (uint32_t k = 0; k < 32; ++k) w16(t + 2 * k, fade_step(rd16(t + 2 * k)));
        call(g::wait_bovp_glue, {g::viewport});
        load_colours(colour_table());
        call(g::delay, {2560});
    }
    setup_second_buffer();
    if (rd32(g::startup_block) != 0) call(g::free_mem_stub, {rd32(g::startup_block), 7000});
    call(g::delay, {100000});
    main_loop();
}

}  // namespace

void resume_main_loop() { main_loop(); }

Registrar native_reg_setup_display(game::setup_display, "setup_display", c_adapter<setup_display>, Conv::C, false,
                                   false, 0);
Registrar native_reg_setup_second_buffer(game::setup_second_buffer, "setup_second_buffer",
                                         c_adapter<setup_second_buffer>, Conv::C, false, false, 0);
Registrar native_reg_swap_buffers(game::swap_buffers, "swap_buffers", c_adapter<swap_buffers>, Conv::C, false, false,
                                  0);
Registrar native_reg_free_all_sprites(game::free_all_sprites, "free_all_sprites", c_adapter<free_all_sprites>,
                                      Conv::C, false, false, 0);
Registrar native_reg_alloc_text_buffers(game::alloc_text_buffers, "alloc_text_buffers",
                                        c_adapter<alloc_text_buffers>, Conv::C, false, true, 0);
Registrar native_reg_load_text_tables(game::load_text_tables, "load_text_tables", c_adapter<load_text_tables>,
                                      Conv::C, false, false, 0);
Registrar native_reg_game_main(game::game_main, "game_main", c_adapter<game_main>, Conv::C, false, false, 0);

}  // namespace native
