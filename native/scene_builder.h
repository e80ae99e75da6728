#pragma once
// The parts of the scene builder that its files share: scene.cpp builds the cell grid and calls
// the list expansion and the mesh slots of scene_expand.cpp on the same emulated frame.
#include <cstdint>

#include "native/alu68k.h"
#include "native/emu.h"
#include "native/game.h"

namespace native::scene_builder {

// A recoverable error: the code is kept and the wait routine runs once.
inline void soft_error(Emu& m, uint16_t code) {
    m.set(game::game_error, code);
    m.call(game::error_wait_2f216);
}

// scene_build's locals, below A6.
constexpr uint32_t kMapBase = 4, kBitmap = 8, kScriptTable = 12, kOutput = 20, kCellOffsets = 24, kSubcellOffsets = 28,
                   kStartWord = 36, kCellX = 38, kCellZ = 40, kSubcell = 42, kStagger = 46, kRemapRow = 50,
                   kHeadingRow = 54, kNeighbourRow = 58;

// The cell grid lies in the renderer's vertex buffer (screen_vertices): 14 blocks of 16 entries
// of 96 bytes.
constexpr uint32_t kGridBlock = 0x600;
constexpr uint32_t kEntryBytes = 96;

inline bool near_build(Emu& m) { return m.get(game::scene_near) != 0; }

// The cell grid into the build's output list, with the near map's group table.
void expand_list(Emu& m);
// The output list's end, the near map's mesh slots and its scene list of active records.
void expand_meshes(Emu& m);

}  // namespace native::scene_builder
