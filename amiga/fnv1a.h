#pragma once
// FNV-1a over bytes, the one hash of the project: the RAM-hash lines (64 bits), the recompiled
// image's check (32 bits) and the tests' picture and memory hashes. Pass the previous result as
// `h` to hash several pieces as one.
#include <cstddef>
#include <cstdint>

namespace amiga {

constexpr uint64_t kFnv1a64Basis = 0xCBF29CE484222325ull;
constexpr uint32_t kFnv1a32Basis = 0x811C9DC5u;

inline uint64_t fnv1a64(const uint8_t* p, size_t n, uint64_t h = kFnv1a64Basis) {
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

inline uint32_t fnv1a32(const uint8_t* p, size_t n, uint32_t h = kFnv1a32Basis) {
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x01000193u;
    }
    return h;
}

}  // namespace amiga
