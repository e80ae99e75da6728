// The pilot log: the 78-byte record at pilot_log is the game's configuration and pilot log in
// one, read from and written to its file exactly as it lies in memory through the game's dos
// glue. Before either, the log disk is tested through Lock and Info.
#include <cstdint>
#include <cstdio>

#include "amiga/os_layout.h"
#include "native/gmem.h"
#include "native/game.h"
#include "native/native.h"

namespace native {

namespace g = game;
namespace os = amiga::os;
using namespace gmem;

namespace {

bool failed(uint32_t handle) { return int32_t(handle) <= 0; }

}  // namespace

uint32_t check_log_disk() {
    const uint32_t a = call_c(g::alloc_mem_stub, {40, os::kMemfPublic | os::kMemfClear});
    const uint32_t b = (a + 3) & ~3u;
    wl(g::disk_info_block, b);
    // Without the block there is nothing Info could write into: the disk counts as unreadable.
    if (b == 0) return 2;
    const uint32_t lock = call_c(g::lock_glue, {g::log_disk_name, uint32_t(-2)});
    call_c(g::info_glue, {lock, b});
    call_c(g::unlock_glue, {lock});
    const uint32_t type = rd32(b + 24);
    uint32_t status = 0;
    if (int32_t(type) < 0)
        status = 1;
    else if (type == 0x42414400)  // "BAD\0"
        status = 2;
    else if (rd32(b + 8) == 80)   // write-protected
        status = 3;
    call_c(g::free_mem_stub, {b, 40});
    return status;
}

uint32_t read_config() {
    const uint32_t h = call_c(g::open_stub, {g::log_read_name, uint32_t(os::kModeOldFile)});
    if (failed(h)) {
        ww(g::log_file_present, 0);
        return 0;
    }
    ww(g::log_file_present, 1);
    const uint32_t n = call_c(g::read_stub, {h, rd32(g::pilot_log), g::pilot_log_size});
    call_c(g::close_stub, {h});
    // A short read counts as read.
    return n == uint32_t(-1) ? 0 : 1;
}

uint32_t write_new_config() {
    const uint32_t h = call_c(g::open_stub, {g::log_create_name, uint32_t(os::kModeNewFile)});
    if (failed(h)) return 0;
    const uint32_t n = call_c(g::write_stub, {h, rd32(g::pilot_log), g::pilot_log_size});
    if (n != uint32_t(-1)) {
        ww(g::log_file_present, 1);
        return call_c(g::close_stub, {h});
    }
    call_c(g::close_stub, {h});
    return 0;
}

void load_flight_log() {
    call_c(g::frame_end_glue);
    const uint32_t status = check_log_disk();
    ww(g::log_disk_status, status);
    if (status == 0) {
        const uint32_t r = read_config();
        ww(g::config_result, r);
        if ((r & 0xFFFF) == 1) {
            ww(g::log_file_present, 1);
        } else if (rd16(g::log_file_present) != 0) {
            // The file opened but could not be read: writing the record now would replace the
            // player's log with whatever memory holds. Leave it, and keep later saves off it.
            ww(g::log_file_present, 0);
            std::fprintf(stderr, "pilot log: the log file could not be read; it is left as it is\n");
        } else {
            const uint32_t h = call_c(g::open_stub, {g::log_create_name, uint32_t(os::kModeNewFile)});
            if (!failed(h)) {
                const uint32_t n = call_c(g::write_stub, {h, rd32(g::pilot_log), g::pilot_log_size});
                if (n != uint32_t(-1)) ww(g::log_file_present, 1);
                call_c(g::close_stub, {h});
            }
        }
    }
    call_c(g::frame_begin_glue);
}

uint16_t save_flight_log() {
    const uint16_t s = rd16(g::log_disk_status);
    if (s != 0) return s;
    call_c(g::frame_end_glue);
    wb(g::pilot_log_changed, 0);
    const uint32_t status = check_log_disk();
    ww(g::log_disk_status, status);
    if (status != 0) {
        call_c(g::frame_begin_glue);
        return 0;
    }
    call_c(g::free_sprite_glue, {0});
    if (rd16(g::log_file_present) == 0) {
        call_c(g::frame_begin_glue);
        return 0;
    }
    const uint32_t h = call_c(g::open_stub, {g::log_rewrite_name, uint32_t(os::kModeOldFile)});
    call_c(g::free_sprite_glue, {0});
    if (failed(h)) {
        ww(g::log_file_present, 0);
        call_c(g::frame_begin_glue);
        return 0;
    }
    call_c(g::write_stub, {h, rd32(g::pilot_log), g::pilot_log_size});
    call_c(g::free_sprite_glue, {0});
    call_c(g::close_stub, {h});
    call_c(g::free_sprite_glue, {0});
    call_c(g::frame_begin_glue);
    return 0;
}

void reset_flight_log() {
    const uint32_t l = rd32(g::pilot_log);
    for (uint32_t k = 0; k < g::pilot_log_size; k += 2) ww(l + k, 0);
    wb(g::pilot_log_changed, 1);
}

Registrar native_reg_check_log_disk(g::check_log_disk, "check_log_disk", c_adapter<check_log_disk>, Conv::C, false,
                                    true, 0);
Registrar native_reg_write_new_config(g::write_new_config, "write_new_config", c_adapter<write_new_config>, Conv::C,
                                      false, true, 0);
Registrar native_reg_read_config(g::read_config, "read_config", c_adapter<read_config>, Conv::C, false, true, 0);
Registrar native_reg_load_flight_log(g::load_flight_log, "load_flight_log", c_adapter<load_flight_log>, Conv::C, false,
                                     false, 0);
Registrar native_reg_reset_flight_log(g::reset_flight_log, "reset_flight_log", c_adapter<reset_flight_log>, Conv::C,
                                      true, false, 0);
Registrar native_reg_save_flight_log(g::save_flight_log, "save_flight_log", c_adapter<save_flight_log>, Conv::C, false,
                                     true, 0);

}  // namespace native
