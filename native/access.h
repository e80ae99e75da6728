#pragma once
// The one register file every native is written over: the 68000's registers and condition
// codes, 24-bit big-endian memory, calls out of the routine, the emulated frame and the guard of
// long walks, with the 68000-shaped verbs on top. A native names what the game's instruction
// does ("the low word of D1 = v", "the signed word at A6-12") in one spelling, and the same text
// runs over the emulated machine (native::Emu, native/emu.h), the mesh viewer's model memory or
// a test memory.
//
//   void native_x(Emu& m) {
//       m.set_w(1, m.u16(m.a(2)));               // MOVE.W (A2),D1
//       if (m.get(g::state_countdown) < 0) ...   // a typed game variable
//       m.set_fl(8, m.d(0));                     // MOVE.L D0,-8(A6)
//       m.go_on();                               // D0 = 0, N Z V C = 0 1 0 0
//   }
//
// A register file provides the primitives `Access` lists; `Verbs<Self>` adds every verb over
// them, so no register file writes a verb of its own.
#include <concepts>
#include <cstdint>
#include <type_traits>

#include "native/alu68k.h"
#include "native/game.h"

namespace native {

// The primitives of a register file. Memory reads give the value zero-extended to 32 bits;
// writes store the low 8, 16 or 32 bits; addresses are 68000 addresses (the file masks or checks
// them as its memory needs).
template <class M>
concept Access = requires(M& m, int i, uint32_t addr, uint32_t v, const char* text) {
    // D0..D7 and A0..A7, the whole 32 bits
    { m.d(i) } -> std::same_as<uint32_t&>;
    { m.a(i) } -> std::same_as<uint32_t&>;
    // the condition codes as 0/1 bytes
    { m.x() } -> std::same_as<uint8_t&>;
    { m.n() } -> std::same_as<uint8_t&>;
    { m.z() } -> std::same_as<uint8_t&>;
    { m.v() } -> std::same_as<uint8_t&>;
    { m.c() } -> std::same_as<uint8_t&>;
    // memory
    { m.u8(addr) } -> std::same_as<uint32_t>;
    { m.u16(addr) } -> std::same_as<uint32_t>;
    { m.u32(addr) } -> std::same_as<uint32_t>;
    m.w8(addr, v);
    m.w16(addr, v);
    m.w32(addr, v);
    // a game routine (or the native registered there) called as a JSR, sharing the registers
    m.call(addr);
    // one pass of a loop over game data that may not end: time passes once it has run long
    m.pass();
    // a division by zero where the 68000 would trap; `text` is a printf format with "%06x"
    { m.div_zero(text) } -> std::same_as<void>;
};

// The 68000-shaped verbs, written once for every register file (CRTP: `struct X : Verbs<X>`).
template <class Self>
struct Verbs {
    // ---- data registers: the low word or byte, as .w and .b instructions see them ----

    uint32_t uw(int i) { return self().d(i) & 0xFFFF; }
    uint32_t ub(int i) { return self().d(i) & 0xFF; }
    int32_t sw(int i) { return alu68k::sext_w(self().d(i)); }
    int32_t sb(int i) { return alu68k::sext_b(self().d(i)); }
    // A .w or .b write: the bits above stay.
    void set_w(int i, uint32_t v) { self().d(i) = alu68k::put<2>(self().d(i), v); }
    void set_b(int i, uint32_t v) { self().d(i) = alu68k::put<1>(self().d(i), v); }
    // D0..D7 then A0..A7, as MOVEM counts them.
    uint32_t& r(int i) { return i < 8 ? self().d(i) : self().a(i - 8); }
    // ADD.W and SUB.W of a word to register i as MOVEM counts them: a data register changes in
    // its low word only, an address register in all 32 bits by the sign-extended word (ADDA.W).
    void add_w(int i, uint32_t v) {
        if (i < 8) set_w(i, self().d(i) + v);
        else self().a(i - 8) += alu68k::sext<2>(v);
    }
    void sub_w(int i, uint32_t v) {
        if (i < 8) set_w(i, self().d(i) - v);
        else self().a(i - 8) -= alu68k::sext<2>(v);
    }
    // SWAP Dn: the two words exchanged (the flags are the caller's).
    void swap(int i) { self().d(i) = alu68k::swap(self().d(i)); }

    // ---- condition codes ----

    void set_nzvc(uint8_t n, uint8_t z, uint8_t v, uint8_t c) {
        self().n() = n;
        self().z() = z;
        self().v() = v;
        self().c() = c;
    }
    // N and Z from a value of N bytes, V and C cleared, X left (TST, MOVE).
    template <int N>
    void set_nz(uint32_t value) {
        set_nzvc(uint8_t(alu68k::msb<N>(value)), (value & alu68k::kMask<N>) == 0, 0, 0);
    }
    // All five codes an arithmetic primitive left.
    void set_flags(const alu68k::Ccr& f) {
        self().x() = f.x;
        set_nzvc(f.n, f.z, f.v, f.c);
    }

    // ---- memory: one verb per width and signedness ----

    int32_t s8(uint32_t addr) { return alu68k::sext_b(self().u8(addr)); }
    int32_t s16(uint32_t addr) { return alu68k::sext_w(self().u16(addr)); }
    int32_t s32(uint32_t addr) { return int32_t(self().u32(addr)); }
    // Bits set and cleared in a byte or word (BSET/BCLR, OR/AND to memory).
    void set8(uint32_t addr, uint32_t bits) { self().w8(addr, self().u8(addr) | bits); }
    void clr8(uint32_t addr, uint32_t bits) { self().w8(addr, self().u8(addr) & ~bits); }
    void set16(uint32_t addr, uint32_t bits) { self().w16(addr, self().u16(addr) | bits); }
    void clr16(uint32_t addr, uint32_t bits) { self().w16(addr, self().u16(addr) & ~bits); }

    // ---- the game's typed variables ----

    template <class T>
    T get(game::Var<T> var) {
        if constexpr (sizeof(T) == 1) return T(self().u8(var.addr));
        else if constexpr (sizeof(T) == 2) return T(self().u16(var.addr));
        else return T(self().u32(var.addr));
    }
    template <class T>
    void set(game::Var<T> var, std::type_identity_t<T> value) {
        if constexpr (sizeof(T) == 1) self().w8(var.addr, uint8_t(value));
        else if constexpr (sizeof(T) == 2) self().w16(var.addr, uint16_t(value));
        else self().w32(var.addr, uint32_t(value));
    }
    // Bits set and cleared in a typed variable (BSET/BCLR, OR/AND to memory), at its width.
    template <class T>
    void set_bits(game::Var<T> var, uint32_t bits) {
        set(var, T(uint32_t(get(var)) | bits));
    }
    template <class T>
    void clr_bits(game::Var<T> var, uint32_t bits) {
        set(var, T(uint32_t(get(var)) & ~bits));
    }
    // ---- the emulated frame: the slots below A6 of a LINK ----

    // The address A6 - n.
    uint32_t fp(uint32_t n) { return self().a(6) - n; }
    uint32_t fw(uint32_t n) { return self().u16(fp(n)); }
    int32_t fsw(uint32_t n) { return s16(fp(n)); }
    uint32_t fl(uint32_t n) { return self().u32(fp(n)); }
    void set_fw(uint32_t n, uint32_t v) { self().w16(fp(n), v); }
    void set_fl(uint32_t n, uint32_t v) { self().w32(fp(n), v); }

    // ---- the stack ----

    void push32(uint32_t v) {
        self().a(7) -= 4;
        self().w32(self().a(7), v);
    }
    uint32_t pop32() {
        const uint32_t v = self().u32(self().a(7));
        self().a(7) += 4;
        return v;
    }
    void push16(uint32_t v) {
        self().a(7) -= 2;
        self().w16(self().a(7), v);
    }
    uint32_t pop16() {
        const uint32_t v = self().u16(self().a(7));
        self().a(7) += 2;
        return v;
    }

    // ---- the exits of the model byte-code routines ----

    // "Go on": D0 = 0 in all 32 bits, N Z V C = 0 1 0 0, X untouched.
    void go_on() {
        self().d(0) = 0;
        set_nzvc(0, 1, 0, 0);
    }
    // "End the list": D0 = -1, N Z V C = 1 0 0 0.
    void end_list() {
        self().d(0) = 0xFFFFFFFFu;
        set_nzvc(1, 0, 0, 0);
    }

private:
    Self& self() { return static_cast<Self&>(*this); }
};

// The memory verbs over a bus alone (the machine's, or a tool's view of it), for tools that read
// game memory and typed variables as the natives do but run no routine: it has no registers, so a
// verb that needs one does not compile.
template <class Bus>
struct BusView : Verbs<BusView<Bus>> {
    Bus& bus;
    explicit BusView(Bus& b) : bus(b) {}

    uint32_t u8(uint32_t addr) { return bus.read8(addr); }
    uint32_t u16(uint32_t addr) { return bus.read16(addr); }
    uint32_t u32(uint32_t addr) { return bus.read32(addr); }
    void w8(uint32_t addr, uint32_t v) { bus.write8(addr, uint8_t(v)); }
    void w16(uint32_t addr, uint32_t v) { bus.write16(addr, uint16_t(v)); }
    void w32(uint32_t addr, uint32_t v) { bus.write32(addr, v); }
};

}  // namespace native
