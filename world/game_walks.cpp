// The game's own walks over its data as it boots, taken before a file's first write: any write may
// move a walk, and the writer judges each walk once the file is written against these.
#include <utility>
#include <vector>

#include "world/writer.h"

namespace world {

uint32_t level_list(const Mem& mem, int mission, int variant, int level) {
    const uint32_t block = by_offset(mem, game::mission_table, mission_record(mission, variant));
    return by_offset(mem, block, block + 2 * uint32_t(level)) & 0xFFFFFF;
}

GameWalks game_walks(const Mem& mem) {
    const auto word = [&mem](uint32_t a) { return mem.w(a); };
    GameWalks game;
    for (int m = 1; m <= kMissions; ++m)
        for (int v = 0; v < kVariants; ++v)
            for (int l = 0; l < 4; ++l) {
                const uint32_t a = level_list(mem, m, v, l);
                game.lists[size_t(m - 1)][size_t(v)][size_t(l)] = a;
                if (!game.ends.count(a)) game.ends[a] = spawn_walk_end(word, a);
            }
    for (size_t p = 0; p < size_t(kPositions); ++p) game.positions[p] = mem.w(game::position_table + 2 * uint32_t(p));
    std::vector<uint8_t> bytes;
    for (uint32_t a = game::position_table; a < game::level_block_end; ++a) bytes.push_back(mem.read(a));
    game.routes = [bytes = std::move(bytes)](uint32_t a) -> uint8_t {
        return a >= game::position_table && a - game::position_table < bytes.size() ? bytes[a - game::position_table]
                                                                                    : 0;
    };
    return game;
}

}  // namespace world
