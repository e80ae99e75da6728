#pragma once
// What the layers above the machine lend it: the hi-res renderer's picture and the natives'
// main loop. The machine reaches up only through these entry points, so it links neither.
//
// Each upper layer fills in its own entries from a static initialiser of an object file that
// every program and test linking that layer receives (remaster/upper.cpp, native/upper.cpp),
// the way the natives register themselves; a program or test is then whole by what it links,
// with no set-up call it could forget. A machine without them (the machine's own tests) shows
// the stock 320x200 picture and, after a load carried out by its run loop, goes on from the
// loaded program counter.
#include <cstdint>
#include <vector>

namespace amiga {

class Machine;

struct Upper {
    // ---- the hi-res renderer ----
    // Installs its program-counter hooks on the machine; does nothing after the first call.
    void (*install_hires)(Machine& machine) = nullptr;
    // Whether the scene capture is on: its hooks are then installed at hi-res scale 0 too.
    bool (*scene_capture_on)() = nullptr;
    // The hi-res picture of the frame just rendered, (320 x scale) x (200 x scale) pixels;
    // false: show the stock picture.
    bool (*compose_hires)(Machine& machine, std::vector<uint32_t>& out) = nullptr;
    // Whether the debug scene renderer draws the picture at scale 0; the display then keeps its
    // per-line tables as for a hi-res scale.
    bool (*scene_render_on)() = nullptr;
    // The debug scene renderer's picture of the frame, w x h pixels; false: show the stock picture.
    bool (*compose_scene)(std::vector<uint32_t>& out, int& w, int& h) = nullptr;
    // Drops every layer after a state load, so the next frame builds them afresh.
    void (*reset_hires)() = nullptr;

    // ---- the natives ----
    // Enters the game's main loop afresh after the run loop has carried out a state load; ends
    // only by an exception (quit or another load).
    void (*resume_main_loop)() = nullptr;
};

// Constant-initialised, so the upper layers' static initialisers find it ready in any order.
inline constinit Upper g_upper{};

}  // namespace amiga
