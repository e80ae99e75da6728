#pragma once
// A stand-in for the emulation, which the front end's tests hand to the front end in place of the
// real machine: it records every input call, and its run loop delivers a known picture and tone
// each frame.
//
// Picture: eight vertical bars of 40 pixels in kBarColours; every key press (any raw key, down)
// toggles the picture to its inverse (each colour ^ 0xFFFFFF). Sound: 800 stereo frames a frame of
// a 1 kHz square wave, +/-8000, the same on both sides. boot() succeeds for any path that exists
// and prints the configuration it was given as one "fake: ..." line on standard error. It has no
// RAM of its own (a test may point `bus.ram` at a buffer); writes outside RAM are logged. It has
// no OpenGL renderer and no game to write an edited world into.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/emulation.h"
#include "m68k/bus.h"

namespace fake {

constexpr uint32_t kBarColours[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
constexpr unsigned kFramesPerPicture = 800;

// The picture of the fake's run loop, inverted or not.
std::vector<uint32_t> bars(bool inverted);
// The fake's sound for one frame, interleaved left/right.
std::vector<int16_t> tone_block(uint64_t frame_index);

// One write that reached the I/O handlers (outside RAM): address, value, width in bits.
struct IoWrite {
    uint32_t address = 0;
    uint32_t value = 0;
    int bits = 0;
    bool operator==(const IoWrite& o) const { return address == o.address && value == o.value && bits == o.bits; }
};

struct Log {
    std::vector<std::pair<int, bool>> keys;
    std::vector<IoWrite> io_writes;
    std::vector<std::pair<int, int>> moves;
    std::vector<std::pair<int, bool>> buttons;
    std::vector<std::array<bool, 5>> joys;
};
Log& log();
// What the disk's executable reads as (empty: no disk image).
std::vector<uint8_t>& disk_file();

// The fake's memory: what lies outside `ram` reads as 0 and logs its writes.
class Bus : public m68k::Bus {
public:
    uint8_t io_read8(uint32_t) override { return 0; }
    uint16_t io_read16(uint32_t) override { return 0; }
    void io_write8(uint32_t a, uint8_t v) override { log().io_writes.push_back({a, v, 8}); }
    void io_write16(uint32_t a, uint16_t v) override { log().io_writes.push_back({a, v, 16}); }
};

enum class StateOp { save, load };
struct StateRequest {
    StateOp op;
    std::string path;
};

class Machine final : public host::Emulation {
public:
    // What the front end set and did, for the tests to read and preset.
    host::MachineConfig configured;
    std::string data_path;
    Bus bus;
    bool mouse_left = false, mouse_right = false;
    int mouse_x = 0, mouse_y = 0;
    bool joy_up = false, joy_down = false, joy_left = false, joy_right = false, joy_fire = false;
    bool analog_active = false;
    float analog_x = 0.0f, analog_y = 0.0f;
    // The requests in the order made.
    std::vector<StateRequest> state_requests;
    // The text the next frame takes.
    std::string status;
    std::unique_ptr<std::set<uint32_t>> missed;
    uint64_t frame_count = 0;
    // Ends the run at the next frame.
    std::atomic<bool> quit = false;

    void configure(const host::MachineConfig& config) override;
    host::MachineConfig config() const override { return configured; }
    bool boot(const std::string& path) override;
    std::vector<uint8_t> executable() const override { return disk_file(); }
    bool apply_world(const world::World& world, std::string& error) override;
    bool recompiled() const override { return false; }
    void collect_misses() override { missed = std::make_unique<std::set<uint32_t>>(); }
    const std::set<uint32_t>* misses() const override { return missed.get(); }

    int run(amiga::Host& host) override;
    std::atomic<bool>& quit_flag() override { return quit; }
    void print_native_stats() override;

    m68k::Bus& memory() override { return bus; }
    std::array<uint16_t, 16> colours() const override { return {}; }

    void key_event(uint8_t raw_key, bool down) override;
    void mouse_move(int dx, int dy) override;
    void mouse_button(int button, bool down) override;
    bool mouse_held(int button) const override { return button == 0 ? mouse_left : mouse_right; }
    void joy_state(bool up, bool down, bool left, bool right, bool fire) override;
    void analog_stick(float x, float y) override;
    void analog_stick_off() override { analog_active = false; }

    void set_hires_scale(int scale) override { configured.hires_scale = scale < 0 ? 0 : scale > 8 ? 8 : scale; }
    void set_analog(bool on) override { configured.analog = on; }
    void set_full_detail(bool on) override { configured.full_detail = on; }
    void set_text_pace(bool on) override { configured.text_pace = on; }

    void request_save(const std::string& path) override { state_requests.push_back({StateOp::save, path}); }
    void request_load(const std::string& path) override { state_requests.push_back({StateOp::load, path}); }
    std::string take_status() override { return std::exchange(status, {}); }

    bool gl_init(void* (*get_proc)(const char*), std::function<void()> make_current, std::string& error) override;
    bool gl_ready() const override { return false; }
    bool gl_active() const override { return false; }
    void gl_set_enabled(bool) override {}
};

}  // namespace fake
