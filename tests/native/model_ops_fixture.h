#pragma once
// The model byte-code's handlers on a kit machine: the fixture with the renderer's frame at A6
// and the op words at A2, running one handler by its game address.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "native/emu.h"
#include "native/model_ops.h"
#include "native/native.h"
#include "tests/fixtures/m68k_asm.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/native/natives_test.h"

namespace model_ops_test {

namespace md = native::model;
namespace g = native::game;
using amiga::Machine;

constexpr uint32_t kFrame = natives_kit::kScratch + 0x400;  // A6 of the renderer's frame
constexpr uint32_t kOps = natives_kit::kScratch + 0x1000;   // where A2 points

class ModelOps : public KitTest {
protected:
    void SetUp() override {
        c.a[6] = kFrame;
        c.a[2] = kOps;
    }
    void run(uint32_t addr) {
        const native::Def* d = native::find(addr);
        ASSERT_NE(d, nullptr);
        d->fn();
    }
    std::string nzvc() const {
        return std::to_string(c.n) + std::to_string(c.z) + std::to_string(c.v) + std::to_string(c.c);
    }
    uint32_t record() const { return g::object_table + 3 * 512; }
    void select_record() { g::set(m, g::current_object_offset, 3 * 512); }
};

}  // namespace model_ops_test
