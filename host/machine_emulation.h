#pragma once
// The front end's emulation over the real machine: amiga::Machine with the game's natives, the
// hi-res and OpenGL renderers and the world database's write-back. The program entry makes one;
// the front end sees only host::Emulation.
#include <memory>

#include "host/emulation.h"

namespace amiga {
class Machine;
}

namespace host {

class MachineEmulation final : public Emulation {
public:
    // Over a machine of its own.
    MachineEmulation();
    // Over a machine the caller keeps for as long as this lives.
    explicit MachineEmulation(amiga::Machine& machine);
    ~MachineEmulation() override;
    MachineEmulation(const MachineEmulation&) = delete;
    MachineEmulation& operator=(const MachineEmulation&) = delete;

    void configure(const MachineConfig& config) override;
    MachineConfig config() const override;
    bool boot(const std::string& data_path) override;
    std::vector<uint8_t> executable() const override;
    bool apply_world(const world::World& world, std::string& error) override;
    bool recompiled() const override;
    void collect_misses() override;
    const std::set<uint32_t>* misses() const override;

    int run(amiga::Host& host) override;
    std::atomic<bool>& quit_flag() override;
    void print_native_stats() override;

    m68k::Bus& memory() override;
    std::array<uint16_t, 16> colours() const override;

    void key_event(uint8_t raw_key, bool down) override;
    void mouse_move(int dx, int dy) override;
    void mouse_button(int button, bool down) override;
    bool mouse_held(int button) const override;
    void joy_state(bool up, bool down, bool left, bool right, bool fire) override;
    void analog_stick(float x, float y) override;
    void analog_stick_off() override;

    void set_hires_scale(int scale) override;
    void set_analog(bool on) override;
    void set_full_detail(bool on) override;
    void set_text_pace(bool on) override;

    void request_save(const std::string& path) override;
    void request_load(const std::string& path) override;
    std::string take_status() override;

    bool gl_init(void* (*get_proc)(const char*), std::function<void()> make_current, std::string& error) override;
    bool gl_ready() const override;
    bool gl_active() const override;
    void gl_set_enabled(bool enabled) override;

private:
    std::unique_ptr<amiga::Machine> own_;
    amiga::Machine& m_;
};

}  // namespace host
