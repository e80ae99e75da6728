// From the game's main routine to its tenth main-loop pass, run by the machine's run loop: the
// start-up natives load synthetic title and cockpit pictures through the game's glue over the OS
// emulation, build the display and enter the main loop. Recorders stand in for the game's own
// routines; the frame routine's recorder asks for a palette, and the frames that show the second
// buffer show the title picture's planes in those colours. Quitting from the frame routine ends
// the run. Without the title picture, the start-up goes on to the boot check's failure report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "amiga/host.h"
#include "amiga/machine.h"
#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/ilbm_writer.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/natives_kit.h"

namespace {

namespace g = native::game;
using natives_kit::Call;
using natives_kit::Kit;

constexpr uint16_t kTitleSum = 0x7A11;

// A picture shown once the main loop runs, with the frame routine's call count then.
struct Shot {
    size_t passes;
    std::vector<uint32_t> pixels;
};

// The game program's strings: the libraries, the three pictures and the text files.
void put_program_strings(Kit& kit) {
    kit.put_str(g::startup_lib_name, "graphics.library");
    kit.put_str(g::workbench_lib_name, "intuition.library");
    kit.put_str(g::graphics_lib_name, "graphics.library");
    kit.put_str(g::title_picture_name, "title.pic");
    kit.put_str(g::second_picture_name, "cockpit1.pic");
    kit.put_str(g::third_picture_name, "cockpit2.pic");
    kit.put_str(g::text_file_1_name, "text1");
    kit.put_str(g::text_file_1_new_name, "text1");
    kit.put_str(g::text_file_2_name, "text2");
    kit.put_str(g::text_file_2_new_name, "text2");
}

// Grey colours 0..15, twice.
std::vector<uint16_t> greys() {
    std::vector<uint16_t> c;
    for (int i = 0; i < 32; ++i) c.push_back(uint16_t(0x111 * (i & 15)));
    return c;
}

// The two cockpit pictures, 320 x 200 in the greys.
void put_cockpits(Kit& kit) {
    fixtures::Ilbm like;
    like.colours = greys();
    like.plane_data = fixtures::ilbm_planes(like, [](int p, int x, int y) { return ((x + y) >> p) & 1; });
    kit.put_file("cockpit1.pic", fixtures::ilbm_file(like));
    kit.put_file("cockpit2.pic", fixtures::ilbm_file(like));
}

uint32_t rgb(uint16_t c) {
    return uint32_t((c >> 8) & 15) * 0x11 << 16 | uint32_t((c >> 4) & 15) * 0x11 << 8 | uint32_t(c & 15) * 0x11;
}

TEST(StartupToMainLoop, TenPassesShowTheTitlePlanesInTheRequestedColours) {
    Kit kit;
    amiga::Machine& m = kit.m;

    put_program_strings(kit);

    // Pictures: a title of five planes, two cockpit pictures.
    fixtures::Ilbm title;
    title.colours = greys();
    title.plane_data = fixtures::ilbm_planes(title, [](int p, int x, int y) { return ((x / 8 + y / 5) >> p) & 1; });
    kit.put_file("title.pic", fixtures::ilbm_file(title));
    put_cockpits(kit);

    // The game's own routines.
    kit.code(g::st_boot_check, {0x0C79, kTitleSum, KIT_LONG(g::picture_checksums), 0x4E75});
    kit.record(g::picture_checksum).results = {kTitleSum, 1, 2};
    for (uint32_t a :
         {g::sound_driver_probe, g::load_ui_samples, g::load_effect_samples, g::play_ui_sound, g::play_engine_spool,
          g::title_step_452d8, g::display_setup_step, g::init_game, g::error_routine})
        kit.record(a);
    // The frame routine asks for a palette of its own every pass and, as the game's does, takes
    // until the next frame.
    std::vector<uint16_t> palette;
    for (int k = 0; k < 32; ++k) palette.push_back(uint16_t((k * 0x259 + 0x30F) & 0xFFF));
    natives_kit::Recorder& frame = kit.quit_on(g::game_frame, 10);
    frame.action = [&](const Call&) {
        const uint32_t target = g::get(m, g::fade_target);
        for (uint32_t k = 0; k < 32; ++k) m.write16(target + 2 * k, palette[k]);
        g::set(m, g::palette_request, 1);
        const uint64_t f = m.frame_count;
        m.idle_until([&m, f] { return m.frame_count != f; });
    };

    ::kit::RecordingHost host;
    host.keep_picture = true;
    std::vector<Shot> shots;
    host.on_frame = [&](int) {
        if (m.in_main_loop) shots.push_back({frame.calls.size(), host.picture_pixels});
    };
    m.host = &host;
    m.cpu.pc = g::main_;
    EXPECT_EQ(m.run(), 0);

    EXPECT_EQ(frame.calls.size(), 10u);
    EXPECT_TRUE(kit.record(g::error_routine).calls.empty());
    EXPECT_EQ(kit.record(g::init_game).calls.size(), 1u);
    EXPECT_EQ(kit.record(g::play_engine_spool).calls.size(), 2u);
    // Title sequence, fade and pauses: hundreds of frames before the main loop.
    EXPECT_GT(host.frames, 300);

    // The second buffer shows the title's planes 0..3.
    const uint32_t rec = g::get(m, g::title_picture);
    ASSERT_NE(rec, 0u);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(m.read32(g::bitmap4 + 8 + 4 * k), m.read32(rec + 8 + 4 * k)) << k;
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(kit.bytes(m.read32(rec + 8 + 4 * k), 8000), title.plane_data[k]) << "title plane " << k;

    // The picture the second buffer should give: the title's first four planes in the palette.
    auto colour_at = [&](int x, int y) {
        int index = 0;
        for (int p = 0; p < 4; ++p)
            index |= ((title.plane_data[size_t(p)][size_t(y) * 40 + size_t(x) / 8] >> (7 - (x & 7))) & 1) << p;
        return rgb(palette[size_t(index)]);
    };
    // Frames once a palette was requested: the title rows wherever the display window places
    // them, or the first buffer's cleared planes in colour 0.
    int title_frames = 0, blank_frames = 0;
    for (const auto& shot : shots) {
        if (shot.passes < 2) continue;
        bool blank = true;
        for (uint32_t p : shot.pixels) blank = blank && p == rgb(palette[0]);
        if (blank) {
            ++blank_frames;
            continue;
        }
        // Find the row where the title's row 0 appears, then compare every row the frame holds.
        int best_rows = 0;
        for (int dy = -8; dy <= 8; ++dy) {
            int rows = 0;
            for (int y = 0; y < 200; ++y) {
                const int ty = y + dy;
                if (ty < 0 || ty >= 200) continue;
                bool same = true;
                for (int x = 0; x < 320 && same; ++x)
                    same = shot.pixels[size_t(y) * 320 + size_t(x)] == colour_at(x, ty);
                rows += same;
            }
            best_rows = std::max(best_rows, rows);
        }
        EXPECT_GE(best_rows, 190) << "frame at pass " << shot.passes;
        if (best_rows >= 190) ++title_frames;
    }
    EXPECT_GE(title_frames, 3);
    EXPECT_GE(blank_frames, 3);
}

// Without the title picture its load fails and no title record exists. The start-up hands no
// planes from low memory to the display but gives it planes of its own, apart from the five-plane
// bitmap's; it goes on to the game's main loop, and the boot check reports the failed picture
// check. The frame routine's recorder draws into the display's four planes, as the game's drawing
// does, and runs the state dispatch; memory below $400 (ExecBase's pointer and the processor's
// vectors) stays as the boot left it.
TEST(StartupToMainLoop, AMissingTitlePictureEndsOnTheBootChecksReportWithLowMemoryIntact) {
    Kit kit;
    amiga::Machine& m = kit.m;
    put_program_strings(kit);
    put_cockpits(kit);

    // The boot check's compares, where the natives find the three sums, and its native.
    kit.code(g::st_boot_check,
             {0x0C79, kTitleSum, KIT_LONG(g::picture_checksums), 0x0C79, 1, KIT_LONG(g::picture_checksums + 4), 0x0C79,
              2, KIT_LONG(g::picture_checksums + 8), 0x4E75});
    kit.restore_native(g::st_boot_check);
    // The game's check routine over whatever the missing title leaves: not the title's sum.
    kit.record(g::picture_checksum).results = {0x1234, 1, 2};
    for (uint32_t a :
         {g::sound_driver_probe, g::load_ui_samples, g::load_effect_samples, g::play_ui_sound, g::play_engine_spool,
          g::title_step_452d8, g::display_setup_step, g::error_routine, g::menu_entry_2d1e6, g::screen_step_4492a})
        kit.record(a);
    kit.record(g::init_game).action = [&m](const Call&) { g::set(m, g::current_state, g::st_boot_check); };
    natives_kit::Recorder& frame = kit.quit_on(g::game_frame, 30);
    std::vector<uint32_t> planes;
    std::vector<uint8_t> low;
    frame.action = [&](const Call&) {
        planes.clear();
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t p = m.read32(g::display_planes_2 + 4 * k);
            planes.push_back(p);
            for (uint32_t i = 0; i < 8000; i += 2) m.write16(p + i, 0x5A5A);
        }
        // Drawn over, the OS structures would not answer the next call: stop at once.
        if (kit.bytes(0, 0x400) != low) {
            ADD_FAILURE() << "memory below $400 drawn over in pass " << frame.calls.size();
            throw amiga::QuitRequested{};
        }
        native::call_c(g::run_game_state);  // run_game_state
        const uint64_t f = m.frame_count;
        m.idle_until([&m, f] { return m.frame_count != f; });
    };
    low = kit.bytes(0, 0x400);

    ::kit::RecordingHost host;
    m.host = &host;
    m.cpu.pc = g::main_;
    EXPECT_EQ(m.run(), 0);

    EXPECT_EQ(g::get(m, g::title_picture), 0u) << "the title did not load";
    EXPECT_EQ(frame.calls.size(), 30u);
    EXPECT_TRUE(kit.bytes(0, 0x400) == low) << "memory below $400 changed";
    // The display's planes: four distinct chip blocks above the OS structures, none of them a
    // plane of the five-plane bitmap, so the two display buffers are apart.
    ASSERT_EQ(planes.size(), 4u);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_GE(planes[k], 0x10000u) << k;
        EXPECT_EQ(m.read32(g::bitmap4 + 8 + 4 * k), planes[k]) << k;
        for (uint32_t j = 0; j < k; ++j) EXPECT_NE(planes[j], planes[k]);
        for (uint32_t j = 0; j < 5; ++j) {
            const uint32_t other = m.read32(g::bitmap5 + 8 + 4 * j);
            EXPECT_TRUE(other + 8000 <= planes[k] || planes[k] + 8000 <= other) << k << " over plane " << j;
        }
    }
    // The boot check's failure screen: message 97 with the failing check's digit.
    EXPECT_EQ(g::get(m, g::current_state), g::st_23576);
    EXPECT_EQ(m.read16(g::message_slots), 97);
    EXPECT_EQ(m.read8(g::check_code_text), 0x31);
}

}  // namespace
