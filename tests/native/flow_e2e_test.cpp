// The game's one-time initialisation over the device natives and the OS glue, then input from
// the machine's entry points through the OS emulation's keyboard and gameport reads, poll_input
// and game_frame to the game's key handler, the fire bits and the player's control byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "amiga/hle.h"
#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/frame_driver.h"
#include "tests/fixtures/natives_kit.h"

namespace {

using natives_kit::Kit;
namespace g = native::game;

constexpr uint32_t kState = natives_kit::kScratch;
constexpr uint32_t kKeyPort = natives_kit::kScratch + 0x100;
constexpr uint32_t kKeyReq = natives_kit::kScratch + 0x140;
constexpr uint32_t kLog = natives_kit::kScratch + 0x200;

class EndToEnd : public testing::Test {
protected:
    EndToEnd() {
        kit.put_str(g::keyboard_device_name, "keyboard.device");
        kit.put_str(g::gameport_device_name, "gameport.device");
        kit.put_str(g::timer_device_name, "timer.device");
        g::set(m, g::keyboard_port, kKeyPort);
        g::set(m, g::keyboard_request, kKeyReq);
        g::set(m, g::pilot_log, kLog);
        m.write16(kLog + 2, 0x0004);
        kit.record(g::set_task_pri_stub);
        kit.record(g::init_397e8);
        kit.record(g::load_flight_effects);
        // The game's vertical-blank server, which init_mouse installs.
        kit.rts(g::mouse_server_code);
        for (uint32_t a : fixtures::kFrameDriverCalls) kit.record(a);
        for (uint32_t a : {g::refresh_airspeed_limits_399f6, g::use_input_2d984}) kit.record(a);
        kit.value(g::draw_order_3add8, 0);
        kit.record(g::key_handler_2dad0);
        kit.record(kState);
    }

    void frame() {
        // A frame end hands queued events to the pending reads; then the game's frame.
        m.idle_lines(amiga::Machine::kLinesPerFrame);
        native::call_c(g::game_frame);
    }
    std::vector<uint32_t> keys() {
        std::vector<uint32_t> out;
        for (const auto& c : kit.record(g::key_handler_2dad0).calls) out.push_back(c.arg(0));
        return out;
    }

    Kit kit;
    amiga::Machine& m = kit.m;
};

TEST_F(EndToEnd, InitGameOpensTheDevicesAndNamesTheFirstState) {
    g::set(m, g::input_mode, 3);
    native::call_c(g::init_game);
    EXPECT_EQ(g::get(m, g::current_state), g::st_boot_check);
    EXPECT_EQ(g::get(m, g::input_mode), 0);
    EXPECT_EQ(g::get(m, g::pilot_rank), 4);
    EXPECT_EQ(g::get(m, g::pilot_rank_copy), 4);
    EXPECT_EQ(g::get(m, g::driver_word_65732), 0xFFFC) << "the display state is reset";
    // The task priority of the task the lookup found.
    natives_kit::Recorder& pri = kit.record(g::set_task_pri_stub);
    ASSERT_EQ(pri.calls.size(), 1u);
    EXPECT_EQ(pri.calls[0].arg(0), native::call_c(g::find_task_glue, {g::task_name_2a410}));
    EXPECT_EQ(pri.calls[0].arg(1), uint32_t(-128));
    EXPECT_EQ(kit.record(g::init_397e8).calls.size(), 1u);
    EXPECT_EQ(kit.record(g::load_flight_effects).calls.size(), 1u);
    // Both event reads are outstanding, the mouse limits set.
    EXPECT_EQ(m.hle->kbd_reads.size(), 1u);
    EXPECT_EQ(m.hle->gameport_reads.size(), 1u);
    EXPECT_EQ(m.read16(g::mouse_limits), uint16_t(-960));
    EXPECT_EQ(m.read16(g::mouse_limits + 6), 960);
}

TEST_F(EndToEnd, KeysFireAndStickReachTheGame) {
    native::call_c(g::init_game);
    g::set(m, g::current_state, kState);
    g::set(m, g::in_flight_flag, 1);
    m.write8(g::object_step_countdown.addr, 0xFF);
    // Neither wait nor latch: the gathered fire bits stay where the press put them.
    g::set(m, g::input_mode, 4);
    g::set(m, g::shot_sound_off, 1);
    g::set(m, g::player_weapon, 0x21);

    frame();
    EXPECT_TRUE(keys().empty());

    // A key press and its release, delivered one per frame end to the read restarted after each.
    m.key_event(0x45, true);
    m.key_event(0x45, false);
    frame();
    frame();
    EXPECT_EQ(keys(), (std::vector<uint32_t>{0x45, 0xC5}));
    EXPECT_EQ(m.hle->kbd_reads.size(), 1u) << "the read is outstanding again";

    // Fire: the press sets bit 2 of the gathered byte and requests a launch.
    m.joy_state(false, false, false, false, true);
    frame();
    EXPECT_EQ(m.read8(g::gathered_input) & 0x04, 0x04);
    EXPECT_EQ(g::get(m, g::fire_launch_request), 1);
    m.joy_state(false, false, false, false, false);
    frame();
    EXPECT_EQ(m.read8(g::gathered_input) & 0x08, 0x08);

    // The stick held up, then released: the control bits follow, the release goes out once.
    g::set(m, g::player_controls, 0xC1);
    m.joy_state(true, false, false, false, false);
    frame();
    frame();
    EXPECT_EQ(g::get(m, g::player_controls), 0xD1);
    EXPECT_EQ(g::get(m, g::stick_v_held), 1);
    m.joy_state(false, false, false, false, false);
    frame();
    EXPECT_EQ(g::get(m, g::player_controls), 0xC1);
    EXPECT_EQ(g::get(m, g::stick_v_held), 0);
    g::set(m, g::pan_control, 0x77);
    frame();
    EXPECT_EQ(g::get(m, g::pan_control), 0x77);
}

}  // namespace
