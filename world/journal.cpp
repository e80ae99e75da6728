/*
 * Logs each store with the old and new value before passing it to the machine, and each carved
 * block with the free list around it. Undo runs the log backwards and redo runs it forwards;
 * neither shortens it, so the two can alternate over the same steps. Redo expects memory as the
 * matching undo left it.
 */
#include "world/journal.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "amiga/machine.h"

namespace world {

ByteReader Journal::reader() const { return machine_reader(m_); }

uint16_t Journal::read16(uint32_t a) const { return m_.read16(a); }
uint32_t Journal::read32(uint32_t a) const { return m_.read32(a); }

void Journal::write8(uint32_t a, uint8_t v) {
    steps_.push_back({a, 1, m_.read8(a), v});
    m_.write8(a, v);
}

void Journal::write16(uint32_t a, uint16_t v) {
    steps_.push_back({a, 2, m_.read16(a), v});
    m_.write16(a, v);
}

void Journal::write32(uint32_t a, uint32_t v) {
    steps_.push_back({a, 4, m_.read32(a), v});
    m_.write32(a, v);
}

uint32_t Journal::reserve_top(uint32_t size) {
    Carved c{m_.free_list, {}, m_.reserved_bottom, 0, 0, {}};
    // The carve takes the size rounded up to a granule of 8 bytes: the last size + 8 bytes of
    // the block it carves from hold all it can zero.
    uint32_t from = 0;
    std::vector<uint8_t> tail;
    if (!m_.free_list.empty()) {
        const auto& [start, length] = *std::prev(m_.free_list.end());
        c.end = uint32_t(std::min<uint64_t>(uint64_t(start) + length, m_.ram_size));
        // The bytes must be saved before the carve zeroes them. For size 20 and a block ending at
        // $80000, from is $7FFE4; a carve at $7FFE8 then keeps the last 24 bytes.
        from = uint32_t(std::max<int64_t>(int64_t(c.end) - std::min<int64_t>(int64_t(size) + 8, length), 0));
        for (uint32_t a = from; a < c.end; ++a) tail.push_back(m_.read8(a));
    }
    const uint32_t a = m_.reserve_top(size);
    if (a == 0) return 0;
    c.held.assign(tail.begin() + (a - from), tail.end());
    c.free_after = m_.free_list;
    c.bottom_after = m_.reserved_bottom;
    // Must precede the push below: carved_.size() is still the index the new entry will get.
    steps_.push_back({a, 0, uint32_t(carved_.size()), 0});
    carved_.push_back(std::move(c));
    return a;
}

void Journal::undo(size_t from) {
    // Newest first, so an address stored twice, 1 to 2 to 3, ends at 1 again.
    for (auto s = steps_.rbegin(); s != steps_.rend() - std::ptrdiff_t(from); ++s) {
        if (s->width != 0) {
            put(*s, s->before);
            continue;
        }
        const Carved& c = carved_[s->before];
        for (size_t i = 0; i < c.held.size(); ++i) m_.write8(s->address + uint32_t(i), c.held[i]);
        m_.free_list = c.free_before;
        m_.reserved_bottom = c.bottom_before;
    }
}

void Journal::redo(size_t from) {
    for (auto it = steps_.begin() + std::ptrdiff_t(from); it != steps_.end(); ++it) {
        const Step& s = *it;
        if (s.width != 0) {
            put(s, s.after);
            continue;
        }
        const Carved& c = carved_[s.before];
        // Repeats the carve's effects by hand instead of calling reserve_top, so the block keeps
        // its recorded address.
        for (uint32_t a = s.address; a < c.end; ++a) m_.write8(a, 0);
        m_.free_list = c.free_after;
        m_.reserved_bottom = c.bottom_after;
    }
}

// Stores straight to the machine: going through write8 and its siblings would add steps to the log
// while it is being walked.
void Journal::put(const Step& s, uint32_t v) {
    if (s.width == 1) m_.write8(s.address, uint8_t(v));
    else if (s.width == 2) m_.write16(s.address, uint16_t(v));
    else m_.write32(s.address, v);
}

}  // namespace world
