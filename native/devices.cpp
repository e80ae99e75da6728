// The game's device set-up: keyboard, timer and gameport, the vertical-blank mouse server, its
// message ports, and the bitplanes of the start-up pictures and the cockpit.
#include <cstdint>

#include "amiga/os_layout.h"
#include "native/game.h"
#include "native/gmem.h"
#include "native/native.h"

namespace native {

namespace {

using namespace gmem;
namespace g = game;
namespace os = amiga::os;


void error(int32_t code) { call(g::error_routine, {uint32_t(code)}); }

// Lets emulated time pass in a long byte loop, so quitting and interrupts still work.
void pace(uint32_t i) {
    if (i >= 65536) g_machine->idle_lines(1);
}

void make_port(uint32_t p) {
    w8(p + 14, 0);
    w8(p + 9, 0);
    w32(p + 10, 0);
    w8(p + 8, 4);  // NT_MSGPORT
    w8(p + 15, call(g::alloc_signal_glue, {0xFFFFFFFFu}));
    w32(p + 16, call(g::find_task_glue, {0}));
    call(g::new_list_glue, {p + 20});
}

void open_keyboard() {
    const uint32_t r = call(g::open_device_glue, {g::keyboard_device_name, 0, rd32(g::keyboard_request), 0});
    w16(g::keyboard_open_result, r);
    call(g::make_port, {rd32(g::keyboard_port)});
    const uint32_t q = rd32(g::keyboard_request);
    w32(q + 14, rd32(g::keyboard_port));
    w32(q + 36, 22);
    w32(q + 40, g::keyboard_event_buffer);
    w16(q + 28, 9);  // KBD_READEVENT
    w32(g::keyboard_event, g::keyboard_event_buffer);
    call(g::send_io_glue, {q});
}

void open_timer() { call(g::open_device_glue, {g::timer_device_name, 0, g::timer_request, 0}); }

int32_t gameport_set_ctype(uint16_t type) {
    const uint32_t q = rd32(g::gameport_request), port = rd32(g::gameport_port);
    if (q != 0) {
        w16(q + 28, 11);  // GPD_SETCTYPE
        w32(q + 36, 1);
        w32(q + 40, rd32(g::gameport_ctype_ptr));
    }
    w8(rd32(g::gameport_ctype_ptr), type);
    // Without a request or a port there is nothing to send and no reply to wait for.
    if (q == 0 || port == 0) return -1;
    call(g::send_io_glue, {q});
    call(g::wait_port_glue, {port});
    call(g::get_msg_glue, {port});
    return int8_t(rd8(q + 31));
}

uint32_t gameport_set_trigger() {
    const uint32_t q = rd32(g::gameport_request);
    // The trigger record lives in the replaced routine's frame, below A6.
    const uint32_t t = g_machine->cpu.a[6] - 8;
    w16(q + 28, 13);  // GPD_SETTRIGGER
    w32(q + 36, 8);
    w32(q + 40, t);
    w16(t, 3);
    w16(t + 2, 0);
    w16(t + 4, 1);
    w16(t + 6, 1);
    return call(g::do_io_glue, {q});
}

// Gives back what the gameport set-up obtained, then reports the failure.
void gameport_fail(int32_t code) {
    const uint32_t q = rd32(g::gameport_request), port = rd32(g::gameport_port);
    if (q != 0) call(g::delete_std_io_glue, {q});
    if (port != 0) call(g::delete_port_glue, {port});
    error(code);
}

void open_gameport() {
    w32(g::gameport_ctype_ptr, g::gameport_event_buffer);
    w32(g::gameport_port, call(g::create_port_glue, {0, 0}));
    if (rd32(g::gameport_port) == 0) error(-1);
    w32(g::gameport_request, call(g::create_std_io_glue, {rd32(g::gameport_port)}));
    if (rd32(g::gameport_request) == 0) {
        if (rd32(g::gameport_port) != 0) call(g::delete_port_glue, {rd32(g::gameport_port)});
        error(-2);
    }
    // Once the error routine has returned, nothing goes through a request or port that is 0,
    // nor through the ones a failure has given back.
    const bool refused = rd32(g::gameport_request) != 0 &&
                         call(g::open_device_glue, {g::gameport_device_name, 1, rd32(g::gameport_request), 0}) != 0;
    if (refused) gameport_fail(-3);
    w32(g::gameport_event, g::gameport_event_buffer);
    if (refused || rd32(g::gameport_request) == 0) return;
    if (call(g::gameport_set_ctype, {3}) != 0) return gameport_fail(-4);
    if (rd32(g::gameport_port) == 0) return;
    if (call(g::gameport_set_trigger) != 0) return gameport_fail(-4);
    const uint32_t q = rd32(g::gameport_request);
    w16(q + 28, 9);  // GPD_READEVENT
    w32(q + 40, g::gameport_event_buffer);
    w32(q + 36, 22);
    w8(q + 30, 0);
    call(g::send_io_glue, {q});
}

void set_mouse_limits(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    w16(g::mouse_limits, a);
    w16(g::mouse_limits + 2, b);
    w16(g::mouse_limits + 4, c);
    w16(g::mouse_limits + 6, d);
}

void install_mouse_server() {
    w8(g::mouse_server + 8, 2);  // NT_INTERRUPT
    w8(g::mouse_server + 9, 0);
    w32(g::mouse_server + 10, g::mouse_server_name);
    w32(g::mouse_server + 18, g::mouse_server_code);
    call(g::add_int_server_glue, {5, g::mouse_server});
}

void init_mouse(uint32_t, uint32_t) {
    const uint16_t j = g_machine->read16(0xDFF00A);  // JOY0DAT
    w16(g::mouse_start_x, j & 0xFF);
    w16(g::mouse_start_y, j >> 8);
    install_mouse_server();
}

void remove_mouse_server() { call(g::rem_int_server_glue, {5, g::mouse_server}); }

void copy_bytes(int32_t count, uint32_t s, uint32_t d) {
    for (uint32_t i = 0; int64_t(i) < count; ++i) {
        pace(i);
        w8(d + i, rd8(s + i));
    }
}

void or_bytes(int32_t count, uint32_t s, uint32_t d) {
    for (uint32_t i = 0; int64_t(i) < count; ++i) {
        pace(i);
        w8(d + i, rd8(d + i) | rd8(s + i));
    }
}

void or_four_planes(int32_t count, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t d) {
    copy_bytes(count, p0, d);
    or_bytes(count, p1, d);
    or_bytes(count, p2, d);
    or_bytes(count, p3, d);
}

// Gives back plane 4 of a start-up picture; a failed load has no record or no plane to free.
void free_fifth_plane(uint32_t picture, uint32_t header) {
    const uint32_t rec = rd32(picture);
    if (rec == 0) return;
    const uint32_t plane = rd32(rec + 24);
    if (plane != 0) call(g::free_raster_glue, {plane, rd16(header), rd16(header + 2)});
}

void free_picture_fifth_planes() {
    free_fifth_plane(g::third_picture, g::third_header);
    free_fifth_plane(g::second_picture, g::second_header);
}

void save_splash_planes() {
    if (rd8(g::splash_planes_flag) == 0) return;
    for (uint32_t k = 0; k < 5; ++k) w32(g::title_plane_copies + 4 * k, rd32(rd32(g::title_picture) + 8 + 4 * k));
}

void setup_cockpit_planes() {
    for (uint32_t k = 0; k < 4; ++k) w32(g::second_planes + 4 * k, rd32(rd32(g::second_picture) + 8 + 4 * k));
    w32(g::cockpit_small_block, call(g::alloc_mem_stub, {32, os::kMemfChip | os::kMemfClear}));
    if (rd32(g::cockpit_small_block) == 0) error(-1000);
    for (uint32_t k = 0; k < 4; ++k) w32(g::second_planes_720 + 4 * k, rd32(g::second_planes + 4 * k) + 720);
    const uint32_t n = (uint32_t(rd16(g::third_header)) * rd16(g::third_header + 2)) >> 3;
    const uint32_t m = call(g::alloc_mem_stub, {n, os::kMemfChip | os::kMemfClear});
    w32(g::cockpit_mask_plane, m);
    if (m == 0) error(-1000);
    uint32_t p[4];
    for (uint32_t k = 0; k < 4; ++k) {
        p[k] = rd32(rd32(g::third_picture) + 8 + 4 * k);
        w32(g::third_planes + 4 * k, p[k]);
    }
    // A mask block that was not obtained is not written: n bytes at 0 would wreck low memory.
    if (m == 0) return;
    copy_bytes(int32_t(n), p[0], m);
    or_bytes(int32_t(n), p[1], m);
    or_bytes(int32_t(n), p[2], m);
    or_bytes(int32_t(n), p[3], m);
}

}  // namespace

Registrar native_reg_open_keyboard(game::open_keyboard, "open_keyboard", c_adapter<open_keyboard>, Conv::C, false,
                                   false, 0);
Registrar native_reg_open_timer(game::open_timer, "open_timer", c_adapter<open_timer>, Conv::C, false, false, 0);
Registrar native_reg_gameport_set_ctype(game::gameport_set_ctype, "gameport_set_ctype", c_adapter<gameport_set_ctype>,
                                        Conv::C, false, true, 1);
Registrar native_reg_gameport_set_trigger(game::gameport_set_trigger, "gameport_set_trigger",
                                          c_adapter<gameport_set_trigger>, Conv::C, false, true, 0);
Registrar native_reg_open_gameport(game::open_gameport, "open_gameport", c_adapter<open_gameport>, Conv::C, false,
                                   false, 0);
Registrar native_reg_set_mouse_limits(game::set_mouse_limits, "set_mouse_limits", c_adapter<set_mouse_limits>,
                                      Conv::C, true, false, 4);
Registrar native_reg_install_mouse_server(game::install_mouse_server, "install_mouse_server",
                                          c_adapter<install_mouse_server>, Conv::C, false, false, 0);
Registrar native_reg_init_mouse(game::init_mouse, "init_mouse", c_adapter<init_mouse>, Conv::C, false, false, 2);
Registrar native_reg_remove_mouse_server(game::remove_mouse_server, "remove_mouse_server",
                                         c_adapter<remove_mouse_server>, Conv::C, false, false, 0);
Registrar native_reg_make_port(game::make_port, "make_port", c_adapter<make_port>, Conv::C, false, false, 1);
Registrar native_reg_free_picture_fifth_planes(game::free_picture_fifth_planes, "free_picture_fifth_planes",
                                               c_adapter<free_picture_fifth_planes>, Conv::C, false, false, 0);
Registrar native_reg_save_splash_planes(game::save_splash_planes, "save_splash_planes", c_adapter<save_splash_planes>,
                                        Conv::C, false, false, 0);
Registrar native_reg_copy_bytes(game::copy_bytes, "copy_bytes", c_adapter<copy_bytes>, Conv::C, false, false, 3);
Registrar native_reg_or_bytes(game::or_bytes, "or_bytes", c_adapter<or_bytes>, Conv::C, false, false, 3);
Registrar native_reg_or_four_planes(game::or_four_planes, "or_four_planes", c_adapter<or_four_planes>, Conv::C, false,
                                    false, 6);
Registrar native_reg_setup_cockpit_planes(game::setup_cockpit_planes, "setup_cockpit_planes",
                                          c_adapter<setup_cockpit_planes>, Conv::C, false, false, 0);

}  // namespace native
