// The executables on a public-domain disk of 1987: real linker output, several with a doubled
// end marker after every BSS hunk.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "amiga/adf.h"
#include "amiga/hunk.h"
#include "tests/fixtures/files.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Relocs = std::map<uint32_t, std::vector<uint32_t>>;

// One unpacked disk image serves all the tests through the static adf_: it is loaded once before
// the first test, read by file() and parse(), and freed after the last. No test changes it, so
// their order does not matter.
class Disk1987 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto bytes = fixtures::gunzip(std::string(VORN_SHARED_DIR) + "/real-disks/ffdisk0049.adf.gz");
        // A failed unpack just leaves adf_ null. SetUp turns that into a skip, so a checkout
        // without the disk image does not fail.
        if (!bytes) return;
        adf_ = new amiga::Adf;
        if (!adf_->load_bytes(std::move(*bytes))) {
            // An image that unpacks but does not load is dropped and adf_ set back to null, so
            // that SetUp has a single condition to test.
            delete adf_;
            adf_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete adf_;
        adf_ = nullptr;
    }
    // Runs before each test. After GTEST_SKIP here the test body is not run, which is why file()
    // and the tests can dereference adf_ without a check.
    void SetUp() override {
        if (!adf_) GTEST_SKIP() << "real disk ffdisk0049.adf.gz is not available";
    }
    // The entries are keyed by folded path, so the path must be folded before the lookup. An
    // unknown path gives an empty vector, which the parser refuses as a file of 0 bytes; a
    // misspelt name thus shows up as a parse failure.
    static Bytes file(const std::string& path) {
        auto it = adf_->entries.find(amiga::Adf::fold(path));
        return it == adf_->entries.end() ? Bytes{} : adf_->read_file(it->second.block);
    }
    static amiga::HunkFile parse(const std::string& path) {
        amiga::HunkFile f;
        std::string why;
        // EXPECT and not ASSERT, since a fatal assertion cannot leave a function that returns a
        // value. The hunks may therefore be missing on return, and callers assert the hunk count
        // before they index.
        EXPECT_TRUE(f.parse(file(path), &why)) << path << ": " << why;
        return f;
    }
    static amiga::Adf* adf_;
};
amiga::Adf* Disk1987::adf_ = nullptr;

// Every load file on the disk. Hunk counts, how many CODE, DATA and BSS blocks the file holds,
// relocation and symbol totals and the size table's total, read off each file's blocks.
TEST_F(Disk1987, EveryExecutableParses) {
    // The field bytes is the sum of the hunk sizes in memory, not the length of the file: QMouse
    // has hunks of 8 and 24 bytes, hence 32. In each row code, data and bss add up to hunks.
    struct Case {
        const char* path;
        size_t hunks, code, data, bss, relocs;
        uint64_t bytes;
        size_t symbols;
    };
    const Case cases[] = {
        {"Trees/BCS", 164, 72, 48, 44, 2325, 95416, 79},
        {"Touch/touch", 10, 8, 2, 0, 256, 7332, 96},
        {"QMouse/QMouse", 2, 2, 0, 0, 1, 32, 0},
        {"QMouse/LaceTogl", 2, 2, 0, 0, 1, 176, 0},
        {"MyUpdate/myupdate", 9, 6, 2, 1, 445, 13056, 86},
        {"DirUtil/du", 3, 2, 1, 0, 283, 26236, 114},
        {"Multidef/multidef", 9, 6, 2, 1, 507, 18652, 120},
        {"Polygon/Polygon2", 101, 43, 31, 27, 794, 41440, 74},
        {"Cycloids/Hypocycloid3", 114, 54, 31, 29, 1455, 29896, 47},
        {"Plot/Plot", 121, 55, 34, 32, 1746, 34728, 45},
        {"Plot/plot2", 117, 53, 33, 31, 1602, 31208, 45},
    };
    // Counts the files that start with the long 0x3F3, to prove that the table leaves none out.
    // The size test comes first because b[0] to b[3] may be read only when four bytes exist.
    size_t load_files = 0;
    for (const auto& [key, e] : adf_->entries) {
        Bytes b = adf_->read_file(e.block);
        if (e.size >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 3 && b[3] == 0xF3) ++load_files;
    }
    EXPECT_EQ(load_files, std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        amiga::HunkFile f = parse(c.path);
        ASSERT_EQ(f.hunks.size(), c.hunks);
        size_t kinds[3] = {0, 0, 0}, relocs = 0, symbols = 0;
        uint64_t bytes = 0;
        for (const amiga::Hunk& h : f.hunks) {
            // The kind is used directly as the index: 0 is code, 1 data, 2 BSS.
            ++kinds[h.kind];
            bytes += h.size;
            // Holds for BSS and for short blocks too, as the parser fills data with zeros up to
            // the hunk's size.
            EXPECT_EQ(h.data.size(), h.size);
            // Adds up single offsets, not groups: a target with three offsets counts as three
            // relocations.
            for (const auto& [target, offsets] : h.relocs) relocs += offsets.size();
            symbols += h.symbols.size();
        }
        EXPECT_EQ(kinds[0], c.code);
        EXPECT_EQ(kinds[1], c.data);
        EXPECT_EQ(kinds[2], c.bss);
        EXPECT_EQ(relocs, c.relocs);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(symbols, c.symbols);
    }
}

TEST_F(Disk1987, ObjectFileIsRefused) {
    amiga::HunkFile f;
    std::string why;
    EXPECT_FALSE(f.parse(file("Trees/extras.o"), &why));
    // The exact text also proves that the file was found, since a missing one would be reported as
    // 0 bytes long.
    EXPECT_EQ(why, "hunk: first long is 0x3E7, not HUNK_HEADER (0x3F3)");
}

// 104 bytes: a 2-long code hunk "jmp <hunk 1>" relocated at offset 2, then the 6-long tool.
TEST_F(Disk1987, QMouseByHand) {
    // The length adds up as 26 longs: 7 of header, 4 for the first code block, 5 for its
    // relocation block, 1 end marker, 8 for the second code block and 1 end marker.
    amiga::HunkFile f = parse("QMouse/QMouse");
    ASSERT_EQ(f.hunks.size(), 2u);
    EXPECT_EQ(f.hunks[0].kind, 0);
    EXPECT_EQ(f.hunks[0].data, (Bytes{0x4E, 0xF9, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(f.hunks[0].relocs, (Relocs{{1, {2}}}));
    EXPECT_EQ(f.hunks[1].kind, 0);
    EXPECT_EQ(f.hunks[1].data, (Bytes{0x26, 0x7C, 0x00, 0xBF, 0xE0, 0x01, 0x10, 0x2B, 0x00, 0x00, 0x02, 0x80,
                                      0x00, 0x00, 0x00, 0x40, 0x0A, 0x00, 0x00, 0x40, 0xE6, 0x08, 0x4E, 0x75}));
    EXPECT_TRUE(f.hunks[1].relocs.empty());
}

TEST_F(Disk1987, LaceToglByHand) {
    amiga::HunkFile f = parse("QMouse/LaceTogl");
    ASSERT_EQ(f.hunks.size(), 2u);
    EXPECT_EQ(f.hunks[0].relocs, (Relocs{{1, {2}}}));
    // Fatal, because the slices below reach 8 bytes from the start and 20 from the end.
    ASSERT_EQ(f.hunks[1].size, 168u);
    EXPECT_EQ(Bytes(f.hunks[1].data.begin(), f.hunks[1].data.begin() + 8),
              (Bytes{0x2C, 0x78, 0x00, 0x04, 0x43, 0xFA, 0x00, 0x72}));  // movea.l 4.w,a6; lea ...(pc),a1
    // The explicit length 20 (2 NULs, 17 characters, 1 NUL) is needed: built from the bare
    // literal, the string would stop at the first NUL and be empty.
    EXPECT_EQ(std::string(f.hunks[1].data.end() - 20, f.hunks[1].data.end()),
              std::string("\0\0intuition.library\0", 20));
}

// Ten hunks; hunk 4's DATA block (147 longs) is shorter than its 0xE2-long size, so the rest is zero.
TEST_F(Disk1987, TouchByHand) {
    amiga::HunkFile f = parse("Touch/touch");
    ASSERT_EQ(f.hunks.size(), 10u);
    // In bytes, while the file's size table counts longs: hunk 4 has 0xE2 = 226 longs, so 904
    // bytes.
    const uint32_t sizes[] = {8, 760, 16, 4796, 904, 20, 228, 288, 260, 52};
    const int kinds[] = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0};
    for (size_t k = 0; k < 10; ++k) {
        EXPECT_EQ(f.hunks[k].size, sizes[k]) << k;
        EXPECT_EQ(f.hunks[k].kind, kinds[k]) << k;
    }
    EXPECT_EQ(std::string(f.hunks[2].data.begin(), f.hunks[2].data.begin() + 13), "Bad argument\n");
    // The block supplies 147 * 4 = 588 bytes, which leaves 316 to be zero.
    EXPECT_EQ(Bytes(f.hunks[4].data.begin() + 588, f.hunks[4].data.end()), Bytes(904 - 588, 0));
    // Offsets keep the order they have in the file, here descending, so the lists must not be
    // sorted for the comparison. Hunk 4 refers to itself.
    EXPECT_EQ(f.hunks[4].relocs, (Relocs{{4, {540, 514, 488, 464, 270, 236, 196, 174, 170}}}));
    EXPECT_EQ(f.hunks[0].relocs, (Relocs{{3, {2}}}));
    EXPECT_EQ(f.hunks[5].symbols, (std::vector<std::pair<std::string, uint32_t>>{{"_NewList", 0}}));
}

// 101 hunks and 128 end markers: each BSS hunk is closed by two. Read with one hunk per end
// marker, everything after hunk 4 would land one hunk too far on.
TEST_F(Disk1987, Polygon2DoubledEndMarkers) {
    amiga::HunkFile f = parse("Polygon/Polygon2");
    ASSERT_EQ(f.hunks.size(), 101u);
    const int first_kinds[] = {0, 1, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0};
    for (size_t k = 0; k < std::size(first_kinds); ++k) EXPECT_EQ(f.hunks[k].kind, first_kinds[k]) << k;
    const int last_kinds[] = {0, 0, 1, 0, 1, 0};  // hunks 95..100
    for (size_t k = 0; k < std::size(last_kinds); ++k) EXPECT_EQ(f.hunks[95 + k].kind, last_kinds[k]) << 95 + k;
    EXPECT_EQ(f.hunks[0].size, 452u);
    EXPECT_EQ(f.hunks[2].size, 5372u);
    EXPECT_EQ(f.hunks[4].size, 356u);
    // An empty hunk still takes up a number; skipping it would shift the ones behind it.
    EXPECT_EQ(f.hunks[5].size, 0u);
    EXPECT_EQ(f.hunks[6].size, 18600u);
    EXPECT_EQ(f.hunks[100].size, 308u);
    EXPECT_EQ(Bytes(f.hunks[6].data.begin(), f.hunks[6].data.begin() + 8), (Bytes{0, 1, 0, 0, 0xFF, 0xFF, 0, 0}));
    EXPECT_EQ(Bytes(f.hunks[9].data.begin(), f.hunks[9].data.begin() + 4), (Bytes{'C', 'A', 'M', 'G'}));
    // Targets 41, 83 and 93 are hunk numbers from the header's numbering, so they stay right only
    // while the doubled markers do not shift the hunks.
    EXPECT_EQ(f.hunks[0].relocs, (Relocs{{0, {82}},
                                         {1, {444, 434, 378, 366, 344, 332, 324, 296, 278, 246, 230, 216,
                                              158, 152, 126, 116, 72,  52,  36,  30,  24,  8,   2}},
                                         {41, {318}},
                                         {83, {204, 302}},
                                         {93, {90}}}));
    // Fatal because entry 2 is read below. Symbols are not sorted by offset: 58 comes before 18.
    ASSERT_GE(f.hunks[90].symbols.size(), 3u);
    EXPECT_EQ(f.hunks[90].symbols[0], (std::pair<std::string, uint32_t>{"_FastRand", 58}));
    EXPECT_EQ(f.hunks[90].symbols[2], (std::pair<std::string, uint32_t>{"L1", 18}));
    EXPECT_EQ(f.hunks[91].symbols, (std::vector<std::pair<std::string, uint32_t>>{{"_RangeSeed", 0}}));
}

}  // namespace
