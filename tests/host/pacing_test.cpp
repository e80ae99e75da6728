/*
 * Checks the frame-pacing arithmetic on made-up counter values, so no case waits for real time.
 * One test moves a deadline on and compares where it lands; the other turns remaining ticks into a
 * sleep and checks the signed distance between two counter values.
 */
#include <gtest/gtest.h>

#include "host/pacing.h"

TEST(Pacing, DeadlineAdvanceTable) {
    const uint64_t f = 600000;  // ticks per second: one frame is 10000, a tenth of a second 60000
    struct Case {
        uint64_t deadline, now;
        bool fast;
        uint64_t after;
        const char* what;
    };
    // Lag is judged after the step: at 1070000 the stepped deadline 1010000 is exactly 60000
    // behind and stays, one tick more resets it.
    const Case cases[] = {
        {1000000, 1000000, false, 1010000, "on time: one frame later"},
        {1000000, 995000, false, 1010000, "early: one frame later, the caller waits"},
        {1000000, 1050000, false, 1010000, "late by less than 1/10 s: made up by later frames"},
        {1000000, 1070000, false, 1010000, "late by exactly 1/10 s after the step: kept"},
        {1000000, 1070001, false, 1070001, "late by more than 1/10 s: reset to now"},
        {1000000, 2000000, false, 2000000, "far behind: reset"},
        {1000000, 900000, true, 900000, "fast-forward follows the counter"},
        {1000000, 5000000, true, 5000000, "fast-forward follows the counter (late)"},
        {~uint64_t(0) - 5000, ~uint64_t(0) - 5000, false, ~uint64_t(0) - 5000 + 10000, "counter wrap-around"},
    };
    for (const Case& c : cases) {
        uint64_t d = c.deadline;
        host::pace_advance(d, c.now, f, c.fast);
        EXPECT_EQ(d, c.after) << c.what;
    }
}

TEST(Pacing, SleepsInWholeMillisecondsThenSpins) {
    const uint64_t f = 1000000;  // microsecond counter
    // More than a millisecond is left over for spinning: 16667 sleeps 15 and leaves 1667, 2001
    // sleeps 1 and leaves 1001.
    EXPECT_EQ(host::pace_sleep_ms(16667, f), 15u);
    EXPECT_EQ(host::pace_sleep_ms(2001, f), 1u);
    EXPECT_EQ(host::pace_sleep_ms(2000, f), 0u);
    EXPECT_EQ(host::pace_sleep_ms(1, f), 0u);
    EXPECT_EQ(host::pace_sleep_ms(0, f), 0u);
    EXPECT_EQ(host::pace_sleep_ms(-500, f), 0u);
    EXPECT_EQ(host::pace_remaining(10, 15), -5);
    // The counter has wrapped here: 2 comes three ticks after the highest value.
    EXPECT_EQ(host::pace_remaining(2, ~uint64_t(0)), 3);
}
