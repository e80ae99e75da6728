// The save-state file on a machine laid out by hand: its layout, the refusal of damaged and
// foreign files without any change to the running machine, saves that never cost the previous
// state, and the game's open files across a load.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "amiga/custom.h"
#include "amiga/fnv1a.h"
#include "amiga/lvo.h"
#include "amiga/os_layout.h"
#include "amiga/ser.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/files.h"

namespace {

namespace fs = std::filesystem;
using amiga::Hle;
using amiga::Machine;
using namespace amiga::custom;

// RAM in use of the test machine: the operating system's structures and a little more.
constexpr uint32_t kTop = 0x2000;
using amiga::os::kModeNewFile;
using amiga::os::kModeOldFile;

uint64_t fnv(const uint8_t* p, size_t n) { return amiga::fnv1a64(p, n); }

// A machine whose every stored part holds something: registers, chip set with a playing
// channel, timing, input, a changed free list and every container of the operating system,
// with one file open for writing and one for reading in the save folder.
std::unique_ptr<Machine> populated(const std::string& save_dir) {
    auto m = kit::booted();
    m->save_dir = save_dir;
    m->ram_top = kTop;
    m->free_list = {{0x40000, 0x1000}, {0x48000, Machine::kRamSize - 0x48000}};
    for (int i = 0; i < 8; ++i) {
        m->cpu.d[i] = 0x11111111u * uint32_t(i + 1);
        m->cpu.a[i] = 0x1000 + 0x100 * uint32_t(i);
    }
    m->cpu.pc = 0x21234;
    m->cpu.x = m->cpu.z = 1;
    m->custom_write(kColor00, 0x0ABC);
    m->custom_write(kCop1lch, 0x0001);
    m->custom_write(kCop1lcl, 0x2000);
    m->custom_write(aud(0, kAudLch), 0x0000);
    m->custom_write(aud(0, kAudLcl), 0x1000);
    m->custom_write(aud(0, kAudLen), 8);
    m->custom_write(aud(0, kAudPer), 300);
    m->custom_write(aud(0, kAudVol), 40);
    m->custom_write(kDmacon, kSetClr | kDmaEn | kDmaAud0);
    for (uint32_t i = 0; i < 16; ++i) m->write8(0x1000 + i, uint8_t(i * 37));
    m->idle_lines(300);
    m->mouse_x = 17;
    m->mouse_y = -4;
    m->joy_fire = true;
    m->last_z = true;

    Hle& h = *m->hle;
    h.servers[5] = {0x1900, 0x1980};
    h.int_vectors[2] = 0x1A00;
    h.kbd_reads = {0x1A40};
    h.gameport_reads = {0x1A80, 0x1AC0};
    h.key_queue.push_back({0x45, true, 0x0001});
    h.key_queue.push_back({0x45, false, 0});
    h.fire_queue = {true, false, true};
    h.timer_reqs.push_back({0x1B00, 123456789012ull});
    h.key_matrix[3] = 0x20;
    h.qualifiers = 0x0008;
    h.controller_type = 1;
    h.input_handlers = {0x1B40};
    h.current_view = 0x1C00;
    h.copper_lists = {0x1D00, 0x1E00};
    h.color_moves[0x1D00] = {0x1D04, 0x1D08};
    h.color_moves[0x1E00] = {};
    h.io_err = 205;
    const uint32_t out = h.dos_open("df0:Logs/out.dat", kModeNewFile);
    EXPECT_NE(out, 0u);
    std::fputs("twelve bytes", h.files[out].fp);
    std::fflush(h.files[out].fp);
    {
        FILE* f = std::fopen((save_dir + "/in.dat").c_str(), "wb");
        std::fputs("0123456789", f);
        std::fclose(f);
    }
    const uint32_t in = h.dos_open("df0:in.dat", kModeOldFile);
    EXPECT_NE(in, 0u);
    std::fseek(h.files[in].fp, 3, SEEK_SET);
    h.locks[h.next_handle++] = "adf:Data";
    return m;
}

// Everything a load could change, as bytes.
std::vector<uint8_t> fingerprint(Machine& m) {
    amiga::Ser w(false);
    // A state's RAM lies below its extent; the test states keep theirs far below 64 KB.
    w.bytes(m.memory.data(), 0x10000);
    w.bytes(m.cpu.d, sizeof m.cpu.d);
    w.bytes(m.cpu.a, sizeof m.cpu.a);
    w.pod(m.cpu.alt_sp);
    w.pod(m.cpu.pc);
    const uint8_t flags[9] = {m.cpu.s, m.cpu.t, m.cpu.ipl, m.cpu.x, m.cpu.n, m.cpu.z, m.cpu.v, m.cpu.c, m.cpu.stopped};
    w.bytes(const_cast<uint8_t*>(flags), sizeof flags);
    w.pod(m.cpu.cycles);
    w.pod(m.chip);
    w.pod(m.line_start);
    w.pod(m.line_count);
    w.pod(m.vpos);
    w.pod(m.frame_count);
    w.pod(m.ram_top);
    w.pod(m.audio_frac);
    w.pod(m.mouse_x);
    w.map_pod(m.free_list);
    m.hle->ser(w);
    for (auto& [handle, f] : m.hle->files) {
        uintptr_t fp = reinterpret_cast<uintptr_t>(f.fp);
        w.pod(fp);
    }
    return w.buffer;
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

template <class T> void put_at(std::vector<uint8_t>& b, size_t at, T v) { std::memcpy(b.data() + at, &v, sizeof v); }
template <class T> T get_at(const std::vector<uint8_t>& b, size_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

class StateFile : public ::testing::Test {
protected:
    fixtures::TempDir dir;
    std::string saves = dir.file("saves");
    std::string slot = dir.file("slot1.state");
    void SetUp() override { fs::create_directories(saves); }

    std::vector<uint8_t> saved(Machine& m) {
        EXPECT_TRUE(m.save_state_now(slot));
        EXPECT_EQ(m.status, "state saved");
        return fixtures::read_bytes(slot).value_or(std::vector<uint8_t>{});
    }
};

TEST_F(StateFile, FieldsLieWhereTheFormatPutsThem) {
    auto m = populated(saves);
    const std::vector<uint8_t> b = saved(*m);
    ASSERT_GT(b.size(), 12u + kTop + 1021u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "NROV");
    EXPECT_EQ(u32_at(b, 4), 1u);
    EXPECT_EQ(u32_at(b, 8), kTop);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 12, b.begin() + 12 + kTop),
              std::vector<uint8_t>(m->memory.begin(), m->memory.begin() + kTop));
    const size_t base = 12 + kTop;
    EXPECT_EQ(u32_at(b, base + 12), 0x44444444u);   // D3
    EXPECT_EQ(u32_at(b, base + 32 + 8), 0x1200u);   // A2
    EXPECT_EQ(u32_at(b, base + 68), 0x21234u);      // pc
    EXPECT_EQ(b[base + 75], 1);                     // x
    EXPECT_EQ(b[base + 77], 1);                     // z
    EXPECT_EQ(get_at<int64_t>(b, base + 81), m->cpu.cycles);
    EXPECT_EQ(get_at<uint16_t>(b, base + 93 + 552), 0x0ABC);  // COLOR00 in the chip record
    EXPECT_EQ(get_at<int64_t>(b, base + 949), m->line_start);
    EXPECT_EQ(get_at<uint64_t>(b, base + 957), 300u);
    EXPECT_EQ(get_at<int32_t>(b, base + 965), 38);
    EXPECT_EQ(get_at<uint64_t>(b, base + 969), 1u);
    EXPECT_EQ(b[base + 981], 1);                    // last_z
    EXPECT_EQ(get_at<double>(b, base + 982), m->audio_frac);
    EXPECT_EQ(get_at<int32_t>(b, base + 1006), 17);
    EXPECT_EQ(get_at<int32_t>(b, base + 1010), -4);
    EXPECT_EQ(b[base + 1020], 1);                   // joy_fire
    EXPECT_EQ(u32_at(b, base + 1021), 2u);          // free blocks
    EXPECT_EQ(u32_at(b, base + 1025), 0x40000u);
    EXPECT_EQ(u32_at(b, base + 1029), 0x1000u);
    const size_t os = base + 1021 + 4 + 16;
    EXPECT_EQ(u32_at(b, os), 0x400u);               // return_stub
    EXPECT_EQ(u32_at(b, os + 12), 0x714u);          // exec base
    // io_err closes the file.
    EXPECT_EQ(get_at<int32_t>(b, b.size() - 4), 205);
}

TEST_F(StateFile, ALoadedStateSavesAgainByteForByteIntoAnotherMachine) {
    auto a = populated(saves);
    const std::vector<uint8_t> first = saved(*a);
    auto b = kit::booted();
    b->save_dir = saves;
    ASSERT_TRUE(b->load_state_now(slot)) << b->status;
    EXPECT_EQ(b->status, "state loaded");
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
    const std::vector<uint8_t> huge_extent = with(8, Machine::kRamSize + 1);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* status;
    } cases[] = {
        {"empty", {}, "load failed: incompatible state file"},
        {"magic only", {'N', 'R', 'O', 'V'}, "load failed: incompatible state file"},
        {"wrong magic", with(0, 0x564F524Fu), "load failed: incompatible state file"},
        {"version 3", with(4, 3), "load failed: incompatible state file"},
        {"version 0", with(4, 0), "load failed: incompatible state file"},
        {"extent beyond RAM", huge_extent, "load failed: incompatible state file"},
        {"header without extent", {'N', 'R', 'O', 'V', 1, 0, 0, 0}, "load failed: damaged state file"},
        {"whole RAM, nothing after it", full_ram, "load failed: damaged state file"},
        {"extent larger than the file", with(8, kTop + 0x10000), "load failed: damaged state file"},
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
    const size_t base = 12 + kTop;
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
        {"interrupt level 9", os + 80, 4, 9},
        {"next handle not past the open files", good.size() - 8, 4, 1},
        {"next handle run round to 0", good.size() - 8, 4, 0},
        {"next handle about to run round", good.size() - 8, 4, -2},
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

TEST_F(StateFile, AFailedSaveKeepsThePreviousStateFile) {
    auto m = populated(saves);
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    struct Case {
        const char* name;
        std::string path;
        bool blocked_temp;
    } cases[] = {
        {"temporary name taken by a folder", slot, true},
        {"slot is a folder with contents", dir.file("folder.state"), false},
        {"folder missing", dir.file("missing/slot.state"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.blocked_temp) {
            ASSERT_TRUE(fixtures::write_bytes(c.path, old));
            fs::create_directories(c.path + ".tmp/x");
        } else if (c.path == dir.file("folder.state")) {
            fs::create_directories(c.path + "/inside");
        }
        EXPECT_FALSE(m->save_state_now(c.path));
        EXPECT_EQ(m->status, "save failed: cannot write " + c.path);
        if (c.blocked_temp) {
            EXPECT_EQ(fixtures::read_bytes(c.path).value_or(std::vector<uint8_t>{}), old);
            EXPECT_TRUE(fs::is_directory(c.path + ".tmp/x"));
        }
        if (c.path == dir.file("folder.state")) {
            EXPECT_TRUE(fs::is_directory(c.path + "/inside"));
            EXPECT_FALSE(fs::exists(c.path + ".tmp"));
        }
    }
    EXPECT_FALSE(fs::exists(dir.file("missing")));

    // A good save replaces the slot whole and leaves nothing beside it.
    fs::remove_all(slot + ".tmp");
    ASSERT_TRUE(m->save_state_now(slot));
    EXPECT_GT(fixtures::read_bytes(slot).value_or(std::vector<uint8_t>{}).size(), kTop);
    EXPECT_FALSE(fs::exists(slot + ".tmp"));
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
        const bool clean = !fs::exists(slot + ".tmp");
        const bool said = m->status == "save failed: cannot write " + slot;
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
    saved(*m);
    const uint32_t out = m->hle->files.begin()->first;
    const uint32_t in = out + 1;
    struct Case {
        const char* name;
        bool remove_host;
        std::string load_save_dir;
        std::string data_path;
        bool out_open, in_open;
    } cases[] = {
        {"host files gone", true, saves, "", false, false},
        // Both files now lie outside the save folder: a state may aim neither writes nor reads
        // at host files there.
        {"another save folder", false, dir.file("other"), "", false, false},
        // Reads may also come from the data folder of an unpacked install; writes never.
        {"the data folder", false, dir.file("other"), saves, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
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
        // dos Read, Write and Seek on the failing file answer -1; Close takes its handle away.
        uint32_t* d = b->cpu.d;
        for (int offset : {amiga::lvo::dos::kRead, amiga::lvo::dos::kWrite, amiga::lvo::dos::kSeek}) {
            d[1] = out;
            d[2] = 0x3000;
            d[3] = 4;
            b->hle->dos(offset);
            EXPECT_EQ(d[0], 0xFFFFFFFFu) << offset;
        }
        d[1] = out;
        b->hle->dos(amiga::lvo::dos::kClose);
        EXPECT_EQ(d[0], 1u);
        EXPECT_EQ(b->hle->files.count(out), 0u);
        if (c.remove_host) fs::copy(keep.file("copy"), saves, fs::copy_options::recursive);
    }
    EXPECT_FALSE(fs::exists(dir.file("other/Logs/out.dat")));
}

TEST_F(StateFile, AFileOffsetPastTheEndOfItsFileIsRefused) {
    auto m = populated(saves);
    const std::vector<uint8_t> good = saved(*m);
    // The read-only file's entry: its name, the writable byte, then the offset.
    const std::string name = "df0:in.dat";
    const auto at = std::search(good.begin(), good.end(), name.begin(), name.end()) - good.begin();
    ASSERT_LT(size_t(at), good.size());
    const size_t offset = size_t(at) + name.size() + 1;
    ASSERT_EQ(get_at<int64_t>(good, offset), 3);
    auto target = populated(saves);
    const std::vector<uint8_t> before = fingerprint(*target);
    for (const int64_t position : {int64_t(11), int64_t(1) << 40}) {
        SCOPED_TRACE(position);
        std::vector<uint8_t> b = good;
        put_at(b, offset, position);
        ASSERT_TRUE(fixtures::write_bytes(slot, b));
        EXPECT_FALSE(target->load_state_now(slot));
        EXPECT_EQ(target->status, "load failed: damaged state file");
        EXPECT_EQ(fingerprint(*target), before);
    }
    // Its last byte is a position still.
    std::vector<uint8_t> b = good;
    put_at(b, offset, int64_t(10));
    ASSERT_TRUE(fixtures::write_bytes(slot, b));
    EXPECT_TRUE(target->load_state_now(slot)) << target->status;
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

}  // namespace
