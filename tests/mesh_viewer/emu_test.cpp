// The model environment: bounds of the model memory, the handler table, calls and division.
#include <gtest/gtest.h>

#include "mesh_viewer/emu.h"
#include "native/game.h"
#include "native/model_ops.h"

namespace emu = mesh_viewer::emu;
namespace g = native::game;

namespace {

// Gives each test 0x100 zeroed bytes of model memory, so the valid addresses run from 0 to 0xFF.
struct EnvTest : ::testing::Test {
    emu::Env env;
    void SetUp() override {
        env.mem.assign(0x100, 0);
        emu::set_env(&env);
    }
    // The environment is a member of the fixture and dies with it, so the installed pointer must
    // be cleared first.
    void TearDown() override { emu::set_env(nullptr); }
};

// Runs f and returns the message of the DecodeError it throws, or an empty string when it
// finishes. Other exceptions pass through and fail the test.
std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const emu::DecodeError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST_F(EnvTest, AccessesAreBoundedByTheModelMemoryWithoutWrapping) {
    emu::EnvAccess m;
    const std::string outside = "access outside model memory";
    EXPECT_EQ(failure([&] { m.u16(0xFF); }), outside);
    EXPECT_EQ(failure([&] { m.u16(0xFE); }), "");
    EXPECT_EQ(failure([&] { m.u8(0xFF); }), "");
    EXPECT_EQ(failure([&] { m.u8(0x100); }), outside);
    // An address whose low 24 bits lie inside is still outside.
    EXPECT_EQ(failure([&] { m.u8(0x01000010); }), outside);
    // The end of this long, 0xFFFFFFFE + 4, wraps to 2 in 32 bits, so a bounds check on the
    // wrapped sum would let it pass.
    EXPECT_EQ(failure([&] { m.u32(0xFFFFFFFE); }), outside);
    // A long write at size - 2: the high word lands, then the low word fails.
    EXPECT_EQ(failure([&] { m.w32(0xFE, 0x12345678); }), outside);
    EXPECT_EQ(env.mem[0xFE], 0x12);
    EXPECT_EQ(env.mem[0xFF], 0x34);
    m.w32(0x10, 0xCAFEF00D);
    EXPECT_EQ(m.u32(0x10), 0xCAFEF00Du);
    // The long lies high byte first as CA FE F0 0D from 0x10, so the word at 0x11 is FE F0.
    EXPECT_EQ(m.u16(0x11), 0xFEF0u);  // no alignment rule
}

TEST_F(EnvTest, NoEnvironmentFailsAtTheFirstAccess) {
    emu::set_env(nullptr);
    EXPECT_EQ(failure([] { emu::env(); }), "no model environment");
    // The table lookup needs no environment; the handler fails once it runs.
    EXPECT_EQ(failure([] { emu::op_at(0x33B5C)(); }), "no model environment");
    EXPECT_EQ(failure([] { emu::at(0, 1); }), "no model environment");
}

TEST_F(EnvTest, TheHandlerTableFindsHandlersByAddressOnly) {
    ASSERT_NE(emu::op_at(0x32FFA), nullptr);
    EXPECT_EQ(emu::op_at(0x346A8), nullptr);
    EXPECT_EQ(emu::op_at(0), nullptr);
    EXPECT_EQ(emu::kOps.front().addr, 0x32FFAu);
    for (size_t i = 1; i < emu::kOps.size(); ++i) EXPECT_NE(emu::kOps[i].addr, emu::kOps[i - 1].addr);

    // A start value that neither handler leaves behind, so the result must have been written. The
    // flags are N in ccr[0] and Z in ccr[1]: -1 sets N alone, 0 sets Z alone.
    env.d[0] = 0x1234;
    emu::op_at(0x33B5C)();  // end of list
    EXPECT_EQ(env.d[0], 0xFFFFFFFFu);
    EXPECT_EQ(env.ccr[0], 1);
    EXPECT_EQ(env.ccr[1], 0);
    emu::op_at(0x335B0)();  // no operation
    EXPECT_EQ(env.d[0], 0u);
    EXPECT_EQ(env.ccr[0], 0);
    EXPECT_EQ(env.ccr[1], 1);
}

TEST_F(EnvTest, ACallReachesOnlyTheHook) {
    env.d[3] = 7;
    env.a[7] = 0x80;
    // A real subroutine call would push a return address below 0x80; the snapshot and the check of
    // A7 show that nothing is pushed here.
    const std::vector<uint8_t> before = env.mem;
    emu::call_c(g::polygon_38c0a);  // empty hook: nothing at all
    EXPECT_EQ(env.mem, before);
    EXPECT_EQ(env.a[7], 0x80u);
    std::vector<uint32_t> seen;
    env.call_hook = [&](uint32_t a) { seen.push_back(a); };
    emu::call_c(g::line_43a56, {1, 2});
    EXPECT_EQ(seen, std::vector<uint32_t>{g::line_43a56});
    EXPECT_EQ(env.d[3], 7u);
}

TEST_F(EnvTest, ADivisionByZeroLogsThePcAndAborts) {
    emu::EnvAccess m;
    // The dividend must survive the failed division, and then serves the valid one.
    env.d[1] = 100;
    testing::internal::CaptureStderr();
    EXPECT_EQ(failure([&] { native::model::divsw(m, 1, 0); }), "abort");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "native ops: division by zero at 000000\n");
    EXPECT_EQ(env.d[1], 100u);
    native::model::divsw(m, 1, 7);
    // 100 / 7 is 14 with remainder 2: the quotient goes to the low word and the remainder to the
    // high word, giving 0x0002000E.
    EXPECT_EQ(env.d[1], (2u << 16) | 14u);
}
