// The last stage of the start-up and the game's endless main loop: the display with its two
// copper-list buffers, the buffer swap with the palette flashes and requests, the text tables,
// and the loop that runs one game frame per pass.
#include <cstdint>

#include "amiga/os_layout.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/main_loop.h"
#include "native/native.h"

namespace native {

namespace {

namespace g = game;
namespace os = amiga::os;

// rp_BitMap of a RastPort.
constexpr uint32_t kRpBitMap = 4;

void error(Emu& m, int32_t code) { m.call(g::error_routine, {uint32_t(code)}); }

// The pointer is read afresh through the colour map on each call, so g::color_map must be set
// first; setup_display does that.
uint32_t colour_table(Emu& m) { return m.u32(m.get(g::color_map) + os::kCmColorTable); }

// The count is fixed at 32, so `colours` must point to 32 colour words, 64 bytes, in game memory.
void load_colours(Emu& m, uint32_t colours) { m.call(g::load_rgb4_glue, {g::viewport, colours, 32}); }

// Builds one 320 by 200 view and its first copper list, which lands in slot 0 of the saved lists.
// setup_second_buffer later fills slot 1 from the same view and viewport, so it has to run after
// this.
void setup_display() {
    Emu m;
    m.set(g::gfx_base, m.call(g::open_library_glue, {g::graphics_lib_name, 29}));
    if (m.get(g::gfx_base) == 0) error(m, 1);
    m.set(g::old_view, m.u32(m.get(g::gfx_base) + os::kGbActiView));
    m.call(g::init_view_glue, {g::view});
    m.call(g::init_vport_glue, {g::viewport});
    m.w32(g::view + os::kViewViewPort, g::viewport);
    m.set(g::bitmap5_ptr, g::bitmap5);
    m.set(g::bitmap4_ptr, g::bitmap4);
    m.call(g::init_bitmap_glue, {g::bitmap5, 5, 320, 200});
    m.call(g::init_bitmap_glue, {g::bitmap4, 4, 320, 200});
    m.call(g::init_rast_port_glue, {g::rast_port_1});
    m.call(g::init_rast_port_glue, {g::rast_port_2});
    m.w32(g::rast_port_1 + kRpBitMap, g::bitmap5);
    m.w32(g::rast_port_2 + kRpBitMap, g::bitmap4);
    m.w32(g::ras_info + os::kRiBitMap, g::bitmap5);
    m.w16(g::ras_info + os::kRiRxOffset, 0);
    m.w16(g::ras_info + os::kRiRyOffset, 0);
    m.w32(g::ras_info + os::kRiNext, 0);
    m.w16(g::viewport + os::kVpDWidth, 320);
    m.w16(g::viewport + os::kVpDHeight, 200);
    m.w32(g::viewport + os::kVpRasInfo, g::ras_info);

    // Each plane takes 320 / 8 * 200 = 8000 bytes, in chip memory because the display hardware
    // fetches it. The first four pointers are checked together once the fourth is stored; the
    // fifth, which only the 5-plane bitmap gets, has its own check.
    for (uint32_t j = 0; j < 5; ++j) {
        const uint32_t p = m.call(g::alloc_mem_stub, {8000, os::kMemfChip | os::kMemfClear});
        m.w32(g::bitmap5 + os::kBmPlanes + 4 * j, p);
        if (j < 4) m.w32(g::display_planes + 4 * j, p);
        if (j == 3 && (m.u32(g::display_planes) == 0 || m.u32(g::display_planes + 4) == 0 ||
                       m.u32(g::display_planes + 8) == 0 || p == 0))
            error(m, -1000);
        if (j == 4) {
            m.w32(g::display_planes + 16, p);
            if (p == 0) error(m, -1000);
        }
    }
    // No second set of planes is allocated here: the second table and the 4-plane bitmap start out
    // with the same four pointers as the first.
    for (uint32_t k = 0; k < 4; ++k) m.w32(g::display_planes_2 + 4 * k, m.u32(g::display_planes + 4 * k));
    for (uint32_t k = 0; k < 4; ++k)
        m.w32(g::bitmap4 + os::kBmPlanes + 4 * k, m.u32(g::bitmap5 + os::kBmPlanes + 4 * k));
    m.call(g::display_setup_step);
    m.set(g::color_map, m.call(g::get_color_map_glue, {32}));
    m.set(g::fade_target, m.call(g::alloc_mem_stub, {64, os::kMemfChip | os::kMemfClear}));
    const uint32_t t = colour_table(m);
    // The palette goes into the colour map, and the map into the viewport, before MakeVPort, which
    // takes the colours for the copper list from there.
    for (uint32_t k = 0; k < 32; ++k) m.w16(t + 2 * k, m.u16(g::picture_palette + 2 * k));
    m.w32(g::viewport + os::kVpColorMap, m.get(g::color_map));
    m.w16(g::viewport + os::kVpDxOffset, 0);
    // $FFFE is -2 as a signed word, which moves the display up by two lines.
    m.w16(g::viewport + os::kVpDyOffset, 0xFFFE);
    m.call(g::make_vport_glue, {g::view, g::viewport});
    m.call(g::mrg_cop_glue, {g::view});
    // Both pointers are kept because swap_buffers has to put back the merged list and the
    // viewport's own display instructions as a pair.
    m.w32(g::saved_cpr_lists, m.u32(g::view + os::kViewLofCprList));
    m.w32(g::saved_dsp_ins, m.u32(g::viewport + os::kVpDspIns));
}

void setup_second_buffer() {
    Emu m;
    // With these two pointers cleared, the graphics library makes new lists; otherwise it would
    // rebuild the ones already saved in slot 0.
    m.w32(g::view + os::kViewLofCprList, 0);
    m.w32(g::viewport + os::kVpDspIns, 0);
    m.w32(g::ras_info + os::kRiBitMap, m.get(g::bitmap4_ptr));
    m.call(g::make_vport_glue, {g::view, g::viewport});
    m.call(g::mrg_cop_glue, {g::view});
    m.w32(g::saved_cpr_lists + 4, m.u32(g::view + os::kViewLofCprList));
    m.w32(g::saved_dsp_ins + 4, m.u32(g::viewport + os::kVpDspIns));
    m.set(g::buffer_index, 0);
}

// Shows the buffer named by the index, then serves either flashes or a palette request, and
// finally turns the index over: with index 0, slot 0 is loaded and 1 is left for the next call.
void swap_buffers() {
    Emu m;
    m.call(g::wait_bovp_glue, {g::viewport});
    const int32_t i = m.get(g::buffer_index);
    m.w32(g::view + os::kViewLofCprList, m.u32(g::saved_cpr_lists + uint32_t(4 * i)));
    m.w32(g::viewport + os::kVpDspIns, m.u32(g::saved_dsp_ins + uint32_t(4 * i)));
    m.call(g::load_view_glue, {g::view});
    if (m.get(g::flash_count) != 0) {
        m.call(g::wait_bovp_glue, {g::viewport});
        m.call(g::wait_tof_glue);
        // Flashes block the frame: a count of 3 shows the flash palette and then the normal one
        // three times, two waits after each load. A palette request pending meanwhile keeps its
        // count until a later swap.
        while (m.get(g::flash_count) > 0) {
            load_colours(m, g::flash_palette);
            m.call(g::wait_bovp_glue, {g::viewport});
            m.call(g::wait_bovp_glue, {g::viewport});
            load_colours(m, m.get(g::fade_target));
            m.call(g::wait_bovp_glue, {g::viewport});
            m.call(g::wait_bovp_glue, {g::viewport});
            m.set(g::flash_count, m.get(g::flash_count) - 1);
        }
    } else if (m.get(g::palette_request) != 0) {
        // The request is counted down even when the bit test below suppresses the colour load.
        m.set(g::palette_request, m.get(g::palette_request) - 1);
        if (!(m.u16(g::simple_horizon_word) & 0x0100)) {
            m.call(g::wait_bovp_glue, {g::viewport});
            load_colours(m, m.get(g::fade_target));
        }
    }
    m.set(g::buffer_index, int16_t(1 - m.get(g::buffer_index)));
}

void free_all_sprites() {
    Emu m;
    for (uint32_t n = 0; n < 8; ++n) m.call(g::free_sprite_glue, {n});
}

uint32_t alloc_text_buffers() {
    Emu m;
    const int32_t a = int32_t(m.call(g::avail_mem_stub, {os::kMemfPublic | os::kMemfClear}));
    // Half of the reported memory, rounded up and capped at 125000, is divided by 16 to give the
    // text length. With 100001 bytes available, h is 50001 and n is 3125, so the buffers take 3127
    // and 12508 bytes. At the cap n is 7812.
    int32_t h = a - (a >> 1);
    if (h > 125000) h = 125000;
    const uint32_t n = uint32_t(h >> 4);
    m.set(g::text_buffer_1, m.call(g::alloc_mem_stub, {n + 2, os::kMemfPublic | os::kMemfClear}));
    if (m.get(g::text_buffer_1) != 0) {
        m.set(g::text_length, n);
        m.set(g::text_buffer_2, m.call(g::alloc_mem_stub, {4 * (n + 2), os::kMemfPublic | os::kMemfClear}));
        if (m.get(g::text_buffer_2) != 0) return 1;
    }
    // Failure of either allocation leaves both pointers 0 and returns 0, which makes game_main
    // pass over the loading.
    m.set(g::text_buffer_1, 0);
    m.set(g::text_buffer_2, 0);
    return 0;
}

// Reads one text file into its buffer, or creates it empty under its second name.
void load_text_file(Emu& m, uint32_t name, uint32_t new_name, game::Var<uint32_t> buffer, uint32_t length,
                    bool note_start) {
    uint32_t h = m.call(g::open_stub, {name, uint32_t(os::kModeOldFile)});
    if (int32_t(h) <= 0) {
        h = m.call(g::open_stub, {new_name, uint32_t(os::kModeNewFile)});
    } else {
        // The length passed is smaller than the allocation, by 2 bytes for the first buffer and 8
        // for the second, so zeros from the cleared allocation remain behind even a full-length
        // text.
        m.call(g::read_stub, {h, m.get(buffer), length});
        if (note_start) m.set(g::text_read_pos, m.get(g::text_buffer_1));
    }
    m.call(g::close_stub, {h});
}

void load_text_tables() {
    Emu m;
    load_text_file(m, g::text_file_1_name, g::text_file_1_new_name, g::text_buffer_1, m.get(g::text_length), true);
    load_text_file(m, g::text_file_2_name, g::text_file_2_new_name, g::text_buffer_2, 4 * m.get(g::text_length), false);
}

// One fade step: every 4-bit channel that is not 0 goes down by one; bits 12-15 are dropped.
uint16_t fade_step(uint16_t w) {
    // Channels are lowered separately so that none borrows from its neighbour: $0F31 becomes
    // $0E20, and $0301 becomes $0200.
    uint16_t out = 0;
    for (int shift : {8, 4, 0}) {
        const uint16_t c = (w >> shift) & 15;
        out |= uint16_t((c ? c - 1 : 0) << shift);
    }
    return out;
}

void main_loop() {
    Emu m;
    m.machine().in_main_loop = true;
    for (;;) {
        // State requests are applied here, between frames, so that none takes effect halfway
        // through a frame or its buffer swap.
        m.machine().apply_state_requests();
        m.call(g::select_hud_buffers_44160);
        m.call(g::frame_begin_glue);
        m.call(g::game_frame);
        m.call(g::frame_end_glue);
        swap_buffers();
    }
}

void game_main() {
    Emu m;
    m.call(g::free_picture_fifth_planes);
    m.call(g::setup_cockpit_planes);
    free_all_sprites();
    m.set(g::free_chip_1, m.call(g::avail_mem_stub, {2}));
    m.set(g::startup_block, m.call(g::alloc_mem_stub, {7000, os::kMemfPublic}));
    m.call(g::init_game);
    m.set(g::pilot_log, m.call(g::alloc_mem_stub, {g::pilot_log_size, os::kMemfPublic | os::kMemfClear}));
    m.set(g::free_chip_2, m.call(g::avail_mem_stub, {2}));
    // The buffers are sized from the memory still free, so this comes after init_game and the
    // pilot log have taken theirs.
    if (alloc_text_buffers() != 0) load_text_tables();
    m.call(g::free_sprite_glue, {0});
    if (m.get(g::sample_flags) & 0x80) m.call(g::delay, {0x80000});
    // A channel is at most 15, so fifteen steps reach black from any palette and the sixteenth
    // changes nothing. The colour map itself is overwritten, each step starting from the result of
    // the last.
    for (int step = 0; step < 16; ++step) {
        const uint32_t t = colour_table(m);
        for (uint32_t k = 0; k < 32; ++k) m.w16(t + 2 * k, fade_step(uint16_t(m.u16(t + 2 * k))));
        m.call(g::wait_bovp_glue, {g::viewport});
        load_colours(m, colour_table(m));
        m.call(g::delay, {2560});
    }
    // Run after the fade, so the second copper list is built from a colour map already taken down
    // to black.
    setup_second_buffer();
    // The size must match the 7000 bytes allocated above, since FreeMem is told the length by its
    // caller.
    if (m.get(g::startup_block) != 0) m.call(g::free_mem_stub, {m.get(g::startup_block), 7000});
    m.call(g::delay, {100000});
    main_loop();
}

}  // namespace

// Enters the loop without any of the start-up, so the display and both saved copper lists must
// already be in place. It does not return.
void resume_main_loop() { main_loop(); }

VORN_NATIVE_C(g::setup_display, setup_display, kNoFlags);
VORN_NATIVE_C(g::setup_second_buffer, setup_second_buffer, kNoFlags);
VORN_NATIVE_C(g::swap_buffers, swap_buffers, kNoFlags);
VORN_NATIVE_C(g::free_all_sprites, free_all_sprites, kNoFlags);
VORN_NATIVE_C(g::alloc_text_buffers, alloc_text_buffers, kReturnsValue);
VORN_NATIVE_C(g::load_text_tables, load_text_tables, kNoFlags);
VORN_NATIVE_C(g::game_main, game_main, kNoFlags);

}  // namespace native
