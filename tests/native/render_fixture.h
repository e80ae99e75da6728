#pragma once
// The object renderer of near objects on a kit machine with the game's entries stubbed: the
// fixture that writes a model program, places it before the camera and calls an entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "native/render_frame.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/model_builder.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/native/natives_test.h"

namespace render_test {

namespace g = native::game;
namespace fr = native::render::frame;
namespace mb = model_builder;
using amiga::Machine;

constexpr uint32_t kBase = natives_kit::kScratch;  // model base (A0)
constexpr uint32_t kCallerA6 = 0x00C0FFEE;         // any value: the renderer only saves it

class Render : public KitTest {
protected:
    mb::OpTable ops = mb::OpTable::install(m);
    natives_kit::PcRecorder pc{m};
    uint32_t sp = 0;

    void SetUp() override {
        for (uint32_t a : {g::polygon_38c0c, g::polygon_38c0a, g::line_43a56, g::line_noclip_4397c,
                           g::project_body_438b6, g::dot_441fc, g::dot_44212, g::op_35884})
            kit.rts(a);
        natives_kit::tst_probe(kit, g::op_test_32ad2, natives_kit::kScratchEnd - 2);
        for (uint32_t a : {g::mesh_test_33fda, g::record_detail_41866, g::detail_41666}) natives_kit::moveq(kit, a, 0);
        pc.watch(g::polygon_38c0a);
        pc.watch(g::mesh_test_33fda);
        pc.watch(g::record_detail_41866);
        pc.watch(g::op_35884);
        pc.watch(g::error_wait_2f216);
        pc.buffer("poly", g::polygon_buffer, 4 + 6 * 8);
        pc.buffer("colour", g::draw_colour, 2);
        pc.buffer("state", g::draw_state, 8);
        // The view: identity view matrix, camera at the origin, no scaling of distances.
        identity(g::view_matrix);
        g::set(m, g::height_scale_off, 1);
        g::set(m, g::unit_shift, 0);
        g::set(m, g::eye_offset_vertical, -1000);  // high above the ground
        m.write16(g::sorted_list, 0xFFFF);
        g::set(m, g::current_object_offset, 2 * 512);
        g::set(m, g::view_object_offset, 5 * 512);
        sp = c.a[7];
    }
    void identity(uint32_t at) {
        for (uint32_t i = 0; i < 9; ++i) m.write16(at + 2 * i, i % 4 == 0 ? 256 : 0);
    }
    // The object's offset from the camera (object_eye_state's longs, 8 fractional bits).
    void place(int32_t x, int32_t y, int32_t z) {
        g::set(m, g::object_eye_lx, x * 256);
        g::set(m, g::object_eye_ly, y * 256);
        g::set(m, g::object_eye_lz, z * 256);
    }
    void range(int16_t r) { g::set(m, g::object_eye_range, uint16_t(r)); }
    // Writes the model, points model_ops at its chain (offset `chain`) and calls the entry.
    void draw(const mb::Model& mdl, uint32_t chain = 0, uint32_t entry = g::entry_31d64) {
        mdl.write(m);
        g::set(m, g::model_ops, kBase + chain);
        c.a[0] = kBase;
        c.a[6] = kCallerA6;
        c.a[7] = sp;
        natives_kit::jsr(m, entry);
    }
    std::string nzvc() const {
        return std::to_string(c.n) + std::to_string(c.z) + std::to_string(c.v) + std::to_string(c.c);
    }
    void expect_frame_gone() {
        EXPECT_EQ(c.a[6], kCallerA6);
        EXPECT_EQ(c.a[7], sp);
    }
    size_t polygons() const { return pc.count(g::polygon_38c0a); }
    // Colours of the polygons drawn, in order.
    std::vector<uint16_t> colours() const {
        std::vector<uint16_t> r;
        for (const auto& h : pc.at(g::polygon_38c0a))
            r.push_back(uint16_t(h.buffers.at("colour")[0] << 8 | h.buffers.at("colour")[1]));
        return r;
    }
    uint32_t poly_op() const { return ops.offset(0x32FFA); }
    // A polygon op of a triangle of the first vertices in colour `col`.
    void tri(mb::Model& mdl, uint16_t col, bool last = true) { mdl.op(poly_op(), {3, 0, 6, 12, col}, last); }
    // A mesh of three vertices in front of the viewer.
    uint32_t small_mesh(mb::Model& mdl, uint8_t flags = 0) {
        mb::MeshHeader h;
        h.flags = flags;
        return mdl.mesh(h, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}});
    }
};

}  // namespace render_test
