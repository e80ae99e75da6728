// Data movement and flow of groups 1 to 3, 5, 6 and 7: MOVE, MOVEA, ADDQ, SUBQ, Scc, DBcc,
// the branches and MOVEQ.
#include "m68k/ea.h"

namespace m68k {

namespace {

// MOVE and MOVEA of N bytes from source mode SM to destination mode DM.
template <int N, int SM, int DM> M68K_BODY void move_op(Cpu& c, uint16_t op, uint32_t pc) {
    Step s(c, pc, kOpcodeFetch);
    const uint32_t v = read_ea<N>(s, SM, bits0_2(op));
    const int dreg = bits9_11(op);
    if constexpr (DM == 0) {
        set_low<N>(c.d[dreg], v);
        flags_logic<N>(c, v);
    } else if constexpr (DM == 1) {
        // MOVEA: a word sign-extends, a byte (not a 68000 form) zero-extends; no flags.
        c.a[dreg] = N == 2 ? sext<2>(v) : v;
    } else {
        // The source is read before the destination is resolved.
        const Ea dst = resolve<N>(s, DM, dreg);
        wr<N>(s, dst, v);
        flags_logic<N>(c, v);
    }
    s.flush();
}

template <int N> M68K_INLINE void move_group(Cpu& c, uint16_t op, uint32_t pc) {
    switch ((op >> 3) & 63) {  // bits 3..5 source mode, 6..8 destination mode
#define M68K_MOVE(k) \
    case k: return move_op<N, (k) & 7, ((k) >> 3)>(c, op, pc);
        M68K_CASES64(M68K_MOVE)
#undef M68K_MOVE
    }
}

// ADDQ and SUBQ of N bytes to mode M; address registers take the whole 32 bits at every
// size and no flags.
template <int N, int M, bool SUB> M68K_INLINE void addq_subq(Step& s, uint16_t op) {
    Cpu& c = s.c;
    const uint32_t q = ((bits9_11(op) - 1) & 7) + 1;
    const int reg = bits0_2(op);
    if constexpr (M == 1) {
        c.a[reg] += SUB ? -q : q;
    } else {
        const Ea e = resolve<N>(s, M, reg);
        const uint32_t d = rd<N>(s, e);
        uint32_t r;
        if constexpr (SUB) {
            r = (d - q) & kMask<N>;
            flags_sub<N>(c, q, d, r);
        } else {
            r = (d + q) & kMask<N>;
            flags_add<N>(c, q, d, r);
        }
        c.x = c.c;
        wr<N>(s, e, r);
    }
}

// DBcc: the displacement is relative to its own word; no extra cycles either way.
template <int CC> M68K_INLINE void dbcc(Step& s, uint16_t op) {
    Cpu& c = s.c;
    const uint32_t base = s.pc;
    const uint32_t disp = sext<2>(fetch16(s));
    if (cond(c, CC)) return;
    uint32_t& dn = c.d[bits0_2(op)];
    const uint16_t low = uint16_t(dn - 1);
    set_low<2>(dn, low);
    if (low != 0xFFFF) s.pc = base + disp;
}

// Group 5 by bits 3..8 (mode, size, ADDQ/SUBQ): size 3 is Scc or DBcc.
template <int K> M68K_BODY void quick(Cpu& c, uint16_t op, uint32_t pc) {
    constexpr int M = K & 7;
    constexpr int SIZE = (K >> 3) & 3;
    constexpr bool SUB = K >> 5;
    Step s(c, pc, kOpcodeFetch);
    if constexpr (SIZE == 3) {
        const int cc = bits8_11(op);
        if constexpr (M == 1) {
            switch (cc) {
#define M68K_DBCC(k) \
    case k: dbcc<k>(s, op); break;
                M68K_CASES16(M68K_DBCC)
#undef M68K_DBCC
            }
        } else {
            // Scc: the destination is written without being read.
            const Ea e = resolve<1>(s, M, bits0_2(op));
            wr<1>(s, e, cond(c, cc) ? 0xFF : 0x00);
        }
    } else {
        addq_subq<SIZE == 0 ? 1 : SIZE == 1 ? 2 : 4, M, SUB>(s, op);
    }
    s.flush();
}

// Bcc, BRA, BSR: an 8-bit displacement of 0 means a displacement word follows.
template <int CC> M68K_BODY void branch(Cpu& c, uint16_t op, uint32_t pc) {
    Step s(c, pc, kOpcodeFetch);
    const uint32_t base = s.pc;  // the instruction's address + 2
    uint32_t disp = sext<1>(op);
    if ((op & 0xFF) == 0) disp = sext<2>(fetch16(s));
    if constexpr (CC == 1) {  // BSR
        push32(s, s.pc);
        s.pc = base + disp;
    } else if (cond(c, CC)) {
        s.pc = base + disp;
        s.cyc += 2;
    }
    s.flush();
}

}  // namespace

void group_move_b(Cpu& c, uint16_t op, uint32_t pc) { move_group<1>(c, op, pc); }
void group_move_l(Cpu& c, uint16_t op, uint32_t pc) { move_group<4>(c, op, pc); }
void group_move_w(Cpu& c, uint16_t op, uint32_t pc) { move_group<2>(c, op, pc); }

void group5(Cpu& c, uint16_t op, uint32_t pc) {
    switch ((op >> 3) & 63) {
#define M68K_QUICK(k) \
    case k: return quick<k>(c, op, pc);
        M68K_CASES64(M68K_QUICK)
#undef M68K_QUICK
    }
}

void group_branch(Cpu& c, uint16_t op, uint32_t pc) {
    switch (bits8_11(op)) {
#define M68K_BRANCH(k) \
    case k: return branch<k>(c, op, pc);
        M68K_CASES16(M68K_BRANCH)
#undef M68K_BRANCH
    }
}

void group_moveq(Cpu& c, uint16_t op, uint32_t pc) {
    if (bit8(op)) {
        Step s(c, pc, kOpcodeFetch);
        illegal(s);
        s.flush();
        return;
    }
    const uint32_t v = sext<1>(op);
    c.d[bits9_11(op)] = v;
    flags_logic<4>(c, v);
    c.pc = pc;
    c.cycles += kOpcodeFetch;
}

}  // namespace m68k
