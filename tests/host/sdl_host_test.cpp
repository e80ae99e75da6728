// The SDL host against the stand-in machine, with SDL's dummy video and audio drivers and its
// virtual game controller.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "amiga/host.h"
#include "fake_machine.h"
#include "host/ppm.h"
#include "host/sdl_host.h"
#include "virtual_pad.h"

namespace {

using Keys = std::vector<std::pair<int, bool>>;

// Each test drives a fresh host and then reads what reached the machine from fake::log(). Input
// goes into SDL first, as queued events or virtual pad state, and has no effect until the test
// calls handle_events(), present() or pad_frame(). The fixture reads and sets the host's own
// fields directly to reach a state or check one.
class SdlHostTest : public ::testing::Test {
protected:
    // Builds the host but does not start it, so a test can still set a script or a save folder
    // before start(). The driver variables must be in the environment before SDL initialises video
    // and audio, because SDL picks its drivers then.
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The dummy window never has the focus; without this SDL drops controller input.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        // The log is shared by the whole process, not owned by the fixture, so entries of the
        // previous test would otherwise show up in this one.
        fake::log() = {};
        host = std::make_unique<SdlHost>(&machine);
    }
    // The order matters: the host lets go of its SDL objects and the virtual pad is detached while
    // SDL still runs, and SDL_Quit comes last. Some tests also call TearDown and SetUp by hand to
    // get a second fresh host.
    void TearDown() override {
        if (host) host->release();
        // An index of -1 means there is no virtual pad to detach. A test that unplugs the pad
        // itself sets it back to -1, so that it is not detached twice.
        if (joy_index >= 0) SDL_JoystickDetachVirtual(joy_index);
        host.reset();
        SDL_Quit();
    }
    void start() { ASSERT_EQ(host->setup(1, 0, false), 0); }

    // Puts the event on SDL's queue and returns. Several calls can be stacked up and are then
    // handled in order by one handle_events().
    void key(SDL_Scancode sc, bool down, bool repeat = false, Uint16 mod = 0) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.type = e.type;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    // A picture through the host; false when it ended the run.
    bool present(const std::vector<uint32_t>& px, int w = 320, int h = 200) {
        // A frame is a picture followed by its sound. When the picture ends the run, present()
        // only raises quit_after_audio, and the audio call that follows throws QuitRequested, so
        // the last frame's sound is still handed over.
        host->present(px.data(), w, h);
        if (host->quit_after_audio) {
            EXPECT_THROW(host->audio(silence.data(), 800), amiga::QuitRequested);
            return false;
        }
        host->audio(silence.data(), 800);
        return true;
    }

    // Game controller.
    void attach_pad() { testpad::attach(joy_index); }
    // Needs a controller the host has already opened: after attach_pad(), handle_events() or
    // present() must run once before button(), axis() or trigger() can be used.
    SDL_Joystick* joy() { return SDL_GameControllerGetJoystick(host->pad); }
    // SDL applies virtual button and axis values at its next joystick update, so several settings
    // made before one pad_frame() are seen together, as one change.
    void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joy(), b, down ? 1 : 0); }
    void axis(SDL_GameControllerAxis a, int v) { SDL_JoystickSetVirtualAxis(joy(), a, Sint16(v)); }
    // Triggers read 0..32767 from the joystick's full range.
    void trigger(SDL_GameControllerAxis a, int v) { axis(a, 2 * v - 32768); }
    // One controller frame: the host's frame counter advances, due releases go out, the pad is read.
    SdlHost::JoyFlags pad_frame() {
        // Does by hand the controller's part of a frame, without picture, sound or pacing. The
        // counter moves first because releases are due at a frame number. run_script() sends those
        // releases before poll_gamepad() adds new presses, so in the log a release comes ahead of
        // a press of the same frame.
        SDL_GameControllerUpdate();
        host->frame_count += 1;
        host->run_script();
        SdlHost::JoyFlags j;
        host->poll_gamepad(j.up, j.down, j.left, j.right, j.fire);
        return j;
    }
    // Empties the key log as it reads it, so each check sees just the keys sent since the last
    // call.
    Keys take_keys() {
        Keys k = fake::log().keys;
        fake::log().keys.clear();
        return k;
    }

    // Declared before the host, which keeps a pointer to it: members are destroyed in reverse
    // order, so the machine outlives the host.
    fake::Machine machine;
    std::unique_ptr<SdlHost> host;
    // 1600 values make the 800 stereo samples that present() passes for each frame.
    std::vector<int16_t> silence = std::vector<int16_t>(1600, 0);
    int joy_index = -1;
};

// Gives the same pixels for the same seed and different ones for neighbouring positions, so a
// shifted row or a wrong width shows in a comparison. With seed 1, pixel 0 is 0x000001 and pixel 1
// is 0x9E3779B2 cut to 24 bits, 0x3779B2.
std::vector<uint32_t> picture(uint32_t seed, int w = 320, int h = 200) {
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(i * 2654435761u + seed) & 0xFFFFFF;
    return px;
}

// A file that cannot be opened gives an empty vector, so a missing file shows up as a failed
// comparison.
std::vector<uint8_t> slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The process id keeps test programs that run at the same time from using each other's files.
std::string temp_path(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("vorn-sdl-" + std::to_string(::getpid()) + "-" + name)).string();
}

}  // namespace

// The rows run in order on one host, so a press and its release are separate rows. An empty key
// list means that nothing may reach the machine.
TEST_F(SdlHostTest, KeyboardRules) {
    start();
    struct Case {
        SDL_Scancode sc;
        bool down, repeat;
        Uint16 mod;
        Keys keys;
        const char* what;
    };
    const Case cases[] = {
        {SDL_SCANCODE_A, true, false, 0, {{0x20, true}}, "letter press"},
        {SDL_SCANCODE_A, true, true, 0, {}, "auto-repeat of a letter is dropped"},
        {SDL_SCANCODE_A, false, false, 0, {{0x20, false}}, "letter release"},
        {SDL_SCANCODE_KP_5, true, false, 0, {{0x2E, true}}, "keypad"},
        {SDL_SCANCODE_RCTRL, true, false, 0, {}, "right Control has no Amiga key"},
        {SDL_SCANCODE_PAGEUP, true, false, 0, {}, "Page Up has no Amiga key"},
        {SDL_SCANCODE_F4, true, false, 0, {{0x53, true}}, "F4 alone is Amiga F4"},
        {SDL_SCANCODE_F4, true, true, 0, {}, "F4 repeat"},
        {SDL_SCANCODE_F4, false, false, 0, {{0x53, false}}, "F4 release"},
        {SDL_SCANCODE_F9, true, false, 0, {}, "F9 opens the menu without a key"},
        {SDL_SCANCODE_F9, false, false, 0, {{0x58, false}}, "F9 release reaches the game"},
        {SDL_SCANCODE_INSERT, true, false, 0, {}, "Insert opens the menu"},
        {SDL_SCANCODE_INSERT, false, false, 0, {}, "Insert release has no key"},
        {SDL_SCANCODE_F10, true, false, 0, {}, "F10 asks for the viewer"},
        {SDL_SCANCODE_F10, false, false, 0, {{0x59, false}}, "F10 release"},
        {SDL_SCANCODE_PAUSE, true, false, 0, {}, "Pause"},
        {SDL_SCANCODE_F12, true, false, 0, {}, "F12"},
    };
    for (const Case& c : cases) {
        // The host leaves a request standing, so both are cleared before each row. The F9, Insert
        // and F10 release rows then prove that a release does not ask again.
        host->menu_requested = host->viewer_requested = false;
        key(c.sc, c.down, c.repeat, c.mod);
        host->handle_events();
        EXPECT_EQ(take_keys(), c.keys) << c.what;
        if (c.sc == SDL_SCANCODE_F9 || c.sc == SDL_SCANCODE_INSERT) {
            EXPECT_EQ(host->menu_requested, c.down) << c.what;
        }
        if (c.sc == SDL_SCANCODE_F10) {
            EXPECT_EQ(host->viewer_requested, c.down) << c.what;
        }
    }
    // F4 was pressed without Alt above, which must not end the run.
    EXPECT_FALSE(host->quit);
}

// Repeats of ordinary keys are dropped, but here they count. The three Pause presses take fast
// from false to true, false and true again, and the release changes nothing; an even number of
// presses would hide a host that ignored them all.
TEST_F(SdlHostTest, SpecialKeysToggleOnEveryPressIncludingRepeats) {
    start();
    EXPECT_FALSE(host->fast);
    key(SDL_SCANCODE_PAUSE, true);
    key(SDL_SCANCODE_PAUSE, true, true);
    key(SDL_SCANCODE_PAUSE, true, true);
    key(SDL_SCANCODE_PAUSE, false);
    host->handle_events();
    EXPECT_TRUE(host->fast) << "three toggles";
    key(SDL_SCANCODE_F12, true);
    host->handle_events();
    EXPECT_TRUE(host->grabbed);
    key(SDL_SCANCODE_F12, true, true);
    host->handle_events();
    EXPECT_FALSE(host->grabbed);
    EXPECT_TRUE(take_keys().empty());
    EXPECT_FALSE(host->quit);
    // The same key without Alt sends 0x53 to the machine. With Alt held it sets quit and sends no
    // key.
    key(SDL_SCANCODE_F4, true, false, KMOD_RALT);
    host->handle_events();
    EXPECT_TRUE(host->quit) << "Alt+F4 ends the run";
    EXPECT_TRUE(take_keys().empty());
}

TEST_F(SdlHostTest, MouseMovesOnlyWhileGrabbedButtonsAlways) {
    start();
    auto motion = [&](int dx, int dy) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        SDL_PushEvent(&e);
    };
    auto click = [&](Uint8 b, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = b;
        SDL_PushEvent(&e);
    };
    // Movement before the grab must be lost, not saved up: after the grab the log holds the one
    // later move, with its signs unchanged.
    motion(5, -3);
    click(SDL_BUTTON_LEFT, true);
    click(SDL_BUTTON_MIDDLE, true);
    click(SDL_BUTTON_RIGHT, true);
    click(SDL_BUTTON_LEFT, false);
    host->handle_events();
    EXPECT_TRUE(fake::log().moves.empty());
    using Buttons = std::vector<std::pair<int, bool>>;
    // The left button arrives as button 0, pressed and released. Of the middle and right presses
    // just one arrives, as button 1.
    EXPECT_EQ(fake::log().buttons, (Buttons{{0, true}, {1, true}, {0, false}}));
    host->grabbed = true;
    motion(7, -2);
    host->handle_events();
    EXPECT_EQ(fake::log().moves, (std::vector<std::pair<int, int>>{{7, -2}}));
}

TEST_F(SdlHostTest, WindowCloseQuits) {
    start();
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    host->handle_events();
    EXPECT_TRUE(host->quit);
}

// The limit is tested once a frame has been shown, so a limit of 0 still shows one frame, the same
// as a limit of 1. With 3, present() gives true, true, false, and the frame that ends the run is
// counted too.
TEST_F(SdlHostTest, FrameLimitEndsTheRunAfterThatFramesSound) {
    struct Case {
        int limit, frames;
    };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{3, 3}}) {
        SCOPED_TRACE(c.limit);
        // The frame count and the ended run belong to the host, so each case needs a new one.
        TearDown();
        SetUp();
        start();
        host->fast = true;
        host->frame_limit = c.limit;
        const auto px = picture(1);
        int shown = 0;
        // The cap of 10 makes a host that never stops fail the count instead of hanging the test.
        while (shown < 10) {
            ++shown;
            if (!present(px)) break;
        }
        EXPECT_EQ(shown, c.frames);
        EXPECT_EQ(host->frame_count, c.frames);
    }
}

TEST_F(SdlHostTest, ScreenshotOfTheNamedFrameAndResizedPictures) {
    start();
    host->fast = true;
    const std::string shot = temp_path("shot.ppm");
    // A file left by an earlier run would make the check after the first frame fail.
    std::filesystem::remove(shot);
    host->shot_frame = 2;
    host->shot_file = shot;
    const auto first = picture(1), second = picture(2, 640, 400);
    ASSERT_TRUE(present(first));
    EXPECT_FALSE(std::filesystem::exists(shot));
    // Frame 2 is both the frame to save and the first of a new size, so the texture must follow
    // the picture and the file must hold the 640 by 400 pixels.
    ASSERT_TRUE(present(second, 640, 400));
    EXPECT_EQ(host->tex_w, 640);
    EXPECT_EQ(host->tex_h, 400);
    EXPECT_EQ(slurp(shot), host::ppm_bytes(second.data(), 640, 400));
    EXPECT_FALSE(host->output_failed);
    std::filesystem::remove(shot);

    // The next picture is the third. A screenshot that cannot be written is reported with its path
    // and remembered in output_failed, but present() still returns true: the run goes on.
    host->shot_frame = 3;
    host->shot_file = "/nonexistent-folder/shot.ppm";
    testing::internal::CaptureStderr();
    ASSERT_TRUE(present(first));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("/nonexistent-folder/shot.ppm"), std::string::npos) << err;
    EXPECT_TRUE(host->output_failed);
}

TEST_F(SdlHostTest, StatusJoystickAndPacing) {
    start();
    machine.status = "saved";
    host->script_joy.up = true;
    host->script_joy.fire = true;
    const auto px = picture(3);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(present(px));
    const double paced = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(host->status, "saved");
    // The host takes the message over and clears the machine's copy, so the same text is not
    // picked up again on the next frame.
    EXPECT_TRUE(machine.status.empty());
    ASSERT_EQ(fake::log().joys.size(), 12u) << "joy_state every frame, also without a controller";
    EXPECT_EQ(fake::log().joys.back(), (std::array<bool, 5>{true, false, false, false, true}));
    // Twelve frames have eleven intervals between them, as the first need not wait: 11/60 is about
    // 0.183 s. There is no upper bound, since a busy computer may take longer.
    EXPECT_GE(paced, 11.0 / 60) << "12 frames at 60 per second";

    host->fast = true;
    const auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < 120; ++i) ASSERT_TRUE(present(px));
    const double fast = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    EXPECT_LT(fast, 1.5) << "fast-forward does not pace (120 paced frames take 2 s)";
    // Read after the last frame, so a deadline that follows the counter cannot be later. One that
    // still gained 1/60 s a frame would be 2 s on after 120 frames, over half a second ahead, and
    // leaving fast-forward would stall for that time.
    const uint64_t now = SDL_GetPerformanceCounter();
    EXPECT_LE(host->deadline, now) << "in fast-forward the deadline follows the counter";
}

TEST_F(SdlHostTest, ControllerButtonsTapKeys) {
    start();
    attach_pad();
    host->handle_events();  // hot-plug
    ASSERT_NE(host->pad, nullptr);
    // Drops whatever was logged up to the opening of the pad, so the first row starts empty.
    take_keys();
    struct Case {
        SDL_GameControllerButton b;
        int raw;
    };
    // Each button sends a tap of fixed length. The key goes down in the frame that sees the press
    // and up two frames later through run_script(), although the button is still held; letting the
    // button go then sends nothing.
    for (const Case c : {Case{SDL_CONTROLLER_BUTTON_B, 0x44}, Case{SDL_CONTROLLER_BUTTON_X, 0x14},
                         Case{SDL_CONTROLLER_BUTTON_Y, 0x37}, Case{SDL_CONTROLLER_BUTTON_START, 0x19},
                         Case{SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x41}, Case{SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x24}}) {
        SCOPED_TRACE(c.raw);
        button(c.b, true);
        pad_frame();
        EXPECT_EQ(take_keys(), (Keys{{c.raw, true}})) << "press now";
        pad_frame();
        EXPECT_EQ(take_keys(), Keys{}) << "held: no repeat";
        pad_frame();
        EXPECT_EQ(take_keys(), (Keys{{c.raw, false}})) << "release two frames later";
        button(c.b, false);
        pad_frame();
        EXPECT_EQ(take_keys(), Keys{});
    }
    // Back asks for the menu and has no key of its own.
    button(SDL_CONTROLLER_BUTTON_BACK, true);
    pad_frame();
    EXPECT_TRUE(host->menu_requested);
    EXPECT_EQ(take_keys(), Keys{});
}

// The stick must go beyond 12000 to count: -12000 gives nothing and -12001 gives up, negative y
// being up. Stick and d-pad add together, so full left with d-pad up gives both up and left.
TEST_F(SdlHostTest, ControllerDirectionsAndFire) {
    start();
    attach_pad();
    host->handle_events();
    ASSERT_NE(host->pad, nullptr);
    struct Case {
        int lx, ly;
        SDL_GameControllerButton dpad;
        bool a;
        std::array<bool, 5> flags;  // up, down, left, right, fire
    };
    const Case cases[] = {
        {0, 0, SDL_CONTROLLER_BUTTON_INVALID, false, {false, false, false, false, false}},
        {0, -12000, SDL_CONTROLLER_BUTTON_INVALID, false, {false, false, false, false, false}},
        {0, -12001, SDL_CONTROLLER_BUTTON_INVALID, false, {true, false, false, false, false}},
        {12001, 12001, SDL_CONTROLLER_BUTTON_INVALID, true, {false, true, false, true, true}},
        {-32768, 0, SDL_CONTROLLER_BUTTON_DPAD_UP, false, {true, false, true, false, false}},
        {0, 0, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true, {false, false, false, true, true}},
    };
    for (const Case& c : cases) {
        axis(SDL_CONTROLLER_AXIS_LEFTX, c.lx);
        axis(SDL_CONTROLLER_AXIS_LEFTY, c.ly);
        // Sets all four d-pad buttons in each row, which also releases the one the row before
        // held. BUTTON_INVALID matches none of them.
        for (int b = SDL_CONTROLLER_BUTTON_DPAD_UP; b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT; ++b)
            button(SDL_GameControllerButton(b), b == c.dpad);
        button(SDL_CONTROLLER_BUTTON_A, c.a);
        const SdlHost::JoyFlags j = pad_frame();
        EXPECT_EQ((std::array<bool, 5>{j.up, j.down, j.left, j.right, j.fire}), c.flags) << c.lx << "," << c.ly;
        // The analog setting is left alone in this test, so the same stick movement must not
        // switch the analog input on.
        EXPECT_FALSE(machine.analog_active);
    }
}

// The dead zone is 0.12 of the travel, and the rest is stretched to run from 0 to 1: 16384 is
// about 0.5, and (0.5 - 0.12) / 0.88 is about 0.4318. A full diagonal is limited to length 1 with
// its direction kept, which gives 0.7071 on each axis.
TEST_F(SdlHostTest, AnalogStickDeadZoneAndStretch) {
    start();
    attach_pad();
    host->handle_events();
    machine.configured.analog = true;
    struct Case {
        int x, y;
        bool active;
        float ax, ay;
    };
    const Case cases[] = {
        {32767, 32767, true, 0.70711f, 0.70711f},
        {16384, 0, true, 0.43184f, 0.0f},
        {0, -32768, true, 0.0f, -1.0f},
        {3932, 0, false, 0, 0},  // 0.12 of the travel: still inside the dead zone
    };
    for (const Case& c : cases) {
        // A value the stick cannot produce, so that a write inside the dead zone would be noticed.
        machine.analog_x = machine.analog_y = 99.0f;
        axis(SDL_CONTROLLER_AXIS_LEFTX, c.x);
        axis(SDL_CONTROLLER_AXIS_LEFTY, c.y);
        const SdlHost::JoyFlags j = pad_frame();
        EXPECT_EQ(machine.analog_active, c.active) << c.x << "," << c.y;
        if (c.active) {
            EXPECT_NEAR(machine.analog_x, c.ax, 1e-4) << c.x;
            EXPECT_NEAR(machine.analog_y, c.ay, 1e-4) << c.y;
        } else {
            EXPECT_EQ(machine.analog_x, 99.0f) << "nothing written inside the dead zone";
        }
        EXPECT_FALSE(j.up || j.down || j.left || j.right) << "the analog stick sets no directions";
    }
}

// A pie taps a key when its direction changes to a new one, not while the direction is held. The
// direction found when the pie opens is just taken as the starting point.
TEST_F(SdlHostTest, PieMenusTapOnDirectionChanges) {
    start();
    attach_pad();
    host->handle_events();
    take_keys();
    // Systems pie: stick up on entry taps nothing; right taps T; centre nothing; up taps R.
    button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    const SdlHost::JoyFlags j = pad_frame();
    EXPECT_FALSE(j.up) << "the stick does not fly while a pie is open";
    EXPECT_EQ(take_keys(), Keys{});
    axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    pad_frame();
    EXPECT_EQ(take_keys(), (Keys{{0x14, true}}));
    axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    pad_frame();
    EXPECT_EQ(take_keys(), Keys{}) << "back at the centre: nothing";
    axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    pad_frame();
    // Counting the pie's opening as frame 1, T went down in frame 2 and is due up in frame 4, the
    // frame in which R goes down. The release is logged first because due releases go out before
    // the pad is read.
    EXPECT_EQ(take_keys(), (Keys{{0x14, false}, {0x13, true}})) << "T released two frames after its press";
    axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    // Both shoulders: still the systems pie, with its face buttons; the stick click taps G.
    button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    button(SDL_CONTROLLER_BUTTON_A, true);
    // Outside a pie this button taps 0x41; here it must give the pie's key instead. R is not due
    // up until the next frame, so the log holds the two presses alone.
    button(SDL_CONTROLLER_BUTTON_LEFTSTICK, true);
    pad_frame();
    EXPECT_EQ(take_keys(), (Keys{{0x24, true}, {0x25, true}}));
    button(SDL_CONTROLLER_BUTTON_A, false);
    button(SDL_CONTROLLER_BUTTON_LEFTSTICK, false);
    button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false);
    // The first of these frames releases R and the second releases the two keys just tapped.
    // Meanwhile the views pie opens with the stick centred, so the d-pad press below counts as a
    // change.
    pad_frame();
    pad_frame();
    take_keys();
    // Views pie (right shoulder alone): d-pad left taps keypad 4, A taps keypad Enter.
    button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    button(SDL_CONTROLLER_BUTTON_A, true);
    pad_frame();
    EXPECT_EQ(take_keys(), (Keys{{0x2D, true}, {0x43, true}})) << "the pie was already open, so the new direction taps";
    button(SDL_CONTROLLER_BUTTON_START, true);
    pad_frame();
    // Outside a pie Start taps 0x19. Releases of the earlier taps are allowed here; a press of any
    // key is not.
    for (const auto& k : take_keys()) EXPECT_FALSE(k.second) << "Start does nothing in a pie";
}

// Directions run clockwise from 0 for up to 7 for up-left, and 8 is the centre. The stick must go
// beyond 16000, further than the 12000 needed for flying. The d-pad overrides the stick on its own
// axis, up beats down and left beats right, so all four together give 7.
TEST_F(SdlHostTest, PieDirectionTable) {
    struct Case {
        int x, y;
        bool up, down, left, right;
        int dir;
    };
    const Case cases[] = {
        {0, 0, false, false, false, false, 8},      {0, -16001, false, false, false, false, 0},
        {0, -16000, false, false, false, false, 8}, {16001, -16001, false, false, false, false, 1},
        {16001, 0, false, false, false, false, 2},  {16001, 16001, false, false, false, false, 3},
        {0, 16001, false, false, false, false, 4},  {-16001, 16001, false, false, false, false, 5},
        {-16001, 0, false, false, false, false, 6}, {-16001, -16001, false, false, false, false, 7},
        {0, 32767, true, false, false, false, 0},  // d-pad up wins over the stick down
        {0, 0, true, true, true, true, 7},         // up over down, left over right
        {32767, 0, false, false, true, false, 6},  // left over the stick right
    };
    for (const Case& c : cases)
        EXPECT_EQ(SdlHost::pad_dir8(c.x, c.y, c.up, c.down, c.left, c.right), c.dir) << c.x << "," << c.y;
}

TEST_F(SdlHostTest, TriggersStepTheThrottleEveryEightFrames) {
    start();
    attach_pad();
    host->handle_events();
    take_keys();
    // Both triggers are pulled together and stay pulled. The helper turns 30000 into 27232 on the
    // raw axis, which SDL maps back to about 30000.
    trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000);
    trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000);
    std::vector<int> presses;
    for (int f = 1; f <= 20; ++f) {
        pad_frame();
        for (const auto& k : take_keys())
            if (k.second) {
                EXPECT_EQ(k.first, 0x0C) << "the right trigger wins";
                presses.push_back(f);
            }
    }
    // The first step comes at once and the others eight frames apart; the next would be frame 25,
    // past the end of the loop. The releases between them are skipped above.
    EXPECT_EQ(presses, (std::vector<int>{1, 9, 17}));
}

// Unlike the button taps, these keys stay down for as long as the stick is pushed and have no
// timed release.
TEST_F(SdlHostTest, RightStickHoldsKeysAndUnplugReleasesThem) {
    start();
    attach_pad();
    host->handle_events();
    take_keys();
    axis(SDL_CONTROLLER_AXIS_RIGHTX, -14001);
    axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    pad_frame();
    EXPECT_EQ(take_keys(), (Keys{{0x38, true}, {0x1B, true}}));
    pad_frame();
    EXPECT_EQ(take_keys(), Keys{}) << "held, not repeated";
    // Swinging across in one frame must release the old key before pressing the opposite one. The
    // vertical axis has not moved, so 0x1B stays down and is not logged.
    axis(SDL_CONTROLLER_AXIS_RIGHTX, 14001);
    pad_frame();
    EXPECT_EQ(take_keys(), (Keys{{0x38, false}, {0x39, true}}));
    SDL_JoystickDetachVirtual(joy_index);
    joy_index = -1;
    host->handle_events();
    ASSERT_NE(host->pad, nullptr) << "a removed controller stays open";
    pad_frame();
    // Both keys still held must be let go here, or the machine would go on seeing them pressed
    // with no controller to release them.
    EXPECT_EQ(take_keys(), (Keys{{0x39, false}, {0x1B, false}})) << "an unplugged controller reads released";
}

// A latched button counts as not pressed while it stays held. The frame that sees it up clears the
// latch and still gives no fire; the next press works normally.
TEST_F(SdlHostTest, LatchedButtonsWaitForARelease) {
    start();
    attach_pad();
    host->handle_events();
    button(SDL_CONTROLLER_BUTTON_A, true);
    host->pad_latch[SDL_CONTROLLER_BUTTON_A] = true;
    EXPECT_FALSE(pad_frame().fire);
    EXPECT_FALSE(pad_frame().fire);
    button(SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_FALSE(pad_frame().fire);
    EXPECT_FALSE(host->pad_latch[SDL_CONTROLLER_BUTTON_A]);
    button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_TRUE(pad_frame().fire);
}

TEST_F(SdlHostTest, HotPlugThroughThePresentStepUnlessAScriptRuns) {
    start();
    ASSERT_EQ(host->pad, nullptr);
    host->fast = true;
    const auto px = picture(4);
    attach_pad();
    // The first picture opens the pad. The button and the axis can be set only after it, since
    // they go through the host's open controller, and the second picture carries them to the
    // machine.
    ASSERT_TRUE(present(px));
    ASSERT_NE(host->pad, nullptr) << "opened when plugged in";
    button(SDL_CONTROLLER_BUTTON_A, true);
    axis(SDL_CONTROLLER_AXIS_LEFTX, -20000);
    ASSERT_TRUE(present(px));
    EXPECT_EQ(fake::log().joys.back(), (std::array<bool, 5>{false, false, true, false, true}));

    TearDown();
    SetUp();
    // The script goes into the new host before start(). Its one command is for frame 100, which is
    // never reached: having a script at all is what keeps the controller closed.
    host->script = {ScriptCommand{100, "quit", {}}};
    start();
    host->fast = true;
    attach_pad();
    ASSERT_TRUE(present(px));
    EXPECT_EQ(host->pad, nullptr) << "no controller while a script plays";
}

// Needs no start(), as the path is just the folder, a slash and the slot number. The slot is not
// checked against a range, so -2 gives state-2.sav, and the folder is read again on each call.
TEST_F(SdlHostTest, StatePathNamesTheSlotFile) {
    machine.configured.save_dir = "/saves";
    EXPECT_EQ(host->state_path(1), "/saves/state1.sav");
    EXPECT_EQ(host->state_path(4), "/saves/state4.sav");
    EXPECT_EQ(host->state_path(-2), "/saves/state-2.sav");
    machine.configured.save_dir = ".";
    EXPECT_EQ(host->state_path(1), "./state1.sav");
}
