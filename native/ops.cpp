// The model byte-code's op handlers on the emulated machine: the texts of native/model_ops*.h
// instantiated over the machine's access layer, one native per game address.
#include <cstdint>

#include "native/model_access.h"
#include "native/model_op_list.h"
#include "native/model_ops.h"
#include "native/model_ops_lines.h"
#include "native/model_ops_solids.h"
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

#undef VORN_OP

}  // namespace

}  // namespace native
