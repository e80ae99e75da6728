/*
 * Ties the emulated machine to SDL: each picture the machine hands over drives one turn of the
 * host's loop. present draws it, writes the screenshots that are due, then takes events, script
 * and controller input, and last waits for the frame's deadline, so what is gathered in one turn
 * reaches the machine before its next picture. Keyboard, controller taps and right stick share
 * send_key, whose keys_down table lets release_held undo them. The run ends by exception: quit
 * makes present set quit_after_audio, and audio, or failing that the next present, throws
 * QuitRequested.
 */
#include "host/sdl_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "amiga/state_files.h"
#include "host/keys.h"
#include "host/pacing.h"
#include "host/ppm.h"
#include "host/stats_overlay.h"
#include "host/x_errors.h"

SdlHost::SdlHost(host::Emulation* m) : machine(m) {
    if (const char* shot = std::getenv("VORN_MENU_SHOT")) menu_shot = shot;
}

SdlHost::~SdlHost() = default;

int SdlHost::setup(int window_scale, int gl_request, bool grab) {
    host::keep_x_errors_from_ending_the_program();
    if (gl_request <= 0) {
        // The window is drawn without OpenGL unless it was asked for: a broken driver then cannot
        // touch it. (Without the second hint SDL tries an OpenGL context to choose how to draw.)
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    window = SDL_CreateWindow("Corvane Skylance", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window_scale * 320,
                              window_scale * 240, SDL_WINDOW_RESIZABLE);
    if (!window) {
        std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
        return 1;
    }
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    // No flags accept whichever driver works, so a machine without acceleration still gets a
    // picture.
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) {
        std::fprintf(stderr, "SDL_CreateRenderer: %s\n", SDL_GetError());
        return 1;
    }
    // Nearest-pixel scaling; every picture is stretched over the 4:3 logical area.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_RenderSetLogicalSize(renderer, 320, 240);
    // SDL reads the scale-quality hint when a texture is made, so the hint has to be set before
    // this line.
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 200);
    tex_w = 320;
    tex_h = 200;

    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    SDL_AudioSpec have{};
    // Allowing no changes (the last 0) makes SDL convert to the device's own format, so have needs
    // no check. Failure leaves audio_dev 0 and the run goes on without sound.
    audio_dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    // SDL opens audio devices paused; nothing queued would play before this call.
    if (audio_dev) SDL_PauseAudioDevice(audio_dev, 0);

    // A scripted run opens no controller, here or in handle_events, so pad input cannot mix with
    // the script's.
    if (script.empty()) {
        for (int i = 0, n = SDL_NumJoysticks(); i < n && !pad; ++i)
            if (SDL_IsGameController(i)) pad = SDL_GameControllerOpen(i);
    }
    deadline = SDL_GetPerformanceCounter();
    // A failed OpenGL set-up is only noted; setup still returns 0 and the run continues.
    if (gl_request > 0 && !init_gl(*machine)) gl_failed = true;
    if (grab) {
        grabbed = true;
        SDL_SetRelativeMouseMode(SDL_TRUE);
    }
    return 0;
}

// Textures go before the renderer that owns them, and the renderer before its window. Clearing the
// handles makes a second call do nothing.
void SdlHost::release() {
    if (overlay_tex) SDL_DestroyTexture(overlay_tex);
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    if (pad) SDL_GameControllerClose(pad);
    if (audio_dev) SDL_CloseAudioDevice(audio_dev);
    overlay_tex = texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    pad = nullptr;
    audio_dev = 0;
}

void SdlHost::frame(const uint32_t* pixels) { present(pixels, 320, 200); }

void SdlHost::frame_hires(const uint32_t* pixels, int w, int h) { present(pixels, w, h); }

void SdlHost::audio(const int16_t* samples, unsigned frames) {
    wav.write(samples, frames);
    if (audio_dev != 0 && !fast) {
        // At 4 bytes per stereo frame, 38400 bytes are 9600 frames, or 0.2 s at 48 kHz. With more
        // than that waiting the whole block is dropped, which bounds the delay between picture and
        // sound; the recording above still gets it.
        if (SDL_GetQueuedAudioSize(audio_dev) <= 38400) SDL_QueueAudio(audio_dev, samples, frames * 4);
    }
    if (quit_after_audio) {
        // Cleared before the throw, so a later call does not throw a second time.
        quit_after_audio = false;
        throw amiga::QuitRequested{};
    }
}

void SdlHost::write_shot(const std::string& path, const uint32_t* pixels, int w, int h) {
    std::string error;
    if (!host::write_ppm(path, pixels, w, h, error)) {
        std::fprintf(stderr, "vorn: screenshot: %s\n", error.c_str());
        output_failed = true;
    }
}

void SdlHost::fit_texture(int w, int h) {
    if (w == tex_w && h == tex_h) return;
    if (texture) SDL_DestroyTexture(texture);
    // If this fails, texture is null and present shows a black picture instead of copying.
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    tex_w = w;
    tex_h = h;
}

void SdlHost::present(const uint32_t* pixels, int w, int h) {
    // The previous frame ended the run but its sound never came: end it now.
    if (quit_after_audio) {
        quit_after_audio = false;
        throw amiga::QuitRequested{};
    }
    // Counted first, so shot_frame, frame_limit and the releases queued by tap all refer to the
    // number of the picture in hand.
    frame_count += 1;
    if (std::string taken = machine->take_status(); !taken.empty()) status = std::move(taken);

    if (viewer_requested && script.empty()) {
        viewer_requested = false;
        run_mesh_viewer_standalone(pixels, w, h);
    }
    if (menu_requested && (script.empty() || menu_shot)) run_menu(pixels, w, h);

    fit_texture(w, h);
    // Fast-forward makes far more frames than a display shows; drawing them all would cost more
    // than emulating them with a software renderer.
    bool draw = true;
    if (fast) {
        const uint64_t now = SDL_GetPerformanceCounter();
        // One sixtieth of a second in counter ticks: 166666 for a 10 MHz counter. Only the drawing
        // is skipped; screenshots, events and the script still get their turn on each frame.
        if (now - fast_drawn < SDL_GetPerformanceFrequency() / 60) draw = false;
        else fast_drawn = now;
    }
    if (draw) {
        if (texture) SDL_UpdateTexture(texture, nullptr, pixels, 4 * w);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        if (texture) SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    }

    if (draw && stats_on) {
        const std::vector<stats_overlay::Line> lines = stats_overlay::build(machine->memory());
        stats_overlay::draw(overlay, lines);
        // No lines means no flight is in progress, and the picture is shown without an overlay.
        if (!lines.empty()) {
            // Made at first use and kept until release. Blending lets the picture show through
            // wherever the overlay is transparent.
            if (!overlay_tex) {
                overlay_tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                                host::kOverlayW, host::kOverlayH);
                if (overlay_tex) SDL_SetTextureBlendMode(overlay_tex, SDL_BLENDMODE_BLEND);
            }
            if (overlay_tex) {
                SDL_UpdateTexture(overlay_tex, nullptr, overlay.data(), host::kOverlayW * 4);
                SDL_RenderCopy(renderer, overlay_tex, nullptr, nullptr);
            }
        }
    }
    if (draw) SDL_RenderPresent(renderer);

    // Screenshots come from the machine's pixels, not the window, so they keep the source size and
    // also work on frames that fast-forward did not draw.
    if (frame_count == shot_frame) write_shot(shot_file, pixels, w, h);
    if (!script_shot.empty()) {
        write_shot(script_shot, pixels, w, h);
        if (stats_on) {
            // Statistics can be on before an overlay has been drawn, for instance when
            // fast-forward skipped this frame. The buffer then gets its full size here, filled
            // with zeros, because the composite works at kOverlayW x kOverlayH.
            if (overlay.size() != size_t(host::kOverlayW) * host::kOverlayH)
                overlay.assign(size_t(host::kOverlayW) * host::kOverlayH, 0);
            const std::vector<uint32_t> comp = host::composite(pixels, w, h, overlay);
            write_shot(script_shot + ".stats.ppm", comp.data(), host::kOverlayW, host::kOverlayH);
        }
        script_shot.clear();
    }
    // A negative limit means none. With a limit of 100, quit is set during frame 100, and the
    // check further down ends the run in the same call.
    if (frame_limit >= 0 && frame_count >= frame_limit) quit = true;

    handle_events();
    run_script();

    // A copy, because poll_gamepad only ORs directions in: starting afresh from the script's state
    // lets a released direction drop out on the next frame.
    JoyFlags j = script_joy;
    if (pad) poll_gamepad(j.up, j.down, j.left, j.right, j.fire);
    machine->joy_state(j.up, j.down, j.left, j.right, j.fire);

    if (quit) {
        // The machine hands over the frame's sound right after its picture; the run ends there,
        // so the recording holds every frame that was shown.
        quit_after_audio = true;
        return;
    }
    pace();
}

// The host's own keys are taken on the press only; their releases go on to the table lookup at the
// end.
void SdlHost::handle_key(const SDL_KeyboardEvent& key) {
    const bool down = key.type == SDL_KEYDOWN;
    const SDL_Scancode sc = key.keysym.scancode;
    const bool repeat = key.repeat != 0;
    if (sc == SDL_SCANCODE_F12 && down) {
        grabbed = !grabbed;
        SDL_SetRelativeMouseMode(grabbed ? SDL_TRUE : SDL_FALSE);
        return;
    }
    if ((sc == SDL_SCANCODE_INSERT || sc == SDL_SCANCODE_F9) && down) {
        menu_requested = true;
        return;
    }
    if (sc == SDL_SCANCODE_F10 && down) {
        viewer_requested = true;
        return;
    }
    if (sc == SDL_SCANCODE_F11 && down) {
        // SDL's desktop-fullscreen value contains the plain fullscreen bit, so this is true in
        // either fullscreen mode.
        if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) SDL_SetWindowFullscreen(window, 0);
        else SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    if (sc == SDL_SCANCODE_PAUSE && down) {
        fast = !fast;
        return;
    }
    if (sc == SDL_SCANCODE_F4 && down) {
        if (key.keysym.mod & (KMOD_LALT | KMOD_RALT)) quit = true;
        else if (!repeat) send_key(0x53, true);
        return;
    }
    // Auto-repeat stops here, so a held key reaches the machine as one press and one release.
    if (repeat) return;
    const uint8_t raw = host::amiga_key(int(sc));
    if (raw != host::kNoKey) send_key(raw, down);
}

void SdlHost::handle_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: quit = true; break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: handle_key(e.key); break;
        case SDL_MOUSEMOTION:
            // Motion counts only while the mouse is grabbed; buttons below are passed on either
            // way.
            if (grabbed) machine->mouse_move(e.motion.xrel, e.motion.yrel);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT) machine->mouse_button(0, e.type == SDL_MOUSEBUTTONDOWN);
            else if (e.button.button == SDL_BUTTON_RIGHT) machine->mouse_button(1, e.type == SDL_MOUSEBUTTONDOWN);
            break;
        case SDL_CONTROLLERDEVICEADDED:
            // For this event, which is a device index, as SDL_GameControllerOpen expects. SDL also
            // reports controllers present at start-up; the pad test ignores them once setup has
            // opened one.
            if (!pad && script.empty()) pad = SDL_GameControllerOpen(e.cdevice.which);
            break;
        default: break;
        }
    }
}

void SdlHost::pace() {
    const uint64_t f = SDL_GetPerformanceFrequency();
    // Called in fast-forward too, so the deadline is kept up even though the wait below is
    // skipped.
    host::pace_advance(deadline, SDL_GetPerformanceCounter(), f, fast);
    while (!fast) {
        const int64_t rem = host::pace_remaining(deadline, SDL_GetPerformanceCounter());
        if (rem <= 0) return;
        const uint32_t ms = host::pace_sleep_ms(rem, f);
        // SDL_Delay may oversleep, so the counter is read again after each sleep; when
        // pace_sleep_ms gives 0 the loop spins for the rest.
        if (ms) SDL_Delay(ms);
    }
}

std::string SdlHost::state_path(int n) const {
    return amiga::state_file(machine->config().save_dir, std::to_string(n));
}

void SdlHost::send_key(uint8_t raw_key, bool down) {
    // The mask keeps the index within the 128 entries. Sending a key to the machine directly would
    // leave it out of this table, and release_held would miss it.
    keys_down[raw_key & 0x7F] = down;
    machine->key_event(raw_key, down);
}

void SdlHost::release_held() {
    for (int k = 0; k < 128; ++k) {
        if (keys_down[k]) send_key(uint8_t(k), false);
        // A stick still pushed sends its key again at the next poll.
        stick_keys[k] = false;
    }
    // The host has no table for mouse buttons, so the machine is asked which ones it holds.
    for (int button : {0, 1})
        if (machine->mouse_held(button)) machine->mouse_button(button, false);
}

void SdlHost::tap(uint8_t raw_key) {
    send_key(raw_key, true);
    // Counted in frames, not time, so a tap lasts as long for the game in fast-forward: one made
    // in frame 100 is due for release at 102.
    releases.push_back({frame_count + 2, raw_key});
}

// Directions run clockwise from 0 for up to 7 for up-left; 8 is the centre. For x = 20000, y =
// -20000 the column is 1 and the row 0, so tbl[2] gives 1, up-right. Left wins over right and up
// over down.
int SdlHost::pad_dir8(int x, int y, bool up, bool down, bool left, bool right) {
    static const int tbl[9] = {7, 0, 1, 6, 8, 2, 5, 4, 3};
    const int column = (x < -16000 || left) ? -1 : (x > 16000 || right) ? 1 : 0;
    const int row = (y < -16000 || up) ? 0 : (y > 16000 || down) ? 2 : 1;
    return tbl[3 * row + column + 1];
}

void SdlHost::poll_gamepad(bool& up, bool& down, bool& left, bool& right, bool& fire) {
    // A latched button reads as released until it has really been let go; that poll clears the
    // latch, and the next press counts.
    auto button = [&](SDL_GameControllerButton b) {
        const bool pressed = SDL_GameControllerGetButton(pad, b) != 0;
        if (pad_latch[b]) {
            if (!pressed) pad_latch[b] = false;
            return false;
        }
        return pressed;
    };
    const bool a = button(SDL_CONTROLLER_BUTTON_A), b = button(SDL_CONTROLLER_BUTTON_B);
    const bool x = button(SDL_CONTROLLER_BUTTON_X), y = button(SDL_CONTROLLER_BUTTON_Y);
    const bool start = button(SDL_CONTROLLER_BUTTON_START), back = button(SDL_CONTROLLER_BUTTON_BACK);
    const bool lstick = button(SDL_CONTROLLER_BUTTON_LEFTSTICK), rstick = button(SDL_CONTROLLER_BUTTON_RIGHTSTICK);
    const bool lsh = button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), rsh = button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    const bool dup = button(SDL_CONTROLLER_BUTTON_DPAD_UP), ddown = button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    const bool dleft = button(SDL_CONTROLLER_BUTTON_DPAD_LEFT), dright = button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);

    const int lx = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
    const int ly = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
    const int rx = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX);
    const int ry = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY);
    const int lt = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    const int rt = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    // Switched off at each poll and on again only past the dead zone, so a centred stick or a held
    // shoulder button leaves it off.
    machine->analog_stick_off();

    fire |= a;
    const bool analog = machine->config().analog;
    const bool pie = lsh || rsh;
    // With a shoulder button held, the left stick and D-pad choose a key further down instead of
    // steering.
    if (!pie) {
        if (!analog) {
            up |= ly < -12000;
            down |= ly > 12000;
            left |= lx < -12000;
            right |= lx > 12000;
        } else {
            const float fx = float(lx) / 32767.0f, fy = float(ly) / 32767.0f;
            const float m = std::sqrt(fx * fx + fy * fy);
            // Also keeps the division by m away from zero. A stick at 0.56 to the right gives
            // (0.56 - 0.12) / 0.88 = 0.5, and dividing by m makes that a factor which keeps the
            // direction. In the corners, where m exceeds 1, the length is capped at 1.
            if (m > 0.12f) {
                // Radial dead zone; the remaining travel is stretched to reach 1 at the rim.
                const float k = std::min(1.0f, (m - 0.12f) / 0.88f) / m;
                machine->analog_stick(fx * k, fy * k);
            }
        }
        up |= dup;
        down |= ddown;
        left |= dleft;
        right |= dright;
    }

    uint32_t mask = uint32_t(a) | uint32_t(b) << 1 | uint32_t(x) << 2 | uint32_t(y) << 3 | uint32_t(start) << 4 |
                    uint32_t(back) << 5 | uint32_t(lstick) << 6 | uint32_t(rstick) << 7;
    if (lsh) mask |= 1u << 8;
    if (rsh) mask |= 1u << 9;
    // Bits set now but not at the last poll: with 2 before and 6 now, newly is 4, the X button. A
    // held button thus taps once.
    const uint32_t newly = mask & ~pad_prev;
    pad_prev = mask;

    if (!pie) {
        if (newly & 2) tap(0x44);
        if (newly & 4) tap(0x14);
        if (newly & 8) tap(0x37);
        if (newly & 16) tap(0x19);
        if (newly & 32) menu_requested = true;
        if (newly & 64) tap(0x41);
        if (newly & 128) tap(0x24);
        // Forgets the direction, so the next pie starts with no previous one.
        pie_dir = -1;
    } else {
        static const uint8_t sys_keys[9] = {0x13, 0x26, 0x14, 0x33, 0x37, 0x23, 0x25, 0x20, 0x24};
        static const uint8_t view_keys[9] = {0x3E, 0x3F, 0x2F, 0x1F, 0x1E, 0x1D, 0x2D, 0x3D, 0x2E};
        // Entries 0 to 7 follow pad_dir8, and entry 8 belongs to the left stick's click. The left
        // shoulder wins when both are held.
        const uint8_t* table = lsh ? sys_keys : view_keys;
        const int dir = pad_dir8(lx, ly, dup, ddown, dleft, dright);
        // A tap needs a change to a new outer direction. A stick already pushed when the shoulder
        // goes down is only recorded; rolling on from 0 to 1 taps table[1], and returning to the
        // centre taps nothing.
        if (pie_dir >= 0 && dir != 8 && dir != pie_dir) tap(table[dir]);
        pie_dir = dir;
        if (newly & 64) tap(table[8]);
        if (lsh) {
            if (newly & 1) tap(0x25);
            if (newly & 2) tap(0x26);
            if (newly & 4) tap(0x33);
            if (newly & 8) tap(0x23);
        } else if (newly & 1) {
            tap(0x43);
        }
    }

    // A held trigger repeats: a tap sets the wait to 8, and the eighth poll after it taps again.
    // The right trigger goes first when both are pulled.
    if (trigger_wait > 0) --trigger_wait;
    if (trigger_wait == 0) {
        if (rt > 20000) {
            tap(0x0C);
            trigger_wait = 8;
        } else if (lt > 20000) {
            tap(0x0B);
            trigger_wait = 8;
        }
    }

    const struct {
        uint8_t key;
        bool on;
    } stick[4] = {{0x38, rx < -14000}, {0x39, rx > 14000}, {0x1A, ry < -14000}, {0x1B, ry > 14000}};
    for (const auto& s : stick) {
        // The right stick acts as four held keys, so only changes are sent: down when it passes
        // 14000, up when it comes back.
        if (s.on != stick_keys[s.key]) {
            stick_keys[s.key] = s.on;
            send_key(s.key, s.on);
        }
    }
}
