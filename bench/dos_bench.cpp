// dos on a booted machine over a temporary save folder: Reads of a few sizes from a save-folder
// file, a 1-byte Write beside none or 255 other open handles, an Open of a new file while 250
// handles read entries of the disk image, each Open looking for the handles its name takes over,
// with thousands of files in the save folder, an Open and a Lock of a file of an unpacked
// install whose folders lie deep in the host's tree, and an Open for reading, a Lock, an Open of
// a new file and a first Write of a save-folder file beside 10 or 20,000 others, a Lock at once
// after the game's own new file there, and a Lock just after another program deleted, or renamed,
// all 20,000 others, or changed the folder's mode (which lists it afresh).
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "amiga/adf.h"
#include "amiga/hle.h"
#include "amiga/lvo.h"
#include "tests/fixtures/adf_writer.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/machine_kit.h"

namespace {

namespace fs = std::filesystem;
using namespace amiga::lvo::dos;

constexpr uint32_t kName = kit::kData, kBuf = kit::kData + 0x400;
constexpr int kOld = amiga::os::kModeOldFile, kNew = amiga::os::kModeNewFile;

// `stem` followed by `n` in decimal. (Appended rather than written as "f" + a number: GCC 12
// warns falsely of overlapping copies in that concatenation once it is inlined into a Release
// build.)
std::string numbered(const char* stem, int64_t n) {
    std::string s = stem;
    s.append(std::to_string(n));
    return s;
}

struct Dos {
    std::unique_ptr<amiga::Machine> m = kit::booted();
    fixtures::TempDir root;

    explicit Dos(std::vector<std::string> image_files = {}) {
        fixtures::AdfWriter w(fixtures::AdfWriter::ffs_disk);
        for (const std::string& name : image_files) w.add_file(name, std::vector<uint8_t>(100, 'i'));
        m->adf = std::make_unique<amiga::Adf>();
        m->adf->load_bytes(w.build());
        m->from_image = true;
        m->save_dir = root.path();
    }
    uint32_t call(int offset, uint32_t d1, uint32_t d2 = 0, uint32_t d3 = 0) {
        m->cpu.d[1] = d1;
        m->cpu.d[2] = d2;
        m->cpu.d[3] = d3;
        m->hle->call(amiga::Hle::kDos, offset);
        return m->cpu.d[0];
    }
    void put_name(const std::string& name) {
        for (size_t i = 0; i <= name.size(); ++i) m->write8(kName + uint32_t(i), i < name.size() ? name[i] : 0);
    }
    uint32_t open(const std::string& name, int mode) {
        put_name(name);
        return call(kOpen, kName, uint32_t(mode));
    }
};

void BM_Read(benchmark::State& state) {
    const uint32_t size = uint32_t(state.range(0));
    Dos dos;
    constexpr uint32_t kFile = 1 << 22;
    fixtures::write_bytes(dos.root.file("data"), std::vector<uint8_t>(kFile, 'd'));
    const uint32_t h = dos.open("data", kOld);
    uint32_t at = 0;
    for (auto _ : state) {
        if (at + size > kFile) {
            dos.call(kSeek, h, 0, uint32_t(-1));
            at = 0;
        }
        benchmark::DoNotOptimize(dos.call(kRead, h, kBuf, size));
        at += size;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_Read)->Arg(1)->Arg(64 << 10)->Unit(benchmark::kNanosecond);

void BM_WriteOneByte(benchmark::State& state) {
    // A 1-byte Write with the given number of other handles open, each on a file of its own:
    // the Write that every reader of its file sees costs no more with them than without.
    Dos dos;
    for (int64_t i = 0; i < state.range(0); ++i) {
        const std::string name = "other" + std::to_string(i);
        fixtures::write_bytes(dos.root.file(name), std::vector<uint8_t>(16, 'o'));
        dos.open(name, kOld);
    }
    const uint32_t h = dos.open("written", kNew);
    dos.m->write8(kBuf, 'w');
    constexpr uint32_t kWrap = 4096;
    uint32_t at = 0;
    for (auto _ : state) {
        if (at == kWrap) {
            dos.call(kSeek, h, 0, uint32_t(-1));
            at = 0;
        }
        benchmark::DoNotOptimize(dos.call(kWrite, h, kBuf, 1));
        ++at;
    }
}
BENCHMARK(BM_WriteOneByte)->Arg(0)->Arg(255)->Unit(benchmark::kMicrosecond);

void BM_NewFileWhileImageHandlesAreHeld(benchmark::State& state) {
    // 50 entries of the image, each read by 5 handles.
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i) names.push_back("Level" + std::to_string(i) + ".dat");
    Dos dos(names);
    for (int64_t i = 0; i < state.range(0); ++i) fixtures::write_bytes(dos.root.file(numbered("f", i)), {});
    for (int k = 0; k < 5; ++k)
        for (const std::string& name : names) dos.open("df0:" + name, kOld);
    int n = 0;
    for (auto _ : state) {
        const std::string name = "new" + std::to_string(n++ % 2);
        const uint32_t h = dos.open(name, kNew);
        dos.call(kClose, h);
    }
}
BENCHMARK(BM_NewFileWhileImageHandlesAreHeld)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// An unpacked install and the save folder beside it, both `depth` folders below the temporary
// folder: every lookup follows the links of paths that long.
struct DeepInstall : Dos {
    explicit DeepInstall(int64_t depth) {
        fs::path deep = root.path();
        for (int64_t i = 0; i < depth; ++i) deep /= numbered("f", i);
        const fs::path save = deep / "save", data = deep / "data";
        fs::create_directories(save);
        fs::create_directories(data / "Data/Sub");
        fixtures::write_bytes((data / "Data/Sub/Level1.dat").string(), std::vector<uint8_t>(100, 'l'));
        m->adf.reset();
        m->from_image = false;
        m->save_dir = save.string();
        m->data_path = data.string();
    }
};

void BM_OpenDataFolderFile(benchmark::State& state) {
    DeepInstall dos(state.range(0));
    for (auto _ : state) {
        const uint32_t h = dos.open("df0:Data/Sub/Level1.dat", kOld);
        if (!h) state.SkipWithError("the install's file did not open");
        dos.call(kClose, h);
    }
}
BENCHMARK(BM_OpenDataFolderFile)->Arg(5)->Arg(12)->Unit(benchmark::kMicrosecond);

void BM_LockDataFolderFile(benchmark::State& state) {
    DeepInstall dos(state.range(0));
    dos.put_name("df0:Data/Sub/Level1.dat");
    for (auto _ : state) {
        const uint32_t l = dos.call(kLock, kName, uint32_t(-2));
        if (!l) state.SkipWithError("the install's file did not lock");
        dos.call(kUnLock, l);
    }
}
BENCHMARK(BM_LockDataFolderFile)->Arg(12)->Unit(benchmark::kMicrosecond);

// The save folder holding `count` files besides the game's pilot log and one of the player's
// state files: a call on the pilot log costs the same whatever else the folder holds.
struct FullSaveFolder : Dos {
    explicit FullSaveFolder(int64_t count) {
        for (int64_t i = 0; i < count; ++i) fixtures::write_bytes(root.file(numbered("f", i)), {});
        fixtures::write_bytes(root.file("Pilot.dat"), std::vector<uint8_t>(100, 'p'));
        fixtures::write_bytes(root.file("state1.sav"), std::vector<uint8_t>(100, 's'));
        put_name("df0:Pilot.dat");
    }
};

void BM_OpenSaveFolderFile(benchmark::State& state) {
    FullSaveFolder dos(state.range(0));
    for (auto _ : state) {
        const uint32_t h = dos.call(kOpen, kName, uint32_t(kOld));
        if (!h) state.SkipWithError("the pilot log did not open");
        dos.call(kClose, h);
    }
}
BENCHMARK(BM_OpenSaveFolderFile)->Arg(10)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_LockSaveFolderFile(benchmark::State& state) {
    FullSaveFolder dos(state.range(0));
    for (auto _ : state) {
        const uint32_t l = dos.call(kLock, kName, uint32_t(-2));
        if (!l) state.SkipWithError("the pilot log did not lock");
        dos.call(kUnLock, l);
    }
}
BENCHMARK(BM_LockSaveFolderFile)->Arg(10)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_NewFileOverSaveFolderFile(benchmark::State& state) {
    FullSaveFolder dos(state.range(0));
    for (auto _ : state) {
        const uint32_t h = dos.call(kOpen, kName, uint32_t(kNew));
        if (!h) state.SkipWithError("the pilot log did not open anew");
        dos.call(kClose, h);
    }
}
BENCHMARK(BM_NewFileOverSaveFolderFile)->Arg(10)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_FirstWriteOfSaveFolderFile(benchmark::State& state) {
    // An Open for reading, its first Write of one byte, and the Close.
    FullSaveFolder dos(state.range(0));
    dos.m->write8(kBuf, 'w');
    for (auto _ : state) {
        const uint32_t h = dos.call(kOpen, kName, uint32_t(kOld));
        if (dos.call(kWrite, h, kBuf, 1) != 1) state.SkipWithError("the first Write failed");
        dos.call(kClose, h);
    }
}
BENCHMARK(BM_FirstWriteOfSaveFolderFile)->Arg(10)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_LockAfterNewFile(benchmark::State& state) {
    // A Lock at once after the game's own Open 1006 of a file the folder did not hold, as a save
    // then looks its file up: the change costs the next call nothing. Only the Lock is timed.
    FullSaveFolder dos(state.range(0));
    dos.put_name("df0:Saved.dat");
    for (auto _ : state) {
        dos.call(kDeleteFile, kName);
        const uint32_t h = dos.call(kOpen, kName, uint32_t(kNew));
        dos.call(kClose, h);
        const auto start = std::chrono::steady_clock::now();
        const uint32_t l = dos.call(kLock, kName, uint32_t(-2));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!h || !l) state.SkipWithError("the new file did not open or lock");
        dos.call(kUnLock, l);
    }
}
BENCHMARK(BM_LockAfterNewFile)->Arg(10)->Arg(20000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// What another program does to the save folder's other entries between two of the game's calls.
enum class Other { deletes, renames, changes_mode };

// A Lock of the pilot log just after another program changed the save folder, whose listing is
// kept: deleted or renamed all its other entries, or changed its mode, which lists it afresh. Only
// the Lock is timed. Where the kernel's queue of changes (its length the label says) cannot hold
// them all, the cost told is that of its overflow.
void lock_after(benchmark::State& state, Other other) {
    const int64_t count = state.range(0);
    FullSaveFolder dos(count);
    dos.put_name("df0:Pilot.dat");
    auto entry = [&](const char* stem, int64_t i) { return dos.root.file(numbered(stem, i)); };
    auto lock = [&] {
        const uint32_t l = dos.call(kLock, kName, uint32_t(-2));
        if (!l) state.SkipWithError("the pilot log did not lock");
        dos.call(kUnLock, l);
    };
    mode_t mode = 0700;
    for (auto _ : state) {
        // The folder as it was, and listed (a Lock) as it is.
        for (int64_t i = 0; i < count; ++i) {
            if (other == Other::deletes) std::fclose(std::fopen(entry("f", i).c_str(), "w"));
            if (other == Other::renames) std::rename(entry("g", i).c_str(), entry("f", i).c_str());
        }
        lock();
        for (int64_t i = 0; i < count; ++i) {
            if (other == Other::deletes) ::unlink(entry("f", i).c_str());
            if (other == Other::renames) std::rename(entry("f", i).c_str(), entry("g", i).c_str());
        }
        if (other == Other::changes_mode) {
            mode ^= 0055;
            ::chmod(dos.root.path().c_str(), mode);
        }
        const auto start = std::chrono::steady_clock::now();
        lock();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    long queued = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    state.SetLabel("queue of " + std::to_string(queued));
}
BENCHMARK_CAPTURE(lock_after, deleted, Other::deletes)
    ->Arg(20000)->Iterations(12)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lock_after, renamed, Other::renames)
    ->Arg(20000)->Iterations(12)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lock_after, listed_afresh, Other::changes_mode)
    ->Arg(20000)->Iterations(12)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
