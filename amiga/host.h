#pragma once
// The front end as the machine sees it: where finished pictures and sound go.
#include <cstdint>

namespace amiga {

class Host {
public:
    virtual ~Host() = default;
    // One finished 320x200 picture, row-major, 0x00RRGGBB; valid only during the call.
    virtual void frame(const uint32_t* pixels) = 0;
    // One finished picture of any size (the hi-res picture).
    virtual void frame_hires(const uint32_t* /*pixels*/, int /*w*/, int /*h*/) {}
    // The frame's sound: interleaved left/right samples, `frames` pairs.
    virtual void audio(const int16_t* samples, unsigned frames) = 0;
    // Output sample rate in Hz.
    virtual int audio_rate() const { return 48000; }
};

// Control-transfer exceptions (no base, no payload).
struct QuitRequested {};
struct LoadRequested {};
struct ReturnFromCall {};

}  // namespace amiga
