/*
 * Loads a whole vector file into memory and decodes it into Vector records through one
 * bounds-checked cursor. Each test holds a name, an initial and a final state and a transaction
 * list, each opened by its own magic number. The transactions are walked only to learn whether one
 * was an address error. A failed open or file magic leaves the output untouched, while a malformed
 * test leaves the tests before it in place.
 */
#include "vector_file.h"

#include <cstdio>
#include <cstring>

#include "amiga/read_file.h"

namespace m68k_test {

namespace {

constexpr uint32_t kFileMagic = 0x1A3F5D71;
constexpr uint32_t kTestMagic = 0xABC12367;
constexpr uint32_t kNameMagic = 0x89ABCDEF;
constexpr uint32_t kStateMagic = 0x01234567;
constexpr uint32_t kTransMagic = 0x456789AB;

// Little-endian cursor over the file bytes; any read past the end marks it failed.
struct Cursor {
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;

    // Failure is sticky: after one short read, later reads return 0 and leave p where it is, so
    // callers can read several fields and check ok once.
    bool has(size_t n) {
        if (ok && size_t(end - p) >= n) return true;
        ok = false;
        return false;
    }
    uint32_t u32() {
        if (!has(4)) return 0;
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        return v;
    }
    uint16_t u16() {
        if (!has(2)) return 0;
        const uint16_t v = uint16_t(p[0] | p[1] << 8);
        p += 2;
        return v;
    }
    uint8_t u8() {
        if (!has(1)) return 0;
        return *p++;
    }
};

bool read_state(Cursor& c, VectorState& s) {
    c.u32();  // byte count
    if (c.u32() != kStateMagic) return false;
    for (uint32_t& r : s.regs) r = c.u32();
    c.u32();  // prefetch words: not modelled
    c.u32();
    const uint32_t count = c.u32();
    // Each entry takes 6 bytes, a 4-byte address and a 2-byte word, so 3 entries need 18. Checking
    // before the reserve keeps a corrupt count from asking for a huge allocation.
    if (!c.has(size_t(count) * 6)) return false;
    s.ram.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t addr = c.u32();
        const uint16_t word = c.u16();
        s.ram.emplace_back(addr, word);
    }
    return c.ok;
}

}  // namespace

bool read_vector_file(const std::string& path, std::vector<Vector>& out, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> bytes;
    amiga::read_all(f, bytes);
    std::fclose(f);

    Cursor c{bytes.data(), bytes.data() + bytes.size()};
    if (c.u32() != kFileMagic) {
        error = path + ": bad file magic";
        return false;
    }
    const uint32_t count = c.u32();
    out.clear();
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* start = c.p;
        const uint32_t size = c.u32();
        Vector v;
        bool good = c.u32() == kTestMagic;
        c.u32();  // name byte count
        good = good && c.u32() == kNameMagic;
        const uint32_t len = c.u32();
        if (good && c.has(len)) {
            v.name.assign(reinterpret_cast<const char*>(c.p), len);
            c.p += len;
        }
        // The final state is read only if the initial one parsed; after a failure the reads below
        // merely run on to the common error exit.
        good = good && read_state(c, v.initial) && read_state(c, v.final);
        c.u32();  // byte count
        good = good && c.u32() == kTransMagic;
        c.u32();  // total cycles: the chip's timing, not modelled
        const uint32_t transactions = c.u32();
        for (uint32_t t = 0; good && c.ok && t < transactions; ++t) {
            const uint8_t kind = c.u8();
            c.u32();  // cycles
            // An idle record is 5 bytes, kind and cycles; the other kinds carry five more words,
            // 25 bytes in all.
            if (kind == 0) continue;
            if (kind == 4 || kind == 5) v.address_error = true;
            for (int k = 0; k < 5; ++k) c.u32();
        }
        if (!good || !c.ok || size_t(c.end - start) < size) {
            error = path + ": malformed test " + std::to_string(i);
            return false;
        }
        // The size counts from its own field, so the next test starts here whatever the
        // transactions consumed.
        c.p = start + size;
        out.push_back(std::move(v));
    }
    return true;
}

}  // namespace m68k_test
