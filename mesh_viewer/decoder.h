#pragma once
// The model decoder: one object at one distance turned into the primitives of a level, by running
// the game's model program with the mesh viewer's copies of the model handlers. Vertices go into
// the game's transformed-vertex table in model space (scaled into 16 bits, the depth raised by
// 12000 so that they lie in front of the viewer); the drawing calls the handlers make come to the
// call hook, which records what the game's buffers hold.
//
//   Decoder dec(image);                  // image: the relocated $70000-byte model memory
//   Lod lod;
//   dec.lod = &lod;
//   dec.env.mem = image;
//   emu::set_env(&dec.env);
//   dec.run(entry, type, dist);          // emu::DecodeError on failure
//   emu::set_env(nullptr);
#include <cstdint>
#include <string>
#include <vector>

#include "mesh_viewer/emu.h"
#include "mesh_viewer/model.h"

namespace mesh_viewer {

// The distant renderer's entries, whose models are ground tables.
bool ground_routine(uint32_t fn);

class Decoder {
public:
    explicit Decoder(const std::vector<uint8_t>& image);
    // The call hook holds this decoder.
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    const std::vector<uint8_t>& image;
    emu::Env env;
    // the level being filled; null outside a run
    Lod* lod = nullptr;
    // the second pass of a run
    bool recording = false;
    // the handler being run; 0 between handlers
    uint32_t current_op = 0;
    // indexes in the level's prims of those emitted by the flattening op
    std::vector<uint32_t> flattened;
    int32_t shift = 0;
    uint32_t base = 0;
    uint32_t mesh = 0;
    uint8_t mesh_flags = 0;
    bool compact = false;

    void run(uint32_t entry, int32_t type, int32_t dist);
    // Runs the handler of one op word with A2 = pos; pos becomes the handler's A2. False ends the list.
    bool op(uint16_t word, uint32_t& pos);
    // Every op list reachable from an op-stream directory, each once, in order of discovery.
    void collect_lists(uint32_t start, std::vector<uint32_t>& out);
    void xform_full(int32_t count, uint16_t start);
    void xform_distant(int32_t count, uint16_t start);
    void extra_runs_3d(uint32_t data, uint32_t slot);
    void flat_strips(uint32_t data, uint32_t slot);
    void emit(Prim::Kind kind, std::vector<Vec3> points, bool forced);
    void note(const std::string& text);

private:
    void hook(uint32_t addr);
    void run_full(uint32_t table, int32_t dist);
    void run_ground(uint32_t table, int32_t dist);
    void walk_list(uint32_t list, int32_t dist);
    void walk_ground(uint32_t stream, int32_t dist);
    // Writes the slot at `addr` from a model vertex.
    void slot(uint32_t addr, uint32_t x, uint32_t y, uint32_t z);
    int32_t sh(uint32_t word) const;
    Vec3 point(uint32_t x, uint32_t y, uint32_t z) const;
    void reset_draw_state();
    void set_shift(uint32_t vertices, int32_t count, int words, int stride);
};

}  // namespace mesh_viewer
