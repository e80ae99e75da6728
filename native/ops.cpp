// The model byte-code's op handlers on the emulated machine: the texts of native/model_ops.h
// instantiated over the machine's access layer, one native per game address.
#include <cstdint>

#include "native/model_access.h"
#include "native/model_ops.h"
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

// Derived vertices, ground shadow, lights and viewer-dependent solids.
VORN_OP(0x33936, op_33936, op_33936);
VORN_OP(0x33B60, op_33b60, op_33b60);
VORN_OP(0x33D22, op_33d22, op_33d22);
VORN_OP(0x33DE6, op_33de6, op_33de6);
VORN_OP(0x34654, op_34654, op_34654);
VORN_OP(0x346A0, op_346a0, op_346a0);
VORN_OP(0x34708, op_34708, op_34708);
VORN_OP(0x34754, op_34754, op_34754);
VORN_OP(0x34F76, op_34f76, op_34f76);
VORN_OP(0x3513A, op_3513a, op_3513a);
VORN_OP(0x351AC, op_351ac, op_351ac);
VORN_OP(0x352C4, op_352c4, op_352c4);
VORN_OP(0x353BA, op_353ba, op_353ba);
VORN_OP(0x35412, op_35412, op_35412);
VORN_OP(0x35594, op_35594, op_35594);
VORN_OP(0x35684, op_35684, op_35684);
VORN_OP(0x35730, op_35730, op_35730);
VORN_OP(0x357D0, op_357d0, op_357d0);
VORN_OP(0x357EE, op_357ee, op_357ee);
VORN_OP(0x35884, op_35884, op_35884);
VORN_OP(0x35B6C, op_35b6c, op_35b6c);
VORN_OP(0x35D5C, op_35d5c, op_35d5c);
VORN_OP(0x35E54, op_35e54, op_35e54);
VORN_OP(0x35EFC, op_35efc, op_35efc);
VORN_OP(0x35832, sub_35832, sub_35832);
VORN_OP(0x352E2, sub_352e2, sub_352e2);
VORN_OP(0x353D8, sub_353d8, sub_353d8);
VORN_OP(0x35462, sub_35462, sub_35462);
VORN_OP(0x3574C, sub_3574c, sub_3574c);
VORN_OP(0x35BBC, sub_35bbc, sub_35bbc);
VORN_OP(0x35D78, sub_35d78, sub_35d78);
VORN_OP(0x35E70, sub_35e70, sub_35e70);
VORN_OP(0x35F18, sub_35f18, sub_35f18);

#undef VORN_OP

}  // namespace

}  // namespace native
