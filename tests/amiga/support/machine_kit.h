#pragma once
// Test kit for the machine: a host that records what it is handed, hand-assembled 68000 code
// poked into RAM, and a machine prepared the way boot leaves one (stubs, stack, user mode).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "amiga/hle.h"
#include "amiga/host.h"
#include "amiga/machine.h"

namespace kit {

// Where test programs live: inside the game's address range, so the per-address tables apply.
constexpr uint32_t kCode = 0x21000;
// A scratch data area inside RAM in use.
constexpr uint32_t kData = 0x30000;
constexpr uint32_t kRamTop = 0x40000;

// Records pictures and sound; `on_frame` runs inside every picture call (index from 1) and may
// throw amiga::QuitRequested to end the run.
class RecordingHost : public amiga::Host {
public:
    explicit RecordingHost(amiga::Machine* m = nullptr) : machine(m) {}
    void frame(const uint32_t* pixels) override {
        ++frames;
        last_pixel0 = pixels[0];
        picture();
    }
    void audio(const int16_t* /*samples*/, unsigned n) override {
        ++audio_calls;
        audio_frames.push_back(n);
        if (machine) audio_matches_buffer = audio_matches_buffer && n == machine->audio_buffer.size() / 2;
    }
    void picture() {
        if (on_frame) on_frame(frames + hires_frames);
    }

    amiga::Machine* machine;
    int frames = 0;
    int hires_frames = 0;
    uint32_t last_pixel0 = 0;
    int audio_calls = 0;
    bool audio_matches_buffer = true;
    std::vector<unsigned> audio_frames;
    std::function<void(int)> on_frame;
};

// Also takes hi-res pictures.
class HiresHost : public RecordingHost {
public:
    using RecordingHost::RecordingHost;
    void frame_hires(const uint32_t* pixels, int w, int h) override {
        ++hires_frames;
        width = w;
        height = h;
        if (machine) matches = std::vector<uint32_t>(pixels, pixels + size_t(w) * h) == machine->hires_frame;
        picture();
    }
    int width = 0, height = 0;
    bool matches = false;
};

inline void put_words(amiga::Machine& m, uint32_t addr, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
        m.write16(addr, w);
        addr += 2;
    }
}

// A long as two words, for use inside put_words lists.
#define KIT_LONG(v) uint16_t(uint32_t(v) >> 16), uint16_t(uint32_t(v) & 0xFFFF)

// A machine as boot leaves it: trap stubs in low memory, the program's stack and registers,
// RAM in use up to kRamTop, free RAM above, pc at `entry`.
inline std::unique_ptr<amiga::Machine> booted(uint32_t entry = kCode) {
    auto m = std::make_unique<amiga::Machine>();
    m->ram_top = kRamTop;
    m->free_list = {{kRamTop, amiga::Machine::kRamSize - kRamTop}};
    m->hle->boot(entry, 0);
    return m;
}

// An Interrupt structure at `is` whose code is at `code`.
inline void put_interrupt(amiga::Machine& m, uint32_t is, uint32_t code, int8_t pri = 0, uint32_t data = 0) {
    m.write8(is + 9, uint8_t(pri));
    m.write32(is + 14, data);
    m.write32(is + 18, code);
}

// Standard error of a block of code.
inline std::string stderr_of(const std::function<void()>& fn) {
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}

inline int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

}  // namespace kit
