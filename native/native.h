#pragma once
// The native framework: the registry that static registration objects fill, the adapter that
// turns a C-convention routine's stack arguments into parameters and its result into D0, the
// machine pointer natives work through, and the calls from natives into 68000 code.
//
//   int16_t clamp_2a000(int16_t v, uint32_t limit);
//   VORN_NATIVE_C(0x2A000, clamp_2a000, kVerifiable | kReturnsValue);   // two arguments, from the signature
//   void st_22026();
//   VORN_NATIVE_ASM(0x22026, st_22026, kVerifiable | kReturnsValue);
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <tuple>
#include <type_traits>
#include <utility>

#include "amiga/machine.h"
#include "native/def.h"

namespace native {

// The machine natives work on; set when the machine installs its natives at boot.
extern amiga::Machine* g_machine;

struct Regs {
    uint32_t d[8];
    uint32_t a[8];
};

// What verify mode and the dispatcher may assume of a native.
enum NativeFlags : unsigned {
    kNoFlags = 0,
    kVerifiable = 1,    // verify mode may run it beside the game's routine and compare
    kReturnsValue = 2,  // D0 is a result of the routine
};

// Enters one native into the registry; a later registration of the same address replaces the
// earlier one entirely.
class Registrar {
public:
    Registrar(uint32_t addr, const char* name, void (*fn)(), Conv conv, bool verifiable, bool returns_value, int nargs);
    Registrar(uint32_t addr, const char* name, void (*fn)(), Conv conv, unsigned flags, int nargs)
        : Registrar(addr, name, fn, conv, (flags & kVerifiable) != 0, (flags & kReturnsValue) != 0, nargs) {}
};

// The native registered at addr, or null.
const Def* find(uint32_t addr);
// Every registered native in ascending address order.
void for_each(void (*fn)(const Def&));
// Every registration that a later one of the same address replaced, in registration order.
void for_each_replaced(void (*fn)(const Def&));

// Calls the routine at addr (game code or a native) with long arguments pushed last first and
// returns D0. With no arguments it is a plain JSR that shares the current registers.
uint32_t call_c(uint32_t addr, std::initializer_list<uint32_t> args = {});
// Calls the routine at addr with a whole register set; returns the registers it left, with the
// caller's A7 in a[7].
Regs call_asm(uint32_t addr, const Regs& in);

namespace detail {

template <class F>
struct Signature;
template <class R, class... P>
struct Signature<R (*)(P...)> {
    using Result = R;
    using Args = std::tuple<P...>;
    static constexpr size_t count = sizeof...(P);
};

template <class T>
T from_long(uint32_t v) {
    static_assert((std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>,
                  "C-convention parameters are integers");
    // The low part, with the parameter's own signedness.
    return static_cast<T>(v);
}

template <class R>
void to_d0(R r) {
    static_assert((std::is_integral_v<R> || std::is_enum_v<R>)&&sizeof(R) <= 4,
                  "C-convention results are integers of at most 32 bits");
    uint32_t& d0 = g_machine->cpu.d[0];
    // As a MOVE of the result's size into D0 would leave it.
    if constexpr (sizeof(R) == 1) d0 = (d0 & 0xFFFFFF00u) | uint8_t(r);
    else if constexpr (sizeof(R) == 2) d0 = (d0 & 0xFFFF0000u) | uint16_t(r);
    else d0 = uint32_t(r);
}

template <auto F, size_t... I>
void adapt(std::index_sequence<I...>) {
    using S = Signature<decltype(F)>;
    [[maybe_unused]] const uint32_t base = g_machine->arg_base;
    // Every argument is read before the native starts: a native entered from inside it moves
    // arg_base. Braced initialisation reads them in order.
    [[maybe_unused]] typename S::Args args{
        from_long<std::tuple_element_t<I, typename S::Args>>(g_machine->read32(base + 4 + 4 * uint32_t(I)))...};
    if constexpr (std::is_void_v<typename S::Result>) std::apply(F, args);
    else to_d0(std::apply(F, args));
}

}  // namespace detail

// The entry registered for a C-convention native F: argument k is the long at
// arg_base + 4 + 4k; an integer result goes to D0 with its own width.
template <auto F>
void c_adapter() {
    detail::adapt<F>(std::make_index_sequence<detail::Signature<decltype(F)>::count>{});
}

// The number of stack arguments of a C-convention native: its parameters.
template <auto F>
constexpr int arg_count = int(detail::Signature<decltype(F)>::count);

}  // namespace native

// The registration of one native, its name written once: the registration object
// native_reg_<name>, the registered name "<name>", the routine <name> (through the C adapter for
// the C convention, with the argument count of its signature) and its NativeFlags.
#define VORN_NATIVE_ASM(addr, name, flags) \
    ::native::Registrar native_reg_##name((addr), #name, name, ::native::Conv::Asm, unsigned(flags), 0)
#define VORN_NATIVE_C(addr, name, flags)                                                               \
    ::native::Registrar native_reg_##name((addr), #name, ::native::c_adapter<name>, ::native::Conv::C, \
                                          unsigned(flags), ::native::arg_count<name>)
