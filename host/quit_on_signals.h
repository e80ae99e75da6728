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
// ignored (under nohup, say) stays ignored. Once it is gone the outputs are finished and the
// process is on its way out with the run's status: from then on any of them ends the process at
// once with that status (`exit_with`), so a late repeat neither turns the status into an end by a
// signal (or, for SIGXCPU, a core dump) nor goes unheard where the exit itself is held up (the
// game's last lines of standard output waiting on a full pipe nobody reads). One lives at a time.
class QuitOnSignals {
public:
    explicit QuitOnSignals(std::atomic<bool>& quit);
    ~QuitOnSignals();
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

    // Ends the guard with the status the process is about to exit with, and returns it. A guard
    // that ends without one (unwound by an exception) leaves status 1.
    int exit_with(int status);

    // The signals it catches.
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXCPU};
};

}  // namespace host
