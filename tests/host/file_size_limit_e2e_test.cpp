// The real program under a file size limit (a shell's ulimit -f): a write past it fails as any
// other failed write does, and the run goes on to its normal end. A save state larger than the
// limit is refused with its reason and leaves the slot's old state whole; a game's dos Write past
// the limit is answered with a failure and the full-disk error, which the game prints.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game_disk.h"
#include "run_program.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/os_asm.h"

namespace fs = std::filesystem;
using testrun::Launch;
using testrun::Result;
using testrun::TempDir;

namespace {

// Below the size of the busy game's save state (its RAM in use, over 130 KB) and far below the
// other game's Write.
constexpr uint64_t kLimit = 100000;
constexpr uint32_t kWriteBytes = 2u << 20;
// AmigaDOS's "disk full".
constexpr uint32_t kDiskFull = 221;

// Writes kWriteBytes (from address 0: what they are does not matter) to a new file "big" of the
// save folder, then prints the Write's answer and IoErr in hexadecimal to Output and idles.
std::string big_write_source() {
    return kit::dos_start() + R"(
        move.l  #filename,%d1
        move.l  #kModeNewFile,%d2
        jsr     _LVOOpen(%a6)
        move.l  %d0,%d7
        move.l  %d7,%d1
        moveq   #0,%d2
        move.l  #)" +
           std::to_string(kWriteBytes) +
           R"(,%d3
        jsr     _LVOWrite(%a6)
        move.l  %d0,%d6
        jsr     _LVOIoErr(%a6)
        move.l  %d0,%d5
        move.l  %d7,%d1
        jsr     _LVOClose(%a6)
        move.l  %d6,%d1
        lea     d0hex,%a0
        bsr.s   hex
        move.l  %d5,%d1
        lea     errhex,%a0
        bsr.s   hex
        jsr     _LVOOutput(%a6)
        move.l  %d0,%d1
        move.l  #line,%d2
        move.l  #lineend-line,%d3
        jsr     _LVOWrite(%a6)
idle:   bra.s   idle
| d1 as eight hexadecimal digits at a0
hex:    moveq   #7,%d2
1:      rol.l   #4,%d1
        move.b  %d1,%d3
        andi.b  #15,%d3
        addi.b  #'0',%d3
        cmpi.b  #'9',%d3
        bls.s   2f
        addq.b  #7,%d3
2:      move.b  %d3,(%a0)+
        dbra    %d2,1b
        rts
dosname: .asciz "dos.library"
filename: .asciz "big"
        .even
        | The loader writes its delay trap at offset 0x8DA of the program: keep that inside this hunk.
        .space  0x900

        .data
line:   .ascii  "write "
d0hex:  .ascii  "XXXXXXXX"
        .ascii  " ioerr "
errhex: .ascii  "XXXXXXXX"
        .ascii  "\n"
lineend:
)";
}

// The program headless on `adf` with the save folder `saves`, under the limit or not.
Launch program(const TempDir& tmp, const std::string& adf, const std::string& saves, std::vector<std::string> args,
               bool limited) {
    fs::create_directories(tmp / "home");
    fs::create_directories(saves);
    Launch s;
    s.program = VORN_PROGRAM;
    s.args = {"--native", "off", "--save", saves};
    s.args.insert(s.args.end(), args.begin(), args.end());
    s.args.push_back(adf);
    s.cwd = tmp.path();
    s.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", tmp / "home"}};
    s.timeout_s = 120;
    // A run the limit ends leaves no core behind.
    if (limited) s.limits = {{RLIMIT_FSIZE, kLimit}, {RLIMIT_CORE, 0}};
    return s;
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(FileSizeLimit, ASaveStatePastTheLimitFailsAndKeepsTheSlot) {
    TempDir tmp{"fsize-state"};
    const std::string adf = testrun::game_disk(tmp, testrun::busy_loop_exe());
    const std::string saves = tmp / "saves", slot = saves + "/state1.sav";
    testrun::write_file(tmp / "save.txt", "20 savestate 1\n30 quit\n");
    const std::vector<std::string> args = {"--script", tmp / "save.txt"};

    // Without the limit the slot gets a state larger than the limit.
    const Result first = testrun::run(program(tmp, adf, saves, args, false));
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_NE(first.err.find("[state] state saved\n"), std::string::npos) << first.err;
    const std::string old = testrun::read_file(slot);
    ASSERT_GT(old.size(), kLimit);
    const std::vector<std::string> names = names_in(saves);

    const Result r = testrun::run(program(tmp, adf, saves, args, true));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0) << "killed by " << strsignal(r.signal) << "\n" << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("[state] save failed: cannot write " + slot + " (File too large)\n"), std::string::npos)
        << r.err;
    EXPECT_TRUE(testrun::read_file(slot) == old) << "the slot's state was not kept whole";
    EXPECT_EQ(names_in(saves), names);
}

TEST(FileSizeLimit, AGameWritePastTheLimitFailsWithDiskFull) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed (binutils-m68k-linux-gnu)";
    TempDir tmp{"fsize-write"};
    const std::string adf =
        testrun::game_disk(tmp, fixtures::assemble_program(kit::os_names() + big_write_source()).exe());
    const std::string saves = tmp / "saves";

    const Result r = testrun::run(program(tmp, adf, saves, {"--frames", "30"}, true));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0) << "killed by " << strsignal(r.signal) << "\n" << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    unsigned written = 0, io_err = 0;
    const size_t at = r.out.find("write ");
    ASSERT_NE(at, std::string::npos) << "the game printed nothing:\n" << r.out << r.err;
    ASSERT_EQ(std::sscanf(r.out.c_str() + at, "write %8x ioerr %8x", &written, &io_err), 2) << r.out;
    SCOPED_TRACE(r.out.substr(at));
    // A Write cut short answers -1, however much of it reached the disk.
    EXPECT_EQ(written, 0xFFFFFFFFu);
    EXPECT_EQ(io_err, kDiskFull);
    if (fs::exists(saves + "/big")) {
        EXPECT_LE(fs::file_size(saves + "/big"), kLimit);
    }
}
