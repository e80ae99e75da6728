// Message slots, fade palettes, hexadecimal text, and the flow's sound, flag, time and event
// routines, entered by address with their stack arguments; recorders stand in for the game
// routines they call.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "amiga/hle.h"
#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/natives_kit.h"

namespace {

using natives_kit::Kit;
namespace g = native::game;

// Scratch memory that the tests use in turn for text, colours, the pilot log and a device name;
// each test has its own kit, so nothing carries over.
constexpr uint32_t kBuf = natives_kit::kScratch;

// Gives each test a new machine with recorders. Natives are entered through call_c with their
// stack arguments, and results are read back from game memory or from the recorded calls.
class Flow : public testing::Test {
protected:
    // Lists the first argument of each recorded call to addr, in call order.
    std::vector<uint32_t> args0(uint32_t addr) {
        std::vector<uint32_t> out;
        for (const auto& c : kit.record(addr).calls) out.push_back(c.arg(0));
        return out;
    }
    Kit kit;
    // Must stay below kit: members are initialised in order of declaration, and this reference is
    // taken from kit.
    amiga::Machine& m = kit.m;
};

TEST_F(Flow, ClearMessagesResetsTheFirstTwoSlotsAndTheTextVariables) {
    ::kit::put_words(m, g::message_slots, {1, 2, 3});
    m.write32(g::text_origin, 0x1E0);
    // Nonzero beforehand, so that the zeros checked after the call must have been written by it.
    for (uint32_t a : {g::text_byte_5aabe.addr, g::text_flag_5aabb.addr, g::text_status.addr, g::text_byte_5ab69.addr})
        m.write8(a, 9);
    native::call_c(g::clear_messages);
    EXPECT_EQ(m.read16(g::message_slots), 0);
    EXPECT_EQ(m.read16(g::message_slots + 2), 0);
    EXPECT_EQ(m.read16(g::message_slots + 4), 3);
    EXPECT_EQ(m.read32(g::text_origin), 0x1B8u);
    for (uint32_t a : {g::text_byte_5aabe.addr, g::text_flag_5aabb.addr, g::text_status.addr, g::text_byte_5ab69.addr})
        EXPECT_EQ(m.read8(a), 0) << std::hex << a;
}

TEST_F(Flow, FadePalettesRaiseTheRequestBeforeOrAfterTheColours) {
    // A fade target that covers the request byte shows the order of the two steps.
    const uint32_t target = g::palette_request.addr - 0x3F;
    g::set(m, g::fade_target, target);
    for (uint32_t k = 0; k < 64; ++k) m.write8(kBuf + k, uint8_t(0x80 + k));
    native::call_c(g::load_fade_palette, {kBuf});
    EXPECT_EQ(m.read8(target), 0x80);
    EXPECT_EQ(m.read8(target + 0x3E), 0xBE);
    // The copy puts 0x80 + 0x3F = 0xBF into the request byte, so reading 2 means the request was
    // stored afterwards. For the clear the order is reversed, and the zero left there comes from
    // the palette.
    EXPECT_EQ(g::get(m, g::palette_request), 2) << "set after the copy";
    native::call_c(g::clear_fade_palette);
    EXPECT_EQ(m.read8(target), 0);
    EXPECT_EQ(g::get(m, g::palette_request), 0) << "set before the clear";
    // An ordinary target: 64 bytes and not one more.
    g::set(m, g::fade_target, kBuf + 0x100);
    // Sits just past the 64 bytes and must survive the copy.
    m.write8(kBuf + 0x140, 0x5A);
    native::call_c(g::load_fade_palette, {kBuf});
    EXPECT_EQ(m.read32(kBuf + 0x13C), 0xBCBDBEBFu);
    EXPECT_EQ(m.read8(kBuf + 0x140), 0x5A);
    EXPECT_EQ(g::get(m, g::palette_request), 2);
}

TEST_F(Flow, FormatHex) {
    // Digits go to dest + 1 onwards, right-aligned in width places with spaces for leading zeros,
    // and a zero value still shows one 0. Higher digits that don't fit are dropped, so 0x1234 in
    // one place gives 4. Only the low byte of width counts: 0x104 acts as 4, while 0 and 0xFF
    // write nothing.
    struct Case {
        uint32_t value, width;
        std::string want;  // bytes from dest, 'x' untouched
    } cases[] = {
        {0x00A5, 4, "x  A5x"},     {0, 4, "x   0x"},          {0x1234, 0, "xxxxxx"}, {0x1234, 1, "x4xxxx"},
        {0xBEEF, 0xFF, "xxxxxx"},  {0x0F0F, 0x104, "x F0Fx"}, {0x100, 3, "x100xx"},  {0xFEDCBA98, 8, "xFEDCBA98x"},
        {0x0000000A, 2, "x Axxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        for (uint32_t k = 0; k < 16; ++k) m.write8(kBuf + k, 'x');
        native::call_c(g::format_hex, {kBuf, c.value, c.width});
        std::string got;
        // Compares as many bytes as want holds, so its trailing x characters check that nothing is
        // written past the field.
        for (uint32_t k = 0; k < c.want.size(); ++k) got.push_back(char(m.read8(kBuf + k)));
        EXPECT_EQ(got, c.want);
    }
}

TEST_F(Flow, SoundPriorityTickOverEightFrames) {
    // The count runs 8 down to 1 and starts again, with level 4 at 6 and 5, 6 at 4 and 3, and 4 at
    // 2 and 1. Reaching 8 from 1 or 0x81 gives 134 for counts 8 and 7. Starts above the cycle
    // enter it at 8 with level 0 instead: 12 goes there directly, 11 by way of 10.
    struct Start {
        uint8_t from;
        std::vector<std::pair<uint8_t, uint8_t>> frames;  // (countdown, level) after each tick
    } starts[] = {
        {1, {{8, 134}, {7, 134}, {6, 4}, {5, 4}, {4, 6}, {3, 6}, {2, 4}, {1, 4}}},
        {5, {{4, 6}, {3, 6}, {2, 4}, {1, 4}, {8, 134}, {7, 134}, {6, 4}, {5, 4}}},
        {12, {{8, 0}, {7, 0}, {6, 4}, {5, 4}, {4, 6}, {3, 6}, {2, 4}, {1, 4}}},
        {11, {{10, 4}, {8, 0}, {7, 0}, {6, 4}, {5, 4}, {4, 6}, {3, 6}, {2, 4}}},
        {0x81, {{8, 134}, {7, 134}, {6, 4}, {5, 4}, {4, 6}, {3, 6}, {2, 4}, {1, 4}}},
    };
    for (const Start& s : starts) {
        SCOPED_TRACE(int(s.from));
        m.write8(g::sound_countdown.addr, s.from);
        // 0x55 is no level in the table, so the first tick must store one.
        g::set(m, g::sound_level, 0x55);
        // The ticks build on each other: each pair follows from the state the previous tick left.
        for (const auto& [count, level] : s.frames) {
            native::call_c(g::tick_sound_priority);
            EXPECT_EQ(m.read8(g::sound_countdown.addr), count);
            EXPECT_EQ(g::get(m, g::sound_level), level);
        }
    }
}

TEST_F(Flow, SoundChannelsAndEngineSpool) {
    kit.record(g::sound_channel_6529c);
    // Fills the four longs of the channel table, so clearing channel 2 at offset 8 can be told
    // from touching its neighbour at offset 4.
    for (uint32_t k = 0; k < 16; ++k) m.write8(g::channel_table + k, 0xEE);
    native::call_c(g::stop_sound_channel, {2});
    EXPECT_EQ(m.read32(g::channel_table + 8), 0u);
    EXPECT_EQ(m.read32(g::channel_table + 4), 0xEEEEEEEEu);
    native::call_c(g::stop_all_sounds);
    for (uint32_t ch = 0; ch < 4; ++ch) EXPECT_EQ(m.read32(g::channel_table + 4 * ch), 0u);
    // The leading 2 is from the single stop; 0 to 3 come from stopping all of them, in ascending
    // order.
    EXPECT_EQ(args0(g::sound_channel_6529c), (std::vector<uint32_t>{2, 0, 1, 2, 3}));

    natives_kit::Recorder& play = kit.record(g::play_sample);
    // 0xFB has every bit but bit 2 and plays nothing, while 0x04 has only that bit and plays both
    // samples. The argument 0x40 is handed on unchanged to each call.
    g::set(m, g::sample_flags_2, 0xFB);
    native::call_c(g::play_engine_spool, {0x40});
    EXPECT_TRUE(play.calls.empty());
    g::set(m, g::sample_flags_2, 0x04);
    native::call_c(g::play_engine_spool, {0x40});
    ASSERT_EQ(play.calls.size(), 2u);
    EXPECT_EQ(play.calls[0].arg(0), 35u);
    EXPECT_EQ(play.calls[0].arg(1), 0u);
    EXPECT_EQ(play.calls[0].arg(2), 0x40u);
    EXPECT_EQ(play.calls[1].arg(0), 36u);
    EXPECT_EQ(play.calls[1].arg(1), 1u);
    EXPECT_EQ(play.calls[1].arg(2), 0x40u);
}

TEST_F(Flow, FlagGroups) {
    // One pattern covers both flag groups, the bytes between them and one byte at either end, so a
    // loop that starts early or runs too long shows as a lost 0x5A.
    for (uint32_t a = 0x5AA7B; a <= g::log_disk_status; ++a) m.write8(a, 0x5A);
    native::call_c(g::set_sticky_true_flags);
    EXPECT_EQ(m.read8(0x5AA7B), 0x5A);
    for (uint32_t a = g::sticky_flags; a <= 0x5AA87; ++a) EXPECT_EQ(m.read8(a), 1) << std::hex << a;
    EXPECT_EQ(m.read8(g::gameplay_flags), 0x5A);
    native::call_c(g::clear_gameplay_flags);
    for (uint32_t a = g::gameplay_flags; a <= 0x5AABC; ++a) EXPECT_EQ(m.read8(a), 0) << std::hex << a;
    // The clear works on two separate ranges, and the bytes checked here and next lie outside them
    // and must keep their pattern.
    EXPECT_EQ(g::get(m, g::pilot_log_changed), 0x5A);
    EXPECT_EQ(m.read8(0x5ABB7), 0x5A);
    for (uint32_t a = g::gameplay_words; a <= 0x5AC1F; ++a) EXPECT_EQ(m.read8(a), 0) << std::hex << a;
    EXPECT_EQ(m.read8(g::log_disk_status), 0x5A);
}

TEST_F(Flow, FlightResetInFlightSystemsAndTextStreams) {
    kit.record(g::flight_reset_2d526);
    kit.record(g::routine_36b88);
    natives_kit::Recorder& stream = kit.record(g::text_stream_2fa90);
    g::set(m, g::outside_view, 1);
    g::set(m, g::aim_state, 1);
    native::call_c(g::begin_flight_reset);
    EXPECT_EQ(g::get(m, g::outside_view), 0);
    EXPECT_EQ(g::get(m, g::aim_state), 0);
    EXPECT_EQ(g::get(m, g::outside_volume_mode), 1);
    EXPECT_EQ(g::get(m, g::stick_apply), 1);

    g::set(m, g::command_state, 0x0101);
    // The actions run at the moment of each call, so they pin the order: the first routine still
    // sees 0x0101, and the second already sees bit 0x0800 added.
    kit.record(g::flight_reset_2d526).action = [this](const natives_kit::Call&) {
        EXPECT_EQ(g::get(m, g::command_state), 0x0101) << "before the flag";
    };
    kit.record(g::routine_36b88).action = [this](const natives_kit::Call&) {
        EXPECT_EQ(g::get(m, g::command_state), 0x0901) << "after the flag";
    };
    native::call_c(g::enable_inflight_systems);
    // flight_reset_2d526 appears twice because begin_flight_reset called it earlier in this test.
    EXPECT_EQ(kit.sequence(), (std::vector<uint32_t>{g::flight_reset_2d526, g::flight_reset_2d526, g::routine_36b88}));

    g::set(m, g::far_list_1_start, 0x1111);
    g::set(m, g::far_list_2_start, 0x2222);
    // Checks that side and list position are both in place before the stream starts. The 9 stored
    // below counts as nonzero, so if the left start left it there, this would expect 0x2222 and
    // not 0x1111.
    stream.action = [this](const natives_kit::Call&) {
        EXPECT_EQ(g::get(m, g::list_position), g::get(m, g::text_stream_side) ? 0x2222 : 0x1111);
    };
    g::set(m, g::text_stream_side, 9);
    native::call_c(g::start_text_stream_left);
    EXPECT_EQ(g::get(m, g::text_stream_side), 0);
    native::call_c(g::start_text_stream_right);
    EXPECT_EQ(g::get(m, g::text_stream_side), 1);
    EXPECT_EQ(stream.calls.size(), 2u);
}

TEST_F(Flow, DisplayResetEventsAndRank) {
    g::set(m, g::palette_request, 2);
    native::call_c(g::reset_display_state);
    EXPECT_EQ(g::get(m, g::driver_word_65732), 0xFFFC);
    EXPECT_EQ(g::get(m, g::palette_request), 0);
    const std::pair<uint32_t, uint8_t> bytes[] = {{g::log_read_mark.addr, 0},      {g::fade_level.addr, 15},
                                                  {g::fade_level_target.addr, 15}, {g::end_flag_5aba5.addr, 1},
                                                  {g::display_flag_5aacc.addr, 1}, {g::mission_mode_2.addr, 0x11}};
    for (const auto& [a, v] : bytes) EXPECT_EQ(m.read8(a), v) << std::hex << a;

    // An event is taken only while command_state has bit 0x0100; the first row lacks it and
    // nothing changes. Otherwise the low word of the code is stored and bit 0 is set. Bit 0x2000
    // of view_flags is cleared for 0x4021 but not for 0x4121, which differs only in bit 0x0100.
    struct Event {
        uint16_t flags_before;
        uint32_t code;
        uint16_t command, flags_after, flags2_after;
    } events[] = {
        {0x0000, 0x4821, 0x7777, 0x0000, 0xFFFF},     {0x0100, 0x4821, 0x4821, 0x0101, 0xDFFF},
        {0x0100, 0x4021, 0x4021, 0x0101, 0xDFFF},     {0x0100, 0x4121, 0x4121, 0x0101, 0xFFFF},
        {0x0100, 0x00014821, 0x4821, 0x0101, 0xDFFF},
    };
    for (const Event& e : events) {
        SCOPED_TRACE(e.code);
        g::set(m, g::command_state, e.flags_before);
        g::set(m, g::view_flags, 0xFFFF);
        m.write16(g::command_word, 0x7777);
        native::call_c(g::post_game_event, {e.code});
        EXPECT_EQ(m.read16(g::command_word), e.command);
        EXPECT_EQ(g::get(m, g::command_state), e.flags_after);
        EXPECT_EQ(g::get(m, g::view_flags), e.flags2_after);
    }

    g::set(m, g::pilot_log, kBuf);
    // The rank is a signed byte widened to a word: 0xFF is saved as 0xFFFF and 5 as 0x0005.
    // Loading takes only the low byte back, so 0x1203 gives rank 3.
    m.write8(g::pilot_rank.addr, 0xFF);
    native::call_c(g::save_rank_to_log);
    EXPECT_EQ(m.read16(kBuf + 2), 0xFFFF);
    g::set(m, g::pilot_rank, 5);
    native::call_c(g::save_rank_to_log);
    EXPECT_EQ(m.read16(kBuf + 2), 0x0005);
    m.write16(kBuf + 2, 0x1203);
    native::call_c(g::load_rank_from_log);
    EXPECT_EQ(g::get(m, g::pilot_rank), 3);
    EXPECT_EQ(g::get(m, g::pilot_rank_copy), 3);
    // The empty routine.
    m.cpu.d[0] = 0x12345678;
    native::call_c(g::error_wait_2f216);
    EXPECT_EQ(m.cpu.d[0], 0x12345678u);
}

TEST_F(Flow, SystemTimeThroughTheTimerDevice) {
    // The game's timer request, opened on timer.device through the OS glue.
    kit.put_str(kBuf, "timer.device");
    // An assert, because the rest of the test needs the open request; OpenDevice returns 0 on
    // success.
    ASSERT_EQ(native::call_c(g::open_device_glue, {kBuf, 1, g::timer_request, 0}), 0u);
    // Offset 8 is the node type and offset 28 the command. Both start with other values, so 7 and
    // 10 (TR_GETSYSTIME) must come from the call.
    m.write8(g::timer_request + 8, 0xAA);
    m.write16(g::timer_request + 28, 9);
    // 262 lines times 60 is 15720, so this idles for 180 frames and one more, enough to take the
    // clock past the 3 seconds checked below.
    m.idle_lines(15720 * 3 + 262);
    native::call_c(g::refresh_system_time);
    // Sent as a message (NT_MESSAGE) and given back by the device (NT_REPLYMSG).
    EXPECT_EQ(m.read8(g::timer_request + 8), 7);
    EXPECT_EQ(m.read16(g::timer_request + 28), 10);
    const uint64_t t = m.hle->micros();
    // Widened before the multiplication, since seconds times 1000000 would overflow 32 bits after
    // 4294 seconds.
    const uint64_t got = uint64_t(g::get(m, g::system_seconds)) * 1000000 + g::get(m, g::system_micros);
    // t is read after the call, so the stored time can't be later than t and may lag it by at most
    // 1000 microseconds.
    EXPECT_GE(got + 1000, t);
    EXPECT_LE(got, t);
    EXPECT_GE(g::get(m, g::system_seconds), 3u);
    EXPECT_LT(g::get(m, g::system_micros), 1000000u);
    EXPECT_EQ(g::get(m, g::system_seconds), m.read32(g::timer_request + 32));
    EXPECT_EQ(g::get(m, g::system_micros), m.read32(g::timer_request + 36));
}

}  // namespace
