// State requests against games that spend every frame waiting in one operating-system call (or
// the machine's delay trap), or in a long interrupt server: a request made the way the debug menu
// and scripts make it is carried out within two frames, in both native modes; a load from an
// empty slot changes nothing; after a load the game goes on exactly as it did after the save.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "amiga/fnv1a.h"
#include "amiga/hle.h"
#include "amiga/host.h"
#include "amiga/machine.h"
#include "tests/fixtures/adf_writer.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/machine_kit.h"

namespace {

using amiga::Machine;

// The game: opens its libraries and timer.device, adds a vertical-blank server that stirs a
// word of RAM every frame (so every frame leaves its own RAM), then loops on one wait.
std::string program(const std::string& wait, const std::string& server_extra) {
    return R"(
        .text
start:  move.l  4.w,a6
        lea     dosname,a1
        moveq   #0,d0
        jsr     -552(a6)                | OpenLibrary
        move.l  d0,dosbase
        lea     gfxname,a1
        moveq   #0,d0
        jsr     -552(a6)
        move.l  d0,gfxbase
        lea     timername,a0
        moveq   #1,d0                   | UNIT_VBLANK
        lea     treq,a1
        moveq   #0,d1
        jsr     -444(a6)                | OpenDevice
        moveq   #5,d0
        lea     vbis,a1
        jsr     -168(a6)                | AddIntServer, vertical blank
loop:
)" + wait + R"(
        addq.l  #1,count
        move.l  count,d0
        add.l   stir,d0
        move.l  d0,stir
        bra     loop

vbcode: move.l  stir,d0
        lsl.l   #3,d0
        add.l   #12345,d0
        move.l  d0,stir
        addq.l  #1,vbcount
)" + server_extra +
           R"(
        moveq   #0,d0
        rts

dosname: .asciz "dos.library"
gfxname: .asciz "graphics.library"
timername: .asciz "timer.device"
        .even
        | The loader writes its delay trap over the routine at this offset.
        .org    0x8da
delayr: rts

        .data
vbis:   .long   0,0
        .byte   2,0
        .long   0,0
        .long   vbcode
dosbase: .long  0
gfxbase: .long  0
count:  .long   0
vbcount: .long  0
stir:   .long   0
| A port no one sends to, and the timer request's reply port (both PA_IGNORE, empty lists).
port:   .long   0,0
        .byte   4,0
        .long   0
        .byte   2,0
        .long   0
        .long   port+24,0,port+20
rport:  .long   0,0
        .byte   4,0
        .long   0
        .byte   2,0
        .long   0
        .long   rport+24,0,rport+20
treq:   .long   0,0
        .byte   0,0
        .long   0
        .long   rport                   | mn_ReplyPort
        .word   40
        .long   0,0
        .word   0
        .byte   0,0
        .long   0,0
)";
}

const char* const kTimerRequest = R"(
        lea     treq,a1
        move.w  #9,28(a1)               | TR_ADDREQUEST
        clr.l   32(a1)
        move.l  #30000,36(a1)           | 30 ms
)";

struct Game {
    const char* name;
    std::string wait;
    std::string server_extra = "";
    // With natives on, the game's own delay routine is a native's (made for the real game):
    // the machine's trap then never runs.
    bool natives_too = true;
};

std::vector<Game> games() {
    return {
        {"WaitTOF", "        move.l  gfxbase,a6\n        jsr     -270(a6)\n"},
        {"Wait on a signal no one sends",
         "        move.l  4.w,a6\n        move.l  #0x40000000,d0\n"
         "        jsr     -318(a6)\n"},
        {"WaitPort on an empty port", "        move.l  4.w,a6\n        lea     port,a0\n        jsr     -384(a6)\n"},
        {"DoIO on a timer request",
         std::string("        move.l  4.w,a6\n") + kTimerRequest + "        jsr     -456(a6)\n"},
        {"SendIO and WaitIO on a timer request",
         std::string("        move.l  4.w,a6\n") + kTimerRequest +
             "        jsr     -462(a6)\n        lea     treq,a1\n        jsr     -474(a6)\n"},
        {"Delay", "        move.l  dosbase,a6\n        moveq   #3,d1\n        jsr     -198(a6)\n"},
        {"the delay trap", "        move.l  #1500,-(sp)\n        jsr     delayr\n        addq.l  #4,sp\n", "", false},
        // A server that runs for almost two frames: frames end inside it.
        {"a long interrupt server", "        move.l  gfxbase,a6\n        jsr     -270(a6)\n",
         "        move.l  #12000,d1\n1:      subq.l  #1,d1\n        bne.s   1b\n"},
    };
}

// RAM from the load base up to ram_top.
uint64_t ram_hash(const Machine& m) {
    const uint32_t base = Machine::kLoadBase;
    return amiga::fnv1a64(m.memory.data() + base, m.ram_top > base ? m.ram_top - base : 0);
}

// The kit's host scripted to ask at chosen pictures for a save or a load (as the debug menu and
// scripts do), take the status as the front end does, record what every picture saw and end the run.
class RequestHost : public kit::RecordingHost {
public:
    explicit RequestHost(Machine& machine) : m(machine) {
        on_frame = [this](int pictures) {
            if (!m.status.empty()) statuses.push_back({pictures, std::exchange(m.status, std::string())});
            seen.push_back({m.frame_count, ram_hash(m)});
            in_server.push_back(m.callback_depth > 0);
            for (const auto& [at, path] : saves)
                if (at == pictures) m.request_save(path);
            for (const auto& [at, path] : loads)
                if (at == pictures) m.request_load(path);
            if (pictures == quit_at) throw amiga::QuitRequested{};
        };
    }

    Machine& m;
    int quit_at = 40;
    std::vector<std::pair<int, std::string>> saves, loads;
    std::vector<std::pair<int, std::string>> statuses;
    // Per picture: the frame it ended and the RAM hash.
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    std::vector<bool> in_server;
};

class SafePoints : public ::testing::Test {
protected:
    fixtures::TempDir dir;
    std::string saves = dir.file("saves");

    void SetUp() override {
        if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed (binutils-m68k-linux-gnu)";
        std::filesystem::create_directories(saves);
    }

    // Mode 0 natives off, 1 natives on, 2 natives off under deterministic timing.
    std::unique_ptr<Machine> booted(const Game& g, int mode) {
        fixtures::AdfWriter w(fixtures::AdfWriter::ffs_disk);
        w.add_file("Torvane Skylance", fixtures::assemble_program(program(g.wait, g.server_extra)).exe());
        const std::string adf = dir.file("game.adf");
        EXPECT_TRUE(fixtures::write_bytes(adf, w.build()));
        auto m = std::make_unique<Machine>();
        m->save_dir = saves;
        m->native_mode = mode == 1 ? 1 : 0;
        if (mode == 2) {
            m->det_timing = true;
            m->cycles_per_line = int64_t(1) << 50;
        }
        testing::internal::CaptureStderr();
        const bool ok = m->boot(adf);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ok) << log;
        return ok ? std::move(m) : nullptr;
    }

    // Runs the game to the host's last picture; the run's log.
    static std::string run(Machine& m, RequestHost& host) {
        m.host = &host;
        testing::internal::CaptureStderr();
        m.run();
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(SafePoints, SaveThenLoadWithinTwoFramesAndTheGameGoesOnAsAfterTheSave) {
    for (const Game& g : games()) {
        for (int mode : {0, 1, 2}) {
            if (mode == 1 && !g.natives_too) continue;
            SCOPED_TRACE(std::string(g.name) + (mode == 1 ? ", natives on"
                                                : mode    ? ", deterministic"
                                                          : ", natives off"));
            auto m = booted(g, mode);
            ASSERT_TRUE(m);
            RequestHost host(*m);
            const std::string slot = dir.file("saves/state1.sav");
            std::filesystem::remove(slot);
            host.saves = {{10, slot}};
            host.loads = {{20, slot}};
            const std::string log = run(*m, host);
            EXPECT_EQ(log.find("FATAL"), std::string::npos) << log;
            EXPECT_FALSE(m->quit) << log;
            ASSERT_EQ(host.statuses.size(), 2u) << log;
            EXPECT_EQ(host.statuses[0].second, "state saved");
            EXPECT_LE(host.statuses[0].first, 12);
            EXPECT_EQ(host.statuses[1].second, "state loaded");
            EXPECT_LE(host.statuses[1].first, 22);
            EXPECT_EQ(kit::count_of(log, "[state] "), 2) << log;

            // Every frame the run saw both before the load and after it left the same RAM.
            const size_t load_picture = size_t(host.statuses[1].first);
            std::map<uint64_t, uint64_t> before;
            for (size_t i = 0; i + 1 < load_picture; ++i) before[host.seen[i].first] = host.seen[i].second;
            int compared = 0;
            for (size_t i = load_picture; i < host.seen.size(); ++i) {
                const auto it = before.find(host.seen[i].first);
                if (it == before.end()) continue;
                EXPECT_EQ(host.seen[i].second, it->second) << "frame " << host.seen[i].first;
                ++compared;
            }
            EXPECT_GE(compared, 8);
            if (std::string(g.name) == "a long interrupt server" && mode != 2) {
                EXPECT_TRUE(host.in_server[9]) << "the save was asked for inside the server";
            }
        }
    }
}

TEST_F(SafePoints, ALoadFromAnEmptySlotSaysSoAndChangesNothing) {
    for (const Game& g : games()) {
        for (int mode : {0, 1, 2}) {
            if (mode == 1 && !g.natives_too) continue;
            SCOPED_TRACE(std::string(g.name) + (mode == 1 ? ", natives on"
                                                : mode    ? ", deterministic"
                                                          : ", natives off"));
            auto reference = booted(g, mode);
            ASSERT_TRUE(reference);
            RequestHost plain(*reference);
            run(*reference, plain);

            auto m = booted(g, mode);
            ASSERT_TRUE(m);
            RequestHost host(*m);
            host.loads = {{10, dir.file("saves/state4.sav")}};
            const std::string log = run(*m, host);
            ASSERT_EQ(host.statuses.size(), 1u) << log;
            EXPECT_EQ(host.statuses[0].second, "no saved state");
            EXPECT_LE(host.statuses[0].first, 12);
            EXPECT_EQ(log.find("FATAL"), std::string::npos) << log;
            EXPECT_EQ(host.seen, plain.seen);
        }
    }
}

}  // namespace
