#pragma once
// The save-state tests' machine laid out by hand, with every stored part holding something, and
// what they look at in it and in its state's bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "amiga/adf.h"
#include "amiga/custom.h"
#include "amiga/fnv1a.h"
#include "amiga/os_layout.h"
#include "amiga/ser.h"
#include "tests/fixtures/adf_writer.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/state_bytes.h"

namespace state_test {

namespace fs = std::filesystem;
using amiga::Hle;
using amiga::Machine;
using namespace amiga::custom;

// RAM in use of the test machine: the operating system's structures and a little more.
inline constexpr uint32_t kTop = 0x2000;
// From the end of a state: next_handle, then io_err and the resume mark.
inline constexpr size_t kNextHandleFromEnd = 4 + 4 + 4 + 8;
// The locks end before the marks of those on the data folder, none in these states, and the rest.
inline constexpr size_t kLocksEndFromEnd = 4 + kNextHandleFromEnd;
using amiga::os::kModeNewFile;
using amiga::os::kModeOldFile;

inline uint64_t fnv(const uint8_t* p, size_t n) { return amiga::fnv1a64(p, n); }

// A disk with the folder "Data", which the populated machine holds a lock on: a run that loads
// its state finds the entry again only with that disk.
inline void insert_disk(Machine& m) {
    fixtures::AdfWriter disk(fixtures::AdfWriter::ffs_disk);
    disk.add_dir("Data");
    m.adf = std::make_unique<amiga::Adf>();
    ASSERT_TRUE(m.adf->load_bytes(disk.build()));
    m.from_image = true;
}

// A machine whose every stored part holds something: registers, chip set with a playing
// channel, timing, input, a changed free list and every container of the operating system,
// with one file open for writing and one for reading in the save folder, and a lock on its disk.
inline std::unique_ptr<Machine> populated(const std::string& save_dir) {
    auto m = kit::booted();
    insert_disk(*m);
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

// Everything a load could change, as bytes, the open files' very streams included: each
// stream, its descriptor and the file that descriptor is open on.
inline std::vector<uint8_t> fingerprint(Machine& m) {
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
        struct stat st {};
        int fd = f.fp ? fileno(f.fp) : -1;
        if (fd >= 0) fstat(fd, &st);
        w.io(fp, fd, st.st_dev, st.st_ino);
    }
    return w.buffer;
}

// Lets this process open only `more` descriptors beyond those it holds now: a new one takes the
// lowest free number, which must lie below the limit.
inline void limit_descriptors(int more) {
    int fd = 0;
    for (int free_below = 0;; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (free_below++ == more) break;
    }
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = rlim_t(fd);
    setrlimit(RLIMIT_NOFILE, &lim);
}

// Opens `count` more files of the save folder for reading, each holding its own name.
inline void open_more(Machine& m, const std::string& save_dir, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string name = "more" + std::to_string(i);
        if (!fs::exists(save_dir + "/" + name)) {
            ASSERT_TRUE(fixtures::write_bytes(save_dir + "/" + name, std::vector<uint8_t>(name.begin(), name.end())));
        }
        ASSERT_NE(m.hle->dos_open("df0:" + name, amiga::os::kModeOldFile), 0u);
    }
}

inline uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The names in a folder: what saves left beside their slots.
inline std::set<std::string> entries(const std::string& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

template <class T>
void put_at(std::vector<uint8_t>& b, size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}
template <class T>
T get_at(const std::vector<uint8_t>& b, size_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// Where a file's entry keeps its offset: after its name and the writable byte; then comes the
// byte that marks an image entry and the size of what the handle read and the
// mark of the data folder's files.
inline size_t offset_of(const std::vector<uint8_t>& state, const std::string& name) {
    const auto at = std::search(state.begin(), state.end(), name.begin(), name.end()) - state.begin();
    EXPECT_LT(size_t(at), state.size()) << name;
    return size_t(at) + name.size() + 1;
}

class StateFile : public ::testing::Test {
protected:
    fixtures::TempDir dir;
    std::string saves = dir.file("saves");
    std::string slot = dir.file("slot1.state");
    void SetUp() override { fs::create_directories(saves); }

    // The header written: magic, version, the executable's and the world's identities, the
    // folders the run served files from (the save folder, and no data folder), RAM extent.
    size_t header() const { return size_t(fixtures::kStateFoldersAt) + 4 + saves.size() + 4 + 4; }
    // The machine block: after the RAM and the bottom of the reserved blocks (none here).
    size_t base() const { return header() + kTop + 4; }

    std::vector<uint8_t> saved(Machine& m) {
        EXPECT_TRUE(m.save_state_now(slot));
        EXPECT_EQ(m.status, "state saved");
        return fixtures::read_bytes(slot).value_or(std::vector<uint8_t>{});
    }
    // A machine of another run, with the same disk and save folder, that has loaded the slot.
    std::unique_ptr<Machine> loaded_elsewhere() {
        auto b = kit::booted();
        insert_disk(*b);
        b->save_dir = saves;
        EXPECT_TRUE(b->load_state_now(slot)) << b->status;
        EXPECT_EQ(b->status, "state loaded");
        return b;
    }
};

}  // namespace state_test
