// The picture loader: IFF ILBM files of the data folder read through the game's dos and memory
// glue over the OS emulation, decoded into a bitmap record of chip-memory planes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "amiga/hle.h"
#include "amiga/machine.h"
#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/ilbm_writer.h"
#include "tests/fixtures/natives_kit.h"

namespace {

namespace g = native::game;
using fixtures::Ilbm;
using natives_kit::Kit;
using natives_kit::kScratch;

constexpr uint32_t kName = kScratch;
constexpr uint32_t kColours = kScratch + 0x40;
constexpr uint32_t kHeader = kScratch + 0x80;

class PictureLoader : public ::testing::Test {
protected:
    Kit kit;
    amiga::Machine& m = kit.m;
    natives_kit::Recorder& alloc = kit.spy(g::alloc_mem_stub);
    natives_kit::Recorder& free_mem = kit.spy(g::free_mem_stub);
    natives_kit::Recorder& close = kit.spy(g::close_stub);

    void SetUp() override {
        kit.put_str(kName, "pic");
        for (uint32_t i = 0; i < 32; ++i) m.write16(kColours + 2 * i, 0xABC);
    }
    uint32_t load(const std::vector<uint8_t>& file) {
        kit.put_file("pic", file);
        return native::call_c(g::load_picture, {kName, kColours, kHeader});
    }
    uint32_t plane(uint32_t record, int k) { return m.read32(record + 8 + 4 * uint32_t(k)); }
    std::vector<uint8_t> plane_bytes(uint32_t record, int k, uint32_t n) { return kit.bytes(plane(record, k), n); }
    // Allocation sizes asked for, in order.
    std::vector<uint32_t> alloc_sizes() {
        std::vector<uint32_t> out;
        for (const auto& c : alloc.calls) out.push_back(c.arg(0));
        return out;
    }
};

std::vector<uint16_t> ramp(int n) {
    std::vector<uint16_t> c;
    for (int i = 0; i < n; ++i) c.push_back(uint16_t((i * 0x123) & 0xFFF));
    return c;
}

int pattern(int plane, int x, int y) { return ((x * 7 + y * 3) >> plane) & 1; }

TEST_F(PictureLoader, TitlePictureOfFivePlanesByteRun) {
    Ilbm pic;
    pic.colours = ramp(32);
    pic.plane_data = fixtures::ilbm_planes(pic, pattern);
    const std::vector<uint8_t> file = fixtures::ilbm_file(pic);
    const uint32_t rec = load(file);
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(m.read16(rec), 40);
    EXPECT_EQ(m.read16(rec + 2), 200);
    EXPECT_EQ(m.read8(rec + 5), 5);
    // The header is copied whole from offset 20.
    EXPECT_EQ(kit.bytes(kHeader, 20), std::vector<uint8_t>(file.begin() + 20, file.begin() + 40));
    for (int i = 0; i < 32; ++i) EXPECT_EQ(m.read16(kColours + 2 * uint32_t(i)), pic.colours[size_t(i)]) << i;
    for (int k = 0; k < 5; ++k) EXPECT_EQ(plane_bytes(rec, k, 8000), pic.plane_data[size_t(k)]) << k;
    EXPECT_EQ(plane(rec, 5), 0u);
    // File block, record, five planes, a window of 2 x 41 bytes; the file block is given back.
    EXPECT_EQ(alloc_sizes(), (std::vector<uint32_t>{uint32_t(file.size()), 40, 8000, 8000, 8000, 8000, 8000, 82}));
    EXPECT_EQ(alloc.calls[0].arg(1), 0u);
    for (size_t i = 1; i < alloc.calls.size(); ++i) EXPECT_EQ(alloc.calls[i].arg(1), 0x10002u);
    ASSERT_EQ(free_mem.calls.size(), 1u);
    EXPECT_EQ(free_mem.calls[0].arg(1), uint32_t(file.size()));
    EXPECT_EQ(close.calls.size(), 1u);
    EXPECT_TRUE(m.hle->files.empty());
}

TEST_F(PictureLoader, ColourMapLengthDecidesColoursAndBodyOffset) {
    struct Case {
        const char* name;
        int colours;      // triples in the file
        uint32_t length;  // the length field
        int written;      // colour words written
    } cases[] = {
        {"16 colours", 16, 48, 16},
        {"96 bytes", 32, 96, 32},
        {"more than 96 bytes", 32, 200, 32},
        {"2 bytes", 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t i = 0; i < 32; ++i) m.write16(kColours + 2 * i, 0xABC);
        Ilbm pic;
        pic.width = 16;
        pic.height = 2;
        pic.planes = 1;
        pic.compression = 0;
        pic.colours = ramp(c.colours);
        pic.cmap_length = c.length;
        pic.plane_data = {{0x12, 0x34, 0x56, 0x78}};
        const uint32_t rec = load(fixtures::ilbm_file(pic));
        ASSERT_NE(rec, 0u);
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(m.read16(kColours + 2 * uint32_t(i)), i < c.written ? pic.colours[size_t(i)] : 0xABC) << i;
        // The body sits at 68 + 3n: the plane holds its bytes only when that offset was used.
        EXPECT_EQ(plane_bytes(rec, 0, 4), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
    }
}

TEST_F(PictureLoader, MaskPlaneRowsAreReadAndDropped) {
    for (uint8_t compression : {0, 1}) {
        SCOPED_TRACE(int(compression));
        Ilbm pic;
        pic.width = 32;
        pic.height = 3;
        pic.planes = 4;
        pic.masking = 1;
        pic.compression = compression;
        pic.plane_data = fixtures::ilbm_planes(pic, pattern);
        for (auto& b : pic.plane_data[4]) b = 0xEE;  // the mask
        const uint32_t rec = load(fixtures::ilbm_file(pic));
        ASSERT_NE(rec, 0u);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(plane_bytes(rec, k, 12), pic.plane_data[size_t(k)]) << k;
        EXPECT_EQ(plane(rec, 4), 0u);
    }
}

TEST_F(PictureLoader, OddWidthRoundsRowsToWords) {
    Ilbm pic;
    pic.width = 319;
    pic.planes = 2;
    pic.plane_data = fixtures::ilbm_planes(pic, pattern);
    const uint32_t rec = load(fixtures::ilbm_file(pic));
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(m.read16(rec), 40);
    EXPECT_EQ(alloc_sizes()[2], 8000u);
    EXPECT_EQ(plane_bytes(rec, 1, 8000), pic.plane_data[1]);
}

TEST_F(PictureLoader, ShortOrMissingFilesReturnZeroAndCloseWhatOpened) {
    // No such file: nothing opened, nothing allocated.
    kit.put_str(kName, "absent");
    EXPECT_EQ(native::call_c(g::load_picture, {kName, kColours, kHeader}), 0u);
    EXPECT_TRUE(alloc.calls.empty());
    EXPECT_TRUE(close.calls.empty());
    kit.put_str(kName, "pic");

    // Seven bytes: closed, nothing allocated.
    EXPECT_EQ(load({1, 2, 3, 4, 5, 6, 7}), 0u);
    EXPECT_TRUE(alloc.calls.empty());
    EXPECT_EQ(close.calls.size(), 1u);
    EXPECT_TRUE(m.hle->files.empty());
}

TEST_F(PictureLoader, FilesCutShortReadZerosPastTheirEnd) {
    Ilbm pic;
    pic.width = 16;
    pic.height = 2;
    pic.planes = 1;
    pic.compression = 0;
    pic.colours = ramp(4);
    pic.plane_data = {{0x12, 0x34, 0x56, 0x78}};
    const std::vector<uint8_t> whole = fixtures::ilbm_file(pic);

    // Nine bytes: the header reads as zeros, so the record has no planes.
    std::vector<uint8_t> nine(whole.begin(), whole.begin() + 9);
    uint32_t rec = load(nine);
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(kit.bytes(kHeader, 20), std::vector<uint8_t>(20, 0));
    EXPECT_EQ(m.read8(rec + 5), 0);
    EXPECT_EQ(plane(rec, 0), 0u);

    // Forty bytes: the whole header, no colour map (its length reads 0), no body.
    rec = load(std::vector<uint8_t>(whole.begin(), whole.begin() + 40));
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(m.read16(kHeader), 16);
    EXPECT_EQ(m.read16(kColours), 0xABC);
    EXPECT_EQ(plane_bytes(rec, 0, 4), (std::vector<uint8_t>(4, 0)));

    // Cut inside the body: what is there is decoded, the rest reads 0.
    pic.cut = whole.size() - 1;
    rec = load(fixtures::ilbm_file(pic));
    EXPECT_EQ(plane_bytes(rec, 0, 4), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0}));
    pic.compression = 1;
    pic.cut = 68 + 12 + 3;  // the first row's run only
    rec = load(fixtures::ilbm_file(pic));
    EXPECT_EQ(plane_bytes(rec, 0, 4), (std::vector<uint8_t>{0x12, 0x34, 0, 0}));
}

TEST_F(PictureLoader, MoreThanEightPlanesStoresEightAndDropsTheRest) {
    Ilbm pic;
    pic.width = 16;
    pic.height = 2;
    pic.planes = 12;
    pic.compression = 0;
    for (int k = 0; k < 12; ++k) pic.plane_data.push_back({uint8_t(k), uint8_t(k + 1), uint8_t(k + 2), uint8_t(k + 3)});
    const uint32_t rec = load(fixtures::ilbm_file(pic));
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(alloc_sizes().size(), 1u + 1u + 8u + 1u);  // file, record, eight planes, window
    for (int k = 0; k < 8; ++k) EXPECT_EQ(plane_bytes(rec, k, 4), pic.plane_data[size_t(k)]) << k;
}

TEST_F(PictureLoader, UndecodablePicturesKeepClearedPlanes) {
    Ilbm pic;
    pic.width = 16;
    pic.height = 2;
    pic.planes = 1;
    pic.compression = 2;
    pic.body = std::vector<uint8_t>{0x01, 0x55, 0x66, 0x01, 0x77, 0x88};
    uint32_t rec = load(fixtures::ilbm_file(pic));
    ASSERT_NE(rec, 0u);
    EXPECT_NE(plane(rec, 0), 0u);
    EXPECT_EQ(plane_bytes(rec, 0, 4), (std::vector<uint8_t>(4, 0)));

    // A record whose bytes per row differ from the width's (the InitBitMap glue answers so).
    kit.record(g::init_bitmap_glue).action = [this](const natives_kit::Call& c) {
        m.write16(c.arg(0), 4);
        m.write16(c.arg(0) + 2, uint16_t(c.arg(3)));
        m.write8(c.arg(0) + 5, uint8_t(c.arg(1)));
    };
    pic.compression = 1;
    rec = load(fixtures::ilbm_file(pic));
    EXPECT_EQ(plane_bytes(rec, 0, 4), (std::vector<uint8_t>(4, 0)));
}

TEST_F(PictureLoader, FailedAllocationsStopSafely) {
    Ilbm pic;
    pic.width = 16;
    pic.height = 2;
    pic.planes = 2;
    pic.plane_data = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    const std::vector<uint8_t> file = fixtures::ilbm_file(pic);
    struct Case {
        const char* name;
        size_t failing;  // the allocation (from 0) that returns 0
        bool record;     // a record comes back
    } cases[] = {
        {"file block", 0, false},
        {"record", 1, false},
        {"plane 0", 2, true},
        {"window", 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t n = 0;
        natives_kit::Recorder& a = kit.record(g::alloc_mem_stub);
        a.calls.clear();
        a.keep_d0 = true;
        a.action = [&](const natives_kit::Call& call) {
            m.cpu.d[0] = n++ == c.failing ? 0 : m.alloc(call.arg(0), true);
        };
        close.calls.clear();
        const std::vector<uint8_t> low = kit.bytes(0, 0x400);
        const uint32_t rec = load(file);
        EXPECT_EQ(rec != 0, c.record);
        EXPECT_EQ(close.calls.size(), 1u);
        EXPECT_TRUE(m.hle->files.empty());
        // Low memory, where a 0 address would land, is untouched.
        EXPECT_EQ(kit.bytes(0, 0x400), low);
        if (c.failing == 2) {
            EXPECT_EQ(plane(rec, 0), 0u);
            EXPECT_EQ(plane_bytes(rec, 1, 4), (std::vector<uint8_t>{5, 6, 7, 8}));
        }
        if (c.failing == 4) {
            EXPECT_EQ(plane_bytes(rec, 0, 4), (std::vector<uint8_t>(4, 0)));
        }
    }
}

// The byte-run decoder on one plane 32 pixels wide (4 bytes a row, a window of 5), two rows.
TEST_F(PictureLoader, ByteRunStreams) {
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
        std::vector<uint8_t> planes;  // both rows
    } cases[] = {
        {"literal rows", {0x03, 1, 2, 3, 4, 0x03, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"repeat rows", {0xFD, 9, 0xFF, 1, 0xFF, 2}, {9, 9, 9, 9, 1, 1, 2, 2}},
        {"128 is skipped", {0x80, 0xFD, 7, 0x03, 1, 2, 3, 4}, {7, 7, 7, 7, 1, 2, 3, 4}},
        {"a repeat is cut at the row end", {0xFA, 5, 0x03, 1, 2, 3, 4}, {5, 5, 5, 5, 1, 2, 3, 4}},
        {"the rest of a cut literal stays unread",
         {0xFE, 0x11, 0x01, 0x22, 0x01, 0x33, 0x44, 0xFD, 0x55},
         {0x11, 0x11, 0x11, 0x22, 0x33, 0x44, 0x55, 0x55}},
        {"a stream that ends early", {0xFF, 6}, {6, 6, 0, 0, 0, 0, 0, 0}},
        {"a literal past the end", {0x03, 1, 2}, {1, 2, 0, 0, 0, 0, 0, 0}},
        // A row coded in more than five bytes runs the window dry; the rest starts the next row.
        {"an overlong row", {0x80, 0x80, 0x02, 1, 2, 0x00, 9, 0xFD, 4}, {1, 2, 0, 0, 9, 4, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ilbm pic;
        pic.width = 32;
        pic.height = 2;
        pic.planes = 1;
        pic.body = c.body;
        const uint32_t rec = load(fixtures::ilbm_file(pic));
        ASSERT_NE(rec, 0u);
        EXPECT_EQ(plane_bytes(rec, 0, 8), c.planes);
    }
}

}  // namespace
