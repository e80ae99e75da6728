#pragma once
// PPM (P6) images of 0x00RRGGBB pictures, and the screenshot composite with the overlay.
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// The whole file: header "P6\n<w> <h>\n255\n" and rows of red, green, blue bytes from the top.
std::vector<uint8_t> ppm_bytes(const uint32_t* pixels, int w, int h);
// False with the cause in error when the file cannot be written completely.
bool write_ppm(const std::string& path, const uint32_t* pixels, int w, int h, std::string& error);

constexpr int kOverlayW = 960;
constexpr int kOverlayH = 720;

// The picture (w x h) scaled to 960x720 with the 0xAARRGGBB overlay blended over it.
std::vector<uint32_t> composite(const uint32_t* pixels, int w, int h, const std::vector<uint32_t>& overlay);

}  // namespace host
