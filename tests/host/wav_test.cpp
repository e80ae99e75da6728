/*
 * Checks the 16-bit stereo sound files of the recorder in two layers: header and room arithmetic
 * near the 32-bit size limit, then whole recordings written to a temporary folder and read back.
 * Headers from both layers go through the same field-by-field check, given the data size the test
 * expects. A recorder is finished or leaves its scope before its file is read, so the check sees
 * the completed header.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/wav.h"

namespace {

// Each byte is widened before its shift: a promoted signed int could overflow at 24 bits.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

std::vector<uint8_t> slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The process id keeps test runs going on at the same time out of each other's files.
std::string temp_file(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("vorn-wav-") + std::to_string(::getpid()) + name))
        .string();
}

void expect_header(const uint8_t* h, uint32_t data) {
    EXPECT_EQ(std::memcmp(h, "RIFF", 4), 0);
    // The RIFF size leaves out its own 8 leading bytes: 3200 bytes of sound give 44 - 8 + 3200 =
    // 3236.
    EXPECT_EQ(le32(h + 4), data + 36);
    EXPECT_EQ(std::memcmp(h + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(le32(h + 16), 16u);
    EXPECT_EQ(le16(h + 20), 1);
    EXPECT_EQ(le16(h + 22), 2);
    EXPECT_EQ(le32(h + 24), 48000u);
    // Bytes per second: 48000 frames of 2 channels at 2 bytes each.
    EXPECT_EQ(le32(h + 28), 192000u);
    EXPECT_EQ(le16(h + 32), 4);
    EXPECT_EQ(le16(h + 34), 16);
    EXPECT_EQ(std::memcmp(h + 36, "data", 4), 0);
    EXPECT_EQ(le32(h + 40), data);
}

}  // namespace

TEST(Wav, HeaderSizesUpToTheFormatLimit) {
    struct Case {
        uint64_t bytes;
        uint32_t data;
    };
    const Case cases[] = {
        {0, 0},
        {3200, 3200},
        {0xFFFFFFD8ull, 0xFFFFFFD8u},
        // A recording past 4 GB must not wrap to a small size: it is cut at the limit.
        {0x100000000ull, uint32_t(host::kWavMaxData)},
        {0x100000C80ull, uint32_t(host::kWavMaxData)},
        {~uint64_t(0), uint32_t(host::kWavMaxData)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto h = host::wav_header(c.bytes);
        expect_header(h.data(), c.data);
    }
    // The largest multiple of 4 that still fits after adding 36 is 0xFFFFFFD8, giving a RIFF size
    // of 0xFFFFFFFC.
    EXPECT_LE(host::kWavMaxData + 36, 0xFFFFFFFFull);
    EXPECT_EQ(host::kWavMaxData % 4, 0u);
}

TEST(Wav, RoomNearTheLimit) {
    EXPECT_EQ(host::wav_room(0, 3200), 3200u);
    EXPECT_EQ(host::wav_room(host::kWavMaxData - 8, 3200), 8u);
    EXPECT_EQ(host::wav_room(host::kWavMaxData, 4), 0u);
    // Past the limit an unsigned difference would wrap to a huge room instead of 0.
    EXPECT_EQ(host::wav_room(host::kWavMaxData + 100, 4), 0u);
}

TEST(Wav, RecordingHoldsEveryBlockAndItsHeader) {
    const std::string path = temp_file("a.wav");
    std::vector<int16_t> block(2 * 800);
    // The factor is odd, so all 1600 samples differ in their low 16 bits and a shifted or swapped
    // sample shows.
    for (size_t i = 0; i < block.size(); ++i) block[i] = int16_t(i * 37 - 20000);
    {
        host::WavRecorder w;
        std::string error;
        ASSERT_TRUE(w.open(path, error)) << error;
        for (int f = 0; f < 5; ++f) w.write(block.data(), 800);
        EXPECT_EQ(w.data_bytes(), 5u * 3200);
        ASSERT_TRUE(w.finish(error)) << error;
    }
    const std::vector<uint8_t> bytes = slurp(path);
    ASSERT_EQ(bytes.size(), 44u + 5 * 3200);
    expect_header(bytes.data(), 5 * 3200);
    for (size_t i = 0; i < block.size(); ++i) ASSERT_EQ(int16_t(le16(&bytes[44 + 2 * i])), block[i]) << i;
    std::filesystem::remove(path);
}

TEST(Wav, EmptyRecordingAndUnwindingStillGiveAValidFile) {
    const std::string path = temp_file("b.wav");
    {
        host::WavRecorder w;
        std::string error;
        ASSERT_TRUE(w.open(path, error));
    }  // never finished explicitly
    const std::vector<uint8_t> bytes = slurp(path);
    ASSERT_EQ(bytes.size(), 44u);
    expect_header(bytes.data(), 0);

    std::vector<int16_t> block(8, 1);
    // The throw destroys the recorder before the handler runs, so its destructor alone has to
    // complete the header.
    try {
        host::WavRecorder w;
        std::string error;
        ASSERT_TRUE(w.open(path, error));
        w.write(block.data(), 4);
        throw std::runtime_error("run ended");
    } catch (const std::runtime_error&) {
    }
    const std::vector<uint8_t> after = slurp(path);
    // 44 + 4 frames of 4 bytes; the earlier file at this path was replaced, not extended.
    ASSERT_EQ(after.size(), 60u);
    expect_header(after.data(), 16);
    std::filesystem::remove(path);
}

TEST(Wav, FailuresNameTheFile) {
    host::WavRecorder w;
    std::string error;
    EXPECT_FALSE(w.open("/nonexistent-folder/x.wav", error));
    EXPECT_NE(error.find("/nonexistent-folder/x.wav"), std::string::npos) << error;
    EXPECT_FALSE(w.is_open());

    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to fill";
    host::WavRecorder full;
    ASSERT_TRUE(full.open("/dev/full", error)) << error;
    std::vector<int16_t> block(2 * 800 * 64, 3);
    full.write(block.data(), 800 * 64);
    // Drops the text of the earlier failed open, so the name found below comes from finish.
    error.clear();
    EXPECT_FALSE(full.finish(error));
    EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
}
