// The hi-res layers: the mirrors of the game's draw buffers at S times the resolution, their
// snapshots of what the game drew, and the frame bracket that begins and ends them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "amiga/machine.h"
#include "native/game.h"
#include "remaster/glr.h"
#include "remaster/hires.h"
#include "remaster/remaster.h"
#include "remaster/scene.h"

namespace remaster {

namespace game = native::game;

bool scene_hooks = false;
amiga::Machine* machine = nullptr;
std::vector<Layer> layers;
Layer* cur = nullptr;
bool in_scene = false;
bool gf_begun = false;

int view_rows_plus_one(amiga::Machine& m) { return std::min(int(uint16_t(game::get(m, game::view_rows))) + 1, 200); }

namespace {

constexpr int kMaxLayers = 4;

// Bitplane k (colour-index bit k) of the current draw buffer.
void plane_addresses(amiga::Machine& m, uint32_t planes[4]) {
    const uint32_t table = m.read32(game::plane_table);
    for (int k = 0; k < 4; ++k) planes[k] = m.read32(table + 12 - 4 * uint32_t(k));
}

// A plane byte spread over eight pixels, the leftmost pixel in the lowest byte: bit 7 - i of
// the plane byte becomes bit 0 of pixel byte i.
struct Spread {
    uint64_t t[256];
    constexpr Spread() : t() {
        for (int b = 0; b < 256; ++b)
            for (int i = 0; i < 8; ++i)
                if (b >> (7 - i) & 1) t[b] |= uint64_t(1) << (8 * i);
    }
};
constexpr Spread kSpread;

void read_bitmap(amiga::Machine& m, int rows, std::vector<uint8_t>& out) {
    uint32_t planes[4];
    plane_addresses(m, planes);
    out.resize(size_t(rows) * 320);
    uint8_t line[4][40];
    for (int y = 0; y < rows; ++y) {
        // A plane row wholly in RAM is read in place, as the bus would; any other byte by byte.
        const uint8_t* src[4];
        for (int k = 0; k < 4; ++k) {
            const uint32_t a = (planes[k] + 40 * uint32_t(y)) & 0xFFFFFF;
            if (m.ram && a + 40 <= m.ram_size) {
                src[k] = m.ram + a;
            } else {
                for (uint32_t c = 0; c < 40; ++c) line[k][c] = m.read8((a + c) & 0xFFFFFF);
                src[k] = line[k];
            }
        }
        for (int c = 0; c < 40; ++c) {
            const uint64_t px = kSpread.t[src[0][c]] | kSpread.t[src[1][c]] << 1 | kSpread.t[src[2][c]] << 2 |
                                kSpread.t[src[3][c]] << 3;
            uint8_t* dst = out.data() + size_t(y) * 320 + size_t(c) * 8;
            for (int i = 0; i < 8; ++i) dst[i] = uint8_t(px >> (8 * i));
        }
    }
}

// 320 lores pixels, each repeated S times; without a call per pixel, which at S = 8 would be
// most of the canvas fill's time.
template <int kS>
void expand_row_of(uint8_t* row, const uint8_t* src) {
    for (int x = 0; x < 320; ++x) {
        uint64_t v = uint64_t(src[x]) * 0x0101010101010101ull;
        std::memcpy(row + size_t(x) * kS, &v, kS);
    }
}

void expand_row(uint8_t* row, const uint8_t* src, int s) {
    switch (s) {
    case 1: std::memcpy(row, src, 320); break;
    case 2: expand_row_of<2>(row, src); break;
    case 3: expand_row_of<3>(row, src); break;
    case 4: expand_row_of<4>(row, src); break;
    case 5: expand_row_of<5>(row, src); break;
    case 6: expand_row_of<6>(row, src); break;
    case 7: expand_row_of<7>(row, src); break;
    case 8: expand_row_of<8>(row, src); break;
    default:
        for (int x = 0; x < 320; ++x) std::memset(row + size_t(x) * s, src[x], size_t(s));
        break;
    }
}

// The canvas as the game's picture scaled up: one hi-res row per lores row, copied S - 1 times.
void prefill(Layer& l) {
    const int s = l.scale;
    const size_t w = size_t(s) * 320;
    for (int y = 0; y < l.rows; ++y) {
        uint8_t* row = l.canvas.data() + size_t(y) * s * w;
        const uint8_t* src = l.before.data() + size_t(y) * 320;
        expand_row(row, src, s);
        for (int k = 1; k < s; ++k) std::memcpy(row + size_t(k) * w, row, w);
    }
    l.prefill_pending = false;
}

// The before-snapshot. The canvas fill may wait: the first primitive takes the snapshot again
// and fills then, so a frame start need not fill a canvas that is refilled moments later.
void init_from_bitmap(Layer& l, bool defer_fill) {
    amiga::Machine* m = machine;
    const int s = l.scale;
    l.canvas.resize(size_t(s) * 320 * size_t(s) * size_t(l.rows), 0);
    l.covered.assign(size_t(l.rows) * 320, 0);
    l.unexplained.clear();
    if (m) read_bitmap(*m, l.rows, l.before);
    else l.before.assign(size_t(l.rows) * 320, 0);
    l.prefill_pending = false;
    if (glr::active()) return;
    if (defer_fill) l.prefill_pending = true;
    else prefill(l);
}

}  // namespace

// ---- frames ----------------------------------------------------------------------------------

void do_begin() {
    amiga::Machine* m = machine;
    if (scene::enabled()) scene::begin_frame(m ? m->frame_count : 0);
    if (!m || m->hires_scale <= 0) return;
    const uint32_t key = m->read32((m->read32(game::plane_table) + 12) & 0xFFFFFF);
    Layer* l = nullptr;
    for (Layer& x : layers)
        if (x.key == key) l = &x;
    if (!l) {
        if (layers.size() >= size_t(kMaxLayers)) {
            l = &layers[0];
            for (Layer& x : layers)
                if (x.frame < l->frame) l = &x;
        } else {
            layers.reserve(kMaxLayers);
            layers.emplace_back();
            l = &layers.back();
        }
    }
    l->key = key;
    l->scale = m->hires_scale;
    l->rows = view_rows_plus_one(*m);
    l->frame = m->frame_count;
    l->done = false;
    l->prim_count = 0;
    init_from_bitmap(*l, true);
    cur = l;
    in_scene = true;
}

void scene_begin() {
    if (gf_begun && in_scene) {
        gf_begun = false;
        return;
    }
    do_begin();
}

Layer* note_primitive() {
    if (!in_scene || !cur) return nullptr;
    if (cur->prim_count++ == 0) init_from_bitmap(*cur, false);
    return cur;
}

void scene_end() {
    if (!in_scene || !cur) return;
    in_scene = false;
    Layer& l = *cur;
    amiga::Machine* m = machine;
    if (m) read_bitmap(*m, l.rows, l.after);
    else l.after.assign(size_t(l.rows) * 320, 0);
    if (l.prefill_pending) prefill(l);
    l.unexplained.resize(l.after.size());
    for (size_t i = 0; i < l.after.size(); ++i)
        l.unexplained[i] = uint8_t(l.after[i] != l.before[i] && l.covered[i] == 0);
    const int s = l.scale;
    bool ok = true;
    if (glr::active()) ok = glr::render_layer(l.canvas, s * 320, s * l.rows, s);
    // Without a drawn canvas the layer stays unused, so its buffer shows the stock picture.
    l.done = ok;
    if (std::getenv("VORN_HIRES_STATS")) {
        int changed = 0, explained = 0, unexplained = 0;
        for (size_t i = 0; i < l.after.size(); ++i) {
            const bool c = l.after[i] != l.before[i];
            changed += c;
            explained += c && l.covered[i];
            unexplained += l.unexplained[i];
        }
        std::fprintf(stderr, "[hires] frame %llu changed=%d explained=%d unexplained=%d\n",
                     static_cast<unsigned long long>(m ? m->frame_count : 0), changed, explained, unexplained);
    }
}

void reset() {
    std::vector<Layer>().swap(layers);
    gf_begun = false;
    cur = nullptr;
    in_scene = false;
}

}  // namespace remaster
