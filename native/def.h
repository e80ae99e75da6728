#pragma once
// Description of one native: a compiled replacement of a game routine, registered by 68000 address.
#include <cstdint>

namespace native {

enum class Conv : uint32_t {
    // Stack arguments, result in D0; the machine reproduces the routine's LINK/MOVEM prologue.
    C = 0,
    // Works on the emulated registers and flags directly; the machine performs only the RTS.
    Asm = 1,
};

struct Def {
    uint32_t addr;
    const char* name;
    void (*fn)();
    Conv conv;
    bool verifiable;
    bool returns_value;
    int nargs;
};

}  // namespace native
