/*
 * Reads an Amiga hunk executable into memory and works out where it can be placed. parse runs
 * parse_into, which takes the header's size table first, allocates zeroed hunks from it, then
 * walks the blocks and fills in contents, relocations and symbols. A bad count, offset or block
 * type throws Refused, which parse turns into false and a reason. On the resulting hunks,
 * unplaceable checks room and relocations, layout gives addresses under the same spacing, and
 * identity hashes them.
 */
#include "amiga/hunk.h"

#include "amiga/fnv1a.h"

#include <algorithm>
#include <cstdio>

namespace amiga {

namespace {

enum : uint32_t {
    hunk_unit = 999,
    hunk_name = 1000,
    hunk_code = 1001,
    hunk_data = 1002,
    hunk_bss = 1003,
    hunk_reloc32 = 1004,
    hunk_reloc16 = 1005,
    hunk_reloc8 = 1006,
    hunk_ext = 1007,
    hunk_symbol = 1008,
    hunk_debug = 1009,
    hunk_end = 1010,
    hunk_header = 1011,
};

// Thrown from any depth of the parsing and caught in HunkFile::parse, so it does not leave this
// file.
struct Refused {
    std::string why;
};

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// Null for a type not listed here; the refusal of an unsupported block then gives the number
// alone.
const char* block_name(uint32_t type) {
    switch (type) {
    case hunk_unit: return "HUNK_UNIT";
    case hunk_name: return "HUNK_NAME";
    case hunk_code: return "HUNK_CODE";
    case hunk_data: return "HUNK_DATA";
    case hunk_bss: return "HUNK_BSS";
    case hunk_reloc32: return "HUNK_RELOC32";
    case hunk_reloc16: return "HUNK_RELOC16";
    case hunk_reloc8: return "HUNK_RELOC8";
    case hunk_ext: return "HUNK_EXT";
    case hunk_symbol: return "HUNK_SYMBOL";
    case hunk_debug: return "HUNK_DEBUG";
    case hunk_end: return "HUNK_END";
    case hunk_header: return "HUNK_HEADER";
    default: return nullptr;
    }
}

// Every read goes through here; anything past the end of the file refuses it.
struct Reader {
    const std::vector<uint8_t>& bytes;
    uint64_t pos = 0;

    // Cannot wrap: each advance of pos is preceded by a need() for the same bytes, so pos stays at
    // or below the size.
    uint64_t left() const { return bytes.size() - pos; }

    uint32_t get(const char* what) {
        need(4, what);
        const uint8_t* p = bytes.data() + pos;
        pos += 4;
        // Longs are big-endian whatever the host: bytes 00 00 03 F3 give 0x3F3.
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    // Counts come from the file, so the byte length is formed in 64 bits: a huge count can
    // neither wrap round to a small (or backward) step nor be trusted before it is checked.
    void need(uint64_t n, const char* what) const {
        if (n > left()) throw Refused{std::string("hunk: ") + what + " runs past the end of the file"};
    }
    void skip_longs(uint32_t n, const char* what) {
        need(uint64_t(n) * 4, what);
        pos += uint64_t(n) * 4;
    }
};

void parse_into(std::vector<Hunk>& hunks, const std::vector<uint8_t>& bytes) {
    Reader r{bytes};
    if (bytes.size() < 4) throw Refused{"hunk: file of " + std::to_string(bytes.size()) + " bytes is too short"};
    if (uint32_t first = r.get("header"); first != 0x3F3)
        throw Refused{"hunk: first long is " + hex(first) + ", not HUNK_HEADER (0x3F3)"};

    // Each name is a count of longs followed by that many longs; a zero count ends the list.
    for (uint32_t n = r.get("header"); n != 0; n = r.get("header")) r.skip_longs(n, "resident library name");

    r.get("header");  // table size
    uint32_t first = r.get("header");
    uint32_t last = r.get("header");
    // Both ends are included: first 0 and last 2 make 3 hunks. A last below first wraps, giving
    // either 0 or a huge count, and the two checks below refuse those.
    uint32_t count = last - first + 1;
    if (count == 0) throw Refused{"hunk: header declares no hunks"};
    // One size long per hunk must follow; checked before the count sizes anything.
    if (uint64_t(count) * 4 > r.left())
        throw Refused{"hunk: header declares " + std::to_string(count) + " hunks, more than the file holds"};

    std::vector<uint32_t> sizes(count);
    uint64_t total = 0;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t v = r.get("size table");
        // The multiplication in 32 bits drops the two top bits, which are memory flags and not
        // size: 0x40000010 gives 0x40 bytes.
        sizes[k] = v * 4;
        total += sizes[k];
        // With both flag bits set one more long follows the size; it has to be consumed or the
        // next hunk's size would be read from it.
        if ((v & 0xC0000000u) == 0xC0000000u) r.get("size table");  // memory attributes
    }
    // Checked before any hunk's data is allocated, so a small file cannot ask for more memory than
    // this limit.
    if (total > HunkFile::max_total_size)
        throw Refused{"hunk: hunks total " + std::to_string(total) + " bytes, more than the " +
                      std::to_string(HunkFile::max_total_size >> 20) + " MB of RAM"};
    hunks.resize(count);
    for (uint32_t k = 0; k < count; ++k) {
        hunks[k].size = sizes[k];
        hunks[k].data.assign(sizes[k], 0);
    }

    uint32_t i = 0;
    // Tools of the time end some hunks with two HUNK_END blocks; only an END that closes a
    // contents block (or the very first one) moves on to the next hunk.
    bool after_end = false;
    while (r.pos < bytes.size()) {
        uint32_t type = r.get("block type") & 0x3FFFFFFFu;
        // After the last hunk's END i equals count, so the index is held at the last hunk; with 3
        // hunks, i = 3 still gives 2.
        uint32_t at = std::min(i, count - 1);
        Hunk& h = hunks[at];
        const char* name = block_name(type);
        switch (type) {
        case hunk_name:
        case hunk_debug: r.skip_longs(r.get(name), name); break;
        case hunk_code:
        case hunk_data: {
            h.kind = type == hunk_code ? 0 : 1;
            uint32_t n = r.get(name);
            r.need(uint64_t(n) * 4, name);
            // The header's size rules. Contents shorter than it leave the zeros from the
            // allocation in place: size 8 with one long copies 4 bytes and keeps 4 zero. Longer
            // contents are cut, yet pos still steps over them all.
            uint64_t copy = std::min<uint64_t>(uint64_t(n) * 4, h.size);
            std::copy_n(bytes.begin() + std::ptrdiff_t(r.pos), copy, h.data.begin());
            r.pos += uint64_t(n) * 4;
            after_end = false;
            break;
        }
        case hunk_bss:
            h.kind = 2;
            r.get(name);  // the header's size stands
            after_end = false;
            break;
        case hunk_reloc32:
            for (uint32_t n = r.get(name); n != 0; n = r.get(name)) {
                // Covers the target long and all n offsets, so the reserve below is bounded by
                // what the file holds.
                r.need((uint64_t(n) + 1) * 4, name);
                uint32_t target = r.get(name);
                if (target >= count)
                    throw Refused{"hunk: relocation in hunk " + std::to_string(at) + " targets hunk " +
                                  std::to_string(target) + " of " + std::to_string(count)};
                // Several groups may name the same target; their offsets are appended to one list.
                std::vector<uint32_t>& offsets = h.relocs[target];
                offsets.reserve(offsets.size() + n);
                for (uint32_t k = 0; k < n; ++k) {
                    uint32_t off = r.get(name);
                    // A relocation covers four bytes, so a hunk of 8 bytes accepts offset 4 and
                    // refuses 5. The sum is in 64 bits so that an offset near 0xFFFFFFFF cannot
                    // wrap into range.
                    if (uint64_t(off) + 4 > h.size)
                        throw Refused{"hunk: relocation offset " + hex(off) + " does not fit in hunk " +
                                      std::to_string(at) + " of " + std::to_string(h.size) + " bytes"};
                    offsets.push_back(off);
                }
            }
            break;
        case hunk_symbol:
            for (uint32_t n = r.get(name); n != 0; n = r.get(name)) {
                r.need(uint64_t(n) * 4 + 4, name);
                const char* s = reinterpret_cast<const char*>(bytes.data() + r.pos);
                // Names are padded with zeros to whole longs; one that fills its longs has no
                // terminator, so the search stops at their end.
                size_t len = std::find(s, s + uint64_t(n) * 4, '\0') - s;
                r.pos += uint64_t(n) * 4;
                h.symbols.emplace_back(std::string(s, len), r.get(name));
            }
            break;
        case hunk_end:
            if (!after_end) ++i;
            after_end = true;
            break;
        default:
            throw Refused{"hunk: block type " + hex(type) + (name ? std::string(" (") + name + ")" : std::string()) +
                          " is not supported"};
        }
    }
}

}  // namespace

bool HunkFile::parse(const std::vector<uint8_t>& bytes, std::string* why) {
    // parse_into resizes the vector and adds to the hunks in it, so relocations and symbols of an
    // earlier file must go first.
    hunks.clear();
    try {
        parse_into(hunks, bytes);
        return true;
    } catch (const Refused& e) {
        if (why) *why = e.why;
        return false;
    }
}

// Empty when the hunks fit, otherwise the reason. Counts 8 bytes ahead of each hunk, as layout
// does, and rounds the end up to 4096: one hunk of 0x20 bytes at 0x1000 ends at 0x1028, which
// becomes 0x2000 before min_free is added.
std::string HunkFile::unplaceable(uint32_t load_base, uint64_t ram_size, uint64_t min_free) const {
    if (hunks.empty()) return "no hunks";
    uint64_t end = load_base;
    for (const Hunk& h : hunks) end += 8 + uint64_t(h.size);
    end = (end + 0xFFF) & ~uint64_t(0xFFF);
    if (end + min_free > ram_size) return "does not fit in RAM";
    return bad_relocation();
}

// Each address points past the 8 bytes kept ahead of its hunk. Sizes 0x20 and 0x10 loaded at
// 0x1000 give 0x1008 and 0x1030, with the unrounded end at 0x1040. Addresses are cut to 32 bits,
// so the fit has to be settled beforehand with unplaceable.
std::vector<uint32_t> HunkFile::layout(uint32_t load_base, uint64_t* end) const {
    std::vector<uint32_t> addrs;
    uint64_t cursor = load_base;
    for (const Hunk& h : hunks) {
        cursor += 8;
        addrs.push_back(uint32_t(cursor));
        cursor += h.size;
    }
    if (end) *end = cursor;
    return addrs;
}

// Applies the same bounds as parse_into to the hunks as they stand now; empty means that every
// relocation is in range.
std::string HunkFile::bad_relocation() const {
    for (size_t k = 0; k < hunks.size(); ++k)
        for (const auto& [target, offsets] : hunks[k].relocs) {
            if (target >= hunks.size())
                return "relocation in hunk " + std::to_string(k) + " targets missing hunk " + std::to_string(target);
            for (uint32_t o : offsets)
                if (uint64_t(o) + 4 > hunks[k].size) return "relocation offset outside hunk " + std::to_string(k);
        }
    return {};
}

// Chains one FNV-1a hash through all fields. Counts and sizes go in ahead of the lists they
// describe, so moving bytes from one hunk to the next changes the input. Symbols are left out, so
// they do not affect the result.
uint64_t HunkFile::identity() const {
    uint64_t h = kFnv1a64Basis;
    auto put = [&h](uint32_t v) { h = fnv1a64(reinterpret_cast<const uint8_t*>(&v), sizeof v, h); };
    put(uint32_t(hunks.size()));
    for (const Hunk& k : hunks) {
        put(uint32_t(k.kind));
        put(k.size);
        h = fnv1a64(k.data.data(), k.data.size(), h);
        put(uint32_t(k.relocs.size()));
        for (const auto& [target, offsets] : k.relocs) {
            put(target);
            put(uint32_t(offsets.size()));
            for (uint32_t o : offsets) put(o);
        }
    }
    // 0 means no executable.
    return h ? h : 1;
}

}  // namespace amiga
