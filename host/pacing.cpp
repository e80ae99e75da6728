/*
 * Advances a frame deadline and turns the ticks left into a sleep time.
 */
#include "host/pacing.h"

namespace host {

void pace_advance(uint64_t& deadline, uint64_t now, uint64_t freq, bool fast) {
    deadline += freq / 60;
    if (fast) {
        deadline = now;
        return;
    }
    if (pace_remaining(deadline, now) < -int64_t(freq / 10)) deadline = now;
}

uint32_t pace_sleep_ms(int64_t remaining, uint64_t freq) {
    if (remaining <= 0 || freq == 0) return 0;
    // The 128-bit product cannot overflow. At 1000000 ticks per second, 10000 ticks are 10 ms, so
    // the sleep is 9.
    const int64_t us = int64_t((__int128)remaining * 1000000 / (__int128)freq);
    if (us <= 2000) return 0;
    return uint32_t(us / 1000 - 1);
}

}  // namespace host
