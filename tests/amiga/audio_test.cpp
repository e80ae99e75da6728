// Audio mixing: frames per raster line at the host's rate, steady levels, periods, lengths,
// reloads with their interrupts, DMA start and stop, and the output filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "amiga/custom.h"
#include "amiga/machine.h"
#include "tests/fixtures/machine_kit.h"

namespace {

using namespace amiga::custom;

// Checks the audio mixer through the channel registers, the kDmacon writes that start and stop
// channels, and the mixed output. A start copies a channel's location and length into its
// play_addr and remaining and raises its bit in intreq. After that, time moves only when a test
// calls audio_line, which appends to audio_buffer, or audio_advance, which fills a buffer the test
// passes in. Most tests set registers first, then enable DMA, then advance and compare levels,
// channel state or intreq. Tables whose cases must not inherit filter or channel state build a new
// Machine for each row.
class AudioTest : public ::testing::Test {
protected:
    amiga::Machine m;

    void reg(uint32_t offset, uint16_t value) { m.write16(kCustomBase + offset, value); }
    // Sets up channel n's registers (not its DMA).
    void channel(int n, uint32_t lc, uint16_t len, uint16_t per, uint16_t vol) {
        reg(aud(n, kAudLch), uint16_t(lc >> 16));
        reg(aud(n, kAudLcl), uint16_t(lc));
        reg(aud(n, kAudLen), len);
        reg(aud(n, kAudPer), per);
        reg(aud(n, kAudVol), vol);
    }
    // The buffer interleaves left and right samples, so the growth in size is halved to count
    // frames.
    int frames_of_lines(int lines) {
        const size_t before = m.audio_buffer.size();
        for (int i = 0; i < lines; ++i) m.audio_line();
        return int(m.audio_buffer.size() - before) / 2;
    }
};

TEST_F(AudioTest, FramesPerRasterFrameFollowTheHostRate) {
    struct {
        int rate;  // 0: no host
        // The raster runs 15720 / 262 = 60 frames a second, so 48000 Hz gives 800 audio frames and
        // 8000 Hz about 133.3. With no host the mixer has to behave as at 48000 Hz.
        double per_frame;
    } const cases[] = {{0, 800}, {48000, 800}, {44100, 735}, {22050, 367.5}, {8000, 8000.0 * 262 / 15720}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate);
        amiga::Machine fresh;
        kit::RecordingHost host;
        host.rate = c.rate;
        fresh.host = c.rate ? &host : nullptr;
        long total = 0;
        for (int f = 0; f < 30; ++f) {
            const size_t before = fresh.audio_buffer.size();
            for (int i = 0; i < amiga::Machine::kLinesPerFrame; ++i) fresh.audio_line();
            const long n = long(fresh.audio_buffer.size() - before) / 2;
            // A rate that does not divide evenly may put a frame on either side of a boundary:
            // 367.5 allows 366 to 369.
            EXPECT_GE(n, long(std::floor(c.per_frame)) - 1) << "frame " << f;
            EXPECT_LE(n, long(std::ceil(c.per_frame)) + 1) << "frame " << f;
            total += n;
        }
        // The fraction has to carry from one raster frame to the next. Cutting 367.5 to 367 each
        // time would pass the checks above but lose 15 frames over the 30.
        EXPECT_NEAR(double(total), 30 * c.per_frame, 1.5);
    }
}

TEST_F(AudioTest, ThreeFramesALineAndAFourthOnAboutOneLineInNineteen) {
    int fours = 0;
    for (int i = 0; i < amiga::Machine::kLinesPerFrame; ++i) {
        const int n = frames_of_lines(1);
        ASSERT_TRUE(n == 3 || n == 4) << "line " << i << " gave " << n;
        fours += n == 4;
    }
    // 48000 / 15720 is about 3.053 frames a line. Three on each of 262 lines makes 786, and the 14
    // still needed to reach 800 are the lines that give four.
    EXPECT_GE(fours, 13);
    EXPECT_LE(fours, 15);
    EXPECT_NEAR(m.filter_coef, 0.43783, 1e-5);
}

TEST_F(AudioTest, SteadyLevelsForKnownVolumesAndSamples) {
    struct Ch {
        uint16_t vol;
        int8_t sample;
    };
    struct {
        const char* name;
        Ch ch[4];
        // Each side is twice the sum of volume times sample, with channels 0 and 3 on the left and
        // 1 and 2 on the right. Two channels at 64 and 127 give 2 * (8128 + 8128) = 32512; two at
        // 64 and -128 give exactly -32768, the lowest value an int16_t holds.
        int left, right;
    } const cases[] = {
        {"full scale on channels 0 and 3", {{64, 127}, {0, 0}, {0, 0}, {64, 127}}, 32512, 0},
        {"volume 0x7F plays as 64", {{0x7F, 127}, {0, 0}, {0, 0}, {0x7F, 127}}, 32512, 0},
        {"channels 1 and 2 on the right", {{0, 0}, {32, -128}, {64, 1}, {0, 0}}, 0, 2 * (32 * -128 + 64)},
        {"most negative", {{64, -128}, {64, -128}, {64, -128}, {64, -128}}, -32768, -32768},
        {"one channel each side", {{10, 100}, {3, -7}, {0, 0}, {0, 0}}, 2000, -42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        amiga::Machine fresh;
        for (int n = 0; n < 4; ++n) {
            const uint32_t addr = 0x4000 + 0x100 * uint32_t(n);
            const uint8_t b = uint8_t(c.ch[n].sample);
            // Both bytes of the word are equal and the length is one word, so the channel repeats
            // a constant level whichever byte is playing.
            fresh.write16(addr, uint16_t(b << 8 | b));
            fresh.custom_write(aud(n, kAudLch), 0);
            fresh.custom_write(aud(n, kAudLcl), uint16_t(addr));
            fresh.custom_write(aud(n, kAudLen), 1);
            fresh.custom_write(aud(n, kAudPer), 124);
            fresh.custom_write(aud(n, kAudVol), c.ch[n].vol);
        }
        // Bit 15 makes the write set bits; 0x0200 is DMAEN and 0x000F selects all four channels.
        fresh.custom_write(kDmacon, 0x820F);
        // 200 lines are about 610 frames, long enough for the filter to settle so that the last
        // frame can be compared exactly.
        for (int i = 0; i < 200; ++i) fresh.audio_line();
        const size_t n = fresh.audio_buffer.size();
        ASSERT_GE(n, 2u);
        EXPECT_EQ(fresh.audio_buffer[n - 2], c.left);
        EXPECT_EQ(fresh.audio_buffer[n - 1], c.right);
    }
}

TEST_F(AudioTest, VolumeIsStoredAsSevenBits) {
    // Only the stored value is checked here. The limit of 64 applies when mixing, as the 0x7F case
    // above shows.
    reg(aud(0, kAudVol), 0xFFFF);
    EXPECT_EQ(m.chip.aud[0].vol, 0x7F);
    reg(aud(3, kAudVol), 0x0140);
    EXPECT_EQ(m.chip.aud[3].vol, 0x40);
}

TEST_F(AudioTest, PeriodsBelowTheShortestPlayAtTheShortest) {
    struct {
        uint16_t per;
        int effective;
    } const cases[] = {{0, 124}, {50, 124}, {123, 124}, {124, 124}, {200, 200}, {1000, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.per);
        amiga::Machine fresh;
        fresh.custom_write(aud(0, kAudLcl), 0x8000);
        // Length 0 means 65536 words, so no reload moves play_addr back while the test counts
        // fetched bytes.
        fresh.custom_write(aud(0, kAudLen), 0);
        fresh.custom_write(aud(0, kAudPer), c.per);
        fresh.custom_write(kDmacon, 0x8201);
        for (int i = 0; i < amiga::Machine::kLinesPerFrame; ++i) fresh.audio_line();
        // Bytes fetched over the raster frame's output frames at 48 kHz.
        const double clocks = double(fresh.audio_buffer.size() / 2) * kColourClock / 48000;
        // play_addr moves on only after both bytes of a word, and phase tells which byte is next.
        // After 481 bytes, for example, the address is 480 past the start and phase is 1.
        const int bytes = int(std::floor(clocks / c.effective));
        EXPECT_EQ(fresh.chip.aud[0].play_addr, 0x8000u + 2 * uint32_t(bytes / 2));
        EXPECT_EQ(fresh.chip.aud[0].phase, bytes % 2);
    }
}

TEST_F(AudioTest, ReloadAfterLengthWordsWithLengthZeroMeaning65536) {
    struct {
        uint16_t len;
        int words;
    } const cases[] = {{1, 1}, {3, 3}, {0, 65536}};
    std::vector<int16_t> out(2 * 65536);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.len);
        channel(0, 0x10000, c.len, 124, 64);
        // Stops the channel left running by the previous case. Setting the bit of a running
        // channel would not load the new length.
        reg(kDmacon, 0x0001);
        reg(kDmacon, 0x8201);
        EXPECT_EQ(m.chip.intreq & 0x0080, 0x0080) << "start requests AUD0";
        m.chip.intreq = 0;
        // Two periods per output frame: one word per frame.
        m.audio_advance(2 * 124, out.data(), c.words - 1);
        // One word is still to play, so the reload and its interrupt must not have come yet.
        EXPECT_EQ(m.chip.intreq, 0);
        EXPECT_EQ(m.chip.aud[0].remaining, 1);
        EXPECT_EQ(m.chip.aud[0].play_addr, 0x10000u + 2 * uint32_t(c.words - 1));
        m.audio_advance(2 * 124, out.data(), 1);
        EXPECT_EQ(m.chip.intreq, 0x0080);
        EXPECT_EQ(m.chip.aud[0].play_addr, 0x10000u);
        EXPECT_EQ(m.chip.aud[0].remaining, c.words);
    }
}

TEST_F(AudioTest, NewLocationAndLengthTakeEffectAtTheNextReload) {
    m.write16(0x5000, 0x1011);
    m.write16(0x5002, 0x1213);
    m.write16(0x6000, 0x5051);
    channel(2, 0x5000, 2, 124, 64);
    reg(kDmacon, 0x8204);
    // The driver queues the next sample while the first plays.
    channel(2, 0x6000, 1, 124, 64);
    int16_t out[2];
    // The first four bytes come from the two words latched at the start. The reload then picks up
    // 0x6000 with length 1, which repeats every two bytes.
    const int8_t expected[] = {0x10, 0x11, 0x12, 0x13, 0x50, 0x51, 0x50, 0x51};
    for (int i = 0; i < 8; ++i) {
        m.chip.intreq = 0;
        // 124 clocks are exactly one period, so each call plays one byte.
        m.audio_advance(124, out, 1);
        EXPECT_EQ(m.chip.aud[2].sample, expected[i]) << "byte " << i;
        // AUD2 is requested when a reload happens: after bytes 3, 5 and 7.
        EXPECT_EQ(m.chip.intreq, (i == 3 || i == 5 || i == 7) ? 0x0200 : 0) << "byte " << i;
    }
}

TEST_F(AudioTest, DmaStartNeedsDmaEnableAndStopTakesEffectAtOnce) {
    channel(0, 0x7000, 4, 124, 64);
    channel(1, 0x7100, 4, 124, 64);
    // Channel bits without DMAEN start nothing; the write of 0x8200 below then starts both
    // channels at once.
    reg(kDmacon, 0x8003);
    EXPECT_EQ(m.chip.aud[0].active, 0);
    EXPECT_EQ(m.chip.intreq, 0);
    reg(kDmacon, 0x8200);
    EXPECT_EQ(m.chip.aud[0].active, 1);
    EXPECT_EQ(m.chip.aud[1].active, 1);
    EXPECT_EQ(m.chip.intreq, 0x0180);

    // Setting an enabled channel's bit again leaves it playing where it is.
    int16_t out[2 * 10];
    // Two frames of two periods play two words, which puts channel 0 at 0x7004. A restart by the
    // next write would show as 0x7000.
    m.audio_advance(2 * 124, out, 2);
    reg(kDmacon, 0x8001);
    EXPECT_EQ(m.chip.aud[0].play_addr, 0x7004u);

    // Clearing DMAEN stops every channel; setting it again restarts them from their locations.
    reg(kDmacon, 0x0200);
    EXPECT_EQ(m.chip.aud[0].active, 0);
    EXPECT_EQ(m.chip.aud[1].active, 0);
    m.chip.intreq = 0;
    reg(kDmacon, 0x8200);
    EXPECT_EQ(m.chip.aud[0].play_addr, 0x7000u);
    EXPECT_EQ(m.chip.aud[0].remaining, 4);
    EXPECT_EQ(m.chip.intreq, 0x0180);

    // One channel's bit cleared stops only that channel.
    reg(kDmacon, 0x0001);
    EXPECT_EQ(m.chip.aud[0].active, 0);
    EXPECT_EQ(m.chip.aud[1].active, 1);
}

TEST_F(AudioTest, SilenceDecaysThroughTheFilter) {
    m.write16(0x7000, 0x7F7F);
    channel(0, 0x7000, 1, 124, 64);
    reg(kDmacon, 0x8201);
    for (int i = 0; i < 50; ++i) m.audio_line();
    ASSERT_EQ(m.audio_buffer[m.audio_buffer.size() - 2], 2 * 64 * 127);
    reg(kDmacon, 0x0001);
    int16_t out[2 * 6];
    // The filter's state belongs to the machine, so these frames carry on from the level
    // audio_line reached, even though they go to a separate buffer.
    m.audio_advance(kColourClock / 48000, out, 6);
    // Each frame keeps 1 - coef of the previous level: falling, not gone.
    int prev = 2 * 64 * 127;
    for (int i = 0; i < 6; ++i) {
        EXPECT_LT(out[2 * i], prev) << "frame " << i;
        EXPECT_GT(out[2 * i], 0) << "frame " << i;
        prev = out[2 * i];
    }
    // With a coefficient near 0.43783, the first frame falls from 16256 to about 9139.
    EXPECT_NEAR(out[0], 2 * 64 * 127 * (1 - m.filter_coef), 1.0);
}

TEST_F(AudioTest, ChannelNumbersOutsideZeroToThreeWrapAround) {
    // The wrap must hold for negative numbers too: -1 becomes 3, where a plain % 4 in C++ would
    // give -1 and index before the array.
    const struct { int asked, used; } cases[] = {{4, 0}, {7, 3}, {-1, 3}, {1 << 20, 0}};
    for (const auto& c : cases) {
        amiga::Machine fresh;
        fresh.chip.aud[c.used].lc = 0x1234;
        const amiga::Machine::ChipState before = fresh.chip;
        fresh.audio_dma_start(c.asked);
        EXPECT_EQ(fresh.chip.aud[c.used].active, 1) << "channel " << c.asked;
        EXPECT_EQ(fresh.chip.aud[c.used].play_addr, 0x1234u) << "channel " << c.asked;
        EXPECT_EQ(fresh.chip.intreq, 0x80 << c.used) << "channel " << c.asked;
        // Nothing but that channel and its request changed.
        amiga::Machine::ChipState after = fresh.chip;
        // Puts back the two parts that may differ, so the byte comparison catches a change to any
        // other part of the chip state.
        after.aud[c.used] = before.aud[c.used];
        after.intreq = before.intreq;
        EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0) << "channel " << c.asked;
    }
}

TEST_F(AudioTest, DamagedChannelRecordsStayBounded) {
    // Values no register write produces, as a damaged state file might hold them.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        int32_t remaining;
        int32_t phase;
        double acc;
        uint16_t vol;
    } cases[] = {{-5, 0, 0.0, 0xFFFF}, {0, 7, 1e300, 64}, {1, -1, inf, 64}, {2, 0, nan, 64}, {70000, 1, -1e9, 64}};
    for (const auto& c : cases) {
        amiga::Machine fresh;
        fresh.write16(0x9000, 0x7F7F);
        // A reference into the live machine, so the checks after mixing read what the mixer left
        // behind.
        amiga::Machine::AudChannel& ch = fresh.chip.aud[0];
        ch.lc = 0x9000;
        ch.len = 1;
        ch.per = 124;
        // Set directly, because a start through kDmacon would reload remaining from the length and
        // wipe out the damaged value.
        ch.active = 1;
        ch.play_addr = 0x9000;
        ch.remaining = c.remaining;
        ch.phase = c.phase;
        ch.acc = c.acc;
        ch.vol = c.vol;
        for (int i = 0; i < 10; ++i) fresh.audio_line();
        EXPECT_TRUE(std::isfinite(ch.acc));
        // Periods are 16-bit, so a sound accumulator has no reason to reach 65536.
        EXPECT_LT(ch.acc, 65536.0);
        EXPECT_GE(ch.remaining, 1);
        // The bound is the longest length a register can give plus the largest count seeded in the
        // table.
        EXPECT_LE(ch.remaining, 65536 + 70000);
        // The volume ceiling holds: the level never passes full scale of one channel.
        for (int16_t s : fresh.audio_buffer) EXPECT_LE(s, 2 * 64 * 127);
    }
}

}  // namespace
