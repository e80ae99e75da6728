#pragma once
// The state routines on a kit machine with recorders at every game routine they call: the
// fixture that pokes memory, calls one state by address and reads back the next state, the
// message slots and the calls made.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/natives_kit.h"

namespace flow_states_test {

using natives_kit::Kit;
namespace g = native::game;

constexpr uint32_t kRecord = natives_kit::kScratch;        // the PilotLogRecord
constexpr uint32_t kFade = natives_kit::kScratch + 0x100;  // the fade target's 64 bytes

// Every game routine and not-yet-translated native the states call by address, and the
// natives of other files they reach, so each call is seen.
const uint32_t kRecorded[] = {
    // clang-format off
    g::screen_step_4492a, g::menu_entry_2d1e6, g::show_flight_log_393f6, g::mission2_setup_3dc7c,
    g::mission125_setup_3dc86, g::briefing_3db54, g::aircraft_reset_2d560, g::view_reset_2e662, g::play_sample,
    g::turbine_sound, g::engine_sound_b, g::afterburner_sound, g::play_ui_sound, g::delay, g::flight_reset_2d526,
    g::routine_36b88, g::flight_go_47d84, g::scene_update, g::sound_channel_6529c, g::load_flight_log,
    g::save_flight_log, g::reset_flight_log, g::mission_setup_3cf0e, g::xform_2d452,
    // clang-format on
};

struct Poke {
    uint32_t addr;
    int size;
    uint32_t value;
};

class States : public testing::Test {
protected:
    States() {
        for (uint32_t a : kRecorded) kit.record(a);
        kit.record(g::flight_message_395dc).results = {0};
        g::set(m, g::pilot_log, kRecord);
        g::set(m, g::fade_target, kFade);
        // The timer device for the system time the flight states read.
        kit.put_str(natives_kit::kScratch + 0x200, "timer.device");
        native::call_c(g::open_device_glue, {natives_kit::kScratch + 0x200, 1, g::timer_request, 0});
    }
    void poke(const std::vector<Poke>& ps) {
        for (const Poke& p : ps) {
            if (p.size == 1) m.write8(p.addr, uint8_t(p.value));
            else if (p.size == 2) m.write16(p.addr, uint16_t(p.value));
            else m.write32(p.addr, p.value);
        }
    }
    void expect(const std::vector<Poke>& ps) {
        for (const Poke& p : ps) {
            const uint32_t got = p.size == 1 ? m.read8(p.addr) : p.size == 2 ? m.read16(p.addr) : m.read32(p.addr);
            EXPECT_EQ(got, p.value) << "at $" << std::hex << p.addr;
        }
    }
    // Calls the state at its address with the current state set to it, as run_game_state does.
    uint32_t run(uint32_t state) {
        g::set(m, g::current_state, state);
        first_call_ = kit.calls().size();
        native::call_c(state);
        return g::get(m, g::current_state);
    }
    std::vector<uint32_t> called() const {
        std::vector<uint32_t> out;
        for (size_t i = first_call_; i < kit.calls().size(); ++i) out.push_back(kit.calls()[i].addr);
        return out;
    }
    std::vector<uint16_t> slots(int n) const {
        std::vector<uint16_t> out;
        for (int k = 0; k < n; ++k) out.push_back(m.read16(g::message_slots + 2 * uint32_t(k)));
        return out;
    }
    void fill_slots(uint16_t v, int n = 12) {
        for (int k = 0; k < n; ++k) m.write16(g::message_slots + 2 * uint32_t(k), v);
    }
    Kit kit;
    amiga::Machine& m = kit.m;
    size_t first_call_ = 0;
};

using Calls = std::vector<uint32_t>;

}  // namespace flow_states_test
