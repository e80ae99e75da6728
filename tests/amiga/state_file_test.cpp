// The save-state file on a machine laid out by hand: its layout, the refusal of damaged and
// foreign files without any change to the running machine, saves that never cost the previous
// state, and the game's open files across a load.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "amiga/adf.h"
#include "amiga/custom.h"
#include "amiga/fnv1a.h"
#include "amiga/lvo.h"
#include "amiga/os_layout.h"
#include "amiga/ser.h"
#include "tests/amiga/entries_seam.h"
#include "tests/amiga/state_fixture.h"
#include "tests/fixtures/adf_writer.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/state_bytes.h"

namespace {

namespace fs = std::filesystem;
using amiga::Hle;
using amiga::Machine;
using namespace amiga::custom;
using namespace state_test;

TEST_F(StateFile, FieldsLieWhereTheFormatPutsThem) {
    auto m = populated(saves);
    const std::vector<uint8_t> b = saved(*m);
    const size_t header = this->header(), base = this->base();
    ASSERT_GT(b.size(), base + 1021u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "NROV");
    EXPECT_EQ(u32_at(b, 4), 6u);
    // A machine laid out by hand has no executable to identify, and no world was applied.
    EXPECT_EQ(get_at<uint64_t>(b, 8), 0u);
    EXPECT_EQ(get_at<uint64_t>(b, 16), 0u);
    // The save folder as the run names it; no data folder.
    const size_t folders = fixtures::kStateFoldersAt;
    EXPECT_EQ(u32_at(b, folders), saves.size());
    EXPECT_EQ(std::string(b.begin() + long(folders) + 4, b.begin() + long(folders + 4 + saves.size())), saves);
    EXPECT_EQ(u32_at(b, folders + 4 + saves.size()), 0u);
    EXPECT_EQ(u32_at(b, header - 4), kTop);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + long(header), b.begin() + long(header + kTop)),
              std::vector<uint8_t>(m->memory.begin(), m->memory.begin() + kTop));
    EXPECT_EQ(u32_at(b, header + kTop), Machine::kRamSize) << "nothing reserved";
    EXPECT_EQ(u32_at(b, base + 12), 0x44444444u);  // D3
    EXPECT_EQ(u32_at(b, base + 32 + 8), 0x1200u);  // A2
    EXPECT_EQ(u32_at(b, base + 68), 0x21234u);     // pc
    EXPECT_EQ(b[base + 75], 1);                    // x
    EXPECT_EQ(b[base + 77], 1);                    // z
    EXPECT_EQ(get_at<int64_t>(b, base + 81), m->cpu.cycles);
    EXPECT_EQ(get_at<uint16_t>(b, base + 93 + 552), 0x0ABC);  // COLOR00 in the chip record
    EXPECT_EQ(get_at<int64_t>(b, base + 949), m->line_start);
    EXPECT_EQ(get_at<uint64_t>(b, base + 957), 300u);
    EXPECT_EQ(get_at<int32_t>(b, base + 965), 38);
    EXPECT_EQ(get_at<uint64_t>(b, base + 969), 1u);
    EXPECT_EQ(b[base + 981], 1);  // last_z
    EXPECT_EQ(get_at<double>(b, base + 982), m->audio_frac);
    EXPECT_EQ(get_at<int32_t>(b, base + 1006), 17);
    EXPECT_EQ(get_at<int32_t>(b, base + 1010), -4);
    EXPECT_EQ(b[base + 1020], 1);           // joy_fire
    EXPECT_EQ(u32_at(b, base + 1021), 2u);  // free blocks
    EXPECT_EQ(u32_at(b, base + 1025), 0x40000u);
    EXPECT_EQ(u32_at(b, base + 1029), 0x1000u);
    const size_t os = base + 1021 + 4 + 16;
    EXPECT_EQ(u32_at(b, os), 0x400u);       // return_stub
    EXPECT_EQ(u32_at(b, os + 12), 0x714u);  // exec base
    // io_err, then the resume mark (none) close the file.
    EXPECT_EQ(get_at<int32_t>(b, b.size() - 16), 205);
    EXPECT_EQ(u32_at(b, b.size() - 12), 0u);
}

TEST_F(StateFile, ALoadedStateSavesAgainByteForByteIntoAnotherMachine) {
    auto a = populated(saves);
    const std::vector<uint8_t> first = saved(*a);
    auto b = loaded_elsewhere();
    EXPECT_EQ(b->ram_top, kTop);
    EXPECT_EQ(b->frame_count, 1u);
    EXPECT_EQ(b->hle->key_queue.size(), 2u);
    ASSERT_EQ(b->hle->files.size(), 2u);
    const std::string again = dir.file("again.state");
    ASSERT_TRUE(b->save_state_now(again));
    EXPECT_EQ(fixtures::read_bytes(again).value_or(std::vector<uint8_t>{}), first);
    // Extra bytes after the last field change nothing.
    std::vector<uint8_t> longer = first;
    longer.insert(longer.end(), 100, 0xEE);
    ASSERT_TRUE(fixtures::write_bytes(slot, longer));
    EXPECT_TRUE(b->load_state_now(slot));
    EXPECT_EQ(b->status, "state loaded");
}

TEST_F(StateFile, EveryTruncationIsRefusedAndChangesNothing) {
    auto m = populated(saves);
    const std::vector<uint8_t> full = saved(*m);
    auto target = populated(saves);
    target->cpu.d[0] = 0xFEEDFACE;
    const std::vector<uint8_t> before = fingerprint(*target);
    const std::string cut = dir.file("cut.state");
    for (size_t len = 0; len < full.size(); ++len) {
        ASSERT_TRUE(fixtures::write_bytes(cut, std::vector<uint8_t>(full.begin(), full.begin() + long(len))));
        ASSERT_FALSE(target->load_state_now(cut)) << len;
        const char* want = len < 8 ? "load failed: incompatible state file" : "load failed: damaged state file";
        ASSERT_EQ(target->status, want) << len;
        ASSERT_EQ(fingerprint(*target), before) << len;
    }
}

TEST_F(StateFile, HeaderErrorsAreReportedAndLeaveTheMachineAlone) {
    auto m = populated(saves);
    const std::vector<uint8_t> good = saved(*m);
    auto with = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        put_at(b, at, v);
        return b;
    };
    std::vector<uint8_t> full_ram = {'N', 'R', 'O', 'V', 1, 0, 0, 0, 0, 0, 0x80, 0};
    full_ram.resize(12 + Machine::kRamSize, 0);
    const std::vector<uint8_t> huge_extent = with(header() - 4, Machine::kRamSize + 1);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* status;
    } cases[] = {
        {"empty", {}, "load failed: incompatible state file"},
        {"magic only", {'N', 'R', 'O', 'V'}, "load failed: incompatible state file"},
        {"wrong magic", with(0, 0x564F524Fu), "load failed: incompatible state file"},
        {"version 7", with(4, 7), "load failed: incompatible state file"},
        {"version 0", with(4, 0), "load failed: incompatible state file"},
        {"extent beyond RAM", huge_extent, "load failed: incompatible state file"},
        {"header without extent", {'N', 'R', 'O', 'V', 1, 0, 0, 0}, "load failed: damaged state file"},
        {"whole RAM, nothing after it", full_ram, "load failed: damaged state file"},
        {"extent larger than the file", with(header() - 4, kTop + 0x10000), "load failed: damaged state file"},
        {"identities cut short", std::vector<uint8_t>(good.begin(), good.begin() + 20),
         "load failed: damaged state file"},
        {"folders longer than the file", with(fixtures::kStateFoldersAt, uint32_t(good.size())),
         "load failed: damaged state file"},
        {"reserved blocks below the RAM in use", with(header() + kTop, kTop - 8), "load failed: damaged state file"},
        {"reserved blocks other than this run's", with(header() + kTop, Machine::kRamSize - 0x100),
         "load failed: damaged state file"},
    };
    auto target = populated(saves);
    const std::vector<uint8_t> before = fingerprint(*target);
    const uint64_t ram_hash = fnv(target->memory.data(), target->memory.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fixtures::write_bytes(slot, c.bytes));
        EXPECT_FALSE(target->load_state_now(slot));
        EXPECT_EQ(target->status, c.status);
        EXPECT_EQ(fnv(target->memory.data(), target->memory.size()), ram_hash);
        EXPECT_EQ(fingerprint(*target), before);
    }
    EXPECT_FALSE(target->load_state_now(dir.file("absent.state")));
    EXPECT_EQ(target->status, "no saved state");
    EXPECT_FALSE(target->load_state_now(dir.path()));
    EXPECT_EQ(fingerprint(*target), before);
}

TEST_F(StateFile, ValuesOutsideTheirRangeAreRefusedBeforeTheyReachTheMachine) {
    auto m = populated(saves);
    const std::vector<uint8_t> good = saved(*m);
    const size_t base = this->base();
    const size_t chip = base + 93;
    const size_t aud0 = chip + 696;
    const size_t os = base + 1021 + 4 + 16;
    struct Case {
        const char* name;
        size_t at;
        int width;
        int64_t value;
    } cases[] = {
        {"supervisor flag 2", base + 72, 1, 2},
        {"interrupt mask 8", base + 74, 1, 8},
        {"stopped 2", base + 80, 1, 2},
        {"cycle count behind its line", base + 81, 8, 5},
        {"vpos 262", base + 965, 4, 262},
        {"vpos -1", base + 965, 4, -1},
        {"callback depth -1", base + 977, 4, -1},
        {"last_z 3", base + 981, 1, 3},
        {"joy_fire 5", base + 1020, 1, 5},
        {"copper pointer past 24 bits", chip + 636, 4, 0x1000000},
        {"copper waiting 2", chip + 640, 1, 2},
        {"audio channel active 2", aud0 + 12, 1, 2},
        {"audio words left 70000", aud0 + 20, 4, 70000},
        {"audio phase 2", aud0 + 24, 4, 2},
        {"free block past the end of RAM", base + 1037, 4, int64_t(Machine::kRamSize - 0x48000 + 8)},
        {"free blocks overlapping", base + 1029, 4, 0x9000},
        {"empty free block", base + 1029, 4, 0},
        // The allocator hands out whole granules of 8 bytes and merges blocks that touch.
        {"free block under a granule", base + 1029, 4, 4},
        {"free block of no whole granules", base + 1029, 4, 0x1004},
        {"free blocks touching", base + 1029, 4, 0x8000},
        {"interrupt level 9", os + 80, 4, 9},
        {"next handle past the numbers a state may hold", good.size() - kNextHandleFromEnd, 4, 0x10000001},
        {"next handle run round to 0", good.size() - kNextHandleFromEnd, 4, 0},
        {"next handle about to run round", good.size() - kNextHandleFromEnd, 4, -2},
        // Only a file read-only from the data folder is the data folder's.
        {"a file open for writing marked as the data folder's", offset_of(good, "df0:Logs/out.dat") + 17, 1, 1},
    };
    auto target = populated(saves);
    const std::vector<uint8_t> before = fingerprint(*target);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = good;
        if (c.width == 1) b[c.at] = uint8_t(c.value);
        if (c.width == 4) put_at(b, c.at, int32_t(c.value));
        if (c.width == 8) put_at(b, c.at, int64_t(c.value));
        ASSERT_TRUE(fixtures::write_bytes(slot, b));
        EXPECT_FALSE(target->load_state_now(slot));
        EXPECT_EQ(target->status, "load failed: damaged state file");
        EXPECT_EQ(fingerprint(*target), before);
    }
    // Floating-point values that would poison the mixer and its output.
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), 1e300, -1.0};
    for (double v : bad) {
        SCOPED_TRACE(v);
        for (size_t at : {base + 982, aud0 + 32, base + 990}) {
            std::vector<uint8_t> b = good;
            put_at(b, at, at == base + 990 && v == -1.0 ? std::numeric_limits<double>::infinity() : v);
            ASSERT_TRUE(fixtures::write_bytes(slot, b));
            EXPECT_FALSE(target->load_state_now(slot)) << at;
        }
    }
    EXPECT_EQ(fingerprint(*target), before);
    // The unchanged file loads.
    ASSERT_TRUE(fixtures::write_bytes(slot, good));
    EXPECT_TRUE(target->load_state_now(slot)) << target->status;
}

TEST_F(StateFile, AFailedSaveSaysWhyAndKeepsThePreviousStateFile) {
    if (const std::string why = fixtures::unprivileged_cannot_reach(dir.path()); !why.empty()) GTEST_SKIP() << why;
    auto m = populated(saves);
    fs::create_directories(dir.file("folder.state/inside"));
    const std::string fifo = dir.file("fifo.state");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path, cause;
    } cases[] = {
        {dir.file("folder.state"), "a folder"},
        {dir.file("missing/slot.state"), "No such file or directory"},
        {fifo, "a pipe that nobody reads"},
        {"/dev/full", "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(m->save_state_now(c.path));
        EXPECT_EQ(m->status, "save failed: cannot write " + c.path + " (" + c.cause + ")");
    }
    EXPECT_TRUE(fs::is_directory(dir.file("folder.state/inside")));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"fifo.state", "folder.state", "saves"}));

    // A good save replaces the slot whole and leaves nothing beside it.
    ASSERT_TRUE(fixtures::write_bytes(slot, {'o', 'l', 'd'}));
    ASSERT_TRUE(m->save_state_now(slot));
    EXPECT_GT(fixtures::read_bytes(slot).value_or(std::vector<uint8_t>{}).size(), kTop);
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"fifo.state", "folder.state", "saves", "slot1.state"}));

    // Where permissions hold: a slot the user protected and a folder that takes no new file keep
    // what they hold.
    fs::create_directories(dir.file("ro"));
    ASSERT_TRUE(fixtures::write_bytes(dir.file("ro/slot.state"), {'o', 'l', 'd'}));
    auto child = [&] {
        if (!fixtures::become_unprivileged(dir.path())) _exit(2);
        ::chmod(slot.c_str(), 0444);
        ::chmod(dir.file("ro").c_str(), 0555);
        bool all = true;
        for (const std::string& path : {slot, dir.file("ro/slot.state")}) {
            if (m->save_state_now(path) || m->status != "save failed: cannot write " + path + " (Permission denied)") {
                std::fprintf(stderr, "%s: %s\n", path.c_str(), m->status.c_str());
                all = false;
            }
        }
        const bool kept = fixtures::read_bytes(dir.file("ro/slot.state")) == std::vector<uint8_t>{'o', 'l', 'd'};
        struct stat st {};
        const bool protected_still = ::stat(slot.c_str(), &st) == 0 && (st.st_mode & 0777) == 0444;
        _exit(all && kept && protected_still && entries(dir.file("ro")) == std::set<std::string>{"slot.state"} ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(StateFile, ASlotThatIsAPipeWhoseReaderGoesAwayFailsTheSave) {
    auto m = populated(saves);
    // A state well beyond what a pipe holds, so that the save is still writing when its reader
    // leaves.
    m->ram_top = 0x100000;
    const std::string fifo = dir.file("fifo.state");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // In a child that ignores SIGPIPE, as the program does.
    auto child = [&] {
        std::signal(SIGPIPE, SIG_IGN);
        alarm(20);
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        std::thread leaves([reader] {
            char head[10];
            size_t got = 0;
            while (got < sizeof head) {
                const ssize_t n = ::read(reader, head + got, sizeof head - got);
                if (n > 0) got += size_t(n);
                else std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ::close(reader);
        });
        const bool saved = m->save_state_now(fifo);
        leaves.join();
        if (saved || m->status != "save failed: cannot write " + fifo + " (Broken pipe)") {
            std::fprintf(stderr, "%s\n", m->status.c_str());
            _exit(1);
        }
        _exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(StateFile, ASaveFollowsNoLinkPlantedAsItsTemporary) {
    auto m = populated(saves);
    const std::string victim = dir.file("victim");
    ASSERT_TRUE(fixtures::write_bytes(victim, {'k', 'e', 'e', 'p'}));
    fs::create_symlink(victim, slot + ".tmp");
    ASSERT_TRUE(m->save_state_now(slot)) << m->status;
    EXPECT_EQ(fixtures::read_bytes(victim).value_or(std::vector<uint8_t>{}),
              (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(slot + ".tmp")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(slot)));
    auto b = kit::booted();
    b->save_dir = saves;
    EXPECT_TRUE(b->load_state_now(slot)) << b->status;
}

TEST_F(StateFile, AFailedLoadSaysWhyBeforeAByteIsReadAndChangesNothing) {
    if (const std::string why = fixtures::unprivileged_cannot_reach(dir.path()); !why.empty()) GTEST_SKIP() << why;
    const std::string fifo = dir.file("fifo.state"), device = dir.file("zero.state"), big = dir.file("big.state"),
                      loop = dir.file("loop.state"), dangling = dir.file("dangling.state"),
                      locked = dir.file("locked.state");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", device);
    fs::create_symlink("loop.state", loop);
    fs::create_symlink("gone.state", dangling);
    {
        // A sparse file one byte past the largest state that is read.
        ASSERT_TRUE(fixtures::write_bytes(big, {}));
        fs::resize_file(big, (64u << 20) + 1);
    }
    auto good = populated(saves);
    ASSERT_TRUE(good->save_state_now(locked)) << good->status;
    ASSERT_TRUE(good->save_state_now(slot)) << good->status;
    auto failed = [](const std::string& path, const std::string& cause) {
        return "load failed: cannot read " + path + " (" + cause + ")";
    };
    struct Case {
        std::string path, status;
    } cases[] = {
        // Only a slot that is not there is an empty one.
        {dir.file("absent.state"), "no saved state"},
        {dangling, "no saved state"},
        {fifo, failed(fifo, "not a regular file")},
        {device, failed(device, "not a regular file")},
        {saves, failed(saves, "a folder")},
        {big, failed(big, "larger than 67108864 bytes")},
        {loop, failed(loop, "Too many levels of symbolic links")},
        {slot + "/inside", failed(slot + "/inside", "Not a directory")},
        {locked, failed(locked, "Permission denied")},
    };
    auto target = populated(saves);
    const std::vector<uint8_t> before = fingerprint(*target);
    // In a child where permissions hold, with an alarm, so that a load that blocks on the pipe
    // fails instead of hanging.
    auto child = [&] {
        alarm(20);
        if (!fixtures::become_unprivileged(dir.path())) _exit(2);
        ::chmod(locked.c_str(), 0);
        bool all = true;
        auto check = [&](const std::string& path, const std::string& status) {
            const bool loaded = target->load_state_now(path);
            if (loaded || target->status != status) {
                std::fprintf(stderr, "%s: %s\n", path.c_str(), target->status.c_str());
                all = false;
            }
        };
        for (const Case& c : cases) check(c.path, c.status);
        // No descriptor left for the slot.
        limit_descriptors(0);
        check(slot, failed(slot, "Too many open files"));
        _exit(all && fingerprint(*target) == before ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(StateFile, ASaveWhoseWritingFailsHalfwayKeepsThePreviousStateFile) {
    auto m = populated(saves);
    const std::vector<uint8_t> old(100, 'o');
    ASSERT_TRUE(fixtures::write_bytes(slot, old));
    // In a child: files may not grow past 4 KB there, so the state's bytes cannot all be written.
    auto child = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max = 4096;
        setrlimit(RLIMIT_FSIZE, &lim);
        const bool saved = m->save_state_now(slot);
        const bool kept = fixtures::read_bytes(slot).value_or(std::vector<uint8_t>{}) == old;
        const bool clean = entries(dir.path()) == std::set<std::string>{"saves", "slot1.state"};
        const bool said = m->status == "save failed: cannot write " + slot + " (File too large)";
        _exit(!saved && kept && clean && said ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(StateFile, OpenFilesAreReopenedAtTheirOffsetsWithoutTruncation) {
    auto m = populated(saves);
    saved(*m);
    const uint32_t out = m->hle->files.begin()->first;
    auto b = kit::booted();
    b->save_dir = saves;
    ASSERT_TRUE(b->load_state_now(slot)) << b->status;
    ASSERT_EQ(b->hle->files.size(), 2u);
    Hle::File& w = b->hle->files.at(out);
    Hle::File& r = b->hle->files.at(out + 1);
    ASSERT_NE(w.fp, nullptr);
    ASSERT_NE(r.fp, nullptr);
    EXPECT_TRUE(w.writable);
    EXPECT_FALSE(r.writable);
    EXPECT_EQ(std::ftell(w.fp), 12);
    EXPECT_EQ(std::ftell(r.fp), 3);
    EXPECT_EQ(fs::file_size(saves + "/Logs/out.dat"), 12u);
    // The game writes on at the saved offset.
    std::fputs("!", w.fp);
    std::fflush(w.fp);
    const auto bytes = fixtures::read_bytes(saves + "/Logs/out.dat");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "twelve bytes!");
    EXPECT_EQ(b->hle->locks.size(), 1u);
}

TEST_F(StateFile, AFileThatCannotBeReopenedFailsItsCallsButKeepsItsHandle) {
    auto m = populated(saves);
    const std::vector<uint8_t> state = saved(*m);
    const uint32_t out = m->hle->files.begin()->first;
    const uint32_t in = out + 1;
    struct Case {
        const char* name;
        bool remove_host;
        std::string load_save_dir;
        std::string data_path;
        bool version5;
        bool out_open, in_open;
    } cases[] = {
        {"host files gone", true, saves, "", false, false, false},
        {"host files gone, version 5", true, saves, "", true, false, false},
        // Both files now lie outside the save folder: a state may aim neither writes nor reads
        // at host files there.
        {"another save folder", false, dir.file("other"), "", false, false, false},
        {"another save folder, version 5", false, dir.file("other"), "", true, false, false},
        // A state found its files below the save folder, which the other one lacks; one that does
        // not know that folder finds them by their paths, where the data folder of an unpacked
        // install serves reads, and writes never.
        {"the data folder", false, dir.file("other"), saves, false, false, false},
        {"the data folder, version 5", false, dir.file("other"), saves, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fixtures::write_bytes(slot, c.version5 ? fixtures::as_version5(state) : state));
        fixtures::TempDir keep;
        if (c.remove_host) {
            fs::copy(saves, keep.file("copy"), fs::copy_options::recursive);
            fs::remove_all(saves);
        }
        auto b = kit::booted();
        b->save_dir = c.load_save_dir;
        b->data_path = c.data_path;
        ASSERT_TRUE(b->load_state_now(slot)) << b->status;
        ASSERT_EQ(b->hle->files.count(out), 1u);
        ASSERT_EQ(b->hle->files.count(in), 1u);
        EXPECT_EQ(b->hle->files.at(out).fp != nullptr, c.out_open);
        EXPECT_EQ(b->hle->files.at(in).fp != nullptr, c.in_open);
        // dos Read, Write and Seek on the failing file answer -1, as on a file that is not there;
        // Close takes its handle away.
        uint32_t* d = b->cpu.d;
        for (int offset : {amiga::lvo::dos::kRead, amiga::lvo::dos::kWrite, amiga::lvo::dos::kSeek}) {
            d[1] = out;
            d[2] = 0x3000;
            d[3] = 4;
            b->hle->io_err = 0;
            b->hle->call(Hle::kDos, offset);
            EXPECT_EQ(d[0], 0xFFFFFFFFu) << offset;
            EXPECT_EQ(b->hle->io_err, amiga::os::kErrorObjectNotFound) << offset;
        }
        d[1] = out;
        b->hle->call(Hle::kDos, amiga::lvo::dos::kClose);
        EXPECT_EQ(d[0], 1u);
        EXPECT_EQ(b->hle->files.count(out), 0u);
        if (c.remove_host) fs::copy(keep.file("copy"), saves, fs::copy_options::recursive);
    }
    EXPECT_FALSE(fs::exists(dir.file("other/Logs/out.dat")));
}

TEST_F(StateFile, OnlyAFileShorterThanWhenSavedIsTakenUpAtItsEnd) {
    auto m = populated(saves);
    const std::vector<uint8_t> good = saved(*m);
    const std::string name = "df0:in.dat", in_file = saves + "/in.dat";
    const size_t offset = offset_of(good, name);
    ASSERT_EQ(get_at<int64_t>(good, offset), 3);
    ASSERT_EQ(get_at<int64_t>(good, offset + 9), 10) << "the size it had";
    const uint32_t in = m->hle->files.rbegin()->first;
    ASSERT_EQ(m->hle->files.at(in).name, name);
    const std::string cut = "state loaded (df0:in.dat is shorter than when saved: going on from its end)";
    // The same state as version 3 wrote it: no sizes, and no marks of the data folder's files
    // and locks.
    std::vector<uint8_t> v3 = fixtures::as_version5(good);
    put_at(v3, 4, uint32_t(3));
    for (const std::string& file : {name, std::string("df0:Logs/out.dat")}) {
        const size_t size_at = offset_of(v3, file) + 9;
        v3.erase(v3.begin() + long(size_at), v3.begin() + long(size_at) + 8 + 1);
    }
    v3.erase(v3.end() - long(kLocksEndFromEnd), v3.end() - long(kNextHandleFromEnd));
    struct Case {
        const char* what;
        int64_t position;
        uint64_t size_now;
        bool version3;
        const char* status;  // null: refused as damaged
        long reopened_at;
        int64_t size_saved = 10;
    } cases[] = {
        {"at its end", 10, 10, false, "state loaded", 10},
        {"sought past its end, nothing changed", 11, 10, false, "state loaded", 11},
        {"sought to the furthest position", 0x7FFFFFFF, 10, false, "state loaded", 0x7FFFFFFF},
        {"cut, the offset still inside", 3, 8, false, "state loaded", 3},
        {"cut below the offset", 9, 8, false, cut.c_str(), 8},
        {"cut, the offset past its old end", 11, 8, false, cut.c_str(), 8},
        {"version 3: past its end is cut", 11, 10, true, cut.c_str(), 10},
        {"version 3: within", 10, 10, true, "state loaded", 10},
        // No file could have these.
        {"past 2 GiB", int64_t(0x80000000), 10, false, nullptr, 0},
        {"far past", int64_t(1) << 40, 10, false, nullptr, 0},
        {"a negative size", 3, 10, false, nullptr, 0, -1},
        {"the least size", 3, 10, false, nullptr, 0, INT64_MIN},
    };
    auto target = populated(saves);
    const std::vector<uint8_t> before = fingerprint(*target);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = c.version3 ? v3 : good;
        put_at(b, offset_of(b, name), c.position);
        if (!c.version3) put_at(b, offset_of(b, name) + 9, c.size_saved);
        ASSERT_TRUE(fixtures::write_bytes(slot, b));
        ASSERT_TRUE(fixtures::write_bytes(in_file, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
        fs::resize_file(in_file, c.size_now);
        auto into = kit::booted();
        insert_disk(*into);
        into->save_dir = saves;
        Machine& t = c.status ? *into : *target;
        EXPECT_EQ(t.load_state_now(slot), c.status != nullptr);
        if (!c.status) {
            EXPECT_EQ(t.status, "load failed: damaged state file");
            EXPECT_EQ(fingerprint(t), before);
            continue;
        }
        EXPECT_EQ(t.status, c.status);
        ASSERT_NE(t.hle->files.at(in).fp, nullptr);
        EXPECT_EQ(std::ftell(t.hle->files.at(in).fp), c.reopened_at);
    }
    // Several files cut short are counted.
    fs::resize_file(saves + "/Logs/out.dat", 5);
    fs::resize_file(in_file, 2);
    ASSERT_TRUE(fixtures::write_bytes(slot, good));
    auto into = kit::booted();
    insert_disk(*into);
    into->save_dir = saves;
    EXPECT_TRUE(into->load_state_now(slot));
    EXPECT_EQ(into->status, "state loaded (2 files are shorter than when saved: going on from their ends)");
}

TEST_F(StateFile, HandleNumbersNoRunCouldHaveAreRefused) {
    auto m = populated(saves);
    // The lock marked as one of the data folder's: the mark's number comes last of the locks.
    m->hle->data_locks.insert(m->hle->locks.begin()->first);
    const std::vector<uint8_t> good = saved(*m);
    const size_t mark_at = good.size() - kNextHandleFromEnd - 4;
    const uint32_t out = m->hle->files.begin()->first;
    // A file's or a lock's number lies before the length of its first string.
    auto number_before = [&](const std::string& text) {
        const size_t at = size_t(std::search(good.begin(), good.end(), text.begin(), text.end()) - good.begin());
        EXPECT_LT(at, good.size()) << text;
        return at - 8;
    };
    const size_t file_at = number_before(saves + "/Logs/out.dat"), lock_at = number_before("adf:Data");
    ASSERT_EQ(u32_at(good, file_at), out);
    ASSERT_EQ(u32_at(good, lock_at), m->hle->locks.begin()->first);
    ASSERT_EQ(u32_at(good, mark_at), m->hle->locks.begin()->first);
    struct Case {
        const char* name;
        size_t at;
        uint32_t number;
    } cases[] = {
        {"a lock numbered 0", lock_at, 0},
        {"a lock numbered as Input", lock_at, Hle::kInputHandle},
        {"a lock numbered as Output", lock_at, Hle::kOutputHandle},
        {"a file numbered as Output", file_at, Hle::kOutputHandle},
        {"a lock and a file of one number", lock_at, out},
        {"a file numbered past what the counter hands out", file_at, Hle::kHandleEnd},
        {"a data-folder mark on no lock", mark_at, out},
    };
    auto target = populated(saves);
    const std::vector<uint8_t> before = fingerprint(*target);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = good;
        put_at(b, c.at, c.number);
        ASSERT_TRUE(fixtures::write_bytes(slot, b));
        EXPECT_FALSE(target->load_state_now(slot));
        EXPECT_EQ(target->status, "load failed: damaged state file");
        EXPECT_EQ(fingerprint(*target), before);
    }
    // A machine that holds such a number writes no state: the slot keeps the one it had.
    ASSERT_TRUE(fixtures::write_bytes(slot, good));
    auto bad = populated(saves);
    bad->hle->locks[Hle::kInputHandle] = "adf:Data";
    EXPECT_FALSE(bad->save_state_now(slot));
    EXPECT_EQ(bad->status, "save failed: the running machine holds values a state cannot keep (lock number 65534)");
    EXPECT_EQ(fixtures::read_bytes(slot), good);
    // Any number below the end is fine, and so is a counter that has started again below
    // numbers in use: it passes over them.
    auto fine = populated(saves);
    fine->hle->locks[Hle::kHandleEnd - 1] = "adf:Data";
    fine->hle->next_handle = 1;
    ASSERT_TRUE(fine->save_state_now(slot)) << fine->status;
    ASSERT_TRUE(target->load_state_now(slot)) << target->status;
    target->cpu.d[1] = Hle::kHandleEnd - 1;
    target->hle->dos(amiga::lvo::dos::kDupLock);
    EXPECT_EQ(target->cpu.d[0], 4u) << "past files 1 and 2 and lock 3";
}

TEST_F(StateFile, LocksComeBackOnlyOnWhatDosCouldHaveLocked) {
    fixtures::TempDir outside;
    const std::string secret = outside.file("secret");
    ASSERT_TRUE(fixtures::write_bytes(secret, std::vector<uint8_t>(777, 's')));
    ASSERT_TRUE(fixtures::write_bytes(saves + "/mine", std::vector<uint8_t>(5, 'm')));
    fs::create_symlink(secret, saves + "/link-out");
    fs::create_symlink("mine", saves + "/link-in");
    const std::string data = dir.file("data");
    fs::create_directories(data);
    ASSERT_TRUE(fixtures::write_bytes(data + "/Game.dat", std::vector<uint8_t>(9, 'g')));
    struct Case {
        const char* what;
        std::string path;
        bool folder_install;
        bool kept;
        bool examines;
    } cases[] = {
        {"a file of the save folder", saves + "/mine", false, true, true},
        {"the save folder itself", saves, false, true, true},
        {"a link that stays inside", saves + "/link-in", false, true, true},
        {"an entry of the disk image", "adf:Data", false, true, true},
        // The number and its path stay, but what is not on this disk is not found.
        {"an entry this disk does not hold", "adf:Elsewhere", false, true, false},
        {"an image entry in a folder install", "adf:Data", true, true, false},
        {"a file of the data folder", data + "/Game.dat", true, true, true},
        {"the data folder of an image install", data + "/Game.dat", false, false, false},
        {"a host file elsewhere", secret, false, false, false},
        {"a path that climbs out", saves + "/../data/Game.dat", false, false, false},
        {"a link that leads out", saves + "/link-out", false, false, false},
        {"a link out, reached through the data folder", saves + "/link-out", true, false, false},
    };
    constexpr uint32_t kFib = 0x3000;
    for (const Case& c : cases) {
        for (bool version5 : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (version5 ? ", version 5" : ""));
            auto m = populated(saves);
            if (c.folder_install) {
                m->adf.reset();
                m->from_image = false;
                m->data_path = data;
            }
            const uint32_t number = m->hle->next_handle++;
            m->hle->locks[number] = c.path;
            // As dos marks a lock it takes in the data folder.
            if (c.folder_install && c.path.rfind(data + "/", 0) == 0) m->hle->data_locks.insert(number);
            ASSERT_TRUE(m->save_state_now(slot));
            if (version5) {
                ASSERT_TRUE(fixtures::write_bytes(slot, fixtures::as_version5(*fixtures::read_bytes(slot))));
            }
            auto b = kit::booted();
            b->save_dir = saves;
            if (c.folder_install) b->data_path = data;
            else insert_disk(*b);
            ASSERT_TRUE(b->load_state_now(slot)) << b->status;
            ASSERT_EQ(b->hle->locks.count(number), 1u) << "the number stays the game's";
            EXPECT_EQ(b->hle->locks.at(number), c.kept ? c.path : std::string());
            // Examine answers for what is there alone: nothing of a file outside reaches the game.
            for (uint32_t i = 0; i < 260; ++i) b->write8(kFib + i, 0);
            b->hle->io_err = 0;
            b->cpu.d[1] = number;
            b->cpu.d[2] = kFib;
            b->hle->dos(amiga::lvo::dos::kExamine);
            EXPECT_EQ(b->cpu.d[0], c.examines ? 1u : 0u);
            if (!c.examines) {
                EXPECT_EQ(b->hle->io_err, amiga::os::kErrorObjectNotFound);
                EXPECT_EQ(b->read32(kFib + amiga::os::kFibSize), 0u);
                EXPECT_EQ(b->read8(kFib + amiga::os::kFibFileName), 0u);
            }
        }
    }
}

// A lock that did not come back holds no path, and no name, once its state is saved again: the
// next load counts it and names only what has a name.
TEST_F(StateFile, LocksThatDidNotComeBackAreCountedNotNamedEmptyAtTheNextLoad) {
    fixtures::TempDir outside;
    const std::string secret = outside.file("secret");
    ASSERT_TRUE(fixtures::write_bytes(secret, std::vector<uint8_t>(7, 's')));
    struct Case {
        const char* what;
        int gone;
        // a lock taken after the first load, on what this disk does not hold
        bool elsewhere;
        std::string status;
    } cases[] = {
        {"one", 1, false, "state loaded (a lock did not come back)"},
        {"several", 3, false, "state loaded (3 locks did not come back)"},
        {"with one that has a name", 3, true, "state loaded (Elsewhere and 3 more did not come back)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = populated(saves);
        for (int i = 0; i < c.gone; ++i) m->hle->locks[m->hle->next_handle++] = secret;
        ASSERT_TRUE(m->save_state_now(slot));
        auto b = kit::booted();
        insert_disk(*b);
        b->save_dir = saves;
        ASSERT_TRUE(b->load_state_now(slot)) << b->status;
        EXPECT_NE(b->status.find(" did not come back)"), std::string::npos) << b->status;
        if (c.elsewhere) b->hle->locks[b->hle->next_handle++] = "adf:Elsewhere";
        ASSERT_TRUE(b->save_state_now(slot)) << b->status;
        auto again = kit::booted();
        insert_disk(*again);
        again->save_dir = saves;
        ASSERT_TRUE(again->load_state_now(slot)) << again->status;
        EXPECT_EQ(again->status, c.status);
    }
}

TEST_F(StateFile, ARestoredFileIsNotReopenedThroughALinkOutOfTheSaveFolder) {
    auto m = populated(saves);
    saved(*m);
    const uint32_t out = m->hle->files.begin()->first, in = out + 1;
    // Both files replaced by links to files elsewhere, as someone could plant them.
    fixtures::TempDir outside;
    ASSERT_TRUE(fixtures::write_bytes(outside.file("a"), std::vector<uint8_t>(20, 'a')));
    ASSERT_TRUE(fixtures::write_bytes(outside.file("b"), std::vector<uint8_t>(20, 'b')));
    fs::remove(saves + "/Logs/out.dat");
    fs::remove(saves + "/in.dat");
    fs::create_symlink(outside.file("a"), saves + "/Logs/out.dat");
    fs::create_symlink(outside.file("b"), saves + "/in.dat");
    auto b = kit::booted();
    b->save_dir = saves;
    ASSERT_TRUE(b->load_state_now(slot)) << b->status;
    EXPECT_EQ(b->hle->files.at(out).fp, nullptr);
    EXPECT_EQ(b->hle->files.at(in).fp, nullptr);
    // A link that stays inside is followed.
    fs::remove(saves + "/in.dat");
    ASSERT_TRUE(fixtures::write_bytes(saves + "/real.dat", {'0', '1', '2', '3', '4'}));
    fs::create_symlink("real.dat", saves + "/in.dat");
    ASSERT_TRUE(b->load_state_now(slot)) << b->status;
    ASSERT_NE(b->hle->files.at(in).fp, nullptr);
    EXPECT_EQ(std::ftell(b->hle->files.at(in).fp), 3);
    EXPECT_EQ(fixtures::read_bytes(outside.file("a")).value_or(std::vector<uint8_t>{}), std::vector<uint8_t>(20, 'a'));
}

TEST_F(StateFile, ADamagedLoadKeepsTheRunningFilesOpen) {
    auto m = populated(saves);
    std::vector<uint8_t> b = saved(*m);
    b.resize(b.size() - 1);
    ASSERT_TRUE(fixtures::write_bytes(slot, b));
    FILE* before = m->hle->files.begin()->second.fp;
    EXPECT_FALSE(m->load_state_now(slot));
    ASSERT_EQ(m->hle->files.size(), 2u);
    EXPECT_EQ(m->hle->files.begin()->second.fp, before);
    EXPECT_EQ(std::ftell(before), 12);
}

TEST_F(StateFile, AStateBringsItsFilesBackLiveWhileTheRunHoldsAsMany) {
    auto m = populated(saves);
    open_more(*m, saves, 100);
    saved(*m);
    auto target = populated(saves);
    open_more(*target, saves, 100);
    // In a child with room for the state's files beside the running ones, which the load lets
    // go once it has them all.
    auto child = [&] {
        limit_descriptors(110);
        const size_t running = fixtures::open_descriptors();
        if (!target->load_state_now(slot) || target->status != "state loaded") {
            std::fprintf(stderr, "%s\n", target->status.c_str());
            _exit(1);
        }
        for (const auto& [handle, f] : target->hle->files) {
            const std::string want = f.name.substr(4, 4) == "more" ? f.name.substr(4) : "";
            if (!f.fp) _exit(2);
            if (want.empty()) continue;
            char got[16] = {};
            if (std::fread(got, 1, sizeof got, f.fp) != want.size() || want != got) _exit(3);
        }
        if (fixtures::open_descriptors() != running) _exit(4);
        _exit(target->hle->files.size() == 102 ? 0 : 5);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// What a refused load leaves: the running files on the very streams they had, whatever has
// become of their names since they were opened.
TEST_F(StateFile, ARefusedLoadKeepsTheVeryStreamsOfTheRun) {
    // A state whose one file is now a loop of links: a cause like any other.
    auto m = populated(saves);
    ASSERT_TRUE(fixtures::write_bytes(saves + "/loop.dat", {'l'}));
    ASSERT_NE(m->hle->dos_open("df0:loop.dat", kModeOldFile), 0u);
    saved(*m);
    m.reset();
    fs::remove(saves + "/loop.dat");
    fs::create_symlink("loop2.dat", saves + "/loop.dat");
    fs::create_symlink("loop.dat", saves + "/loop2.dat");
    const std::string outside = dir.file("outside");
    const std::string in = saves + "/in.dat", out = saves + "/Logs/out.dat";
    struct Case {
        const char* what;
        std::function<void(const std::string&)> replace;
    } cases[] = {
        {"a link out of the save folder", [&](const std::string& p) { fs::create_symlink(outside, p); }},
        {"a pipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); }},
        {"nothing", [](const std::string&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(in);
        fs::remove(out);
        ASSERT_TRUE(fixtures::write_bytes(outside, {'o', 'u', 't'}));
        auto target = populated(saves);
        const std::vector<uint8_t> before = fingerprint(*target);
        for (const std::string& p : {in, out}) {
            fs::remove(p);
            c.replace(p);
        }
        EXPECT_FALSE(target->load_state_now(slot));
        EXPECT_EQ(target->status, "load failed: cannot reopen df0:loop.dat (Too many levels of symbolic links)");
        EXPECT_EQ(fingerprint(*target), before) << "the same streams at the same offsets";
        // The game reads and writes on through them, into the files it opened.
        uint32_t* d = target->cpu.d;
        d[1] = target->hle->files.rbegin()->first;
        d[2] = 0x3000;
        d[3] = 100;
        target->hle->dos(amiga::lvo::dos::kRead);
        EXPECT_EQ(d[0], 7u);
        EXPECT_EQ(target->read8(0x3000), '3');
        d[1] = target->hle->files.begin()->first;
        d[3] = 4;
        target->hle->dos(amiga::lvo::dos::kWrite);
        EXPECT_EQ(d[0], 4u);
        EXPECT_EQ(fixtures::read_bytes(outside), (std::vector<uint8_t>{'o', 'u', 't'}));
        fs::remove(in);
        fs::remove(out);
    }
}

TEST_F(StateFile, AFileThatIsThereButCannotBeOpenedRefusesTheLoadAndChangesNothing) {
    if (const std::string why = fixtures::unprivileged_cannot_reach(dir.path()); !why.empty()) GTEST_SKIP() << why;
    auto m = populated(saves);
    ASSERT_TRUE(fixtures::write_bytes(saves + "/locked.dat", {'l'}));
    ASSERT_NE(m->hle->dos_open("df0:locked.dat", kModeOldFile), 0u);
    open_more(*m, saves, 100);
    saved(*m);
    auto target = populated(saves);
    const std::vector<uint8_t> before = fingerprint(*target);
    std::vector<long> offsets;
    for (const auto& [handle, f] : target->hle->files) offsets.push_back(std::ftell(f.fp));
    // What a refused load leaves: the machine as it was, its files on their streams at their
    // offsets.
    auto unchanged = [&] {
        if (fingerprint(*target) != before) return false;
        size_t i = 0;
        for (const auto& [handle, f] : target->hle->files)
            if (!f.fp || std::ftell(f.fp) != offsets[i++]) return false;
        return true;
    };
    auto child = [&] {
        if (!fixtures::become_unprivileged(dir.path())) _exit(2);
        // A file the user has locked away.
        ::chmod((saves + "/locked.dat").c_str(), 0);
        if (target->load_state_now(slot) ||
            target->status != "load failed: cannot reopen df0:locked.dat (Permission denied)") {
            std::fprintf(stderr, "%s\n", target->status.c_str());
            _exit(1);
        }
        if (!unchanged()) _exit(3);
        // No descriptors for the state's files beside the running ones, which stay open.
        ::chmod((saves + "/locked.dat").c_str(), 0644);
        limit_descriptors(50);
        if (target->load_state_now(slot) || target->status.find(" (Too many open files)") == std::string::npos) {
            std::fprintf(stderr, "%s\n", target->status.c_str());
            _exit(4);
        }
        _exit(unchanged() ? 0 : 5);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
