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

#define VORN_MODEL_OPS(X)                           \
    X(0x32FFA, op_32ffa, op_32ffa)                  \
    X(0x33052, op_33052, op_33052)                  \
    X(0x3309E, op_3309e, op_3309e)                  \
    X(0x335B0, op_335b0, op_nop)                    \
    X(0x335B4, op_335b4, op_335b4)                  \
    X(0x335D6, op_335d6, op_335d6)                  \
    X(::native::game::op_335f8, op_335f8, op_335f8) \
    X(0x33664, op_33664, op_33664)                  \
    X(0x33674, op_33674, op_33674)                  \
    X(0x33682, op_33682, op_33682)                  \
    X(0x3369A, op_3369a, op_3369a)                  \
    X(0x336D6, op_336d6, op_336d6)                  \
    X(0x3372C, op_3372c, op_3372c)                  \
    X(0x33734, op_33734, op_33734)                  \
    X(0x33744, op_33744, op_33744)                  \
    X(0x33792, op_33792, op_33792)                  \
    X(0x337EC, op_337ec, op_337ec)                  \
    X(0x33890, op_33890, op_33890)                  \
    X(::native::game::op_33936, op_33936, op_33936) \
    X(0x33B5C, op_33b5c, op_33b5c)                  \
    X(0x33B60, op_33b60, op_33b60)                  \
    X(0x33D22, op_33d22, op_33d22)                  \
    X(0x33DE6, op_33de6, op_33de6)                  \
    X(0x33E74, op_33e74, op_33e74)                  \
    X(0x33F8E, op_33f8e, op_33f8e)                  \
    X(0x33FB6, op_33fb6, op_nop)                    \
    X(0x33FBA, op_33fba, op_33fba)                  \
    X(0x34094, op_34094, op_34094)                  \
    X(0x341D0, op_341d0, op_341d0)                  \
    X(0x341E2, op_341e2, op_341e2)                  \
    X(0x343B2, op_343b2, op_343b2)                  \
    X(0x343C8, op_343c8, op_343c8)                  \
    X(0x344F8, op_344f8, op_344f8)                  \
    X(0x345D0, op_345d0, op_345d0)                  \
    X(0x345DE, op_345de, op_345de)                  \
    X(0x34654, op_34654, op_34654)                  \
    X(0x346A0, op_346a0, op_346a0)                  \
    X(0x34708, op_34708, op_34708)                  \
    X(0x34754, op_34754, op_34754)                  \
    X(0x347EC, op_347ec, op_347ec)                  \
    X(0x34872, op_34872, op_34872)                  \
    X(0x34968, op_34968, op_34968)                  \
    X(0x349B6, op_349b6, op_349b6)                  \
    X(0x34A28, op_34a28, op_34a28)                  \
    X(0x34A3C, op_34a3c, op_34a3c)                  \
    X(0x34AA8, op_34aa8, op_34aa8)                  \
    X(0x34B2A, op_34b2a, op_34b2a)                  \
    X(0x34B9E, op_34b9e, op_34b9e)                  \
    X(0x34C1C, op_34c1c, op_34c1c)                  \
    X(0x34C8C, op_34c8c, op_34c8c)                  \
    X(0x34D2A, op_34d2a, op_34d2a)                  \
    X(0x34E16, op_34e16, op_34e16)                  \
    X(0x34F76, op_34f76, op_34f76)                  \
    X(0x35054, op_35054, op_35054)                  \
    X(0x350A2, op_350a2, op_350a2)                  \
    X(0x350CC, op_350cc, op_350cc)                  \
    X(0x350EC, op_350ec, op_350ec)                  \
    X(0x350F2, op_350f2, op_350f2)                  \
    X(0x35118, op_35118, op_35118)                  \
    X(0x3513A, op_3513a, op_3513a)                  \
    X(0x351AC, op_351ac, op_351ac)                  \
    X(0x352C4, op_352c4, op_352c4)                  \
    X(0x353BA, op_353ba, op_353ba)                  \
    X(0x35412, op_35412, op_35412)                  \
    X(0x35594, op_35594, op_35594)                  \
    X(0x35684, op_35684, op_35684)                  \
    X(0x35730, op_35730, op_35730)                  \
    X(0x357D0, op_357d0, op_357d0)                  \
    X(0x357EE, op_357ee, op_357ee)                  \
    X(0x35B6C, op_35b6c, op_35b6c)                  \
    X(0x35D5C, op_35d5c, op_35d5c)                  \
    X(0x35E54, op_35e54, op_35e54)                  \
    X(0x35EFC, op_35efc, op_35efc)                  \
    X(0x35F44, op_35f44, op_nop)                    \
    X(0x35F48, op_35f48, op_nop)                    \
    X(::native::game::op_35884, op_35884, op_35884) \
    X(0x35832, sub_35832, sub_35832)                \
    X(0x352E2, sub_352e2, sub_352e2)                \
    X(0x353D8, sub_353d8, sub_353d8)                \
    X(0x35462, sub_35462, sub_35462)                \
    X(0x3574C, sub_3574c, sub_3574c)                \
    X(0x35BBC, sub_35bbc, sub_35bbc)                \
    X(0x35D78, sub_35d78, sub_35d78)                \
    X(0x35E70, sub_35e70, sub_35e70)                \
    X(0x35F18, sub_35f18, sub_35f18)
