// Save states at the bounds of what a run holds, on a booted machine over a temporary save folder:
// a load of a state in which every list of the operating system holds as many entries as a run
// may (the interrupt servers, the device requests, the event queues, the input handlers, the
// copper lists and their colour moves, the open files and the locks); a load of one whose every
// string is as long as a run keeps and whose free memory is in as many blocks as RAM holds, and
// an AllocMem beside those blocks; and one raster line with as many timer requests as a run may
// hold, all due, or a frame's lines with none of them due.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <cstdio>
#include <filesystem>

#include "amiga/hle.h"
#include "amiga/lvo.h"
#include "amiga/os_layout.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/state_bytes.h"

namespace {

using amiga::Hle;
using namespace amiga::os;

// n distinct addresses from `base`, two bytes apart.
template <class List>
void hold(List& list, size_t n, uint32_t base) {
    list.clear();
    for (uint32_t i = 0; i < n; ++i) list.push_back(base + 2 * i);
}

void BM_LoadStateAtEveryBound(benchmark::State& state) {
    fixtures::TempDir root;
    auto m = kit::booted();
    m->save_dir = root.path();
    fixtures::write_bytes(root.file("in.dat"), std::vector<uint8_t>(10, 'x'));
    Hle& h = *m->hle;
    for (std::vector<uint32_t>& chain : h.servers) hold(chain, Hle::kMaxServers, 0x40000);
    // A request is pending once, on one device.
    hold(h.kbd_reads, Hle::kMaxReads, 0x100000);
    hold(h.gameport_reads, Hle::kMaxReads, 0x200000);
    for (uint32_t i = 0; i < Hle::kMaxTimerReqs; ++i) h.timer_reqs.push_back({0x300000 + 2 * i, 1ull << 40});
    for (uint32_t i = 0; i < Hle::kKeyQueueMax; ++i) h.key_queue.push_back({uint8_t(i), true, 0});
    h.fire_queue.assign(Hle::kFireQueueMax, true);
    hold(h.input_handlers, Hle::kMaxHandlers, 0x500000);
    for (uint32_t i = 0; i < Hle::kMaxCopperLists; ++i) h.copper_lists.insert(0x100000 + Hle::kCopperListBytes * i);
    for (uint32_t i = 0; i < Hle::kMaxColorMoveLists; ++i) {
        std::vector<uint32_t>& moves = h.color_moves[0x600000 + 16 * i];
        for (uint32_t k = 0; k < Hle::kMaxColorMoves; ++k) moves.push_back(0x100000 + 4 * k);
    }
    while (h.files.size() < Hle::kMaxOpenFiles)
        if (h.dos_open("df0:in.dat", kModeOldFile) == 0) return state.SkipWithError("cannot open the files");
    while (h.locks.size() < Hle::kMaxLocks) h.locks[h.next_handle++] = root.file("in.dat");
    const std::string slot = root.file("slot.state");
    if (!m->save_state_now(slot)) return state.SkipWithError(m->status.c_str());
    auto into = kit::booted();
    into->save_dir = root.path();
    for (auto _ : state) {
        if (!into->load_state_now(slot)) return state.SkipWithError(into->status.c_str());
    }
    state.counters["state_bytes"] = double(fixtures::read_bytes(slot).value_or(std::vector<uint8_t>{}).size());
    state.SetLabel("every list at its bound");
}
BENCHMARK(BM_LoadStateAtEveryBound)->Unit(benchmark::kMillisecond);

// A state of a booted machine whose every string is as long as a run keeps it: as many open files
// and locks as a run may hold, all on one file whose host path is as long as the host's calls
// take, each file under the longest name dos reads; its free memory in 8-byte blocks one byte
// apart, the most RAM holds.
struct LongestStrings {
    fixtures::TempDir root;
    std::string slot = root.file("slot.state");
    std::string why;

    LongestStrings() {
        auto m = kit::booted();
        m->save_dir = root.path();
        const std::string file = fixtures::path_below(root.path(), Hle::kMaxHostPath - 2) + "/f";
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        fixtures::write_bytes(file, std::vector<uint8_t>(10, 'x'));
        Hle& h = *m->hle;
        for (size_t i = 0; i < Hle::kMaxOpenFiles; ++i) {
            Hle::File& f = h.files[h.next_handle++];
            f.host = file;
            f.name = fixtures::path_below("df0:held", Hle::kMaxNameLength - 4) + std::to_string(1000 + i);
            f.home = Hle::Home::save;
            f.fp = std::fopen(file.c_str(), "rb");
        }
        while (h.locks.size() < Hle::kMaxLocks) h.locks[h.next_handle++] = file;
        const auto [start, size] = *m->free_list.begin();
        m->alloc(size, false);
        for (uint64_t at = start; at + 8 <= amiga::Machine::kRamSize; at += 9) m->free(uint32_t(at), 8);
        if (!m->save_state_now(slot)) why = m->status;
    }
};

void BM_LoadStateAtEveryStringBound(benchmark::State& state) {
    LongestStrings s;
    if (!s.why.empty()) return state.SkipWithError(s.why.c_str());
    auto into = kit::booted();
    into->save_dir = s.root.path();
    for (auto _ : state) {
        if (!into->load_state_now(s.slot)) return state.SkipWithError(into->status.c_str());
    }
    state.counters["free_blocks"] = double(into->free_list.size());
    state.SetLabel("every string at its bound, the free memory in as many blocks as RAM holds");
}
BENCHMARK(BM_LoadStateAtEveryStringBound)->Unit(benchmark::kMillisecond);

void BM_AllocMemBesideTheMostFreeBlocks(benchmark::State& state) {
    LongestStrings s;
    if (!s.why.empty()) return state.SkipWithError(s.why.c_str());
    auto into = kit::booted();
    into->save_dir = s.root.path();
    if (!into->load_state_now(s.slot)) return state.SkipWithError(into->status.c_str());
    // No block holds 16 bytes: the allocator looks at every one.
    for (auto _ : state) {
        into->cpu.d[0] = 16;
        into->cpu.d[1] = 0;
        into->hle->exec(amiga::lvo::exec::kAllocMem);
        if (into->cpu.d[0] != 0) return state.SkipWithError("a block of 16 bytes was found");
    }
    state.SetLabel("an AllocMem that no block of the loaded state holds, beside all of them");
}
BENCHMARK(BM_AllocMemBesideTheMostFreeBlocks)->Unit(benchmark::kMillisecond);

// A machine with as many timer requests as a run may hold, each replied to one port, due at
// `deadline`. The requests lie 32 bytes apart, overlapping by their times, which are not read.
struct Timers {
    std::unique_ptr<amiga::Machine> m = kit::booted();
    static constexpr uint32_t kPort = kit::kData, kFirst = 0x100000;

    void fill(uint64_t deadline) {
        Hle& h = *m->hle;
        h.new_list(kPort + kMpMsgList);
        h.timer_reqs.clear();
        for (uint32_t i = 0; i < Hle::kMaxTimerReqs; ++i) {
            const uint32_t req = kFirst + 32 * i;
            m->write32(req + kMnReplyPort, kPort);
            h.timer_reqs.push_back({req, deadline});
        }
        // Made by hand: the pump looks at them at its next line.
        h.timer_due = 0;
    }
};

void BM_TimerLineAllDue(benchmark::State& state) {
    Timers t;
    for (auto _ : state) {
        state.PauseTiming();
        t.fill(0);
        state.ResumeTiming();
        t.m->idle_lines(1);
    }
    if (!t.m->hle->timer_reqs.empty()) state.SkipWithError("requests left pending");
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Hle::kMaxTimerReqs));
    state.SetLabel("one line completing every timer request a run may hold");
}
BENCHMARK(BM_TimerLineAllDue)->Unit(benchmark::kMillisecond);

void BM_TimerFrameNoneDue(benchmark::State& state) {
    Timers t;
    t.fill(uint64_t(1) << 40);
    for (auto _ : state) t.m->idle_lines(amiga::Machine::kLinesPerFrame);
    if (t.m->hle->timer_reqs.size() != Hle::kMaxTimerReqs) state.SkipWithError("a request completed");
    state.SetLabel("one frame's lines beside every timer request a run may hold, none due");
}
BENCHMARK(BM_TimerFrameNoneDue)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
