#pragma once
// The SDL front end: window, renderer, picture texture, queued audio, 60 Hz pacing, WAV recording,
// keyboard, mouse and game-controller input, and the OpenGL context for the OpenGL renderer.
#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "amiga/host.h"
#include "host/emulation.h"
#include "host/script.h"
#include "host/wav.h"

struct KeyRelease {
    int frame = 0;
    int key = 0;
};

// Set once the OpenGL context could not be made; nothing tries again.
extern bool gl_failed;

// Creates the OpenGL context (desktop GL 2.1 or GL ES 2.0, ES first when VORN_GLES is set) on a
// hidden window and hands it to the emulation's OpenGL renderer.
bool init_gl(host::Emulation& emulation);

namespace mesh_viewer {
struct ViewState;
}

class SdlHost : public amiga::Host {
public:
    struct JoyFlags {
        bool up = false, down = false, left = false, right = false, fire = false;
    };

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_AudioDeviceID audio_dev = 0;
    host::Emulation* machine = nullptr;
    SDL_GameController* pad = nullptr;
    bool grabbed = false;
    bool fast = false;
    bool quit = false;
    uint64_t deadline = 0;
    int shot_frame = -1;
    std::string shot_file;
    int frame_count = 0;
    int frame_limit = -1;
    std::vector<ScriptCommand> script;
    uint32_t next_step = 0;
    std::vector<KeyRelease> releases;
    JoyFlags script_joy;
    uint32_t pad_prev = 0;
    int pie_dir = -1;
    int trigger_wait = 0;
    bool stick_keys[128] = {};
    // Raw keys the game was last told are down.
    bool keys_down[128] = {};
    bool pad_latch[SDL_CONTROLLER_BUTTON_MAX] = {};
    bool stats_on = false;
    SDL_Texture* overlay_tex = nullptr;
    std::vector<uint32_t> overlay;
    int tex_w = 320, tex_h = 200;
    bool menu_requested = false;
    // VORN_MENU_SHOT, read once when the host is made: SDL's own threads read the environment,
    // so it must not be looked up again while they run.
    std::optional<std::string> menu_shot;
    bool viewer_requested = false;
    int slot = 1;
    std::string status;
    std::string script_shot;
    // The recording; it keeps its own 64-bit count of the sample bytes written.
    host::WavRecorder wav;

    // Set when a requested output file (screenshot) could not be written; the run then ends
    // with a failure status.
    bool output_failed = false;
    // Counter time of the last frame drawn in fast-forward, which draws at most 60 frames a second.
    uint64_t fast_drawn = 0;
    // The frame the open debug menu shows (the mesh viewer opened from it takes its size).
    const uint32_t* menu_frame = nullptr;
    int menu_w = 0, menu_h = 0;
    // The run is over but the frame's sound has yet to arrive: `audio` records it, then ends the run.
    bool quit_after_audio = false;

    explicit SdlHost(host::Emulation* m);
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    // The start-up set-up: SDL, window, renderer, textures, audio, controller, clock, OpenGL and
    // grab. Returns 0, or the exit status after a failure (its message already written).
    int setup(int window_scale, int gl_request, bool grab);

    // Destroys the SDL objects the host made (textures, renderer, windows, controller, audio device),
    // before SDL_Quit.
    void release();

    void frame(const uint32_t* pixels) override;
    void frame_hires(const uint32_t* pixels, int w, int h) override;
    void audio(const int16_t* samples, unsigned frames) override;

    // The per-frame step: screenshots, events, script, joystick, quit, pacing.
    void present(const uint32_t* pixels, int w, int h);
    // Handles every pending SDL event.
    void handle_events();
    void handle_key(const SDL_KeyboardEvent& key);
    // One frame of the pacing clock.
    void pace();

    std::string state_path(int slot) const;

    // Game controller to joystick flags, analog stick and keys.
    void poll_gamepad(bool& up, bool& down, bool& left, bool& right, bool& fire);
    static int pad_dir8(int x, int y, bool up, bool down, bool left, bool right);
    // Key down now, up two frames later.
    void tap(uint8_t raw_key);
    // A raw key to the machine, noting which keys the game holds.
    void send_key(uint8_t raw_key, bool down);
    // Lets go of every key and mouse button the game still holds (when the menu closes, which
    // swallowed their releases).
    void release_held();

    void run_script();
    void run_menu(const uint32_t* pixels, int w, int h);
    // The debug menu's item texts from the current settings, and one item's action (d = -1 left,
    // +1 right, 0 do); an action may close the menu.
    std::vector<std::string> menu_texts() const;
    void menu_action(int item, int d, bool& open);
    // The "3D resolution" item: the next row of the resolution table in direction d.
    void step_resolution(int d);
    // The model viewer on a w x h picture, until closed (pixels unused); the outcome in status.
    void run_mesh_viewer_standalone(const uint32_t* pixels, int w, int h);
    // The viewer's state: one for the whole run, kept between openings.
    static mesh_viewer::ViewState& mesh_view();

private:
    // A picture texture of w x h, made anew when the size changes.
    void fit_texture(int w, int h);
    void write_shot(const std::string& path, const uint32_t* pixels, int w, int h);
};
