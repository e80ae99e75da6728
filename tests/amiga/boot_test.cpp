// Booting: the executable found on a disk image or in a folder, its hunks laid out behind segment
// headers and relocated, the delay trap, the free list, the natives, the operating system; the
// refusals with their single log line; the readers of the loaded image's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "amiga/adf.h"
#include "amiga/machine.h"
#include "native/native.h"
#include "tests/fixtures/adf_writer.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/hunk_writer.h"
#include "tests/fixtures/machine_kit.h"

namespace {

using amiga::Machine;
using fixtures::HunkSpec;

// The one file name the booted path must hold, in the top folder or at the root of the image. The
// refusal cases spell it out again inside their expected log lines, so a change here has to be
// made there too.
constexpr const char* kExe = "Torvane Skylance";

// A bss hunk carries no bytes in the file, only a length, so its byte vector stays empty while
// code and data get size bytes of fill. The default fill reads as the word 0x4E4E, which cannot be
// mistaken for the trap word 0xAF02 that the delay trap test scans for.
HunkSpec sized(HunkSpec::Kind kind, uint32_t size, uint8_t fill = 0x4E) {
    HunkSpec h(kind, kind == HunkSpec::bss ? std::vector<uint8_t>{} : std::vector<uint8_t>(size, fill));
    // Set separately from the bytes, because for bss this is the only place the length is
    // recorded.
    h.size = size;
    return h;
}

// A failed write is recorded but the path is still returned, so the caller's boot then fails as
// well.
std::string folder_with(const fixtures::TempDir& dir, const std::vector<uint8_t>& exe) {
    EXPECT_TRUE(fixtures::write_bytes(dir.file(kExe), exe));
    return dir.path();
}

std::string adf_with(const fixtures::TempDir& dir, fixtures::AdfWriter& w) {
    const std::string path = dir.file("game.adf");
    EXPECT_TRUE(fixtures::write_bytes(path, w.build()));
    return path;
}

// Runs the boot with stderr captured, so that expected log lines can be compared exactly and do
// not clutter the test output. The result travels out of the lambda through ok; the text is
// dropped when no log is asked for.
bool boot_quietly(Machine& m, const std::string& path, std::string* log = nullptr) {
    bool ok = false;
    const std::string text = kit::stderr_of([&] { ok = m.boot(path); });
    if (log) *log = text;
    return ok;
}

// The first header sits at 0x20000 and takes 8 bytes, so hunk 0 starts at 0x20008. It ends at
// 0x20108, where the second header goes, which puts hunk 1 at 0x20110 and its end at 0x20150.
TEST(BootLayout, HunksFollowTheirSegmentHeadersAndAreRelocated) {
    HunkSpec code = sized(HunkSpec::code, 0x100, 0);
    code.bytes[3] = 0x10;  // long at 0: 0x10, plus hunk 1's address
    // Relocations are keyed by the target hunk and list offsets inside this hunk; here the long at
    // offset 0 is to receive the address of hunk 1.
    code.relocs[1] = {0};
    HunkSpec data = sized(HunkSpec::data, 0x40, 0);
    data.bytes[7] = 0x05;  // long at 4: 5, plus hunk 0's address
    data.relocs[0] = {4};
    fixtures::TempDir dir;
    Machine m;
    std::string log;
    ASSERT_TRUE(boot_quietly(m, folder_with(dir, fixtures::hunk_file({code, data})), &log)) << log;

    EXPECT_EQ(m.hunk_addrs, (std::vector<uint32_t>{0x20008, 0x20110}));
    EXPECT_EQ(m.hunk_sizes, (std::vector<uint32_t>{0x100, 0x40}));
    // The length long of a header counts the header itself: 0x100 + 8 here, 0x40 + 8 for the
    // second hunk.
    EXPECT_EQ(m.read32(0x20000), 0x108u);
    EXPECT_EQ(m.read32(0x20004), 0x8043u);  // BPTR of the next segment: 0x2010C / 4
    EXPECT_EQ(m.read32(0x20108), 0x48u);
    // A zero link ends the segment list.
    EXPECT_EQ(m.read32(0x2010C), 0u);
    // Relocating adds the target's address to the value already stored, so the addend from the
    // file must survive.
    EXPECT_EQ(m.read32(0x20008), 0x10u + 0x20110u);
    EXPECT_EQ(m.read32(0x20114), 5u + 0x20008u);
    EXPECT_EQ(m.read8(0x20150), 0);  // nothing beyond the last hunk

    // The program ends at 0x20150, and free memory starts at the next 0x1000 boundary above that.
    EXPECT_EQ(m.ram_top, 0x21000u);
    // Compared before the allocation below, which is served from the start of this single block.
    EXPECT_EQ(m.free_list, (std::map<uint32_t, uint32_t>{{0x21000, 0x800000 - 0x21000}}));
    EXPECT_EQ(m.alloc(16, true), 0x21000u);
    EXPECT_EQ(m.data_path, dir.path());
    EXPECT_EQ(m.save_dir, dir.path());
    EXPECT_FALSE(m.from_image);
    EXPECT_EQ(m.adf, nullptr);
    // The disk readers answer from a loaded image only, so after a folder boot even the executable
    // just loaded is unknown to them.
    EXPECT_FALSE(m.disk_has(kExe));
    EXPECT_EQ(m.disk_size(kExe), -1);
    EXPECT_TRUE(m.disk_read(kExe).empty());

    // The operating system is built and the processor starts the program at its first hunk.
    EXPECT_EQ(m.read32(4), 0x714u);
    EXPECT_EQ(m.cpu.pc, 0x20008u);
    // The process holds a BPTR to the segment list at offset 128. It points at the link long, 4
    // bytes before the first hunk: 0x20004 / 4 = 0x8001.
    EXPECT_EQ(m.read32(m.hle->process + 128), (0x20008u - 4) / 4);
    // The program is too short for the delay trap: a log line and no write anywhere.
    EXPECT_EQ(log, "executable ends before offset 0x8da: no delay trap written\n");
    // patch_address answers 0 for an offset outside the program, so a trap written without
    // checking that answer would show up at address 0.
    EXPECT_EQ(m.read32(0), 0u);
    EXPECT_EQ(native::g_machine, &m);
}

// A hunk of no bytes still gets its 8-byte header, otherwise later hunk numbers and the links
// between segments would shift. Its address, 0x20008, is then the same as that of the next header.
TEST(BootLayout, EmptyHunkKeepsItsHeader) {
    fixtures::TempDir dir;
    Machine m;
    ASSERT_TRUE(
        boot_quietly(m, folder_with(dir, fixtures::hunk_file({sized(HunkSpec::bss, 0), sized(HunkSpec::code, 16)}))));
    EXPECT_EQ(m.hunk_addrs, (std::vector<uint32_t>{0x20008, 0x20010}));
    EXPECT_EQ(m.read32(0x20000), 8u);
    // The link names the next segment's own link long, 0x2000C, and not its header start or its
    // first byte: 0x2000C / 4 = 0x8003.
    EXPECT_EQ(m.read32(0x20004), (0x20010u - 4) / 4);
    EXPECT_EQ(m.read32(0x20008), 0x18u);
    EXPECT_EQ(m.ram_top, 0x21000u);
}

// The offset 0x8DA counts through all hunks without their headers. With sizes 0x800 and 0x200 it
// falls 0xDA bytes into hunk 1, which starts at 0x20008 + 0x800 + 8 = 0x20810. A size of 0x8DC
// just holds the two-byte trap, while 0x800 + 0xD8 = 0x8D8 ends before it.
TEST(BootLayout, DelayTrapGoesWhereTheExecutableHasItsOffset) {
    struct Case {
        const char* name;
        std::vector<uint32_t> sizes;
        uint32_t trap_at;  // 0: nothing written
    } cases[] = {
        {"first hunk long enough", {0x900}, 0x20008 + 0x8DA},
        {"first hunk exactly 0x8DC bytes", {0x8DC, 0x10}, 0x20008 + 0x8DA},
        {"offset in the second hunk", {0x800, 0x200}, 0x20810 + 0xDA},
        {"too short", {0x800, 0x0D8}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HunkSpec> hunks;
        for (uint32_t s : c.sizes) hunks.push_back(sized(HunkSpec::code, s, 0x4E));
        fixtures::TempDir dir;
        Machine m;
        // Given before the boot, because the coverage map and the program copy checked below are
        // already filled when boot returns.
        m.coverage_path = dir.file("coverage.txt");
        std::string log;
        ASSERT_TRUE(boot_quietly(m, folder_with(dir, fixtures::hunk_file(hunks)), &log));
        const uint32_t load_end = m.ram_top;
        // Both arrays are indexed by absolute address from 0, which is why they are as long as the
        // load end and not as long as the program.
        ASSERT_EQ(m.coverage.size(), load_end);
        ASSERT_EQ(m.load_image.size(), load_end);
        // Stays 0 when no trap is found, which matches the table's value for nothing written. The
        // scan from one hunk may run into the next, but that only finds the same address again.
        uint32_t written = 0;
        for (const uint32_t a : m.hunk_addrs)
            for (uint32_t i = 0; i < 0x1000; i += 2)
                if (m.read16(a + i) == 0xAF02) written = a + i;
        EXPECT_EQ(written, c.trap_at);
        // The log line and the trap exclude each other: exactly one of them appears for each size.
        EXPECT_EQ(log.empty(), c.trap_at != 0) << log;
        if (c.trap_at) {
            EXPECT_EQ(m.patch_address(0x8DA), c.trap_at);
            // The copy for the coverage file is the program before the trap.
            EXPECT_EQ(m.load_image[c.trap_at], 0x4E);
            EXPECT_EQ(m.load_image[c.trap_at + 1], 0x4E);
        }
    }
}

// Offset 0xFF is the last byte of hunk 0 and 0x100 the first of hunk 1, so the address jumps over
// the 8-byte header from 0x20107 to 0x20110. One past the end, 0x140, gives 0. The largest offset
// guards against 32-bit wrap, since 0x20008 + 0xFFFFFFFF would come out as 0x20007.
TEST(BootLayout, PatchAddressCountsTheHunksAsOneBlock) {
    fixtures::TempDir dir;
    Machine m;
    ASSERT_TRUE(boot_quietly(
        m, folder_with(dir, fixtures::hunk_file({sized(HunkSpec::code, 0x100), sized(HunkSpec::data, 0x40)}))));
    struct Case {
        uint32_t offset, addr;
    } cases[] = {{0, 0x20008}, {0xFF, 0x20107}, {0x100, 0x20110}, {0x13F, 0x2014F}, {0x140, 0}, {0xFFFFFFFF, 0}};
    for (const auto& c : cases) EXPECT_EQ(m.patch_address(c.offset), c.addr) << std::hex << c.offset;
}

// Registered inside the program that BootNatives loads.
void boot_probe() {}
// Constructed with the other namespace-scope objects, so it is registered before the test body
// runs. The address lies 0xF8 bytes into the 0x200-byte hunk that starts at 0x20008.
native::Registrar native_reg_boot_probe(0x20100, "boot_probe", boot_probe, native::Conv::Asm, false, false, 0);

TEST(BootNatives, RegisteredNativesAreInstalledForTheLoadedProgram) {
    // Both variables are cleared before the boot so that values inherited from the calling shell
    // cannot change the outcome. They are not put back afterwards.
    unsetenv("VORN_NATIVE_SKIP");
    unsetenv("VORN_NATIVE_ONLY");
    fixtures::TempDir dir;
    Machine m;
    ASSERT_TRUE(boot_quietly(m, folder_with(dir, fixtures::hunk_file({sized(HunkSpec::code, 0x200)}))));
    // The table has one entry for each even address from 0x20000 up to the load end: 0x1000 / 2 =
    // 0x800 entries, with the probe at index 0x80.
    ASSERT_EQ(m.native_table.size(), (0x21000u - 0x20000u) / 2);
    EXPECT_EQ(m.native_table[(0x20100 - 0x20000) / 2], native::find(0x20100));
    EXPECT_EQ(native::g_machine, &m);
}

TEST(BootRun, BootedProgramRunsToItsExit) {
    fixtures::TempDir dir;
    Machine m;
    ASSERT_TRUE(boot_quietly(m, folder_with(dir, fixtures::two_hunk_exe())));
    // Starts at a value other than 42, so the check below can pass only through the value run
    // returns.
    int rc = -1;
    EXPECT_EQ(kit::stderr_of([&] { rc = m.run(); }), "");
    EXPECT_EQ(rc, 42);  // the program loads 42 from its data hunk through a relocated pointer
}

TEST(BootImage, DiskImageServesItsFiles) {
    const std::vector<uint8_t> blob = {1, 2, 3, 4, 5};
    // The boot is done twice, because a save folder chosen beforehand must be kept while an unset
    // one gets the default for images.
    for (bool preset_save : {false, true}) {
        SCOPED_TRACE(preset_save);
        fixtures::AdfWriter w(fixtures::AdfWriter::ffs_disk);
        w.add_file(kExe, fixtures::two_hunk_exe());
        w.add_file("Data/Blob.bin", blob);
        w.add_dir("Empty");
        fixtures::TempDir dir;
        const std::string path = adf_with(dir, w);
        Machine m;
        // Must come before the boot, which fills in "." only when nothing was chosen.
        if (preset_save) m.save_dir = "/somewhere/saves";
        std::string log;
        ASSERT_TRUE(boot_quietly(m, path, &log)) << log;
        // The whole log is compared: the line naming the image and the size, then the missing
        // trap, as the fixture program is too short for it.
        EXPECT_EQ(log, "loaded executable from ADF " + path + " (" + std::to_string(fixtures::two_hunk_exe().size()) +
                           " bytes)\nexecutable ends before offset 0x8da: no delay trap written\n");
        EXPECT_TRUE(m.from_image);
        EXPECT_EQ(m.save_dir, preset_save ? "/somewhere/saves" : ".");
        EXPECT_EQ(m.data_path, path);
        ASSERT_NE(m.adf, nullptr);

        // Lookups ignore case and accept a df0: prefix, but need the full path from the root, so
        // Blob.bin alone is not found. A directory exists, yet it has size -1 and reads as empty,
        // so has and size must be checked separately.
        struct Query {
            const char* path;
            bool has;
            int size;
            std::vector<uint8_t> bytes;
        } queries[] = {
            {"DATA/blob.BIN", true, 5, blob}, {"df0:Data/Blob.bin", true, 5, blob}, {"Data", true, -1, {}},
            {"empty", true, -1, {}},          {"Data/missing", false, -1, {}},      {"Blob.bin", false, -1, {}},
        };
        for (const auto& q : queries) {
            SCOPED_TRACE(q.path);
            EXPECT_EQ(m.disk_has(q.path), q.has);
            EXPECT_EQ(m.disk_size(q.path), q.size);
            EXPECT_EQ(m.disk_read(q.path), q.bytes);
        }
        EXPECT_EQ(kit::stderr_of([&] { EXPECT_EQ(m.run(), 42); }), "");
    }
}

TEST(BootImage, DiskSizeNeverClaimsMoreThanTheImageHolds) {
    fixtures::AdfWriter w(fixtures::AdfWriter::ofs_disk);
    w.add_file(kExe, fixtures::two_hunk_exe());
    w.add_file("Big", std::vector<uint8_t>(600, 7));
    std::vector<uint8_t> image = w.build();
    // A damaged header: the file claims almost 2 GB.
    const int header = w.placed("Big").header;
    // Byte 324 of a file header block holds the file's length. Only this field is changed; the
    // data blocks still hold the real 600 bytes.
    fixtures::put_be32(image, header, 324, 0x7FFFFFF0);
    // The block checksum covers the length field, so it has to be recomputed after the edit.
    // Otherwise the header would be damaged in a second way and the length would not be what is
    // tested.
    fixtures::fix_block_checksum(image, header);
    fixtures::TempDir dir;
    const std::string path = dir.file("damaged.adf");
    ASSERT_TRUE(fixtures::write_bytes(path, image));
    Machine m;
    ASSERT_TRUE(boot_quietly(m, path));
    // The claimed length is cut to the size of the whole image, the most that any file on it could
    // occupy.
    EXPECT_EQ(m.disk_size("Big"), int(image.size()));
    EXPECT_LE(m.disk_read("Big").size(), image.size());
}

// Each case builds its input only when its turn comes, then boots a fresh machine on it. All cases
// share one temporary folder, so their file and folder names must stay distinct; image names get
// the .adf ending, which lets "big" serve both as a folder and as an image.
TEST(BootRefusals, EachFailureGivesOneLineAndNoMachine) {
    fixtures::TempDir dir;
    const std::string folder = dir.path();
    struct Case {
        const char* name;
        // Makes the data path and returns it; `want` receives the expected log line (a prefix
        // when it ends in '(', the text from the hunk reader following).
        std::function<std::string(std::string& want)> make;
    };
    // Puts a Readme on every image, so that an image without the executable is still a readable
    // disk with a file on it.
    auto adf = [&](const std::string& name, const std::function<void(fixtures::AdfWriter&)>& fill) {
        fixtures::AdfWriter w(fixtures::AdfWriter::ofs_disk);
        w.add_file("Readme", {'h', 'i'});
        fill(w);
        const std::string path = dir.file(name + ".adf");
        EXPECT_TRUE(fixtures::write_bytes(path, w.build()));
        return path;
    };
    // A null exe leaves the folder without an executable, for the cases that want none or put a
    // pipe or link in its place.
    auto sub = [&](const std::string& name, const std::vector<uint8_t>* exe) {
        const std::string path = dir.file(name);
        EXPECT_EQ(fixtures::run("mkdir -p " + fixtures::shell_quote(path)).status, 0);
        if (exe) {
            EXPECT_TRUE(fixtures::write_bytes(path + "/" + kExe, *exe));
        }
        return path;
    };
    // Starts with 0x3E9, the mark of a code hunk, where a load file must begin with the header
    // mark 0x3F3.
    const std::vector<uint8_t> not_hunk = {0, 0, 3, 0xE9, 0, 0, 0, 0};
    // Loaded at 0x20008, this ends at exactly 0x7F0000 and leaves 0x10000 bytes below the 8 MB
    // limit. The next one is a single long larger and is refused. Using bss keeps both files tiny.
    const std::vector<uint8_t> fits = fixtures::hunk_file({sized(HunkSpec::bss, 0x7CFFF8)});
    const std::vector<uint8_t> too_big = fixtures::hunk_file({sized(HunkSpec::bss, 0x7CFFFC)});
    // One hunk whose relocation names hunk 5.
    const std::vector<uint8_t> bad_target =
        fixtures::Longs{}(0x3F3)(0)(1)(0)(0)(1)(0x3E9)(1)(0)(0x3EC)(1)(5)(0)(0)(0x3F2).data;

    const Case cases[] = {
        {"image that is no ADF",
         [&](std::string& want) {
             const std::string p = dir.file("junk.adf");
             fixtures::write_bytes(p, std::vector<uint8_t>(2048, 0x55));
             want = "cannot open ADF " + p + " (";
             return p;
         }},
        {"image without the executable",
         [&](std::string& want) {
             const std::string p = adf("none", [](fixtures::AdfWriter&) {});
             want = "ADF " + p + " has no 'Torvane Skylance' executable\n";
             return p;
         }},
        {"executable only in a subdirectory",
         [&](std::string& want) {
             const std::string p = adf("subdir", [](fixtures::AdfWriter& w) {
                 w.add_file("Game/Torvane Skylance", fixtures::two_hunk_exe());
             });
             want = "ADF " + p + " has no 'Torvane Skylance' executable\n";
             return p;
         }},
        {"a directory of that name",
         [&](std::string& want) {
             const std::string p = adf("dir", [](fixtures::AdfWriter& w) { w.add_dir("Torvane Skylance"); });
             want = "ADF " + p + " has no 'Torvane Skylance' executable\n";
             return p;
         }},
        {"an empty executable",
         [&](std::string& want) {
             // An empty file is reported like a missing one, not as a bad hunk file.
             const std::string p = adf("empty", [](fixtures::AdfWriter& w) { w.add_file("Torvane Skylance", {}); });
             want = "ADF " + p + " has no 'Torvane Skylance' executable\n";
             return p;
         }},
        {"image executable that is no hunk file",
         [&](std::string& want) {
             want = "ADF executable is not a valid hunk file (";
             return adf("nothunk", [&](fixtures::AdfWriter& w) { w.add_file("Torvane Skylance", not_hunk); });
         }},
        {"image executable too large for RAM",
         [&](std::string& want) {
             want = "ADF executable is not a valid hunk file (does not fit in RAM)\n";
             return adf("big", [&](fixtures::AdfWriter& w) { w.add_file("Torvane Skylance", too_big); });
         }},
        {"image executable relocating against a missing hunk",
         [&](std::string& want) {
             want = "ADF executable is not a valid hunk file (";
             return adf("target", [&](fixtures::AdfWriter& w) { w.add_file("Torvane Skylance", bad_target); });
         }},
        {"folder without the executable",
         [&](std::string& want) {
             const std::string p = sub("empty-folder", nullptr);
             want = "cannot load " + p + "/Torvane Skylance\n";
             return p;
         }},
        {"path naming nothing",
         [&](std::string& want) {
             want = "cannot open " + folder + "/nothing: No such file or directory\n";
             return folder + "/nothing";
         }},
        {"disk image that does not exist",
         [&](std::string& want) {
             want = "cannot open " + folder + "/missing.adf: No such file or directory\n";
             return folder + "/missing.adf";
         }},
        {"disk image inside a file",
         [&](std::string& want) {
             fixtures::write_bytes(dir.file("plain"), {1, 2, 3});
             // A parent of the path is a regular file, so the system's reason differs from that
             // for a missing file and must reach the log unchanged.
             want = "cannot open " + folder + "/plain/game.adf: Not a directory\n";
             return folder + "/plain/game.adf";
         }},
        {"folder executable that is no hunk file",
         [&](std::string& want) {
             const std::string p = sub("nothunk", &not_hunk);
             want = "cannot load " + p + "/Torvane Skylance (";
             return p;
         }},
        {"folder executable too large for RAM",
         [&](std::string& want) {
             const std::string p = sub("big", &too_big);
             want = "cannot load " + p + "/Torvane Skylance (does not fit in RAM)\n";
             return p;
         }},
        {"image far larger than any disk (sparse, never read)",
         [&](std::string& want) {
             const std::string p = dir.file("huge.adf");
             fixtures::write_bytes(p, {'D', 'O', 'S', 0});
             // The cast is needed because 3 << 30 does not fit a 32-bit int. The file takes almost
             // no disk space, but reading it would cost 3 GB of memory, so its size has to be
             // checked first.
             std::filesystem::resize_file(p, uintmax_t(3) << 30);
             want = "cannot open ADF " + p + " (ADF: " + p + " is larger than any disk image (8388608 bytes))\n";
             return p;
         }},
        {"a link to an endless device as the data path",
         [&](std::string& want) {
             const std::string p = dir.file("zero");
             // Reading until the end of this device would never finish, so the kind of file has to
             // be checked through the link before reading.
             std::filesystem::create_symlink("/dev/zero", p);
             want = "cannot open " + p + ": not a regular file or a folder\n";
             return p;
         }},
        {"a pipe as the data path",
         [&](std::string& want) {
             const std::string p = dir.file("pipe.adf");
             // Opening a pipe for reading blocks until a writer appears, and none ever does here.
             // The type check must therefore come before the open, whatever the file's ending.
             EXPECT_EQ(fixtures::run("mkfifo " + fixtures::shell_quote(p)).status, 0);
             want = "cannot open " + p + ": not a regular file or a folder\n";
             return p;
         }},
        {"folder executable that is a pipe",
         [&](std::string& want) {
             const std::string p = sub("fifo", nullptr);
             EXPECT_EQ(fixtures::run("mkfifo " + fixtures::shell_quote(p + "/" + kExe)).status, 0);
             want = "cannot load " + p + "/Torvane Skylance (not a regular file)\n";
             return p;
         }},
        {"folder executable that links to an endless device",
         [&](std::string& want) {
             const std::string p = sub("devzero", nullptr);
             std::filesystem::create_symlink("/dev/zero", p + "/" + kExe);
             want = "cannot load " + p + "/Torvane Skylance (not a regular file)\n";
             return p;
         }},
        {"folder executable far larger than RAM (sparse, never read)",
         [&](std::string& want) {
             const std::string p = sub("huge", &not_hunk);
             // The content is no hunk file either, so a message about the size shows that the size
             // is checked before the format.
             std::filesystem::resize_file(p + "/" + kExe, uintmax_t(3) << 30);
             want = "cannot load " + p + "/Torvane Skylance (larger than the machine's 8388608 bytes of RAM)\n";
             return p;
         }},
        {"folder executable relocating against a missing hunk",
         [&](std::string& want) {
             const std::string p = sub("target", &bad_target);
             want = "cannot load " + p + "/Torvane Skylance (hunk: relocation in hunk 0 targets hunk 5 of 1)\n";
             return p;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string want;
        const std::string path = c.make(want);
        Machine m;
        std::string log;
        EXPECT_FALSE(boot_quietly(m, path, &log));
        // A search from the end that may only match at position 0 is a test for a prefix. Where
        // the expected text is a whole line it must match exactly.
        if (!want.empty() && want.back() == '(') EXPECT_EQ(log.rfind(want, 0), 0u) << log;
        else EXPECT_EQ(log, want);
        // Also covers the prefix cases, where extra lines after the expected start would otherwise
        // pass.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_EQ(m.adf, nullptr);
        EXPECT_FALSE(m.from_image);
        // The save folder keeps the default for the kind of path given.
        std::error_code ec;
        // Only an existing regular file gives "."; a missing path, a pipe or a link to a device is
        // kept as the save folder itself. The error code overload makes an unreadable status count
        // as false instead of throwing.
        EXPECT_EQ(m.save_dir, std::filesystem::is_regular_file(path, ec) ? std::string(".") : path);
        EXPECT_TRUE(m.free_list.empty());
        EXPECT_TRUE(m.hunk_addrs.empty());
        // The first segment header would be here, so a refused program has left nothing in memory,
        // even one whose format was readable.
        EXPECT_EQ(m.read32(0x20000), 0u);
    }

    // The largest program that leaves 64 KB of free RAM above it still boots.
    Machine m;
    ASSERT_TRUE(boot_quietly(m, sub("fits", &fits)));
    // The end already lies on a 0x1000 boundary, so rounding up takes nothing from the last 64 KB.
    EXPECT_EQ(m.ram_top, 0x7F0000u);
    EXPECT_EQ(m.free_list, (std::map<uint32_t, uint32_t>{{0x7F0000, 0x10000}}));
}

}  // namespace
