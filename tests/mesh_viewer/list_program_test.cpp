// One model program through the object renderer on the machine and through the mesh viewer's
// decoder: a list program with every kind of header leads both to the same op lists, so both
// reach the same polygons in the same order.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "mesh_viewer/decoder.h"
#include "native/game.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/model_builder.h"
#include "tests/fixtures/model_image.h"
#include "tests/fixtures/natives_kit.h"

namespace {

namespace g = native::game;
namespace mb = model_builder;

constexpr uint32_t kBase = natives_kit::kScratch;
constexpr uint32_t kEntry = native::game::object_type_table + 20 * 5;
constexpr uint32_t kPolygonOp = 0x32FFA;

// A polygon as the drawing routine gets it: its colour and its number of points.
struct Polygon {
    uint32_t colour, points;
    bool operator==(const Polygon&) const = default;
    friend std::ostream& operator<<(std::ostream& o, const Polygon& p) {
        return o << "colour " << p.colour << ", " << p.points << " points";
    }
};

// The program: a table by offset (entries by offset and by long), a table by long address
// (likewise), a test node without a test, then a single list by long address or by offset. Each
// list draws the mesh's triangle in colours of its own. The detail chain starts at kChain.
constexpr uint32_t kChain = 0x40;
mb::Model program(bool single_long) {
    const uint16_t poly = uint16_t(mb::OpTable{}.offset(kPolygonOp));
    mb::Model mdl(kBase);
    const uint32_t mesh = mdl.mesh({}, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}});
    mdl.pad_to(kChain);
    mdl.chain_end(mb::selection(mesh, false, true));
    const uint32_t t1 = 0x100, t2 = 0x110, single = 0x140;
    const uint32_t lists[5] = {0x180, 0x1C0, 0x200, 0x240, 0x280};
    mdl.header_table(t1, false);
    mdl.header_table_long(kBase + t2, false);
    mdl.node_always(uint16_t(single), uint16_t(single));
    mdl.pad_to(t1);
    mdl.entry(lists[0], false);
    mdl.entry_long(kBase + lists[1], true);
    mdl.pad_to(t2);
    mdl.entry_long(kBase + lists[2], false);
    mdl.entry(lists[3], true);
    mdl.pad_to(single);
    if (single_long) mdl.header_single_long(kBase + lists[4]);
    else mdl.header_single(lists[4]);
    for (uint16_t i = 0; i < 5; ++i) {
        mdl.pad_to(lists[i]);
        mdl.op(poly, {3, 0, 6, 12, uint16_t(2 * i + 1)});
        mdl.op(poly, {3, 0, 6, 12, uint16_t(2 * i + 2)}, true);
    }
    return mdl;
}

// The renderer's entry $31D64 on the machine, the model in front of the viewer.
std::vector<Polygon> rendered(const mb::Model& mdl) {
    natives_kit::Kit kit;
    amiga::Machine& m = kit.m;
    mb::OpTable::install(m);
    for (uint32_t a :
         {g::polygon_38c0c, g::polygon_38c0a, g::line_43a56, g::line_noclip_4397c, g::project_body_438b6, g::op_35884})
        kit.rts(a);
    for (uint32_t a : {g::mesh_test_33fda, g::record_detail_41866, g::detail_41666}) natives_kit::moveq(kit, a, 0);
    natives_kit::PcRecorder pc(m);
    pc.watch(g::polygon_38c0a);
    pc.watch(g::polygon_38c0c);
    pc.buffer("poly", g::polygon_buffer, 4);
    pc.buffer("colour", g::draw_colour, 2);
    for (uint32_t i = 0; i < 9; ++i) m.write16(g::view_matrix + 2 * i, i % 4 == 0 ? 256 : 0);
    g::set(m, g::height_scale_off, 1);
    g::set(m, g::unit_shift, 0);
    g::set(m, g::eye_offset_vertical, -1000);
    m.write16(g::sorted_list, 0xFFFF);
    g::set(m, g::current_object_offset, 2 * 512);
    g::set(m, g::object_eye_lz, 500 * 256);
    g::set(m, g::object_eye_range, 100);
    mdl.write(m);
    g::set(m, g::model_ops, kBase + kChain);
    m.cpu.a[0] = kBase;
    // A walk that goes astray runs on until it is stopped: here at the first frame end.
    ::kit::RecordingHost host;
    host.on_frame = [&m](int) { m.quit = true; };
    amiga::Host* const old = m.host;
    m.host = &host;
    EXPECT_NO_THROW(natives_kit::jsr(m, g::entry_31d64));
    m.host = old;
    std::vector<Polygon> out;
    for (const auto& h : pc.hits)
        out.push_back({uint32_t(h.buffers.at("colour")[1] & 15),
                       uint32_t(h.buffers.at("poly")[2] << 8 | h.buffers.at("poly")[3])});
    return out;
}

// The decoder's run of the same program from a model image with the same op table.
std::vector<Polygon> decoded(const mb::Model& mdl) {
    fixtures::ModelImage img;
    const std::vector<uint32_t>& handlers = mb::OpTable::handlers();
    for (size_t i = 0; i < handlers.size(); ++i) img.put32(g::op_jump_table + 4 * uint32_t(i), handlers[i]);
    img.put(mdl);
    img.put_template(kEntry, g::entry_31d64, kBase, kBase + kChain);
    std::vector<uint8_t> image = img.memory();
    mesh_viewer::Decoder dec(image);
    mesh_viewer::Lod lod;
    dec.lod = &lod;
    dec.env.mem = image;
    mesh_viewer::emu::set_env(&dec.env);
    dec.run(kEntry, 5, 100);
    mesh_viewer::emu::set_env(nullptr);
    std::vector<Polygon> out;
    for (const mesh_viewer::Prim& p : lod.prims) out.push_back({p.colour, uint32_t(p.points.size())});
    return out;
}

}  // namespace

TEST(ListProgram, TheRendererAndTheDecoderReachTheSamePolygons) {
    std::vector<Polygon> want;
    for (uint32_t c = 1; c <= 10; ++c) want.push_back({c, 3});
    for (const bool single_long : {true, false}) {
        SCOPED_TRACE(single_long ? "single list by long address" : "single list by offset");
        const mb::Model mdl = program(single_long);
        const std::vector<Polygon> by_renderer = rendered(mdl);
        EXPECT_EQ(by_renderer, want);
        EXPECT_EQ(decoded(mdl), by_renderer);
    }
}
