#pragma once
// SIGINT and SIGTERM end the run as any other quit does: the handler only sets the run's quit flag,
// which the machine reads before every instruction, so the run ends at once even where no frame
// ever ends, and the program finishes its outputs on its ordinary way out.
#include <signal.h>

#include <atomic>

namespace host {

// While it lives, SIGINT and SIGTERM set `quit`. The first of them also gives both signals back
// their default action, so a second one, during the shutdown, ends the process at once. A signal
// the process was started with ignored stays ignored. Destroyed, it puts back the actions it found.
// One lives at a time.
class QuitOnSignals {
public:
    explicit QuitOnSignals(std::atomic<bool>& quit);
    ~QuitOnSignals();
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

private:
    struct sigaction before_[2] = {};
};

}  // namespace host
