// The game's main loop runs as a native once the game-flow natives exist; until then there is
// no loop to re-enter and the run loop simply goes on interpreting from the restored state.
#include "native/main_loop.h"

namespace native {

void resume_main_loop() {}

}  // namespace native
