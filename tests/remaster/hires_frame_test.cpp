// Whole hi-res frames on a generated game disk, natives off. The disk's program shows four
// bitplanes through a copper list and calls its frame routine at the game's per-frame address
// once a frame; the routine clears part of the view, draws a polygon, a line and two dots through
// the game's hooked drawing entries (an RTS at each), and draws an overlay over the view after
// the scene. The test's own hooks stand in for the scene draw's bracket. The machine's hi-res
// picture at scale 3 must equal the picture worked out here; the program itself, which has no
// scene bracket, shows the stock picture doubled at scale 2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "amiga/host.h"
#include "amiga/machine.h"
#include "native/game.h"
#include "remaster/remaster.h"
#include "tests/fixtures/adf_writer.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/game_asm.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/host/run_program.h"

namespace {

namespace game = native::game;

constexpr uint32_t kHunkStart = game::load_base + 8;  // behind the first hunk's segment header

// Colours 0, 1, 2, 3, 5 and 10 as the copper sets them, as 0x00RRGGBB.
constexpr uint32_t kColour3 = 0xFF0000, kColour5 = 0x00FF00, kColour10 = 0x0000FF;

std::string program_source() {
    return fixtures::game_names() + R"(
        .set    plane0, 0x50000
        .set    plane1, 0x52000
        .set    plane2, 0x54000
        .set    plane3, 0x56000
        .text
start:  lea     0xDFF000,a5
        | the background: colour 2 on columns 4..7 of every eight
        lea     plane1,a0
        move.w  #1999,d0
bg:     move.l  #0x0F0F0F0F,(a0)+
        dbf     d0,bg
        move.l  #ptab,plane_table
        move.w  #199,view_rows
        move.l  #copper,0x80(a5)
        move.w  d0,0x88(a5)
        move.w  #0x8380,0x96(a5)
        | the frame routine once a frame, on raster line 10
loop:   move.w  6(a5),d0
        lsr.w   #8,d0
        cmp.w   #10,d0
        bne.s   loop
        jsr     game_frame
wait:   move.w  6(a5),d0
        lsr.w   #8,d0
        cmp.w   #10,d0
        beq.s   wait
        bra.s   loop

ptab:   .long   plane3, plane2, plane1, plane0
copper: .word   0x0E0, 5, 0x0E2, 0x0000, 0x0E4, 5, 0x0E6, 0x2000
        .word   0x0E8, 5, 0x0EA, 0x4000, 0x0EC, 5, 0x0EE, 0x6000
        .word   0x100, 0x4000, 0x102, 0, 0x104, 0x24, 0x108, 0, 0x10A, 0
        .word   0x08E, 0x2A81, 0x090, 0xF2C1, 0x092, 0x38, 0x094, 0xD0
        .word   0x180, 0x012, 0x182, 0xFFF, 0x184, 0x444, 0x186, 0xF00, 0x18A, 0x0F0, 0x194, 0x00F
        .word   0xFFFF, 0xFFFE

        .org    game_frame-load_base-8
frame:  nop
        | the view's rows 100..109 cleared, as a game clears its view
        lea     plane0+4000,a0
        moveq   #99,d0
clr:    clr.l   (a0)+
        dbf     d0,clr
scene_in:
        nop
        | a polygon of colour 5 from draw_colour
        move.w  #15,draw_state
        move.w  #0x8000,draw_state+2
        clr.w   draw_state+4
        clr.w   draw_state+6
        move.w  #5,draw_colour
        clr.w   polygon_buffer
        move.w  #4,polygon_buffer+2
        lea     polygon_vertices,a0
        move.w  #40,(a0)+
        move.w  #32,(a0)+
        move.w  #160,(a0)+
        move.w  #-40,(a0)+
        move.w  #32,(a0)+
        move.w  #160,(a0)+
        move.w  #-40,(a0)+
        move.w  #-32,(a0)+
        move.w  #160,(a0)+
        move.w  #40,(a0)+
        move.w  #-32,(a0)+
        move.w  #160,(a0)+
        jsr     polygon_38c0c
        | a line of colour 3 across the upper view
        move.w  #3,draw_state+2
        lea     line_buffer,a0
        move.w  #-100,(a0)+
        move.w  #96,(a0)+
        move.w  #160,(a0)+
        move.w  #100,(a0)+
        move.w  #96,(a0)+
        move.w  #160,(a0)+
        jsr     line_43a56
        | two dots of colour 10: one pixel, and two by two
        move.w  #10,draw_state+2
        move.l  #-80,d0
        moveq   #0,d1
        move.l  #160,d2
        jsr     project_438b4
        move.l  #80,d0
        jsr     project_438ac
scene_out:
        nop
        | drawn over the view after the scene: colour 1 on rows 100..109, columns 0..63
        lea     plane0+4000,a0
        moveq   #9,d0
ov:     move.l  #-1,(a0)
        move.l  #-1,4(a0)
        lea     40(a0),a0
        dbf     d0,ov
        rts

        .org    polygon_38c0c-load_base-8
        rts
        .org    project_438ac-load_base-8
        rts
        .org    project_438b4-load_base-8
        rts
        .org    line_43a56-load_base-8
        rts
        | the game's variables and buffers up to the line buffer lie inside the hunk
        .org    0x61900-load_base-8
        .word   0
)";
}

struct Disk {
    std::string adf;
    uint32_t scene_in = 0, scene_out = 0;
};

class HiresFrame : public testing::Test {
protected:
    void SetUp() override {
        if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed (binutils-m68k-linux-gnu)";
        const std::string src = program_source();
        const std::vector<uint8_t> code = fixtures::assemble_flat(src, kHunkStart);
        // The two bracket addresses: the NOPs after the clear loop and after the last dot.
        disk.scene_in = find_nop_after(code, game::game_frame + 2);
        disk.scene_out = find_nop_after(code, disk.scene_in + 2);
        fixtures::AdfWriter w(fixtures::AdfWriter::ffs_disk);
        w.add_file("Torvane Skylance", fixtures::hunk_file({fixtures::HunkSpec{fixtures::HunkSpec::code, code}}));
        disk.adf = dir.file("frame.adf");
        ASSERT_TRUE(fixtures::write_bytes(disk.adf, w.build()));
    }
    static uint32_t find_nop_after(const std::vector<uint8_t>& code, uint32_t from) {
        for (uint32_t a = from; a + 1 - kHunkStart < code.size(); a += 2)
            if (code[a - kHunkStart] == 0x4E && code[a + 1 - kHunkStart] == 0x71) return a;
        return 0;
    }
    // Boots the disk with natives off at the given scale and runs `frames` frames.
    void run(amiga::Machine& m, int scale, int frames, bool bracket) {
        m.native_mode = 0;
        bool booted = false;
        const std::string err = kit::stderr_of([&] { booted = m.boot(disk.adf); });
        ASSERT_TRUE(booted) << err;
        // The hooks go on this machine, whatever an earlier test's machine had.
        remaster::reset();
        remaster::scene_hooks = false;
        remaster::install(m);
        m.set_hires_scale(scale);
        if (bracket) {
            m.add_pc_hook(disk.scene_in, [] { remaster::scene_begin(); });
            m.add_pc_hook(disk.scene_out, [] { remaster::scene_end(); });
        }
        kit::HiresHost host(&m);
        host.on_frame = [frames](int n) {
            if (n >= frames) throw amiga::QuitRequested{};
        };
        m.host = &host;
        kit::stderr_of([&] { m.run(); });
        m.host = nullptr;
        ASSERT_EQ(host.hires_frames, frames) << err;
        ASSERT_TRUE(host.matches);
    }
    fixtures::TempDir dir;
    Disk disk;
};

TEST_F(HiresFrame, TheHiresPictureAtScaleThreeIsTheModelsPicture) {
    ASSERT_NE(disk.scene_in, 0u);
    ASSERT_NE(disk.scene_out, 0u);
    amiga::Machine m;
    run(m, 3, 10, true);
    ASSERT_EQ(m.frame_buffer.size(), 320u * 200u);
    const std::vector<uint32_t>& stock = m.frame_buffer;
    // The stock picture shows the stripes and the overlay, not the primitives.
    EXPECT_EQ(stock[50 * 320 + 4], 0x444444u);
    EXPECT_EQ(stock[50 * 320 + 3], 0x001122u);
    EXPECT_EQ(stock[105 * 320 + 10], 0xFFFFFFu);
    EXPECT_EQ(stock[105 * 320 + 99], 0x001122u);
    EXPECT_EQ(stock[90 * 320 + 150], 0x444444u);

    constexpr int s = 3, w = 320 * s;
    std::vector<uint32_t> model(size_t(w) * 200 * s);
    for (int y = 0; y < 200 * s; ++y)
        for (int x = 0; x < w; ++x) model[size_t(y) * w + size_t(x)] = stock[size_t(y / s) * 320 + size_t(x / s)];
    auto paint = [&](int x0, int x1, int y0, int y1, uint32_t c) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) model[size_t(y) * w + size_t(x)] = c;
    };
    // The square projects onto stock (119..199, 71..107): rows whose centres lie inside, columns
    // touched. The line from (259, 35) to (59, 35) with its three-pixel pen. The dots centred
    // at (239.5, 90.5) one pixel, and at (79.5, 90.5) two by two.
    paint(357, 596, 213, 320, kColour5);
    paint(176, 778, 104, 106, kColour3);
    paint(717, 719, 270, 272, kColour10);
    paint(236, 241, 269, 274, kColour10);
    ASSERT_EQ(m.hires_frame.size(), model.size());
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < model.size(); ++i)
        if (m.hires_frame[i] != model[i] && wrong++ == 0) first = i;
    EXPECT_EQ(wrong, 0u) << "first difference at row " << first / w << " column " << first % w << ": " << std::hex
                         << m.hires_frame[first] << " instead of " << model[first];
}

TEST_F(HiresFrame, TheProgramShowsTheStockPictureDoubledWithoutTheSceneBracket) {
#ifndef VORN_PROGRAM
    GTEST_SKIP() << "the program is not part of this build";
#else
    amiga::Machine m;
    run(m, 2, 30, false);
    const std::vector<uint32_t> stock = m.frame_buffer;
    ASSERT_EQ(stock.size(), 320u * 200u);

    testrun::TempDir tmp("hires-frame");
    testrun::Launch l;
    l.program = VORN_PROGRAM;
    l.args = {"--native", "off", "--hires", "2", "--screenshot", "30", "shot.ppm", "--frames", "31", disk.adf};
    l.cwd = tmp.path();
    std::filesystem::create_directories(tmp / "home");
    l.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", tmp / "home"}};
    l.timeout_s = 120;
    const testrun::Result r = testrun::run(l);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string ppm = testrun::read_file(tmp / "shot.ppm");
    const std::string header = "P6\n640 400\n255\n";
    ASSERT_EQ(ppm.substr(0, header.size()), header);
    ASSERT_EQ(ppm.size(), header.size() + 640u * 400u * 3u);
    size_t wrong = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint32_t c = stock[size_t(y / 2) * 320 + size_t(x / 2)];
            const size_t at = header.size() + (size_t(y) * 640 + size_t(x)) * 3;
            wrong += uint8_t(ppm[at]) != uint8_t(c >> 16) || uint8_t(ppm[at + 1]) != uint8_t(c >> 8) ||
                     uint8_t(ppm[at + 2]) != uint8_t(c);
        }
    EXPECT_EQ(wrong, 0u);
#endif
}

}  // namespace
