#include "host/quit_on_signals.h"

#include <cerrno>

namespace host {

namespace {

// A signal handler may touch lock-free atomics only; it runs on whichever thread the signal meets,
// one of SDL's threads included.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<std::atomic<bool>*>::is_always_lock_free);
std::atomic<std::atomic<bool>*> g_quit{nullptr};

bool ignored(const struct sigaction& a) { return !(a.sa_flags & SA_SIGINFO) && a.sa_handler == SIG_IGN; }

void on_signal(int) {
    // The code the signal interrupts may be about to read errno.
    const int saved_errno = errno;
    if (std::atomic<bool>* quit = g_quit.load()) quit->store(true);
    // Each signal caught here gets its default action; an ignored one stays ignored.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int s : QuitOnSignals::kSignals) {
        struct sigaction now = {};
        if (sigaction(s, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == on_signal)
            sigaction(s, &dfl, nullptr);
    }
    errno = saved_errno;
}

}  // namespace

QuitOnSignals::QuitOnSignals(std::atomic<bool>& quit) {
    g_quit.store(&quit);
    struct sigaction act = {};
    act.sa_handler = on_signal;
    sigemptyset(&act.sa_mask);
    for (int s : kSignals) sigaddset(&act.sa_mask, s);
    // Calls under way go on: an interrupted write to a recording would otherwise fail.
    act.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], nullptr, &before_[i]);
        if (!ignored(before_[i])) sigaction(kSignals[i], &act, nullptr);
    }
}

QuitOnSignals::~QuitOnSignals() {
    for (size_t i = 0; i < std::size(kSignals); ++i)
        if (!ignored(before_[i])) sigaction(kSignals[i], &before_[i], nullptr);
    g_quit.store(nullptr);
}

}  // namespace host
