#pragma once
// Tables of one-instruction cases on the test processor: each case places its code, sets the
// processor up, steps once and checks what the instruction left.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "harness.h"

namespace instructions_test {

using namespace m68k_test;

struct Case {
    const char* name;
    std::vector<uint16_t> code;
    std::function<void(Rig&)> setup;
    std::function<void(Rig&)> check;
};

inline void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.code(c.code);
        if (c.setup) c.setup(r);
        r.step();
        c.check(r);
    }
}

// The processor entered exception `vector` with `pushed` as the stacked PC.
inline void expect_exception(Rig& r, int vector, uint32_t pushed) {
    EXPECT_EQ(r.cpu.pc, kHandlers + 4 * uint32_t(vector));
    EXPECT_EQ(r.r32(r.cpu.a[7] + 2), pushed);
    EXPECT_EQ(r.cpu.s, 1);
}

}  // namespace instructions_test
