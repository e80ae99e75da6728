// The machine's seam to the layers above it (amiga/upper.h): what the machine asks of the hi-res
// renderer and the natives, and when, with recorders in their place; and a machine without them,
// as this binary links it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "amiga/upper.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/machine_kit.h"

namespace {

using amiga::Machine;
using kit::kCode;
using kit::put_words;

// What the recorders were asked and what they answer.
struct Recorded {
    int installs = 0;
    Machine* installed_on = nullptr;
    int composes = 0;
    bool composed_into_own_buffer = false;
    int scene_composes = 0;
    int resets = 0;
    int resumes = 0;
    bool requests_done_at_resume = false;
    bool capture_on = false;
    bool compose_answer = false;
    bool scene_render_on = false;
    bool scene_answer = false;
};
Recorded g_rec;
Machine* g_m = nullptr;

constexpr uint32_t kHiresPixel = 0x123456;
constexpr uint32_t kScenePixel = 0x654321;
constexpr int kSceneW = 800, kSceneH = 500;

// Puts the recorders in the seam; the seam this binary links (an empty one) comes back after.
class UpperSeam : public ::testing::Test {
protected:
    void SetUp() override {
        saved = amiga::g_upper;
        g_rec = {};
        amiga::Upper& u = amiga::g_upper;
        u.install_hires = [](Machine& m) {
            ++g_rec.installs;
            g_rec.installed_on = &m;
        };
        u.scene_capture_on = [] { return g_rec.capture_on; };
        u.compose_hires = [](Machine& m, std::vector<uint32_t>& out) {
            ++g_rec.composes;
            g_rec.composed_into_own_buffer = &out == &m.hires_frame;
            if (!g_rec.compose_answer) return false;
            out.assign(size_t(320 * m.hires_scale) * size_t(200 * m.hires_scale), kHiresPixel);
            return true;
        };
        u.scene_render_on = [] { return g_rec.scene_render_on; };
        u.compose_scene = [](std::vector<uint32_t>& out, int& w, int& h) {
            ++g_rec.scene_composes;
            if (!g_rec.scene_answer) return false;
            w = kSceneW;
            h = kSceneH;
            out.assign(size_t(w) * size_t(h), kScenePixel);
            return true;
        };
        u.reset_hires = [] { ++g_rec.resets; };
        u.resume_main_loop = [] {
            ++g_rec.resumes;
            g_rec.requests_done_at_resume = g_m && !g_m->state_request_pending();
            throw amiga::QuitRequested{};
        };
    }
    void TearDown() override {
        amiga::g_upper = saved;
        g_m = nullptr;
    }
    amiga::Upper saved;
};

// Exits the child with 0 when `ok`, else prints why and exits with 1.
[[noreturn]] void child_result(bool ok, const std::string& why) {
    if (!ok) std::fprintf(stderr, "child check failed: %s\n", why.c_str());
    std::exit(ok ? 0 : 1);
}

// A busy loop: addq.l #1,d0; bra.s loop.
void put_busy_loop(Machine& m) { put_words(m, kCode, {0x5280, 0x60FC}); }

// The run of a booted machine whose host hands the run loop a load of `state` at its first
// picture and ends the run at its third.
struct LoadRun {
    std::unique_ptr<Machine> m;
    int rc = -1;
    std::string log;
};
LoadRun run_with_load_at_first_picture(const std::string& state) {
    LoadRun r;
    r.m = kit::booted();
    put_busy_loop(*r.m);
    g_m = r.m.get();
    // No safe point of the run loop takes the request before the frame end.
    r.m->in_main_loop = true;
    r.m->load_request = state;
    kit::RecordingHost host(r.m.get());
    host.on_frame = [](int frame) {
        if (frame == 1) throw amiga::LoadRequested{};
        if (frame == 3) throw amiga::QuitRequested{};
    };
    r.m->host = &host;
    r.log = kit::stderr_of([&] { r.rc = r.m->run(); });
    r.m->host = nullptr;
    return r;
}

// One frame of a stopped processor on a hi-res host, the background in every stock pixel.
void run_one_frame(Machine& m, kit::HiresHost& host) {
    m.cpu.stopped = true;
    m.chip.color[0] = 0x0F80;
    m.host = &host;
    for (int i = 0; i < Machine::kLinesPerFrame; ++i) m.run_line();
}

TEST(UpperSeamAbsent, MachineAloneShowsTheStockPictureAndRunsOnAfterALoad) {
    const amiga::Upper& u = amiga::g_upper;
    ASSERT_TRUE(!u.install_hires && !u.scene_capture_on && !u.compose_hires && !u.scene_render_on && !u.compose_scene &&
                !u.reset_hires && !u.resume_main_loop)
        << "a machine test linked an upper layer";

    Machine m;
    m.set_hires_scale(2);
    EXPECT_EQ(m.hires_scale, 2);
    kit::HiresHost host(&m);
    run_one_frame(m, host);
    EXPECT_EQ(host.frames, 1);
    EXPECT_EQ(host.hires_frames, 0);
    EXPECT_EQ(host.last_pixel0, 0xFF8800u);

    // A load handed to the run loop at a frame end is carried out (here it finds no state) and,
    // with no main loop to enter, the run goes on: frames keep coming until the host quits.
    const LoadRun r = run_with_load_at_first_picture("/nonexistent-vorn-dir/slot1.state");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(kit::count_of(r.log, "[state] no saved state"), 1) << r.log;
    EXPECT_EQ(r.m->frame_count, 3u);
    EXPECT_FALSE(r.m->resume_pending);
}

TEST_F(UpperSeam, RendererHooksGoInOnceWhenAScaleOrTheSceneCaptureAsks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Once per process: each case in a child of its own.
    struct Case {
        const char* name;
        bool capture_on;
        int first_scale, second_scale;
        int installs;
    } cases[] = {
        {"scale 0 without capture", false, 0, 0, 0},
        {"scale 0 with capture", true, 0, 0, 1},
        {"scales 3 then 4", false, 3, 4, 1},
        {"scale 0 then 2", false, 0, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                g_rec.capture_on = c.capture_on;
                Machine m;
                m.set_hires_scale(c.first_scale);
                m.set_hires_scale(c.second_scale);
                child_result(g_rec.installs == c.installs && (c.installs == 0 || g_rec.installed_on == &m) &&
                                 m.hires_scale == c.second_scale,
                             "installs " + std::to_string(g_rec.installs));
            },
            testing::ExitedWithCode(0), "");
    }
}

TEST_F(UpperSeam, PictureIsTheHiresOneElseTheSceneRenderersElseTheStockOne) {
    struct Case {
        const char* name;
        int scale;
        bool compose_answer, scene_render_on, scene_answer;
        // expected
        int frames, hires_frames, width, height;
        uint32_t pixel;
        int composes, scene_composes;
    } cases[] = {
        {"scale 0", 0, true, false, false, 1, 0, 0, 0, 0, 0, 0},
        {"hi-res picture", 2, true, false, false, 0, 1, 640, 400, kHiresPixel, 1, 0},
        {"hi-res declined", 2, false, false, false, 1, 0, 0, 0, 0, 1, 0},
        {"hi-res declined, scene renderer", 2, false, true, true, 0, 1, kSceneW, kSceneH, kScenePixel, 1, 1},
        {"hi-res over the scene renderer", 3, true, true, true, 0, 1, 960, 600, kHiresPixel, 1, 0},
        {"scene renderer at scale 0", 0, true, true, true, 0, 1, kSceneW, kSceneH, kScenePixel, 0, 1},
        {"scene renderer declines", 0, true, true, false, 1, 0, 0, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_rec = {};
        g_rec.compose_answer = c.compose_answer;
        g_rec.scene_render_on = c.scene_render_on;
        g_rec.scene_answer = c.scene_answer;
        Machine m;
        m.set_hires_scale(c.scale);
        kit::HiresHost host(&m);
        run_one_frame(m, host);
        EXPECT_EQ(host.frames, c.frames);
        EXPECT_EQ(host.hires_frames, c.hires_frames);
        EXPECT_EQ(host.audio_calls, 1);
        EXPECT_EQ(g_rec.composes, c.composes);
        EXPECT_EQ(g_rec.scene_composes, c.scene_composes);
        if (c.composes) {
            EXPECT_TRUE(g_rec.composed_into_own_buffer);
        }
        if (c.frames) {
            EXPECT_EQ(host.last_pixel0, 0xFF8800u);
        }
        if (c.hires_frames) {
            EXPECT_EQ(host.width, c.width);
            EXPECT_EQ(host.height, c.height);
            EXPECT_TRUE(host.matches);
            EXPECT_EQ(m.hires_frame.front(), c.pixel);
        }
        // The renderers compose from the display's per-line tables, kept only for them.
        const bool tables = c.scale > 0 || c.scene_render_on;
        EXPECT_EQ(m.pixel_index.size(), tables ? size_t(320 * 200) : 0u);
    }
}

TEST_F(UpperSeam, StateLoadDropsTheLayersAndTheRunLoopResumesTheMainLoop) {
    fixtures::TempDir dir;
    const std::string state = dir.file("slot1.state");
    auto a = kit::booted();
    put_busy_loop(*a);
    ASSERT_TRUE(a->save_state_now(state)) << a->status;
    EXPECT_EQ(g_rec.resets, 0);
    EXPECT_FALSE(a->load_state_now(dir.file("missing.state")));
    EXPECT_EQ(g_rec.resets, 0);
    ASSERT_TRUE(a->load_state_now(state)) << a->status;
    EXPECT_EQ(g_rec.resets, 1);

    // A load handed to the run loop at a frame end: carried out first, then the main loop is
    // entered afresh (the recorder quits before the host would).
    const LoadRun r = run_with_load_at_first_picture(state);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(kit::count_of(r.log, "[state] state loaded"), 1) << r.log;
    EXPECT_EQ(g_rec.resumes, 1);
    EXPECT_TRUE(g_rec.requests_done_at_resume);
    EXPECT_EQ(g_rec.resets, 2);
}

}  // namespace
