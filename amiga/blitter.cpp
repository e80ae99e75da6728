// The blitter: every blit runs to completion inside the BLTSIZE write.
#include "amiga/custom.h"
#include "amiga/machine.h"

namespace amiga {

using namespace custom;

namespace {

// Each set bit of lf admits one combination of the inputs, A weighing 4, B 2 and C 1 in the bit
// number. With 0xCA, bits 1, 3, 6 and 7 are set, which makes D equal B where A is 1 and C where A
// is 0.
uint16_t minterm(uint8_t lf, uint16_t a, uint16_t b, uint16_t c) {
    const uint16_t na = uint16_t(~a), nb = uint16_t(~b), nc = uint16_t(~c);
    uint16_t d = 0;
    if (lf & 0x01) d |= na & nb & nc;
    if (lf & 0x02) d |= na & nb & c;
    if (lf & 0x04) d |= na & b & nc;
    if (lf & 0x08) d |= na & b & c;
    if (lf & 0x10) d |= a & nb & nc;
    if (lf & 0x20) d |= a & nb & c;
    if (lf & 0x40) d |= a & b & nc;
    if (lf & 0x80) d |= a & b & c;
    return d;
}

// Area fill from bit 0 upward; the carry runs on across the words of a row.
uint16_t fill(uint16_t d, bool exclusive, bool& carry) {
    uint16_t out = 0;
    // With bits 1 and 4 set and no carry coming in, inclusive fill gives bits 1 to 4 (0x1E), while
    // exclusive fill drops the closing edge and gives bits 1 to 3 (0x0E).
    for (int bit = 0; bit < 16; ++bit) {
        const bool set = (d >> bit) & 1;
        const bool before = carry;
        if (set) carry = !carry;
        const bool o = exclusive ? carry : (before || set);
        if (o) out |= uint16_t(1u << bit);
    }
    return out;
}

// A nested BLTSIZE write (a blit whose D channel points at the blitter's own registers) is
// stored but not run: running it would recurse without bound.
bool g_blit_running = false;

struct RunningBlit {
    RunningBlit() { g_blit_running = true; }
    ~RunningBlit() { g_blit_running = false; }
};

}  // namespace

void Machine::blit() {
    if (g_blit_running) return;
    RunningBlit guard;

    const uint16_t size = chip.shadow[kBltsize / 2];
    // A zero field stands for the largest size, 1024 rows or 64 words. 0x0042 is one row of two
    // words.
    const uint32_t height = (size >> 6) ? (size >> 6) : 1024;
    const uint32_t width = (size & 0x3F) ? (size & 0x3F) : 64;

    if (chip.bltcon1 & kBltLine) {
        blit_line();
    } else {
        const uint16_t con0 = chip.bltcon0, con1 = chip.bltcon1;
        const uint8_t lf = uint8_t(con0);
        const unsigned ash = con0 >> 12, bsh = con1 >> 12;
        const bool desc = con1 & kBltDesc;
        const bool use_fill = con1 & (kBltEfe | kBltIfe);
        const bool exclusive = con1 & kBltEfe;
        const uint32_t step = desc ? uint32_t(-2) : 2u;
        // Not reset between rows: the bits shifted out of a row's last word enter the first word
        // of the next row.
        uint32_t prev_a = 0, prev_b = 0;
        bool all_zero = true;

        for (uint32_t row = 0; row < height; ++row) {
            bool carry = con1 & kBltFci;
            for (uint32_t col = 0; col < width; ++col) {
                if (con0 & kBltUseA) {
                    chip.bltadat = read16(chip.bltapt);
                    chip.bltapt += step;
                }
                if (con0 & kBltUseB) {
                    chip.bltbdat = read16(chip.bltbpt);
                    chip.bltbpt += step;
                }
                if (con0 & kBltUseC) {
                    chip.bltcdat = read16(chip.bltcpt);
                    chip.bltcpt += step;
                }
                uint32_t a = chip.bltadat;
                if (col == 0) a &= chip.bltafwm;
                if (col == width - 1) a &= chip.bltalwm;
                const uint32_t b = chip.bltbdat;
                uint16_t as, bs;
                // Going up, the shift moves right and the previous word fills in from the left:
                // previous 0x0001, current 0x8000 and shift 4 give 0x1800. Going down, it moves
                // left and fills from the right: previous 0x8000, current 0x0001 and shift 4 give
                // 0x0018.
                if (!desc) {
                    as = uint16_t(((prev_a << 16) | a) >> ash);
                    bs = uint16_t(((prev_b << 16) | b) >> bsh);
                } else {
                    as = uint16_t(((a << 16) | prev_a) >> (16 - ash));
                    bs = uint16_t(((b << 16) | prev_b) >> (16 - bsh));
                }
                prev_a = a;
                prev_b = b;
                uint16_t d = minterm(lf, as, bs, chip.bltcdat);
                if (use_fill) d = fill(d, exclusive, carry);
                // The zero flag follows the result even when D is off, so a blit can test for
                // overlap without writing.
                if (d) all_zero = false;
                if (con0 & kBltUseD) {
                    write16(chip.bltdpt, d);
                    chip.bltdpt += step;
                }
            }
            // Modulos are added going up and subtracted going down.
            const auto advance = [desc](uint32_t& ptr, int16_t mod) {
                ptr += desc ? uint32_t(-int32_t(mod)) : uint32_t(int32_t(mod));
            };
            if (con0 & kBltUseA) advance(chip.bltapt, chip.bltamod);
            if (con0 & kBltUseB) advance(chip.bltbpt, chip.bltbmod);
            if (con0 & kBltUseC) advance(chip.bltcpt, chip.bltcmod);
            if (con0 & kBltUseD) advance(chip.bltdpt, chip.bltdmod);
        }
        chip.bzero = all_zero ? 1 : 0;
    }

    chip.intreq |= kIntBlit;
    // Booked after both modes, two cycles for each word of the size; a line is charged by its
    // width field too, though it draws by height alone.
    cpu.cycles += int64_t(2) * width * height;
}

// Draws one pixel per row of BLTSIZE's height, stepping a Bresenham error term kept in the low
// half of BLTAPT. p is the pixel's place in the word at w, counted from the left, and k the bit of
// the B pattern in use.
void Machine::blit_line() {
    const uint16_t size = chip.shadow[kBltsize / 2];
    const uint32_t pixels = (size >> 6) ? (size >> 6) : 1024;
    const uint16_t con0 = chip.bltcon0, con1 = chip.bltcon1;
    const uint8_t lf = uint8_t(con0);
    const bool sud = con1 & kBltSud, sul = con1 & kBltSul, aul = con1 & kBltAul, sing = con1 & kBltSing;
    const uint32_t row_step = uint32_t(int32_t(chip.bltcmod));

    unsigned p = con0 >> 12;
    unsigned k = con1 >> 12;
    uint32_t w = chip.bltcpt;
    uint32_t dest = chip.bltdpt;
    // The error term is a 16-bit register and wraps as one.
    int16_t e = int16_t(chip.bltapt & 0xFFFF);
    bool sign = con1 & kBltSign;
    bool suppress = false;
    bool all_zero = true;

    const auto move_x = [&](bool left) {
        if (left) {
            if (p == 0) {
                p = 15;
                w -= 2;
            } else {
                --p;
            }
        } else if (p == 15) {
            p = 0;
            w += 2;
        } else {
            ++p;
        }
    };
    const auto move_y = [&](bool up) { w += up ? uint32_t(0) - row_step : row_step; };

    for (uint32_t i = 0; i < pixels; ++i) {
        const uint16_t c = (con0 & kBltUseC) ? read16(w) : chip.bltcdat;
        // In single-dot mode a pixel reached by an x step alone is not written, which leaves one
        // dot per row; its minterm still counts towards the zero flag.
        const bool skip = sing && suppress;
        const uint16_t a = skip ? 0 : uint16_t((chip.bltadat & chip.bltafwm) >> p);
        const uint16_t b = ((chip.bltbdat >> k) & 1) ? 0xFFFF : 0;
        const uint16_t d = minterm(lf, a, b, c);
        if (d) all_zero = false;

        // The sign from before the addition chooses both the increment and whether the minor axis
        // moves; the new sign counts only for the next pixel.
        const bool was_sign = sign;
        e = int16_t(e + (was_sign ? chip.bltbmod : chip.bltamod));
        if (sud) {
            move_x(aul);
            if (!was_sign) move_y(sul);
        } else {
            move_y(aul);
            if (!was_sign) move_x(sul);
        }
        if (!skip && (con0 & kBltUseD)) write16(dest, d);
        // The first pixel goes to BLTDPT, and later ones to the word at w that C is read from.
        dest = w;

        k = (k - 1) & 15;
        sign = e < 0;
        suppress = sud && was_sign;
    }

    // Position, shift, error and sign go back into the registers, so a further BLTSIZE write
    // carries the line on from here.
    chip.bltapt = (chip.bltapt & 0xFFFF0000) | uint16_t(e);
    chip.bltcpt = w;
    chip.bltdpt = w;
    chip.bltcon0 = uint16_t((chip.bltcon0 & 0x0FFF) | p << 12);
    chip.bltcon1 = uint16_t((chip.bltcon1 & 0x0FBF) | k << 12 | (sign ? kBltSign : 0));
    chip.bzero = all_zero ? 1 : 0;
}

}  // namespace amiga
