#pragma once
// The flight view state and the scene refresh on a kit machine: the fixture with the per-frame
// driver's frame and the routines it calls as stubs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "native/records.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/fixtures/scene_world.h"
#include "tests/native/natives_test.h"

namespace flight_view_test {

namespace g = native::game;
namespace obj = native::obj;
using amiga::Machine;

constexpr uint32_t kFrame = natives_kit::kScratch + 0x400;  // A6 of the per-frame driver's frame

class FlightView : public KitTest {
protected:
    void SetUp() override {
        c.a[6] = kFrame;
        kit.rts(g::routine_36b88);
        kit.rts(g::view_follow_3d82e);
    }
    void run(uint32_t addr) { natives_kit::jsr(m, addr); }
    int16_t w(uint32_t a) { return int16_t(m.read16(a)); }
    void set_w(uint32_t a, int32_t v) { m.write16(a, uint16_t(v)); }
    void set_l(uint32_t a, int32_t v) { m.write32(a, uint32_t(v)); }
    uint32_t rec(uint32_t n) { return g::object_table + 512 * n; }
};

}  // namespace flight_view_test
