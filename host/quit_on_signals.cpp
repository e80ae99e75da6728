#include "host/quit_on_signals.h"

#include <unistd.h>

namespace host {

namespace {

// A signal handler may touch lock-free atomics only; it runs on whichever thread the signal meets,
// one of SDL's threads included.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<std::atomic<bool>*>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free);
std::atomic<std::atomic<bool>*> g_quit{nullptr};
// The status a signal ends the process with once the guard is gone.
std::atomic<int> g_status{1};

bool ignored(const struct sigaction& a) { return !(a.sa_flags & SA_SIGINFO) && a.sa_handler == SIG_IGN; }

// Makes no call while the run lives, so errno stays as the interrupted code left it. Once the
// run is over there is nothing left to finish: the process ends where it is, even inside a write
// that would never return.
void on_signal(int) {
    if (std::atomic<bool>* quit = g_quit.load()) quit->store(true);
    else _exit(g_status.load());
}

}  // namespace

QuitOnSignals::QuitOnSignals(std::atomic<bool>& quit) {
    g_status.store(1);
    g_quit.store(&quit);
    struct sigaction act = {};
    act.sa_handler = on_signal;
    sigemptyset(&act.sa_mask);
    for (int s : kSignals) sigaddset(&act.sa_mask, s);
    for (int sig : kSignals) {
        struct sigaction before = {};
        sigaction(sig, nullptr, &before);
        if (ignored(before)) continue;
        // Calls under way go on: an interrupted write to a recording would otherwise fail. The
        // kernel hands SIGINT back its default action as it enters the handler, so Ctrl-C pressed
        // again ends the process at once; the others stay caught, since a closed terminal, a
        // logout or a CPU-time limit sends more than one while the run is ending.
        act.sa_flags = SA_RESTART | (sig == SIGINT ? SA_RESETHAND : 0);
        sigaction(sig, &act, nullptr);
    }
}

int QuitOnSignals::exit_with(int status) {
    g_status.store(status);
    g_quit.store(nullptr);
    return status;
}

// The actions stay: the process is about to exit.
QuitOnSignals::~QuitOnSignals() { g_quit.store(nullptr); }

}  // namespace host
