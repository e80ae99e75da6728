// The renderer file's smaller natives: the three-level sky and ground lookup and its two
// callers, the sector offsets, and the frame's shared routines; with 68000 twins of the sector
// offset and the plane test run against the natives and under verify mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "native/emu.h"
#include "native/game.h"
#include "native/native.h"
#include "native/render.h"
#include "tests/fixtures/game_asm.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/fixtures/render_twins.h"
#include "tests/native/natives_test.h"

namespace {

namespace g = native::game;
using amiga::Machine;

constexpr uint32_t kTable = natives_kit::kScratch;
// The two keys differ, so a test can tell which one a byte was compared with. Both are below 0x80,
// because a negative byte would end the group.
constexpr uint8_t kFirst = 0x21, kSecond = 0x42;  // the bytes $5AB48 and $5AB4C

// One height entry of the third level: E, F, then the byte groups (each ended by a negative
// byte) and the negative byte that ends them.
struct Entry {
    // Selects the height test: with 0 the entry passes when f is at or above the camera height,
    // with 1 when f is at or below it. 0xFFFF here is the end of the list, so no entry may use it.
    uint16_t e;
    int32_t f;
    // Each group carries its own closing 0xFF; bytes() adds only the one that ends the whole set.
    std::vector<std::vector<uint8_t>> groups;
};

// A lookup table: level-1 keys (z) with their level-2 tables (x keys), all leading to level-3
// entry lists.
struct Table {
    // 0x8000 ends the key list and so cannot be a key. Of equal keys the first one counts.
    std::vector<uint16_t> z_keys;
    // Needs an element for each z key, as bytes() reads it by the key's position.
    std::vector<int> z_to;  // index into x_levels per z key
    struct XLevel {
        std::vector<uint16_t> keys;
        std::vector<int> to;  // index into heights per x key
    };
    std::vector<XLevel> x_levels;
    std::vector<std::vector<Entry>> heights;

    // Lays the levels out one after another with zero offsets, notes where each part starts, then
    // fills the offsets in. They are 16-bit distances from the table's start, so a table must stay
    // below 64 KB. For simple() the key 9 is at 0, its end mark at 2 and its offset at 4; the x
    // level starts at 6 with its offset at 10, and the entries start at 12. So the word at 4
    // becomes 6 and the word at 10 becomes 12.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> b;
        auto w = [&](uint16_t v) {
            b.push_back(uint8_t(v >> 8));
            b.push_back(uint8_t(v));
        };
        auto patch = [&](size_t at, uint16_t v) {
            b[at] = uint8_t(v >> 8);
            b[at + 1] = uint8_t(v);
        };
        std::vector<size_t> z_slots, x_starts, h_starts;
        std::vector<std::vector<size_t>> x_slots;
        for (uint16_t k : z_keys) w(k);
        w(0x8000);
        // The offsets stand in the same order as the keys, behind the end mark. With n keys, an
        // offset lies 2 * (n + 1) bytes after its key: of three keys, the second is at byte 2 and
        // its offset at byte 10.
        for (size_t i = 0; i < z_keys.size(); ++i) z_slots.push_back(b.size()), w(0);
        for (const XLevel& x : x_levels) {
            x_starts.push_back(b.size());
            for (uint16_t k : x.keys) w(k);
            w(0x8000);
            x_slots.emplace_back();
            for (size_t i = 0; i < x.keys.size(); ++i) x_slots.back().push_back(b.size()), w(0);
        }
        for (const auto& list : heights) {
            h_starts.push_back(b.size());
            for (const Entry& e : list) {
                w(e.e);
                // The height is a long stored high word first. The cast to unsigned makes the
                // shift well defined for negative heights.
                w(uint16_t(uint32_t(e.f) >> 16));
                w(uint16_t(e.f));
                for (const auto& grp : e.groups) b.insert(b.end(), grp.begin(), grp.end());
                b.push_back(0xFF);
                // The 68000 reads words at even addresses only. The size's parity equals the
                // address's parity as long as the table itself is placed at an even address.
                if (b.size() & 1) b.push_back(0x77);  // padding the lookup must step over
            }
            w(0xFFFF);
        }
        for (size_t i = 0; i < z_slots.size(); ++i) patch(z_slots[i], uint16_t(x_starts[size_t(z_to[i])]));
        for (size_t j = 0; j < x_levels.size(); ++j)
            for (size_t i = 0; i < x_slots[j].size(); ++i)
                patch(x_slots[j][i], uint16_t(h_starts[size_t(x_levels[j].to[i])]));
        return b;
    }
};

class Tables : public KitTest {
protected:
    void SetUp() override {
        m.write16(g::eye_cell_x, 3);
        g::set(m, g::eye_cell_z, 9);
        g::set(m, g::eye_offset_vertical, -500);  // camera height 500
        g::set(m, g::eye_subcell, int8_t(kFirst));
        g::set(m, g::heading_octant_byte, int8_t(kSecond));
    }
    // One z key, one x key, the given height entries.
    static Table simple(const std::vector<Entry>& entries) {
        // The keys 9 and 3 are the cells set in SetUp, so both key levels succeed and the result
        // depends on the entries alone.
        Table t;
        t.z_keys = {9};
        t.z_to = {0};
        t.x_levels = {{{3}, {0}}};
        t.heights = {entries};
        return t;
    }
    // Places the table, calls the lookup and reads the answer from Z: clear means a match with D0
    // = 1, set means none with D0 = 0. The other flags are checked on every call, so each test
    // using this helper covers them as well.
    bool match(const Table& t, uint32_t at = kTable) {
        kit.put_bytes(at, t.bytes());
        c.a[0] = at;
        // Non-zero upper bits show that the routine writes all 32 bits of D0, not just a byte or
        // word.
        c.d[0] = 0xABCDEF01;
        natives_kit::jsr(m, g::table_match_33160);
        const bool yes = c.z == 0;
        EXPECT_EQ(c.d[0], yes ? 1u : 0u);
        EXPECT_EQ(c.n, 0);
        EXPECT_EQ(c.v, 0);
        EXPECT_EQ(c.c, 0);
        return yes;
    }
};

// The two kinds of failure differ: an entry whose height fails ends the whole lookup, while an
// entry whose groups all fail passes on to the next entry.
TEST_F(Tables, HeightEntriesAndByteGroups) {
    // The first byte matches the first key, 0x05 is passed over, and the second key is found
    // further on in the group.
    const std::vector<uint8_t> hit = {kFirst, 0x05, kSecond, 0xFF};
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        bool want;
    } cases[] = {
        {"ceiling at the height", {{0, 500, {hit}}}, true},
        {"floor at the height", {{1, 500, {hit}}}, true},
        {"ceiling below the height", {{0, 499, {hit}}}, false},
        {"floor above the height", {{1, 501, {hit}}}, false},
        {"a failed height ends the lookup", {{0, 499, {hit}}, {0, 500, {hit}}}, false},
        {"second group matches", {{0, 500, {{0x11, kSecond, 0xFF}, hit}}}, true},
        {"first byte without its second", {{0, 500, {{kFirst, 0x05, 0xFF}}}}, false},
        // After a first byte matched, the next group's first byte is compared with $5AB4C.
        {"later first bytes take the second key", {{0, 500, {{kFirst, 0x05, 0xFF}, {kSecond, kSecond, 0xFF}}}}, true},
        {"later first bytes no longer take the first key",
         {{0, 500, {{kFirst, 0x05, 0xFF}, {kFirst, kSecond, 0xFF}}}},
         false},
        // An odd length of groups: the next entry starts at the next even address.
        {"odd groups, next entry realigned", {{0, 500, {{0x11, 0xFF}}}, {1, 400, {hit}}}, true},
        {"no entry matches", {{0, 500, {{0x11, 0xFF}}}}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(match(simple(k.entries)), k.want);
    }
}

TEST_F(Tables, KeyLevels) {
    const Entry yes{0, 500, {{kFirst, kSecond, 0xFF}}};
    const Entry no{0, 500, {{0x11, 0xFF}}};
    Table t;
    // The z key 9 twice: the first one's offset (in the same position) is taken.
    t.z_keys = {4, 9, 9};
    // The first 9 leads to x level 0, where key 3 is second and leads to heights[0], the matching
    // list. The other 9 would lead to level 1 and the list without a match.
    t.z_to = {1, 0, 1};
    t.x_levels = {{{1, 3}, {1, 0}}, {{3}, {1}}};
    t.heights = {{yes}, {no}};
    EXPECT_TRUE(match(t));
    // Now the first 9 leads to the list without a match and the second 9 to the matching one, so a
    // lookup that went on to the second key would return true.
    t.z_to = {0, 1, 0};
    EXPECT_FALSE(match(t));
    // Keys missing at either level.
    t.z_to = {1, 0, 1};
    // Cell 2 is missing from the x keys 1 and 3, though the z key is still found.
    m.write16(g::eye_cell_x, 2);
    EXPECT_FALSE(match(t));
    m.write16(g::eye_cell_x, 3);
    // The x cell is valid again, so only the z key is missing: 5 is neither 4 nor 9.
    g::set(m, g::eye_cell_z, 5);
    EXPECT_FALSE(match(t));
}

TEST_F(Tables, SkyAndGroundFlagsFromTheirTables) {
    const Table yes = simple({{0, 500, {{kFirst, kSecond, 0xFF}}}});
    const Table no = simple({{0, 500, {{0x11, 0xFF}}}});
    struct Case {
        uint32_t entry, table, flag;
    } cases[] = {{g::sky_ground_33120, g::horizon_table, g::horizon_fill_flag.addr},
                 {g::sky_ground_33140, g::ground_table, g::ground_table_flag.addr}};
    for (const Case& k : cases)
        for (bool want : {true, false}) {
            SCOPED_TRACE(testing::Message() << std::hex << k.entry << " " << want);
            kit.put_bytes(k.table, (want ? yes : no).bytes());
            // 0x55 is neither result, so the check also shows that the flag byte was written when
            // the answer is 0.
            m.write8(k.flag, 0x55);
            // Set beforehand so that the check below sees the routine clear them.
            c.n = 1, c.v = 1, c.c = 1;
            natives_kit::jsr(m, k.entry);
            EXPECT_EQ(m.read8(k.flag), want ? 1u : 0u);
            EXPECT_EQ(c.z, want ? 0 : 1);
            EXPECT_EQ(c.n + c.v + c.c, 0);
        }
}

// ---- sector offsets ----

TEST_F(Tables, SectorOffsetsIntoD2AndD4) {
    // Stands in for A6. The routine reads words below it, so the address lies far enough into the
    // scratch area for them to fit.
    const uint32_t frame = natives_kit::kScratch + 0x400;
    struct Case {
        uint16_t sx, sz;  // camera_sector words (only the low bytes count)
        int16_t fx, fz;   // words A6-28, A6-30
        // Each offset is (low byte of the sector - frame word) * 16384, with the byte unsigned.
        // Sector 3 and word 1 give 2 * 16384 = 32768, 3 and 4 give -16384, and 0x00FF and 0 give
        // 255 * 16384. In 0x0103 the high byte is dropped, so 3 - 3 gives 0.
        int32_t d2, d4;   // added
    } cases[] = {
        {3, 3, 1, 4, 32768, -16384},
        {0x0103, 0xFF00, 3, 0, 0, 0},
        {0x00FF, 0, 0, 1, 255 * 16384, -16384},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.sx << " " << k.fx);
        m.write16(g::camera_sector, k.sx);
        m.write16(g::camera_sector + 2, k.sz);
        m.write16(frame - 28, uint16_t(k.fx));
        m.write16(frame - 30, uint16_t(k.fz));
        c.a[6] = frame;
        // Non-zero starting values show that the routine adds to D2 and D4 instead of replacing
        // them; D1 is left holding the bare z offset.
        c.d[2] = 1000, c.d[4] = 2000;
        natives_kit::jsr(m, g::view_offset_31c50);
        EXPECT_EQ(int32_t(c.d[2]), 1000 + k.d2);
        EXPECT_EQ(int32_t(c.d[4]), 2000 + k.d4);
        EXPECT_EQ(int32_t(c.d[1]), k.d4);
    }
    // The object's bytes +14 and +15 in place of the sector words.
    c.a[1] = natives_kit::kScratch + 0x800;
    // 5 - 4 gives one sector, 16384, for D2, and 2 - 2 gives 0 for D4.
    m.write8(c.a[1] + 14, 5);
    m.write8(c.a[1] + 15, 2);
    m.write16(frame - 28, 4);
    m.write16(frame - 30, 2);
    c.d[2] = 0, c.d[4] = 0;
    natives_kit::jsr(m, g::view_offset_31c28);
    EXPECT_EQ(int32_t(c.d[2]), 16384);
    EXPECT_EQ(c.d[4], 0u);
}

// ---- the frame routines ----

TEST_F(Tables, FrameBuiltAndRemoved) {
    c.a[6] = 0x12345678;
    c.a[7] = 0x8000;
    native::Emu e;
    // Has the effect of LINK with 152 bytes of locals: the old A6 is pushed at 0x8000 - 4 =
    // 0x7FFC, A6 points at it, and A7 drops 152 below. Leaving the frame restores both registers.
    native::render::enter_frame(e);
    EXPECT_EQ(c.a[6], 0x7FFCu);
    EXPECT_EQ(c.a[7], 0x7FFCu - 152);
    EXPECT_EQ(m.read32(0x7FFC), 0x12345678u);
    native::render::leave_frame(e);
    EXPECT_EQ(c.a[6], 0x12345678u);
    EXPECT_EQ(c.a[7], 0x8000u);
    // The memory copies: MOVEM.W loads sign-extend.
    m.write16(natives_kit::kScratch, 0x8000);
    m.write16(natives_kit::kScratch + 2, 0x7FFF);
    m.write16(natives_kit::kScratch + 4, 0xFFFF);
    // The filled upper halves show that each load replaces the whole register: 0x7FFF must give
    // 0x00007FFF, not 0x11117FFF.
    c.d[2] = c.d[3] = c.d[4] = 0x11111111;
    native::render::load_words(e, natives_kit::kScratch, 2, 3);
    EXPECT_EQ(c.d[2], 0xFFFF8000u);
    EXPECT_EQ(c.d[3], 0x7FFFu);
    EXPECT_EQ(c.d[4], 0xFFFFFFFFu);
    native::render::store_zero_word(e, natives_kit::kScratch);
    EXPECT_EQ(m.read16(natives_kit::kScratch), 0u);
    native::render::store_model_ops(e, 0x00654321);
    EXPECT_EQ(g::get(m, g::model_ops), 0x00654321u);
}

// ---- 68000 twins ----

struct TwinCase {
    uint32_t addr;
    std::string source;
};

// Fills what the two routines may read: the data registers, the frame words from A6-2 down to
// A6-40, the sector words, the eye position and X. The shift is kept to 0 to 19. The order of the
// draws fixes which input gets which number.
void random_input(Machine& m, natives_kit::Seeded& r, uint32_t frame) {
    for (int i = 0; i < 8; ++i) m.cpu.d[i] = r.next();
    m.cpu.a[6] = frame;
    for (uint32_t off = 2; off <= 40; off += 2) m.write16(frame - off, uint16_t(r.next()));
    m.write16(g::camera_sector, uint16_t(r.next()));
    m.write16(g::camera_sector + 2, uint16_t(r.next()));
    g::set(m, g::unit_shift, r.next() % 20);
    g::set(m, g::object_eye_x, r.next());
    g::set(m, g::object_eye_z, r.next());
    m.cpu.x = uint8_t(r.next() & 1);
}

// Each routine runs 40 random inputs in two ways: compared directly with its assembled 68000 twin,
// and called with the machine in verify mode, which counts its own comparisons.
TEST(RenderTwins, SectorOffsetAndPlaneTestMatchTheirTwins) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as not installed";
    const TwinCase twins[] = {{g::view_offset_31c50, render_twins::kViewOffset},
                              {g::native_32aec, render_twins::kPlaneTest}};
    for (const TwinCase& t : twins)
        for (bool verify : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << t.addr << (verify ? " verify mode" : " twin"));
            natives_kit::Kit kit;
            Machine& m = kit.m;
            natives_kit::Twin twin = natives_kit::twin(kit, t.addr, fixtures::game_names() + t.source);
            // Seeding with the routine's address makes every run repeatable and gives both modes
            // the same inputs.
            natives_kit::Seeded r(t.addr);
            const uint32_t frame = natives_kit::kScratch + 0x400;
            if (verify) m.native_mode = 2;
            // What the machine prints to stderr is kept so that a failed mismatch count can show
            // it.
            const std::string err = kit::stderr_of([&] {
                for (int i = 0; i < 40; ++i) {
                    random_input(m, r, frame);
                    if (verify) natives_kit::jsr(m, t.addr);
                    else EXPECT_EQ(twin.compare(), "") << i;
                }
            });
            if (verify) {
                const Machine::NativeStats& st = m.native_stats[native::find(t.addr)];
                // Without this count, zero mismatches would also hold if no call had been compared
                // at all.
                EXPECT_EQ(st.verified, 40u);
                EXPECT_EQ(st.mismatches, 0u) << err;
            }
        }
}

}  // namespace
