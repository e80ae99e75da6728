/*
 * Tests the hunk parser on files built in memory, and the assembler fixture that produces such
 * files. Most inputs are chains of 32-bit longs, started by header() or by an empty Longs and
 * extended block by block, so that one odd value can be placed exactly where it matters. Good
 * files go through parse_ok() and, in the table, on to check(), which compares every hunk; bad
 * files must be refused with the exact reason. The parser records relocations without applying
 * them, so expected data still holds the addends from the file.
 */
#include "amiga/hunk.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "amiga/adf.h"
#include "tests/fixtures/adf_writer.h"
#include "tests/fixtures/hunk_writer.h"
#include "tests/fixtures/m68k_asm.h"

namespace {

using fixtures::HunkSpec;
using fixtures::Longs;
using Bytes = std::vector<uint8_t>;
using Relocs = std::map<uint32_t, std::vector<uint32_t>>;
using Symbols = std::vector<std::pair<std::string, uint32_t>>;

// Block types as they stand in the file, one long each. Types the parser refuses, such as 0x3ED,
// are written as plain numbers in the table of malformed files.
constexpr uint32_t HEADER = 0x3F3, CODE = 0x3E9, DATA = 0x3EA, BSS = 0x3EB, RELOC32 = 0x3EC, SYMBOL = 0x3F0,
                   NAME = 0x3E8, DEBUG = 0x3F1, END = 0x3F2;

// Reports a failure but still returns the object, because a fatal assertion needs a void function.
// Code that indexes hunks must therefore assert their number first.
amiga::HunkFile parse_ok(const Bytes& bytes) {
    amiga::HunkFile f;
    std::string why;
    EXPECT_TRUE(f.parse(bytes, &why)) << why;
    return f;
}

// Header for `sizes` (in longs, flags included), hunks 0..n-1.
Longs header(std::initializer_list<uint32_t> sizes) {
    Longs l;
    // After the type come an empty list of resident library names, the number of hunks, and the
    // first and last hunk number. For header({16}) that is 0x3F3, 0, 1, 0, 0 and then the size 16.
    // The list must not be empty, or the last number would wrap to 0xFFFFFFFF; the case no_hunks
    // writes that header by hand.
    l(HEADER)(0)(uint32_t(sizes.size()))(0)(uint32_t(sizes.size() - 1));
    for (uint32_t s : sizes) l(s);
    return l;
}

TEST(Hunk, WriterOutputParsesIntoTheSameHunks) {
    HunkSpec code{HunkSpec::code, {0x4E, 0x71, 0x4E, 0x75, 0, 0, 0, 0}};
    // The groups are given with target 1 before target 0, yet compare equal below because the
    // parsed relocations are a map ordered by target.
    code.relocs = {{1, {4}}, {0, {4}}};
    // The second name has 25 characters, so it fills 7 longs with 3 bytes of padding. The padding
    // must not come back as part of the name.
    code.symbols = {{"start", 0}, {"a_rather_long_symbol_name", 2}};
    HunkSpec data{HunkSpec::data, {1, 2, 3, 4, 5}};  // padded to 8 bytes
    data.relocs = {{2, {0, 4}}};
    HunkSpec bss{HunkSpec::bss};
    bss.size = 400;
    // A memory flag sits in the top bits of a size long. It must not leak into the size, which is
    // still expected to be 400.
    bss.mem_flags = 1u << 30;
    amiga::HunkFile f = parse_ok(fixtures::hunk_file({code, data, bss}));
    ASSERT_EQ(f.hunks.size(), 3u);
    EXPECT_EQ(f.hunks[0].kind, 0);
    EXPECT_EQ(f.hunks[0].size, 8u);
    EXPECT_EQ(f.hunks[0].data, code.bytes);
    EXPECT_EQ(f.hunks[0].relocs, (Relocs{{0, {4}}, {1, {4}}}));
    EXPECT_EQ(f.hunks[0].symbols, code.symbols);
    EXPECT_EQ(f.hunks[1].kind, 1);
    EXPECT_EQ(f.hunks[1].data, (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
    EXPECT_EQ(f.hunks[1].relocs, (Relocs{{2, {0, 4}}}));
    EXPECT_EQ(f.hunks[2].kind, 2);
    EXPECT_EQ(f.hunks[2].size, 400u);
    // BSS has no bytes in the file, but the parsed hunk holds its full size in zeros.
    EXPECT_EQ(f.hunks[2].data, Bytes(400, 0));
    EXPECT_TRUE(f.hunks[2].relocs.empty());
}

TEST(Hunk, TwoHunkFixtureProgram) {
    amiga::HunkFile f = parse_ok(fixtures::two_hunk_exe());
    ASSERT_EQ(f.hunks.size(), 2u);
    EXPECT_EQ(f.hunks[0].data, (Bytes{0x20, 0x7C, 0, 0, 0, 0, 0x20, 0x10, 0x4E, 0x75, 0x4E, 0x71}));
    // The hunks refer to each other, so hunk 0 names a target that comes later in the file.
    // Targets can thus be checked against the header's count, but not against the blocks read so
    // far.
    EXPECT_EQ(f.hunks[0].relocs, (Relocs{{1, {2}}}));
    EXPECT_EQ(f.hunks[1].kind, 1);
    EXPECT_EQ(f.hunks[1].data, (Bytes{0, 0, 0, 42, 0, 0, 0, 0}));
    EXPECT_EQ(f.hunks[1].relocs, (Relocs{{0, {4}}}));
    EXPECT_EQ(f.hunks[1].symbols, (Symbols{{"answer", 0}}));
}

// The boot's road without the machine: the executable at the root of a generated disk, found by
// its folded name, read and parsed.
TEST(Hunk, ExecutableOnAGeneratedDiskParses) {
    // Both disk formats are tried, since the executable has to come back byte for byte from
    // either.
    for (bool ffs : {false, true}) {
        SCOPED_TRACE(ffs ? "FFS" : "OFS");
        fixtures::AdfWriter w(ffs);
        w.add_file("Torvane Skylance", fixtures::two_hunk_exe());
        w.add_file("Data/Other", Bytes(5000, 1));
        amiga::Adf adf;
        ASSERT_TRUE(adf.load_bytes(w.build()));
        auto it = adf.entries.find(amiga::Adf::fold("Torvane Skylance"));
        // Fatal, because the iterator is dereferenced next.
        ASSERT_NE(it, adf.entries.end());
        amiga::HunkFile f = parse_ok(adf.read_file(it->second.block));
        ASSERT_EQ(f.hunks.size(), 2u);
        EXPECT_EQ(f.hunks[0].relocs, (Relocs{{1, {2}}}));
        EXPECT_EQ(f.hunks[1].relocs, (Relocs{{0, {4}}}));
    }
}

TEST(Hunk, ParseStartsAfresh) {
    amiga::HunkFile f = parse_ok(fixtures::two_hunk_exe());
    // Parses a second file into an object that already holds two hunks with relocations and a
    // symbol. Anything not cleared at the start of parse would show up in the single hunk that is
    // left. No reason string is passed, which is allowed.
    ASSERT_TRUE(f.parse(header({1})(CODE)(1)(7)(END).data));
    ASSERT_EQ(f.hunks.size(), 1u);
    EXPECT_TRUE(f.hunks[0].relocs.empty());
    EXPECT_TRUE(f.hunks[0].symbols.empty());
}

// Accepted files: what each hunk ends up holding.
struct Expect {
    int kind;
    uint32_t size;
    Bytes data;  // compared when not empty; otherwise all zeros expected
    Relocs relocs;
    Symbols symbols;
};

void check(const amiga::HunkFile& f, const std::vector<Expect>& want) {
    // A fatal failure leaves check() but not the calling loop, so the remaining table rows still
    // run.
    ASSERT_EQ(f.hunks.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE("hunk " + std::to_string(k));
        EXPECT_EQ(f.hunks[k].kind, want[k].kind);
        EXPECT_EQ(f.hunks[k].size, want[k].size);
        // An empty list stands for a hunk full of zeros, which saves writing them out: size 16
        // with no data is compared with 16 zero bytes. A hunk of size 0 compares with an empty
        // vector either way.
        EXPECT_EQ(f.hunks[k].data, want[k].data.empty() ? Bytes(want[k].size, 0) : want[k].data);
        EXPECT_EQ(f.hunks[k].relocs, want[k].relocs);
        EXPECT_EQ(f.hunks[k].symbols, want[k].symbols);
    }
}

// Counts up from the start value, so a block copied from the wrong place or cut at the wrong
// length gives different bytes. Values wrap after 255.
Bytes seq(size_t n, uint8_t from = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(from + i);
    return b;
}

// Pads with zeros up to n bytes in total, not by n more. A longer input would be cut to n.
Bytes zero_tail(Bytes b, size_t n) {
    b.resize(n, 0);
    return b;
}

TEST(Hunk, AcceptedFilesTable) {
    // Each row is a whole file and the hunks expected from it; the name appears in the trace when
    // a check fails.
    struct Case {
        const char* name;
        Bytes file;
        std::vector<Expect> want;
    };
    // Sizes are in longs with the top two bits as memory flags: 0x40000010 is 0x10 longs, so 64
    // bytes, and with both bits set one more long follows and is skipped. The hunk's size comes
    // from the header, so longer blocks are cut and shorter ones filled with zeros. An end marker
    // moves on to the next hunk only if CODE, DATA or BSS came since the previous one, or if it is
    // the very first block. Relocations found between two end markers therefore belong to the hunk
    // that follows.
    const Case cases[] = {
        {"chip_flag_dropped_from_size", header({0x40000010}).data, {{0, 64, {}, {}, {}}}},
        {"both_flags_skip_the_attribute_long",
         header({0xC0000010})(0x12345678)(CODE)(1)(0xAABBCCDD)(END).data,
         {{0, 64, zero_tail({0xAA, 0xBB, 0xCC, 0xDD}, 64), {}, {}}}},
        {"long_code_block_cut_to_the_hunk", header({16})(CODE)(20).raw(seq(80)).data, {{0, 64, seq(64), {}, {}}}},
        {"short_code_block_leaves_zeros",
         header({16})(CODE)(4).raw(seq(16)).data,
         {{0, 64, zero_tail(seq(16), 64), {}, {}}}},
        {"bss_size_long_ignored", header({4})(BSS)(1000)(END).data, {{2, 16, {}, {}, {}}}},
        {"type_with_memory_flag_bits",
         header({1})(0x400003E9)(1)(0x01020304)(0x800003F2).data,
         {{0, 4, {1, 2, 3, 4}, {}, {}}}},
        {"symbol_name_padded_with_nuls",
         header({1})(CODE)(1)(0)(SYMBOL)(2).raw({'a', 'b', 'c', 'd', 'e', 0, 0, 0})(7).name("x")(9)(0)(END).data,
         {{0, 4, {}, {}, {{"abcde", 7}, {"x", 9}}}}},
        {"name_and_debug_blocks_skipped",
         header({1})(NAME).name("main.o")(CODE)(1)(0x4E754E75)(DEBUG)(3)(1)(2)(3)(END).data,
         {{0, 4, {0x4E, 0x75, 0x4E, 0x75}, {}, {}}}},
        {"resident_library_names_skipped",
         Longs{}(HEADER)(2)(1)(2)(1)(3)(0)(1)(0)(0)(1)(CODE)(1)(5)(END).data,
         {{0, 4, {0, 0, 0, 5}, {}, {}}}},
        {"reloc_groups_and_blocks_accumulate",
         header({4, 1})(CODE)(0)(RELOC32)(2)(1)(8)(0)(1)(0)(4)(0)(RELOC32)(1)(1)(12)(0)(END)(DATA)(0)(END).data,
         {{0, 16, {}, {{0, {4}}, {1, {8, 0, 12}}}, {}}, {1, 4, {}, {}, {}}}},
        {"blocks_after_the_last_end_go_to_the_last_hunk",
         header({1, 1})(CODE)(1)(1)(END)(DATA)(1)(2)(END)(RELOC32)(1)(0)(0)(0)(SYMBOL).name("late")(3)(0).data,
         {{0, 4, {0, 0, 0, 1}, {}, {}}, {1, 4, {0, 0, 0, 2}, {{0, {0}}}, {{"late", 3}}}}},
        {"missing_final_end",
         header({1, 1})(CODE)(1)(1)(END)(DATA)(1)(2).data,
         {{0, 4, {0, 0, 0, 1}, {}, {}}, {1, 4, {0, 0, 0, 2}, {}, {}}}},
        {"hunk_whose_contents_never_come_stays_code",
         header({1, 2})(CODE)(1)(1)(END).data,
         {{0, 4, {0, 0, 0, 1}, {}, {}}, {0, 8, {}, {}, {}}}},
        {"first_hunk_number_not_zero",
         Longs{}(HEADER)(0)(2)(5)(6)(1)(1)(CODE)(1)(1)(END)(BSS)(1)(END).data,
         {{0, 4, {0, 0, 0, 1}, {}, {}}, {2, 4, {}, {}, {}}}},
        {"zero_sized_hunk",
         header({0, 1})(CODE)(0)(END)(DATA)(1)(9)(END).data,
         {{0, 0, {}, {}, {}}, {1, 4, {0, 0, 0, 9}, {}, {}}}},
        // Doubled end markers after BSS (as the 1987 linkers wrote them) close one hunk only.
        {"doubled_end_after_bss",
         header({1, 2, 1, 1})(CODE)(1)(1)(END)(BSS)(2)(END)(END)(DATA)(1)(3)(RELOC32)(1)(0)(0)(0)(END)(CODE)(1)(4)(END)
             .data,
         {{0, 4, {0, 0, 0, 1}, {}, {}},
          {2, 8, {}, {}, {}},
          {1, 4, {0, 0, 0, 3}, {{0, {0}}}, {}},
          {0, 4, {0, 0, 0, 4}, {}, {}}}},
        {"tripled_end_is_one_end_too",
         header({1, 1, 1})(CODE)(1)(1)(END)(END)(END)(DATA)(1)(3)(END)(BSS)(1)(END).data,
         {{0, 4, {0, 0, 0, 1}, {}, {}}, {1, 4, {0, 0, 0, 3}, {}, {}}, {2, 4, {}, {}, {}}}},
        {"relocation_blocks_between_two_ends_do_not_count_as_contents",
         header({1, 1, 1})(CODE)(1)(1)(END)(RELOC32)(1)(0)(0)(0)(END)(DATA)(1)(3)(END)(BSS)(1)(END).data,
         {{0, 4, {0, 0, 0, 1}, {}, {}}, {1, 4, {0, 0, 0, 3}, {{0, {0}}}, {}}, {2, 4, {}, {}, {}}}},
        {"leading_end_moves_on",
         header({1, 1, 1})(END)(DATA)(1)(3)(END)(BSS)(1)(END).data,
         {{0, 4, {}, {}, {}}, {1, 4, {0, 0, 0, 3}, {}, {}}, {2, 4, {}, {}, {}}}},
        {"one_end_per_hunk",
         header({1, 1, 1})(CODE)(1)(1)(END)(DATA)(1)(3)(END)(BSS)(1)(END).data,
         {{0, 4, {0, 0, 0, 1}, {}, {}}, {1, 4, {0, 0, 0, 3}, {}, {}}, {2, 4, {}, {}, {}}}},
        {"reloc_offset_at_the_last_long",
         header({2})(CODE)(0)(RELOC32)(1)(0)(4)(0)(END).data,
         {{0, 8, {}, {{0, {4}}}, {}}}},
        {"exactly_8_mb", header({0x200000})(BSS)(0)(END).data, {{2, 8u << 20, {}, {}, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        check(parse_ok(c.file), c.want);
    }
}

TEST(Hunk, MalformedFilesTable) {
    // The reason is compared as a whole, so each file has to get as far as the check it is meant
    // for and fail there, not earlier for something else.
    struct Case {
        const char* name;
        Bytes file;
        std::string why;
    };
    // The hunk count is last - first + 1, not the count field: first 5 and last 3 give 4294967295,
    // and last 0xFFFFFFFF with first 0 gives none. Totals need 64 bits, as two hunks of 0x3FFFFFFF
    // longs make 8589934584 bytes. A relocation needs four bytes inside its hunk: in 8 bytes
    // offset 4 is the last that fits and 5 is refused. Offset 0xFFFFFFFE is refused too, although
    // adding 4 in 32 bits would wrap to 2.
    const Case cases[] = {
        {"empty", {}, "hunk: file of 0 bytes is too short"},
        {"three_bytes", {0, 0, 3}, "hunk: file of 3 bytes is too short"},
        {"object_file", Longs{}(0x3E7)(0).data, "hunk: first long is 0x3E7, not HUNK_HEADER (0x3F3)"},
        {"not_a_hunk_file", {'D', 'O', 'S', 0, 0, 0, 0, 0}, "hunk: first long is 0x444F5300, not HUNK_HEADER (0x3F3)"},
        {"header_long_only", Longs{}(HEADER).data, "hunk: header runs past the end of the file"},
        {"header_cut_before_last", Longs{}(HEADER)(0)(1)(0).data, "hunk: header runs past the end of the file"},
        {"resident_name_too_long", Longs{}(HEADER)(0xFFFFFFFF)(0).data,
         "hunk: resident library name runs past the end of the file"},
        {"no_hunks", Longs{}(HEADER)(0)(0)(0)(0xFFFFFFFF)(CODE)(0).data, "hunk: header declares no hunks"},
        {"first_after_last", Longs{}(HEADER)(0)(0)(5)(3)(1).data,
         "hunk: header declares 4294967295 hunks, more than the file holds"},
        {"count_beyond_file", Longs{}(HEADER)(0)(0)(0)(0x0FFFFFFF)(1)(1).data,
         "hunk: header declares 268435456 hunks, more than the file holds"},
        {"size_table_short_by_one", Longs{}(HEADER)(0)(0)(0)(1)(1).data,
         "hunk: header declares 2 hunks, more than the file holds"},
        {"attribute_long_missing", Longs{}(HEADER)(0)(0)(0)(0)(0xC0000001).data,
         "hunk: size table runs past the end of the file"},
        {"more_than_8_mb", header({0x200001}).data, "hunk: hunks total 8388612 bytes, more than the 8 MB of RAM"},
        {"sizes_overflowing_32_bits", header({0x3FFFFFFF, 0x3FFFFFFF}).data,
         "hunk: hunks total 8589934584 bytes, more than the 8 MB of RAM"},
        {"reloc16", header({1})(0x3ED).data, "hunk: block type 0x3ED (HUNK_RELOC16) is not supported"},
        {"reloc8", header({1})(0x3EE).data, "hunk: block type 0x3EE (HUNK_RELOC8) is not supported"},
        {"ext", header({1})(0xC00003EF).data, "hunk: block type 0x3EF (HUNK_EXT) is not supported"},
        {"unit", header({1})(0x3E7).data, "hunk: block type 0x3E7 (HUNK_UNIT) is not supported"},
        {"second_header", header({1})(CODE)(0)(END)(HEADER).data,
         "hunk: block type 0x3F3 (HUNK_HEADER) is not supported"},
        {"later_type", header({1})(0x3F7).data, "hunk: block type 0x3F7 is not supported"},
        {"zero_type", header({1})(0).data, "hunk: block type 0x0 is not supported"},
        {"code_longer_than_file", header({4})(CODE)(4)(1)(2)(3).data, "hunk: HUNK_CODE runs past the end of the file"},
        {"data_length_missing", header({4})(DATA).data, "hunk: HUNK_DATA runs past the end of the file"},
        // 0xFFFFFFFF longs is 4 bytes short of 16 GiB; in 32 bits it would step the reader backwards.
        {"name_skip_backwards", header({1})(NAME)(0xFFFFFFFF)(END).data,
         "hunk: HUNK_NAME runs past the end of the file"},
        // 0x40000000 longs is 0 bytes in 32 bits.
        {"debug_skip_wrapping", header({1})(DEBUG)(0x40000000)(END).data,
         "hunk: HUNK_DEBUG runs past the end of the file"},
        {"bss_size_missing", header({1})(BSS).data, "hunk: HUNK_BSS runs past the end of the file"},
        {"reloc_target_missing", header({1})(RELOC32)(1).data, "hunk: HUNK_RELOC32 runs past the end of the file"},
        {"reloc_count_huge", header({1})(RELOC32)(0x40000000)(0)(0)(0).data,
         "hunk: HUNK_RELOC32 runs past the end of the file"},
        {"reloc_not_terminated", header({1})(RELOC32)(1)(0)(0).data,
         "hunk: HUNK_RELOC32 runs past the end of the file"},
        {"reloc_target_beyond_count", header({1, 1})(CODE)(0)(RELOC32)(1)(2)(0)(0)(END).data,
         "hunk: relocation in hunk 0 targets hunk 2 of 2"},
        {"reloc_offset_past_hunk", header({2})(CODE)(0)(RELOC32)(1)(0)(5)(0)(END).data,
         "hunk: relocation offset 0x5 does not fit in hunk 0 of 8 bytes"},
        {"reloc_offset_wrapping", header({2})(CODE)(0)(RELOC32)(1)(0)(0xFFFFFFFE)(0)(END).data,
         "hunk: relocation offset 0xFFFFFFFE does not fit in hunk 0 of 8 bytes"},
        {"reloc_in_empty_hunk", header({1, 0})(CODE)(0)(END)(DATA)(0)(RELOC32)(1)(0)(0)(0).data,
         "hunk: relocation offset 0x0 does not fit in hunk 1 of 0 bytes"},
        {"symbol_name_past_end", header({1})(SYMBOL)(3)(0x61626364).data,
         "hunk: HUNK_SYMBOL runs past the end of the file"},
        {"symbol_value_missing", header({1})(SYMBOL).name("abc").data,
         "hunk: HUNK_SYMBOL runs past the end of the file"},
        {"two_trailing_bytes", zero_tail(header({1})(CODE)(0)(END).data, 4 * 9 + 2),
         "hunk: block type runs past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object and a new string for each row, so that no reason can be left over from the
        // row before.
        amiga::HunkFile f;
        std::string why;
        EXPECT_FALSE(f.parse(c.file, &why));
        EXPECT_EQ(why, c.why);
    }
}

TEST(Hunk, ParseWithoutReasonStillRefuses) {
    amiga::HunkFile f;
    // The header is valid for one hunk, so the refusal comes from the unsupported block after it.
    // With no string to fill, parse must skip the message and still return false.
    EXPECT_FALSE(f.parse(Longs{}(HEADER)(0)(0)(0)(0)(1)(0x3ED).data));
}

// ---------------------------------------------------------------------------------------------
// Programs from assembler source.

TEST(HunkAssembler, ProgramWithThreeSectionsBecomesRelocatedHunks) {
    // The assembler is an external program, so these tests skip when it is absent.
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as (binutils-m68k-linux-gnu) is not installed";
    const std::string src =
        " .text\n"
        "start: movea.l #value,a0   | relocated against the data hunk\n"
        " move.l (a0),d0\n"
        " lea buf+4,a1              | against the BSS hunk, addend kept in the long\n"
        " bsr.s sub\n"
        " rts\n"
        "sub: rts\n"
        " .data\n"
        "value: .long 42\n"
        "back: .long start+2\n"
        " .bss\n"
        "buf: .space 64\n";
    fixtures::AsmProgram p = fixtures::assemble_program(src);
    amiga::HunkFile f = parse_ok(p.exe());
    ASSERT_EQ(f.hunks.size(), 3u);
    EXPECT_EQ(f.hunks[0].kind, 0);
    // The two zero longs and the 4 are the operands as assembled: the first refers to value with
    // addend 0, the other to buf with addend 4. The instructions start at offsets 0, 6, 8, 14, 16
    // and 18, which puts the absolute operands at 2 and 10. The short branch at 14 holds 2, as 14
    // + 2 + 2 = 18 is where sub begins; it stays within one hunk and needs no relocation.
    EXPECT_EQ(f.hunks[0].data,
              (Bytes{0x20, 0x7C, 0, 0, 0, 0, 0x20, 0x10, 0x43, 0xF9, 0, 0, 0, 4, 0x61, 0x02, 0x4E, 0x75, 0x4E, 0x75}));
    EXPECT_EQ(f.hunks[0].relocs, (Relocs{{1, {2}}, {2, {10}}}));
    EXPECT_EQ(f.hunks[1].kind, 1);
    // The second long keeps only the addend 2 of start+2; the address of hunk 0 is left to the
    // relocation at offset 4.
    EXPECT_EQ(f.hunks[1].data, (Bytes{0, 0, 0, 42, 0, 0, 0, 2}));
    EXPECT_EQ(f.hunks[1].relocs, (Relocs{{0, {4}}}));
    EXPECT_EQ(f.hunks[2].kind, 2);
    EXPECT_EQ(f.hunks[2].size, 64u);
    // Labels are pairs of hunk number and offset in that hunk, not addresses, since nothing has
    // been loaded yet.
    EXPECT_EQ(p.labels.at("sub"), (std::pair<uint32_t, uint32_t>{0, 18}));
    EXPECT_EQ(p.labels.at("back"), (std::pair<uint32_t, uint32_t>{1, 4}));
    // The assembler is deterministic: the same source gives the same file.
    EXPECT_EQ(fixtures::assemble_program(src).exe(), p.exe());
}

TEST(HunkAssembler, FlatCodeResolvesEveryReferenceAtItsOrigin) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as (binutils-m68k-linux-gnu) is not installed";
    Bytes code = fixtures::assemble_flat(
        " .text\n"
        " lea table,a0\n"
        " moveq #1,%d0\n"
        " rts\n"
        " .data\n"
        "table: .long here\n"
        "here: .word 7\n",
        0x1000);
    // Here references are resolved at once instead of being recorded. The code takes 6 + 2 + 2 =
    // 10 bytes and is padded to 12, so table lies at 0x1000 + 12 = 0x100C and here, four bytes on,
    // at 0x1010. The data is padded to a multiple of four as well.
    EXPECT_EQ(code, (Bytes{0x41, 0xF9, 0x00, 0x00, 0x10, 0x0C, 0x70, 0x01, 0x4E, 0x75, 0x00, 0x00,  // text, padded
                           0x00, 0x00, 0x10, 0x10, 0x00, 0x07, 0x00, 0x00}));
}

TEST(HunkAssembler, SourceErrorsAndUnloadableReferencesThrow) {
    if (!fixtures::have_m68k_as()) GTEST_SKIP() << "m68k-linux-gnu-as (binutils-m68k-linux-gnu) is not installed";
    EXPECT_THROW(fixtures::assemble_flat(" move.q d0,d1\n"), std::runtime_error);
    // A name defined nowhere has no hunk to be relocated against.
    EXPECT_THROW(fixtures::assemble_program(" jsr elsewhere\n"), std::runtime_error);
    // The distance from code to data is not known until both hunks are loaded, and the 32-bit
    // absolute relocations used here cannot express a 16-bit offset from the program counter.
    EXPECT_THROW(fixtures::assemble_program(" .text\n move.w value(pc),d0\n rts\n .data\nvalue: .word 1\n"),
                 std::runtime_error);
}

}  // namespace
