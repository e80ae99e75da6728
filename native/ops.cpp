// The model byte-code's op handlers on the emulated machine: the texts of native/model_ops*.h
// instantiated over the machine's register file, one native per game address.
#include "native/emu.h"
#include "native/model_op_list.h"
#include "native/native.h"

namespace native {

namespace {

// Each row's native: a register file made where it starts, the handler's text run over it.
#define VORN_OP(addr, name, body) \
    void name() {                 \
        Emu m;                    \
        model::body(m);           \
    }                             \
    VORN_NATIVE_ASM(addr, name, kVerifiable | kReturnsValue);

VORN_MODEL_OPS(VORN_OP)

#undef VORN_OP

}  // namespace

}  // namespace native
