// The model viewer window on SDL's dummy drivers, the stand-in machine's disk giving a synthetic
// model executable: keys, mouse, controller, clamps, openings and their outcome.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>

#include "fake_machine.h"
#include "host/mesh_window.h"
#include "host/sdl_host.h"
#include "set_later.h"
#include "tests/fixtures/model_image.h"
#include "virtual_pad.h"

namespace {

// Only the type and key symbol are set; the zero-initialised rest leaves modifiers and repeat at
// 0, so it reads as a plain first press.
SDL_Event key_event(SDL_Keycode k) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    return e;
}

// The input object works on the fixture's own view, so a test may overwrite vs between events and
// the next event starts from the new values. vs must stay declared before in, because members are
// initialised in declaration order. The quit flag lives outside the input object and is handed in
// with every event.
struct Input : ::testing::Test {
    mesh_viewer::ViewState vs;
    host::MeshViewerInput in{vs};
    bool quit = false;
    void send(const SDL_Event& e) { in.event(e, quit); }
    void press(SDL_Keycode k) { send(key_event(k)); }
};

// SDL_Event is a union, so only the member that matches the type may be filled. state therefore
// reaches only motion events, and button only the press and release events.
SDL_Event mouse(Uint32 type, int x, int y, Uint32 state = 0, Uint8 button = 0) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
        e.motion.state = state;
    } else {
        e.button.x = x;
        e.button.y = y;
        e.button.button = button;
    }
    return e;
}

}  // namespace

TEST_F(Input, TheKeyTable) {
    struct Case {
        SDL_Keycode k;
        float yaw, pitch, zoom;
        int model, lod;
    };
    // Expected values start from yaw 0.7, pitch 0.45, zoom 1, model 5 and level 2. A model step
    // also puts the level back to 0, while the level keys leave the model alone. Paging moves by
    // ten, so Page Up gives 5 - 10 = -5: an event does not bring the model into range. The last
    // row is a key with no effect.
    const std::vector<Case> cases = {
        {SDLK_a, 0.7f - 0.12f, 0.45f, 1, 5, 2},
        {SDLK_d, 0.7f + 0.12f, 0.45f, 1, 5, 2},
        {SDLK_s, 0.7f, 0.45f - 0.08f, 1, 5, 2},
        {SDLK_w, 0.7f, 0.45f + 0.08f, 1, 5, 2},
        {SDLK_MINUS, 0.7f, 0.45f, 1 / 1.1f, 5, 2},
        {SDLK_KP_MINUS, 0.7f, 0.45f, 1 / 1.1f, 5, 2},
        {SDLK_EQUALS, 0.7f, 0.45f, 1.1f, 5, 2},
        {SDLK_KP_PLUS, 0.7f, 0.45f, 1.1f, 5, 2},
        {SDLK_LEFT, 0.7f, 0.45f, 1, 4, 0},
        {SDLK_RIGHT, 0.7f, 0.45f, 1, 6, 0},
        {SDLK_PAGEUP, 0.7f, 0.45f, 1, -5, 0},
        {SDLK_PAGEDOWN, 0.7f, 0.45f, 1, 15, 0},
        {SDLK_UP, 0.7f, 0.45f, 1, 5, 1},
        {SDLK_DOWN, 0.7f, 0.45f, 1, 5, 3},
        {SDLK_q, 0.7f, 0.45f, 1, 5, 2},
    };
    for (const Case& c : cases) {
        // The view is reset for each row so that steps do not add up. Model 5 and level 2 are away
        // from 0, which makes both the steps and the level reset visible.
        vs = {};
        vs.model = 5;
        vs.lod = 2;
        press(c.k);
        EXPECT_FLOAT_EQ(vs.yaw, c.yaw) << c.k;
        EXPECT_FLOAT_EQ(vs.pitch, c.pitch) << c.k;
        EXPECT_FLOAT_EQ(vs.zoom, c.zoom) << c.k;
        EXPECT_EQ(vs.model, c.model) << c.k;
        EXPECT_EQ(vs.lod, c.lod) << c.k;
        EXPECT_TRUE(in.open) << c.k;
    }
    press(SDLK_TAB);
    press(SDLK_p);
    EXPECT_TRUE(vs.outline);
    EXPECT_TRUE(vs.live_palette);
    for (SDL_Keycode k : {SDLK_ESCAPE, SDLK_BACKSPACE, SDLK_INSERT}) {
        // The previous key left open false, so without this line the second and third keys would
        // pass even if they were ignored.
        in.open = true;
        press(k);
        EXPECT_FALSE(in.open) << k;
    }
    // The window's quit request comes back through the separate quit flag, not through open.
    SDL_Event q{};
    q.type = SDL_QUIT;
    send(q);
    EXPECT_TRUE(quit);
}

TEST_F(Input, DraggingTurnsWithTheLeftButtonAndZoomsWithTheRight) {
    // Motion without a drag or a held button does nothing.
    send(mouse(SDL_MOUSEMOTION, 50, 50));
    EXPECT_FLOAT_EQ(vs.yaw, 0.7f);
    // The press sets the point the drag is measured from. The motion to (30, 5) is then 20 right
    // and 5 up.
    send(mouse(SDL_MOUSEBUTTONDOWN, 10, 10, 0, SDL_BUTTON_LEFT));
    send(mouse(SDL_MOUSEMOTION, 30, 5, SDL_BUTTON_LMASK));
    // A pixel is worth 0.01: 20 across adds 0.2 to yaw, and -5 down takes 0.05 from pitch.
    EXPECT_FLOAT_EQ(vs.yaw, 0.7f + 0.2f);
    EXPECT_FLOAT_EQ(vs.pitch, 0.45f - 0.05f);
    send(mouse(SDL_MOUSEBUTTONUP, 30, 5, 0, SDL_BUTTON_LEFT));
    // The right button: sideways still zooms, x 0.98 x 1.01 to the right, x 0.98 x 0.99 to the left.
    send(mouse(SDL_MOUSEBUTTONDOWN, 30, 5, 0, SDL_BUTTON_RIGHT));
    // The zoom factor depends on direction, not distance: 10 pixels right give 1.01 and 5 pixels
    // left give 0.99. The 0.98 comes from the vertical part, where no movement counts the same as
    // downward.
    send(mouse(SDL_MOUSEMOTION, 40, 5, SDL_BUTTON_RMASK));
    EXPECT_FLOAT_EQ(vs.zoom, 0.98f * 1.01f);
    send(mouse(SDL_MOUSEMOTION, 35, 5, SDL_BUTTON_RMASK));
    EXPECT_FLOAT_EQ(vs.zoom, 0.98f * 1.01f * 0.98f * 0.99f);
    // Straight up: the unchanged x adds no factor, and the negative y step gives 1.02 instead of
    // 0.98.
    send(mouse(SDL_MOUSEMOTION, 35, 0, SDL_BUTTON_RMASK));
    EXPECT_FLOAT_EQ(vs.zoom, 0.98f * 1.01f * 0.98f * 0.99f * 1.02f);
    send(mouse(SDL_MOUSEBUTTONUP, 35, 0, 0, SDL_BUTTON_RIGHT));
    // A held button in the motion's state counts without a press seen (the press went elsewhere).
    const float yaw = vs.yaw;
    // The distance is taken from the last position, x = 35, although the button was released
    // there: 10 pixels give 0.1.
    send(mouse(SDL_MOUSEMOTION, 45, 0, SDL_BUTTON_LMASK));
    EXPECT_FLOAT_EQ(vs.yaw, yaw + 0.1f);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    vs.zoom = 1;
    wheel.wheel.y = 1;
    send(wheel);
    EXPECT_FLOAT_EQ(vs.zoom, 1.1f);
    // One notch back divides by the same 1.1, so the zoom returns to exactly where it began.
    wheel.wheel.y = -1;
    send(wheel);
    EXPECT_FLOAT_EQ(vs.zoom, 1.0f);
}

TEST_F(Input, ControllerButtonsAndTheClamps) {
    struct Case {
        SDL_GameControllerButton b;
        int model, lod;
    };
    // The shoulders page by ten and the pad's directions act like the arrow keys, including the
    // level reset. A is the button without effect.
    for (const Case& c : {Case{SDL_CONTROLLER_BUTTON_LEFTSHOULDER, -5, 0},
                          Case{SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 15, 0}, Case{SDL_CONTROLLER_BUTTON_DPAD_LEFT, 4, 0},
                          Case{SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 6, 0}, Case{SDL_CONTROLLER_BUTTON_DPAD_UP, 5, 1},
                          Case{SDL_CONTROLLER_BUTTON_DPAD_DOWN, 5, 3}, Case{SDL_CONTROLLER_BUTTON_A, 5, 2}}) {
        vs.model = 5;
        vs.lod = 2;
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.button = Uint8(c.b);
        send(e);
        EXPECT_EQ(vs.model, c.model) << c.b;
        EXPECT_EQ(vs.lod, c.lod) << c.b;
    }
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = SDL_CONTROLLER_BUTTON_X;
    send(e);
    e.cbutton.button = SDL_CONTROLLER_BUTTON_Y;
    send(e);
    EXPECT_TRUE(vs.outline && vs.live_palette);
    EXPECT_TRUE(in.open);
    for (auto b : {SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_BACK}) {
        in.open = true;
        e.cbutton.button = Uint8(b);
        send(e);
        EXPECT_FALSE(in.open);
    }
    // A hundred presses go well past both limits. From 0.45 in steps of 0.08 the pitch meets -1.55
    // after 25 presses, and dividing 1 by 1.1 falls below 0.2 at the 17th. The way back up needs
    // 39 presses for either limit.
    for (int i = 0; i < 100; ++i) {
        press(SDLK_s);
        press(SDLK_MINUS);
        in.clamp();
    }
    EXPECT_FLOAT_EQ(vs.pitch, -1.55f);
    EXPECT_FLOAT_EQ(vs.zoom, 0.2f);
    for (int i = 0; i < 100; ++i) {
        press(SDLK_w);
        press(SDLK_EQUALS);
        in.clamp();
    }
    EXPECT_FLOAT_EQ(vs.pitch, 1.55f);
    EXPECT_FLOAT_EQ(vs.zoom, 8.0f);
}

namespace {

// Runs a real SdlHost on the fake machine. The log, disk and viewer state are reached through
// static accessors and outlive a test, so SetUp puts them back to a known start.
class Window : public ::testing::Test {
protected:
    void SetUp() override {
        // The drivers must be chosen before setup() brings SDL up, since SDL reads these variables
        // when it initialises. The final 1 overrides whatever the environment already holds.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The dummy window may never have focus, and SDL drops joystick input without focus unless
        // this is set.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        fake::log() = {};
        fake::disk_file() = fixtures::sample_models().hunk_exe();
        // The view is kept between openings on purpose, so without this reset one test's model and
        // angles would leak into the next.
        SdlHost::mesh_view() = {};
        host = std::make_unique<SdlHost>(&machine);
        ASSERT_EQ(host->setup(1, 0, false), 0);
    }
    void TearDown() override {
        if (host) host->release();
        // The virtual device has to go while SDL is still up, hence before SDL_Quit. The index
        // stays -1 in tests that attach none.
        if (joy_index >= 0) SDL_JoystickDetachVirtual(joy_index);
        host.reset();
        fake::disk_file().clear();
        SDL_Quit();
    }
    // SDL_PushEvent returns 1 only when the event was queued. The assertion ends this helper
    // alone, not the calling test.
    void push(SDL_Keycode k) {
        SDL_Event e = key_event(k);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    fake::Machine machine;
    std::unique_ptr<SdlHost> host;
    int joy_index = -1;
};

}  // namespace

TEST_F(Window, AnOpeningKeepsItsViewForTheNextAndSaysHowItEnded) {
    // The viewer call blocks until it is closed, so its keys are queued beforehand and Escape
    // comes last.
    push(SDLK_RIGHT);
    push(SDLK_d);
    push(SDLK_TAB);
    push(SDLK_ESCAPE);
    host->run_mesh_viewer_standalone(nullptr, 400, 300);
    EXPECT_EQ(host->status, "mesh viewer closed");
    EXPECT_EQ(host->tex_w, 400);
    EXPECT_EQ(host->tex_h, 300);
    // This is a reference to the kept state, so the checks after the second opening read its new
    // values.
    mesh_viewer::ViewState& vs = SdlHost::mesh_view();
    EXPECT_EQ(vs.model, 1);
    EXPECT_FLOAT_EQ(vs.yaw, 0.82f);
    EXPECT_TRUE(vs.outline);
    // The second opening starts where the first ended; the frame wraps the model into range.
    push(SDLK_RIGHT);
    push(SDLK_RIGHT);
    push(SDLK_DOWN);
    push(SDLK_ESCAPE);
    host->run_mesh_viewer_standalone(nullptr, 400, 300);
    EXPECT_EQ(vs.model, 0);  // 3 of 3 models wraps to the first
    EXPECT_EQ(vs.lod, 0);    // clamped: the first model has one level
    EXPECT_TRUE(vs.outline);
}

TEST_F(Window, WithoutADiskOrModelsItSaysWhyUntilClosed) {
    fake::disk_file().clear();
    push(SDLK_ESCAPE);
    host->run_mesh_viewer_standalone(nullptr, 320, 200);
    EXPECT_EQ(host->status, "mesh viewer: need ADF with Torvane Skylance");
    // Four bytes are enough to count as a disk, but hold no models, which leads to the other
    // message.
    fake::disk_file() = {1, 2, 3, 4};
    push(SDLK_BACKSPACE);
    host->run_mesh_viewer_standalone(nullptr, 320, 200);
    EXPECT_EQ(host->status, "mesh viewer: no models");
    // A quit already asked for closes it before a pass.
    fake::disk_file() = fixtures::sample_models().hunk_exe();
    // No key is queued here, so the call returns only because of this flag.
    host->quit = true;
    host->run_mesh_viewer_standalone(nullptr, 320, 200);
    EXPECT_EQ(host->status, "mesh viewer closed");
}

TEST_F(Window, TheRunsQuitFlagSetWhileItIsOpenClosesIt) {
    // Escape later stands in for a viewer that never looks.
    const SDL_TimerID set = testsdl::set_later(100, machine.quit);
    // Fires once, as returning 0 stops the timer. It keeps a failing run from hanging: Escape
    // would close the viewer at 3000 ms, and the time check below would then fail.
    const SDL_TimerID fallback = SDL_AddTimer(
        3000,
        [](Uint32, void*) -> Uint32 {
            SDL_Event e = key_event(SDLK_ESCAPE);
            SDL_PushEvent(&e);
            return 0;
        },
        nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    host->run_mesh_viewer_standalone(nullptr, 320, 200);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    SDL_RemoveTimer(set);
    // Normally the fallback is still pending here and must not push its Escape later.
    SDL_RemoveTimer(fallback);
    // The lower bound shows that the viewer really waited for the flag, with 10 ms of slack for
    // the timer. The upper one lies well before the fallback.
    EXPECT_GE(ms, 90);
    EXPECT_LT(ms, 1500);
    EXPECT_EQ(host->status, "mesh viewer closed");
    // The machine's flag closes the viewer without being turned into the host's own quit request.
    EXPECT_FALSE(host->quit);
}

TEST_F(Window, TheLeftStickStepsModelsAndRestsTheSticksForTenPasses) {
    testpad::attach(joy_index);
    host->pad = SDL_GameControllerOpen(joy_index);
    ASSERT_NE(host->pad, nullptr);
    SDL_Joystick* j = SDL_GameControllerGetJoystick(host->pad);
    // A local view and input let the test call axes() itself, so that one call is exactly one
    // pass.
    mesh_viewer::ViewState vs;
    host::MeshViewerInput in{vs};
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, -20000);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    // Values set on a virtual axis can be read from the controller only after an update.
    SDL_GameControllerUpdate();
    in.axes(host->pad);
    EXPECT_EQ(vs.model, -1);
    EXPECT_NEAR(vs.yaw, 0.7f + 0.15f, 1e-4);
    // These ten passes use up the rest that the step started; the next one steps again.
    for (int pass = 0; pass < 10; ++pass) in.axes(host->pad);
    EXPECT_EQ(vs.model, -1);
    EXPECT_NEAR(vs.yaw, 0.85f, 1e-4) << "the right stick rests too";
    in.axes(host->pad);
    EXPECT_EQ(vs.model, -2);
    // Centred: the countdown stays 0 and the other axes count every pass.
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 0);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_RIGHTX, 0);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_GameControllerUpdate();
    // Ten passes finish the rest left by the last step and the eleventh is already live, so the
    // single pass measured after it shows one clean factor of 1.02.
    for (int pass = 0; pass < 11; ++pass) in.axes(host->pad);
    const float z = vs.zoom;
    in.axes(host->pad);
    EXPECT_FLOAT_EQ(vs.zoom, z * 1.02f);
    EXPECT_EQ(vs.model, -2);
}

TEST_F(Window, OpenedFromTheMenuItWorksOnTheMenusFrame) {
    // The host gets only a raw pointer to these pixels, so the vector must outlive the menu action
    // and match the width and height set below.
    std::vector<uint32_t> frame(960 * 600, 0);
    host->menu_frame = frame.data();
    host->menu_w = 960;
    host->menu_h = 600;
    push(SDLK_ESCAPE);
    bool open = true;
    host->menu_action(9, 0, open);
    EXPECT_EQ(host->status, "mesh viewer closed");
    EXPECT_EQ(host->tex_w, 960);
    EXPECT_EQ(host->tex_h, 600);
}
