// The pilot log: the 78-byte record at pilot_log is the game's configuration and pilot log in
// one, read from and written to its file exactly as it lies in memory through the game's dos
// glue. Before either, the log disk is tested through Lock and Info.
#include <cstdint>
#include <cstdio>

#include "amiga/os_layout.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"

namespace native {

namespace g = game;
namespace os = amiga::os;

namespace {

bool failed(uint32_t handle) { return int32_t(handle) <= 0; }

}  // namespace

uint32_t check_log_disk() {
    Emu m;
    const uint32_t a = m.call(g::alloc_mem_stub, {40, os::kMemfPublic | os::kMemfClear});
    const uint32_t b = (a + 3) & ~3u;
    m.set(g::disk_info_block, b);
    // Without the block there is nothing Info could write into: the disk counts as unreadable.
    if (b == 0) return 2;
    const uint32_t lock = m.call(g::lock_glue, {g::log_disk_name, uint32_t(-2)});
    m.call(g::info_glue, {lock, b});
    m.call(g::unlock_glue, {lock});
    const uint32_t type = m.u32(b + os::kIdDiskType);
    uint32_t status = 0;
    if (int32_t(type) < 0) status = 1;
    else if (type == 0x42414400)  // "BAD\0"
        status = 2;
    else if (m.u32(b + os::kIdDiskState) == 80)  // write-protected
        status = 3;
    m.call(g::free_mem_stub, {b, 40});
    return status;
}

uint32_t read_config() {
    Emu m;
    const uint32_t h = m.call(g::open_stub, {g::log_read_name, uint32_t(os::kModeOldFile)});
    if (failed(h)) {
        m.set(g::log_file_present, 0);
        return 0;
    }
    m.set(g::log_file_present, 1);
    const uint32_t n = m.call(g::read_stub, {h, m.get(g::pilot_log), g::pilot_log_size});
    m.call(g::close_stub, {h});
    // A short read counts as read.
    return n == uint32_t(-1) ? 0 : 1;
}

uint32_t write_new_config() {
    Emu m;
    const uint32_t h = m.call(g::open_stub, {g::log_create_name, uint32_t(os::kModeNewFile)});
    if (failed(h)) return 0;
    const uint32_t n = m.call(g::write_stub, {h, m.get(g::pilot_log), g::pilot_log_size});
    if (n != uint32_t(-1)) {
        m.set(g::log_file_present, 1);
        return m.call(g::close_stub, {h});
    }
    m.call(g::close_stub, {h});
    return 0;
}

void load_flight_log() {
    Emu m;
    m.call(g::frame_end_glue);
    const uint32_t status = check_log_disk();
    m.w16(g::log_disk_status, status);
    if (status == 0) {
        const uint32_t r = read_config();
        m.set(g::config_result, uint16_t(r));
        if ((r & 0xFFFF) == 1) {
            m.set(g::log_file_present, 1);
        } else if (m.get(g::log_file_present) != 0) {
            // The file opened but could not be read: writing the record now would replace the
            // player's log with whatever memory holds. Leave it, and keep later saves off it.
            m.set(g::log_file_present, 0);
            std::fprintf(stderr, "pilot log: the log file could not be read; it is left as it is\n");
        } else {
            const uint32_t h = m.call(g::open_stub, {g::log_create_name, uint32_t(os::kModeNewFile)});
            if (!failed(h)) {
                const uint32_t n = m.call(g::write_stub, {h, m.get(g::pilot_log), g::pilot_log_size});
                if (n != uint32_t(-1)) m.set(g::log_file_present, 1);
                m.call(g::close_stub, {h});
            }
        }
    }
    m.call(g::frame_begin_glue);
}

uint16_t save_flight_log() {
    Emu m;
    const uint16_t s = uint16_t(m.u16(g::log_disk_status));
    if (s != 0) return s;
    m.call(g::frame_end_glue);
    m.set(g::pilot_log_changed, 0);
    const uint32_t status = check_log_disk();
    m.w16(g::log_disk_status, status);
    if (status != 0) {
        m.call(g::frame_begin_glue);
        return 0;
    }
    m.call(g::free_sprite_glue, {0});
    if (m.get(g::log_file_present) == 0) {
        m.call(g::frame_begin_glue);
        return 0;
    }
    const uint32_t h = m.call(g::open_stub, {g::log_rewrite_name, uint32_t(os::kModeOldFile)});
    m.call(g::free_sprite_glue, {0});
    if (failed(h)) {
        m.set(g::log_file_present, 0);
        m.call(g::frame_begin_glue);
        return 0;
    }
    m.call(g::write_stub, {h, m.get(g::pilot_log), g::pilot_log_size});
    m.call(g::free_sprite_glue, {0});
    m.call(g::close_stub, {h});
    m.call(g::free_sprite_glue, {0});
    m.call(g::frame_begin_glue);
    return 0;
}

void reset_flight_log() {
    Emu m;
    const uint32_t l = m.get(g::pilot_log);
    for (uint32_t k = 0; k < g::pilot_log_size; k += 2) m.w16(l + k, 0);
    m.set(g::pilot_log_changed, 1);
}

VORN_NATIVE_C(g::check_log_disk, check_log_disk, kReturnsValue);
VORN_NATIVE_C(g::write_new_config, write_new_config, kReturnsValue);
VORN_NATIVE_C(g::read_config, read_config, kReturnsValue);
VORN_NATIVE_C(g::load_flight_log, load_flight_log, kNoFlags);
VORN_NATIVE_C(g::reset_flight_log, reset_flight_log, kVerifiable);
VORN_NATIVE_C(g::save_flight_log, save_flight_log, kReturnsValue);

}  // namespace native
