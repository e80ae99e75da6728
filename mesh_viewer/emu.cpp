// The mesh viewer's copies of the model handlers: the shared texts instantiated over the model
// environment, and the environment's access layer.
#include "mesh_viewer/emu.h"

#include <cstdio>

#include "native/model_op_list.h"

namespace mesh_viewer::emu {

namespace {

Env* g_env = nullptr;

template <void (*H)(EnvAccess&)>
void on_env() {
    EnvAccess m;
    H(m);
}

}  // namespace

void Log::log(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void set_env(Env* env) { g_env = env; }

Env& env() {
    if (!g_env) throw DecodeError("no model environment");
    return *g_env;
}

using namespace native::model;

#define MESH_OP_ROW(addr, name, body) {addr, &on_env<body<EnvAccess>>},
const std::vector<OpRow> kOps = {VORN_MODEL_OPS(MESH_OP_ROW)};
#undef MESH_OP_ROW

Handler op_at(uint32_t address) {
    for (const OpRow& row : kOps)
        if (row.addr == address) return row.fn;
    return nullptr;
}

uint8_t* at(uint32_t address, uint32_t width) {
    Env& e = env();
    // No 24-bit wrap: an address with high bits set is simply beyond the memory.
    if (uint64_t(address) + width > e.mem.size()) throw DecodeError("access outside model memory");
    return e.mem.data() + address;
}

uint32_t rd16(uint32_t address) {
    const uint8_t* p = at(address, 2);
    return uint32_t(p[0]) << 8 | p[1];
}

void wr16(uint32_t address, uint32_t value) {
    uint8_t* p = at(address, 2);
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
}

// Two word accesses, each tested on its own.
uint32_t rd32(uint32_t address) { return rd16(address) << 16 | rd16(address + 2); }

void wr32(uint32_t address, uint32_t value) {
    wr16(address, value >> 16);
    wr16(address + 2, value);
}

void call_c(uint32_t address, std::initializer_list<uint32_t> /*args*/) {
    Env& e = env();
    if (e.call_hook) e.call_hook(address);
}

}  // namespace mesh_viewer::emu
