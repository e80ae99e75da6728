// The game's start-up: its main routine with the title sequence, the delay routine, the
// Workbench close, the hand-over of the title picture's planes and the IFF ILBM picture loader.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "amiga/os_layout.h"
#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"
#include "native/picture_check.h"

namespace native {

namespace {

namespace g = game;
namespace os = amiga::os;

// The words of the boot-check routine searched for the picture-check compares.
constexpr uint32_t kCheckScanBytes = 0x400;

// ---- picture loader ----

// The byte-run decoder over a file held in host memory and a window block in game memory.
struct Decoder {
    const std::vector<uint8_t>& file;
    int64_t p;  // read position in the file
    // Byte at offset `at` of the file; 0 past its end.
    uint8_t at(int64_t off) const { return off >= 0 && off < int64_t(file.size()) ? file[size_t(off)] : 0; }
};

// Where stored plane k of a row goes: 0 for none (the mask plane, a plane beyond the eight
// pointers, or a plane that was not obtained).
std::vector<uint32_t> plane_destinations(Emu& m, uint32_t record, unsigned stored) {
    const unsigned depth = m.u8(record + os::kBmDepth);
    std::vector<uint32_t> dest(stored, 0);
    for (unsigned k = 0; k < stored; ++k)
        if (k < depth && k < 8) dest[k] = m.u32(record + os::kBmPlanes + 4 * k);
    return dest;
}

// Each decode is one walk: a plane row per pass, so quitting and interrupts still work in a
// long one.
void decode_raw(Emu& m, Decoder& f, uint32_t record, unsigned rows, unsigned stored, uint32_t rb) {
    std::vector<uint32_t> dest = plane_destinations(m, record, stored);
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned k = 0; k < stored; ++k) {
            m.pass();
            if (dest[k] != 0) {
                for (uint32_t i = 0; i < rb; ++i) m.w8(dest[k] + i, f.at(f.p + i));
                dest[k] += rb;
            }
            f.p += rb;
        }
}

void decode_byterun(Emu& m, Decoder& f, uint32_t record, unsigned rows, unsigned stored, uint32_t rb, uint32_t window,
                    uint32_t s) {
    std::vector<uint32_t> dest = plane_destinations(m, record, stored);
    const int64_t size = int64_t(f.file.size());
    uint32_t fill = s, k = s;  // bytes in the window, bytes of them already read
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned pl = 0; pl < stored; ++pl) {
            m.pass();
            // Keep the unread bytes, then top the window up from the file.
            const uint32_t keep = fill - k;
            for (uint32_t i = 0; i < keep; ++i) m.w8(window + i, m.u8(window + k + i));
            const uint32_t t = uint32_t(std::clamp<int64_t>(size - f.p, 0, k));
            for (uint32_t i = 0; i < t; ++i) m.w8(window + keep + i, f.at(f.p + i));
            f.p += t;
            fill = keep + t;
            k = 0;

            const uint32_t d = dest[pl];
            uint32_t out = 0;
            while (out < rb && k < fill) {
                const uint8_t c = m.u8(window + k++);
                if (c <= 127) {
                    for (unsigned n = 0; n <= c; ++n) {
                        if (out >= rb) break;
                        const uint8_t b = k < fill ? m.u8(window + k++) : 0;
                        if (d != 0) m.w8(d + out, b);
                        ++out;
                    }
                } else if (c >= 129) {
                    const uint8_t b = k < fill ? m.u8(window + k++) : 0;
                    const uint32_t n = std::min<uint32_t>(257u - c, rb - out);
                    if (d != 0)
                        for (uint32_t i = 0; i < n; ++i) m.w8(d + out + i, b);
                    out += n;
                }
            }
            if (d != 0) dest[pl] = d + rb;
        }
}

uint32_t load_picture(uint32_t name, uint32_t colours, uint32_t header) {
    Emu m;
    const uint32_t handle = m.call(g::open_stub, {name, uint32_t(os::kModeOldFile)});
    if (int32_t(handle) <= 0) return 0;
    m.call(g::seek_glue, {handle, 0, 1});
    const int32_t size = int32_t(m.call(g::seek_glue, {handle, 0, 0xFFFFFFFFu}));
    if (size < 8) {
        m.call(g::close_stub, {handle});
        return 0;
    }
    const uint32_t block = m.call(g::alloc_mem_stub, {uint32_t(size), 0});
    if (block == 0) {
        m.call(g::close_stub, {handle});
        return 0;
    }
    m.call(g::read_stub, {handle, block, uint32_t(size)});
    // The block was obtained, so `size` bytes fit in game memory.
    std::vector<uint8_t> file(static_cast<size_t>(uint32_t(size)));
    for (uint32_t i = 0; i < uint32_t(size); ++i) {
        file[i] = m.u8(block + i);
        m.w8(block + i, 0);
    }
    m.call(g::free_mem_stub, {block, uint32_t(size)});
    Decoder f{file, 0};

    for (uint32_t i = 0; i < 20; ++i) m.w8(header + i, f.at(20 + i));
    const uint32_t cmap_len = uint32_t(f.at(44)) << 24 | uint32_t(f.at(45)) << 16 | uint32_t(f.at(46)) << 8 | f.at(47);
    const uint32_t n = std::min<uint32_t>(cmap_len / 3, 32);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t r = f.at(48 + 3 * i), gr = f.at(49 + 3 * i), b = f.at(50 + 3 * i);
        m.w16(colours + 2 * i, uint32_t(r >> 4) << 8 | (gr & 0xF0u) | uint32_t(b >> 4));
    }
    f.p = 68 + 3 * int64_t(n);

    const uint32_t width = m.u16(header), height = m.u16(header + 2);
    const unsigned planes = m.u8(header + 8), masking = m.u8(header + 9), compression = m.u8(header + 10);

    const uint32_t record = m.call(g::alloc_mem_stub, {40, os::kMemfChip | os::kMemfClear});
    if (record == 0) {
        m.call(g::close_stub, {handle});
        return 0;
    }
    m.call(g::init_bitmap_glue, {record, planes, width, height});
    const uint32_t rb = 2 * ((width + 15) >> 4);
    // The record holds eight plane pointers; planes beyond them are not taken.
    for (unsigned i = 0; i < std::min(planes, 8u); ++i)
        m.w32(record + os::kBmPlanes + 4 * i, m.call(g::alloc_mem_stub, {rb * height, os::kMemfChip | os::kMemfClear}));
    const uint32_t bpr = m.u16(record + os::kBmBytesPerRow);
    const uint32_t s = bpr + ((bpr + 127) >> 7);
    const uint32_t window = m.call(g::alloc_mem_stub, {2 * s, os::kMemfChip | os::kMemfClear});

    if (compression <= 1 && planes <= 17 && uint16_t(bpr) == uint16_t(rb)) {
        const unsigned rows = std::min<uint32_t>(height, m.u16(record + os::kBmRows));
        const unsigned stored = masking == 1 ? planes + 1 : planes;
        if (compression == 0) decode_raw(m, f, record, rows, stored, rb);
        else if (window != 0) decode_byterun(m, f, record, rows, stored, rb, window, s);
    }
    m.call(g::close_stub, {handle});
    return record;
}

// ---- the rest of the start-up ----

void free_sprite0(Emu& m) { m.call(g::free_sprite_glue, {0}); }

void error(Emu& m, int32_t code) { m.call(g::error_routine, {uint32_t(code)}); }

void delay(int32_t n) {
    Emu m;
    const int64_t lines = int64_t(std::max(n, 0)) * 76 / 455;
    m.machine().idle_lines(int(lines));
    free_sprite0(m);
}

void close_workbench() {
    Emu m;
    m.set(g::workbench_lib, m.call(g::open_library_glue, {g::workbench_lib_name, 29}));
    if (m.get(g::workbench_lib) == 0) error(m, 0);
    free_sprite0(m);
    m.call(g::close_workbench_glue);
    free_sprite0(m);
    if (m.get(g::workbench_lib) != 0) m.call(g::close_library_glue, {m.get(g::workbench_lib)});
}

// Without a title record there are no planes to hand over (its plane pointers would be the
// longs at 8..20 of low memory). The four-plane display still needs planes of its own: the display
// set-up gave it planes 0..3 of the five-plane one, and kept so the two display buffers would be
// the same memory. Each becomes a cleared chip block of the bitmap's plane size.
void own_display_planes(Emu& m, uint32_t b) {
    uint32_t size = b != 0 ? m.u16(b + os::kBmBytesPerRow) * m.u16(b + os::kBmRows) : 0;
    if (size == 0) size = 8000;  // the game's 320 x 200 plane
    bool failed = false;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t p = m.call(g::alloc_mem_stub, {size, os::kMemfChip | os::kMemfClear});
        failed = failed || p == 0;
        if (b != 0) m.w32(b + os::kBmPlanes + 4 * k, p);
        m.w32(g::display_planes_2 + 4 * k, p);
    }
    if (failed) error(m, -1000);
}

void reuse_splash_planes() {
    Emu m;
    const uint32_t rec = m.get(g::title_picture);
    const uint32_t w = m.u16(g::title_header), h = m.u16(g::title_header + 2);
    const uint32_t b = m.get(g::bitmap4_ptr);
    if (rec == 0) {
        own_display_planes(m, b);
    } else {
        // A title load without its fifth plane has none to give back.
        const uint32_t fifth = m.u32(rec + os::kBmPlanes + 16);
        if (fifth != 0) m.call(g::free_raster_glue, {fifth, w, h});
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t p = m.u32(rec + os::kBmPlanes + 4 * k);
            m.w32(g::display_planes_2 + 4 * k, p);
            m.w32(b + os::kBmPlanes + 4 * k, p);
        }
    }
    m.call(g::display_setup_step);
    m.set(g::splash_block, m.call(g::alloc_mem_stub, {8000, os::kMemfChip | os::kMemfClear}));
    if (m.get(g::splash_block) == 0) error(m, -1000);
    m.set(g::splash_small_block, m.call(g::alloc_mem_stub, {514, os::kMemfPublic | os::kMemfClear}));
}

void store_checksum(Emu& m, game::Var<uint32_t> picture, uint32_t header, uint32_t word) {
    const uint32_t planes = m.get(picture) + os::kBmPlanes;
    const uint32_t sum = m.call(g::picture_checksum, {m.u32(planes), m.u32(planes + 4), m.u32(planes + 8),
                                                      m.u32(planes + 12), m.u16(header), m.u16(header + 2)});
    m.w16(word, sum);
}

// Shows the 32 colour words at the colour table on the game's viewport.
void show_colour_table(Emu& m) {
    m.call(g::wait_bovp_glue, {g::viewport});
    m.call(g::load_rgb4_glue, {g::viewport, m.u32(m.get(g::color_map) + os::kCmColorTable), 32});
}

void log_missing_constant(Emu& m, uint32_t checksum_word) {
    m.machine().log("startup: no picture check constant for $%05X found; the check passes\n", checksum_word);
}

void main_() {
    Emu m;
    m.set(g::startup_word_5aa3a, 3);
    m.set(g::gfx_base, m.call(g::open_library_glue, {g::startup_lib_name, 29}));
    if (m.get(g::gfx_base) == 0) error(m, 0);
    if (m.call(g::sound_driver_probe) != 0) m.call(g::sound_driver_start);
    m.set(g::ui_sound_gate, 0);
    m.w16(g::sample_flags_long, 0);
    m.w16(g::sample_flags_long + 2, 0);
    m.set(g::splash_planes_flag, 1);
    m.set(g::title_picture, load_picture(g::title_picture_name, g::picture_palette, g::title_header));
    free_sprite0(m);
    m.call(g::load_ui_samples);
    free_sprite0(m);
    if (int32_t(m.call(g::avail_mem_stub, {2})) > 200000) m.call(g::load_effect_samples);
    free_sprite0(m);
    m.call(g::setup_display);
    close_workbench();
    m.call(g::wait_bovp_glue, {g::viewport});
    m.call(g::load_view_glue, {g::view});

    store_checksum(m, g::title_picture, g::title_header, g::picture_checksums);
    const std::optional<uint16_t> expected = picture_check_constant(g::picture_checksums);
    if (!expected) log_missing_constant(m, g::picture_checksums);
    auto title_ok = [&m, &expected] { return !expected || m.u16(g::picture_checksums) == *expected; };
    if (title_ok()) {
        m.call(g::wait_bovp_glue, {g::viewport});
        m.machine().idle_lines(22577);
        free_sprite0(m);
        free_sprite0(m);
        m.set(g::sound_level_65216, 0x003F0000);
        m.set(g::sound_level_5a960, 0x003F0000);
        if (m.get(g::sample_flags) & 0x80) m.call(g::play_ui_sound, {50});
        else m.call(g::play_engine_spool, {15});
        m.machine().idle_lines(45839);
        free_sprite0(m);
        m.call(g::save_splash_planes);
    }
    const uint32_t table = m.u32(m.get(g::color_map) + os::kCmColorTable);
    for (uint32_t k = 0; k < 32; ++k) m.w16(table + 2 * k, 0);
    show_colour_table(m);
    if (title_ok()) {
        m.call(g::frame_begin_glue);
        m.call(g::select_hud_buffers_44160);
        m.call(g::wait_tof_glue);
        m.call(g::title_step_452d8);
        m.call(g::wait_tof_glue);
        m.call(g::frame_end_glue);
        const uint32_t t = m.u32(m.get(g::color_map) + os::kCmColorTable);
        for (uint32_t k = 0; k < 32; ++k) m.w16(t + 2 * k, m.u16(g::picture_palette + 2 * k));
        show_colour_table(m);
        if (!(m.get(g::sample_flags) & 0x80)) {
            m.call(g::play_engine_spool, {50});
            m.machine().idle_lines(6841);
        } else {
            m.machine().idle_lines(21893);
        }
        free_sprite0(m);
    }
    reuse_splash_planes();
    free_sprite0(m);
    if (m.get(g::gfx_base) != 0) m.call(g::close_library_glue, {m.get(g::gfx_base)});
    m.set(g::second_picture, load_picture(g::second_picture_name, g::picture_palette, g::second_header));
    m.set(g::third_picture, load_picture(g::third_picture_name, g::picture_palette, g::third_header));
    store_checksum(m, g::second_picture, g::second_header, g::picture_checksums + 4);
    store_checksum(m, g::third_picture, g::third_header, g::picture_checksums + 8);
    m.call(g::game_main);
}

}  // namespace

// ---- the picture-check constants ----

std::optional<uint16_t> picture_check_constant(uint32_t checksum_word) {
    Emu m;
    const uint32_t start = g::st_boot_check, end = start + kCheckScanBytes;
    for (uint32_t a = start; a + 8 <= end; a += 2) {
        const uint32_t op = m.u16(a);
        // CMPI.W #k,(xxx).L
        if (op == 0x0C79 && m.u32(a + 4) == checksum_word) return uint16_t(m.u16(a + 2));
        // MOVE.W (xxx).L,Dn, then CMPI.W #k,Dn or CMP.W #k,Dn
        if ((op & 0xF1FF) == 0x3039 && m.u32(a + 2) == checksum_word) {
            const uint32_t n = (op >> 9) & 7;
            const uint32_t next = m.u16(a + 6);
            if (next == (0x0C40 | n) || next == (0xB07C | n << 9)) return uint16_t(m.u16(a + 8));
        }
    }
    return std::nullopt;
}

bool picture_check_passes(uint32_t checksum_word) {
    Emu m;
    const std::optional<uint16_t> k = picture_check_constant(checksum_word);
    if (!k) {
        log_missing_constant(m, checksum_word);
        return true;
    }
    return m.u16(checksum_word) == *k;
}

VORN_NATIVE_C(g::main_, main_, kNoFlags);
VORN_NATIVE_C(g::delay, delay, kNoFlags);
VORN_NATIVE_C(g::close_workbench, close_workbench, kNoFlags);
VORN_NATIVE_C(g::reuse_splash_planes, reuse_splash_planes, kNoFlags);
VORN_NATIVE_C(g::load_picture, load_picture, kReturnsValue);

}  // namespace native
