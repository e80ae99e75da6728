// Data movement and flow of groups 1 to 3, 5, 6 and 7: MOVE, MOVEA, ADDQ, SUBQ, Scc, DBcc,
// the branches and MOVEQ.
#include "m68k/body.h"
#include "m68k/ea.h"
#include "m68k/fields.h"
#include "m68k/flags.h"

namespace m68k {

namespace {

// MOVE and MOVEA of N bytes; the source is read before the destination is resolved.
template <int N>
M68K_INLINE void move_op(Step& s, uint16_t op) {
    Cpu& c = s.c;
    const uint32_t v = read_ea<N>(s, bits3_5(op), bits0_2(op));
    const int dmode = bits6_8(op);
    const int dreg = bits9_11(op);
    // 00ss rrr0 00mm mrrr  MOVE <ea>,Dn (ss 01 byte, 11 word, 10 long)
    if (dmode == 0) {
        set_low<N>(c.d[dreg], v);
        flags_logic<N>(c, v);
        // 00ss rrr0 01mm mrrr  MOVEA <ea>,An
    } else if (dmode == 1) {
        // A word sign-extends, a byte (not a 68000 form) zero-extends; no flags.
        c.a[dreg] = N == 2 ? sext<2>(v) : v;
        // 00ss rrrm mmmm mrrr  MOVE <ea>,<ea> to memory
    } else {
        const Ea dst = resolve<N>(s, dmode, dreg);
        wr<N>(s, dst, v);
        flags_logic<N>(c, v);
    }
}

// ADDQ and SUBQ; address registers take the whole 32 bits at every size and no flags.
template <int N>
M68K_INLINE void addq_subq(Step& s, uint16_t op) {
    Cpu& c = s.c;
    const uint32_t q = ((bits9_11(op) - 1) & 7) + 1;
    const int mode = bits3_5(op);
    const int reg = bits0_2(op);
    const bool sub = bit8(op);
    // 0101 qqqo ss00 1rrr  ADDQ (o 0), SUBQ (o 1) #q,An
    if (mode == 1) {
        c.a[reg] += sub ? -q : q;
        return;
    }
    const Ea e = resolve<N>(s, mode, reg);
    const uint32_t d = rd<N>(s, e);
    uint32_t r;
    if (sub) {
        r = (d - q) & kMask<N>;
        flags_sub<N>(c, q, d, r, true);
    } else {
        r = (d + q) & kMask<N>;
        flags_add<N>(c, q, d, r, true);
    }
    wr<N>(s, e, r);
}

// Group 5: ADDQ, SUBQ; size 3 is Scc, or DBcc with mode 1.
M68K_INLINE void quick(Step& s, uint16_t op) {
    Cpu& c = s.c;
    switch (bits6_7(op)) {
    // 0101 qqqo ssmm mrrr  ADDQ (o 0), SUBQ (o 1) #q,<ea>
    case 0: addq_subq<1>(s, op); return;
    case 1: addq_subq<2>(s, op); return;
    case 2: addq_subq<4>(s, op); return;
    // 0101 cccc 11-- ----  DBcc, Scc, below
    default: break;
    }
    const int cc = bits8_11(op);
    // 0101 cccc 1100 1rrr  DBcc Dn,d16
    if (bits3_5(op) == 1) {
        // The displacement is relative to its own word; no extra cycles either way.
        const uint32_t base = s.pc;
        const uint32_t disp = sext<2>(fetch16(s));
        if (cond(c, cc)) return;
        uint32_t& dn = c.d[bits0_2(op)];
        const uint16_t low = uint16_t(dn - 1);
        set_low<2>(dn, low);
        if (low != 0xFFFF) s.pc = base + disp;
        return;
    }
    // 0101 cccc 11mm mrrr  Scc <ea>: the destination is written without being read
    const Ea e = resolve<1>(s, bits3_5(op), bits0_2(op));
    wr<1>(s, e, cond(c, cc) ? 0xFF : 0x00);
}

// Bcc, BRA, BSR: an 8-bit displacement of 0 means a displacement word follows.
M68K_INLINE void branch_op(Step& s, uint16_t op) {
    const int cc = bits8_11(op);
    const uint32_t base = s.pc;  // the instruction's address + 2
    uint32_t disp = sext<1>(op);
    // 0110 cccc 0000 0000  a displacement word follows
    if ((op & 0xFF) == 0) disp = sext<2>(fetch16(s));
    // 0110 0001 dddd dddd  BSR
    if (cc == 1) {
        push32(s, s.pc);
        s.pc = base + disp;
        // 0110 cccc dddd dddd  BRA (cccc 0000), Bcc
    } else if (cond(s.c, cc)) {
        s.pc = base + disp;
        s.cyc += kBranchTaken;
    }
}

M68K_INLINE void moveq_op(Step& s, uint16_t op) {
    // 0111 rrr1 ---- ----  illegal
    if (bit8(op)) {
        illegal(s);
        return;
    }
    // 0111 rrr0 dddd dddd  MOVEQ #d,Dn
    const uint32_t v = sext<1>(op);
    s.c.d[bits9_11(op)] = v;
    flags_logic<4>(s.c, v);
}

}  // namespace

template <int N, int K>
void move(Cpu& c, uint16_t op, uint32_t pc) {
    split_body<move_op<N>, with_bits6_8<K>>(c, op, pc);
}

// Split three ways: data register, address register (ADDQ/SUBQ to An, DBcc), memory.
template <int K>
void group5(Cpu& c, uint16_t op, uint32_t pc) {
    Step s(c, pc, kOpcodeFetch);
    if (!memory_form(op)) quick(s, register_form(with_bits6_11<K>(op)));
    else if ((op & 0x38) == 0x08) quick(s, uint16_t(register_form(with_bits6_11<K>(op)) | 0x08));
    else return memory_part<quick, with_bits6_11<K>>(c, op, pc);
    s.flush();
}

template <int K>
void branch(Cpu& c, uint16_t op, uint32_t pc) {
    Step s(c, pc, kOpcodeFetch);
    branch_op(s, with_bits8_11<K>(op));
    s.flush();
}

template <int K>
void moveq(Cpu& c, uint16_t op, uint32_t pc) {
    Step s(c, pc, kOpcodeFetch);
    moveq_op(s, uint16_t((op & ~0x0100) | K << 8));
    s.flush();
}

#define M68K_INSTANTIATE(k)                             \
    template void move<1, k>(Cpu&, uint16_t, uint32_t); \
    template void move<2, k>(Cpu&, uint16_t, uint32_t); \
    template void move<4, k>(Cpu&, uint16_t, uint32_t); \
    template void branch<k>(Cpu&, uint16_t, uint32_t);  \
    template void branch<k + 8>(Cpu&, uint16_t, uint32_t);
M68K_CASE8(M68K_INSTANTIATE, 0)
#undef M68K_INSTANTIATE
#define M68K_INSTANTIATE(k) template void group5<k>(Cpu&, uint16_t, uint32_t);
M68K_CASES64(M68K_INSTANTIATE)
#undef M68K_INSTANTIATE
template void moveq<0>(Cpu&, uint16_t, uint32_t);
template void moveq<1>(Cpu&, uint16_t, uint32_t);

}  // namespace m68k
