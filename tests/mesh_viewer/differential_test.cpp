// Every model handler of the mesh viewer's table against the machine's registered native at the
// same address, from the same random registers, flags and memory, with the routines they call
// stubbed alike (an RTS on the machine, nothing at all in the model environment). Registers,
// flags and memory must come out equal. A state in which the model environment faults (an
// address outside its memory, a zero divisor) is one of their allowed differences and is not
// compared.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "mesh_viewer/emu.h"
#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/natives_kit.h"

namespace emu = mesh_viewer::emu;
namespace g = native::game;

namespace {

constexpr uint32_t kMemory = 0x70000;
// The handlers' stack; the machine pushes return addresses below it, so these bytes differ.
constexpr uint32_t kStack = 0x6FF00, kStackLow = 0x6FE00;
// Compared: from the handler code to the stack.
constexpr uint32_t kCompareFrom = 0x30000;
// Filled at random for each state: the handlers' tables and the game's buffers and variables.
constexpr uint32_t kRandomRanges[][2] = {{0x33400, 0x36200}, {0x42F00, 0x43000}, {0x58000, 0x68000}};
// The operand stream of each state.
constexpr uint32_t kOperands = 0x5F000;
// Every routine a handler calls.
constexpr uint32_t kCalled[] = {
    g::polygon_38c0a,      g::polygon_38c0c,      g::line_43a56,    g::line_noclip_4397c,       g::project_4389c,
    g::project_438a0,      g::project_438a8,      g::project_438ac, g::project_438b0,           g::project_438b4,
    g::project_body_438b6, g::op_test_32ad2,      g::hypot_308cc,   g::scale_vector_regs_39cb6, g::detail_41666,
    g::mesh_test_33fda,    g::record_detail_41866};

std::map<uint32_t, void (*)()> g_natives;

// A thousand states per handler; a quarter of them under the sanitizers, which run it ten times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kStates = 250;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kStates = 250;
#else
constexpr int kStates = 1000;
#endif
#else
constexpr int kStates = 1000;
#endif

}  // namespace

TEST(Differential, EveryHandlerMatchesTheMachinesNative) {
    natives_kit::Kit kit;
    amiga::Machine& m = kit.m;
    g_natives.clear();
    native::for_each([](const native::Def& d) { g_natives[d.addr] = d.fn; });
    ASSERT_EQ(emu::kOps.size(), 85u);

    emu::Env env;
    env.mem.assign(kMemory, 0);
    std::mt19937 rng(12345);
    // Writes the same bytes into the machine's RAM and the model memory.
    auto put = [&](uint32_t a, const uint8_t* bytes, size_t n) {
        std::memcpy(m.ram + a, bytes, n);
        std::memcpy(env.mem.data() + a, bytes, n);
    };
    std::vector<uint8_t> noise;
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto fast = [&seed] {  // splitmix64: the memory fill is most of the test's time
        uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    auto fill = [&](bool pointers) {
        for (const auto& r : kRandomRanges) {
            noise.resize(r[1] - r[0]);
            for (size_t i = 0; i < noise.size(); i += 8) {
                // Half the states hold longs that point into the buffers, so that handlers following
                // them stay inside memory; the rest are noise.
                uint64_t v = fast();
                if (pointers) v = (v & 0x0000FFFE0000FFFEull) | 0x0005800000058000ull;
                for (int k = 0; k < 8; ++k) noise[i + size_t(k)] = uint8_t(v >> (56 - 8 * k));
            }
            put(r[0], noise.data(), noise.size());
        }
        // The operands: small words, as counts and vertex offsets are in real model programs (the
        // nested count loops of some handlers would otherwise run for billions of passes).
        noise.resize(0x400);
        for (size_t i = 0; i < noise.size(); i += 2) {
            noise[i] = 0;
            noise[i + 1] = uint8_t(rng() % 48);
        }
        put(kOperands, noise.data(), noise.size());
        // The mesh pointer lies off the long grid of the pointer fill.
        const uint32_t mesh = 0x00058000u + (rng() & 0xFFFEu);
        const uint8_t mesh_bytes[4] = {0, uint8_t(mesh >> 16), uint8_t(mesh >> 8), uint8_t(mesh)};
        put(g::model_mesh.addr, mesh_bytes, 4);
        const uint8_t rts[2] = {0x4E, 0x75};
        for (uint32_t a : kCalled) put(a, rts, 2);
    };
    for (uint32_t a : kCalled) kit.rts(a);
    std::memcpy(env.mem.data(), m.ram, kMemory);
    emu::set_env(&env);
    int compared_total = 0;
    for (const emu::OpRow& row : emu::kOps) {
        SCOPED_TRACE(testing::Message() << std::hex << row.addr);
        ASSERT_TRUE(g_natives.count(row.addr)) << "no native registered";
        void (*native_fn)() = g_natives[row.addr];
        int compared = 0, failures = 0;
        const int states = kStates;
        for (int state = 0; state < states && failures < 3; ++state) {
            fill(state % 2 == 0);
            uint32_t d[8], a[8];
            for (uint32_t& r : d) r = rng();
            for (int i = 0; i < 8; ++i) a[i] = 0x58000u + (rng() & 0xFFFEu);
            a[7] = kStack;
            a[6] = 0x60000u + (rng() & 0x3FFEu);
            a[2] = kOperands + (rng() & 0xFEu);
            const uint8_t flags[4] = {uint8_t(rng() & 1), uint8_t(rng() & 1), uint8_t(rng() & 1), uint8_t(rng() & 1)};
            std::memcpy(env.d, d, sizeof d);
            std::memcpy(env.a, a, sizeof a);
            std::memcpy(env.ccr, flags, sizeof flags);
            testing::internal::CaptureStderr();
            bool faulted = false;
            try {
                row.fn();
            } catch (const emu::DecodeError&) {
                faulted = true;
            }
            testing::internal::GetCapturedStderr();
            if (faulted) {
                // What the run wrote before its fault stays in the model memory only.
                std::memcpy(env.mem.data(), m.ram, kMemory);
                continue;
            }

            std::memcpy(m.cpu.d, d, sizeof d);
            std::memcpy(m.cpu.a, a, sizeof a);
            m.cpu.n = flags[0];
            m.cpu.z = flags[1];
            m.cpu.v = flags[2];
            m.cpu.c = flags[3];
            native_fn();
            ++compared;
            bool same = true;
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(env.d[i], m.cpu.d[i]) << "D" << i << " state " << state;
                EXPECT_EQ(env.a[i], m.cpu.a[i]) << "A" << i << " state " << state;
                same = same && env.d[i] == m.cpu.d[i] && env.a[i] == m.cpu.a[i];
            }
            const uint8_t cpu_flags[4] = {uint8_t(m.cpu.n != 0), uint8_t(m.cpu.z != 0), uint8_t(m.cpu.v != 0),
                                          uint8_t(m.cpu.c != 0)};
            EXPECT_EQ(std::memcmp(env.ccr, cpu_flags, 4), 0) << "flags, state " << state;
            same = same && std::memcmp(env.ccr, cpu_flags, 4) == 0;
            const bool low =
                std::memcmp(env.mem.data() + kCompareFrom, m.ram + kCompareFrom, kStackLow - kCompareFrom) == 0;
            const bool high = std::memcmp(env.mem.data() + kStack, m.ram + kStack, kMemory - kStack) == 0;
            if (!low || !high) {
                for (uint32_t x = kCompareFrom; x < kMemory; ++x)
                    if ((x < kStackLow || x >= kStack) && env.mem[x] != m.ram[x]) {
                        ADD_FAILURE() << "memory differs first at " << std::hex << x << ", state " << std::dec << state;
                        break;
                    }
            }
            if (!same || !low || !high) {
                ++failures;
                std::memcpy(env.mem.data(), m.ram, kMemory);
            }
            // The machine's return addresses below the stack: the model memory keeps its own.
            std::memcpy(env.mem.data() + kStackLow, m.ram + kStackLow, kStack - kStackLow);
        }
        EXPECT_GE(compared, states / 20) << "too few states ran without a fault to compare";
        compared_total += compared;
    }
    emu::set_env(nullptr);
    RecordProperty("compared", compared_total);
}
