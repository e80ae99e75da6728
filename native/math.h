#pragma once
// The arithmetic natives other native files call as functions.

namespace native {

// The length of the vector (D2.w, D3.w, D4.w) in D1, as the game's routine at $308CC leaves
// its registers, the range word and the condition codes.
void hypot_308cc();

}  // namespace native
