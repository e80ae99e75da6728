#include "fake_machine.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "amiga/adf.h"
#include "amiga/hle.h"
#include "amiga/machine.h"

namespace fake {

std::vector<uint32_t> bars(bool inverted) {
    std::vector<uint32_t> px(320 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            px[size_t(y) * 320 + size_t(x)] = kBarColours[x / 40] ^ (inverted ? 0xFFFFFFu : 0u);
    return px;
}

std::vector<int16_t> tone_block(uint64_t frame_index) {
    std::vector<int16_t> s(kFramesPerPicture * 2);
    for (unsigned i = 0; i < kFramesPerPicture; ++i) {
        const uint64_t n = frame_index * kFramesPerPicture + i;
        const int16_t v = (n / 24) % 2 ? int16_t(-8000) : int16_t(8000);
        s[2 * i] = v;
        s[2 * i + 1] = v;
    }
    return s;
}

Log& log() {
    static Log l;
    return l;
}

std::vector<uint8_t>& disk_file() {
    static std::vector<uint8_t> bytes;
    return bytes;
}

namespace {
bool g_inverted = false;
}

}  // namespace fake

namespace amiga {

Machine::Machine() {}

Machine::~Machine() { delete misses; }

uint8_t Machine::io_read8(uint32_t) { return 0; }
uint16_t Machine::io_read16(uint32_t) { return 0; }
void Machine::io_write8(uint32_t a, uint8_t v) { fake::log().io_writes.push_back({a, v, 8}); }
void Machine::io_write16(uint32_t a, uint16_t v) { fake::log().io_writes.push_back({a, v, 16}); }

void Machine::set_hires_scale(int n) { hires_scale = n < 0 ? 0 : n > 8 ? 8 : n; }

bool Machine::boot(const std::string& path) {
    data_path = path;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(),
                     ec ? ec.message().c_str() : "No such file or directory");
        return false;
    }
    std::fprintf(stderr,
                 "fake: data=%s save=%s cycles_per_line=%lld det=%d hires=%d native=%d verbose=%d trace=%d analog=%d "
                 "full_detail=%d text_pace=%d recomp=%d vbl=%d ram_hash=%d ram_dump=%llu:%s coverage=%s\n",
                 path.c_str(), save_dir.c_str(), (long long)cycles_per_line, det_timing ? 1 : 0, hires_scale,
                 native_mode, verbose ? 1 : 0, trace ? 1 : 0, analog ? 1 : 0, full_detail ? 1 : 0, text_pace ? 1 : 0,
                 use_recomp ? 1 : 0, vbl_time ? 1 : 0, ram_hash_interval, (unsigned long long)ram_dump_frame,
                 ram_dump_path.c_str(), coverage_path.c_str());
    return true;
}

std::vector<uint8_t> Machine::disk_read(const std::string&) const { return fake::disk_file(); }

// No RAM to carve: an edited world that needs memory fails as on a full machine.
uint32_t Machine::reserve_top(uint32_t) { return 0; }

int Machine::run() {
    if (misses) *misses = {0x3abcd, 0x20010, 0x20000};
    try {
        for (uint64_t f = 0; f < 1000000 && !quit; ++f) {
            frame_buffer = fake::bars(fake::g_inverted);
            frame_count = f + 1;
            if (host) host->frame(frame_buffer.data());
            const std::vector<int16_t> s = fake::tone_block(f);
            if (host) host->audio(s.data(), unsigned(s.size() / 2));
        }
    } catch (const QuitRequested&) {
    }
    return exit_code;
}

void Machine::print_native_stats() { std::fprintf(stderr, "fake: native statistics\n"); }

void Machine::mouse_move(int dx, int dy) {
    mouse_x = (mouse_x + dx) & 0xFF;
    mouse_y = (mouse_y + dy) & 0xFF;
    fake::log().moves.push_back({dx, dy});
}

void Machine::mouse_button(int button, bool down) {
    (button == 0 ? mouse_left : mouse_right) = down;
    fake::log().buttons.push_back({button, down});
}

void Machine::joy_state(bool up, bool down, bool left, bool right, bool fire) {
    joy_up = up;
    joy_down = down;
    joy_left = left;
    joy_right = right;
    joy_fire = fire;
    fake::log().joys.push_back({up, down, left, right, fire});
}

void Machine::key_event(uint8_t raw_key, bool down) {
    fake::log().keys.push_back({raw_key, down});
    if (down) fake::g_inverted = !fake::g_inverted;
}

}  // namespace amiga
