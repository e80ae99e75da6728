// Any bytes as a game executable for the mesh viewer: no models, or models decoded without an
// access outside the private model memory.

#include <cstdint>
#include <vector>

#include "mesh_viewer/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<mesh_viewer::Model> models = mesh_viewer::load_models(std::vector<uint8_t>(data, data + size));
    for (const mesh_viewer::Model& m : models)
        if (m.types.empty() || m.lods.empty()) __builtin_trap();
    return 0;
}
