// Chip-set registers through the bus: the record's layout and initial values, register reads and
// writes, byte accesses, the CIA ports, input entry points and interrupt control.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "amiga/custom.h"
#include "amiga/machine.h"

namespace {

using amiga::Machine;
using namespace amiga::custom;

// Gives each test a fresh machine and short names for bus reads. The tests set state directly in
// the chip record or through register writes, then read it back by the other route, so that
// address decoding, masking and the stored fields are checked against each other. Beam position
// has no setter: a test places it by moving line_start back from the processor's current cycle
// count.
class ChipsetTest : public ::testing::Test {
protected:
    Machine m;
    uint16_t rd16(uint32_t a) { return m.read16(a); }
    uint8_t rd8(uint32_t a) { return m.read8(a); }
};

// Little-endian field at a byte offset of the stored record.
uint32_t field(const Machine::ChipState& s, size_t offset, int width) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&s) + offset;
    uint32_t v = 0;
    // Goes from the highest byte down, so the byte at the lowest address ends up least
    // significant: 0x81 followed by 0x2C gives 0x2C81. The width may be at most 4, the size of the
    // result.
    for (int i = width - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Compares raw bytes and not named fields, so a member that is moved, added or resized shows up
// even when the code using it still compiles.
TEST(ChipStateTest, InitialRecordBytes) {
    const Machine::ChipState s = Machine::initial_chip_state();
    struct {
        size_t offset;
        int width;
        uint32_t value;
    } const nonzero[] = {{626, 2, 0x2C81}, {628, 2, 0xF4C1}, {630, 2, 0x0038}, {632, 2, 0x00D0},
                         {654, 2, 0xFFFF}, {656, 2, 0xFFFF}, {690, 1, 1}};
    // Marks the bytes accounted for by the table, so that the loop below can demand zero for the
    // rest, gaps between fields included.
    size_t covered[sizeof s] = {};
    for (const auto& f : nonzero) {
        EXPECT_EQ(field(s, f.offset, f.width), f.value) << "offset " << f.offset;
        for (int i = 0; i < f.width; ++i) covered[f.offset + i] = 1;
    }
    // Every other byte, reserved ones included, is zero.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&s);
    for (size_t i = 0; i < sizeof s; ++i) {
        if (!covered[i]) {
            EXPECT_EQ(raw[i], 0) << "byte " << i;
        }
    }

    Machine m;
    // A newly built machine must start with the same bytes, not merely equal fields, so padding
    // counts here too.
    EXPECT_EQ(std::memcmp(&m.chip, &s, sizeof s), 0);
}

TEST(ChipStateTest, FieldsLandAtTheirStoredOffsets) {
    Machine m;
    Machine::ChipState& s = m.chip;
    // The raw copies of the 256 register words fill the first 512 bytes, so register 0x1FE is
    // stored at byte 0x1FE and the decoded fields start at 512. Each audio channel takes 40 bytes
    // from 696 on. The expected values are those after decoding: 0x8210 is stored as 0x0210,
    // because bit 15 only selects setting.
    struct {
        std::function<void()> set;
        size_t offset;
        int width;
        uint32_t value;
    } const cases[] = {
        {[&] { m.custom_write(kNoop, 0xBEEF); }, 0x1FE, 2, 0xBEEF},
        {[&] { m.custom_write(kDmacon, 0x8210); }, 512, 2, 0x0210},
        {[&] { m.custom_write(kIntena, 0x8004); }, 514, 2, 0x0004},
        {[&] { m.custom_write(kAdkcon, 0x8123); }, 518, 2, 0x0123},
        {[&] {
             m.custom_write(kCop2lch, 0x0012);
             m.custom_write(kCop2lcl, 0x3456);
         },
         524, 4, 0x123456},
        {[&] {
             // The two halves of a pointer are written separately and join into one long: 0x0007
             // and 0x8888 give 0x78888.
             m.custom_write(bplpth(5), 0x0007);
             m.custom_write(bplpth(5) + 2, 0x8888);
         },
         528 + 5 * 4, 4, 0x78888},
        {[&] { m.custom_write(color(31), 0x0ABC); }, 552 + 31 * 2, 2, 0x0ABC},
        {[&] { m.custom_write(kBpl2mod, 0xFFF0); }, 624, 2, 0xFFF0},
        {[&] { m.custom_write(kDdfstop, 0x00A5); }, 632, 2, 0x00A4},
        {[&] { m.custom_write(kBltalwm, 0x1234); }, 656, 2, 0x1234},
        {[&] {
             m.custom_write(kBltdpth, 0x0001);
             m.custom_write(kBltdptl, 0x0002);
         },
         672, 4, 0x10002},
        {[&] { m.custom_write(kBltdmod, 0x0102); }, 682, 2, 0x0102},
        {[&] { m.custom_write(kBltcdat, 0x4321); }, 688, 2, 0x4321},
        {[&] { m.custom_write(kPotgo, 0x5555); }, 692, 2, 0x5555},
        {[&] {
             m.custom_write(aud(3, kAudLch), 0x0003);
             m.custom_write(aud(3, kAudLcl), 0x0010);
         },
         696 + 3 * 40, 4, 0x30010},
        {[&] { m.custom_write(aud(1, kAudPer), 0x1111); }, 696 + 40 + 6, 2, 0x1111},
        {[&] { m.custom_write(aud(2, kAudDat), 0x2222); }, 696 + 80 + 10, 2, 0x2222},
    };
    for (const auto& c : cases) {
        c.set();
        EXPECT_EQ(field(s, c.offset, c.width), c.value) << "offset " << c.offset;
    }
}

TEST_F(ChipsetTest, ReadableRegisters) {
    // All bits are set to show which ones the status read lets through: the low eleven, 0x07FF,
    // plus 0x2000 taken from bzero. That makes 0x27FF here and 0x07FF once bzero is cleared below.
    m.chip.dmacon = 0x7FFF;
    m.chip.bzero = 1;
    m.chip.adkcon = 0x1234;
    m.chip.intena = 0x4321;
    m.chip.intreq = 0x0A5A;
    // A pressed right button pulls bit 10 low, turning 0xFF00 into 0xFB00.
    m.mouse_right = true;
    m.vpos = 0x105;
    m.cycles_per_line = 455;
    // With 455 cycles to a line, 300 cycles in is horizontal position 150, or 0x96, which
    // completes the expected 0x0596.
    m.line_start = m.cpu.cycles - 300;
    struct {
        uint32_t addr;
        uint16_t value;
    } const cases[] = {
        {kCustomBase + kDmaconr, 0x27FF},
        {kCustomBase + kVposr, 0x1001},
        {kCustomBase + kVhposr, 0x0596},
        {kCustomBase + kAdkconr, 0x1234},
        {kCustomBase + kPotgor, 0xFB00},
        {kCustomBase + kSerdatr, 0x3000},
        {kCustomBase + kIntenar, 0x4321},
        {kCustomBase + kIntreqr, 0x0A5A},
        {kCustomBase, 0},
        {kCustomBase + kDmacon, 0},
        {kCustomBase + kColor00, 0},
        {kCustomBase + kNoop, 0},
        {kCustomBase + 0x200 + kIntreqr, 0x0A5A},  // the page repeats every 0x200
    };
    for (const auto& c : cases) EXPECT_EQ(rd16(c.addr), c.value) << std::hex << c.addr;
    m.mouse_right = false;
    m.chip.bzero = 0;
    EXPECT_EQ(rd16(kCustomBase + kPotgor), 0xFF00);
    EXPECT_EQ(rd16(kCustomBase + kDmaconr), 0x07FF);
}

TEST_F(ChipsetTest, HorizontalBeamPosition) {
    // At 455 cycles a line each position lasts two cycles, at 910 four, so 300 cycles give 150 and
    // 75. Results stay within 0 to 226: 454 / 2 would be 227 and is cut, as is a line that
    // overran. A negative time, a zero line length and one beyond 32 bits must all give 0 without
    // a fault.
    struct {
        int64_t per_line, into_line;
        int h;
    } const cases[] = {{455, 300, 150}, {455, 0, 0},    {455, 454, 226}, {455, 2000, 226},
                       {455, -50, 0},   {910, 300, 75}, {0, 300, 0},     {int64_t(1) << 50, 1000, 0}};
    m.vpos = 7;
    for (const auto& c : cases) {
        m.cycles_per_line = c.per_line;
        m.line_start = m.cpu.cycles - c.into_line;
        EXPECT_EQ(rd16(kCustomBase + kVhposr), 0x0700 | c.h) << c.per_line << " " << c.into_line;
    }
}

TEST_F(ChipsetTest, ByteAccessToCustomRegisters) {
    // A byte write arrives as the byte on both halves.
    m.write8(kCustomBase + kDmacon, 0x84);
    // The shadow keeps the doubled byte as written, while the decoded register treats its bit 15
    // as the set flag and stores 0x0484.
    EXPECT_EQ(m.chip.shadow[kDmacon / 2], 0x8484);
    EXPECT_EQ(m.chip.dmacon, 0x0484);
    // The odd address makes no difference to the value, 0x5A5A, from which the colour keeps its
    // low twelve bits.
    m.write8(kCustomBase + kColor00 + 1, 0x5A);
    EXPECT_EQ(m.chip.color[0], 0x0A5A);
    m.chip.intreq = 0x1234;
    EXPECT_EQ(rd8(kCustomBase + kIntreqr), 0x12);
    EXPECT_EQ(rd8(kCustomBase + kIntreqr + 1), 0x34);
}

TEST_F(ChipsetTest, CiaPorts) {
    // Both buttons are active low: the left mouse button clears bit 6 and fire clears bit 7, so
    // both together turn 0xFF into 0x3F. The port answers at odd addresses, and the low eight
    // address bits do not select a register, so 0xBFE0FF reads the same port while 0xBFE101 reads
    // another.
    struct {
        bool left, fire;
        uint32_t addr;
        uint8_t value;
    } const cases[] = {
        {true, true, kCiaAPra, 0x3F},   {true, false, kCiaAPra, 0xBF}, {false, true, kCiaAPra, 0x7F},
        {false, false, kCiaAPra, 0xFF}, {true, true, 0xBFE101, 0xFF},  {true, true, 0xBFEF01, 0xFF},
        {true, true, 0xBFE000, 0x00},   {true, true, 0xBFE100, 0x00},  {true, true, 0xBFD000, 0xFF},
        {true, true, 0xBFD100, 0xFF},   {true, true, 0xBFDF01, 0xFF},  {true, true, 0xBFC001, 0x00},
        {true, true, 0xC00000, 0x00},   {true, true, 0xFFFFFF, 0x00},  {true, true, 0xBFE0FF, 0x3F},
    };
    for (const auto& c : cases) {
        m.mouse_left = c.left;
        m.joy_fire = c.fire;
        EXPECT_EQ(rd8(c.addr), c.value) << std::hex << c.addr << " left " << c.left << " fire " << c.fire;
    }
    m.mouse_left = true;
    m.joy_fire = false;
    // A word read joins two byte lanes: the even byte, which is 0 here, and the port in the odd
    // byte.
    EXPECT_EQ(rd16(0xBFE000), 0x00BF);
    EXPECT_EQ(rd16(0xBFD000), 0xFFFF);
    // Nothing outside the custom page is writable.
    const Machine::ChipState before = m.chip;
    m.write16(0xBFE000, 0x1234);
    m.write8(0xBFD100, 0x12);
    // 0x096 is the offset of DMACON, so this would switch DMA on if the address were taken for the
    // custom page.
    m.write16(0xC00096, 0x8200);
    EXPECT_EQ(std::memcmp(&before, &m.chip, sizeof before), 0);
    EXPECT_EQ(rd8(kCiaAPra), 0xBF);
}

TEST_F(ChipsetTest, JoystickAndMouseCounters) {
    // The directions are coded as counter bits. Right is bit 1 and left bit 9, while down is bit 1
    // xor bit 0 and up is bit 9 xor bit 8. Left alone therefore needs both bits, 0x0300, and
    // adding up removes bit 8, leaving 0x0200.
    struct {
        bool up, down, left, right;
        uint16_t joy1dat;
    } const cases[] = {
        {false, false, false, false, 0x0000}, {true, false, false, false, 0x0100}, {false, true, false, false, 0x0001},
        {false, false, true, false, 0x0300},  {false, false, false, true, 0x0003}, {true, false, true, false, 0x0200},
        {false, true, false, true, 0x0002},   {true, false, false, true, 0x0103},
    };
    for (const auto& c : cases) {
        m.joy_state(c.up, c.down, c.left, c.right, false);
        EXPECT_EQ(rd16(kCustomBase + kJoy1dat), c.joy1dat) << c.up << c.down << c.left << c.right;
    }
    // The counters are eight bits wide and wrap: 300 leaves 0x2C, and -1 from zero leaves 0xFF.
    // The vertical count is the high byte.
    m.mouse_move(300, -1);
    EXPECT_EQ(rd16(kCustomBase + kJoy0dat), 0xFF2C);
    // Both counters wrap again: 0x2C - 0x2D gives 0xFF, and 0xFF + 2 gives 0x01.
    m.mouse_move(-0x2D, 2);
    EXPECT_EQ(rd16(kCustomBase + kJoy0dat), 0x01FF);
    EXPECT_EQ(m.mouse_x, 0xFF);
    EXPECT_EQ(m.mouse_y, 0x01);
}

TEST_F(ChipsetTest, InputEntryPointsSetTheirState) {
    m.mouse_button(0, true);
    EXPECT_TRUE(m.mouse_left);
    EXPECT_FALSE(m.mouse_right);
    m.mouse_button(3, true);
    EXPECT_TRUE(m.mouse_right);
    EXPECT_EQ(rd16(kCustomBase + kPotgor), 0xFB00);
    // The button pressed as number 3 is released as number 1: both act on the right button, and
    // only 0 is the left one.
    m.mouse_button(1, false);
    m.mouse_button(0, false);
    EXPECT_FALSE(m.mouse_left);
    EXPECT_FALSE(m.mouse_right);
    // Opposite directions at once are stored as given, without one cancelling the other.
    m.joy_state(true, true, true, true, true);
    EXPECT_TRUE(m.joy_up && m.joy_down && m.joy_left && m.joy_right && m.joy_fire);
    EXPECT_EQ(rd8(kCiaAPra), 0x7F);
    m.joy_state(false, false, false, false, false);
    EXPECT_FALSE(m.joy_up || m.joy_down || m.joy_left || m.joy_right || m.joy_fire);
}

TEST_F(ChipsetTest, WrittenRegisterEffects) {
    // The cases run in order on one machine, and some build on earlier ones: the low half of a
    // pointer must leave the high half alone, and the second ADKCON write clears bit 0 of what the
    // first had set. Pointers keep 21 bits and are even, so 0xFFFF in both halves gives 0x1FFFFE.
    // Modulos are signed and even, so 0xFFFF becomes -2.
    struct {
        uint16_t offset, value;
        std::function<uint32_t()> read;
        uint32_t expected;
    } const cases[] = {
        {color(5), 0x1234, [&] { return m.chip.color[5]; }, 0x234},
        {bplpth(0), 0xFFFF, [&] { return m.chip.bplpt[0]; }, 0x1F0000},
        {bplpth(0) + 2, 0xFFFF, [&] { return m.chip.bplpt[0]; }, 0x1FFFFE},
        {bplpth(3) + 2, 0x4321, [&] { return m.chip.bplpt[3]; }, 0x4320},
        {kBltcpth, 0xFFE1, [&] { return m.chip.bltcpt; }, 0x010000},
        {kBltaptl, 0x0003, [&] { return m.chip.bltapt; }, 0x0002},
        {kBltamod, 0xFFFF, [&] { return uint32_t(int32_t(m.chip.bltamod)); }, uint32_t(-2)},
        {kBpl1mod, 0x0007, [&] { return uint32_t(int32_t(m.chip.bpl1mod)); }, 6},
        {kDdfstrt, 0xFFFF, [&] { return m.chip.ddfstrt; }, 0xFC},
        {kCop1lcl, 0x1235, [&] { return m.chip.cop1lc; }, 0x1234},
        {kCop1lch, 0xFFFF, [&] { return m.chip.cop1lc; }, 0x1F1234},
        {aud(2, kAudVol), 0x00FF, [&] { return m.chip.aud[2].vol; }, 0x7F},
        {aud(3, kAudLen), 0x0000, [&] { return m.chip.aud[3].len; }, 0},
        {aud(1, kAudPer), 0x0032, [&] { return m.chip.aud[1].per; }, 0x32},
        {aud(0, kAudLch), 0x00FF, [&] { return m.chip.aud[0].lc; }, 0x1F0000},
        {kAdkcon, 0x8011, [&] { return m.chip.adkcon; }, 0x0011},
        {kAdkcon, 0x0001, [&] { return m.chip.adkcon; }, 0x0010},
        {kBplcon0, 0xFFFF, [&] { return m.chip.bplcon0; }, 0xFFFF},
        {kDiwstrt, 0x1234, [&] { return m.chip.diwstrt; }, 0x1234},
        {kPotgo, 0x0F00, [&] { return m.chip.potgo; }, 0x0F00},
        {kBltadat, 0xAAAA, [&] { return m.chip.bltadat; }, 0xAAAA},
        {0x03A, 0x5678, [&] { return m.chip.shadow[0x03A / 2]; }, 0x5678},
    };
    for (const auto& c : cases) {
        m.write16(kCustomBase + c.offset, c.value);
        EXPECT_EQ(c.read(), c.expected) << "offset " << std::hex << c.offset;
        // The shadow holds the value as written, before any masking or set and clear handling.
        EXPECT_EQ(m.chip.shadow[c.offset / 2], c.value) << "shadow of " << std::hex << c.offset;
    }
}

TEST_F(ChipsetTest, DirectRegisterOffsetsWrapAtThePage) {
    // Natives and the copper call the handlers with plain offsets; anything above the page wraps.
    m.custom_write(0x20000 + kNoop, 0x5A5A);
    EXPECT_EQ(m.chip.shadow[0xFF], 0x5A5A);
    m.custom_write(0x1200 + kPotgo, 0x0F0F);
    EXPECT_EQ(m.chip.potgo, 0x0F0F);
    // Even the largest, odd offset comes down to the last register word, 0x1FE, instead of
    // indexing past the shadow.
    m.custom_write(0xFFFFFFFF, 0x1111);
    EXPECT_EQ(m.chip.shadow[0xFF], 0x1111);
    m.chip.intreq = 0x0123;
    EXPECT_EQ(m.custom_read(0x10000 + kIntreqr), 0x0123);
    // The same register was written just above, yet it reads as 0: reads do not fall back to the
    // shadow.
    EXPECT_EQ(m.custom_read(0xFFFFFFFF), 0);
}

TEST_F(ChipsetTest, CopperJumpsReloadThePointer) {
    m.chip.cop1lc = 0x1000;
    m.chip.cop2lc = 0x2000;
    m.chip.cop_waiting = 1;
    m.chip.cop_halted = 1;
    // The write itself triggers the jump. It also has to clear the waiting and halted flags, or
    // the copper would sit still at its new address.
    m.write16(kCustomBase + kCopjmp2, 0);
    EXPECT_EQ(m.chip.cop_pc, 0x2000u);
    EXPECT_EQ(m.chip.cop_waiting, 0);
    EXPECT_EQ(m.chip.cop_halted, 0);
    // Halted again, so that the second jump has something to clear. It uses a byte write to show
    // that this triggers the jump as well.
    m.chip.cop_halted = 1;
    m.write8(kCustomBase + kCopjmp1, 0);
    EXPECT_EQ(m.chip.cop_pc, 0x1000u);
    EXPECT_EQ(m.chip.cop_halted, 0);
}

TEST_F(ChipsetTest, SetClearRegisters) {
    // Each step starts from the result of the one before. Bit 15 chooses between setting and
    // clearing the other bits that are 1, and is never stored: 0xC0FF sets 0x40FF, then 0x0001
    // takes bit 0 away. With no other bits given, 0x8000 and 0x0000 change nothing.
    struct {
        uint16_t write;
        uint16_t intena;
    } const steps[] = {{0x8020, 0x0020}, {0x0020, 0x0000}, {0xC0FF, 0x40FF}, {0x0001, 0x40FE},
                       {0x7FFF, 0x0000}, {0xFFFF, 0x7FFF}, {0x8000, 0x7FFF}, {0x0000, 0x7FFF}};
    for (const auto& s : steps) {
        m.write16(kCustomBase + kIntena, s.write);
        EXPECT_EQ(m.chip.intena, s.intena) << "after " << std::hex << s.write;
        EXPECT_EQ(rd16(kCustomBase + kIntenar), s.intena);
    }
}

TEST_F(ChipsetTest, InterruptControlWritesReachTheInterruptCheck) {
    // With interrupts let through by the processor, a pending and enabled request is delivered at
    // once by the write that completes it; with no server installed, delivery clears the request.
    m.cpu.ipl = 0;
    // Delivery needs three things: the master enable 0x4000, the source's own enable bit and the
    // matching request bit. 0xC020 supplies the first two for the vertical blank. When several
    // sources are pending, a single write must deliver them all, as with the four audio bits
    // 0x0780.
    struct {
        const char* name;
        uint16_t intena, intreq;
        uint16_t left;
    } const cases[] = {
        {"enabled vertical blank is delivered", 0xC020, 0x8020, 0x0000},
        {"master enable clear", 0x8020, 0x8020, 0x0020},
        {"source not enabled", 0xC010, 0x8020, 0x0020},
        {"level 5 is never delivered", 0xC800, 0x8800, 0x0800},
        {"copper and blitter at level 3", 0xC050, 0x8050, 0x0000},
        {"audio at level 4", 0xC780, 0x8780, 0x0000},
    };
    for (const auto& c : cases) {
        // Clears all enables before the requests, so nothing left from the previous case can be
        // delivered in between.
        m.write16(kCustomBase + kIntena, 0x7FFF);
        m.write16(kCustomBase + kIntreq, 0x7FFF);
        m.write16(kCustomBase + kIntreq, c.intreq);
        m.write16(kCustomBase + kIntena, c.intena);
        EXPECT_EQ(m.chip.intreq, c.left) << c.name << " (enable last)";
        m.write16(kCustomBase + kIntena, 0x7FFF);
        m.write16(kCustomBase + kIntreq, 0x7FFF);
        // The same pair in the other order, because a write to either register must run the check.
        m.write16(kCustomBase + kIntena, c.intena);
        m.write16(kCustomBase + kIntreq, c.intreq);
        EXPECT_EQ(m.chip.intreq, c.left) << c.name << " (request last)";
    }
    // A request raised by the chips themselves (here the blitter) waits for the next check.
    m.write16(kCustomBase + kIntreq, 0x7FFF);
    m.write16(kCustomBase + kIntena, 0xC040);
    // One line of one word, the smallest blit. Its finished bit, 0x0040, stays pending although it
    // is enabled.
    m.write16(kCustomBase + kBltsize, 0x0041);
    EXPECT_EQ(m.chip.intreq, 0x0040);
    // Sets no bit at all, but being a write to the enable register it runs the check, which
    // delivers the waiting request.
    m.write16(kCustomBase + kIntena, 0x8000);
    EXPECT_EQ(m.chip.intreq, 0x0000);
}

}  // namespace
