// SIGINT and SIGTERM set the run's quit flag while the guard lives; the first signal gives the
// signals caught their default action; an ignored signal stays ignored; the guard's end puts back
// the actions it found.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>

#include "host/quit_on_signals.h"

namespace {

using Handler = void (*)(int);

Handler action_of(int sig) {
    struct sigaction a = {};
    sigaction(sig, nullptr, &a);
    return a.sa_handler;
}

void set_action(int sig, Handler h) {
    struct sigaction a = {};
    a.sa_handler = h;
    sigemptyset(&a.sa_mask);
    sigaction(sig, &a, nullptr);
}

// The test's own handler, there before the guard and back after it.
void before_guard(int) {}

}  // namespace

TEST(QuitOnSignals, EitherSignalSetsTheFlagAndASecondOneHasItsDefaultAction) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        set_action(SIGINT, before_guard);
        set_action(SIGTERM, before_guard);
        std::atomic<bool> quit = false;
        {
            const host::QuitOnSignals guard(quit);
            EXPECT_NE(action_of(SIGINT), before_guard);
            EXPECT_NE(action_of(SIGTERM), before_guard);
            ASSERT_EQ(raise(sig), 0);
            EXPECT_TRUE(quit);
            EXPECT_EQ(action_of(SIGINT), SIG_DFL);
            EXPECT_EQ(action_of(SIGTERM), SIG_DFL);
        }
        EXPECT_EQ(action_of(SIGINT), before_guard);
        EXPECT_EQ(action_of(SIGTERM), before_guard);
    }
    set_action(SIGINT, SIG_DFL);
    set_action(SIGTERM, SIG_DFL);
}

TEST(QuitOnSignals, AnIgnoredSignalStaysIgnored) {
    set_action(SIGINT, SIG_IGN);
    set_action(SIGTERM, SIG_DFL);
    std::atomic<bool> quit = false;
    {
        const host::QuitOnSignals guard(quit);
        ASSERT_EQ(raise(SIGINT), 0);
        EXPECT_FALSE(quit);
        ASSERT_EQ(raise(SIGTERM), 0);
        EXPECT_TRUE(quit);
        EXPECT_EQ(action_of(SIGINT), SIG_IGN);
    }
    EXPECT_EQ(action_of(SIGINT), SIG_IGN);
    EXPECT_EQ(action_of(SIGTERM), SIG_DFL);
    set_action(SIGINT, SIG_DFL);
}
