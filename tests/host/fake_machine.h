#pragma once
// A stand-in for the emulated machine, linked into the front end's tests in place of the real one:
// it records every input call, and its run loop delivers a known picture and tone each frame.
//
// Picture: eight vertical bars of 40 pixels in kBarColours; every key press (any raw key, down)
// toggles the picture to its inverse (each colour ^ 0xFFFFFF). Sound: 800 stereo frames a frame of
// a 1 kHz square wave, +/-8000, the same on both sides. boot() succeeds for any path that exists
// and prints the configuration it was given as one "fake: ..." line on standard error. It has no
// RAM of its own (a test may point `ram` at a buffer); writes outside RAM are logged.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace fake {

constexpr uint32_t kBarColours[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
constexpr unsigned kFramesPerPicture = 800;

// The picture of the fake's run loop, inverted or not.
std::vector<uint32_t> bars(bool inverted);
// The fake's sound for one frame, interleaved left/right.
std::vector<int16_t> tone_block(uint64_t frame_index);

// One write that reached the I/O handlers (outside RAM): address, value, width in bits.
struct IoWrite {
    uint32_t address = 0;
    uint32_t value = 0;
    int bits = 0;
    bool operator==(const IoWrite& o) const { return address == o.address && value == o.value && bits == o.bits; }
};

struct Log {
    std::vector<std::pair<int, bool>> keys;
    std::vector<IoWrite> io_writes;
    std::vector<std::pair<int, int>> moves;
    std::vector<std::pair<int, bool>> buttons;
    std::vector<std::array<bool, 5>> joys;
};
Log& log();
// What disk_read gives for any name (empty: no disk image).
std::vector<uint8_t>& disk_file();

}  // namespace fake
