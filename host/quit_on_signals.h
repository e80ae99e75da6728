#pragma once
// SIGINT, SIGTERM, SIGHUP (a closed terminal, a dropped remote session) and SIGXCPU (a CPU-time
// limit, whose hard limit follows with SIGKILL) end the run as any other quit does: the handler
// only sets the run's quit flag, which the machine reads before every instruction, so the run ends
// at once even where no frame ever ends, and the program finishes its outputs on its ordinary way
// out.
#include <signal.h>

#include <atomic>

namespace host {

// While it lives, these signals set `quit`. Once the run is ending, a repeat or another of them is
// taken as said already, so every output is finished; only a second SIGINT (Ctrl-C pressed again)
// meets its default action and ends the process at once. A signal the process was started with
// ignored (under nohup, say) stays ignored. Destroyed, it leaves them caught, doing nothing, until
// the process exits: a repeat that comes once the outputs are finished must not turn the run's own
// status into an end by a signal (or, for SIGXCPU, a core dump). One lives at a time.
class QuitOnSignals {
public:
    explicit QuitOnSignals(std::atomic<bool>& quit);
    ~QuitOnSignals();
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

    // The signals it catches.
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXCPU};
};

}  // namespace host
