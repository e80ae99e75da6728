#pragma once
// Entry of the game's main loop after the run loop has restored a saved state.

namespace native {

// Runs the main loop afresh; ends only by an exception (quit or another state load).
void resume_main_loop();

}  // namespace native
