#pragma once
// Every model byte-code handler: its 68000 address, its name and the text of native/model_ops*.h
// that it runs, in the order of the game's handler table. The machine's natives (native/ops.cpp)
// and the mesh viewer's private copies are both made from this one list.
//
//   #define ROW(addr, name, body) ...
//   VORN_MODEL_OPS(ROW)
#define VORN_MODEL_OPS(X) \
    X(0x32FFA, op_32ffa, op_32ffa) \
    X(0x33052, op_33052, op_33052) \
    X(0x3309E, op_3309e, op_3309e) \
    X(0x335B0, op_335b0, op_nop) \
    X(0x335B4, op_335b4, op_335b4) \
    X(0x335D6, op_335d6, op_335d6) \
    X(0x335F8, op_335f8, op_335f8) \
    X(0x33664, op_33664, op_33664) \
    X(0x33674, op_33674, op_33674) \
    X(0x33682, op_33682, op_33682) \
    X(0x3369A, op_3369a, op_3369a) \
    X(0x336D6, op_336d6, op_336d6) \
    X(0x33792, op_33792, op_33792) \
    X(0x337EC, op_337ec, op_337ec) \
    X(0x33890, op_33890, op_33890) \
    X(0x33B5C, op_33b5c, op_33b5c) \
    X(0x33F8E, op_33f8e, op_33f8e) \
    X(0x33FB6, op_33fb6, op_nop) \
    X(0x33FBA, op_33fba, op_33fba) \
    X(0x345D0, op_345d0, op_345d0) \
    X(0x345DE, op_345de, op_345de) \
    X(0x35054, op_35054, op_35054) \
    X(0x350A2, op_350a2, op_350a2) \
    X(0x350CC, op_350cc, op_350cc) \
    X(0x350EC, op_350ec, op_350ec) \
    X(0x350F2, op_350f2, op_350f2) \
    X(0x35118, op_35118, op_35118) \
    X(0x35F44, op_35f44, op_nop) \
    X(0x35F48, op_35f48, op_nop)
