// The bounded reader of files from outside: only a regular file within its bound is read, and
// nothing else (folder, FIFO, device, oversized file) blocks it or is read at all.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "amiga/read_file.h"
#include "tests/fixtures/files.h"

namespace {

using amiga::FileRead;

TEST(ReadRegularFile, ReadsAFileWithinItsBoundAndRefusesEverythingElse) {
    fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::write_bytes(dir.file("ten"), std::vector<uint8_t>(10, 7)));
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir.file("zero").c_str()), 0);
    // A sparse file far over the bound: refused from its size, never read.
    {
        std::FILE* f = std::fopen(dir.file("huge").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(::ftruncate(::fileno(f), off_t(1) << 32), 0);
        std::fclose(f);
    }
    struct Case {
        std::string name;
        uint64_t limit;
        FileRead::Status want;
        std::string reason;
        size_t size;
    };
    const Case cases[] = {
        {"ten", 10, FileRead::ok, "", 10},
        {"ten", 9, FileRead::too_large, "larger than 9 bytes", 0},
        {"huge", 64 << 20, FileRead::too_large, "larger than 67108864 bytes", 0},
        {"absent", 100, FileRead::cannot_open, "No such file or directory", 0},
        {"", 100, FileRead::folder, "a folder", 0},
        {"fifo", 100, FileRead::not_regular, "not a regular file", 0},  // would block a plain open
        {"zero", 100, FileRead::not_regular, "not a regular file", 0},  // would never end
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out{1, 2, 3};
        const FileRead r = amiga::read_regular_file(c.name.empty() ? dir.path() : dir.file(c.name), c.limit, out);
        EXPECT_EQ(r.status, c.want) << c.name;
        EXPECT_EQ(r.reason, c.reason) << c.name;
        EXPECT_EQ(bool(r), c.want == FileRead::ok) << c.name;
        EXPECT_EQ(out.size(), c.size) << c.name;
    }
}

}  // namespace
