// Shifts and rotates (group E).
// Counts reach 63, beyond every operand width: all shifting is done in 64 bits so no
// count is ever undefined in C++.
#include "m68k/body.h"
#include "m68k/ea.h"
#include "m68k/fields.h"

namespace m68k {

namespace {

enum Kind { AS = 0, LS = 1, ROX = 2, RO = 3 };

// Shifts v (N bytes) by cnt (0..63) and sets the flags; returns the masked result.
template <int N>
M68K_INLINE uint32_t shift(Cpu& c, int kind, bool left, int cnt, uint32_t v) {
    constexpr int W = kBits<N>;
    constexpr uint64_t mask = kMask<N>;
    const uint64_t u = v & mask;
    uint64_t r = u;
    c.v = 0;
    if (cnt == 0) c.c = kind == ROX ? c.x : 0;
    else switch (kind) {
        case AS:
            if (left) {
                r = cnt >= W ? 0 : (u << cnt) & mask;
                c.c = c.x = cnt > W ? 0 : uint8_t((u >> (W - cnt)) & 1);
                // V: the most significant bit changed at some step of the shift.
                if (cnt >= W) {
                    c.v = u != 0;
                } else {
                    const uint64_t top = mask & ~(mask >> (cnt + 1));
                    const uint64_t t = u & top;
                    c.v = t != 0 && t != top;
                }
            } else {
                const int64_t sv = int64_t(int32_t(sext<N>(v)));
                if (cnt >= W) {
                    r = sv < 0 ? mask : 0;
                    c.c = c.x = sv < 0;
                } else {
                    r = uint64_t(sv >> cnt) & mask;
                    c.c = c.x = uint8_t((sv >> (cnt - 1)) & 1);
                }
            }
            break;
        case LS:
            if (left) {
                r = cnt >= W ? 0 : (u << cnt) & mask;
                c.c = c.x = cnt > W ? 0 : uint8_t((u >> (W - cnt)) & 1);
            } else {
                r = cnt >= W ? 0 : u >> cnt;
                c.c = c.x = cnt > W ? 0 : uint8_t((u >> (cnt - 1)) & 1);
            }
            break;
        case ROX: {
            // Rotation through X: a rotation of the (W + 1)-bit value X:v.
            const int k = cnt % (W + 1);
            constexpr uint64_t wmask = (uint64_t(1) << (W + 1)) - 1;
            const uint64_t xv = uint64_t(c.x) << W | u;
            uint64_t rot = xv;
            if (k) {
                rot = left ? ((xv << k) | (xv >> (W + 1 - k))) & wmask : ((xv >> k) | (xv << (W + 1 - k))) & wmask;
            }
            c.c = c.x = uint8_t((rot >> W) & 1);
            r = rot & mask;
            break;
        }
        default: {
            const int k = cnt % W;
            r = k == 0 ? u : left ? ((u << k) | (u >> (W - k))) & mask : ((u >> k) | (u << (W - k))) & mask;
            c.c = left ? uint8_t(r & 1) : uint8_t((r >> (W - 1)) & 1);
            break;
        }
        }
    c.n = msb<N>(uint32_t(r));
    c.z = r == 0;
    return uint32_t(r);
}

template <int N>
M68K_INLINE void shift_reg(Step& s, uint16_t op) {
    Cpu& c = s.c;
    int cnt;
    // 1110 qqqd ss1t trrr  count in Dq, modulo 64
    if (op & 0x20) cnt = c.d[bits9_11(op)] & 63;
    // 1110 qqqd ss0t trrr  count q, 0 meaning 8
    else cnt = ((bits9_11(op) - 1) & 7) + 1;
    s.cyc += shift_cycles(cnt);
    uint32_t& dn = c.d[bits0_2(op)];
    const uint32_t r = shift<N>(c, (op >> 3) & 3, bit8(op), cnt, dn);
    set_low<N>(dn, r);
}

M68K_INLINE void decode(Step& s, uint16_t op) {
    switch (bits6_7(op)) {
    // 1110 qqqd ssit trrr  ASd, LSd, ROXd, ROd Dn (tt 00..11, d 1 left, i 1 count in Dq)
    case 0: shift_reg<1>(s, op); return;
    case 1: shift_reg<2>(s, op); return;
    case 2: shift_reg<4>(s, op); return;
    // 1110 -ttd 11mm mrrr  ASd, LSd, ROXd, ROd <ea>: one bit of a word, bit 11 ignored
    default: {
        const Ea e = resolve<2>(s, bits3_5(op), bits0_2(op));
        const uint32_t v = rd<2>(s, e);
        wr<2>(s, e, shift<2>(s.c, (op >> 9) & 3, bit8(op), 1, v));
        return;
    }
    }
}

}  // namespace

template <int K>
void shift(Cpu& c, uint16_t op, uint32_t pc) {
    Step s(c, pc, kOpcodeFetch);
    decode(s, with_bits6_8<K>(op));
    s.flush();
}

#define M68K_INSTANTIATE(k) template void shift<k>(Cpu&, uint16_t, uint32_t);
M68K_CASE8(M68K_INSTANTIATE, 0)
#undef M68K_INSTANTIATE

}  // namespace m68k
