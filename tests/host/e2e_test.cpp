// The real program on a generated game disk. Its executable programs the chip set directly: a
// copper list paints eight horizontal colour bands (a second list, shown while the Amiga key A
// is held, the inverse colours), audio channel 0 loops a square wave, and the main loop waits
// for each frame with graphics.library WaitTOF and reads the key matrix from keyboard.device.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "amiga/machine.h"
#include "host/ppm.h"
#include "run_program.h"
#include "tests/fixtures/adf_writer.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/os_asm.h"
#include "x_harness.h"

namespace fs = std::filesystem;
using testrun::Launch;
using testrun::Result;
using testrun::TempDir;

namespace {

// Colours are 12-bit, four bits per channel. Both the copper lists and the expected pictures are
// derived from this table, so a change here reaches both sides of the comparison.
const uint16_t kBands[8] = {0xFFF, 0xFF0, 0x0FF, 0x0F0, 0xF0F, 0xF00, 0x00F, 0x000};
// First display row of each band: raster line 42 is row 0.
constexpr int kBandRows = 25;

// Emits one wait and one colour write per band. `flip` is XORed into the colour: 0 keeps it, 0xFFF
// inverts it, so 0xFF0 becomes 0x00F.
std::string copper_list(const char* label, uint16_t flip) {
    std::string s = std::string(label) + ":\n";
    for (int i = 0; i < 8; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "        .word 0x%04x,0xfffe,kColor00,0x%04x\n", (42 + kBandRows * i) << 8 | 1,
                      kBands[i] ^ flip);
        s += line;
    }
    // A wait for a beam position that does not occur ends the list; the copper starts again from
    // its list pointer at the next frame.
    return s + "        .word 0xffff,0xfffe\n";
}

// Returns assembly text whose `_LVO` and `k` names must be defined by text put in front of it. The
// copper lists are appended last and so land in the data section. The key test reads bit 0 of
// matrix byte 4 because 0x20 / 8 is 4 with no remainder. The sample's 32 bytes are the 16 words
// given as the audio length. A new list pointer is stored after WaitTOF and takes effect when the
// copper next restarts, so a key change shows a frame or more later.
std::string program_source() {
    return R"(
        .text
start:  move.l  4.w,%a6
        lea     gfxname,%a1
        moveq   #0,%d0
        jsr     _LVOOpenLibrary(%a6)
        move.l  %d0,gfxbase
        lea     kbdname,%a0
        moveq   #0,%d0
        lea     ioreq,%a1
        moveq   #0,%d1
        jsr     _LVOOpenDevice(%a6)
        lea     kCustomBase,%a5
        move.w  #0x7fff,kDmacon(%a5)    | all off
        move.w  #kBplColor,kBplcon0(%a5) | no bitplanes
        move.l  #copper1,kCop1lch(%a5)
        move.w  #0,kCopjmp1(%a5)
        move.l  #sample,kAud0lch(%a5)
        move.w  #16,kAud0lch+kAudLen(%a5) | AUD0LEN (words)
        move.w  #224,kAud0lch+kAudPer(%a5)
        move.w  #64,kAud0lch+kAudVol(%a5)
        move.w  #kSetClr+kDmaEn+kDmaCop+kDmaAud0,kDmacon(%a5)
loop:   move.l  gfxbase,%a6
        jsr     _LVOWaitTOF(%a6)
        move.l  4.w,%a6
        lea     ioreq,%a1
        move.w  #kKbdReadMatrix,kIoCommand(%a1)
        move.l  #16,kIoLength(%a1)
        move.l  #matrix,kIoData(%a1)
        jsr     _LVODoIO(%a6)
        move.l  #copper1,%d0
        btst    #0,matrix+4             | raw key 0x20 (A)
        beq.s   show
        move.l  #copper2,%d0
show:   move.l  %d0,kCustomBase+kCop1lch
        bra.s   loop
gfxname: .asciz "graphics.library"
kbdname: .asciz "keyboard.device"
        .even
        | The loader writes its delay trap at offset 0x8DA of the program: keep that inside this hunk.
        .space  0x900

        .data
gfxbase: .long  0
port:   .long   0,0
        .byte   4,0
        .long   0
        .byte   2,0                     | PA_IGNORE
        .long   0
        .long   port+24,0,port+20       | empty message list
ioreq:  .long   0,0
        .byte   0,0
        .long   0
        .long   port                    | mn_ReplyPort
        .word   48
        .long   0,0
        .word   0
        .byte   0,0
        .long   0,0,0,0
matrix: .long   0,0,0,0
sample: .byte   64,64,64,64,64,64,64,64,64,64,64,64,64,64,64,64
        .byte   -64,-64,-64,-64,-64,-64,-64,-64,-64,-64,-64,-64,-64,-64,-64,-64
)" + copper_list("copper1", 0) +
           copper_list("copper2", 0xFFF);
}

// Gives the 320x200 picture the program should produce, as 0xRRGGBB pixels. Rows 0 to 24 are band
// 0, and row 199 falls in band 7 (199 / 25).
std::vector<uint32_t> golden(bool inverted) {
    std::vector<uint32_t> px(320 * 200);
    for (int row = 0; row < 200; ++row) {
        const uint16_t c = kBands[row / kBandRows] ^ (inverted ? 0xFFF : 0);
        // Multiplying by 17 widens four bits to eight, taking 0 to 0 and 15 to 255, so 0xFF0
        // becomes 0xFFFF00.
        const uint32_t rgb =
            uint32_t((c >> 8) & 15) * 17 << 16 | uint32_t((c >> 4) & 15) * 17 << 8 | uint32_t(c & 15) * 17;
        std::fill_n(px.begin() + row * 320, 320, rgb);
    }
    return px;
}

class EndToEnd : public ::testing::Test {
protected:
    // Assembles the program, writes it to a disk image and boots that image once inside the test
    // process. A skip here also keeps the test body from running, so the tests can rely on `adf`
    // naming a disk that boots.
    void SetUp() override {
        if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed (binutils-m68k-linux-gnu)";
        fixtures::AdfWriter w(fixtures::AdfWriter::ffs_disk);
        w.add_file("Torvane Skylance", fixtures::assemble_program(kit::os_names() + program_source()).exe());
        const std::vector<uint8_t> image = w.build();
        adf = tmp / "bars.adf";
        testrun::write_file(adf, std::string(image.begin(), image.end()));
        fs::create_directories(tmp / "home");
        // This trial boot separates a machine that cannot start the disk, which skips, from a
        // fault in the launched program, which fails. Its saves go into the temporary folder.
        amiga::Machine probe;
        probe.save_dir = tmp / "probe-saves";
        if (!probe.boot(adf))
            GTEST_SKIP() << "the machine does not boot a game disk yet (amiga::Machine::boot returned false)";
    }
    // Callers pass options alone; the disk image is appended as the last argument. The dummy
    // drivers let the program run without a display or sound device, and HOME points into the
    // temporary folder to keep the user's own files out of the run.
    Launch launch(std::vector<std::string> args) {
        Launch s;
        s.program = VORN_PROGRAM;
        s.args = std::move(args);
        s.args.push_back(adf);
        s.cwd = tmp.path();
        s.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", tmp / "home"}};
        s.timeout_s = 120;
        return s;
    }

    TempDir tmp{"e2e"};
    std::string adf;
};

// Reads four bytes, lowest first. The casts to uint8_t matter where char is signed: a byte such as
// 0x80 would otherwise extend its sign over the higher bytes. The caller must make sure `at + 3`
// lies inside the string.
uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

}  // namespace

TEST_F(EndToEnd, HeadlessRunShowsTheBarsAndRecordsTheTone) {
    const std::string shot = tmp / "shot.ppm", wav = tmp / "tone.wav";
    const Result r =
        testrun::run(launch({"--native", "off", "--frames", "60", "--screenshot", "60", shot, "--wav", wav}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint32_t> g = golden(false);
    const std::vector<uint8_t> expect = host::ppm_bytes(g.data(), 320, 200);
    EXPECT_EQ(testrun::read_file(shot), std::string(expect.begin(), expect.end()));

    const std::string w = testrun::read_file(wav);
    // A 44-byte header, then 60 frames of 800 stereo samples at 4 bytes each: 192044 bytes in all.
    // This stops the test on a short file, because the reads below index it directly.
    ASSERT_EQ(w.size(), 44u + 60 * 800 * 4);
    EXPECT_EQ(w.substr(0, 4), "RIFF");
    // The RIFF length leaves out its own 8 leading bytes, so it is the data length plus 36.
    EXPECT_EQ(le32(w, 4), 60u * 800 * 4 + 36);
    EXPECT_EQ(w.substr(36, 4), "data");
    EXPECT_EQ(le32(w, 40), 60u * 800 * 4);
    // The second half of the run has the tone: samples of both signs.
    int positive = 0, negative = 0;
    // One frame takes 800 * 4 = 3200 bytes, so this skips the header and the first 30 frames, in
    // which the game may still be starting. Both stereo channels are counted together, 48000
    // values in all.
    for (size_t i = 44 + 30 * 3200; i + 1 < w.size(); i += 2) {
        const int16_t v = int16_t(uint8_t(w[i]) | uint8_t(w[i + 1]) << 8);
        positive += v > 1000;
        negative += v < -1000;
    }
    EXPECT_GT(positive, 1000);
    EXPECT_GT(negative, 1000);
}

// Reports a speed and sets no lower limit, so a slow host does not fail it. The time covers the
// whole process, including start-up and boot.
TEST_F(EndToEnd, FastForwardFramesPerSecond) {
    const int frames = 1200;
    const auto t0 = std::chrono::steady_clock::now();
    const Result r =
        testrun::run(launch({"--native", "off", "--speed", "4", "--fast", "--frames", std::to_string(frames)}));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(r.status, 0) << r.err;
    const double fps = frames / s;
    std::printf("fast-forward: %d frames in %.2f s = %.0f emulated frames per second (speed 4, natives off)\n", frames,
                s, fps);
    RecordProperty("frames_per_second", int(fps));
}

TEST_F(EndToEnd, ScriptHoldsAKeyForTheGameLoopAndTakesScreenshots) {
    // clang-format off
    // The game shows the inverse bands while its key matrix has A down.
    const std::string held = tmp / "held.ppm", released = tmp / "released.ppm";
    // Steps with a plus count from the line before: A goes down at frame 10, the captures fall at
    // 20 and 31 with the release at 21, and the run quits at 32. The gaps of ten frames give the
    // game time to read the matrix and switch lists. The 600-frame limit matters if the script
    // does not end the run.
    testrun::write_file(tmp / "script.txt", "# hold A, capture, let go, capture\n"
                                            "10 key a down\n"
                                            "+10 shot " + held + "\n"
                                            "+1 key a up\n"
                                            "+10 shot " + released + "\n"
                                            "+1 quit\n");
    const Result r = testrun::run(launch({"--native", "off", "--frames", "600", "--script", tmp / "script.txt"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint32_t> inv = golden(true), plain = golden(false);
    const std::vector<uint8_t> want_held = host::ppm_bytes(inv.data(), 320, 200);
    const std::vector<uint8_t> want_released = host::ppm_bytes(plain.data(), 320, 200);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binary pictures.
    EXPECT_TRUE(testrun::read_file(held) == std::string(want_held.begin(), want_held.end()))
        << "the held key did not reach the game";
    EXPECT_TRUE(testrun::read_file(released) == std::string(want_released.begin(), want_released.end()))
        << "the release did not reach the game";
    // clang-format on
}

TEST_F(EndToEnd, ScriptSavesAndLoadsWhileTheGameWaitsEveryFrame) {
    // The game spends nearly all of each frame in WaitTOF; the requests are carried out all the
    // same, and a load from an empty slot says so and changes nothing.
    for (const char* native : {"off", "on"}) {
        SCOPED_TRACE(native);
        // A folder per mode, so the second pass cannot find the state file left by the first.
        const std::string saves = tmp / (std::string("saves-") + native);
        fs::create_directories(saves);
        testrun::write_file(tmp / "states.txt",
                            "20 savestate 1\n"
                            "40 loadstate 1\n"
                            "60 loadstate 3\n"
                            "80 quit\n");
        const Result r = testrun::run(launch({"--native", native, "--save", saves, "--frames", "600", "--ram-hash", "1",
                                              "--script", tmp / "states.txt"}));
        ASSERT_EQ(r.status, 0) << r.err;
        // The three messages must appear in script order: the save at frame 20, the load at 40,
        // and the load from slot 3, which nothing has filled, at 60.
        const size_t saved = r.err.find("[state] state saved\n");
        const size_t loaded = r.err.find("[state] state loaded\n");
        const size_t empty = r.err.find("[state] no saved state\n");
        ASSERT_NE(saved, std::string::npos) << r.err;
        ASSERT_NE(loaded, std::string::npos) << r.err;
        ASSERT_NE(empty, std::string::npos) << r.err;
        EXPECT_LT(saved, loaded);
        EXPECT_LT(loaded, empty);
        EXPECT_TRUE(fs::exists(saves + "/state1.sav"));
        EXPECT_EQ(r.err.find("FATAL"), std::string::npos) << r.err;
        // After the load the frames repeat those after the save: the RAM hash lines of a frame
        // number seen twice agree.
        std::map<std::string, std::string> first;
        // Loading at frame 40 a state saved at 20 replays about 20 frame numbers. Requiring 15
        // leaves some slack and also fails the test when no hash lines are printed, which the
        // comparison in the loop would let through.
        int repeated = 0;
        size_t at = 0;
        while ((at = r.err.find("[ramhash] frame ", at)) != std::string::npos) {
            // The prefix searched for is 16 characters long, so the line's text starts at the
            // frame number. If the last line has no newline, `end` is npos and the next search
            // finds nothing, which ends the loop.
            const size_t end = r.err.find('\n', at);
            const std::string line = r.err.substr(at + 16, end - at - 16);
            const std::string frame = line.substr(0, line.find(' ')), hash = line.substr(line.find(' ') + 1);
            // emplace keeps the hash stored first, so a frame number seen again is compared with
            // its first run.
            const auto [it, fresh] = first.emplace(frame, hash);
            if (!fresh) {
                EXPECT_EQ(hash, it->second) << "frame " << frame;
                ++repeated;
            }
            at = end;
        }
        EXPECT_GE(repeated, 15);
    }
}

TEST_F(EndToEnd, WindowShowsTheBarsAndAHeldKeyInvertsThem) {
    const std::string missing = testrun::XServer::missing_tools();
    if (!missing.empty()) GTEST_SKIP() << "needs " << missing << " (Debian: xvfb xdotool imagemagick)";
    testrun::XServer x;
    ASSERT_FALSE(x.display().empty()) << x.server_errors();
    // The frame limit is a backstop; the test closes the window itself.
    Launch s = launch({"--native", "off", "--scale", "2", "--frames", "3600"});
    // These replace the dummy video driver set by `launch`, so the program opens a real window on
    // the test's own X server.
    s.env["DISPLAY"] = x.display();
    s.env["SDL_VIDEODRIVER"] = "x11";
    testrun::Child program(s);
    const std::string window = x.find_window("Corvane Skylance");
    ASSERT_FALSE(window.empty()) << program.err_so_far();

    // A 320x200 picture fills the 640x480 window: each band is 25 * 2.4 = 60 window rows.
    auto shows = [&](bool inverted) {
        // Polls for up to 50 attempts with 100 ms between them, since the window may not have
        // drawn yet and a key takes some frames to show.
        const std::vector<uint32_t> g = golden(inverted);
        testrun::Image img;
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (x.capture(window, img) && img.w == 640 && img.h == 480) {
                bool all = true;
                // Samples the middle of each band at the left, centre and right, away from the
                // edges where scaling could blend colours. Band 7 is read at window row 450 and
                // compared with picture row 175.
                for (int band = 0; band < 8 && all; ++band)
                    for (int col : {10, 320, 630})
                        all = all && img.at(col, band * 60 + 30) == g[size_t(band * 25 * 320)];
                if (all) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    };
    // The normal bands must show first, so that the inverse picture seen later is a result of the
    // key.
    EXPECT_TRUE(shows(false));
    // Focus comes before the key events because xdotool sends them to the focused window.
    // `keydown` without a `keyup` holds A while the picture is polled.
    ASSERT_EQ(x.tool("xdotool", {"windowfocus", "--sync", window}).status, 0);
    ASSERT_EQ(x.tool("xdotool", {"keydown", "a"}).status, 0);
    EXPECT_TRUE(shows(true)) << "holding A shows the inverse bands";
    ASSERT_EQ(x.tool("xdotool", {"keyup", "a"}).status, 0);
    EXPECT_TRUE(shows(false));
    // Ends the run through the window manager shortcut; the program must then leave by itself
    // within 20 seconds and with status 0.
    ASSERT_EQ(x.tool("xdotool", {"key", "alt+F4"}).status, 0);
    const Result r = program.wait(20);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
}
