// Runs every recorded single-instruction vector of the real chip through the interpreter
// and compares the registers, SR, PC and the listed memory. Vectors that take an address
// error are skipped (this processor has none); every other difference must either be a
// listed deliberate difference below or fail the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "m68k/cpu.h"
#include "tests/fixtures/flat_bus.h"
#include "vector_file.h"

namespace {

namespace fs = std::filesystem;
using m68k_test::Vector;
using m68k_test::VectorState;

const fs::path kVectorDir = fs::path(VORN_SHARED_DIR) / "m68000-tests" / "v1";

// The whole 24-bit space as RAM; the one word access that crosses the top wraps to 0.
using FullBus = fixtures::FlatBus;

// What the interpreter produced, in the vector's register order.
struct Outcome {
    uint32_t regs[19];
    std::vector<std::pair<uint32_t, uint16_t>> ram;  // the final state's addresses, our words
};

Outcome run_vector(FullBus& bus, const Vector& v) {
    for (const auto& [addr, word] : v.initial.ram) bus.put(addr, word);
    m68k::Cpu cpu;
    cpu.bus = &bus;
    const VectorState& in = v.initial;
    for (int i = 0; i < 8; ++i) cpu.d[i] = in.d(i);
    for (int i = 0; i < 7; ++i) cpu.a[i] = in.a(i);
    const uint16_t sr = in.sr();
    cpu.s = (sr >> 13) & 1;
    cpu.a[7] = cpu.s ? in.ssp() : in.usp();
    cpu.alt_sp = cpu.s ? in.usp() : in.ssp();
    cpu.set_sr(sr);        // same S: no exchange
    cpu.pc = in.pc() - 4;  // the recorded PC is past the two prefetched words
    cpu.step();

    Outcome out;
    for (int i = 0; i < 8; ++i) out.regs[i] = cpu.d[i];
    for (int i = 0; i < 7; ++i) out.regs[8 + i] = cpu.a[i];
    out.regs[15] = cpu.s ? cpu.alt_sp : cpu.a[7];
    out.regs[16] = cpu.s ? cpu.a[7] : cpu.alt_sp;
    out.regs[17] = cpu.sr();
    out.regs[18] = cpu.pc + 4;
    for (const auto& [addr, word] : v.final.ram) out.ram.emplace_back(addr, bus.word(addr));
    // Leave the bus clean for the next vector.
    for (const auto& [addr, word] : v.initial.ram) bus.put(addr, 0);
    for (const auto& [addr, word] : v.final.ram) bus.put(addr, 0);
    return out;
}

uint16_t opcode_of(const Vector& v) {
    for (const auto& [addr, word] : v.initial.ram)
        if (addr == v.initial.pc() - 4) return word;
    return 0;
}

// ---- Deliberate differences ----
// A row excuses a mismatch when the family matches, the condition holds and every
// differing field lies within what the row names.
struct Allowance {
    // SR bits whose value may differ, both in SR and in the SR word of an exception frame.
    uint16_t sr_bits = 0;
    // Our PC is this much past the recorded PC minus 4.
    uint32_t pc_delta = 0;
    // Our active stack pointer is this much above the chip's.
    uint32_t sp_delta = 0;
};

struct Difference {
    const char* family;
    const char* condition;
    std::function<bool(const Vector&, uint16_t op)> applies;
    Allowance allow;
    const char* reason;
};

const std::vector<Difference>& differences() {
    static const std::vector<Difference> table = {
        {"STOP",
         "STOP in supervisor mode",
         [](const Vector& v, uint16_t) { return (v.initial.sr() & 0x2000) != 0; },
         {0, 4, 0},
         "the chip halts before refetching, so its recorded PC is the address after STOP, not 4 past it"},
    };
    return table;
}

const char* kRegNames[19] = {"D0", "D1", "D2", "D3", "D4", "D5",  "D6",  "D7", "A0", "A1",
                             "A2", "A3", "A4", "A5", "A6", "USP", "SSP", "SR", "PC"};

// Describes every difference between the outcome and the recorded final state, after
// the allowance is applied; empty when they agree.
std::string compare(const Vector& v, const Outcome& out, const Allowance& allow) {
    std::string diff;
    char buf[128];
    const VectorState& fin = v.final;
    for (int i = 0; i < 19; ++i) {
        uint32_t want = fin.regs[i], got = out.regs[i];
        if (i == 17) {
            want &= ~uint32_t(allow.sr_bits);
            got &= ~uint32_t(allow.sr_bits);
        }
        if (i == 18) got -= allow.pc_delta;
        if (i == (fin.sr() & 0x2000 ? 16 : 15)) got -= allow.sp_delta;
        if (want != got) {
            std::snprintf(buf, sizeof buf, " %s=%08x(want %08x)", kRegNames[i], out.regs[i], fin.regs[i]);
            diff += buf;
        }
    }
    // The SR word of an exception frame sits at the final supervisor stack pointer.
    const uint32_t frame_sr = fin.ssp() & 0xFFFFFF;
    for (size_t k = 0; k < fin.ram.size(); ++k) {
        uint16_t want = fin.ram[k].second, got = out.ram[k].second;
        if (allow.sr_bits && fin.ram[k].first == frame_sr) {
            want &= ~allow.sr_bits;
            got &= ~allow.sr_bits;
        }
        if (want != got) {
            std::snprintf(buf, sizeof buf, " [%06x]=%04x(want %04x)", fin.ram[k].first, out.ram[k].second,
                          fin.ram[k].second);
            diff += buf;
        }
    }
    return diff;
}

std::vector<std::string> families() {
    std::vector<std::string> names;
    std::error_code ec;
    if (fs::is_directory(kVectorDir, ec)) {
        for (const auto& e : fs::directory_iterator(kVectorDir, ec)) {
            const std::string f = e.path().filename().string();
            const std::string suffix = ".json.bin";
            if (f.size() > suffix.size() && f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(f.substr(0, f.size() - suffix.size()));
        }
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) names.push_back("absent");
    return names;
}

class Oracle : public ::testing::TestWithParam<std::string> {};

TEST_P(Oracle, MatchesRealChip) {
    const std::string family = GetParam();
    if (family == "absent") GTEST_SKIP() << "real-chip vectors not found in " << kVectorDir << " (set VORN_SHARED_DIR)";
    std::vector<Vector> vectors;
    std::string error;
    ASSERT_TRUE(m68k_test::read_vector_file((kVectorDir / (family + ".json.bin")).string(), vectors, error)) << error;
    ASSERT_FALSE(vectors.empty());

    FullBus bus(FullBus::kSpace);
    int passed = 0, skipped = 0, excused = 0, failed = 0;
    std::map<const Difference*, int> used;
    for (const Vector& v : vectors) {
        if (v.address_error) {
            ++skipped;
            continue;
        }
        const Outcome out = run_vector(bus, v);
        std::string diff = compare(v, out, Allowance{});
        if (diff.empty()) {
            ++passed;
            continue;
        }
        const uint16_t op = opcode_of(v);
        const Difference* why = nullptr;
        for (const Difference& d : differences()) {
            if (family != d.family || !d.applies(v, op)) continue;
            if (compare(v, out, d.allow).empty()) {
                why = &d;
                break;
            }
        }
        if (why) {
            ++excused;
            ++used[why];
            continue;
        }
        if (++failed <= 8) {
            char sr[64];
            std::snprintf(sr, sizeof sr, " (initial SR %04x)", v.initial.sr());
            ADD_FAILURE() << family << " \"" << v.name << "\"" << sr << ":" << diff;
        }
    }
    std::printf("[ oracle   ] %-16s %4d passed, %4d deliberate differences, %4d address-error skipped, %d failed\n",
                family.c_str(), passed, excused, skipped, failed);
    for (const auto& [d, count] : used) std::printf("[ oracle   ]   %d x %s: %s\n", count, d->condition, d->reason);
    EXPECT_EQ(failed, 0) << family << ": " << failed << " unexplained mismatches";
}

INSTANTIATE_TEST_SUITE_P(Families, Oracle, ::testing::ValuesIn(families()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

}  // namespace
