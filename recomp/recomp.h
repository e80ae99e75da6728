#pragma once
// Interface to a recompiled-code image. No image exists in this program: image() returns none and
// the interpreter and the natives always run.
#include <cstdint>

namespace m68k {
struct Cpu;
}

namespace recomp {

using Routine = void (*)(m68k::Cpu& cpu, int64_t until);

struct Entry {
    uint32_t addr;
    Routine fn;
};

struct Image {
    const Entry* entries;
    uint32_t count;
    uint32_t base;
    uint32_t size;
    // 32-bit FNV-1a of the code the image was made from.
    uint32_t hash;
};

const Image* image();

}  // namespace recomp
