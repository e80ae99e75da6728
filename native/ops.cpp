// The model byte-code's op handlers on the emulated machine: the texts of native/model_ops.h
// instantiated over the machine's access layer, one native per game address.
#include <cstdint>

#include "native/model_access.h"
#include "native/model_op_list.h"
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
    Registrar native_reg_##name(addr, #name, on_machine<body<EmuAccess>>, Conv::Asm, true, true, 0);

using namespace model;

VORN_MODEL_OPS(VORN_OP)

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
