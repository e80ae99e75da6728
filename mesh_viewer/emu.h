#pragma once
// The model routines' private machine: registers, flags and a model memory of the mesh viewer's
// own, with the access layer the shared handler texts (native/model_ops*.h) run on here. Nothing
// of the emulated machine is touched: a call of a game routine goes to the environment's hook,
// and every memory access is checked against the model memory, without a 24-bit wrap.
//
//   emu::Env env;
//   env.mem.assign(0x70000, 0);
//   env.call_hook = [](uint32_t addr) { ... };
//   emu::set_env(&env);
//   emu::op_at(native::game::op_33b5c)();   // D0 = -1, N set
//   emu::set_env(nullptr);
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "native/access.h"

namespace mesh_viewer::emu {

// The failure of one decoding run: "no model environment", "access outside model memory",
// "abort" (a zero divisor) or the decoder's "LOD loop".
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The handlers' logger: one printf-style line to standard error.
struct Log {
    void log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
};

struct Env {
    // D0..D7, A0..A7; together one register file indexed 0..15
    uint32_t d[8] = {};
    uint32_t a[8] = {};
    // N, Z, V, C, each 0 or 1
    uint8_t ccr[4] = {};
    // shown by the division-by-zero line
    uint32_t pc = 0;
    Log log;
    // big-endian memory at the game's own addresses
    std::vector<uint8_t> mem;
    // the 68000 address of every game routine a handler calls; may be empty
    std::function<void(uint32_t)> call_hook;
};

void set_env(Env* env);
// The installed environment; DecodeError "no model environment" when there is none.
Env& env();

using Handler = void (*)();
struct OpRow {
    uint32_t addr;
    Handler fn;
};
// The model handlers by the 68000 address each stands for, in the natives' order.
extern const std::vector<OpRow> kOps;
// The handler of kOps at `address`, or null.
Handler op_at(uint32_t address);

// `width` (1 or 2) bytes of model memory at `address`; DecodeError when any lies outside.
uint8_t* at(uint32_t address, uint32_t width);
uint32_t rd16(uint32_t address);
void wr16(uint32_t address, uint32_t value);
uint32_t rd32(uint32_t address);
// The high word first: a long whose low half lies outside leaves the high half written.
void wr32(uint32_t address, uint32_t value);
// A handler's call of a game routine: the hook sees the address, nothing else happens.
void call_c(uint32_t address, std::initializer_list<uint32_t> args = {});

// The register file of the shared handler texts over the installed environment.
struct EnvAccess : native::Verbs<EnvAccess> {
    Env& e = env();

    uint32_t& d(int i) { return e.d[i]; }
    uint32_t& a(int i) { return e.a[i]; }
    // The handlers never read X; it is kept here only so that every verb has its flag.
    uint8_t& x() { return x_flag; }
    uint8_t& n() { return e.ccr[0]; }
    uint8_t& z() { return e.ccr[1]; }
    uint8_t& v() { return e.ccr[2]; }
    uint8_t& c() { return e.ccr[3]; }

    uint32_t u8(uint32_t addr) { return *at(addr, 1); }
    uint32_t u16(uint32_t addr) { return emu::rd16(addr); }
    uint32_t u32(uint32_t addr) { return emu::rd32(addr); }
    void w8(uint32_t addr, uint32_t v) { *at(addr, 1) = uint8_t(v); }
    void w16(uint32_t addr, uint32_t v) { emu::wr16(addr, v); }
    void w32(uint32_t addr, uint32_t v) { emu::wr32(addr, v); }

    void call(uint32_t addr) { call_c(addr); }
    [[noreturn]] void div_zero(const char* fmt) {
        e.log.log(fmt, e.pc);
        throw DecodeError("abort");
    }
    // No emulated time passes here, and the decoder bounds its own walks.
    void pass() {}

private:
    uint8_t x_flag = 0;
};

static_assert(native::Access<EnvAccess>);

}  // namespace mesh_viewer::emu
