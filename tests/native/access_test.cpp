// The natives' register file: every verb over a test memory of its own (no machine), and the
// machine's register file doing the same over the emulated bus.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "native/access.h"
#include "native/emu.h"
#include "native/math.h"
#include "native/records.h"
#include "tests/fixtures/natives_kit.h"

namespace {

// A register file over 64 KB of plain big-endian memory.
struct TestAccess : native::Verbs<TestAccess> {
    uint32_t dr[8] = {}, ar[8] = {};
    uint8_t fx = 0, fn = 0, fz = 0, fv = 0, fc = 0;
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x10000);
    std::vector<uint32_t> calls;
    int passes = 0;

    uint32_t& d(int i) { return dr[i]; }
    uint32_t& a(int i) { return ar[i]; }
    uint8_t& x() { return fx; }
    uint8_t& n() { return fn; }
    uint8_t& z() { return fz; }
    uint8_t& v() { return fv; }
    uint8_t& c() { return fc; }
    uint32_t u8(uint32_t p) { return mem.at(p); }
    uint32_t u16(uint32_t p) { return uint32_t(mem.at(p)) << 8 | mem.at(p + 1); }
    uint32_t u32(uint32_t p) { return u16(p) << 16 | u16(p + 2); }
    void w8(uint32_t p, uint32_t v) { mem.at(p) = uint8_t(v); }
    void w16(uint32_t p, uint32_t v) {
        w8(p, v >> 8);
        w8(p + 1, v);
    }
    void w32(uint32_t p, uint32_t v) {
        w16(p, v >> 16);
        w16(p + 2, v);
    }
    void call(uint32_t addr) { calls.push_back(addr); }
    void pass() { ++passes; }
    void div_zero(const char*) { throw std::runtime_error("division by zero"); }
};
static_assert(native::Access<TestAccess>);

TEST(Access, RegisterVerbsKeepTheBitsAboveTheirSize) {
    TestAccess m;
    m.d(1) = 0x12345678;
    m.set_w(1, 0xFFFF8001);
    EXPECT_EQ(m.d(1), 0x12348001u);
    EXPECT_EQ(m.uw(1), 0x8001u);
    EXPECT_EQ(m.sw(1), -32767);
    m.set_b(1, 0x1FF);
    EXPECT_EQ(m.d(1), 0x123480FFu);
    EXPECT_EQ(m.ub(1), 0xFFu);
    EXPECT_EQ(m.sb(1), -1);
    // MOVEM's numbering: D0..D7, then A0..A7.
    m.a(3) = 0xABC;
    EXPECT_EQ(m.r(11), 0xABCu);
    m.r(2) = 7;
    EXPECT_EQ(m.d(2), 7u);
}

TEST(Access, WordArithmeticByRegisterNumberFollowsTheRegisterKind) {
    TestAccess m;
    // A data register keeps its high word and wraps in the low one; an address register takes
    // the sign-extended word in all 32 bits.
    m.d(3) = 0x1234FFFF;
    m.add_w(3, 2);
    EXPECT_EQ(m.d(3), 0x12340001u);
    m.sub_w(3, 3);
    EXPECT_EQ(m.d(3), 0x1234FFFEu);
    m.a(4) = 0x00010000;
    m.add_w(12, 0xFFFF);  // A4 + (-1)
    EXPECT_EQ(m.a(4), 0x0000FFFFu);
    m.sub_w(12, 0x8000);  // A4 - (-32768)
    EXPECT_EQ(m.a(4), 0x00017FFFu);
    m.add_w(12, 0x12345);  // only the low word counts
    EXPECT_EQ(m.a(4), 0x0001A344u);
    m.d(5) = 0xAAAA5555;
    m.swap(5);
    EXPECT_EQ(m.d(5), 0x5555AAAAu);
}

TEST(Access, ConditionCodeVerbs) {
    TestAccess m;
    m.x() = 1;
    const struct {
        int size;
        uint32_t value;
        uint8_t n, z;
    } cases[] = {{1, 0x180, 1, 0},      {1, 0x100, 0, 1}, {2, 0x18000, 1, 0},   {2, 0x10000, 0, 1},
                 {4, 0x80000000, 1, 0}, {4, 0, 0, 1},     {4, 0x7FFFFFFF, 0, 0}};
    for (const auto& k : cases) {
        m.set_nzvc(1, 1, 1, 1);
        if (k.size == 1) m.set_nz<1>(k.value);
        if (k.size == 2) m.set_nz<2>(k.value);
        if (k.size == 4) m.set_nz<4>(k.value);
        EXPECT_EQ(m.n(), k.n) << k.value;
        EXPECT_EQ(m.z(), k.z) << k.value;
        EXPECT_EQ(m.v(), 0) << k.value;
        EXPECT_EQ(m.c(), 0) << k.value;
        EXPECT_EQ(m.x(), 1) << "X is left alone";
    }
    native::alu68k::Ccr f;
    native::alu68k::sub<2>(0, 1, &f);  // 0 - 1: N, C and X set
    m.x() = 0;
    m.set_flags(f);
    EXPECT_EQ((std::vector<int>{m.x(), m.n(), m.z(), m.v(), m.c()}), (std::vector<int>{1, 1, 0, 0, 1}));
    m.d(0) = 5;
    m.go_on();
    EXPECT_EQ(m.d(0), 0u);
    EXPECT_EQ((std::vector<int>{m.n(), m.z(), m.v(), m.c()}), (std::vector<int>{0, 1, 0, 0}));
    m.end_list();
    EXPECT_EQ(m.d(0), 0xFFFFFFFFu);
    EXPECT_EQ((std::vector<int>{m.n(), m.z(), m.v(), m.c()}), (std::vector<int>{1, 0, 0, 0}));
}

TEST(Access, MemoryFrameAndStackVerbs) {
    TestAccess m;
    m.w32(0x100, 0x8081FFFE);
    EXPECT_EQ(m.s8(0x100), -128);
    EXPECT_EQ(m.s16(0x102), -2);
    EXPECT_EQ(m.s32(0x100), int32_t(0x8081FFFE));
    m.set8(0x100, 0x0F);
    m.clr16(0x102, 0x00FF);
    EXPECT_EQ(m.u32(0x100), 0x8F81FF00u);
    // The frame below A6 of a LINK.
    m.a(6) = 0x200;
    m.set_fw(4, 0xFFF0);
    m.set_fl(12, 0x01020304);
    EXPECT_EQ(m.fp(4), 0x1FCu);
    EXPECT_EQ(m.u16(0x1FC), 0xFFF0u);
    EXPECT_EQ(m.fw(4), 0xFFF0u);
    EXPECT_EQ(m.fsw(4), -16);
    EXPECT_EQ(m.fl(12), 0x01020304u);
    // Pushes go down from A7 and come back in reverse.
    m.a(7) = 0x300;
    m.push32(0xCAFEF00D);
    m.push16(0x1234);
    EXPECT_EQ(m.a(7), 0x2FAu);
    EXPECT_EQ(m.u16(0x2FA), 0x1234u);
    EXPECT_EQ(m.pop16(), 0x1234u);
    EXPECT_EQ(m.pop32(), 0xCAFEF00Du);
    EXPECT_EQ(m.a(7), 0x300u);
}

TEST(Access, TypedVariablesKeepTheirWidthAndSign) {
    TestAccess m;
    constexpr native::game::Var<int8_t> sbyte{0x10};
    constexpr native::game::Var<uint8_t> ubyte{0x11};
    constexpr native::game::Var<int16_t> sword{0x12};
    constexpr native::game::Var<uint16_t> uword{0x14};
    constexpr native::game::Var<int32_t> slong{0x18};
    m.w32(0x10, 0xFFFFFFFF);
    m.w32(0x14, 0xFFFFFFFF);
    m.w32(0x18, 0xFFFFFFFF);
    m.w32(0x1C, 0xEEEEEEEE);
    EXPECT_EQ(m.get(sbyte), -1);
    EXPECT_EQ(m.get(ubyte), 255);
    EXPECT_EQ(m.get(sword), -1);
    EXPECT_EQ(m.get(uword), 65535);
    EXPECT_EQ(m.get(slong), -1);
    m.set(sword, -2);
    m.set(ubyte, 0x7F);
    m.set(slong, 0x12345678);
    EXPECT_EQ(m.u32(0x10), 0xFF7FFFFEu);  // a word and a byte written, nothing beside them
    EXPECT_EQ(m.u32(0x18), 0x12345678u);
    EXPECT_EQ(m.u32(0x1C), 0xEEEEEEEEu);
    // Tools holding a bus read and write the same variables.
    struct Bus {
        TestAccess& m;
        uint32_t read8(uint32_t p) { return m.u8(p); }
        uint32_t read16(uint32_t p) { return m.u16(p); }
        uint32_t read32(uint32_t p) { return m.u32(p); }
        void write8(uint32_t p, uint8_t v) { m.w8(p, v); }
        void write16(uint32_t p, uint16_t v) { m.w16(p, v); }
        void write32(uint32_t p, uint32_t v) { m.w32(p, v); }
    } bus{m};
    EXPECT_EQ(native::game::get(bus, sword), -2);
    native::game::set(bus, uword, 0x8000);
    EXPECT_EQ(m.get(uword), 0x8000);
    // ... and read memory with the natives' verbs over that bus alone.
    native::BusView view{bus};
    EXPECT_EQ(view.get(sbyte), -1);
    EXPECT_EQ(view.get(uword), 0x8000);
    EXPECT_EQ(view.s16(0x12), -2);
    EXPECT_EQ(view.s8(0x11), 0x7F);
    EXPECT_EQ(view.s32(0x1C), int32_t(0xEEEEEEEE));
    view.clr_bits(uword, 0x8000);
    view.set_bits(ubyte, 0x80);
    EXPECT_EQ(m.u32(0x14), 0x0000FFFFu);
    EXPECT_EQ(m.u8(0x11), 0xFFu);
    EXPECT_EQ(m.u8(0x10), 0xFFu);  // the byte beside it untouched
}

TEST(Access, TheMachinesRegisterFileWorksOnTheEmulatedBus) {
    natives_kit::Kit kit;
    native::Emu m;
    m.d(2) = 0xAAAA0000;
    m.set_w(2, 0x1234);
    EXPECT_EQ(kit.m.cpu.d[2], 0xAAAA1234u);
    m.w16(0x1000000 + 0x4000, 0xBEEF);  // a 24-bit bus: the address wraps
    EXPECT_EQ(kit.m.read16(0x4000), 0xBEEF);
    m.n() = 1;
    EXPECT_EQ(kit.m.cpu.n, 1);
    constexpr native::game::Var<int16_t> word{0x4000};
    EXPECT_EQ(m.get(word), int16_t(0xBEEF));
}

// The records of the current and the viewed object and the sine table's words, read by the
// natives of several families: the word offsets count signed.
TEST(Access, SharedGameReadsTakeTheirWordOffsetsSigned) {
    natives_kit::Kit kit;
    native::Emu m;
    namespace g = native::game;
    m.set(g::current_object_offset, 3 * 512);
    m.set(g::view_object_offset, -512);
    EXPECT_EQ(native::obj::current_record(m), g::object_table + 3 * 512);
    EXPECT_EQ(native::obj::viewed_record(m), g::object_table - 512);
    m.w16(g::sine_table - 2, 0x1111);
    m.w16(g::sine_table + 2, 0x2222);
    EXPECT_EQ(native::sine_at(m, 2), 0x2222u);
    EXPECT_EQ(native::sine_at(m, -2), 0x1111u);
    EXPECT_EQ(native::sine_at(m, 0x10002), 0x2222u);  // the offset is a word
}

}  // namespace
