/*
 * Sets up a machine whose line and polygon routines are replaced by recorders, so a test can run
 * one handler and inspect what it would have drawn. A test places vertices and op words in machine
 * memory, calls run with the handler's game address, then compares the recorded primitives,
 * registers and flags. Handlers and recorders share the fixed line, polygon and colour buffers in
 * that memory. A test that runs several cases calls clear between them, since the records
 * otherwise pile up.
 */
#pragma once
// The model byte-code's line and quad handlers on a kit machine with recorders in place of the
// game's drawing routines: each recorder keeps the primitive as the routine would have found it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/native/natives_test.h"

namespace lines_test {

namespace g = native::game;
using amiga::Machine;

constexpr uint32_t kFrame = natives_kit::kScratch + 0x400;  // A6 of the renderer's frame
constexpr uint32_t kOps = natives_kit::kScratch + 0x1000;   // where A2 points
constexpr uint32_t kMesh = natives_kit::kScratch + 0x800;

// Components are 16-bit like the words in machine memory, and the helpers below narrow each result
// back to 16 bits, so 32767 + 1 gives -32768.
struct V3 {
    int16_t x, y, z;
    bool operator==(const V3&) const = default;
};
inline V3 operator+(V3 a, V3 b) { return {int16_t(a.x + b.x), int16_t(a.y + b.y), int16_t(a.z + b.z)}; }
inline V3 operator-(V3 a, V3 b) { return {int16_t(a.x - b.x), int16_t(a.y - b.y), int16_t(a.z - b.z)}; }
// Halving as the field ops do it: towards minus infinity, per component.
inline V3 half(V3 a) { return {int16_t(a.x >> 1), int16_t(a.y >> 1), int16_t(a.z >> 1)}; }
inline V3 times(V3 a, int k) { return {int16_t(a.x * k), int16_t(a.y * k), int16_t(a.z * k)}; }
inline std::ostream& operator<<(std::ostream& o, const V3& v) {
    return o << "(" << v.x << "," << v.y << "," << v.z << ")";
}

using Prim = std::vector<V3>;

class ModelLines : public KitTest {
protected:
    // What each drawing routine was handed, call by call.
    std::vector<Prim> lines, noclip, poly_c, poly_a;
    // Line and polygon calls both append to colours, in call order; counts grows only with polygon
    // calls.
    std::vector<uint16_t> colours, counts;

    void SetUp() override {
        c.a[6] = kFrame;
        c.a[2] = kOps;
        // D0 answers 1, 2, 4, 8 ... so the collected OR shows which calls were counted.
        auto line = [this](uint32_t addr, std::vector<Prim>* out) {
            natives_kit::Recorder& r = kit.record(addr);
            r.results = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
            // Copies the buffers during the call, because the next primitive is written over the
            // same addresses.
            r.action = [this, out](const natives_kit::Call&) {
                out->push_back({at(g::line_buffer), at(g::line_buffer + 6)});
                colours.push_back(m.read16(g::draw_colour));
            };
        };
        line(g::line_43a56, &lines);
        line(g::line_noclip_4397c, &noclip);
        auto poly = [this](uint32_t addr, std::vector<Prim>* out) {
            natives_kit::Recorder& r = kit.record(addr);
            r.results = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
            r.action = [this, out](const natives_kit::Call&) {
                const uint16_t n = m.read16(g::polygon_buffer + 2);
                counts.push_back(n);
                Prim p;
                // At most eight vertices are copied, while counts keeps the full number: a count
                // of 12 records 12 but a Prim of 8.
                for (uint32_t i = 0; i < n && i < 8; ++i) p.push_back(at(g::polygon_vertices + 6 * i));
                out->push_back(p);
                colours.push_back(m.read16(g::draw_colour));
            };
        };
        poly(g::polygon_38c0c, &poly_c);
        poly(g::polygon_38c0a, &poly_a);
        // Every default z is positive, 1000 to 1023, so a test of vertices behind the viewer must
        // set its own.
        for (uint32_t i = 0; i < 24; ++i) vertex(i, {int16_t(10 * i), int16_t(100 + 3 * i), int16_t(1000 + i)});
    }
    V3 at(uint32_t a) const { return {int16_t(m.read16(a)), int16_t(m.read16(a + 2)), int16_t(m.read16(a + 4))}; }
    V3 sv(uint32_t i) const { return at(g::screen_vertices + 6 * i); }
    void vertex(uint32_t i, V3 v) {
        m.write16(g::screen_vertices + 6 * i, uint16_t(v.x));
        m.write16(g::screen_vertices + 6 * i + 2, uint16_t(v.y));
        m.write16(g::screen_vertices + 6 * i + 4, uint16_t(v.z));
    }
    void ops(std::initializer_list<uint16_t> words) {
        uint32_t p = kOps;
        for (uint16_t w : words) m.write16(p, w), p += 2;
        c.a[2] = kOps;
    }
    // A failed ASSERT_NE leaves only this function, so the calling test carries on. op_pc is set
    // first because the division by zero message names the op's address.
    void run(uint32_t addr) {
        const native::Def* d = native::find(addr);
        ASSERT_NE(d, nullptr);
        c.op_pc = addr;
        d->fn();
    }
    // Emptying calls also restarts the D0 results at 1, so three lines give 1 | 2 | 4 = 7 in every
    // case.
    void clear() {
        lines.clear(), noclip.clear(), poly_c.clear(), poly_a.clear(), colours.clear(), counts.clear();
        for (uint32_t a : {g::line_43a56, g::line_noclip_4397c, g::polygon_38c0c, g::polygon_38c0a})
            kit.record(a).calls.clear();
    }
    std::string nzvc() const {
        return std::to_string(c.n) + std::to_string(c.z) + std::to_string(c.v) + std::to_string(c.c);
    }
    uint16_t fp126() const { return m.read16(kFrame - 126); }
    void eye(int32_t v) { g::set(m, g::eye_offset_vertical, v); }
};

}  // namespace lines_test
