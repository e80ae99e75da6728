#pragma once
// The 60 Hz frame clock on a performance counter of `freq` ticks per second.
#include <cstdint>

namespace host {

// Moves the deadline on by one frame. Fast-forward, and a lag of more than a tenth of a second,
// put the deadline at `now` instead of letting later frames catch up.
void pace_advance(uint64_t& deadline, uint64_t now, uint64_t freq, bool fast);

// Ticks left until the deadline (signed; 0 or less means due).
inline int64_t pace_remaining(uint64_t deadline, uint64_t now) { return int64_t(deadline - now); }

// Milliseconds to sleep for `remaining` ticks: whole milliseconds while more than 2 ms remain
// (one less, to wake early), else 0 (spin on the counter).
uint32_t pace_sleep_ms(int64_t remaining, uint64_t freq);

}  // namespace host
