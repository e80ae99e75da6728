// A whole game disk, end to end, with natives off: the machine boots a generated ADF whose
// two-hunk executable opens libraries, writes a file into the save folder and reads it back,
// reads its palette from the disk, builds a View showing a two-plane picture, plays a tone on
// audio channel 0, goes through the game's (trapped) delay routine and leaves through the exit
// trap with D0 = 42.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "amiga/hle.h"
#include "amiga/host.h"
#include "amiga/machine.h"
#include "tests/fixtures/adf_writer.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/os_asm.h"

namespace {

// Assembles a small 68000 program, puts it on a generated disk with a palette file, boots the disk
// and checks what the run leaves behind. The generators here feed both sides: plane_bytes supplies
// the picture data in the program and again in the expected frame, and kMessage and kAudioPeriod
// are built into the source as well as the checks. The program returns a different small number
// for each stage that fails, so the exit code shows how far it got. After the run the test looks
// at the log, machine memory, the save folder, the last picture and the recorded sound, in that
// order.
constexpr int kRowBytes = 40, kRows = 200;
// Colour 0 is red on the disk and is replaced by kBackground while the program runs, so a red
// pixel in the last frame means that change did not arrive.
constexpr uint16_t kDiskColors[4] = {0x0F00, 0x00F0, 0x000F, 0x0FFF};
// Colour 0 after the program's SetRGB4.
constexpr uint16_t kBackground = 0x0123;
// The program loads the length with moveq and reads the file back into 64 bytes, so the text must
// stay within 64 characters. It has 23.
const std::string kMessage = "Torvane pilot log 0042\n";
constexpr uint32_t kAudioPeriod = 224;

// The picture: two bitplanes of pseudo-random bytes, so any misplaced fetch shows.
std::vector<uint8_t> plane_bytes(int plane) {
    std::vector<uint8_t> out(kRowBytes * kRows);
    // The plane number alters the seed, so the two planes differ yet come out the same on every
    // call.
    uint32_t s = 0x1234567u + uint32_t(plane) * 0x9E3779B9u;
    for (auto& b : out) {
        s = s * 1103515245u + 12345u;
        b = uint8_t(s >> 16);
    }
    return out;
}

// Writes the bytes as assembler data under the label, 20 to a line. A plane's 8000 bytes make 400
// lines; the last line may be shorter.
std::string byte_lines(const std::string& label, const std::vector<uint8_t>& bytes) {
    std::string s = label + ":\n";
    for (size_t i = 0; i < bytes.size(); i += 20) {
        s += "        .byte   ";
        for (size_t j = i; j < i + 20 && j < bytes.size(); ++j)
            s.append(j > i ? "," : "").append(std::to_string(bytes[j]));
        s += "\n";
    }
    return s;
}

// Failures return 1 for the libraries, 2 for writing the file, 3 for reading it back, 4 for the
// palette and 5 for the colour map. The .org puts the delay routine at offset 0x8DA, where boot
// patches in its trap; code growing past that offset would no longer assemble. The read-back asks
// for 64 bytes but must get exactly msglen, which also shows that the file holds nothing extra.
std::string program_source() {
    std::string src = R"(
        .set    msglen, )" +
                      std::to_string(kMessage.size()) + R"(
        .text
start:  move.l  4.w,a6
        lea     gfxname,a1
        moveq   #0,d0
        jsr     _LVOOpenLibrary(a6)
        move.l  d0,gfxbase
        beq     fail1
        lea     dosname,a1
        moveq   #0,d0
        jsr     _LVOOpenLibrary(a6)
        move.l  d0,dosbase
        beq     fail1

        | a file written into the save folder and read back
        move.l  dosbase,a6
        move.l  #logname,d1
        move.l  #kModeNewFile,d2
        jsr     _LVOOpen(a6)
        move.l  d0,d4
        beq     fail2
        move.l  d4,d1
        move.l  #message,d2
        moveq   #msglen,d3
        jsr     _LVOWrite(a6)
        cmp.l   #msglen,d0
        bne     fail2
        move.l  d4,d1
        jsr     _LVOClose(a6)
        move.l  #logname,d1
        move.l  #kModeOldFile,d2
        jsr     _LVOOpen(a6)
        move.l  d0,d4
        beq     fail3
        move.l  d4,d1
        move.l  #readback,d2
        moveq   #64,d3
        jsr     _LVORead(a6)
        move.l  d0,d5
        move.l  d4,d1
        jsr     _LVOClose(a6)
        cmp.l   #msglen,d5
        bne     fail3
        lea     message,a0
        lea     readback,a1
        moveq   #msglen-1,d0
same:   cmpm.b  (a0)+,(a1)+
        dbne    d0,same
        bne     fail3

        | the palette comes from a file of the disk
        move.l  #colname,d1
        move.l  #kModeOldFile,d2
        jsr     _LVOOpen(a6)
        move.l  d0,d4
        beq     fail4
        move.l  d4,d1
        move.l  #colors,d2
        moveq   #8,d3
        jsr     _LVORead(a6)
        move.l  d0,d5
        move.l  d4,d1
        jsr     _LVOClose(a6)
        cmp.l   #8,d5
        bne     fail4

        | the view: one lowres 320x200 ViewPort of two planes
        move.l  gfxbase,a6
        lea     view,a1
        jsr     _LVOInitView(a6)
        lea     vport,a0
        jsr     _LVOInitVPort(a6)
        move.l  #vport,view
        lea     bitmap,a0
        moveq   #2,d0
        move.l  #320,d1
        move.l  #200,d2
        jsr     _LVOInitBitMap(a6)
        move.l  #bitmap,rasinfo+4
        lea     vport,a0
        move.w  #320,24(a0)
        move.w  #200,26(a0)
        move.l  #rasinfo,36(a0)
        moveq   #4,d0
        jsr     _LVOGetColorMap(a6)
        lea     vport,a0
        move.l  d0,4(a0)
        beq     fail5
        lea     colors,a1
        moveq   #4,d0
        jsr     _LVOLoadRGB4(a6)
        lea     view,a0
        lea     vport,a1
        jsr     _LVOMakeVPort(a6)
        lea     view,a1
        jsr     _LVOMrgCop(a6)
        lea     view,a1
        jsr     _LVOLoadView(a6)
        jsr     _LVOWaitTOF(a6)
        lea     vport,a0
        moveq   #0,d0
        moveq   #1,d1
        moveq   #2,d2
        moveq   #3,d3
        jsr     _LVOSetRGB4(a6)         | colour 0 = 0x123 in the built list

        | the tone: channel 0 loops a 32-byte square wave
        lea     kCustomBase,a5
        move.l  #sample,kAud0lch(a5)
        move.w  #16,kAud0lch+kAudLen(a5)  | AUD0LEN (words)
        move.w  #)" + std::to_string(kAudioPeriod) +
                      R"(,kAud0lch+kAudPer(a5)
        move.w  #64,kAud0lch+kAudVol(a5)
        move.w  #kSetClr+kDmaEn+kDmaAud0,kDmacon(a5)
        moveq   #11,d5
frames: jsr     _LVOWaitTOF(a6)
        dbra    d5,frames

        | the game's delay routine, which boot replaces by its trap
        move.l  #4550,-(sp)
        jsr     delay
        addq.l  #4,sp
        move.l  dosbase,a6
        moveq   #1,d1
        jsr     _LVODelay(a6)           | one tick

        moveq   #42,d0
        rts
fail1:  moveq   #1,d0
        rts
fail2:  moveq   #2,d0
        rts
fail3:  moveq   #3,d0
        rts
fail4:  moveq   #4,d0
        rts
fail5:  moveq   #5,d0
        rts
gfxname: .asciz "graphics.library"
dosname: .asciz "dos.library"
logname: .asciz "df0:Logs/pilot.dat"
colname: .asciz "df0:Data/Colors"
        .even

        .org    0x8DA
delay:  move.l  4(sp),d0
        move.l  #1,delay_ran            | reached only without the trap
spin:   subq.l  #1,d0
        bne.s   spin
        rts

        .data
gfxbase: .long  0
dosbase: .long  0
delay_ran: .long 0
view:   .space  18
        .even
vport:  .space  40
rasinfo: .space 12
bitmap: .space  8
        .long   plane0,plane1           | Planes: relocated within this hunk
        .space  24
colors: .space  8
message: .ascii ")";
    // The assembler string needs the newline as a backslash and n. Quotes and backslashes are not
    // escaped, so the message must not contain them.
    for (char ch : kMessage) src += ch == '\n' ? std::string("\\n") : std::string(1, ch);
    src += R"("
        .even
readback: .space 64
sample: .byte   64,64,64,64,64,64,64,64,64,64,64,64,64,64,64,64
        .byte   -64,-64,-64,-64,-64,-64,-64,-64,-64,-64,-64,-64,-64,-64,-64,-64
)";
    // The labels must match plane0 and plane1 in the bitmap structure. They follow the source's
    // last section, so the planes lie in the data hunk.
    src += byte_lines("plane0", plane_bytes(0));
    src += byte_lines("plane1", plane_bytes(1));
    return src;
}

uint32_t rgb(uint16_t c) {
    // Multiplying a nibble by 17 repeats it, so 0x0123 becomes 0x112233.
    return uint32_t((c >> 8) & 15) * 17 << 16 | uint32_t((c >> 4) & 15) * 17 << 8 | uint32_t(c & 15) * 17;
}

// The frame the picture gives: rows 0 and 1 (raster lines 42, 43) lie above the display window
// of an InitView View, so row r shows bitmap row r - 2.
std::vector<uint32_t> golden_frame() {
    // Entry 0 is the colour set by SetRGB4; the other three are as read from the disk.
    const uint16_t pal[4] = {kBackground, kDiskColors[1], kDiskColors[2], kDiskColors[3]};
    const std::vector<uint8_t> p0 = plane_bytes(0), p1 = plane_bytes(1);
    // Everything starts as background, which is what the two rows above the window keep. The last
    // two bitmap rows fall below the picture.
    std::vector<uint32_t> px(320 * 200, rgb(kBackground));
    for (int r = 2; r < 200; ++r)
        for (int x = 0; x < 320; ++x) {
            const size_t at = size_t(r - 2) * kRowBytes + size_t(x / 8);
            const int bit = 7 - x % 8;
            // Plane 0 gives the low bit of the colour number and plane 1 the high bit, with the
            // leftmost pixel in bit 7 of its byte.
            const int v = (p0[at] >> bit & 1) | (p1[at] >> bit & 1) << 1;
            px[size_t(r) * 320 + size_t(x)] = rgb(pal[v]);
        }
    return px;
}

TEST(EndToEndBoot, GeneratedDiskRunsToItsExitWithFilePictureAndTone) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed (binutils-m68k-linux-gnu)";
    const fixtures::AsmProgram prog = fixtures::assemble_program(kit::os_names() + program_source());
    ASSERT_EQ(prog.hunks.size(), 2u);
    // Both hunks must hold relocations, so a loader that skipped them would leave the program with
    // wrong addresses.
    ASSERT_FALSE(prog.hunks[0].relocs.empty());
    ASSERT_FALSE(prog.hunks[1].relocs.empty());

    fixtures::AdfWriter w(fixtures::AdfWriter::ffs_disk);
    w.add_file("Torvane Skylance", prog.exe());
    std::vector<uint8_t> colors;
    for (uint16_t c : kDiskColors) {
        // High byte first, since the program reads the file straight into memory as big-endian
        // 68000 words.
        colors.push_back(uint8_t(c >> 8));
        colors.push_back(uint8_t(c));
    }
    w.add_file("Data/Colors", colors);
    fixtures::TempDir dir;
    const std::string adf = dir.file("game.adf");
    ASSERT_TRUE(fixtures::write_bytes(adf, w.build()));
    const std::string saves = dir.file("saves");
    // Only the top folder is made here; the Logs folder inside it has to come from the run.
    std::filesystem::create_directories(saves);

    amiga::Machine m;
    m.save_dir = saves;
    m.native_mode = 0;
    kit::RecordingHost host;
    // The recorder keeps pictures and sound only when asked, and the checks below need both.
    host.keep_picture = true;
    host.keep_sound = true;
    testing::internal::CaptureStderr();
    const bool booted = m.boot(adf);
    // Attached after boot, so the recording begins with the run.
    m.host = &host;
    // The program is not started after a failed boot. Asserting has to wait until the captured
    // text is fetched, because an early return would leave stderr captured.
    const int rc = booted ? m.run() : -1;
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(booted) << log;
    EXPECT_EQ(rc, 42) << log;
    // The exact match also proves that nothing else, such as a warning, was printed during boot or
    // run.
    EXPECT_EQ(log, "loaded executable from ADF " + adf + " (" + std::to_string(prog.exe().size()) + " bytes)\n");

    // The delay routine was trapped: its own body never ran, and time passed instead.
    const uint32_t code = m.hunk_addrs[0], data = m.hunk_addrs[1];
    EXPECT_EQ(m.read16(code + 0x8DA), 0xAF02);
    // The label table gives an offset within the hunk, so the load address is added. The routine's
    // own body would have stored 1 here.
    EXPECT_EQ(m.read32(data + prog.labels.at("delay_ran").second), 0u);
    // The program calls WaitTOF 1 + 12 = 13 times, so the bound also needs time to pass outside
    // those calls.
    EXPECT_GE(m.frame_count, 16u);

    // The file the game wrote is in the save folder.
    const auto written = fixtures::read_bytes(saves + "/Logs/pilot.dat");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(std::string(written->begin(), written->end()), kMessage);

    // The last frame shows the picture with the disk's palette and the changed background.
    ASSERT_GE(host.frames, 16);
    const std::vector<uint32_t> want = golden_frame();
    // The sizes must agree before the loop indexes both pictures.
    ASSERT_EQ(host.picture_pixels.size(), want.size());
    // The count rises only on a mismatch, and the test for zero keeps the position of the first
    // one. With no mismatch, first stays 0 and the message still reads a valid pixel.
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < want.size(); ++i)
        if (host.picture_pixels[i] != want[i] && wrong++ == 0) first = i;
    EXPECT_EQ(wrong, 0u) << "first difference at row " << first / 320 << " column " << first % 320 << ": " << std::hex
                         << host.picture_pixels[first] << " instead of " << want[first];

    // The tone: left channel only, a full-volume square wave of 3579545 / (224 x 32) Hz.
    ASSERT_EQ(host.sound.size() % 2, 0u);
    // Samples are interleaved left and right. Stepping by two over the silence keeps start on a
    // left sample.
    size_t start = 0;
    while (start < host.sound.size() && host.sound[start] == 0) start += 2;
    ASSERT_LT(start, host.sound.size()) << "no sound at all";
    int right_nonzero = 0;
    for (size_t i = 1; i < host.sound.size(); i += 2) right_nonzero += host.sound[i] != 0;
    EXPECT_EQ(right_nonzero, 0);
    constexpr size_t kWindow = 4800;  // 0.1 s at 48000 Hz
    // Each moment takes two values, so 0.1 s needs 9600 of them.
    ASSERT_GE(host.sound.size() - start, 2 * kWindow);
    int rising = 0, peak = 0;
    for (size_t k = 1; k < kWindow; ++k) {
        const int prev = host.sound[start + 2 * (k - 1)], cur = host.sound[start + 2 * k];
        // A step from negative to zero or above happens once per cycle, so the count is the number
        // of cycles.
        rising += prev < 0 && cur >= 0;
        peak = std::max(peak, std::abs(cur));
    }
    const double hz = 3579545.0 / (kAudioPeriod * 32);
    // 3579545 / 7168 is about 499.4 Hz, or 49.9 cycles in the window. The tolerance allows for
    // where the window cuts the first and last cycle.
    EXPECT_NEAR(rising, hz / 10, 1.5);
    // Sample 64 at volume 64 gives 4096, and the upper bound is twice that. The range leaves about
    // one percent below it.
    EXPECT_GE(peak, 8100);
    EXPECT_LE(peak, 8192);
}

}  // namespace
