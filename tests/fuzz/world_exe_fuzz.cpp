// Any bytes as a game executable for the world reader: refused with a message, or laid out,
// relocated and decoded without a write outside the image.

#include <cstdint>
#include <string>
#include <vector>

#include "world/world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    world::World w;
    std::string error;
    if (!world::decode_exe(std::vector<uint8_t>(data, data + size), w, error) && error.empty()) __builtin_trap();
    return 0;
}
