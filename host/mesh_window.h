#pragma once
// The model viewer window's input: keys, mouse, controller buttons and sticks turned into changes
// of the viewer state, and the text callback of its frame.
#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mesh_viewer/model.h"

namespace host {

struct MeshViewerInput {
    mesh_viewer::ViewState& vs;
    bool dragging = false;
    int last_x = 0, last_y = 0;
    // passes left before the sticks are read again
    int stick_wait = 0;
    // false once a close input came
    bool open = true;

    void event(const SDL_Event& e, bool& quit);
    // The controller's sticks and triggers, once a pass.
    void axes(SDL_GameController* pad);
    // Pitch and zoom into their ranges.
    void clamp();

private:
    void step_model(int d);
    void key(SDL_Keycode k);
    void button(uint8_t b);
    void motion(const SDL_MouseMotionEvent& e);
};

constexpr uint32_t kViewerStatusColour = 0xFFB0B0B0;
constexpr uint32_t kViewerHelpColour = 0xFF808090;

// Why the viewer has no model to show, under the frame's "No models decoded", and how to close it,
// at the scale of the frame's own text.
void draw_viewer_status(std::vector<uint32_t>& pixels, int w, int h, const std::string& text);

// Text in the 6x10 font at scale `scale`, clipped to the picture.
void mesh_text(std::vector<uint32_t>& pixels, int w, int h, int x, int y, const std::string& text, int scale,
               uint32_t colour);

}  // namespace host
