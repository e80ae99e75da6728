#pragma once
// The arithmetic natives other native files call as functions, and the table reads they share.
#include <cstdint>

#include "native/access.h"
#include "native/game.h"

namespace native {

// T(x): the word of the game's quarter-wave sine table at byte offset x, a signed word as an
// indexed address takes it.
template <Access M>
uint32_t sine_at(M& m, int32_t x) {
    return m.u16(game::sine_table + uint32_t(alu68k::sext_w(uint32_t(x))));
}

// The length of the vector (D2.w, D3.w, D4.w) in D1, as the game's routine at $308CC leaves
// its registers, the range word and the condition codes.
void hypot_308cc();

}  // namespace native
