// The debug menu with SDL's dummy drivers against the stand-in machine: its picture (against a
// golden image), keys and controller buttons, item actions, the resolution walk and what closing
// leaves behind.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "fake_machine.h"
#include "host/keys.h"
#include "host/menu.h"
#include "host/ppm.h"
#include "host/sdl_host.h"
#include "run_program.h"
#include "set_later.h"
#include "virtual_pad.h"
#include "x_harness.h"

namespace {

// Drives SdlHost's menu in-process against fake::Machine and checks both what it draws and what it
// changes. Inputs are queued as SDL events by push(), then run_menu() consumes them, mostly
// through shot(), which parses the picture file that one pass writes, or run_until_closed(), which
// times a menu that waits for an input. The selection is read back from pixels, the effects from
// the host's fields, the machine's settings and the fake log. Host and machine state carries over
// from one pass to the next within a test, so cases that depend on it reset it first.
constexpr uint32_t kSelected = 0xFFFFFFFF, kHelp = 0xFF80A0FF, kStatus = 0xFF60FF60;

// Red grows to the right, green downwards and blue is x ^ y, so a shifted or wrongly cropped copy
// differs almost everywhere. Pixel (319, 0) of a 320-wide frame is 0x00FF003F: red 255, green 0,
// blue 319 & 0xFF = 63. The top byte stays 0, unlike in the text colours. Both sizes must be at
// least 2, because each is divided by itself less one.
std::vector<uint32_t> gradient(int w, int h) {
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y) * size_t(w) + size_t(x)] =
                uint32_t(x * 255 / (w - 1)) << 16 | uint32_t(y * 255 / (h - 1)) << 8 | uint32_t((x ^ y) & 0xFF);
    return px;
}

// Nearest-neighbour enlargement: the integer division sends s columns and s rows to one source
// pixel. With s = 3, output columns 0 to 2 read source column 0 and columns 3 to 5 read column 1.
std::vector<uint32_t> upscale(const std::vector<uint32_t>& px, int w, int h, int s) {
    std::vector<uint32_t> out(size_t(w * s) * size_t(h * s));
    for (int y = 0; y < h * s; ++y)
        for (int x = 0; x < w * s; ++x)
            out[size_t(y) * size_t(w * s) + size_t(x)] = px[size_t(y / s) * size_t(w) + size_t(x / s)];
    return out;
}

// Compares all 32 bits, so pixels taken from a parsed picture need 0xFF put in their top byte
// before they can match the constants above.
size_t count(const std::vector<uint32_t>& px, uint32_t colour) {
    size_t n = 0;
    for (uint32_t p : px) n += p == colour;
    return n;
}

// The item the picture shows as selected: the one whose row holds the white text.
int selected_item(const testrun::Image& img) {
    // -1 stays when no white pixel is found, so a picture without a selection fails a comparison
    // with any item.
    int found = -1;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            if (img.at(x, y) == 0xFFFFFF) {
                // Item rows are 14 pixels apart and start at y = 24, so y = 178 gives (178 - 24) /
                // 14 = 11, the last item. This holds at scale 1 only, so callers pass pictures
                // less than 640 wide.
                const int item = (y - 24) / 14;
                // White in two different rows means two items look selected; -2 matches no
                // expected item either.
                if (found >= 0 && found != item) return -2;
                found = item;
            }
    return found;
}

enum class In { key, button, quit };
// The kind decides how push() reads the code: a scancode for a key, a controller button for a
// button. For quit the code is ignored.
struct Input {
    In kind;
    int code;
};
Input key(SDL_Scancode sc) { return {In::key, sc}; }
Input button(SDL_GameControllerButton b) { return {In::button, b}; }

// Only queues the event; nothing reacts until a menu loop polls. It is also called from an SDL
// timer callback, on another thread, which works because SDL locks its event queue.
void push(const Input& in) {
    SDL_Event e{};
    if (in.kind == In::key) {
        e.type = SDL_KEYDOWN;
        e.key.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.scancode = SDL_Scancode(in.code);
        // The key symbol is filled in from the scancode too, so the event is consistent whichever
        // of the two a handler reads.
        e.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(in.code));
    } else if (in.kind == In::button) {
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.button = Uint8(in.code);
        e.cbutton.state = SDL_PRESSED;
    } else {
        e.type = SDL_QUIT;
    }
    // SDL_PushEvent returns 0 when a filter drops the event and a negative value on error, so only
    // 1 means it was queued.
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The drivers are chosen when SDL's video and audio start, so these must be set before the
        // host's setup.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // Without this SDL drops joystick input while none of its windows has the keyboard focus,
        // and the virtual pad would seem dead.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        // A value inherited from the shell must not ask for pictures that the test did not
        // request.
        unsetenv("VORN_MENU_SHOT");
        // This flag lives outside the host, so a new host does not clear it; TearDown resets it as
        // well.
        gl_failed = false;
        fake::log() = {};
        machine.configured.save_dir = tmp.path();
        host = std::make_unique<SdlHost>(&machine);
        ASSERT_EQ(host->setup(1, 0, false), 0);
        // run_until_closed() relies on SDL_AddTimer, which needs the timer subsystem.
        SDL_InitSubSystem(SDL_INIT_TIMER);
        // Pumping first moves pending start-up events into the queue, so that the flush removes
        // them as well. The first menu then sees only what the test pushes.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // Runs even when SetUp stopped at a failed assertion, hence the test for a null host. The
    // order matters: the host lets go of its SDL objects, the virtual joystick is detached while
    // SDL still runs, and SDL_Quit comes last.
    void TearDown() override {
        if (host) host->release();
        // -1 means that attach_pad() was not used and there is nothing to detach.
        if (joy_index >= 0) SDL_JoystickDetachVirtual(joy_index);
        host.reset();
        SDL_Quit();
        gl_failed = false;
    }

    // One pass of the menu under VORN_MENU_SHOT after the inputs; the picture it wrote.
    testrun::Image shot(const std::vector<Input>& inputs, const std::vector<uint32_t>& frame, int w, int h) {
        // The inputs must be queued before the menu runs, since it makes just one pass.
        for (const Input& in : inputs) push(in);
        const std::string file = tmp / "menu.ppm";
        // Shots in one test share this path; a picture left by the previous one would otherwise
        // pass for the new one.
        std::filesystem::remove(file);
        host->menu_shot = file;
        host->menu_requested = true;
        host->run_menu(frame.data(), w, h);
        // Back to no picture file, so that a later run_until_closed() really waits for an input.
        host->menu_shot.reset();
        testrun::Image img;
        // A non-fatal check, because the fatal ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(testrun::parse_ppm(testrun::read_file(file), img)) << "no menu picture";
        return img;
    }

    // The menu without a picture file: it runs until an input closes it. A fallback pushes Escape
    // after `fallback_ms`; returns the time the menu stayed open in milliseconds.
    double run_until_closed(const std::vector<Input>& inputs, Uint32 fallback_ms = 3000) {
        for (const Input& in : inputs) push(in);
        // Keeps a menu that ignores its inputs from hanging the test. A result close to
        // fallback_ms therefore means that none of the inputs closed it.
        const SDL_TimerID t = SDL_AddTimer(
            fallback_ms,
            [](Uint32, void*) -> Uint32 {
                push(key(SDL_SCANCODE_ESCAPE));
                // Returning 0 makes the timer fire once instead of repeating.
                return 0;
            },
            nullptr);
        const auto t0 = std::chrono::steady_clock::now();
        host->run_menu(frame.data(), 320, 200);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        // If an input closed the menu early, the timer is still pending; left alone, it would push
        // Escape into the next menu.
        SDL_RemoveTimer(t);
        return ms;
    }

    // Adds a virtual joystick and opens it as the host's controller. joy_index is filled in here
    // so that TearDown can detach it. Callers go on using host->pad, which is null if this fails.
    void attach_pad() {
        ASSERT_NO_FATAL_FAILURE(testpad::attach(joy_index));
        host->pad = SDL_GameControllerOpen(joy_index);
        ASSERT_NE(host->pad, nullptr) << SDL_GetError();
    }
    // The virtual button and axis setters want the joystick beneath the controller. It belongs to
    // the controller and is not closed separately. Valid only after attach_pad().
    SDL_Joystick* joy() { return SDL_GameControllerGetJoystick(host->pad); }

    testrun::TempDir tmp{"menu"};
    // Declared before the host, which keeps a pointer to it: members are destroyed in reverse
    // order, so the machine outlives the host.
    fake::Machine machine;
    std::unique_ptr<SdlHost> host;
    std::vector<uint32_t> frame = fake::bars(false);
    int joy_index = -1;
};

}  // namespace

// Compares the file byte for byte and then checks a few facts about the picture, so that a wrongly
// regenerated golden image does not pass unnoticed. The menu is run directly instead of through
// shot(), because the raw bytes are needed.
TEST_F(MenuTest, PictureMatchesTheGoldenImage) {
    // 240 rows: tall enough for the key help and the status line.
    const std::vector<uint32_t> g = gradient(320, 240);
    host->status = "saved state1.sav";
    const std::string file = tmp / "menu.ppm";
    host->menu_shot = file;
    host->menu_requested = true;
    host->run_menu(g.data(), 320, 240);
    const std::string got = testrun::read_file(file);
    const std::string golden_path = std::string(VORN_SOURCE_DIR) + "/tests/host/golden/menu-320x240.ppm";
    // In this mode the new picture replaces the golden one and the test reports itself skipped,
    // not passed, since nothing was compared.
    if (std::getenv("VORN_UPDATE_GOLDEN")) {
        testrun::write_file(golden_path, got);
        GTEST_SKIP() << "golden image rewritten: " << golden_path;
    }
    const std::string want = testrun::read_file(golden_path);
    ASSERT_FALSE(want.empty()) << "missing " << golden_path;
    EXPECT_TRUE(got == want) << "the menu picture differs from " << golden_path << " (written to " << file
                             << "; VORN_UPDATE_GOLDEN=1 rewrites the golden image after a deliberate change)";
    // The menu has to clear the request itself, or it would open again at once.
    EXPECT_FALSE(host->menu_requested);

    // What the golden image holds, checked on its own terms.
    testrun::Image img;
    ASSERT_TRUE(testrun::parse_ppm(got, img));
    EXPECT_EQ(selected_item(img), 0) << "opens on Resume";
    // Shifting the whole pixel halves the three channels together; the mask removes the bit that
    // each channel drops into its neighbour. For example 0xFF8001 becomes 0x7FC000 and, masked,
    // 0x7F4000: 255 to 127, 128 to 64, 1 to 0.
    EXPECT_EQ(img.at(300, 100), ((g[100 * 320 + 300] >> 1) & 0x7F7F7F)) << "the frame at half brightness";
    // Takes only the rows from the key help down. The parsed picture holds 24-bit colours, so the
    // top byte is put back for count().
    const std::vector<uint32_t> help_row_colours = [&] {
        std::vector<uint32_t> v;
        for (int y = host::kMenuHelpRows[0]; y < 240; ++y)
            for (int x = 0; x < 320; ++x) v.push_back(img.at(x, y) | 0xFF000000);
        return v;
    }();
    // Loose lower limits: they show that the text is there, while its exact shape is left to the
    // golden comparison.
    EXPECT_GT(count(help_row_colours, kHelp), 100u);
    EXPECT_GT(count(help_row_colours, kStatus), 50u);
}

TEST_F(MenuTest, ScaleFollowsTheFrameWidth) {
    const std::vector<uint32_t> small = gradient(320, 200);
    const std::vector<std::string> items = host->menu_texts();
    std::vector<uint32_t> one, three;
    host::draw_menu(one, small.data(), 320, 200, items, 4, "status");
    const std::vector<uint32_t> big = upscale(small, 320, 200, 3);
    host::draw_menu(three, big.data(), 960, 600, items, 4, "status");
    // Enlarging the frame and then drawing must equal drawing and then enlarging, which holds only
    // if every text, margin and dimmed pixel scales by exactly 3.
    EXPECT_TRUE(three == upscale(one, 320, 200, 3)) << "a 960x600 frame draws at scale 3";

    // 639 wide is still scale 1: the same picture in the top-left 320x240 (tall enough for the
    // texts under the items on both).
    const std::vector<uint32_t> wide = gradient(639, 400);
    std::vector<uint32_t> wide_menu, crop_menu, crop(320 * 240);
    host::draw_menu(wide_menu, wide.data(), 639, 400, items, 4, "status");
    // Cut from the wide frame, not made with gradient(320, 240), because the gradient's colours
    // depend on the full width and height.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) crop[size_t(y) * 320 + size_t(x)] = wide[size_t(y) * 639 + size_t(x)];
    host::draw_menu(crop_menu, crop.data(), 320, 240, items, 4, "status");
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(wide_menu[size_t(y) * 639 + size_t(x)], crop_menu[size_t(y) * 320 + size_t(x)]) << x << "," << y;
    // The scale goes up by one for each full 320 pixels of width: 639 still gives 1, 640 gives 2
    // and 2560 gives 8.
    EXPECT_EQ(host::menu_scale(639), 1);
    EXPECT_EQ(host::menu_scale(640), 2);
    EXPECT_EQ(host::menu_scale(2560), 8);
}

TEST_F(MenuTest, EveryTextSitsInsideFramesOf200sRows) {
    constexpr uint32_t kTitle = 0xFFFFD040, kItem = 0xFFB0B0B0;
    const std::vector<std::string> items = host->menu_texts();
    // Where the pixels of one colour lie, and how many there are.
    struct Spread {
        // The starting values suit min and max. A colour that is absent keeps top at 1 << 30 and
        // bottom and right at -1, which would satisfy many of the limits below, so the tests on n
        // come first.
        size_t n = 0;
        int top = 1 << 30, bottom = -1, right = -1;
    };
    // The index is split into row and column by the width, so w must be the width the picture was
    // drawn with.
    auto spread = [](const std::vector<uint32_t>& px, int w, uint32_t colour) {
        Spread sp;
        for (size_t i = 0; i < px.size(); ++i) {
            if (px[i] != colour) continue;
            const int y = int(i / size_t(w)), x = int(i % size_t(w));
            ++sp.n;
            sp.top = std::min(sp.top, y);
            sp.bottom = std::max(sp.bottom, y);
            sp.right = std::max(sp.right, x);
        }
        return sp;
    };
    for (int s : {1, 2, 3}) {
        SCOPED_TRACE(s);
        const int w = 320 * s;
        // 240 rows keep the rows below the items; 200 rows (every picture of the game) do not.
        const std::vector<uint32_t> tall_frame = gradient(w, 240 * s), short_frame = gradient(w, 200 * s);
        std::vector<uint32_t> tall, low;
        host::draw_menu(tall, tall_frame.data(), w, 240 * s, items, 3, "state saved");
        host::draw_menu(low, short_frame.data(), w, 200 * s, items, 3, "state saved");
        // Every text is drawn whole on both, none over another.
        for (uint32_t colour : {kTitle, kSelected, kItem, kHelp, kStatus}) {
            // Guards the next comparison, where two missing texts would also have equal counts.
            EXPECT_GT(spread(tall, w, colour).n, 0u) << std::hex << colour;
            // Equal pixel counts show that moving the texts for the short frame neither cut one
            // off nor painted one over another.
            EXPECT_EQ(spread(low, w, colour).n, spread(tall, w, colour).n) << std::hex << colour;
        }
        // The tall picture keeps the rows of the key help and the status under the items.
        const Spread help_tall = spread(tall, w, kHelp), status_tall = spread(tall, w, kStatus);
        // Limits are given in pixels at scale 1 and multiplied by s: the help lies in rows 198 to
        // 220, the status from row 225 on.
        EXPECT_GE(help_tall.top, 198 * s);
        EXPECT_LT(help_tall.bottom, 221 * s);
        EXPECT_GE(status_tall.top, 225 * s);
        // The short one: the key help at the right of the title and of the first item, the status
        // under the items, all inside the picture.
        const Spread help_low = spread(low, w, kHelp), status_low = spread(low, w, kStatus);
        const Spread item_rows = spread(low, w, kItem);
        EXPECT_GE(help_low.top, 8 * s);
        EXPECT_LT(help_low.bottom, 36 * s);
        // Keeps the 8-pixel right margin but allows one scaled pixel into it: at scale 1 the last
        // column allowed is 312.
        EXPECT_LT(help_low.right, w - 8 * s + s);
        EXPECT_GT(status_low.top, item_rows.bottom);
        EXPECT_LT(status_low.bottom, 200 * s);
    }

    // A status too long for the picture keeps its start and its cause around "...", inside the
    // picture.
    const std::string long_status = "save failed: cannot write /" + std::string(60, 'p') + " (Permission denied)";
    // 50 characters fit between the margins of 320 pixels.
    const std::string shown = "save failed: cannot writ...ppp (Permission denied)";
    // Checks the hand-written string itself: 24 characters of the start, 3 dots and 23 of the end
    // make 50.
    ASSERT_EQ(shown.size(), 50u);
    const std::vector<uint32_t> f = gradient(320, 200);
    std::vector<uint32_t> got, want;
    host::draw_menu(got, f.data(), 320, 200, items, 0, long_status);
    host::draw_menu(want, f.data(), 320, 200, items, 0, shown);
    // The shortening happens inside draw_menu, so it shows only as two equal pictures, one from
    // the long text and one from the text already shortened.
    EXPECT_TRUE(got == want);
    EXPECT_LT(spread(got, 320, kStatus).right, 320 - 8);
}

TEST_F(MenuTest, KeysAndButtonsMoveTheSelection) {
    struct Case {
        std::vector<Input> inputs;
        int selected;
    };
    // There are 12 items and the selection wraps: Up from item 0 gives 11, and 13 times Down gives
    // 13 - 12 = 1. In the last case F9, Tab and keypad 2 are ignored and only Down counts. The
    // expected numbers also rely on each menu opening on item 0 again, whatever the case before
    // selected.
    const Case cases[] = {
        {{}, 0},
        {{key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_DOWN)}, 2},
        {{key(SDL_SCANCODE_UP)}, 11},
        {std::vector<Input>(13, key(SDL_SCANCODE_DOWN)), 1},
        {{button(SDL_CONTROLLER_BUTTON_DPAD_DOWN), button(SDL_CONTROLLER_BUTTON_DPAD_DOWN),
          button(SDL_CONTROLLER_BUTTON_DPAD_UP)},
         1},
        {{key(SDL_SCANCODE_F9), key(SDL_SCANCODE_TAB), key(SDL_SCANCODE_KP_2), key(SDL_SCANCODE_DOWN)}, 1},
    };
    for (const Case& c : cases) {
        const testrun::Image img = shot(c.inputs, frame, 320, 200);
        EXPECT_EQ(selected_item(img), c.selected) << c.inputs.size() << " inputs";
        EXPECT_FALSE(host->quit);
    }
}

TEST_F(MenuTest, LeftRightAndReturnActOnTheSelection) {
    struct Case {
        std::vector<Input> inputs;
        int hires, slot;
        bool analog, detail, pace, stats;
    };
    const Input down = key(SDL_SCANCODE_DOWN), left = key(SDL_SCANCODE_LEFT), right = key(SDL_SCANCODE_RIGHT),
                ret = key(SDL_SCANCODE_RETURN), a = button(SDL_CONTROLLER_BUTTON_A),
                pad_left = button(SDL_CONTROLLER_BUTTON_DPAD_LEFT),
                pad_right = button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    // Right and Return step the resolution the same way: 0, 2, 3, 4. The slot runs from 1 to 4 and
    // wraps, so four times Right ends at 1 again and Left from 1 gives 4. On the switches both
    // directions toggle, which is why Left then Right leaves analog off. On Resume, Left and Right
    // change nothing.
    const Case cases[] = {
        {{down, right}, 2, 1, false, false, false, false},
        {{down, right, right, ret}, 4, 1, false, false, false, false},
        {{down, pad_right, pad_left}, 0, 1, false, false, false, false},
        {{down, down, ret}, 0, 1, true, false, false, false},
        {{down, down, a}, 0, 1, true, false, false, false},
        {{down, down, left, right}, 0, 1, false, false, false, false},
        {{down, down, down, pad_left}, 0, 1, false, true, false, false},
        {{down, down, down, down, right}, 0, 1, false, false, true, false},
        {{down, down, down, down, down, left}, 0, 1, false, false, false, true},
        {{down, down, down, down, down, down, right, right, right, right}, 0, 1, false, false, false, false},
        {{down, down, down, down, down, down, left}, 0, 4, false, false, false, false},
        {{down, down, down, down, down, down, ret, ret}, 0, 3, false, false, false, false},
        {{right, left, ret}, 0, 1, false, false, false, false},
    };
    for (const Case& c : cases) {
        // Every case starts from the same settings; otherwise a toggle made by one case would turn
        // the next one's expectation round.
        machine.set_hires_scale(0);
        machine.configured.analog = machine.configured.full_detail = machine.configured.text_pace = false;
        host->stats_on = false;
        host->slot = 1;
        // The picture is not looked at; the pass is run for its effects on the settings.
        shot(c.inputs, frame, 320, 200);
        EXPECT_EQ(machine.configured.hires_scale, c.hires) << c.inputs.size() << " inputs";
        EXPECT_EQ(host->slot, c.slot) << c.inputs.size() << " inputs";
        EXPECT_EQ(machine.configured.analog, c.analog) << c.inputs.size() << " inputs";
        EXPECT_EQ(machine.configured.full_detail, c.detail) << c.inputs.size() << " inputs";
        EXPECT_EQ(machine.configured.text_pace, c.pace) << c.inputs.size() << " inputs";
        EXPECT_EQ(host->stats_on, c.stats) << c.inputs.size() << " inputs";
    }
}

TEST_F(MenuTest, WhatClosesTheMenuAndWhatDoesNot) {
    struct Case {
        std::vector<Input> inputs;
        bool closes;
        bool quits;
    };
    // Up from Resume wraps to Quit, so Up and Return both closes the menu and sets the quit flag.
    // The other closing inputs, apart from the quit event, must leave that flag alone.
    const Case cases[] = {
        {{key(SDL_SCANCODE_ESCAPE)}, true, false},
        {{key(SDL_SCANCODE_INSERT)}, true, false},
        {{key(SDL_SCANCODE_RETURN)}, true, false},
        {{button(SDL_CONTROLLER_BUTTON_B)}, true, false},
        {{button(SDL_CONTROLLER_BUTTON_BACK)}, true, false},
        {{button(SDL_CONTROLLER_BUTTON_START)}, true, false},
        {{button(SDL_CONTROLLER_BUTTON_A)}, true, false},
        {{{In::quit, 0}}, true, true},
        {{key(SDL_SCANCODE_UP), key(SDL_SCANCODE_RETURN)}, true, true},
        // F9 opens the menu but does not close it; Left and Right leave Resume alone.
        {{key(SDL_SCANCODE_F9), key(SDL_SCANCODE_LEFT), key(SDL_SCANCODE_RIGHT), button(SDL_CONTROLLER_BUTTON_X),
          button(SDL_CONTROLLER_BUTTON_Y)},
         false,
         false},
    };
    for (const Case& c : cases) {
        // A case that quits leaves the flag set, which would spoil the check of the case after it.
        host->quit = false;
        // The fallback is long when an input should close the menu, so a time under 1500 ms cannot
        // come from the 3000 ms timer. It is short when the menu should stay open, to save
        // waiting; 280 leaves some slack below 300.
        const double ms = run_until_closed(c.inputs, c.closes ? 3000 : 300);
        if (c.closes) EXPECT_LT(ms, 1500) << c.inputs.size() << " inputs, first " << c.inputs[0].code;
        else EXPECT_GE(ms, 280) << "closed by an input that should be ignored";
        EXPECT_EQ(host->quit, c.quits) << c.inputs[0].code;
    }
}

TEST_F(MenuTest, TheRunsQuitFlagSetWhileItIsOpenClosesIt) {
    // The flag is set from a timer because run_menu() does not return while the menu is open. With
    // no inputs, only this flag or the 3000 ms fallback can end it.
    const SDL_TimerID t = testsdl::set_later(100, machine.quit);
    const double ms = run_until_closed({}, 3000);
    SDL_RemoveTimer(t);
    // 90 instead of 100 allows for timer and clock rounding; it shows that the menu did not close
    // before the flag was set.
    EXPECT_GE(ms, 90);
    EXPECT_LT(ms, 1500);
    // The machine's flag ends the run; the host's own stays as it was.
    EXPECT_FALSE(host->quit);
}

// Calls menu_action() directly, without a menu loop. d is -1 for Left, 1 for Right and 0 for
// Return, and open is passed in as true and cleared by actions that close the menu.
TEST_F(MenuTest, ItemActions) {
    struct Case {
        int item, d;
        bool stays_open;
    };
    // Items that only act on Return keep the menu open for Left and Right.
    const Case cases[] = {
        {0, -1, true}, {0, 1, true},  {0, 0, false},  {7, 1, true},  {8, -1, true},
        {9, 0, true},  {10, 1, true}, {11, -1, true}, {11, 1, true},
    };
    for (const Case& c : cases) {
        bool open = true;
        machine.state_requests.clear();
        host->quit = false;
        host->menu_action(c.item, c.d, open);
        EXPECT_EQ(open, c.stays_open) << "item " << c.item << " d " << c.d;
        EXPECT_TRUE(machine.state_requests.empty()) << c.item;
        EXPECT_FALSE(host->quit) << c.item;
        EXPECT_TRUE(fake::log().keys.empty()) << c.item;
    }

    // Save and load name the slot's file in the save folder.
    host->slot = 3;
    bool open = true;
    host->menu_action(7, 0, open);
    EXPECT_FALSE(open);
    // Fatal, because back() on an empty list would be undefined.
    ASSERT_EQ(machine.state_requests.size(), 1u);
    EXPECT_EQ(machine.state_requests.back().op, fake::StateOp::save);
    EXPECT_EQ(machine.state_requests.back().path, tmp / "state3.sav");
    EXPECT_EQ(host->status, "saving...");
    open = true;
    host->slot = 4;
    host->menu_action(8, 0, open);
    EXPECT_FALSE(open);
    ASSERT_EQ(machine.state_requests.size(), 2u);
    EXPECT_EQ(machine.state_requests.back().op, fake::StateOp::load);
    EXPECT_EQ(machine.state_requests.back().path, tmp / "state4.sav");
    EXPECT_EQ(host->status, "loading...");

    // Escape goes to the game now and is released two frames later by the script step.
    host->frame_count = 40;
    open = true;
    host->menu_action(10, 0, open);
    EXPECT_FALSE(open);
    EXPECT_EQ(fake::log().keys, (std::vector<std::pair<int, bool>>{{0x45, true}}));
    // The press was at frame 40, so the release is due at 42. At 41 the script step must add
    // nothing, and the log still holds only the press.
    host->frame_count = 41;
    host->run_script();
    EXPECT_EQ(fake::log().keys.size(), 1u);
    host->frame_count = 42;
    // run_script() sends the release although no script is set, so it has to be called on each
    // frame for the key to come up.
    host->run_script();
    EXPECT_EQ(fake::log().keys, (std::vector<std::pair<int, bool>>{{0x45, true}, {0x45, false}}));

    open = true;
    host->menu_action(11, 0, open);
    EXPECT_FALSE(open);
    EXPECT_TRUE(host->quit);
}

TEST_F(MenuTest, ItemTexts) {
    machine.set_hires_scale(0);
    host->slot = 2;
    host->stats_on = true;
    machine.configured.text_pace = true;
    const std::vector<std::string> want = {
        "Resume",
        "3D resolution:  original (320x200)",
        "Analog stick:   off",
        "Full detail:    off",
        "Text pacing:    on",
        "Stats overlay:  on",
        "State slot:     2",
        "Save state",
        "Load state",
        "Mesh viewer",
        "Send ESC to game",
        "Quit",
    };
    EXPECT_EQ(host->menu_texts(), want);
    // A scale that is not among those the menu steps through must still be shown as it is.
    machine.set_hires_scale(5);
    EXPECT_EQ(host->menu_texts()[1], "3D resolution:  5x");
    // The note depends on the flag alone: the scale set before it stays in the text.
    gl_failed = true;
    EXPECT_EQ(host->menu_texts()[1], "3D resolution:  5x  (no OpenGL)");

    // Without a disk image the viewer item says why (until closed) and the menu stays open.
    fake::disk_file().clear();
    // Queued beforehand, because the viewer runs its own loop inside menu_action() and returns
    // only once it is closed.
    push(key(SDL_SCANCODE_ESCAPE));
    std::vector<uint32_t> frame(960 * 600, 0);
    // Set by hand because the action is called without run_menu() here. The host keeps only a
    // pointer, so the vector must live through the call.
    host->menu_frame = frame.data();
    host->menu_w = 960;
    host->menu_h = 600;
    bool open = true;
    host->menu_action(9, 0, open);
    EXPECT_TRUE(open);
    EXPECT_EQ(host->status, "mesh viewer: need ADF with Torvane Skylance");
}

// The rows that can be had form the ring 0, 2, 3, 4. Stepping past 4, or back from 0, crosses the
// OpenGL rows, which fail here and are skipped. Return (d = 0) steps forward like 1.
TEST_F(MenuTest, ResolutionWalkSkipsOpenGLRowsItCannotHave) {
    struct Case {
        int scale, d, after;
    };
    const Case cases[] = {
        {0, 1, 2},  {0, 0, 2},  {2, 1, 3},  {3, 0, 4},
        {4, 1, 0},  {0, -1, 4}, {2, -1, 0}, {5, 1, 2},  // 5x is not a row of its own: it counts as the stock picture
        {5, -1, 4}, {8, -1, 4}, {3, -1, 2},
    };
    for (const Case& c : cases) {
        // Cleared for each case, since a failed try leaves it set and the last check asks whether
        // this very step tried OpenGL.
        gl_failed = false;
        machine.set_hires_scale(c.scale);
        host->step_resolution(c.d);
        EXPECT_EQ(machine.configured.hires_scale, c.after) << c.scale << " step " << c.d;
        // Walking through the OpenGL rows tried OpenGL once, which is not here.
        const bool through_gl = (c.scale == 4 && c.d >= 0) || (c.d < 0 && (c.scale == 0 || c.scale > 4));
        EXPECT_EQ(gl_failed, through_gl) << c.scale << " step " << c.d;
    }
}

TEST_F(MenuTest, ClosingResetsPacingJoystickAndLatchesHeldButtons) {
    attach_pad();
    SDL_JoystickSetVirtualButton(joy(), SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(joy(), SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    // Virtual button changes become visible in the controller's state only after an update, so
    // each change in this test is followed by one.
    SDL_GameControllerUpdate();
    // Stale values are planted in the pad state, the script's joystick and the deadline, so the
    // checks below can tell a reset from fields that happened to be zero.
    host->pad_prev = 0x3F;
    host->script_joy.up = host->script_joy.fire = true;
    host->deadline = 1;
    const uint64_t before = SDL_GetPerformanceCounter();
    shot({}, frame, 320, 200);
    // The time spent in the menu must not count as lateness: a deadline left at 1 would lie far in
    // the past.
    EXPECT_GE(host->deadline, before);
    EXPECT_EQ(host->pad_prev, 0u);
    EXPECT_FALSE(host->script_joy.up || host->script_joy.fire);
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
        EXPECT_EQ(host->pad_latch[b], b == SDL_CONTROLLER_BUTTON_A || b == SDL_CONTROLLER_BUTTON_DPAD_LEFT) << b;
    // Zero means that no audio device was opened, and then there is no playback to check.
    if (host->audio_dev) {
        EXPECT_EQ(SDL_GetAudioDeviceStatus(host->audio_dev), SDL_AUDIO_PLAYING);
    }

    // The held A does not fire until it has been let go once.
    SdlHost::JoyFlags j;
    host->poll_gamepad(j.up, j.down, j.left, j.right, j.fire);
    EXPECT_FALSE(j.fire);
    EXPECT_FALSE(j.left);
    SDL_JoystickSetVirtualButton(joy(), SDL_CONTROLLER_BUTTON_A, 0);
    SDL_GameControllerUpdate();
    // This poll while A is up is what clears its latch; without it the second press would still
    // look like the one held in the menu.
    host->poll_gamepad(j.up, j.down, j.left, j.right, j.fire);
    SDL_JoystickSetVirtualButton(joy(), SDL_CONTROLLER_BUTTON_A, 1);
    SDL_GameControllerUpdate();
    // Cleared so that a true fire can come only from the next poll.
    j = {};
    host->poll_gamepad(j.up, j.down, j.left, j.right, j.fire);
    EXPECT_TRUE(j.fire);
}

TEST_F(MenuTest, ClosingLetsGoOfEveryKeyAndButtonTheGameStillHolds) {
    // Held when the menu opens: A and Shift (the game was told they went down) and the left
    // mouse button; their releases went to the menu.
    for (SDL_Scancode sc : {SDL_SCANCODE_A, SDL_SCANCODE_LSHIFT}) {
        // Goes straight to handle_key() instead of the queue, so the host records the keys as held
        // by the game before any menu opens.
        SDL_KeyboardEvent e{};
        e.type = SDL_KEYDOWN;
        e.keysym.scancode = sc;
        host->handle_key(e);
    }
    machine.mouse_button(0, true);
    // Drops the presses, so the log afterwards holds only what closing the menu sends.
    fake::log() = {};
    shot({}, frame, 320, 200);
    auto keys = fake::log().keys;
    // The order in which the keys are let go is not part of the rule, so both lists are sorted
    // before comparing.
    std::sort(keys.begin(), keys.end());
    const std::pair<int, bool> a_up{host::amiga_key(SDL_SCANCODE_A), false};
    const std::pair<int, bool> shift_up{host::amiga_key(SDL_SCANCODE_LSHIFT), false};
    std::vector<std::pair<int, bool>> want = {a_up, shift_up};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(keys, want);
    EXPECT_EQ(fake::log().buttons, (std::vector<std::pair<int, bool>>{{0, false}}));
    EXPECT_FALSE(machine.mouse_left);
    // Nothing is let go twice.
    fake::log() = {};
    // A second menu with nothing held must send nothing, which shows that the first one also
    // cleared its record of held keys.
    shot({}, frame, 320, 200);
    EXPECT_TRUE(fake::log().keys.empty());
    EXPECT_TRUE(fake::log().buttons.empty());
}

TEST_F(MenuTest, LeftStickMovesTheSelection) {
    attach_pad();
    // Well past the threshold, and held during the whole pass, yet the selection moves by just one
    // item. Positive Y is down.
    SDL_JoystickSetVirtualAxis(joy(), SDL_CONTROLLER_AXIS_LEFTY, 20000);
    SDL_GameControllerUpdate();
    EXPECT_EQ(selected_item(shot({}, frame, 320, 200)), 1);
    SDL_JoystickSetVirtualAxis(joy(), SDL_CONTROLLER_AXIS_LEFTY, -20000);
    SDL_GameControllerUpdate();
    EXPECT_EQ(selected_item(shot({}, frame, 320, 200)), 11);
    // Sideways on the analog item toggles it; a centred stick does nothing.
    SDL_JoystickSetVirtualAxis(joy(), SDL_CONTROLLER_AXIS_LEFTY, 0);
    // Exactly 16000 must not count; 16001 below is the smallest value that does.
    SDL_JoystickSetVirtualAxis(joy(), SDL_CONTROLLER_AXIS_LEFTX, 16000);
    SDL_GameControllerUpdate();
    EXPECT_EQ(selected_item(shot({key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_DOWN)}, frame, 320, 200)), 2);
    EXPECT_FALSE(machine.configured.analog) << "16000 is not past the threshold";
    SDL_JoystickSetVirtualAxis(joy(), SDL_CONTROLLER_AXIS_LEFTX, 16001);
    SDL_GameControllerUpdate();
    // Each shot opens on Resume again, so the two Down keys are needed once more to reach the
    // analog item before the stick can toggle it.
    shot({key(SDL_SCANCODE_DOWN), key(SDL_SCANCODE_DOWN)}, frame, 320, 200);
    EXPECT_TRUE(machine.configured.analog);
}

TEST_F(MenuTest, WithAScriptTheMenuOpensOnlyForAPictureFile) {
    // A step that is not reached in the two present() calls below, so a script counts as playing
    // while nothing from it runs.
    host->script = {{1000, "quit", {}}};
    std::vector<int16_t> silence(1600, 0);
    host->menu_requested = true;
    // Goes through present() because that is where a request is either held back or answered;
    // run_menu() called directly would skip the decision.
    host->present(frame.data(), 320, 200);
    EXPECT_TRUE(host->menu_requested) << "the request waits while a script plays";

    const std::string file = tmp / "scripted-menu.ppm";
    host->menu_shot = file;
    host->present(frame.data(), 320, 200);
    EXPECT_FALSE(host->menu_requested);
    testrun::Image img;
    ASSERT_TRUE(testrun::parse_ppm(testrun::read_file(file), img));
    EXPECT_EQ(img.w, 320);
    EXPECT_EQ(img.h, 200);
    // A point in the first bar: the game's frame at half brightness proves that the menu was drawn
    // over the frame given to present().
    EXPECT_EQ(img.at(20, 150), (fake::kBarColours[0] >> 1) & 0x7F7F7F);
}
