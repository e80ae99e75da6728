#pragma once
// What the world writer's tests share: a machine holding one of the kit's world images, the
// game's world as its dump reads back, and applying a world with its warnings kept off the output.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "amiga/machine.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/world_image.h"
#include "world/apply.h"
#include "world/world.h"

namespace apply_kit {

// The sample world (or another) in a machine whose free memory runs to $800000.
inline std::unique_ptr<amiga::Machine> sample_machine(const world::World& w = fixtures::sample_world()) {
    auto m = std::make_unique<amiga::Machine>();
    fixtures::lay_world(w).write_to(*m);
    return m;
}

// The game's world as its dump reads back.
inline world::World dumped(amiga::Machine& m) {
    world::World w;
    std::string error;
    EXPECT_TRUE(world::decode(world::machine_reader(m), w, error)) << error;
    world::World back;
    EXPECT_TRUE(world::from_text(world::to_text(w), back, error)) << error;
    return back;
}

// world::apply with its warnings kept off the test output.
inline bool quiet_apply(amiga::Machine& m, const world::World& w, std::string& error) {
    bool ok = false;
    kit::stderr_of([&] { ok = world::apply(m, w, error); });
    return ok;
}

}  // namespace apply_kit
