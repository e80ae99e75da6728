// Writes the seed corpus of the fuzzers: small, valid images and load files from the fixture
// writers, so that mutation starts from inputs that reach every branch of the readers.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/adf_writer.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/hunk_writer.h"
#include "tests/fixtures/model_image.h"
#include "tests/fixtures/world_image.h"
#include "world/world.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes fill(size_t n, uint8_t v) { return Bytes(n, v); }

// Builds five images: a small and a larger one for both file system variants, then a bare one. The
// `ffs` flag changes how many content bytes fit in a data block, so the same files give different
// block layouts.
std::vector<Bytes> adf_seeds() {
    std::vector<Bytes> out;
    for (bool ffs : {false, true}) {
        // Sixteen blocks: root, one directory, a chain of two names in one slot.
        fixtures::AdfWriter small(ffs, 16);
        // 600 bytes do not fit in one data block of either variant (488 or 512 bytes of content),
        // so this file needs two.
        small.add_file("Torvane Skylance", fill(600, 0x4E));
        small.add_file("S/Startup-Sequence", fill(20, 'e'));
        small.add_file("ab", fill(3, 1));
        small.add_file("ba", fill(3, 2));
        out.push_back(small.build());
        // Enough blocks for a file with an extension block.
        fixtures::AdfWriter ext(ffs, 96);
        // A file header lists 72 data blocks, so a file of 73 full blocks spills into an extension
        // block: 73 * 488 = 35624 bytes in one variant, 73 * 512 = 37376 in the other.
        ext.add_file("big", fill(73 * (ffs ? 512 : 488), 0xA5));
        ext.add_file("d/e/f", fill(1, 7));
        out.push_back(ext.build());
    }
    // Two 512-byte sectors holding a signature and zeros, with no files or directories.
    Bytes minimal(1024, 0);
    minimal[0] = 'D', minimal[1] = 'O', minimal[2] = 'S';
    out.push_back(minimal);
    return out;
}

std::vector<Bytes> hunk_seeds() {
    std::vector<Bytes> out;
    out.push_back(fixtures::two_hunk_exe());
    fixtures::HunkSpec code(fixtures::HunkSpec::code, fill(16, 0x4E));
    // The key is the number of the hunk pointed at and the values are offsets of longwords in this
    // hunk. Each offset plus 4 must stay within the 16 bytes.
    code.relocs[2] = {0, 8};
    code.relocs[0] = {4};
    code.symbols = {{"main", 0}, {"loop", 8}};
    fixtures::HunkSpec bss(fixtures::HunkSpec::bss);
    bss.size = 64;
    bss.mem_flags = 3u << 30;
    bss.ends = 2;
    fixtures::HunkSpec data(fixtures::HunkSpec::data, fill(8, 1));
    data.mem_flags = 1u << 30;
    // Offset 4 is the last one that fits: 4 + 4 is exactly the hunk's 8 bytes.
    data.relocs[1] = {4};
    // Position in this list sets the hunk numbers used as relocation keys above: code is 0, bss 1,
    // data 2. Reordering the list means renumbering the keys.
    out.push_back(fixtures::hunk_file({code, bss, data}));
    // NAME, DEBUG and resident-library blocks, which the writer does not emit.
    out.push_back(fixtures::Longs{}(0x3F3)(1)(0x61626364)(0)(1)(0)(0)(2)(0x3E8)
                      .name("unit")(0x3E9)(2)(0x4E714E75)(0)(0x3F1)(2)(1)(2)(0x3F2)
                      .data);
    return out;
}

// One text comes from the writer and follows its format by itself; the other is typed by hand and
// must be edited when the format changes.
std::vector<Bytes> world_text_seeds() {
    const std::string sample = world::to_text(fixtures::sample_world());
    const std::string small =
        "vorn-world 1\nmap farA\ncell 3 4\n  obj 40 217096 262148\n  obj 41 249376 311284 sub=1 hi=2\n  objc 5 1 2\n"
        "scripts 5654a\nscript 0 3:0af 7:-\nmission 1 0 list=3e040 max=3 levels=192,240,192,272\n"
        "spawns 3e100\n  spawn 0014 0030 0102 0004 0005\nzone 3e180 10 12 20 24\npos 1 1080\nwp 1080  10 20 100 200 "
        "500\n"
        "newspawn 3 0014 0030 0002 0005 10 20 0 0 0\ntemplate 0 40000 41000 42000 0 0\n";
    return {Bytes(sample.begin(), sample.end()), Bytes(small.begin(), small.end())};
}

std::vector<Bytes> world_exe_seeds() {
    // The sample world's executable, and a short one with a large hunk and relocations.
    fixtures::HunkSpec code{fixtures::HunkSpec::code, fill(16, 0)};
    // The declared size is 262144 bytes although 16 bytes of content are given.
    code.size = 0x40000;
    code.relocs[1] = {0, 4};
    fixtures::HunkSpec data{fixtures::HunkSpec::data, fill(8, 0xFF)};
    data.relocs[0] = {4};
    return {fixtures::lay_world(fixtures::sample_world()).hunk_exe(), fixtures::hunk_file({code, data})};
}

// Empties `dir` before writing, so seeds from an earlier run do not linger. Other files kept there
// are deleted too.
bool write_all(const std::filesystem::path& dir, const std::vector<Bytes>& seeds) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    if (ec) return false;
    for (size_t k = 0; k < seeds.size(); ++k)
        if (!fixtures::write_bytes((dir / ("seed" + std::to_string(k))).string(), seeds[k])) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s corpus-dir\n", argv[0]);
        return 2;
    }
    std::filesystem::path root = argv[1];
    // The chain stops at the first failure, leaving the directories written before it in place.
    // Each reader gets its own directory, and seed numbers restart at 0 in each.
    if (!write_all(root / "adf", adf_seeds()) || !write_all(root / "hunk", hunk_seeds()) ||
        !write_all(root / "world_text", world_text_seeds()) || !write_all(root / "world_exe", world_exe_seeds()) ||
        !write_all(root / "mesh_models", {fixtures::sample_models().hunk_exe()})) {
        std::fprintf(stderr, "cannot write the seed corpus under %s\n", argv[1]);
        return 1;
    }
    return 0;
}
