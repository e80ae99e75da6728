// The host picture of a frame: each display row from the finished layer it shows wherever the
// canvas can be trusted, from the stock picture elsewhere.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "amiga/machine.h"
#include "remaster/hires.h"
#include "remaster/remaster.h"

namespace remaster {

namespace {

// One display row that shows a layer row: its S canvas rows and what they are made from.
struct MatchedRow {
    const uint8_t* canvas;
    const uint8_t* index;
    const uint8_t* trusted;
    const uint32_t* pal;
    const uint32_t* stock;
    bool debug;
};

// Finished picture pixels into the picture. The picture is far larger than the caches and is
// not read again here, so where the target allows it goes around them, leaving the cache to the
// canvas the next frame draws into.
void emit_row(uint32_t* dst, const uint32_t* src, size_t n) {
#if defined(__SSE2__)
    if ((reinterpret_cast<uintptr_t>(dst) & 15) == 0 && (reinterpret_cast<uintptr_t>(src) & 15) == 0 && n % 4 == 0) {
        auto* d = reinterpret_cast<__m128i*>(dst);
        const auto* q = reinterpret_cast<const __m128i*>(src);
        for (size_t i = 0; i < n / 4; ++i) _mm_stream_si128(d + i, _mm_load_si128(q + i));
        return;
    }
#endif
    std::memcpy(dst, src, n * sizeof(uint32_t));
}

void emit_done() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// Picture row k of a matched display row, built in `line`, which holds row k - 1 on entry (for
// k > 0). The trust test is made once per lores pixel (the caller's `trusted`); an S pixel block
// whose canvas bytes repeat those of the row above repeats its colours too, so it is left as it
// is, and so are the untrusted blocks, which are the same on every row. kS is the scale when
// fixed at compile time, else 0. Returns the pixels whose colour differs from stock (counted at
// scale 1 only).
template <int kS>
int compose_matched(const MatchedRow& m, int scale, int k, uint32_t* line, uint32_t* dst) {
    const int s = kS ? kS : scale;
    const size_t w = size_t(s) * 320;
    const uint8_t* src = m.canvas + size_t(k) * w;
    if (k > 0 && std::memcmp(src, src - w, w) == 0) {
        emit_row(dst, line, w);
        return 0;
    }
    const uint32_t fallback = 0xFF00FF;
    int mismatch = 0;
    // Each group of eight blocks goes to the picture as soon as it is built, so that building
    // the next one overlaps with the writing.
    for (int g = 0; g < 320; g += 8) {
        if (g > 0) emit_row(dst + size_t(g - 8) * s, line + size_t(g - 8) * s, size_t(8) * s);
        // Eight blocks at once when none of them differs from the row above, as is usual away
        // from the primitives' edges: 8 S bytes, whole 64-bit words.
        if (k > 0) {
            const uint8_t* v = src + size_t(g) * s;
            uint64_t diff = 0;
            for (int q = 0; q < s; ++q) {
                uint64_t a, b;
                std::memcpy(&a, v + 8 * q, 8);
                std::memcpy(&b, v + 8 * q - w, 8);
                diff |= a ^ b;
            }
            if (diff == 0) continue;
        }
        for (int c = g; c < g + 8; ++c) {
            uint32_t* d = line + size_t(c) * s;
            const uint8_t* v = src + size_t(c) * s;
            if (k > 0 && (!m.trusted[c] || std::memcmp(v, v - w, size_t(s)) == 0)) continue;
            if (!m.trusted[c]) {
                std::fill_n(d, s, m.debug ? fallback : m.stock[c]);
                continue;
            }
            const uint32_t* pal = m.pal + (m.index[c] & 16);
            if (kS > 1) {
                // Inside a primitive the S pixels of a block are mostly one index: one look-up.
                bool one = true;
#pragma GCC unroll 8
                for (int q = 1; q < kS; ++q) one &= v[q] == v[0];
                if (one) {
                    std::fill_n(d, kS, pal[v[0] & 15]);
                    continue;
                }
#pragma GCC unroll 8
                for (int q = 0; q < kS; ++q) d[q] = pal[v[q] & 15];
                continue;
            }
            for (int q = 0; q < s; ++q) d[q] = pal[v[q] & 15];
            if (s == 1 && d[0] != m.stock[c]) ++mismatch;
        }
    }
    emit_row(dst + size_t(312) * s, line + size_t(312) * s, size_t(8) * s);
    return mismatch;
}

}  // namespace

bool compose(amiga::Machine& m, std::vector<uint32_t>& out) {
    const int s = m.hires_scale;
    if (s <= 0) return false;
    const size_t w = size_t(s) * 320;
    out.resize(w * size_t(s) * 200);
    if (m.pixel_index.size() < 320u * 200u || m.line_plane.size() < 200u || m.line_palette.size() < 200u * 32u ||
        m.frame_buffer.size() < 320u * 200u)
        return false;
    if (std::getenv("VORN_HIRES_KEYS") && m.frame_count % 400 == 0) {
        std::fprintf(stderr, "[hires] frame %llu key0=%06x key50=%06x key100=%06x layers:",
                     static_cast<unsigned long long>(m.frame_count), unsigned(m.line_plane[0]),
                     unsigned(m.line_plane[50]), unsigned(m.line_plane[100]));
        for (const Layer& l : layers)
            std::fprintf(stderr, " %06x(rows=%d done=%d)", unsigned(l.key), l.rows, int(l.done));
        std::fputc('\n', stderr);
    }
    const bool debug = std::getenv("VORN_HIRES_DEBUG") != nullptr;
    // Display rows r0, r0 + step, ... with `line` as the picture row being built (16-byte
    // aligned for emit_row). Each display row starts afresh, so the rows are independent.
    auto compose_rows = [&](int r0, int step, uint32_t* line) {
        int mismatch = 0;
        uint8_t trusted[320];
        for (int r = r0; r < 200; r += step) {
            const uint32_t plane = m.line_plane[size_t(r)];
            const Layer* match = nullptr;
            int lrow = 0;
            for (const Layer& l : layers) {
                // A layer drawn at another scale cannot be read at this one; its rows stay stock.
                if (!l.done || l.scale != s || plane < l.key || (plane - l.key) % 40 != 0) continue;
                const uint32_t row = (plane - l.key) / 40;
                if (row >= uint32_t(l.rows) || l.after.size() < size_t(l.rows) * 320 ||
                    l.unexplained.size() < size_t(l.rows) * 320 || l.canvas.size() < w * size_t(s) * size_t(l.rows))
                    continue;
                match = &l;
                lrow = int(row);
                break;
            }
            const uint32_t* stock = m.frame_buffer.data() + size_t(r) * 320;
            uint32_t* first = out.data() + size_t(r) * s * w;
            if (!match) {
                for (int c = 0; c < 320; ++c) std::fill_n(line + size_t(c) * s, s, stock[c]);
                for (int k = 0; k < s; ++k) emit_row(first + size_t(k) * w, line, w);
                continue;
            }
            const uint8_t* index = m.pixel_index.data() + size_t(r) * 320;
            const uint8_t* after = match->after.data() + size_t(lrow) * 320;
            const uint8_t* unexpl = match->unexplained.data() + size_t(lrow) * 320;
            const uint32_t* pal = m.line_palette.data() + size_t(r) * 32;
            for (int c = 0; c < 320; ++c) trusted[c] = after[c] == (index[c] & 15) && unexpl[c] == 0;
            const uint8_t* canvas = match->canvas.data() + size_t(s) * size_t(lrow) * w;
            const MatchedRow row{canvas, index, trusted, pal, stock, debug};
            for (int k = 0; k < s; ++k) {
                switch (s) {
                case 1: mismatch += compose_matched<1>(row, 1, k, line, first + size_t(k) * w); break;
                case 2: compose_matched<2>(row, 2, k, line, first + size_t(k) * w); break;
                case 3: compose_matched<3>(row, 3, k, line, first + size_t(k) * w); break;
                case 4: compose_matched<4>(row, 4, k, line, first + size_t(k) * w); break;
                case 5: compose_matched<5>(row, 5, k, line, first + size_t(k) * w); break;
                case 6: compose_matched<6>(row, 6, k, line, first + size_t(k) * w); break;
                case 7: compose_matched<7>(row, 7, k, line, first + size_t(k) * w); break;
                case 8: compose_matched<8>(row, 8, k, line, first + size_t(k) * w); break;
                default: compose_matched<0>(row, s, k, line, first + size_t(k) * w); break;
                }
            }
        }
        emit_done();
        return mismatch;
    };
    // From S = 4 on the picture is megabytes a frame, more than one core can write in a frame
    // beside the emulator: the rows are dealt out to a few threads in turn, so that sky, ground
    // and primitives share out evenly. Mismatches are only counted at S = 1.
    const unsigned cores = std::thread::hardware_concurrency();
    const int bands = s >= 4 ? int(std::clamp(cores, 1u, 8u)) : 1;
    const size_t stride = (w + 4 + 3) & ~size_t(3);
    thread_local std::vector<uint32_t> line_store;
    line_store.resize(stride * size_t(bands) + 4);
    uint32_t* const lines =
        line_store.data() + (4 - (reinterpret_cast<uintptr_t>(line_store.data()) / sizeof(uint32_t)) % 4) % 4;
    std::vector<std::thread> workers;
    for (int b = 1; b < bands; ++b) {
        uint32_t* const line = lines + stride * size_t(b);
        try {
            workers.emplace_back(compose_rows, b, bands, line);
        } catch (const std::system_error&) {
            compose_rows(b, bands, line);  // no thread to be had: these rows here
        }
    }
    const int mismatch = compose_rows(0, bands, lines);
    for (std::thread& t : workers) t.join();
    if (s == 1 && std::getenv("VORN_HIRES_STATS"))
        std::fprintf(stderr, "[hires-diff] frame %llu mismatch=%d\n", static_cast<unsigned long long>(m.frame_count),
                     mismatch);
    return true;
}

}  // namespace remaster
