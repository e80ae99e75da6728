// The save-state serialiser's primitive steps.
#include "amiga/ser.h"

#include <string>
#include <utility>

namespace amiga {

void Ser::bytes(void* p, uint32_t n) {
    if (n == 0) return;
    if (!loading) {
        const auto* b = static_cast<const uint8_t*>(p);
        buffer.insert(buffer.end(), b, b + n);
        return;
    }
    if (n > left()) {
        ok = false;
        std::memset(p, 0, n);
        return;
    }
    std::memcpy(p, buffer.data() + pos, n);
    pos += n;
}

uint32_t Ser::count(uint32_t n, uint32_t elem_bytes) {
    // Taken out before any return, so the bound judges this count alone and the counts of nested
    // elements start from the default.
    const Limit limit = std::exchange(next_, Limit{});
    if (!loading) {
        // Writing goes on after a refusal, so the caller has to test `ok` before using the buffer.
        if (n > limit.most) refuse_count(n, limit);
        bytes(&n, 4);
        return n;
    }
    uint32_t v = 0;
    if (left() < 4) {
        ok = false;
        return 0;
    }
    bytes(&v, 4);
    // The product is taken in 64 bits: 0x10000000 elements of 16 bytes would wrap to 0 in 32 bits
    // and pass.
    if (v > kMaxCount || uint64_t(v) * elem_bytes > left()) {
        ok = false;
        return 0;
    }
    // Judged before a single element is read or made.
    if (v > limit.most) {
        refuse_count(v, limit);
        return 0;
    }
    return v;
}

void Ser::refuse_count(uint32_t n, const Limit& limit) {
    // Tested before `ok` is cleared, so a later refusal never replaces the first cause.
    if (ok)
        why = std::string(loading ? "the state" : "the running machine") + " holds " + std::to_string(n) + " " +
              limit.what + ", more than the " + std::to_string(limit.most) + " a run may have";
    ok = false;
}

void Ser::str(std::string& s) {
    const uint32_t n = count(uint32_t(s.size()), 1);
    if (!loading) {
        if (n) bytes(s.data(), n);
        return;
    }
    // A refused count arrives as 0 and leaves the string empty.
    s.assign(n, '\0');
    if (n) bytes(s.data(), n);
}

void Ser::flag(bool& b) {
    // A short read zeroes this byte, so the flag loads as false.
    uint8_t v = b ? 1 : 0;
    bytes(&v, 1);
    if (!loading) return;
    if (v > 1) ok = false;
    b = v == 1;
}

}  // namespace amiga
