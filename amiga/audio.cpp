// Audio: the four DMA channels mixed line by line into interleaved stereo frames.
#include <cmath>

#include "amiga/custom.h"
#include "amiga/machine.h"

namespace amiga {

using namespace custom;

namespace {

constexpr int kDefaultRate = 48000;
constexpr uint16_t kShortestPeriod = 124;
constexpr uint16_t kVolumeCeiling = 64;
constexpr double kFilterCorner = 4400.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kSettled = 1e-6;

int32_t words_of(uint16_t len) { return len ? int32_t(len) : 65536; }

int16_t clamp16(double v) {
    // Truncate toward zero, then saturate.
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    return int16_t(v);
}

// The output filter's coefficient for a rate: an exp per raster line would cost more than most
// of the line's mix, and the rate seldom changes.
double filter_coefficient(int rate) {
    thread_local int last_rate = kDefaultRate;
    thread_local double last_coef = 1.0 - std::exp(-2.0 * kPi * kFilterCorner / kDefaultRate);
    if (rate != last_rate) {
        last_rate = rate;
        last_coef = 1.0 - std::exp(-2.0 * kPi * kFilterCorner / rate);
    }
    return last_coef;
}

}  // namespace

void Machine::audio_dma_start(int channel) {
    const int n = channel & 3;
    AudChannel& ch = chip.aud[n];
    ch.active = 1;
    ch.play_addr = ch.lc;
    ch.remaining = words_of(ch.len);
    ch.phase = 0;
    ch.acc = 0.0;
    chip.intreq |= uint16_t(kIntAud0 << n);
}

void Machine::audio_line() {
    const int rate = host ? host->audio_rate() : kDefaultRate;
    filter_coef = filter_coefficient(rate);
    const double f = rate / double(kLinesPerSecond) + audio_frac;
    const int frames = int(f);
    if (frames < 1) {
        audio_frac = f;
        return;
    }
    audio_frac = f - frames;
    const size_t start = audio_buffer.size();
    audio_buffer.resize(start + 2 * size_t(frames), 0);
    audio_advance(kColourClock / rate, audio_buffer.data() + start, frames);
}

void Machine::audio_advance(double clocks_per_frame, int16_t* out, int frames) {
    if (frames < 1) return;
    // Nothing below changes a channel's period, volume or activity, so they are read once.
    double period[kAudChannels];
    int vol[kAudChannels];
    for (int n = 0; n < kAudChannels; ++n) {
        AudChannel& ch = chip.aud[n];
        if (!ch.active) continue;
        // Below the longest period unless the record is damaged; a damaged value would
        // otherwise keep the loop below running for ever. Once mixed it stays below.
        if (!(ch.acc >= 0.0 && ch.acc < 65536.0)) ch.acc = 0.0;
        period[n] = ch.per < kShortestPeriod ? kShortestPeriod : ch.per;
        vol[n] = ch.vol < kVolumeCeiling ? ch.vol : kVolumeCeiling;
    }
    for (int i = 0; i < frames; ++i) {
        int level[kAudChannels];
        for (int n = 0; n < kAudChannels; ++n) {
            AudChannel& ch = chip.aud[n];
            if (!ch.active) {
                level[n] = 0;
                continue;
            }
            ch.acc += clocks_per_frame;
            while (ch.acc >= period[n]) {
                ch.acc -= period[n];
                const uint16_t word = read16(ch.play_addr);
                if (ch.phase == 0) {
                    ch.sample = int8_t(word >> 8);
                    ch.phase = 1;
                    continue;
                }
                ch.sample = int8_t(word & 0xFF);
                ch.play_addr += 2;
                ch.phase = 0;
                // A count at or below zero (only a damaged record holds one) reloads as well.
                if (--ch.remaining <= 0) {
                    ch.play_addr = ch.lc;
                    ch.remaining = words_of(ch.len);
                    chip.intreq |= uint16_t(kIntAud0 << n);
                }
            }
            level[n] = vol[n] * ch.sample;
        }
        const double left = level[0] + level[3];
        const double right = level[1] + level[2];
        filter_l += filter_coef * (left - filter_l);
        filter_r += filter_coef * (right - filter_r);
        // A settled filter stalls one rounding step short of its input, which truncation
        // would turn into one unit less than a steady level; settle it exactly instead.
        if (std::fabs(left - filter_l) < kSettled) filter_l = left;
        if (std::fabs(right - filter_r) < kSettled) filter_r = right;
        out[2 * i] = clamp16(2.0 * filter_l);
        out[2 * i + 1] = clamp16(2.0 * filter_r);
    }
}

}  // namespace amiga
