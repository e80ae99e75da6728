// The test kit's model-program builder: the bytes it lays out for each part of a model, big-endian
// at its base, and the synthetic op jump table with its go-on exit.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/model_builder.h"
#include "tests/fixtures/natives_kit.h"

namespace {

namespace g = native::game;
namespace mb = model_builder;

std::vector<uint16_t> words_of(const mb::Model& m, uint32_t from = 0) {
    std::vector<uint16_t> w;
    for (uint32_t i = from; i + 1 < m.here(); i += 2) w.push_back(m.word_at(i));
    return w;
}

TEST(ModelBuilder, ChainsHeadersNodesAndOpsAsWords) {
    mb::Model m(0x6C000);
    EXPECT_EQ(m.chain_short(0x12, mb::selection(0x40), 0xA080), 0u);
    const uint32_t link = m.chain_long(0x7FFF, 0, mb::selection(0x140, true, true));
    m.set_w(link, 0x0123);
    m.chain_end(mb::selection(0xFFF));
    m.chain_none();
    m.header_table(0x234, true);
    m.header_table_long(0x00ABCDEF, false);
    m.header_single(0x456);
    m.header_single_long(0x00654321);
    m.header_end();
    m.entry(0x78, false);
    m.entry_long(0x00112233, true);
    const uint32_t t = m.node_always(0x10, 0x20);
    m.node_extent(0x8006, mb::test_extent(2, true), 1, 2);
    m.node_plane({1, -2, 3}, {-4, 5, -6}, 7, 8);
    m.node_triangle(6, 12, 18, mb::test_triangle(7), 9, 10);
    m.cond_always();
    m.cond_always(3, 0x24);
    m.cond(0x8100, 0xFFFF, 0xFFFF);
    m.op(0x10, {0xAAAA, 0xBBBB}, true);
    m.op(0x134);
    m.op_fault();
    const std::vector<uint16_t> expect = {
        0x4012, 0x8040, 0xA080,                  // short entry
        0x3FFF, 0x0123, 0xE140,                  // long entry, linked
        0x8FFF, 0xFFFF,                          // end, none
        0xC234, 0x9000, 0x00AB, 0xCDEF,          // table headers
        0xA456, 0xB000, 0x0065, 0x4321, 0xFFFF,  // single-list headers, end
        0x0078, 0x9000, 0x0011, 0x2233,          // table entries
        0x0000, 0xFC00, 0x0010, 0x0020,          // always
        0x0006, 0x1800, 0x0001, 0x0002,          // extent
        0x0000, 0x2000, 0x0001, 0xFFFE, 0x0003, 0xFFFC, 0x0005, 0xFFFA,
        0x0007, 0x0008, 0x0006, 0x0380, 0x000C, 0x0012, 0x0009, 0x000A,  // triangle
        0x7FFF, 0x0000, 0x7FFF, 0x0003, 0x0024,                          // conditions always
        0x0100, 0xFFFF, 0xFFFF,                                          // T1, T2, a negative group word
        0xC010, 0xAAAA, 0xBBBB, 0x8134, 0xFFFF,                          // ops
    };
    EXPECT_EQ(words_of(m), expect);
    EXPECT_EQ(t, 2u * 23);
}

TEST(ModelBuilder, MeshesAndDistantModels) {
    mb::Model m(0x6C002);
    m.b(0xEE);
    const uint32_t mesh = m.mesh({0x1234, 0x0100, 0x0200, 3, 5, mb::kStrips}, {{1, 2, 3}, {-1, -2, -3}});
    EXPECT_EQ(mesh, 2u);
    const uint32_t flat = m.flat_mesh({0x0001, 0x7FFF, 0x7FFF, 0, 0, mb::kExtrusion}, {{7, -7}});
    const uint32_t rec = m.record_mesh({}, {{9, 8, 7}}, 2);
    const uint32_t dm = m.distant_mesh({{5, 6}});
    const uint32_t next = m.distant_entry(0x10, 0, 0x6C002 + dm);
    m.set_l(next, 0x00ABCDEF);
    m.distant_end(0x00123456);
    m.distant_cond(0x20, 0xFFFF);
    m.distant_cond_link(0x30, 0x0040, 0x00654321, 2, 0x18);
    m.distant_cond_always(1, 0x0C);
    const std::vector<uint16_t> expect = {
        0x1234, 0x0100, 0x0200, 0x3508, 0x0200,
        0x0001, 0x0002, 0x0003, 0xFFFF, 0xFFFE,
        0xFFFD, 0x0001, 0x7FFF, 0x7FFF, 0x0006,
        0x0100, 0x0007, 0xFFF9,  // flat: flag bit 1 added
        0x0000, 0x7FFF, 0x7FFF, 0x0001, 0x0102,
        0x0009, 0x0008, 0x0007,                                 // record-bound: N 1, V 2
        0x0001, 0x0000, 0x0000, 0x0005, 0x0006,                 // distant mesh
        0x0010, 0x00AB, 0xCDEF, 0x0006, uint16_t(0xC002 + dm),  // entry
        0x8000, 0x0012, 0x3456,                                 // end
        0x0020, 0xFFFF, 0x0000,                                 // C, negative T2, no group
        0x0030, 0x0040, 0x0065, 0x4321, 0x0002,
        0x0018,  // C, T2, link, group
        0x7FFF, 0x0001, 0x000C,
    };
    EXPECT_EQ(flat, 2u + 22);
    EXPECT_EQ(rec, flat + 14);
    EXPECT_EQ(words_of(m, 2), expect);

    natives_kit::Kit kit;
    kit.m.write8(0x6C001, 0x11);
    const uint32_t end = 0x6C002 + uint32_t(m.bytes().size());
    kit.m.write8(end, 0x22);
    m.write(kit.m);
    EXPECT_EQ(kit.m.read8(0x6C001), 0x11);  // nothing outside the model
    EXPECT_EQ(kit.m.read8(end), 0x22);
    EXPECT_EQ(kit.m.read8(0x6C002), 0xEE);
    EXPECT_EQ(kit.m.read8(0x6C003), 0x00);  // the pad byte
    EXPECT_EQ(kit.m.read16(0x6C004), 0x1234);
    EXPECT_EQ(kit.m.read32(0x6C002 + next), 0x00ABCDEFu);
}

TEST(ModelBuilder, OpTablePointsAtTheHandlersAndTheGoOnExit) {
    natives_kit::Kit kit;
    amiga::Machine& m = kit.m;
    const mb::OpTable t = mb::OpTable::install(m);
    const auto& h = mb::OpTable::handlers();
    for (size_t i = 0; i < h.size(); ++i) {
        EXPECT_NE(native::find(h[i]), nullptr) << std::hex << h[i];  // each is a registered native
        EXPECT_EQ(m.read32(g::op_jump_table + t.offset(h[i])), h[i]);
    }
    EXPECT_EQ(h.size(), 76u);  // the op handlers, without the shared routines
    EXPECT_EQ(t.offset(0x32FFA), 0u);
    EXPECT_EQ(t.offset(0x33B5C), 4u * 19);
    EXPECT_EQ(t.go_on_offset(), 4u * 76);
    for (uint32_t off = t.go_on_offset(); off < 4 * mb::OpTable::kEntries; off += 4)
        EXPECT_EQ(m.read32(g::op_jump_table + off), t.go_on_addr()) << off;

    // The go-on exit runs as 68000 code: D0 = 0, N Z V C = 0 1 0 0.
    m.cpu.d[0] = 0x12345678;
    m.cpu.n = 1, m.cpu.z = 0, m.cpu.v = 1, m.cpu.c = 1;
    native::call_c(m.read32(g::op_jump_table + t.go_on_offset()));
    EXPECT_EQ(m.cpu.d[0], 0u);
    EXPECT_EQ(int(m.cpu.n) * 1000 + m.cpu.z * 100 + m.cpu.v * 10 + m.cpu.c, 100);
    // A handler found through the table: the end of the list.
    native::call_c(m.read32(g::op_jump_table + t.offset(0x33B5C)));
    EXPECT_EQ(m.cpu.d[0], 0xFFFFFFFFu);
    EXPECT_EQ(m.cpu.n, 1);
}

}  // namespace
