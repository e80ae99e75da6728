// The game's one-time initialisation over the device natives and the OS glue, then input from
// the machine's entry points through the OS emulation's keyboard and gameport reads, poll_input
// and game_frame to the game's key handler, the fire bits and the player's control byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "amiga/hle.h"
#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/natives_kit.h"

namespace {

using natives_kit::Kit;
namespace g = native::game;

constexpr uint32_t kState = natives_kit::kScratch;
constexpr uint32_t kKeyPort = natives_kit::kScratch + 0x100;
constexpr uint32_t kKeyReq = natives_kit::kScratch + 0x140;
constexpr uint32_t kLog = natives_kit::kScratch + 0x200;
constexpr uint32_t kSetTaskPri = 0x69120;

// Every game routine the frame driver calls by address, as a bare recorder.
const uint32_t kFrameRoutines[] = {
    0x241F0, 0x3A312, 0x2F596, 0x3A310, 0x4217C, 0x2F4A6, 0x39A54, 0x243FA, 0x2F7B8, 0x39B06, 0x39DD0, 0x42F48,
    0x3F284, 0x43306, 0x2FA90, 0x3C1BC, 0x272E4, 0x2FC14, 0x23D54, 0x24AA8, 0x46B50, 0x46C1E, 0x46ABA, 0x46EF2,
    0x45368, 0x455BA, 0x45E2A, 0x47EC0, 0x45D2E, 0x45B7C, 0x46D7C, 0x46D2E, 0x4551C, 0x44C42, 0x474AC, 0x45604,
    0x46DD6, 0x46E64, 0x466D0, 0x45938, 0x46668, 0x45760, 0x2439A, 0x46B4E, 0x3FD48, 0x3987E, 0x399F6, 0x4418A,
    0x3FBA6, 0x440A4, 0x4677A, 0x478F2, 0x69528, 0x2D984,
};

class EndToEnd : public testing::Test {
protected:
    EndToEnd() {
        kit.put_str(g::keyboard_device_name, "keyboard.device");
        kit.put_str(g::gameport_device_name, "gameport.device");
        kit.put_str(g::timer_device_name, "timer.device");
        g::set(m, g::keyboard_port, kKeyPort);
        g::set(m, g::keyboard_request, kKeyReq);
        m.write32(g::pilot_log, kLog);
        m.write16(kLog + 2, 0x0004);
        kit.record(kSetTaskPri);
        kit.record(g::init_397e8);
        kit.record(g::load_flight_effects);
        // The game's vertical-blank server, which init_mouse installs.
        kit.rts(g::mouse_server_code);
        for (uint32_t a : kFrameRoutines) kit.record(a);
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
    m.write8(g::input_mode, 3);
    native::call_c(g::init_game);
    EXPECT_EQ(m.read32(g::current_state), g::st_boot_check);
    EXPECT_EQ(m.read8(g::input_mode), 0);
    EXPECT_EQ(m.read8(g::pilot_rank), 4);
    EXPECT_EQ(m.read8(g::pilot_rank_copy), 4);
    EXPECT_EQ(g::get(m, g::driver_word_65732), 0xFFFC) << "the display state is reset";
    // The task priority of the task the lookup found.
    natives_kit::Recorder& pri = kit.record(kSetTaskPri);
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
    m.write32(g::current_state, kState);
    m.write8(g::in_flight_flag, 1);
    m.write8(g::arm_countdown_5ab2f, 0xFF);
    // Neither wait nor latch: the gathered fire bits stay where the press put them.
    m.write8(g::input_mode, 4);
    m.write8(g::shot_sound_off, 1);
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
    m.write8(g::pan_control, 0x77);
    frame();
    EXPECT_EQ(m.read8(g::pan_control), 0x77);
}

}  // namespace
