#pragma once
// What the natives' tests over the natives kit open with: the game's names as `g`, the kit's
// pieces by their short names, and a test holding one kit with its machine and processor.
#include <gtest/gtest.h>

#include "amiga/machine.h"
#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/natives_kit.h"

namespace g = native::game;
using natives_kit::Call;
using natives_kit::Kit;
using natives_kit::kScratch;
using natives_kit::Recorder;

// A test on one kit: the kit's machine as `m`, its processor as `c`.
class KitTest : public ::testing::Test {
protected:
    natives_kit::Kit kit;
    amiga::Machine& m = kit.m;
    m68k::Cpu& c = m.cpu;
};
