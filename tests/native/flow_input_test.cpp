// Input polling over recorders at the game's GetMsg and SendIO glue, its key handler and its
// routine that uses up latched input; mouse buttons and joystick through the chip registers.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/natives_kit.h"

namespace {

using natives_kit::Kit;
namespace g = native::game;

constexpr uint32_t kKeyPort = natives_kit::kScratch;
constexpr uint32_t kKeyReq = natives_kit::kScratch + 0x40;
constexpr uint32_t kKeyEvent = natives_kit::kScratch + 0x80;
constexpr uint32_t kPadPort = natives_kit::kScratch + 0x100;
constexpr uint32_t kPadReq = natives_kit::kScratch + 0x140;
constexpr uint32_t kPadEvent = natives_kit::kScratch + 0x180;

// The two event ports: each GetMsg takes the next queued code into its event word.
class Input : public testing::Test {
protected:
    Input() {
        g::set(m, g::keyboard_port, kKeyPort);
        g::set(m, g::keyboard_request, kKeyReq);
        g::set(m, g::keyboard_event, kKeyEvent);
        g::set(m, g::gameport_port, kPadPort);
        g::set(m, g::gameport_request, kPadReq);
        g::set(m, g::gameport_event, kPadEvent);
        g::set(m, g::button_byte, 0x40);
        natives_kit::Recorder& get = kit.record(g::get_msg_glue);
        get.keep_d0 = true;
        get.action = [this](const natives_kit::Call& c) {
            std::deque<uint16_t>& q = c.arg(0) == kKeyPort ? keys : pad;
            const uint32_t ev = c.arg(0) == kKeyPort ? kKeyEvent : kPadEvent;
            if (c.arg(0) == kKeyPort) ++key_gets;
            if (q.empty()) {
                m.cpu.d[0] = 0;
                return;
            }
            m.write16(ev + 6, q.front());
            q.pop_front();
            m.cpu.d[0] = 0x6E000;  // a message
        };
        kit.record(g::send_io_glue);
        kit.record(g::key_handler_2dad0);
    }

    std::vector<uint32_t> handled() {
        std::vector<uint32_t> out;
        for (const auto& c : kit.record(g::key_handler_2dad0).calls) out.push_back(c.arg(0));
        return out;
    }
    std::vector<uint32_t> restarted() {
        std::vector<uint32_t> out;
        for (const auto& c : kit.record(g::send_io_glue).calls) out.push_back(c.arg(0));
        return out;
    }
    void poll() { native::call_c(g::poll_input); }

    Kit kit;
    amiga::Machine& m = kit.m;
    std::deque<uint16_t> keys, pad;
    int key_gets = 0;
};

TEST_F(Input, MouseButtonsFromTheButtonByteAndPotgor) {
    struct Case {
        uint8_t byte;
        bool right;
        uint32_t want;
    } cases[] = {{0x00, true, 3}, {0x40, false, 0}, {0xBF, false, 1}, {0x40, true, 2}};
    for (const Case& c : cases) {
        g::set(m, g::button_byte, c.byte);
        m.mouse_button(1, c.right);
        m.cpu.d[0] = 0xFFFFFFFF;
        EXPECT_EQ(native::call_c(g::mouse_buttons), c.want) << int(c.byte) << " " << c.right;
    }
}

TEST_F(Input, ButtonChangesAreLatchedAndTheChordGivesACommand) {
    g::set(m, g::player_present, 1);
    g::set(m, g::engine_upkeep, 1);
    g::set(m, g::buttons_seen, 0);
    g::set(m, g::buttons_latched, 0x5555);

    // Unchanged buttons: neither word is touched.
    poll();
    EXPECT_EQ(g::get(m, g::buttons_latched), 0x5555);

    // Both buttons: a command by the player's flags, and the latch used up.
    g::set(m, g::button_byte, 0x00);
    m.mouse_button(1, true);
    g::set(m, g::player_flags, 0x0008);
    poll();
    EXPECT_EQ(g::get(m, g::buttons_seen), 3);
    EXPECT_EQ(g::get(m, g::buttons_latched), 0);
    EXPECT_EQ(g::get(m, g::engine_byte), 119);

    struct Case {
        uint16_t flags;
        uint8_t b43;
        uint8_t command;
    } cases[] = {{0, 120, 121}, {0, 119, 0x77}, {0, 0x80, 0x77}};
    for (const Case& c : cases) {
        g::set(m, g::buttons_seen, 0);
        g::set(m, g::engine_byte, 0x77);
        g::set(m, g::player_flags, c.flags);
        m.write8(g::player_byte_43.addr, c.b43);
        poll();
        EXPECT_EQ(g::get(m, g::engine_byte), c.command) << int(c.b43);
        EXPECT_EQ(g::get(m, g::buttons_latched), 0);
    }

    // Mouse mode off: the change is latched and kept.
    g::set(m, g::buttons_seen, 0);
    g::set(m, g::engine_upkeep, 0);
    poll();
    EXPECT_EQ(g::get(m, g::buttons_latched), 3);
    // The chord check on its own.
    g::set(m, g::engine_upkeep, 1);
    g::set(m, g::player_flags, 0x0008);
    native::call_c(g::mouse_chord_check);
    EXPECT_EQ(g::get(m, g::buttons_latched), 0);
    EXPECT_EQ(g::get(m, g::engine_byte), 119);
}

TEST_F(Input, KeysReachTheHandlerAndDroppedKeysEndThePoll) {
    keys = {0x45, 0x78, 0x20};
    poll();
    EXPECT_EQ(handled(), (std::vector<uint32_t>{0x45}));
    EXPECT_EQ(restarted(), (std::vector<uint32_t>{kKeyReq, kKeyReq}));
    EXPECT_EQ(m.read16(kKeyEvent + 6), 0);
    poll();
    EXPECT_EQ(handled(), (std::vector<uint32_t>{0x45, 0x20}));

    // A release code goes to the handler zero-extended; 0 and 0xF5 are dropped.
    keys = {0xC5, 0x00};
    poll();
    keys = {0xF5};
    poll();
    EXPECT_EQ(handled(), (std::vector<uint32_t>{0x45, 0x20, 0xC5}));
}

TEST_F(Input, PendingKey) {
    // 0xFF pending: the loop stops without reading the keyboard port.
    keys = {0x33};
    g::set(m, g::pending_key_flag, 1);
    m.write16(g::pending_key, 0x12FF);
    poll();
    EXPECT_EQ(key_gets, 0);
    EXPECT_TRUE(handled().empty());
    EXPECT_EQ(g::get(m, g::pending_key_flag), 0);
    // A pending key is handled and the port read after it.
    g::set(m, g::pending_key_flag, 1);
    m.write16(g::pending_key, 0x0044);
    poll();
    EXPECT_EQ(handled(), (std::vector<uint32_t>{0x44, 0x33}));
}

TEST_F(Input, KeyReadersWriteOnlyTheirPartOfD0) {
    // The result replaces only the low word (byte) of D0 as the calls left it: the entry value
    // on the pending path, the message address from GetMsg (SendIO keeping D0) otherwise.
    kit.record(g::send_io_glue).keep_d0 = true;
    struct Case {
        const char* name;
        uint32_t addr;
        uint16_t pending;  // 0: none
        std::vector<uint16_t> queue;
        uint32_t want;
    } cases[] = {
        {"rawkey: empty port", g::read_rawkey, 0, {}, 0x000000FF},
        {"rawkey: a key", g::read_rawkey, 0, {0x0045}, 0x00060045},
        {"rawkey: a release sign-extends", g::read_rawkey, 0, {0x00C5}, 0x0006FFC5},
        {"rawkey: a dropped code", g::read_rawkey, 0, {0x0078}, 0x000600FF},
        {"rawkey: the pending word", g::read_rawkey, 1, {0x0045}, 0x1234ABCD},
        {"key byte: empty port", g::fetch_key_byte, 0, {}, 0x00000000},
        {"key byte: the low byte of the code", g::fetch_key_byte, 0, {0x01F5}, 0x0006E0F5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keys.assign(c.queue.begin(), c.queue.end());
        g::set(m, g::pending_key_flag, c.pending);
        m.write16(g::pending_key, 0xABCD);
        m.write16(kKeyEvent + 6, 0x5555);
        m.cpu.d[0] = 0x12345678;
        EXPECT_EQ(native::call_c(c.addr), c.want);
        EXPECT_EQ(g::get(m, g::pending_key_flag), 0);
        if (!c.queue.empty() && !c.pending) {
            EXPECT_EQ(m.read16(kKeyEvent + 6), 0);
        }
    }
}

TEST_F(Input, InputModesLatchAndWait) {
    struct Case {
        uint8_t mode;
        int clear_on;     // the call of $2D984 that clears the latched words
        int calls;        // calls of $2D984
        uint16_t l1, l2;  // latched words afterwards
        uint16_t g1, g2;  // gathered words afterwards
    } cases[] = {
        {0, 0, 0, 0x1111, 0x2222, 0, 0},           {1, 3, 3, 0, 0x2222, 0x1111, 0},
        {2, 2, 2, 0, 0x00EE, 0x1111, 0x2222},      {3, 4, 4, 0, 0, 0x1111, 0x2222},
        {4, 1, 0, 0x00DD, 0x00EE, 0x1111, 0x2222},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        natives_kit::Recorder& use = kit.record(g::use_input_2d984);
        use.calls.clear();
        use.action = [this, &c, &use](const natives_kit::Call&) {
            if (int(use.calls.size()) == c.clear_on) {
                m.write16(g::latched_input, 0);
                if (c.mode != 2) m.write16(g::latched_input + 2, 0);
            }
        };
        g::set(m, g::input_mode, c.mode);
        m.write16(g::latched_input, 0x00DD);
        m.write16(g::latched_input + 2, 0x00EE);
        m.write16(g::gathered_input, 0x1111);
        m.write16(g::gathered_input + 2, 0x2222);
        poll();
        EXPECT_EQ(int(use.calls.size()), c.calls);
        EXPECT_EQ(m.read16(g::latched_input), c.l1);
        EXPECT_EQ(m.read16(g::latched_input + 2), c.l2);
        EXPECT_EQ(m.read16(g::gathered_input), c.g1);
        EXPECT_EQ(m.read16(g::gathered_input + 2), c.g2);
    }
}

TEST_F(Input, AWaitThatNeverEndsStopsOnQuitWithinAFrame) {
    // The game routine as a bare RTS that never uses the input up; the host asks to quit at the
    // next frame end.
    kit.rts(g::use_input_2d984);
    kit::RecordingHost host(&m);
    m.host = &host;
    host.on_frame = [this](int) { m.quit = true; };
    g::set(m, g::input_mode, 3);
    m.write16(g::latched_input + 2, 1);
    const uint64_t frames = m.frame_count;
    EXPECT_THROW(poll(), amiga::QuitRequested);
    EXPECT_LE(m.frame_count, frames + 1);
    m.host = nullptr;
}

TEST_F(Input, GameportFireAndStick) {
    // Fire pressed with a missile selected, then released.
    g::set(m, g::player_weapon, 0x21);
    pad = {0x68};
    poll();
    EXPECT_EQ(g::get(m, g::fire_launch_request), 1);
    EXPECT_EQ(restarted(), (std::vector<uint32_t>{kPadReq}));
    EXPECT_EQ(m.read16(kPadEvent + 6), 0);
    // The press was gathered and latched for the frame (mode 0).
    EXPECT_EQ(m.read8(g::latched_input), 0x04);
    g::set(m, g::trigger_word, 0xFFFF);
    pad = {0xE8};
    poll();
    EXPECT_EQ(m.read8(g::latched_input), 0x08);
    EXPECT_EQ(g::get(m, g::trigger_word), 0xFFF7);
    // The gun: the trigger bit while it fires.
    pad = {0x68};
    g::set(m, g::player_weapon, 0x12);
    poll();
    EXPECT_EQ(g::get(m, g::trigger_word), 0xFFFF);
    // Any other code only restarts the read; an empty port clears $5AB25.
    g::set(m, g::gameport_idle, 7);
    pad = {0x10};
    poll();
    EXPECT_EQ(g::get(m, g::gameport_idle), 7);
    EXPECT_EQ(restarted().size(), 4u);
    poll();
    EXPECT_EQ(g::get(m, g::gameport_idle), 0);
}

// Without a gameport (never opened, or given back) the poll is that of an empty port: GetMsg is
// not asked about port 0, so a queued press stays where it is, but $5AB25 is cleared and the
// stick, read from JOY1DAT, is sent as ever.
TEST_F(Input, APollWithoutAGameportSamplesTheJoystick) {
    g::set(m, g::gameport_port, 0);
    g::set(m, g::player_weapon, 0x21);
    pad = {0x68};
    g::set(m, g::gameport_idle, 7);
    g::set(m, g::pan_control, 0x77);
    m.joy_state(false, true, false, false, false);
    poll();
    for (const auto& c : kit.record(g::get_msg_glue).calls) EXPECT_EQ(c.arg(0), kKeyPort);
    EXPECT_EQ(pad.size(), 1u);
    EXPECT_TRUE(restarted().empty());
    EXPECT_EQ(g::get(m, g::fire_launch_request), 0);
    EXPECT_EQ(g::get(m, g::gameport_idle), 0);
    EXPECT_EQ(g::get(m, g::joy_sample), 0x0001);
    EXPECT_EQ(g::get(m, g::pan_control), 32);
}

TEST_F(Input, JoystickSamples) {
    struct Case {
        bool up, down, left, right;
        uint16_t joy1dat;
        uint8_t v_sent, h_sent;  // 0x77: not sent
    } cases[] = {
        {true, false, false, false, 0x0100, 16, 0x77},
        {false, true, false, false, 0x0001, 32, 0x77},
        {false, false, true, false, 0x0300, 0x77, 8},
        {false, false, false, true, 0x0003, 0x77, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joy1dat);
        m.joy_state(c.up, c.down, c.left, c.right, false);
        g::set(m, g::stick_v_held, 0);
        g::set(m, g::stick_h_held, 0);
        g::set(m, g::pan_control, 0x77);
        g::set(m, g::heading_control, 0x77);
        native::call_c(g::sample_joystick);
        EXPECT_EQ(g::get(m, g::joy_sample), c.joy1dat);
        EXPECT_EQ(g::get(m, g::pan_control), c.v_sent);
        EXPECT_EQ(g::get(m, g::heading_control), c.h_sent);
    }
}

TEST_F(Input, AHeldStickIsSentEveryFrameAndItsReleaseOnce) {
    g::set(m, g::shot_sound_off, 1);
    g::set(m, g::player_controls, 0xC3);
    m.joy_state(false, true, false, false, false);
    for (int i = 0; i < 3; ++i) {
        g::set(m, g::pan_control, 0x77);
        poll();
        EXPECT_EQ(g::get(m, g::pan_control), 32) << i;
        EXPECT_EQ(g::get(m, g::player_controls), 0xE3);
    }
    m.joy_state(false, false, false, false, false);
    poll();
    EXPECT_EQ(g::get(m, g::pan_control), 0);
    EXPECT_EQ(g::get(m, g::player_controls), 0xC3);
    EXPECT_EQ(g::get(m, g::stick_v_held), 0);
    g::set(m, g::pan_control, 0x77);
    poll();
    EXPECT_EQ(g::get(m, g::pan_control), 0x77) << "the release is sent once";
}

}  // namespace
