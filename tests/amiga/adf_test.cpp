/*
 * Builds Amiga disk images in memory with the writer fixture, loads them through amiga::Adf and
 * compares the directory, the file bytes and the error lines with what was put in. Tests of damage
 * take a finished image, overwrite single fields in the blocks where the writer placed a path, and
 * then load the result, so the writer builds first, the patch comes second and the load last.
 * Small helpers supply repeatable contents and wrap loading and reading. One test hands the
 * writer's images to the external unadf tool in place of the reader under test.
 */
#include "amiga/adf.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/fixtures/adf_writer.h"
#include "tests/fixtures/files.h"

namespace {

using fixtures::AdfWriter;
using fixtures::get_be32;
using fixtures::put_be32;
using Bytes = std::vector<uint8_t>;

// Repeatable test bytes: the same size and seed give the same content, so a test can call this
// again instead of keeping a copy. Different seeds keep files apart, so that returning the wrong
// file's blocks shows up as a mismatch.
Bytes pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : b) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after very few
        // steps: the lowest one merely alternates, which would make blocks look alike.
        c = uint8_t(x >> 16);
    }
    return b;
}

// Uses EXPECT, as ASSERT cannot be used in a function that returns a value. After a failed load
// the test therefore goes on with whatever the reader holds, and the cause is in the first failure
// printed.
amiga::Adf load(Bytes image) {
    amiga::Adf adf;
    std::string why;
    EXPECT_TRUE(adf.load_bytes(std::move(image), &why)) << why;
    return adf;
}

// A path that is not listed gives empty bytes, just as an empty file does. A test that must tell
// the two apart has to look at the entries as well.
Bytes read(const amiga::Adf& adf, const std::string& path) {
    auto it = adf.entries.find(amiga::Adf::fold(path));
    if (it == adf.entries.end()) return {};
    return adf.read_file(it->second.block);
}

// ---------------------------------------------------------------------------------------------
// Round trips of generated trees.

struct Layout {
    const char* name;
    bool ffs;
    // Size of the volume in 512-byte blocks; the root block is expected at half of it.
    uint32_t blocks;
    bool intl;
};

// Runs the same tree through each layout, since the data block format, the name hash and the place
// of the root differ between them.
class RoundTrip : public ::testing::TestWithParam<Layout> {};

// A tree with nested directories, empty files and directories, block-boundary sizes and files
// that need one and two extension blocks.
std::map<std::string, Bytes> sample_tree(bool ffs) {
    // Payload of one data block: an OFS block spends 24 of its 512 bytes on its own header. With
    // 72 block pointers in a file header, a file outgrows the header at 72 * 488 = 35136 bytes in
    // OFS and at 72 * 512 = 36864 in FFS.
    const size_t per = ffs ? 512 : 488;
    return {
        {"Torvane Skylance", pattern(3000, 1)},
        {"empty", {}},
        {"one block", pattern(per, 2)},
        {"one block and a byte", pattern(per + 1, 3)},
        {"Data/Level1.dat", pattern(72 * per, 4)},      // exactly fills the header's table
        {"Data/Level2.dat", pattern(72 * per + 1, 5)},  // one extension block
        {"Data/Deep/Er/Still/x", pattern(10, 6)},
        {"Data/Large", pattern(72 * per * 2 + 100, 7)},  // two extension blocks
        {"S/Startup-Sequence", {'e', 'c', 'h', 'o', '\n'}},
    };
}

// Compares the complete listing rather than looking up single names, so an entry too many fails as
// surely as a missing one. Contents and header blocks are then checked file by file.
TEST_P(RoundTrip, EveryFileReadsBackAndTheDirectoryIsExact) {
    const Layout& l = GetParam();
    AdfWriter w(l.ffs, l.blocks, l.intl);
    auto tree = sample_tree(l.ffs);
    for (const auto& [path, bytes] : tree) w.add_file(path, bytes);
    w.add_dir("Empty Dir");
    amiga::Adf adf = load(w.build());
    EXPECT_EQ(adf.ffs, l.ffs);
    EXPECT_EQ(adf.root, int(l.blocks / 2));

    std::map<std::string, int> expect;  // folded path -> size
    for (const auto& [path, bytes] : tree) {
        expect[amiga::Adf::fold(path)] = int(bytes.size());
        // Each prefix that ends before a slash is a directory the writer had to create, listed
        // with size -1. "Data/Deep/Er/Still/x" adds data, data/deep, data/deep/er and
        // data/deep/er/still. Files that share a parent just set the same key again.
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            expect[amiga::Adf::fold(path.substr(0, slash))] = -1;
    }
    expect["empty dir"] = -1;
    std::map<std::string, int> got;
    for (const auto& [key, e] : adf.entries) got[key] = e.size;
    EXPECT_EQ(got, expect);

    for (const auto& [path, bytes] : tree) {
        // at() throws for a missing key, so the comparison of an empty file's bytes on the next
        // line cannot pass merely because the file is absent.
        EXPECT_EQ(adf.entries.at(amiga::Adf::fold(path)).block, w.placed(path).header) << path;
        EXPECT_EQ(read(adf, path), bytes) << path;
        EXPECT_FALSE(adf.is_dir(path)) << path;
    }
    EXPECT_TRUE(adf.is_dir("data/deep/er"));
    EXPECT_TRUE(adf.is_dir("Empty Dir"));
    // Proves that the sample sizes reach the cases they are meant for. 72 * per * 2 + 100 bytes
    // need 145 data blocks: 72 pointers in the header, 72 in the first extension and 1 in the
    // second.
    EXPECT_EQ(w.placed("Data/Large").extensions.size(), 2u);
    EXPECT_EQ(w.placed("Data/Level2.dat").extensions.size(), 1u);
}

// The two flags are mixed on double density, and the high density layout moves the root, so a root
// fixed at block 880 would fail there.
INSTANTIATE_TEST_SUITE_P(Layouts, RoundTrip,
                         ::testing::Values(Layout{"ofs", false, AdfWriter::dd_blocks, false},
                                           Layout{"ffs", true, AdfWriter::dd_blocks, false},
                                           Layout{"ofs_intl", false, AdfWriter::dd_blocks, true},
                                           Layout{"ffs_hd", true, AdfWriter::hd_blocks, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Adf, LoadReadsAnImageFileFromDisk) {
    AdfWriter w(AdfWriter::ofs_disk);
    w.add_file("Torvane Skylance", pattern(1234, 9));
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::write_bytes(dir.file("disk.adf"), w.build()));
    amiga::Adf adf;
    ASSERT_TRUE(adf.load(dir.file("disk.adf")));
    // 1760 blocks of 512 bytes, which puts the root at 1760 / 2 = 880.
    EXPECT_EQ(adf.image.size(), 901120u);
    EXPECT_EQ(adf.root, 880);
    // The volume name before the colon is dropped by fold(), so the path finds the file whatever
    // the disk is called.
    EXPECT_EQ(read(adf, "DF0:Torvane Skylance"), pattern(1234, 9));
}

// ---------------------------------------------------------------------------------------------
// Cross-check of the writer with an independent reader, so that the writer and our reader
// cannot share one misunderstanding of the format.

TEST(AdfWriterCrossCheck, UnadfExtractsTheSameTree) {
    // The tool is optional, so a machine without it skips the test instead of failing it.
    if (fixtures::run("command -v unadf >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "unadf (Debian package unadf) is not installed";
    struct Variant {
        bool ffs, intl;
    };
    // The four pairs cover both data block formats with both name hashes.
    for (Variant v : {Variant{false, false}, Variant{true, false}, Variant{false, true}, Variant{true, true}}) {
        // clang-format off
        const bool ffs = v.ffs;
        SCOPED_TRACE(std::string(ffs ? "FFS" : "OFS") + (v.intl ? " international" : ""));
        AdfWriter w(ffs, AdfWriter::dd_blocks, v.intl);
        auto tree = sample_tree(ffs);
        // Latin-1 letters hash differently in international mode.
        tree["Fr\xE9" "d\xE9" "ric \xE0 la plage"] = pattern(99, 8);
        for (const auto& [path, bytes] : tree) w.add_file(path, bytes);
        fixtures::TempDir dir;
        ASSERT_TRUE(fixtures::write_bytes(dir.file("disk.adf"), w.build()));
        ASSERT_EQ(fixtures::run("mkdir " + fixtures::shell_quote(dir.file("out"))).status, 0);
        // Error output is joined to the normal output so that a failed extraction shows the tool's
        // own words in the test message.
        auto r = fixtures::run("unadf " + fixtures::shell_quote(dir.file("disk.adf")) + " -d " +
                               fixtures::shell_quote(dir.file("out")) + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
        for (const auto& [path, bytes] : tree) {
            auto got = fixtures::read_bytes(dir.file("out/" + path));
            ASSERT_TRUE(got.has_value()) << path << "\n" << r.out;
            EXPECT_EQ(*got, bytes) << path;
        }
        // The loop above finds missing or altered files; the count finds extra ones. Only regular
        // files are counted, because the tree lists no directories of its own.
        auto count = fixtures::run("find " + fixtures::shell_quote(dir.file("out")) + " -type f | wc -l");
        EXPECT_EQ(std::stoi(count.out), int(tree.size()));
        // Lookup by path goes through the name hash, so this checks where the writer chained each
        // name; its block checks (checksums, block types, header keys, sequence numbers) must find
        // nothing to warn about. It reads a data block even for an empty OFS file (whose first
        // data block is 0, as AmigaDOS writes it), so that file's warnings are not counted.
        for (const auto& [path, bytes] : tree) {
            // Errors go to a separate file here, since the standard output is compared byte for
            // byte with the content and one warning mixed into it would spoil the match.
            auto piped = fixtures::run("unadf -p " + fixtures::shell_quote(dir.file("disk.adf")) + " " +
                                       fixtures::shell_quote(path) + " 2>" + fixtures::shell_quote(dir.file("err")));
            EXPECT_EQ(piped.status, 0) << path;
            EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), bytes) << path;
            auto err = fixtures::read_bytes(dir.file("err"));
            ASSERT_TRUE(err.has_value());
            std::string messages(err->begin(), err->end());
            if (!bytes.empty() || ffs) {
                EXPECT_EQ(messages.find("Warning"), std::string::npos) << path << messages;
            }
        }
        // clang-format on
    }
}

// ---------------------------------------------------------------------------------------------
// Format edges.

TEST(Adf, ImageSizeLimitAndRootBlock) {
    // One byte under the limit, with a valid signature, so that the size alone is the reason for
    // the refusal.
    Bytes img(1023, 0);
    img[0] = 'D', img[1] = 'O', img[2] = 'S';
    amiga::Adf adf;
    std::string why;
    EXPECT_FALSE(adf.load_bytes(img, &why));
    EXPECT_EQ(why, "ADF: image of 1023 bytes is shorter than 1024");
    // 1024 bytes are two blocks, so the root is block 2 / 2 = 1, the last one. It is all zeros,
    // and a hash table of zeros lists nothing: the load succeeds with an empty directory.
    img.push_back(0);
    ASSERT_TRUE(adf.load_bytes(img));
    EXPECT_EQ(adf.root, 1);
    EXPECT_TRUE(adf.entries.empty());
}

TEST(Adf, FlagByteChoosesTheDataBlockLayout) {
    // An OFS image read as FFS returns raw 512-byte data blocks, OFS headers included.
    AdfWriter w(AdfWriter::ofs_disk);
    // 600 bytes take two OFS blocks, 488 + 112, so the right answer also depends on following the
    // link from one data block to the next.
    Bytes content = pattern(600, 3);
    w.add_file("f", content);
    Bytes img = w.build();
    int first = w.placed("f").data[0];
    struct Case {
        uint8_t flag;
        bool ffs;
    };
    // Only the lowest bit of the flag selects FFS. Bit 1, the international mode, changes how
    // names are hashed but must not change how data is read.
    for (Case c : {Case{0x00, false}, Case{0x01, true}, Case{0x02, false}, Case{0x03, true}}) {
        SCOPED_TRACE(int(c.flag));
        img[3] = c.flag;
        amiga::Adf adf = load(img);
        EXPECT_EQ(adf.ffs, c.ffs);
        Bytes got = read(adf, "f");
        if (c.ffs) {
            // The header still says 600 bytes, so the raw reading gives the whole first block and
            // 88 bytes of the second.
            ASSERT_EQ(got.size(), 600u);
            EXPECT_EQ(Bytes(got.begin(), got.begin() + 512),
                      Bytes(img.begin() + first * 512, img.begin() + first * 512 + 512));
        } else {
            EXPECT_EQ(got, content);
        }
    }
}

// Pins the order of the folding steps as well as their results. The cut at the colon, the clean-up
// of slashes, the turning of backslashes and the lowering of letters affect one another, so
// swapping two of them can change a key. The characters in the last row are the direct neighbours
// of A-Z and a-z, which catch a range that is one too wide.
TEST(Adf, FoldTable) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        // clang-format off
        {"DF0:S/Startup-Sequence", "s/startup-sequence"},
        {"s//startup-sequence/", "s/startup-sequence"},
        {":", ""},
        {"", ""},
        {"///", ""},
        {"Vol:Dir:Name", "dir:name"},        // only the first colon ends the volume
        {"A\\B\\\\C", "a/b/c"},
        {"\\lead", "/lead"},                 // leading slashes go before backslashes turn into slashes
        {"Fran\xE7" "AIS", "fran\xE7" "ais"},  // only ASCII letters are lowered
        {"Z@[`{", "z@[`{"},
        // clang-format on
    };
    for (const Case& c : cases) EXPECT_EQ(amiga::Adf::fold(c.in), c.out) << c.in;
}

// The reader stores folded keys, so searching the entries directly requires a folded path, while
// is_dir() accepts the path as it is typed.
TEST(Adf, LookupsFoldTheirPath) {
    AdfWriter w(AdfWriter::ffs_disk);
    w.add_file("S/Startup-Sequence", {'x'});
    amiga::Adf adf = load(w.build());
    const int block = w.placed("S/Startup-Sequence").header;
    for (const char* p : {"s/startup-sequence", "DF0:S/Startup-Sequence", "S//STARTUP-SEQUENCE//",
                          "/s/Startup-sequence", "s\\startup-sequence"}) {
        auto it = adf.entries.find(amiga::Adf::fold(p));
        ASSERT_NE(it, adf.entries.end()) << p;
        EXPECT_EQ(it->second.block, block) << p;
    }
    struct Dir {
        const char* path;
        bool dir;
    };
    // The root has no entry of its own: a path that folds to nothing is not reported as a
    // directory.
    for (Dir d : {Dir{"s", true}, Dir{"DF0:S/", true}, Dir{"s/startup-sequence", false}, Dir{"absent", false},
                  Dir{"", false}, Dir{":", false}})
        EXPECT_EQ(adf.is_dir(d.path), d.dir) << d.path;
}

TEST(Adf, NamesThatFoldAlikeShareOneKeyAndTheLaterWins) {
    // Same letters, so the same hash slot: chained in add order, walked in that order.
    AdfWriter w(AdfWriter::ofs_disk);
    w.add_file("Readme", {'1'});
    w.add_file("README", {'2', '2'});
    w.add_file("Sub/x", {'a'});
    w.add_file("SUB", {'3'});  // a file folding like the directory, met after it
    amiga::Adf adf = load(w.build());
    // The entry must lead to the later header block, not just carry the later size.
    EXPECT_EQ(adf.entries.at("readme").block, w.placed("README").header);
    EXPECT_EQ(read(adf, "readme"), (Bytes{'2', '2'}));
    EXPECT_EQ(adf.entries.at("sub").block, w.placed("SUB").header);
    EXPECT_FALSE(adf.is_dir("sub"));
    // The directory has lost its key to the file, but what was found inside it stays listed under
    // the full path.
    EXPECT_EQ(read(adf, "sub/x"), Bytes{'a'});
}

// One file on an otherwise empty image, damaged by `patch`, read back.
struct ReadCase {
    const char* name;
    bool ffs;
    // Length of the generated content before the patch, chosen so that the damage falls on a known
    // block: 1500 bytes are four OFS blocks (488 + 488 + 488 + 36) or three FFS blocks (512 + 512
    // + 476).
    size_t size;
    // Changes the finished image in place, using the block numbers where the writer put the file.
    std::function<void(Bytes&, const AdfWriter::Placed&)> patch;
    // Receives the content as it was written and the image after the patch, so an expected result
    // can be cut from either.
    std::function<Bytes(const Bytes& content, const Bytes& image, const AdfWriter::Placed&)> expect;
};

// Copies n bytes of block b, starting at offset `from` within it. Nothing checks the range, so it
// must lie inside the image.
Bytes block_bytes(const Bytes& img, int b, size_t from = 0, size_t n = 512) {
    return Bytes(img.begin() + b * 512 + std::ptrdiff_t(from), img.begin() + b * 512 + std::ptrdiff_t(from + n));
}

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each row damages one file and states which bytes must still come back. Reading keeps what it has
// when a chain breaks, and passes over a single bad block. For instance, clearing the link in the
// second OFS block of a 1500-byte file leaves 2 * 488 = 976 bytes, while a zero count in the
// second block of a 1400-byte file loses just that block's 488.
TEST(Adf, ReadFileEdgesTable) {
    const ReadCase cases[] = {
        // clang-format off
        {"header_size_cuts_ofs", false, 1000,
         [](Bytes& i, const auto& p) { put_be32(i, p.header, 324, 700); },
         [](const Bytes& c, const Bytes&, const auto&) { return Bytes(c.begin(), c.begin() + 700); }},
        {"header_size_cuts_ffs", true, 1000,
         [](Bytes& i, const auto& p) { put_be32(i, p.header, 324, 3); },
         [](const Bytes& c, const Bytes&, const auto&) { return Bytes(c.begin(), c.begin() + 3); }},
        {"ofs_chain_ends_early", false, 1500,
         [](Bytes& i, const auto& p) { put_be32(i, p.data[1], 16, 0); },
         [](const Bytes& c, const Bytes&, const auto&) { return Bytes(c.begin(), c.begin() + 976); }},
        {"ffs_table_shorter", true, 1500,
         [](Bytes& i, const auto& p) { put_be32(i, p.header, 8, 1); },
         [](const Bytes& c, const Bytes&, const auto&) { return Bytes(c.begin(), c.begin() + 512); }},
        {"ofs_count_zero_skipped_chain_goes_on", false, 1400,
         [](Bytes& i, const auto& p) { put_be32(i, p.data[1], 12, 0); },
         [](const Bytes& c, const Bytes&, const auto&) { return cat(Bytes(c.begin(), c.begin() + 488), Bytes(c.begin() + 976, c.end())); }},
        {"ofs_count_489_skipped_chain_goes_on", false, 1400,
         [](Bytes& i, const auto& p) { put_be32(i, p.data[0], 12, 489); },
         [](const Bytes& c, const Bytes&, const auto&) { return Bytes(c.begin() + 488, c.end()); }},
        {"ofs_count_488_is_full", false, 488, [](Bytes&, const auto&) {},
         [](const Bytes& c, const Bytes&, const auto&) { return c; }},
        {"negative_size_reads_nothing", true, 100,
         [](Bytes& i, const auto& p) { put_be32(i, p.header, 324, 0xFFFFFFFFu); },
         [](const Bytes&, const Bytes&, const auto&) { return Bytes{}; }},
        {"ffs_pointer_outside_skipped", true, 1500,
         [](Bytes& i, const auto& p) { put_be32(i, p.header, 304, 5000); },
         [](const Bytes& c, const Bytes&, const auto&) {
             // The second of three blocks is skipped and the third is read whole: 512 + 512 = 1024
             // bytes stay under the header's 1500, so nothing cuts the tail. The 36 zeros are the
             // unused end of the third block, 512 - 476.
             return cat(cat(Bytes(c.begin(), c.begin() + 512), Bytes(c.begin() + 1024, c.end())), Bytes(36, 0));
         }},
        // 0x800000 * 512 wraps to 0 in 32 bits; it must not be taken for the boot block.
        {"ffs_pointer_wrapping_32_bits_skipped", true, 1500,
         [](Bytes& i, const auto& p) { put_be32(i, p.header, 308, 0x00800000u); },
         [](const Bytes& c, const Bytes&, const auto&) { return cat(Bytes(c.begin() + 512, c.end()), Bytes(36, 0)); }},
        {"ofs_next_wrapping_32_bits_ends_chain", false, 1400,
         [](Bytes& i, const auto& p) { put_be32(i, p.data[0], 16, 0x00800001u); },
         [](const Bytes& c, const Bytes&, const auto&) { return Bytes(c.begin(), c.begin() + 488); }},
        {"ofs_first_data_outside", false, 100,
         [](Bytes& i, const auto& p) { put_be32(i, p.header, 16, 0xFFFFFFFFu); },
         [](const Bytes&, const Bytes&, const auto&) { return Bytes{}; }},
        // A count above 72 would read the header's own fields as pointers.
        {"ffs_pointer_count_clamped_to_72", true, 72 * 512,
         [](Bytes& i, const auto& p) {
             // Pointer k lies at offset 308 - 4 * k, so the 72nd is at 24 and a 73rd would be at
             // 20, outside the table. The file has exactly 72 full blocks, so a clamped reading
             // returns precisely its content.
             put_be32(i, p.header, 8, 1000);
             put_be32(i, p.header, 324, 0x7FFFFFFFu);  // so that only the clamp stops the reading
         },
         [](const Bytes& c, const Bytes&, const auto&) { return c; }},
        {"ffs_negative_pointer_count", true, 1000,
         [](Bytes& i, const auto& p) { put_be32(i, p.header, 8, 0x80000000u); },
         [](const Bytes&, const Bytes&, const auto&) { return Bytes{}; }},
        // A size beyond the image is capped to the image: the blocks present come back whole.
        {"ffs_size_beyond_image_capped", true, 1000,
         [](Bytes& i, const auto& p) { put_be32(i, p.header, 324, 0x7FFFFFFFu); },
         [](const Bytes&, const Bytes& img, const auto& p) { return cat(block_bytes(img, p.data[0]), block_bytes(img, p.data[1])); }},
        {"ofs_size_beyond_image_capped", false, 1000,
         [](Bytes& i, const auto& p) { put_be32(i, p.header, 324, 0x7FFFFFFFu); },
         [](const Bytes& c, const Bytes&, const auto&) { return c; }},
        // Loops in the data chain and the extension chain end the file where they close.
        {"ofs_data_loop", false, 1400,
         [](Bytes& i, const auto& p) { put_be32(i, p.data[1], 16, uint32_t(p.data[0])); },
         [](const Bytes& c, const Bytes&, const auto&) { return Bytes(c.begin(), c.begin() + 976); }},
        {"ffs_extension_loop_to_itself", true, 80 * 512,
         [](Bytes& i, const auto& p) {
             put_be32(i, p.header, 324, 0x7FFFFFFFu);  // so that only the loop guard stops the reading
             // 80 blocks need 72 pointers in the header and 8 in one extension block, whose link
             // to the next extension is made to name itself. The 8 blocks must come back once, not
             // again and again.
             put_be32(i, p.extensions[0], 504, uint32_t(p.extensions[0]));
         },
         [](const Bytes& c, const Bytes&, const auto&) { return c; }},
        {"ffs_extension_loop_to_header", true, 80 * 512,
         [](Bytes& i, const auto& p) {
             put_be32(i, p.header, 324, 0x7FFFFFFFu);
             // The same loop one step longer: the extension leads back to the file header, so the
             // header too has to count as visited.
             put_be32(i, p.extensions[0], 504, uint32_t(p.header));
         },
         [](const Bytes& c, const Bytes&, const auto&) { return c; }},
        {"ffs_repeated_pointers_capped_by_size", true, 512,
         [](Bytes& i, const auto& p) {
             put_be32(i, p.header, 8, 72);
             // Fills the whole table, from offset 308 down to 24, with one and the same block.
             // Without the size limit the file would grow to 72 * 512 = 36864 bytes instead of
             // 512.
             for (uint32_t k = 0; k < 72; ++k) put_be32(i, p.header, 308 - 4 * k, uint32_t(p.data[0]));
         },
         [](const Bytes& c, const Bytes&, const auto&) { return c; }},
        // clang-format on
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        AdfWriter w(c.ffs);
        Bytes content = pattern(c.size, 77);
        w.add_file("f", content);
        Bytes img = w.build();
        // Placements are taken after build() and handed to both the patch and the expectation, so
        // the rows hold no absolute block numbers of their own.
        const AdfWriter::Placed p = w.placed("f");
        c.patch(img, p);
        amiga::Adf adf = load(img);
        // The damage must not hide the file from the directory walk; otherwise the row would test
        // the walk and not the reading.
        ASSERT_EQ(adf.entries.count("f"), 1u);
        EXPECT_EQ(adf.read_file(p.header), c.expect(content, img, p));
    }
}

TEST(Adf, ReadFileOfABlockOutsideTheImageIsEmpty) {
    AdfWriter w(AdfWriter::ffs_disk);
    w.add_file("f", pattern(10, 1));
    amiga::Adf adf = load(w.build());
    // The image has 1760 blocks, so 1759 is the last one and 1760 the first outside. 0x00800000 *
    // 512 wraps to 0 in 32 bits and must not be read as block 0.
    for (int b : {-1, 1760, 1761, 0x00800000, 0x7FFFFFFF}) EXPECT_TRUE(adf.read_file(b).empty()) << b;
}

// A two-letter name that lands in the same hash slot as `name`.
std::string same_slot_as(const std::string& name) {
    // Tries aa to zz, 676 names for 72 slots, and returns the first match under the
    // non-international hash. The result is empty if there is none, which the caller has to check.
    const uint32_t slot = AdfWriter::hash_name(name, false);
    for (char x = 'a'; x <= 'z'; ++x)
        for (char y = 'a'; y <= 'z'; ++y) {
            std::string n{x, y};
            if (AdfWriter::hash_name(n, false) == slot) return n;
        }
    return {};
}

TEST(Adf, DirectoryWalkEdgesTable) {
    // Root holds "a" (5 bytes), then `s` (9 bytes) in the same hash chain, and "dir" with "dir/b"
    // (7 bytes).
    const std::string s = same_slot_as("a");
    // The rows are only meaningful if these hold: a companion for "a" exists, and "dir" lies in
    // another slot, so that cutting the chain of "a" cannot take the directory with it.
    ASSERT_FALSE(s.empty());
    ASSERT_NE(AdfWriter::hash_name("dir", false), AdfWriter::hash_name("a", false));
    struct Case {
        const char* name;
        std::function<void(Bytes&, const AdfWriter&)> patch;
        // The complete listing expected after the patch. Directories have size -1, and a damaged
        // name or type shows up as a changed key or size.
        std::map<std::string, int> expect;  // folded path -> size
    };
    const Case cases[] = {
        {"intact", [](Bytes&, const AdfWriter&) {}, {{"a", 5}, {s, 9}, {"dir", -1}, {"dir/b", 7}}},
        {"long_name_at_root_gets_the_empty_key",
         [](Bytes& i, const AdfWriter& w) { i[size_t(w.placed("a").header) * 512 + 432] = 31; },
         {{"", 5}, {s, 9}, {"dir", -1}, {"dir/b", 7}}},
        {"long_name_in_a_directory_gets_the_directory_key",
         [](Bytes& i, const AdfWriter& w) { i[size_t(w.placed("dir/b").header) * 512 + 432] = 200; },
         {{"a", 5}, {s, 9}, {"dir", 7}}},
        {"thirty_character_name_is_kept",
         [](Bytes& i, const AdfWriter& w) {
             // The name is a length byte at offset 432 followed by its characters. 30 is the
             // longest length accepted: with 31 the name counts as empty, which leaves just the
             // parent's path as the key. The entry stays in its old hash slot, and the walk finds
             // it there all the same.
             size_t at = size_t(w.placed("a").header) * 512 + 432;
             i[at] = 30;
             for (size_t k = 1; k <= 30; ++k) i[at + k] = 'N';
         },
         {{std::string(30, 'n'), 5}, {s, 9}, {"dir", -1}, {"dir/b", 7}}},
        // 0x800000 * 512 wraps to 0 in 32 bits: the link must end the chain, not restart it.
        {"chain_link_outside_ends_that_chain_only",
         [](Bytes& i, const AdfWriter& w) { put_be32(i, w.placed("a").header, 496, 0x00800000u); },
         {{"a", 5}, {"dir", -1}, {"dir/b", 7}}},
        {"hash_slot_outside_is_skipped",
         [](Bytes& i, const AdfWriter& w) {
             // The hash table starts at offset 24 with 4 bytes per slot. Without its slot the
             // directory is never reached, so "dir/b" disappears along with "dir".
             put_be32(i, w.root_block(), 24 + 4 * AdfWriter::hash_name("dir", false), 0xFFFFFFFFu);
         },
         {{"a", 5}, {s, 9}}},
        {"secondary_type_other_than_2_is_a_file",
         [](Bytes& i, const AdfWriter& w) { put_be32(i, w.placed("dir").header, 508, 4); },
         {{"a", 5}, {s, 9}, {"dir", 0}}},
        {"negative_size_is_kept",
         [](Bytes& i, const AdfWriter& w) { put_be32(i, w.placed("a").header, 324, 0xFFFFFFF0u); },
         {{"a", -16}, {s, 9}, {"dir", -1}, {"dir/b", 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdfWriter w(AdfWriter::ffs_disk);
        w.add_file("a", pattern(5, 1));
        // The order matters: "a" is added before its companion, so the chain runs from "a" to `s`,
        // and cutting the link in "a" loses the companion alone.
        w.add_file(s, pattern(9, 3));
        w.add_file("dir/b", pattern(7, 2));
        Bytes img = w.build();
        c.patch(img, w);
        amiga::Adf adf = load(img);
        std::map<std::string, int> got;
        for (const auto& [k, e] : adf.entries) got[k] = e.size;
        EXPECT_EQ(got, c.expect);
    }
}

// ---------------------------------------------------------------------------------------------
// Malformed images: false, one line saying why, and the previously loaded image kept.

TEST(Adf, MalformedImagesTable) {
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        // Left empty for the cases whose message holds a block number; those lines are looked up
        // by name in `why_of`.
        std::string why;
    };
    // A small tree with a directory inside a directory, which gives the cases below enough blocks
    // to link wrongly. It returns the writer rather than the image because they need its
    // placements too.
    auto tree = [](bool ffs) {
        auto w = std::make_shared<AdfWriter>(ffs);
        w->add_file("a", pattern(5, 1));
        w->add_file("dir/b", pattern(7, 2));
        w->add_file("dir/sub/c", pattern(7, 2));
        return w;
    };
    const Case cases[] = {
        // clang-format off
        {"empty", [] { return Bytes{}; }, "ADF: image of 0 bytes is shorter than 1024"},
        {"short", [] { return Bytes{'D', 'O', 'S', 0}; }, "ADF: image of 4 bytes is shorter than 1024"},
        {"not_dos", [] { Bytes b(901120, 0); b[0] = 'K', b[1] = 'I', b[2] = 'C'; return b; },
         "ADF: image does not begin with DOS"},
        {"lower_case_dos", [] { Bytes b(2048, 0); b[0] = 'd', b[1] = 'o', b[2] = 's'; return b; },
         "ADF: image does not begin with DOS"},
        {"hash_chain_to_itself",
         [&] {
             auto w = tree(true);
             Bytes i = w->build();
             // Offset 496 holds the link to the next entry of the same hash slot; here the entry
             // follows itself.
             put_be32(i, w->placed("a").header, 496, uint32_t(w->placed("a").header));
             return i;
         },
         ""},
        {"hash_chain_back_to_an_earlier_entry",
         [&] {
             auto w = tree(false);
             Bytes i = w->build();
             // The link leads across to another entry of the same directory. Whether the walk
             // meets "dir/b" first by its own slot or by this link, the second meeting is at that
             // block, so the message is the same.
             put_be32(i, w->placed("dir/sub").header, 496, uint32_t(w->placed("dir/b").header));
             return i;
         },
         ""},
        {"directory_holding_its_parent",
         [&] {
             auto w = tree(true);
             Bytes i = w->build();
             // No entry is called "zz"; its hash just picks a slot of the directory in which to
             // plant the wrong pointer.
             uint32_t slot = AdfWriter::hash_name("zz", false);
             put_be32(i, w->placed("dir/sub").header, 24 + 4 * slot, uint32_t(w->placed("dir").header));
             return i;
         },
         ""},
        {"directory_holding_itself",
         [&] {
             auto w = tree(false);
             Bytes i = w->build();
             uint32_t slot = AdfWriter::hash_name("zz", false);
             // The shortest directory cycle: the block is already being walked when its own table
             // names it again.
             put_be32(i, w->placed("dir").header, 24 + 4 * slot, uint32_t(w->placed("dir").header));
             return i;
         },
         ""},
        {"root_listed_in_a_directory",
         [&] {
             auto w = tree(true);
             Bytes i = w->build();
             uint32_t slot = AdfWriter::hash_name("zz", false);
             // The root has to count as visited from the start, or its whole tree would be walked
             // a second time below "dir".
             put_be32(i, w->placed("dir").header, 24 + 4 * slot, uint32_t(w->root_block()));
             return i;
         },
         ""},
        {"directories_101_deep",
         [] {
             AdfWriter w(AdfWriter::ffs_disk);
             std::string p;
             // One level more than the reader accepts; the test after this one covers exactly 100.
             for (int k = 0; k < 101; ++k) p += "d/";
             w.add_file(p + "f", {'x'});
             return w.build();
         },
         ""},
        // clang-format on
    };
    // Expected lines of the damaged-tree cases name the block where the walk met the fault.
    std::map<std::string, std::string> why_of;
    {
        auto w = tree(true);
        // Built for its placements alone, and the image is dropped. The cases build their own
        // copies later, so these numbers fit only as long as the writer lays out equal trees in
        // equal blocks.
        w->build();
        why_of["hash_chain_to_itself"] = "ADF: directory loop at block " + std::to_string(w->placed("a").header);
        why_of["directory_holding_its_parent"] =
            "ADF: directory loop at block " + std::to_string(w->placed("dir").header);
        why_of["root_listed_in_a_directory"] = "ADF: directory loop at block " + std::to_string(w->root_block());
        // The cases made with tree(false) need their own writer, because block numbers are taken
        // from a tree of the same format.
        auto o = tree(false);
        o->build();
        why_of["hash_chain_back_to_an_earlier_entry"] =
            "ADF: directory loop at block " + std::to_string(o->placed("dir/b").header);
        why_of["directory_holding_itself"] = "ADF: directory loop at block " + std::to_string(o->placed("dir").header);
        AdfWriter d(AdfWriter::ffs_disk);
        std::string p;
        for (int k = 0; k < 101; ++k) p += "d/";
        d.add_file(p + "f", {'x'});
        d.build();
        // `p` without the file is the 101st directory: the walk gives up at that directory's
        // block, before it sees the file inside.
        why_of["directories_101_deep"] =
            "ADF: directory tree deeper than 100 levels at block " + std::to_string(d.placed(p).header);
    }

    // A valid OFS image to be loaded before each bad one. Several of the bad images are FFS, so a
    // reader that sets its fields before it has finished checking would give itself away in `ffs`.
    AdfWriter good(AdfWriter::ofs_disk);
    good.add_file("kept", pattern(3, 3));
    const Bytes good_image = good.build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        amiga::Adf adf = load(good_image);
        std::string why;
        EXPECT_FALSE(adf.load_bytes(c.make(), &why));
        // The whole line is compared, so both the wording and the block number are fixed by this
        // test.
        EXPECT_EQ(why, c.why.empty() ? why_of.at(c.name) : c.why);
        // Image, format, root and entries must all be those of the earlier load: a refused image
        // may not leave a mixture of the two behind.
        EXPECT_EQ(adf.image, good_image);
        EXPECT_FALSE(adf.ffs);
        EXPECT_EQ(adf.root, 880);
        ASSERT_EQ(adf.entries.size(), 1u);
        EXPECT_EQ(read(adf, "kept"), pattern(3, 3));
    }
}

// The accepted side of the depth limit: 100 nested directories with a file in the last one load,
// while one more is refused.
TEST(Adf, HundredLevelsDeepIsStillRead) {
    AdfWriter w(AdfWriter::ofs_disk);
    std::string p;
    for (int k = 0; k < 100; ++k) p += "d/";
    w.add_file(p + "f", {'x', 'y'});
    amiga::Adf adf = load(w.build());
    EXPECT_EQ(read(adf, p + "f"), (Bytes{'x', 'y'}));
}

TEST(Adf, UnopenableFileIsRefused) {
    fixtures::TempDir dir;
    amiga::Adf adf;
    std::string why;
    EXPECT_FALSE(adf.load(dir.file("absent.adf"), &why));
    EXPECT_EQ(why, "ADF: cannot open " + dir.file("absent.adf"));
    // The same reader and message string go through the three refusals, so each call has to
    // replace the text of the one before.
    EXPECT_FALSE(adf.load(dir.path(), &why));  // a folder is not an image
    EXPECT_EQ(why, "ADF: cannot read " + dir.path());
    // Nor is a device that never ends, which is not read at all.
    EXPECT_FALSE(adf.load("/dev/zero", &why));
    EXPECT_EQ(why, "ADF: /dev/zero is not a regular file");
    // None of the three refusals may leave bytes in a reader that had loaded nothing before.
    EXPECT_TRUE(adf.image.empty());
}

}  // namespace
