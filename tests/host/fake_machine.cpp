/*
 * Plays the part of the emulation with computed output: after a boot with an existing path, run()
 * hands the host one picture and one block of sound per frame until it is told to quit. The input
 * methods keep the latest state in the machine and, except for the analog stick, append each call
 * to the log. That log, the disk file and the picture's inversion belong to the process rather
 * than to one Machine, so they carry over from one instance to the next.
 */
#include "fake_machine.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "amiga/host.h"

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
        // Samples are counted across the whole run because 800 is not a multiple of the 48-sample
        // period: frame 1 starts at n = 800, where 800 / 24 = 33 is odd, so it goes on at -8000
        // without a break in the wave.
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

void Machine::configure(const host::MachineConfig& config) {
    configured = config;
    // Must follow the copy, which brings in the scale unclamped: 12 becomes 8 here, and -1 becomes
    // 0.
    set_hires_scale(config.hires_scale);
}

bool Machine::boot(const std::string& path) {
    data_path = path;
    std::error_code ec;
    // A missing file leaves ec clear, hence the fixed text below; ec is set when the lookup itself
    // fails.
    if (!std::filesystem::exists(path, ec)) {
        std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(),
                     ec ? ec.message().c_str() : "No such file or directory");
        return false;
    }
    const host::MachineConfig& c = configured;
    std::fprintf(stderr,
                 "fake: data=%s save=%s cycles_per_line=%lld det=%d hires=%d native=%d verbose=%d trace=%d analog=%d "
                 "full_detail=%d text_pace=%d recomp=%d vbl=%d ram_hash=%d ram_dump=%llu:%s coverage=%s\n",
                 path.c_str(), c.save_dir.c_str(), (long long)c.cycles_per_line, c.det_timing ? 1 : 0, c.hires_scale,
                 c.native_mode, c.verbose ? 1 : 0, c.trace ? 1 : 0, c.analog ? 1 : 0, c.full_detail ? 1 : 0,
                 c.text_pace ? 1 : 0, c.use_recomp ? 1 : 0, c.vbl_time ? 1 : 0, c.ram_hash_interval,
                 (unsigned long long)c.ram_dump_frame, c.ram_dump_path.c_str(), c.coverage_path.c_str());
    return true;
}

// No game in memory: an edited world has nothing to be written into.
bool Machine::apply_world(const world::World&, std::string& error) {
    error = "the stand-in machine has no game to write a world into";
    return false;
}

int Machine::run(amiga::Host& host) {
    // Filled only if collect_misses() came before the run; the set sorts the addresses, so 0x20000
    // is read back first.
    if (missed) *missed = {0x3abcd, 0x20010, 0x20000};
    try {
        // quit is tested between frames, so a frame under way still delivers its sound, while a
        // QuitRequested thrown by a host call ends the run at once.
        for (uint64_t f = 0; f < 1000000 && !quit; ++f) {
            const std::vector<uint32_t> picture = bars(g_inverted);
            frame_count = f + 1;
            host.frame(picture.data());
            const std::vector<int16_t> s = tone_block(f);
            host.audio(s.data(), unsigned(s.size() / 2));
        }
    } catch (const amiga::QuitRequested&) {
    }
    return 0;
}

void Machine::print_native_stats() { std::fprintf(stderr, "fake: native statistics\n"); }

void Machine::mouse_move(int dx, int dy) {
    // Wraps as an 8-bit counter: 250 + 10 gives 4, and 3 - 5 gives 254. The log keeps the raw
    // deltas.
    mouse_x = (mouse_x + dx) & 0xFF;
    mouse_y = (mouse_y + dy) & 0xFF;
    log().moves.push_back({dx, dy});
}

void Machine::mouse_button(int button, bool down) {
    (button == 0 ? mouse_left : mouse_right) = down;
    log().buttons.push_back({button, down});
}

void Machine::joy_state(bool up, bool down, bool left, bool right, bool fire) {
    joy_up = up;
    joy_down = down;
    joy_left = left;
    joy_right = right;
    joy_fire = fire;
    log().joys.push_back({up, down, left, right, fire});
}

void Machine::analog_stick(float x, float y) {
    analog_x = x;
    analog_y = y;
    analog_active = true;
}

void Machine::key_event(uint8_t raw_key, bool down) {
    log().keys.push_back({raw_key, down});
    // run() reads this flag as a frame starts, so a press made during one frame shows in the next.
    if (down) g_inverted = !g_inverted;
}

bool Machine::gl_init(void* (*)(const char*), std::function<void()>, std::string& error) {
    error = "the stand-in machine has no OpenGL renderer";
    return false;
}

}  // namespace fake
