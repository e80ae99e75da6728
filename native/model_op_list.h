/*
 * Pairs each 68000 routine address with the C++ template that stands in for it, as an X-macro that
 * yields nothing until a user supplies X and expands it. The includes bring the templates into
 * view first, so one include of this header is enough to instantiate any row. Since the bodies are
 * templates over a register file, each user picks its own access type, and the same row can give a
 * handler over the emulated machine or over private memory. The list itself checks nothing: a row
 * whose body is missing fails to compile only where an expansion names that body.
 */
#pragma once
// Every model byte-code handler: its 68000 address, its registered name and the text that it
// runs (native::model::body), in the order of the game's handler table. The texts are one header
// per op family, included below in the order of the families, on the shared routines of
// native/model_ops.h. The machine's natives (native/ops.cpp) and the mesh viewer's private
// copies are both made from this one list.
//
//   #define ROW(addr, name, body) {addr, &on_env<native::model::body<EnvAccess>>},
//   VORN_MODEL_OPS(ROW)

#include "native/model_ops.h"
#include "native/model_ops_constructed.h"
#include "native/model_ops_control.h"
#include "native/model_ops_derived.h"
#include "native/model_ops_lights.h"
#include "native/model_ops_lines.h"
#include "native/model_ops_polygons.h"
#include "native/model_ops_quads.h"
#include "native/model_ops_shadow.h"
#include "native/model_ops_solids.h"

// X receives address, name and body, and must bring its own separator, since the rows have none
// between them. The address is fully qualified and works in any namespace; the body is a bare name
// that X must prefix with native::model::. Build unique symbols from the name, not the body:
// op_335b0, op_33fb6, op_35f44 and op_35f48 all share op_nop, so ROW turns the first into
// {::native::game::op_335b0, &on_env<native::model::op_nop<EnvAccess>>}. Rows are not sorted by
// address (op_35884 follows op_35f48), so a binary search needs a sort first. Each row but the
// last needs its trailing backslash, and a // comment inside would swallow the rows after it.
#define VORN_MODEL_OPS(X)                              \
    X(::native::game::op_32ffa, op_32ffa, op_32ffa)    \
    X(::native::game::op_33052, op_33052, op_33052)    \
    X(::native::game::op_3309e, op_3309e, op_3309e)    \
    X(::native::game::op_335b0, op_335b0, op_nop)      \
    X(::native::game::op_335b4, op_335b4, op_335b4)    \
    X(::native::game::op_335d6, op_335d6, op_335d6)    \
    X(::native::game::op_335f8, op_335f8, op_335f8)    \
    X(::native::game::op_33664, op_33664, op_33664)    \
    X(::native::game::op_33674, op_33674, op_33674)    \
    X(::native::game::op_33682, op_33682, op_33682)    \
    X(::native::game::op_3369a, op_3369a, op_3369a)    \
    X(::native::game::op_336d6, op_336d6, op_336d6)    \
    X(::native::game::op_3372c, op_3372c, op_3372c)    \
    X(::native::game::op_33734, op_33734, op_33734)    \
    X(::native::game::op_33744, op_33744, op_33744)    \
    X(::native::game::op_33792, op_33792, op_33792)    \
    X(::native::game::op_337ec, op_337ec, op_337ec)    \
    X(::native::game::op_33890, op_33890, op_33890)    \
    X(::native::game::op_33936, op_33936, op_33936)    \
    X(::native::game::op_33b5c, op_33b5c, op_33b5c)    \
    X(::native::game::op_33b60, op_33b60, op_33b60)    \
    X(::native::game::op_33d22, op_33d22, op_33d22)    \
    X(::native::game::op_33de6, op_33de6, op_33de6)    \
    X(::native::game::op_33e74, op_33e74, op_33e74)    \
    X(::native::game::op_33f8e, op_33f8e, op_33f8e)    \
    X(::native::game::op_33fb6, op_33fb6, op_nop)      \
    X(::native::game::op_33fba, op_33fba, op_33fba)    \
    X(::native::game::op_34094, op_34094, op_34094)    \
    X(::native::game::op_341d0, op_341d0, op_341d0)    \
    X(::native::game::op_341e2, op_341e2, op_341e2)    \
    X(::native::game::op_343b2, op_343b2, op_343b2)    \
    X(::native::game::op_343c8, op_343c8, op_343c8)    \
    X(::native::game::op_344f8, op_344f8, op_344f8)    \
    X(::native::game::op_345d0, op_345d0, op_345d0)    \
    X(::native::game::op_345de, op_345de, op_345de)    \
    X(::native::game::op_34654, op_34654, op_34654)    \
    X(::native::game::op_346a0, op_346a0, op_346a0)    \
    X(::native::game::op_34708, op_34708, op_34708)    \
    X(::native::game::op_34754, op_34754, op_34754)    \
    X(::native::game::op_347ec, op_347ec, op_347ec)    \
    X(::native::game::op_34872, op_34872, op_34872)    \
    X(::native::game::op_34968, op_34968, op_34968)    \
    X(::native::game::op_349b6, op_349b6, op_349b6)    \
    X(::native::game::op_34a28, op_34a28, op_34a28)    \
    X(::native::game::op_34a3c, op_34a3c, op_34a3c)    \
    X(::native::game::op_34aa8, op_34aa8, op_34aa8)    \
    X(::native::game::op_34b2a, op_34b2a, op_34b2a)    \
    X(::native::game::op_34b9e, op_34b9e, op_34b9e)    \
    X(::native::game::op_34c1c, op_34c1c, op_34c1c)    \
    X(::native::game::op_34c8c, op_34c8c, op_34c8c)    \
    X(::native::game::op_34d2a, op_34d2a, op_34d2a)    \
    X(::native::game::op_34e16, op_34e16, op_34e16)    \
    X(::native::game::op_34f76, op_34f76, op_34f76)    \
    X(::native::game::op_35054, op_35054, op_35054)    \
    X(::native::game::op_350a2, op_350a2, op_350a2)    \
    X(::native::game::op_350cc, op_350cc, op_350cc)    \
    X(::native::game::op_350ec, op_350ec, op_350ec)    \
    X(::native::game::op_350f2, op_350f2, op_350f2)    \
    X(::native::game::op_35118, op_35118, op_35118)    \
    X(::native::game::op_3513a, op_3513a, op_3513a)    \
    X(::native::game::op_351ac, op_351ac, op_351ac)    \
    X(::native::game::op_352c4, op_352c4, op_352c4)    \
    X(::native::game::op_353ba, op_353ba, op_353ba)    \
    X(::native::game::op_35412, op_35412, op_35412)    \
    X(::native::game::op_35594, op_35594, op_35594)    \
    X(::native::game::op_35684, op_35684, op_35684)    \
    X(::native::game::op_35730, op_35730, op_35730)    \
    X(::native::game::op_357d0, op_357d0, op_357d0)    \
    X(::native::game::op_357ee, op_357ee, op_357ee)    \
    X(::native::game::op_35b6c, op_35b6c, op_35b6c)    \
    X(::native::game::op_35d5c, op_35d5c, op_35d5c)    \
    X(::native::game::op_35e54, op_35e54, op_35e54)    \
    X(::native::game::op_35efc, op_35efc, op_35efc)    \
    X(::native::game::op_35f44, op_35f44, op_nop)      \
    X(::native::game::op_35f48, op_35f48, op_nop)      \
    X(::native::game::op_35884, op_35884, op_35884)    \
    X(::native::game::sub_35832, sub_35832, sub_35832) \
    X(::native::game::sub_352e2, sub_352e2, sub_352e2) \
    X(::native::game::sub_353d8, sub_353d8, sub_353d8) \
    X(::native::game::sub_35462, sub_35462, sub_35462) \
    X(::native::game::sub_3574c, sub_3574c, sub_3574c) \
    X(::native::game::sub_35bbc, sub_35bbc, sub_35bbc) \
    X(::native::game::sub_35d78, sub_35d78, sub_35d78) \
    X(::native::game::sub_35e70, sub_35e70, sub_35e70) \
    X(::native::game::sub_35f18, sub_35f18, sub_35f18)
