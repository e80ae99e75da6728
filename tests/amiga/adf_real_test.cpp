// Disk images written by real Amiga tools, checked against what an independent reader extracts.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "amiga/adf.h"
#include "tests/fixtures/adf_writer.h"
#include "tests/fixtures/files.h"

namespace {

const std::string disks = std::string(VORN_SHARED_DIR) + "/real-disks/";

struct Disk {
    const char* name;
    bool gz;
    bool ffs;
    int root;
    size_t entries;  // files, directories and links our reader lists
};

class RealDisk : public ::testing::TestWithParam<Disk> {};

// Every file of the manifest is found with the same size and bytes. Our reader does not follow
// links: a hard or soft link header is listed as a file of its own (its byte size, 0), so the
// manifest (which resolves links) has none of them and they are the only extra non-directories.
TEST_P(RealDisk, FilesMatchTheIndependentReader) {
    const Disk& d = GetParam();
    const std::string image = disks + d.name + (d.gz ? ".adf.gz" : ".adf");
    auto bytes = d.gz ? fixtures::gunzip(image) : fixtures::read_bytes(image);
    if (!bytes) GTEST_SKIP() << "real disk " << image << " is not available";
    auto manifest = fixtures::read_manifest(disks + "manifests/" + d.name + ".manifest");
    ASSERT_TRUE(manifest.has_value()) << "manifest of " << d.name;

    amiga::Adf adf;
    std::string why;
    ASSERT_TRUE(adf.load_bytes(std::move(*bytes), &why)) << why;
    EXPECT_EQ(adf.ffs, d.ffs);
    EXPECT_EQ(adf.root, d.root);
    EXPECT_EQ(adf.entries.size(), d.entries);

    std::set<std::string> listed;
    for (const auto& m : *manifest) {
        SCOPED_TRACE(m.path);
        const std::string key = amiga::Adf::fold(m.path);
        listed.insert(key);
        auto it = adf.entries.find(key);
        ASSERT_NE(it, adf.entries.end());
        EXPECT_EQ(it->second.size, m.size);
        std::vector<uint8_t> data = adf.read_file(it->second.block);
        EXPECT_EQ(data.size(), size_t(m.size));
        EXPECT_EQ(fixtures::md5_hex(data), m.md5);
    }
    for (const auto& [key, e] : adf.entries) {
        if (listed.count(key) || e.size < 0) continue;
        SCOPED_TRACE(key);
        int32_t secondary = int32_t(fixtures::get_be32(adf.image, e.block, 508));
        EXPECT_TRUE(secondary == -4 || secondary == 4 || secondary == 3) << secondary;  // file, dir, soft link
        EXPECT_EQ(e.size, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, RealDisk,
                         ::testing::Values(Disk{"testofs", false, false, 880, 2}, Disk{"testffs", false, true, 880, 26},
                                           Disk{"testhd", false, true, 1760, 6}, Disk{"blank", false, false, 880, 2},
                                           Disk{"cache_crash", false, false, 880, 2},
                                           Disk{"links", false, true, 880, 8},
                                           Disk{"test_link_chains", false, true, 880, 24},
                                           Disk{"win32-names", false, true, 880, 70},
                                           Disk{"ffdisk0049", true, false, 880, 91}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

TEST(RealDiskFiles, LargeFilesEqualTheReferenceCopies) {
    struct Case {
        const char* image;
        const char* path;
        const char* reference;
    };
    for (Case c : {Case{"testofs.adf", "MOON.GIF", "files/testofs_adf/MOON.GIF"},
                   Case{"testffs.adf", "mod.And.DistantCall", "files/testffs_adf/mod.And.DistantCall"}}) {
        SCOPED_TRACE(c.path);
        auto ref = fixtures::read_bytes(disks + c.reference);
        amiga::Adf adf;
        if (!ref || !adf.load(disks + c.image)) GTEST_SKIP() << "real disks are not available";
        auto it = adf.entries.find(amiga::Adf::fold(c.path));
        ASSERT_NE(it, adf.entries.end());
        EXPECT_EQ(adf.read_file(it->second.block), *ref);
    }
}

// Names in the directories of the real disks that our lookups rely on.
TEST(RealDiskFiles, DirectoriesAndLinks) {
    amiga::Adf adf;
    if (!adf.load(disks + "testffs.adf")) GTEST_SKIP() << "real disks are not available";
    EXPECT_TRUE(adf.is_dir("DIR_2/dir_21"));
    EXPECT_TRUE(adf.is_dir("same_hash3/dir_5u"));
    EXPECT_FALSE(adf.is_dir("hlink_dir1"));  // a hard link to a directory is not walked into
    EXPECT_FALSE(adf.is_dir("emptyfile"));
    EXPECT_TRUE(
        adf.entries.count("fran\xe7"
                          "ais"));  // Latin-1 name, kept byte for byte
}

}  // namespace
