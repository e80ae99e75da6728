// The model viewer window: the game's models decoded from the executable on the disk image and
// turned and zoomed with keyboard, mouse or controller, on the host's renderer, while the machine
// waits.
#include "host/mesh_window.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "host/emulation.h"
#include "host/font6x10.h"
#include "host/sdl_host.h"

namespace host {

// Given to mesh_viewer::render_frame as its text drawer and used for the status below. The buffer
// must already hold w * h pixels; it is not resized here.
void mesh_text(std::vector<uint32_t>& pixels, int w, int h, int x, int y, const std::string& text, int scale,
               uint32_t colour) {
    if (text.empty()) return;
    font6x10::draw_text(pixels.data(), w, h, x, y, text, scale, colour);
}

void draw_viewer_status(std::vector<uint32_t>& pixels, int w, int h, const std::string& text) {
    const int s = w > 639 ? w / 320 : 1;
    mesh_text(pixels, w, h, 8 * s, 48 * s, text, s, kViewerStatusColour);
    mesh_text(pixels, w, h, 8 * s, h - 16 * s, "Esc/B close", s, kViewerHelpColour);
}

// The level chosen for the model just left means nothing for the next, so it returns to 0. The
// model number may go below zero here, and clamp() does not limit it.
void MeshViewerInput::step_model(int d) {
    vs.model += d;
    vs.lod = 0;
}

// Goes by key symbol, so the letters follow the keyboard layout. Each key-down event is one step,
// and SDL's repeats of a held key count too.
void MeshViewerInput::key(SDL_Keycode k) {
    switch (k) {
    case SDLK_a: vs.yaw -= 0.12f; break;
    case SDLK_d: vs.yaw += 0.12f; break;
    case SDLK_s: vs.pitch -= 0.08f; break;
    case SDLK_w: vs.pitch += 0.08f; break;
    case SDLK_MINUS:
    // Divides by the factor that plus multiplies by, so one step out and one in cancel, apart from
    // rounding and the limits in clamp().
    case SDLK_KP_MINUS: vs.zoom /= 1.1f; break;
    case SDLK_EQUALS:
    case SDLK_KP_PLUS: vs.zoom *= 1.1f; break;
    case SDLK_LEFT: step_model(-1); break;
    case SDLK_RIGHT: step_model(1); break;
    case SDLK_PAGEUP: step_model(-10); break;
    case SDLK_PAGEDOWN: step_model(10); break;
    case SDLK_UP: vs.lod -= 1; break;
    case SDLK_DOWN: vs.lod += 1; break;
    case SDLK_TAB: vs.outline = !vs.outline; break;
    case SDLK_p: vs.live_palette = !vs.live_palette; break;
    case SDLK_ESCAPE:
    case SDLK_BACKSPACE:
    case SDLK_INSERT: open = false; break;
    default: break;
    }
}

void MeshViewerInput::button(uint8_t b) {
    switch (b) {
    case SDL_CONTROLLER_BUTTON_B:
    case SDL_CONTROLLER_BUTTON_BACK: open = false; break;
    case SDL_CONTROLLER_BUTTON_X: vs.outline = !vs.outline; break;
    case SDL_CONTROLLER_BUTTON_Y: vs.live_palette = !vs.live_palette; break;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: step_model(-10); break;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: step_model(10); break;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: step_model(-1); break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: step_model(1); break;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: vs.lod -= 1; break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: vs.lod += 1; break;
    default: break;
    }
}

// A drag counts if event() saw the press or if the move itself reports a held button. With both
// buttons down the right one wins, and the move zooms.
void MeshViewerInput::motion(const SDL_MouseMotionEvent& e) {
    const bool held = (e.state & (SDL_BUTTON_LMASK | SDL_BUTTON_RMASK)) != 0;
    if (!dragging && !held) return;
    const int dx = e.x - last_x, dy = e.y - last_y;
    if (e.state & SDL_BUTTON_RMASK) {
        // Zoom takes a fixed step per event, by direction and not by distance; the turning below
        // goes by distance, so 100 pixels add 1.0.
        vs.zoom *= dy < 0 ? 1.02f : 0.98f;
        if (dx > 0) vs.zoom *= 1.01f;
        if (dx < 0) vs.zoom *= 0.99f;
    } else {
        vs.yaw += float(dx) * 0.01f;
        vs.pitch += float(dy) * 0.01f;
    }
    last_x = e.x;
    last_y = e.y;
}

void MeshViewerInput::event(const SDL_Event& e, bool& quit) {
    switch (e.type) {
    case SDL_QUIT: quit = true; break;
    case SDL_KEYDOWN: key(e.key.keysym.sym); break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT || e.button.button == SDL_BUTTON_RIGHT) {
            dragging = true;
            // Anchors the drag at the press, so that the first move is not measured from where an
            // earlier drag ended.
            last_x = e.button.x;
            last_y = e.button.y;
        }
        break;
    case SDL_MOUSEBUTTONUP:
        // Letting go of either button clears the flag; if the other is still down, motion()
        // carries on by the button mask.
        if (e.button.button == SDL_BUTTON_LEFT || e.button.button == SDL_BUTTON_RIGHT) dragging = false;
        break;
    case SDL_MOUSEMOTION: motion(e.motion); break;
    case SDL_MOUSEWHEEL:
        if (e.wheel.y > 0) vs.zoom *= 1.1f;
        if (e.wheel.y < 0) vs.zoom /= 1.1f;
        break;
    case SDL_CONTROLLERBUTTONDOWN: button(e.cbutton.button); break;
    default: break;
    }
}

// Expects an open controller and runs once per pass. After a model step the next ten passes only
// count down, so a stick held over steps again on the eleventh.
void MeshViewerInput::axes(SDL_GameController* pad) {
    if (stick_wait > 0) {
        --stick_wait;
        return;
    }
    const int lx = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
    if (lx < -16000) {
        step_model(-1);
        stick_wait = 10;
    } else {
        stick_wait = 0;
        if (lx > 16000) {
            step_model(1);
            stick_wait = 10;
        }
    }
    const int rx = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX);
    const int ry = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY);
    // Values up to 8000 are a dead zone, so a resting stick does not drift. Beyond it the turn
    // follows the deflection: 16384 adds 0.075 per pass.
    if (std::abs(rx) > 8000) vs.yaw += float(rx) / 32768.0f * 0.15f;
    // SDL reports up as negative, so subtracting makes a push up raise the pitch, as W does.
    if (std::abs(ry) > 8000) vs.pitch -= float(ry) / 32768.0f * 0.1f;
    if (SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > 8000) vs.zoom *= 1.02f;
    if (SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > 8000) vs.zoom /= 1.02f;
}

// Called after a pass's input and before its drawing, so the handlers above need no limits of
// their own: a zoom of 7.9 times 1.1 comes back from 8.69 to 8. Pitch stops just short of half of
// pi.
void MeshViewerInput::clamp() {
    vs.pitch = std::clamp(vs.pitch, -1.55f, 1.55f);
    vs.zoom = std::clamp(vs.zoom, 0.2f, 8.0f);
}

}  // namespace host

// Static, so each call gives the same state, and it outlives a single run of the viewer.
mesh_viewer::ViewState& SdlHost::mesh_view() {
    static mesh_viewer::ViewState vs;
    return vs;
}

// Blocks until the viewer closes, drawing into a buffer of its own. Both the menu and its caller
// wait meanwhile.
void SdlHost::run_mesh_viewer_standalone(const uint32_t* /*pixels*/, int w, int h) {
    // Also keeps a negative size from becoming a huge buffer in the size_t product below.
    if (w <= 0 || h <= 0) return;
    // Why there is nothing to show; shown in the viewer's picture until it is closed, so F10 on
    // such a disk is not a key that does nothing.
    std::string why;
    std::vector<mesh_viewer::Model> models;
    {
        const std::vector<uint8_t> exe = machine->executable();
        // The first step that fails sets the reason. In both cases models stays empty, and the
        // loop below still runs with it.
        if (exe.empty()) why = "mesh viewer: need ADF with Torvane Skylance";
        else if ((models = mesh_viewer::load_models(exe)).empty()) why = "mesh viewer: no models";
    }
    std::vector<uint32_t> buffer(size_t(w) * size_t(h), 0);
    // The game's colour registers as they are when the viewer opens.
    const std::array<uint16_t, 16> palette = machine->colours();
    host::MeshViewerInput in{mesh_view()};
    // The machine stands still while the viewer is open: its quit flag (set by a signal) is looked
    // at here.
    while (in.open && !quit && !machine->quit_flag()) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) in.event(e, quit);
        if (pad) in.axes(pad);
        in.clamp();
        mesh_viewer::render_frame(buffer, w, h, models, in.vs, palette.data(), host::mesh_text);
        // Comes after render_frame so that the reason lies on top of its picture.
        if (!why.empty()) host::draw_viewer_status(buffer, w, h, why);
        fit_texture(w, h);
        SDL_UpdateTexture(texture, nullptr, buffer.data(), w * 4);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        SDL_Delay(16);
    }
    // A reason for failure is kept as the status, so it can still be read after the viewer has
    // closed.
    status = why.empty() ? "mesh viewer closed" : why;
}
