// Save states of a booted game disk: a generated executable that keeps a file open for writing
// and one of the disk open for reading, runs a vertical-blank server, allocates and frees memory
// and plays a tone, frame after frame. A state saved after some frames loads into a second
// machine, saves again to the same bytes, and both machines then run the same frames; with
// natives off the run loop itself carries out save and load requests.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "amiga/fnv1a.h"
#include "amiga/hle.h"
#include "amiga/host.h"
#include "amiga/machine.h"
#include "tests/fixtures/adf_writer.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/os_asm.h"

namespace {

using amiga::Machine;

// Each turn of the loop changes RAM in ways a state must carry: seed becomes 33 * seed + vbcount +
// 7, as the shift by 5 adds 32 times the old value, four bytes of the blob go into sum, and count
// is appended to the log. temp holds 200 bytes from an odd count to the next even one, so the free
// list changes from turn to turn. The blob's 1000 bytes last 250 reads; a read that doesn't return
// 4 seeks back to the start, and that turn adds whatever buf holds.
const char* const kProgram = R"(
        .text
start:  move.l  4.w,a6
        lea     dosname,a1
        moveq   #0,d0
        jsr     _LVOOpenLibrary(a6)
        move.l  d0,dosbase
        lea     gfxname,a1
        moveq   #0,d0
        jsr     _LVOOpenLibrary(a6)
        move.l  d0,gfxbase
        moveq   #5,d0
        lea     vbis,a1
        jsr     _LVOAddIntServer(a6)    | vertical blank
        move.l  #1000,d0
        moveq   #1,d1
        jsr     _LVOAllocMem(a6)        | kept
        move.l  d0,keep
        move.l  dosbase,a6
        move.l  #logname,d1
        move.l  #kModeNewFile,d2
        jsr     _LVOOpen(a6)
        move.l  d0,logfh
        move.l  #blobname,d1
        move.l  #kModeOldFile,d2
        jsr     _LVOOpen(a6)            | from the disk
        move.l  d0,blobfh
        lea     kCustomBase,a5
        move.l  #sample,kAud0lch(a5)
        move.w  #16,kAud0lch+kAudLen(a5)  | AUD0LEN
        move.w  #300,kAud0lch+kAudPer(a5)
        move.w  #50,kAud0lch+kAudVol(a5)
        move.w  #kSetClr+kDmaEn+kDmaAud0,kDmacon(a5)

loop:   move.l  gfxbase,a6
        jsr     _LVOWaitTOF(a6)
        addq.l  #1,count
        move.l  seed,d0
        move.l  d0,d1
        lsl.l   #5,d1
        add.l   d1,d0
        add.l   vbcount,d0
        addq.l  #7,d0
        move.l  d0,seed
        move.l  dosbase,a6
        move.l  blobfh,d1
        move.l  #buf,d2
        moveq   #4,d3
        jsr     _LVORead(a6)
        cmp.l   #4,d0
        beq.s   got
        move.l  blobfh,d1
        moveq   #0,d2
        moveq   #-1,d3
        jsr     _LVOSeek(a6)            | to the start
got:    move.l  buf,d0
        add.l   d0,sum
        move.l  logfh,d1
        move.l  #count,d2
        moveq   #4,d3
        jsr     _LVOWrite(a6)
        move.l  4.w,a6
        btst    #0,count+3
        beq.s   release
        move.l  #200,d0
        moveq   #0,d1
        jsr     _LVOAllocMem(a6)        | on odd frames
        move.l  d0,temp
        bra     loop
release: move.l temp,d0
        beq     loop
        move.l  d0,a1
        move.l  #200,d0
        jsr     _LVOFreeMem(a6)         | on even ones
        clr.l   temp
        bra     loop

vbcode: addq.l  #1,vbcount
        moveq   #0,d0
        rts

dosname: .asciz "dos.library"
gfxname: .asciz "graphics.library"
logname: .asciz "df0:Logs/run.dat"
blobname: .asciz "df0:Data/Blob"
        .even

        .data
vbis:   .long   0,0
        .byte   2,0
        .long   0,0
        .long   vbcode
dosbase: .long  0
gfxbase: .long  0
keep:   .long   0
logfh:  .long   0
blobfh: .long   0
count:  .long   0
seed:   .long   12345
sum:    .long   0
buf:    .long   0
temp:   .long   0
vbcount: .long  0
sample: .byte   60,60,60,60,60,60,60,60,60,60,60,60,60,60,60,60
        .byte   -60,-60,-60,-60,-60,-60,-60,-60,-60,-60,-60,-60,-60,-60,-60,-60
)";

// Covers only the bytes below ram_top, so two machines' hashes compare the same range only when
// their ram_top is equal too.
uint64_t ram_hash(const Machine& m) { return amiga::fnv1a64(m.memory.data(), m.ram_top); }

// Builds one disk for each test, from which booted() starts as many machines as the test asks for.
// They share the image and the save folder, so two machines running the program write the same
// Logs/run.dat.
class BootedState : public ::testing::Test {
protected:
    // Declared first because adf and saves are made from it as the fixture is constructed.
    fixtures::TempDir dir;
    std::string adf = dir.file("game.adf");
    std::string saves = dir.file("saves");
    fixtures::AsmProgram program;

    void SetUp() override {
        // A skip here returns from SetUp and gtest then leaves out the test body, so no test meets
        // an empty program.
        if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed (binutils-m68k-linux-gnu)";
        program = fixtures::assemble_program(kit::os_names() + kProgram);
        fixtures::AdfWriter w(fixtures::AdfWriter::ffs_disk);
        w.add_file("Torvane Skylance", program.exe());
        std::vector<uint8_t> blob(1000);
        // A fixed seed gives the same blob on every run; the first step yields the byte 176. Bits
        // 16 to 23 are taken because the lowest bits of such a generator repeat after a few steps.
        uint32_t s = 99;
        for (auto& b : blob) {
            s = s * 1103515245u + 12345u;
            b = uint8_t(s >> 16);
        }
        w.add_file("Data/Blob", blob);
        ASSERT_TRUE(fixtures::write_bytes(adf, w.build()));
        std::filesystem::create_directories(saves);
    }

    // Gives null when the boot fails, after reporting the log, so a caller has to assert the
    // result before using it.
    std::unique_ptr<Machine> booted() {
        auto m = std::make_unique<Machine>();
        m->save_dir = saves;
        m->native_mode = 0;
        // The boot's messages are held back and shown only if it fails. The capture has to end
        // before the check, since the log is part of its message.
        testing::internal::CaptureStderr();
        const bool ok = m->boot(adf);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ok) << log;
        return ok ? std::move(m) : nullptr;
    }
    // Reads a variable of the running program: the label gives a hunk number and an offset, and
    // the machine knows where it loaded that hunk. An unknown label throws from at().
    uint32_t var(const Machine& m, const char* label) {
        const auto& at = program.labels.at(label);
        return const_cast<Machine&>(m).read32(m.hunk_addrs.at(at.first) + at.second);
    }
};

// Runs line by line until n more frames are counted, but stops early once the machine quits, so
// callers check quit or compare frame counts.
void run_frames(Machine& m, uint64_t n) {
    const uint64_t end = m.frame_count + n;
    while (m.frame_count < end && !m.quit) m.run_line();
}

TEST_F(BootedState, SavedLoadedAndSavedAgainIsTheSameFileAndRunsTheSameFrames) {
    auto a = booted();
    ASSERT_TRUE(a);
    run_frames(*a, 20);
    ASSERT_FALSE(a->quit);
    // No line runs between these events and the save, so the state is taken with the key input
    // just delivered.
    a->key_event(0x20, true);
    a->key_event(0x20, false);
    // The program is under way: its files are open and its server counts frames.
    ASSERT_EQ(a->hle->files.size(), 2u);
    ASSERT_EQ(a->hle->servers[5].size(), 1u);
    // Fewer than the 20 frames run, as the program spends some time starting up before its first
    // turn.
    EXPECT_GE(var(*a, "count"), 15u);
    EXPECT_GE(var(*a, "vbcount"), 15u);
    EXPECT_NE(var(*a, "sum"), 0u);
    const std::string first = dir.file("first.state");
    ASSERT_TRUE(a->save_state_now(first)) << a->status;

    auto b = booted();
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->load_state_now(first)) << b->status;
    EXPECT_EQ(b->status, "state loaded");
    const std::string second = dir.file("second.state");
    ASSERT_TRUE(b->save_state_now(second)) << b->status;
    const auto one = fixtures::read_bytes(first), two = fixtures::read_bytes(second);
    ASSERT_TRUE(one && two);
    // Equal bytes show that the load restores what the save writes. State that the save left out
    // would not show here, which is why both machines then run on side by side.
    EXPECT_EQ(*one, *two);

    uint64_t last = ram_hash(*a);
    for (int f = 0; f < 30; ++f) {
        SCOPED_TRACE(f);
        run_frames(*a, 1);
        // RAM has to change in each frame, or two stalled machines would pass the comparison
        // below.
        ASSERT_NE(ram_hash(*a), last);
        last = ram_hash(*a);
        run_frames(*b, 1);
        ASSERT_EQ(b->frame_count, a->frame_count);
        // Checked before the hashes, whose range it sets. The program counter and the free list
        // are compared apart because they are kept outside the hashed RAM.
        ASSERT_EQ(b->ram_top, a->ram_top);
        ASSERT_EQ(ram_hash(*b), ram_hash(*a));
        ASSERT_EQ(b->cpu.pc, a->cpu.pc);
        ASSERT_EQ(b->free_list, a->free_list);
    }
    EXPECT_FALSE(a->quit);
    EXPECT_FALSE(b->quit);
    EXPECT_EQ(var(*b, "count"), var(*a, "count"));
    // At four bytes a turn, 20 turns write 80 bytes; a longer file shows that writing went on
    // after the save.
    EXPECT_GT(std::filesystem::file_size(saves + "/Logs/run.dat"), 4u * 20);
}

TEST_F(BootedState, AFileOfTheDiskImageIsReadOnInAnotherRun) {
    auto a = booted();
    ASSERT_TRUE(a);
    run_frames(*a, 20);
    // The handle the program got from Open is also the key in the files map, and it stays the same
    // in the loaded machine.
    const uint32_t blob = var(*a, "blobfh");
    ASSERT_EQ(a->hle->files.count(blob), 1u);
    ASSERT_NE(a->hle->files.at(blob).image, nullptr);
    const std::string state = dir.file("image.state");
    ASSERT_TRUE(a->save_state_now(state)) << a->status;

    // As in a later run: the state names the entry, and the image serves it again.
    auto b = booted();
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->load_state_now(state)) << b->status;
    const amiga::Hle::File& f = b->hle->files.at(blob);
    ASSERT_NE(f.fp, nullptr);
    ASSERT_NE(f.image, nullptr);
    // The second machine must have its own copy of the entry, not the first one's, and no host
    // path, since the file comes from the disk image. Only the stream position has to agree.
    EXPECT_NE(f.image, a->hle->files.at(blob).image);
    EXPECT_TRUE(f.host.empty());
    EXPECT_EQ(std::ftell(f.fp), std::ftell(a->hle->files.at(blob).fp));
    // Both go on reading the same bytes.
    for (int i = 0; i < 30; ++i) {
        run_frames(*a, 1);
        run_frames(*b, 1);
        ASSERT_EQ(ram_hash(*b), ram_hash(*a)) << i;
    }
    EXPECT_EQ(var(*b, "sum"), var(*a, "sum"));
}

TEST_F(BootedState, WithNativesOffTheRunLoopSavesAndLoadsAtFrameEnds) {
    auto m = booted();
    ASSERT_TRUE(m);
    // Saves after picture 10, loads after 15, quits at 25; the RAM hash at every picture.
    const std::string path = dir.file("slot2.state");
    // Entry k belongs to picture k + 1. Pictures keep counting up across the load while
    // frame_count goes back, so picture 16 is entry 15 and is compared with entry 10.
    std::vector<uint64_t> hashes;
    kit::RecordingHost host;
    host.on_frame = [&](int n) {
        hashes.push_back(ram_hash(*m));
        // The callback only leaves a request; the run loop carries it out later, at the end of the
        // frame. The hash is therefore taken before the save or load takes effect.
        if (n == 10) m->save_request = path;
        if (n == 15) m->load_request = path;
        if (n == 25) throw amiga::QuitRequested{};
    };
    m->host = &host;
    testing::internal::CaptureStderr();
    m->run();
    const std::string log = testing::internal::GetCapturedStderr();
    // The whole text is compared, so a repeated request or any other message fails the test.
    EXPECT_EQ(log, "[state] state saved\n[state] state loaded\n");
    EXPECT_FALSE(m->resume_pending);
    // Back at the end of the tenth frame, then ten more.
    EXPECT_EQ(m->frame_count, 20u);
    ASSERT_EQ(hashes.size(), 25u);
    // After the load the game goes on from where it was saved: pictures 16 to 20 see the RAM
    // that pictures 11 to 15 saw.
    for (int k = 10; k < 15; ++k) EXPECT_EQ(hashes[size_t(k + 5)], hashes[size_t(k)]) << k;
    // Guards the loop above, which would also pass if RAM never changed.
    EXPECT_NE(hashes[10], hashes[11]);
}

}  // namespace
