/*
 * Checks the picture output byte by byte: pixels held as 0xRRGGBB words become a binary PPM in
 * memory, the same bytes go to a file, and a small picture is scaled up under a translucent
 * overlay. The in-memory form is tested first and then serves as the reference for the file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/ppm.h"

TEST(Ppm, HeaderAndRgbBytes) {
    // The fifth pixel has its top byte set, which must not reach the file: only 44 55 66 is
    // expected for it.
    const uint32_t px[6] = {0x112233, 0xFF0000, 0x00FF00, 0x0000FF, 0xAB000000 | 0x445566, 0xFFFFFF};
    const std::vector<uint8_t> b = host::ppm_bytes(px, 3, 2);
    const std::string head = "P6\n3 2\n255\n";
    ASSERT_EQ(b.size(), head.size() + 18);
    EXPECT_EQ(std::string(b.begin(), b.begin() + ptrdiff_t(head.size())), head);
    const uint8_t rgb[18] = {0x11, 0x22, 0x33, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0x44, 0x55, 0x66, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 18; ++i) EXPECT_EQ(b[head.size() + size_t(i)], rgb[i]) << i;
}

TEST(Ppm, WriteAndItsFailure) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("vorn-ppm-" + std::to_string(::getpid()) + ".ppm")).string();
    const uint32_t px[2] = {0x010203, 0x040506};
    std::string error;
    ASSERT_TRUE(host::write_ppm(path, px, 2, 1, error)) << error;
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> got{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    EXPECT_EQ(got, host::ppm_bytes(px, 2, 1));
    std::filesystem::remove(path);

    EXPECT_FALSE(host::write_ppm("/nonexistent-folder/s.ppm", px, 2, 1, error));
    EXPECT_NE(error.find("/nonexistent-folder/s.ppm"), std::string::npos) << error;
}

TEST(Ppm, CompositeScalesThePictureAndBlendsTheOverlay) {
    // 2x2 picture: each quadrant of the 960x720 composite takes one source pixel.
    const uint32_t px[4] = {0x102030, 0xFFFFFF, 0x000000, 0x808080};
    std::vector<uint32_t> ov(size_t(host::kOverlayW) * host::kOverlayH, 0);
    ov[0] = 0xA0000000;                        // black at alpha 160 over 0x102030
    ov[size_t(719) * 960 + 959] = 0xFF00FF00;  // opaque green over 0x808080
    ov[size_t(100) * 960 + 500] = 0x80FF0000;  // half red over white
    const std::vector<uint32_t> c = host::composite(px, 2, 2, ov);
    ASSERT_EQ(c.size(), size_t(960) * 720);
    // Alpha 160 leaves 95/255 of the picture, and black adds nothing: 0x10, 0x20, 0x30 become 5,
    // 11, 17.
    EXPECT_EQ(c[0], uint32_t((0x10 * 95 / 255) << 16 | (0x20 * 95 / 255) << 8 | (0x30 * 95 / 255)));
    EXPECT_EQ(c[1], 0x102030u);
    EXPECT_EQ(c[479], 0x102030u);
    // Column 480 is where the second source pixel begins, as 960 / 2 = 480.
    EXPECT_EQ(c[480], 0xFFFFFFu);
    EXPECT_EQ(c[size_t(360) * 960], 0x000000u);
    EXPECT_EQ(c[size_t(719) * 960 + 959], 0x00FF00u);
    // Alpha 128 leaves 127/255 of the white: green and blue fall to 127, while red stays full
    // because both layers have it at 255.
    EXPECT_EQ(c[size_t(100) * 960 + 500], uint32_t(0xFF << 16 | (255 * 127 / 255) << 8 | (255 * 127 / 255)));
}
