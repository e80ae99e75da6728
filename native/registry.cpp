// The registry of natives, filled during static initialisation by the registration objects of
// every native source file.
#include <map>
#include <vector>

#include "native/native.h"

namespace native {

amiga::Machine* g_machine = nullptr;

namespace {

// Made on first use, so registrations from any static initialiser find it. Map nodes keep their
// addresses: the machine holds pointers to the Defs for the whole run.
std::map<uint32_t, Def>& registry() {
    static std::map<uint32_t, Def> r;
    return r;
}

// Registrations that a later one of the same address replaced, in the order they were replaced.
std::vector<Def>& replaced_list() {
    static std::vector<Def> r;
    return r;
}

}  // namespace

Registrar::Registrar(uint32_t addr, const char* name, void (*fn)(), Conv conv, bool verifiable, bool returns_value,
                     int nargs) {
    auto [it, fresh] = registry().try_emplace(addr, Def{addr, name, fn, conv, verifiable, returns_value, nargs});
    if (!fresh) {
        replaced_list().push_back(it->second);
        it->second = Def{addr, name, fn, conv, verifiable, returns_value, nargs};
    }
}

const Def* find(uint32_t addr) {
    const auto& r = registry();
    auto it = r.find(addr);
    return it == r.end() ? nullptr : &it->second;
}

void for_each(void (*fn)(const Def&)) {
    for (const auto& entry : registry()) fn(entry.second);
}

void for_each_replaced(void (*fn)(const Def&)) {
    for (const Def& d : replaced_list()) fn(d);
}

}  // namespace native
