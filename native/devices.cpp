// The game's device set-up: keyboard, timer and gameport, the vertical-blank mouse server, its
// message ports, and the bitplanes of the start-up pictures and the cockpit.
#include <cstdint>

#include "amiga/os_layout.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"

namespace native {

namespace {

namespace g = game;
namespace os = amiga::os;

constexpr uint8_t kNtInterrupt = 2;
constexpr uint16_t kGpdSetTrigger = 13;

void error(Emu& m, int32_t code) { m.call(g::error_routine, {uint32_t(code)}); }

void make_port(uint32_t p) {
    Emu m;
    m.w8(p + os::kMpFlags, 0);
    m.w8(p + os::kLnPri, 0);
    m.w32(p + os::kLnName, 0);
    m.w8(p + os::kLnType, os::kNtMsgPort);
    m.w8(p + os::kMpSigBit, m.call(g::alloc_signal_glue, {0xFFFFFFFFu}));
    m.w32(p + os::kMpSigTask, m.call(g::find_task_glue, {0}));
    m.call(g::new_list_glue, {p + os::kMpMsgList});
}

void open_keyboard() {
    Emu m;
    const uint32_t r = m.call(g::open_device_glue, {g::keyboard_device_name, 0, m.get(g::keyboard_request), 0});
    m.set(g::keyboard_open_result, uint16_t(r));
    m.call(g::make_port, {m.get(g::keyboard_port)});
    const uint32_t q = m.get(g::keyboard_request);
    m.w32(q + os::kMnReplyPort, m.get(g::keyboard_port));
    m.w32(q + os::kIoLength, 22);
    m.w32(q + os::kIoData, g::keyboard_event_buffer);
    m.w16(q + os::kIoCommand, os::kKbdReadEvent);
    m.set(g::keyboard_event, g::keyboard_event_buffer);
    m.call(g::send_io_glue, {q});
}

void open_timer() {
    Emu m;
    m.call(g::open_device_glue, {g::timer_device_name, 0, g::timer_request, 0});
}

int32_t gameport_set_ctype(uint16_t type) {
    Emu m;
    const uint32_t q = m.get(g::gameport_request), port = m.get(g::gameport_port);
    if (q != 0) {
        m.w16(q + os::kIoCommand, os::kGpdSetCType);
        m.w32(q + os::kIoLength, 1);
        m.w32(q + os::kIoData, m.get(g::gameport_ctype_ptr));
    }
    m.w8(m.get(g::gameport_ctype_ptr), type);
    // Without a request or a port there is nothing to send and no reply to wait for.
    if (q == 0 || port == 0) return -1;
    m.call(g::send_io_glue, {q});
    m.call(g::wait_port_glue, {port});
    m.call(g::get_msg_glue, {port});
    return m.s8(q + os::kIoError);
}

uint32_t gameport_set_trigger() {
    Emu m;
    const uint32_t q = m.get(g::gameport_request);
    // The trigger record lives in the replaced routine's frame, below A6.
    const uint32_t t = m.fp(8);
    m.w16(q + os::kIoCommand, kGpdSetTrigger);
    m.w32(q + os::kIoLength, 8);
    m.w32(q + os::kIoData, t);
    m.w16(t, 3);
    m.w16(t + 2, 0);
    m.w16(t + 4, 1);
    m.w16(t + 6, 1);
    return m.call(g::do_io_glue, {q});
}

// Gives back what the gameport set-up obtained, then reports the failure. What is given back is
// cleared, as for a port never opened, so the per-frame poll takes no message from freed memory.
void gameport_fail(Emu& m, int32_t code) {
    const uint32_t q = m.get(g::gameport_request), port = m.get(g::gameport_port);
    if (q != 0) m.call(g::delete_std_io_glue, {q});
    m.set(g::gameport_request, 0);
    if (port != 0) m.call(g::delete_port_glue, {port});
    m.set(g::gameport_port, 0);
    error(m, code);
}

void open_gameport() {
    Emu m;
    m.set(g::gameport_ctype_ptr, g::gameport_event_buffer);
    m.set(g::gameport_port, m.call(g::create_port_glue, {0, 0}));
    if (m.get(g::gameport_port) == 0) error(m, -1);
    m.set(g::gameport_request, m.call(g::create_std_io_glue, {m.get(g::gameport_port)}));
    if (m.get(g::gameport_request) == 0) {
        if (m.get(g::gameport_port) != 0) m.call(g::delete_port_glue, {m.get(g::gameport_port)});
        m.set(g::gameport_port, 0);
        error(m, -2);
    }
    // Once the error routine has returned, nothing goes through a request or port that is 0,
    // nor through the ones a failure has given back.
    const bool refused = m.get(g::gameport_request) != 0 &&
                         m.call(g::open_device_glue, {g::gameport_device_name, 1, m.get(g::gameport_request), 0}) != 0;
    if (refused) gameport_fail(m, -3);
    m.set(g::gameport_event, g::gameport_event_buffer);
    if (refused || m.get(g::gameport_request) == 0) return;
    if (m.call(g::gameport_set_ctype, {3}) != 0) return gameport_fail(m, -4);
    if (m.get(g::gameport_port) == 0) return;
    if (m.call(g::gameport_set_trigger) != 0) return gameport_fail(m, -4);
    const uint32_t q = m.get(g::gameport_request);
    m.w16(q + os::kIoCommand, os::kGpdReadEvent);
    m.w32(q + os::kIoData, g::gameport_event_buffer);
    m.w32(q + os::kIoLength, 22);
    m.w8(q + os::kIoFlags, 0);
    m.call(g::send_io_glue, {q});
}

void set_mouse_limits(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    Emu m;
    m.w16(g::mouse_limits, a);
    m.w16(g::mouse_limits + 2, b);
    m.w16(g::mouse_limits + 4, c);
    m.w16(g::mouse_limits + 6, d);
}

void install_mouse_server() {
    Emu m;
    m.w8(g::mouse_server + os::kLnType, kNtInterrupt);
    m.w8(g::mouse_server + os::kLnPri, 0);
    m.w32(g::mouse_server + os::kLnName, g::mouse_server_name);
    m.w32(g::mouse_server + os::kIsCode, g::mouse_server_code);
    m.call(g::add_int_server_glue, {5, g::mouse_server});
}

void init_mouse(uint32_t, uint32_t) {
    Emu m;
    const uint16_t j = m.get(g::chip_joy0dat);
    m.set(g::mouse_start_x, j & 0xFF);
    m.set(g::mouse_start_y, j >> 8);
    install_mouse_server();
}

void remove_mouse_server() {
    Emu m;
    m.call(g::rem_int_server_glue, {5, g::mouse_server});
}

// A byte loop over count bytes is one walk: time passes once it has run long.
void copy_bytes(int32_t count, uint32_t s, uint32_t d) {
    Emu m;
    for (uint32_t i = 0; int64_t(i) < count; ++i) {
        m.pass();
        m.w8(d + i, m.u8(s + i));
    }
}

void or_bytes(int32_t count, uint32_t s, uint32_t d) {
    Emu m;
    for (uint32_t i = 0; int64_t(i) < count; ++i) {
        m.pass();
        m.w8(d + i, m.u8(d + i) | m.u8(s + i));
    }
}

void or_four_planes(int32_t count, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t d) {
    copy_bytes(count, p0, d);
    or_bytes(count, p1, d);
    or_bytes(count, p2, d);
    or_bytes(count, p3, d);
}

// Gives back plane 4 of a start-up picture; a failed load has no record or no plane to free.
void free_fifth_plane(Emu& m, game::Var<uint32_t> picture, uint32_t header) {
    const uint32_t rec = m.get(picture);
    if (rec == 0) return;
    const uint32_t plane = m.u32(rec + os::kBmPlanes + 16);
    if (plane != 0) m.call(g::free_raster_glue, {plane, m.u16(header), m.u16(header + 2)});
}

void free_picture_fifth_planes() {
    Emu m;
    free_fifth_plane(m, g::third_picture, g::third_header);
    free_fifth_plane(m, g::second_picture, g::second_header);
}

void save_splash_planes() {
    Emu m;
    if (m.get(g::splash_planes_flag) == 0) return;
    for (uint32_t k = 0; k < 5; ++k)
        m.w32(g::title_plane_copies + 4 * k, m.u32(m.get(g::title_picture) + os::kBmPlanes + 4 * k));
}

void setup_cockpit_planes() {
    Emu m;
    for (uint32_t k = 0; k < 4; ++k)
        m.w32(g::second_planes + 4 * k, m.u32(m.get(g::second_picture) + os::kBmPlanes + 4 * k));
    m.set(g::cockpit_small_block, m.call(g::alloc_mem_stub, {32, os::kMemfChip | os::kMemfClear}));
    if (m.get(g::cockpit_small_block) == 0) error(m, -1000);
    for (uint32_t k = 0; k < 4; ++k) m.w32(g::second_planes_720 + 4 * k, m.u32(g::second_planes + 4 * k) + 720);
    const uint32_t n = (m.u16(g::third_header) * m.u16(g::third_header + 2)) >> 3;
    const uint32_t mask = m.call(g::alloc_mem_stub, {n, os::kMemfChip | os::kMemfClear});
    m.set(g::cockpit_mask_plane, mask);
    if (mask == 0) error(m, -1000);
    uint32_t p[4];
    for (uint32_t k = 0; k < 4; ++k) {
        p[k] = m.u32(m.get(g::third_picture) + os::kBmPlanes + 4 * k);
        m.w32(g::third_planes + 4 * k, p[k]);
    }
    // A mask block that was not obtained is not written: n bytes at 0 would wreck low memory.
    if (mask == 0) return;
    copy_bytes(int32_t(n), p[0], mask);
    or_bytes(int32_t(n), p[1], mask);
    or_bytes(int32_t(n), p[2], mask);
    or_bytes(int32_t(n), p[3], mask);
}

}  // namespace

VORN_NATIVE_C(g::open_keyboard, open_keyboard, kNoFlags);
VORN_NATIVE_C(g::open_timer, open_timer, kNoFlags);
VORN_NATIVE_C(g::gameport_set_ctype, gameport_set_ctype, kReturnsValue);
VORN_NATIVE_C(g::gameport_set_trigger, gameport_set_trigger, kReturnsValue);
VORN_NATIVE_C(g::open_gameport, open_gameport, kNoFlags);
VORN_NATIVE_C(g::set_mouse_limits, set_mouse_limits, kVerifiable);
VORN_NATIVE_C(g::install_mouse_server, install_mouse_server, kNoFlags);
VORN_NATIVE_C(g::init_mouse, init_mouse, kNoFlags);
VORN_NATIVE_C(g::remove_mouse_server, remove_mouse_server, kNoFlags);
VORN_NATIVE_C(g::make_port, make_port, kNoFlags);
VORN_NATIVE_C(g::free_picture_fifth_planes, free_picture_fifth_planes, kNoFlags);
VORN_NATIVE_C(g::save_splash_planes, save_splash_planes, kNoFlags);
VORN_NATIVE_C(g::copy_bytes, copy_bytes, kNoFlags);
VORN_NATIVE_C(g::or_bytes, or_bytes, kNoFlags);
VORN_NATIVE_C(g::or_four_planes, or_four_planes, kNoFlags);
VORN_NATIVE_C(g::setup_cockpit_planes, setup_cockpit_planes, kNoFlags);

}  // namespace native
