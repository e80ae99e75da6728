#pragma once
// Reader for the binary single-instruction test vectors (one file per instruction family).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace m68k_test {

struct VectorState {
    // D0..D7, A0..A6, USP, SSP, SR, PC.
    uint32_t regs[19] = {};
    // (even address, big-endian word) pairs.
    std::vector<std::pair<uint32_t, uint16_t>> ram;

    uint32_t d(int i) const { return regs[i]; }
    uint32_t a(int i) const { return regs[8 + i]; }
    uint32_t usp() const { return regs[15]; }
    uint32_t ssp() const { return regs[16]; }
    uint16_t sr() const { return uint16_t(regs[17]); }
    uint32_t pc() const { return regs[18]; }
};

struct Vector {
    std::string name;
    VectorState initial;
    VectorState final;
    // A transaction of kind 4 or 5 (read or write address error).
    bool address_error = false;
};

// Parses a whole vector file; false (with error set) on a malformed file.
bool read_vector_file(const std::string& path, std::vector<Vector>& out, std::string& error);

}  // namespace m68k_test
