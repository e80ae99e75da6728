// Any bytes as a world file: the reader either refuses with one line-numbered message, short and
// free of control bytes whatever the input, or gives a world whose fields lie in the ranges the
// writers rely on, and which the text writer can write.

#include <cstdint>
#include <string>

#include "world/world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    world::World w;
    std::string error;
    if (!world::from_text(text, w, error)) {
        if (error != "empty world file" && error.compare(0, 5, "line ") != 0) __builtin_trap();
        // A quoted word shows at most 40 characters of at most four bytes each.
        if (error.size() > 300) __builtin_trap();
        for (char c : error)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
        return 0;
    }
    if (!error.empty() || w.positions.size() > world::kPositions) __builtin_trap();
    for (const auto& cells : w.maps)
        for (const world::Cell& c : cells) {
            if (c.x < 0 || c.x > 127 || c.z < 0 || c.z > 127) __builtin_trap();
            for (const world::Object& o : c.objects)
                if (o.subcell > 15 || o.hi > 15 || o.type > 127) __builtin_trap();
        }
    for (const auto& t : w.scripts)
        for (const auto& s : t.scripts)
            for (const world::ScriptStep& step : s) {
                if (step.neighbour > 20) __builtin_trap();
                for (uint8_t b : step.subcells)
                    if (b > 15) __builtin_trap();
            }
    const std::string again = world::to_text(w);
    if (again.compare(0, 13, "vorn-world 1\n") != 0) __builtin_trap();
    return 0;
}
