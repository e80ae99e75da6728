// The debug menu: a modal loop over the last game frame that changes the remaster settings, saves
// and loads state slots and ends the run. The machine does not advance while it is open.
#include "host/menu.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/emulation.h"
#include "host/font6x10.h"
#include "host/sdl_host.h"

namespace host {

namespace {

// Left and right margin and the glyph cell, in font pixels.
constexpr int kMargin = 8;
constexpr int kCellW = 6, kCellH = 12;

// At most `max` characters of a text: a longer one keeps its start and its end (where a status
// says why) around "...".
std::string fitted(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    // Too short for dots and text together; leaving here also keeps max - 3 below from wrapping
    // around in size_t.
    if (max <= 3) return text.substr(0, max);
    // The end gets the smaller half of what the dots leave: max 10 leaves 7, so 4 characters of
    // the start, the dots and 3 of the end.
    const size_t tail = (max - 3) / 2;
    return text.substr(0, max - 3 - tail) + "..." + text.substr(text.size() - tail);
}

}  // namespace

// Whole steps only: 640 gives 2, 960 gives 3 and 1000 still 3. Without the lower branch a picture
// narrower than 320 would get scale 0.
int menu_scale(int w) { return w >= 640 ? w / 320 : 1; }

void draw_menu(std::vector<uint32_t>& buf, const uint32_t* frame, int w, int h, const std::vector<std::string>& items,
               int selection, const std::string& status) {
    const size_t n = size_t(w) * size_t(h);
    buf.resize(n);
    // Halves the three channels in one shift; the mask drops the bit each would pass to its
    // neighbour. 0x00FF8001 shifts to 0x007FC000, is masked to 0x007F4000 and ends as 0xFF7F4000.
    for (size_t i = 0; i < n; ++i) buf[i] = ((frame[i] >> 1) & 0x7F7F7F) | 0xFF000000;
    const int s = menu_scale(w);
    uint32_t* px = buf.data();
    font6x10::draw_text(px, w, h, kMargin * s, 8 * s, "DEBUG MENU", s, 0xFFFFD040);
    for (int i = 0; i < int(items.size()); ++i) {
        const bool sel = i == selection;
        font6x10::draw_text(px, w, h, kMargin * s, 24 * s + 14 * s * i, (sel ? "> " : "  ") + items[size_t(i)], s,
                            sel ? 0xFFFFFFFF : 0xFFB0B0B0);
    }
    // The texts under the items keep their rows where the picture holds them.
    auto fits = [&](int row) { return (row + kCellH) * s <= h; };
    const char* const help[2] = {kMenuHelp1, kMenuHelp2};
    // The lower help line decides for both, so they are never split. It ends at 209 + 12 = 221
    // font pixels, so a 200 pixel picture at scale 1 takes the short rows.
    const bool help_below = fits(kMenuHelpRows[1]);
    for (int i = 0; i < 2; ++i) {
        const int len = int(std::strlen(help[i]));
        // On a short picture the lines are set flush right: the first has 33 characters, so it
        // starts at 320 - 8 - 6 * 33 = 114.
        const int x = help_below ? kMargin : 320 - kMargin - kCellW * len;
        const int y = help_below ? kMenuHelpRows[i] : kMenuShortHelpRows[i];
        font6x10::draw_text(px, w, h, x * s, y * s, help[i], s, 0xFF80A0FF);
    }
    if (!status.empty()) {
        const int y = fits(kMenuStatusRow) ? kMenuStatusRow : kMenuShortStatusRow;
        // At width 320 and scale 1 this is 304 / 6 = 50 characters. The floor of 0 keeps a very
        // narrow picture from turning a negative number into a huge size_t.
        const size_t room = size_t(std::max(0, (w / s - 2 * kMargin) / kCellW));
        font6x10::draw_text(px, w, h, kMargin * s, y * s, fitted(status, room), s, 0xFF60FF60);
    }
}

}  // namespace host

namespace {

// One choice of the resolution item: the hi-res scale, where 0 is the original picture, and
// whether OpenGL draws it.
struct Resolution {
    int scale;
    bool gl;
};
// The "3D resolution" item steps through these rows.
const Resolution kOrder[7] = {{0, false}, {2, false}, {3, false}, {4, false}, {2, true}, {3, true}, {4, true}};

const char* on_off(bool b) { return b ? "on" : "off"; }

}  // namespace

// Built anew for each picture from the live settings, so a change shows at once. The order must
// match the case numbers in menu_action, and the count must match kMenuItems.
std::vector<std::string> SdlHost::menu_texts() const {
    const host::MachineConfig config = machine->config();
    std::string res;
    if (config.hires_scale <= 0) res = "original (320x200)";
    else res = std::to_string(config.hires_scale) + "x" + (machine->gl_active() ? " OpenGL" : "");
    // The OpenGL rows are skipped once the renderer could not be set up: say so.
    if (gl_failed) res += "  (no OpenGL)";
    return {
        "Resume",
        "3D resolution:  " + res,
        std::string("Analog stick:   ") + on_off(config.analog),
        std::string("Full detail:    ") + on_off(config.full_detail),
        std::string("Text pacing:    ") + on_off(config.text_pace),
        std::string("Stats overlay:  ") + on_off(stats_on),
        "State slot:     " + std::to_string(slot),
        "Save state",
        "Load state",
        "Mesh viewer",
        "Send ESC to game",
        "Quit",
    };
}

// Works out the present row from scale and renderer, then walks in direction d, with 0 taken as 1,
// to the next row that can be used. Scale 3 with OpenGL is row 3 - 1 + 3 = 5; a scale outside 2 to
// 4 counts as row 0.
void SdlHost::step_resolution(int d) {
    int row = 0;
    const int scale = machine->config().hires_scale;
    if (scale >= 2 && scale <= 4) row = scale - 1 + (machine->gl_active() ? 3 : 0);
    const int e = d == 0 ? 1 : d;
    for (int tries = 0; tries < 7; ++tries) {
        // The added 7 keeps the remainder from going negative: row 0 with step -1 gives 6.
        row = (row + e + 7) % 7;
        if (!kOrder[row].gl || machine->gl_ready()) break;
        // The OpenGL setup waits until such a row is first reached. After a failure gl_failed bars
        // another attempt and the walk goes on: from row 3 upwards it passes 4, 5 and 6 and ends
        // at row 0.
        if (!gl_failed && init_gl(*machine)) break;
        gl_failed = true;
    }
    machine->gl_set_enabled(kOrder[row].gl);
    machine->set_hires_scale(kOrder[row].scale);
}

// d is -1 or 1 for left and right, and 0 for confirm. The switches react to all three, while items
// that close the menu or start something want 0, so a sideways press cannot save, load or quit.
// Clearing open ends the loop in run_menu.
void SdlHost::menu_action(int item, int d, bool& open) {
    switch (item) {
    case 0:
        if (d == 0) open = false;
        break;
    case 1: step_resolution(d); break;
    case 2: machine->set_analog(!machine->config().analog); break;
    case 3: machine->set_full_detail(!machine->config().full_detail); break;
    case 4: machine->set_text_pace(!machine->config().text_pace); break;
    case 5: stats_on = !stats_on; break;
    // Keeps the slot in 1 to 4 and wraps both ways: 4 with 1 gives 8 % 4 + 1 = 1, and 1 with -1
    // gives 3 % 4 + 1 = 4.
    case 6: slot = ((slot + (d == 0 ? 1 : d) + 3) % 4) + 1; break;
    case 7:
        if (d != 0) break;
        machine->request_save(state_path(slot));
        status = "saving...";
        // Closes at once, since the machine stands still for as long as the menu is open.
        open = false;
        break;
    case 8:
        if (d != 0) break;
        machine->request_load(state_path(slot));
        status = "loading...";
        open = false;
        break;
    case 9:
        // Runs the viewer's own loop inside this call; the menu is still open when it returns.
        if (d == 0) run_mesh_viewer_standalone(menu_frame, menu_w, menu_h);
        break;
    case 10:
        if (d != 0) break;
        // 0x45 is the raw code the key table gives for Escape. The Esc key closes this menu, so
        // this item is how one reaches the game from here.
        tap(0x45);
        open = false;
        break;
    case 11:
        if (d != 0) break;
        quit = true;
        open = false;
        break;
    default: break;
    }
}

// Blocks until the menu closes. The audio is paused first and resumed after the loop, and each
// pass takes events, then the stick, then draws and waits 16 ms. The frame in pixels must stay
// valid throughout, because every pass draws over it afresh and menu_frame points to it.
void SdlHost::run_menu(const uint32_t* pixels, int w, int h) {
    menu_requested = false;
    if (audio_dev) SDL_PauseAudioDevice(audio_dev, 1);
    menu_frame = pixels;
    menu_w = w;
    menu_h = h;
    std::vector<uint32_t> buf(size_t(w) * size_t(h), 0);
    bool open = true;
    int selection = 0;
    int stick_wait = 0;
    // Adding the count before taking 1 off lets the first item wrap to the last: (0 + 12 - 1) % 12
    // = 11.
    auto up = [&] { selection = (selection + host::kMenuItems - 1) % host::kMenuItems; };
    auto down = [&] { selection = (selection + 1) % host::kMenuItems; };

    // The machine stands still while the menu is open: its quit flag (set by a signal) is looked
    // at here.
    while (open && !quit && !machine->quit_flag()) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) {
                quit = true;
            } else if (e.type == SDL_KEYDOWN) {
                switch (e.key.keysym.scancode) {
                case SDL_SCANCODE_UP: up(); break;
                case SDL_SCANCODE_DOWN: down(); break;
                case SDL_SCANCODE_LEFT: menu_action(selection, -1, open); break;
                case SDL_SCANCODE_RIGHT: menu_action(selection, 1, open); break;
                case SDL_SCANCODE_RETURN: menu_action(selection, 0, open); break;
                case SDL_SCANCODE_ESCAPE:
                case SDL_SCANCODE_INSERT: open = false; break;
                default: break;
                }
            } else if (e.type == SDL_CONTROLLERBUTTONDOWN) {
                switch (e.cbutton.button) {
                case SDL_CONTROLLER_BUTTON_DPAD_UP: up(); break;
                case SDL_CONTROLLER_BUTTON_DPAD_DOWN: down(); break;
                case SDL_CONTROLLER_BUTTON_DPAD_LEFT: menu_action(selection, -1, open); break;
                case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: menu_action(selection, 1, open); break;
                case SDL_CONTROLLER_BUTTON_A: menu_action(selection, 0, open); break;
                case SDL_CONTROLLER_BUTTON_B:
                case SDL_CONTROLLER_BUTTON_BACK:
                case SDL_CONTROLLER_BUTTON_START: open = false; break;
                default: break;
                }
            }
        }

        if (pad) {
            if (stick_wait > 0) {
                --stick_wait;
            } else {
                const int y = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
                const int x = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
                // Set ahead of the tests and taken back when the stick rests, so a first push acts
                // at once and a held one repeats on every ninth pass. Up and down are tested first
                // and win on a diagonal.
                stick_wait = 8;
                if (y < -16000) up();
                else if (y > 16000) down();
                else if (x < -16000) menu_action(selection, -1, open);
                else if (x > 16000) menu_action(selection, 1, open);
                else stick_wait = 0;
            }
        }

        host::draw_menu(buf, pixels, w, h, menu_texts(), selection, status);

        fit_texture(w, h);
        // A requested shot needs one picture: it is written without the rest of the screen
        // handling, and the menu closes after this pass.
        if (menu_shot) {
            write_shot(*menu_shot, buf.data(), w, h);
            open = false;
        }
        // With no texture the screen stays black, but the loop and its input go on.
        if (texture) SDL_UpdateTexture(texture, nullptr, buf.data(), 4 * w);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        if (texture) SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        SDL_Delay(16);
    }

    if (audio_dev) SDL_PauseAudioDevice(audio_dev, 0);
    // Starts the deadline afresh; it would otherwise still hold a time from before the menu
    // opened.
    deadline = SDL_GetPerformanceCounter();
    if (pad) {
        // A button still held from the menu waits for its release before the game sees it.
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
            pad_latch[b] = SDL_GameControllerGetButton(pad, SDL_GameControllerButton(b)) != 0;
    }
    pad_prev = 0;
    script_joy = JoyFlags{};
    release_held();
    // The frame belongs to the caller, so the pointer is not kept past this call.
    menu_frame = nullptr;
}
