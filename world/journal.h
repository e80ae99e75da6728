#pragma once
// Game memory as the world writer changes it: every store through the machine's bus keeps what it
// replaced, and so does every block taken off the top of free memory, so that a whole apply can be
// taken back and made again. The read back applies the written world's dump to the game's own
// data in between.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "world/world.h"

namespace amiga {
class Machine;
}

namespace world {

class Journal {
public:
    explicit Journal(amiga::Machine& m) : m_(m) {}
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    amiga::Machine& machine() const { return m_; }
    // A reader of the memory as it stands, stores included.
    ByteReader reader() const;
    uint16_t read16(uint32_t a) const;
    uint32_t read32(uint32_t a) const;
    void write8(uint32_t a, uint8_t v);
    void write16(uint32_t a, uint16_t v);
    void write32(uint32_t a, uint32_t v);
    // The machine's reserve_top, which carves the block off the end of the last free block and
    // zeroes it: the free list before and after it, and what the carved bytes held, are kept.
    uint32_t reserve_top(uint32_t size);
    // The stores so far, to take back and make again only those that follow.
    size_t mark() const { return steps_.size(); }
    // Memory and free memory as they were before the store `from` marked (the first by default).
    void undo(size_t from = 0);
    // The stores from `from` on again, after undo(from).
    void redo(size_t from = 0);

private:
    // A store of 1, 2 or 4 bytes; width 0 is a carved block, `before` its index in carved_.
    struct Step {
        uint32_t address;
        int width;
        uint32_t before, after;
    };
    struct Carved {
        std::map<uint32_t, uint32_t> free_before, free_after;
        uint32_t bottom_before, bottom_after;
        // The end of the block carved from, and what the carved bytes held.
        uint32_t end;
        std::vector<uint8_t> held;
    };
    void put(const Step& s, uint32_t v);

    amiga::Machine& m_;
    std::vector<Step> steps_;
    std::vector<Carved> carved_;
};

}  // namespace world
