// The model byte-code's op handlers on the emulated machine: the texts of native/model_ops.h
// instantiated over the machine's access layer, one native per game address.
#include <cstdint>

#include "native/model_access.h"
#include "native/model_ops.h"
#include "native/model_ops_lines.h"
#include "native/native.h"

namespace native {

namespace {

// A handler of model_ops.h as a register-convention native of the machine.
template <void (*H)(EmuAccess&)>
void on_machine() {
    EmuAccess m;
    H(m);
}

#define VORN_OP(addr, name, body) \
    Registrar native_reg_##name(addr, #name, on_machine<body<EmuAccess>>, Conv::Asm, true, true, 0)

using namespace model;

VORN_OP(0x32FFA, op_32ffa, op_32ffa);
VORN_OP(0x33052, op_33052, op_33052);
VORN_OP(0x3309E, op_3309e, op_3309e);
VORN_OP(0x335B0, op_335b0, op_nop);
VORN_OP(0x335B4, op_335b4, op_335b4);
VORN_OP(0x335D6, op_335d6, op_335d6);
VORN_OP(0x335F8, op_335f8, op_335f8);
VORN_OP(0x33664, op_33664, op_33664);
VORN_OP(0x33674, op_33674, op_33674);
VORN_OP(0x33682, op_33682, op_33682);
VORN_OP(0x3369A, op_3369a, op_3369a);
VORN_OP(0x336D6, op_336d6, op_336d6);
VORN_OP(0x33792, op_33792, op_33792);
VORN_OP(0x337EC, op_337ec, op_337ec);
VORN_OP(0x33890, op_33890, op_33890);
VORN_OP(0x33B5C, op_33b5c, op_33b5c);
VORN_OP(0x33F8E, op_33f8e, op_33f8e);
VORN_OP(0x33FB6, op_33fb6, op_nop);
VORN_OP(0x33FBA, op_33fba, op_33fba);
VORN_OP(0x345D0, op_345d0, op_345d0);
VORN_OP(0x345DE, op_345de, op_345de);
VORN_OP(0x35054, op_35054, op_35054);
VORN_OP(0x350A2, op_350a2, op_350a2);
VORN_OP(0x350CC, op_350cc, op_350cc);
VORN_OP(0x350EC, op_350ec, op_350ec);
VORN_OP(0x350F2, op_350f2, op_350f2);
VORN_OP(0x35118, op_35118, op_35118);
VORN_OP(0x35F44, op_35f44, op_nop);
VORN_OP(0x35F48, op_35f48, op_nop);

// Lines, quad lists and fields, constructed quads and viewer-side triangles.
VORN_OP(0x3372C, op_3372c, op_3372c);
VORN_OP(0x33734, op_33734, op_33734);
VORN_OP(0x33744, op_33744, op_33744);
VORN_OP(0x33E74, op_33e74, op_33e74);
VORN_OP(0x34094, op_34094, op_34094);
VORN_OP(0x341D0, op_341d0, op_341d0);
VORN_OP(0x341E2, op_341e2, op_341e2);
VORN_OP(0x343B2, op_343b2, op_343b2);
VORN_OP(0x343C8, op_343c8, op_343c8);
VORN_OP(0x344F8, op_344f8, op_344f8);
VORN_OP(0x347EC, op_347ec, op_347ec);
VORN_OP(0x34872, op_34872, op_34872);
VORN_OP(0x34968, op_34968, op_34968);
VORN_OP(0x349B6, op_349b6, op_349b6);
VORN_OP(0x34A28, op_34a28, op_34a28);
VORN_OP(0x34A3C, op_34a3c, op_34a3c);
VORN_OP(0x34AA8, op_34aa8, op_34aa8);
VORN_OP(0x34B2A, op_34b2a, op_34b2a);
VORN_OP(0x34B9E, op_34b9e, op_34b9e);
VORN_OP(0x34C1C, op_34c1c, op_34c1c);
VORN_OP(0x34C8C, op_34c8c, op_34c8c);
VORN_OP(0x34D2A, op_34d2a, op_34d2a);
VORN_OP(0x34E16, op_34e16, op_34e16);

#undef VORN_OP

}  // namespace

}  // namespace native
