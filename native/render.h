#pragma once
// The routines the object renderer's files share: the frame (its slots in native/render_frame.h),
// the constant-address routines, the detail distance, the flat-vertex rows, and the vertex stage
// (native/render_vertices.cpp) that the near renderer's body hands over to.
#include <cstdint>

#include "native/render_frame.h"

namespace native {
struct Emu;
}  // namespace native

namespace native::render {

// LINK A6,#-152: push A6, A6 = A7, A7 = A6 - 152.
void enter_frame(Emu& m);
// UNLK A6: A7 = A6, A6 = the long at A7, A7 += 4.
void leave_frame(Emu& m);

// The constant-address routines of the renderer file.
void store_model_ops(Emu& m, uint32_t value);
void store_zero_word(Emu& m, uint32_t addr);
// `count` consecutive words from addr into D(first).. sign-extended, as MOVEM.W loads them.
void load_words(Emu& m, uint32_t addr, int first, int count);

// The object's detail distance into Dr.w, as the renderer's entries and the distant renderer
// work it out: object_eye_range, stored as the frame's range word; unless height_scale_off,
// times the altitude scale (D3 keeps the scale) >> 8; 0 under full detail; stored as the
// frame's detail word.
void detail_distance(Emu& m, int reg);

// The flat-vertex rows of the vertex stage, for the distant renderer: (D2.w m0 + D4.w m2) >> 8
// of the matrix row at the address register, plus offset.w, written at A3 (A3 += 2); the first
// into D7 (D5 the x product, the register += 6), the last into D4 (D2 the x product, += 2).
void flat_row(Emu& m, int areg, uint32_t offset);
void flat_last_row(Emu& m, int areg, uint32_t offset);
// D2.w and D4.w of a flat vertex at A1 (A1 += 4), shifted by the vertex shift and offset by
// D0.w (x) and D1.w (z); D7.w keeps the shift.
void flat_point(Emu& m);

// ---- the vertex stage ----

// What the vertex stage leaves to the body: the walk, the exit "nothing drawn" (the centre test
// culled the object) or the exit "drawn" (a record state below 13 took the record step).
enum class Stage { Walk, Culled, Drawn };
// The vertices of an ordinary mesh, of a flat mesh (flags bit 1), of a record-bound mesh (bit 0),
// with A1 at the mesh's count byte and A3 at screen_vertices.
Stage view_path(Emu& m);
Stage flat_path(Emu& m);
Stage record_path(Emu& m);
// The record step with the record at A0: the object's position relative to the camera sector for
// the game's routine at $41866 (only when `position`), then the light points.
void record_tail(Emu& m, bool position);
// D0.w vertices from the byte offset D7.w of the mesh transformed again (s328ea).
void s328ea_body(Emu& m);

}  // namespace native::render
