#pragma once
// The model byte-code handlers of solids, shadows and lights on a kit machine: the fixture that
// lays out the renderer's frame, the op words at A2 and vertices, and runs one handler.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "native/records.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/native/natives_test.h"

namespace solids_test {

namespace g = native::game;
using amiga::Machine;

constexpr uint32_t kFrame = natives_kit::kScratch + 0x400;  // A6 of the renderer's frame
constexpr uint32_t kOps = natives_kit::kScratch + 0x1000;   // where A2 points
constexpr uint32_t kSv = g::screen_vertices;
constexpr uint16_t kRecordOffset = 2 * 512;
constexpr uint32_t kRecord = g::object_table + kRecordOffset;
constexpr uint32_t kStateBlock = kRecord + native::obj::model_state;

class Solids : public KitTest {
protected:
    natives_kit::PcRecorder rec{m};

    void SetUp() override {
        c.a[6] = kFrame;
        c.a[2] = kOps;
        g::set(m, g::current_object_offset, kRecordOffset);
    }
    void run(uint32_t addr) {
        const native::Def* d = native::find(addr);
        ASSERT_NE(d, nullptr) << std::hex << addr;
        d->fn();
    }
    void ops(std::initializer_list<uint16_t> words) {
        uint32_t p = kOps;
        for (uint16_t w : words) m.write16(p, w), p += 2;
        c.a[2] = kOps;
    }
    void vertex(uint32_t base, uint32_t off, int16_t x, int16_t y, int16_t z) {
        m.write16(base + off, uint16_t(x));
        m.write16(base + off + 2, uint16_t(y));
        m.write16(base + off + 4, uint16_t(z));
    }
    std::string nzvc() const {
        return std::to_string(c.n) + std::to_string(c.z) + std::to_string(c.v) + std::to_string(c.c);
    }
    static uint16_t w(const std::vector<uint8_t>& b, size_t i) { return uint16_t(b[2 * i] << 8 | b[2 * i + 1]); }
    // The (x, y, z) words of n vertices of a copied buffer, after `skip` words.
    static std::vector<int16_t> words(const std::vector<uint8_t>& b, size_t skip, size_t n) {
        std::vector<int16_t> r;
        for (size_t i = 0; i < n; ++i) r.push_back(int16_t(w(b, skip + i)));
        return r;
    }
    std::vector<int16_t> mem(uint32_t addr, size_t n) const {
        std::vector<int16_t> r;
        for (size_t i = 0; i < n; ++i) r.push_back(int16_t(m.read16(addr + 2 * uint32_t(i))));
        return r;
    }
};

}  // namespace solids_test
