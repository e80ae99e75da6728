#pragma once
// The object renderer's frame: one object's drawing state in a 152-byte frame on the emulated
// stack, below A6 (the game's LINK A6,#-152). The renderer, its vertex stage, the op handlers,
// the face tests, the distant renderer and the mesh viewer's decoder all reach the same slots
// through A6; the slots are named here once, as offsets below A6:
//
//   uint32_t d = m.fw(frame::kDetail);   // the word A6-40
//
// Unnamed bytes of the frame are scratch space of the routines that use them and hold what the
// emulated stack held before.
#include <cstdint>

namespace native::render {

namespace frame {

constexpr uint32_t kSize = 152;

constexpr uint32_t kShiftNibble = 4;  // word: low nibble of the mesh's shift byte
constexpr uint32_t kResidual = 6;     // word: residual shift chosen by distance
constexpr uint32_t kVertexShift = 8;  // word: unit_shift + the shift chosen by distance
constexpr uint32_t kCountdown = 10;   // word: vertex countdown; stride of the strip generator
constexpr uint32_t kViewerZ = 16;     // words: viewer offset z, y, x (record-bound meshes)
constexpr uint32_t kViewerY = 18;
constexpr uint32_t kViewerX = 20;
constexpr uint32_t kCameraZ = 24;  // longs: camera z, y, x after the unit_shift shift
constexpr uint32_t kCameraY = 28;
constexpr uint32_t kCameraX = 32;
constexpr uint32_t kNegCameraZ = 34;  // words: negated camera z, y, x (after >> 8)
constexpr uint32_t kNegCameraY = 36;
constexpr uint32_t kNegCameraX = 38;
constexpr uint32_t kDetail = 40;        // word: detail distance (0 under full detail)
constexpr uint32_t kBase = 44;          // long: model base address
constexpr uint32_t kStripCounter = 48;  // word: counter of the strip generator
constexpr uint32_t kStepZ = 84;         // words: step vector of the extrusion generator
constexpr uint32_t kStepY = 86;
constexpr uint32_t kStepX = 88;
constexpr uint32_t kStateBudget = 96;    // word: budget of model-state vertices
constexpr uint32_t kCentreTest = 98;     // word: 1 = test the object's centre against the view
constexpr uint32_t kMeshFlags = 100;     // byte: the mesh's flags byte
constexpr uint32_t kWalkEnd = 102;       // word: the last header of the list program was taken
constexpr uint32_t kTableEnd = 104;      // word: end of the current table of lists
constexpr uint32_t kListEnd = 106;       // word: end of the current op list
constexpr uint32_t kSingleList = 108;    // word: the current header was a single-list header
constexpr uint32_t kStripRestart = 114;  // long: restart pointer of the strip generator
constexpr uint32_t kHeightZ = 116;       // words: height vector of flat meshes
constexpr uint32_t kHeightY = 118;
constexpr uint32_t kHeightX = 120;
constexpr uint32_t kLeaveHeader = 122;  // word: a handler makes the walk leave the header early
constexpr uint32_t kResult = 124;       // word: OR of the handlers' D0 words
constexpr uint32_t kEntryFlags = 128;   // word: entry flags
constexpr uint32_t kFixedMatrix = 127;  // byte: bit 0 selects the fixed-matrix transform
constexpr uint32_t kCamWordZ = 130;     // words: camera z, y, x (after both shifts)
constexpr uint32_t kCamWordY = 132;
constexpr uint32_t kCamWordX = 134;
constexpr uint32_t kHeaderByte = 136;  // byte: low byte of the mesh's first header word
constexpr uint32_t kRange = 150;       // word: the object's range word

// Slots of the op handlers, shared by the families of native/model_ops_*.h.
constexpr uint32_t kLineCounter = kStripCounter;  // word: run and row count of the line handlers
constexpr uint32_t kLastItem = 110;               // word: last-item flag of the list handlers
constexpr uint32_t kOpResult = 126;               // word: OR of the D0 words of one handler's drawing calls

}  // namespace frame

}  // namespace native::render
