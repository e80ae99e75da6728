// The sound natives through a stand-in for the game's channel routine written in 68000 code,
// which programs a channel's audio registers from its channel_table record as the game's driver
// does, down to the stereo samples the machine mixes and hands to its host.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "native/records.h"
#include "tests/fixtures/game_asm.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/natives_kit.h"

namespace {

using natives_kit::Kit;
namespace g = native::game;
namespace obj = native::obj;

// The channel routine: channel k's record gives location, length (bytes, halved to words),
// period and volume (the high words of the 16.16 fields) and DMA on; no record turns DMA off.
const std::string kChannelRoutine = fixtures::game_names() + R"(
    movem.l d2-d3,-(sp)
    move.l  12(sp),d0
    andi.l  #3,d0
    move.l  d0,d1
    lsl.l   #4,d1
    movea.l #0xDFF0A0,a0
    adda.l  d1,a0
    moveq   #1,d3
    lsl.w   d0,d3
    lsl.l   #2,d0
    movea.l #channel_table,a1
    move.l  0(a1,d0.l),d2
    beq.s   off
    movea.l d2,a1
    move.l  (a1),(a0)
    move.l  4(a1),d2
    lsr.l   #1,d2
    move.w  d2,4(a0)
    move.w  8(a1),6(a0)
    move.w  12(a1),8(a0)
    ori.w   #0x8200,d3
off:
    move.w  d3,0xDFF096
    movem.l (sp)+,d2-d3
    rts
)";

constexpr uint32_t kRecords = natives_kit::kScratch;        // 64 bytes per sample record
constexpr uint32_t kWave = natives_kit::kScratch + 0x1000;  // a square wave, 512 bytes
constexpr uint32_t rec(uint32_t n) { return kRecords + 64 * n; }

class SoundEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed";
        const std::vector<uint8_t> code = fixtures::assemble_flat(kChannelRoutine, g::sound_channel_6529c);
        kit.put_bytes(g::sound_channel_6529c, code);
        kit.restore_native(g::sound_channel_6529c);  // nothing is registered there: the code runs
        host.keep_sound = true;
        m.host = &host;
        for (uint32_t i = 0; i < 512; ++i) m.write8(kWave + i, (i / 8) % 2 ? 0xC0 : 0x40);
        for (uint32_t n = 0; n <= 36; ++n) m.write32(g::sample_table + 4 * n, 0);
        for (uint32_t n : {2u, 3u, 35u, 36u}) {
            for (uint32_t k = 0; k < 64; k += 4) m.write32(rec(n) + k, 0);
            m.write32(rec(n), kWave);
            m.write32(rec(n) + 4, 512);
            m.write32(rec(n) + 8, 400u << 16);
            m.write32(rec(n) + 16, 0xFFFFFFFFu);
            m.write32(g::sample_table + 4 * n, rec(n));
        }
        for (uint32_t k = 0; k < 4; ++k) m.write32(g::channel_table + 4 * k, 0);
        g::set(m, g::ui_sound_gate, 0);
        g::set(m, g::sample_flags, 0);
        g::set(m, g::sample_flags_2, 0x04);
    }
    void TearDown() override { m.host = nullptr; }

    // The peak magnitude of each side over the next n frames.
    struct Peaks {
        int left = 0, right = 0;
    };
    Peaks frames(int n) {
        const size_t from = host.sound.size();
        m.idle_lines(n * amiga::Machine::kLinesPerFrame);
        Peaks p;
        for (size_t i = from; i + 1 < host.sound.size(); i += 2) {
            p.left = std::max(p.left, std::abs(int(host.sound[i])));
            p.right = std::max(p.right, std::abs(int(host.sound[i + 1])));
        }
        EXPECT_GT(host.sound.size(), from) << "the frames handed sound to the host";
        return p;
    }

    Kit kit;
    amiga::Machine& m = kit.m;
    kit::RecordingHost host{&kit.m};
};

TEST_F(SoundEndToEnd, TheInterfaceSoundIsHeardOnChannelsZeroAndOneUntilEverythingStops) {
    Peaks p = frames(2);
    EXPECT_EQ(p.left, 0);
    EXPECT_EQ(p.right, 0);

    native::call_c(g::play_ui_sound, {40});
    for (int k : {0, 1}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(m.chip.aud[k].active, 1);
        EXPECT_EQ(m.chip.aud[k].lc, kWave);
        EXPECT_EQ(m.chip.aud[k].len, 256);
        EXPECT_EQ(m.chip.aud[k].per, 400);
        EXPECT_EQ(m.chip.aud[k].vol, 40);
    }
    EXPECT_EQ(m.chip.aud[2].active, 0);
    EXPECT_EQ(m.chip.aud[3].active, 0);
    p = frames(2);
    // Channel 0 is mixed to the left, channel 1 to the right: 40 x 64, doubled, once settled.
    EXPECT_GT(p.left, 4000);
    EXPECT_GT(p.right, 4000);

    native::call_c(g::stop_all_sounds);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(m.chip.aud[k].active, 0) << k;
    frames(1);  // the output filter dies away
    p = frames(2);
    EXPECT_EQ(p.left, 0);
    EXPECT_EQ(p.right, 0);
}

// Over several flight frames the manager sets a new 32-step glide of the pair on channels 0
// and 1 from channel 0's record toward the period and volume of each frame's throttle.
TEST_F(SoundEndToEnd, TheManagerRetargetsTheEngineGlideEveryFrame) {
    g::set(m, g::sample_flags, 0x03);
    for (uint32_t a : {g::aim_gradual.addr, g::shot_sound_off.addr, g::game_paused.addr, g::warning_event.addr,
                       g::outside_view.addr, g::outside_volume_mode.addr, g::weapon_event_wait.addr,
                       g::afterburner_sound_delay.addr, g::frame_tick.addr, g::view_direction_index.addr,
                       g::altitude_byte_5ab81.addr, g::engine_sound_mode.addr, g::engine_boost_count.addr})
        m.write8(a, 0);
    m.write32(g::sound_events, 0);
    g::set(m, g::in_flight_flag, 1);
    g::set(m, g::view_object_number, 0);
    for (uint32_t k = 0; k < 512; ++k) m.write8(g::object_table + k, 0);
    native::call_c(g::engine_sound_b, {600, 30});
    ASSERT_EQ(m.read32(g::channel_table), rec(2));
    ASSERT_EQ(m.read32(g::channel_table + 4), rec(3));
    EXPECT_EQ(m.chip.aud[0].per, 600);
    EXPECT_EQ(m.chip.aud[1].per, 602);

    natives_kit::PcRecorder slides(m);
    slides.watch(g::engine_slide, 3);
    std::vector<uint32_t> periods;
    for (int8_t throttle : {int8_t(20), int8_t(60), int8_t(-100), int8_t(120)}) {
        SCOPED_TRACE(int(throttle));
        frames(1);
        m.write8(g::object_table + obj::throttle, uint8_t(throttle));
        const size_t seen = slides.hits.size();
        native::call_c(g::update_sounds);
        ASSERT_EQ(slides.hits.size(), seen + 1);
        const natives_kit::Hit& h = slides.hits.back();
        const uint32_t period = h.arg(1) & 0xFFFF, volume = h.arg(2), steps = h.arg(3);
        EXPECT_EQ(steps, 32u);
        periods.push_back(period);
        const int32_t pstep = (int32_t(period << 16) - int32_t(m.read32(rec(2) + 8))) / 32;
        const int32_t vstep = (int32_t(volume << 16) - int32_t(m.read32(rec(2) + 12))) / 32;
        for (uint32_t r : {rec(2), rec(3)}) {
            EXPECT_EQ(int32_t(m.read32(r + 24)), pstep);
            EXPECT_EQ(int32_t(m.read32(r + 28)), vstep);
            EXPECT_EQ(m.read32(r + 56), 32u);
            EXPECT_EQ(m.read32(r + 60), 32u);
        }
        EXPECT_EQ(m.read32(g::channel_table), rec(2)) << "the pair keeps playing";
        EXPECT_EQ(m.chip.aud[0].active, 1);
    }
    // The throttle moves the target: no two frames aimed at the same period.
    for (size_t i = 1; i < periods.size(); ++i) EXPECT_NE(periods[i], periods[i - 1]);
}

}  // namespace
