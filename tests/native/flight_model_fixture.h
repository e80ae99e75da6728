#pragma once
// The flight-model natives on a kit machine with its ratio and response tables: the fixture that
// selects the current object and reads and writes its words.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "native/records.h"
#include "tests/fixtures/natives_kit.h"

namespace flight_model_test {

namespace g = native::game;
namespace obj = native::obj;
namespace effect_slot = native::effect_slot;
using amiga::Machine;
using native::call_c;

constexpr uint32_t kPlayer = obj::record(0);
constexpr uint32_t kWord = natives_kit::kScratch;  // a scratch word for the address-taking natives

class Flight : public ::testing::Test {
protected:
    natives_kit::Kit kit;
    Machine& m = kit.m;

    void SetUp() override {
        natives_kit::ratio_table(m);
        // Response tables: entry k = 100 + k, so the index read shows.
        for (uint32_t k = 0; k < 128; ++k) {
            m.write16(g::response_table_first + 2 * k, uint16_t(100 + k));
            m.write16(g::response_table_other + 2 * k, uint16_t(100 + k));
        }
        kit.record(g::missile_sound);
        kit.rts(g::speed_follow_3ac1c);
        select(0);
    }
    void select(uint32_t n) {
        m.write16(g::current_object_number, uint16_t(n));
        g::set(m, g::current_object, obj::record(n));
    }
    int16_t w(uint32_t a) { return int16_t(m.read16(a)); }
    void set_w(uint32_t a, int32_t v) { m.write16(a, uint16_t(v)); }
    int8_t b(uint32_t a) { return int8_t(m.read8(a)); }
};

}  // namespace flight_model_test
