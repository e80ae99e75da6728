/*
 * Encodes pixel arrays as PPM bytes, writes them to a file, and blends an overlay onto a scaled
 * picture in the same pixel layout, so composite's result can go to write_ppm at kOverlayW x
 * kOverlayH.
 */
#include "host/ppm.h"

#include <cstdio>

#include "amiga/write_file.h"

namespace host {

std::vector<uint8_t> ppm_bytes(const uint32_t* pixels, int w, int h) {
    char head[64];
    const int n = std::snprintf(head, sizeof head, "P6\n%d %d\n255\n", w, h);
    std::vector<uint8_t> out(head, head + n);
    out.reserve(out.size() + size_t(w) * size_t(h) * 3);
    for (size_t i = 0, count = size_t(w) * size_t(h); i < count; ++i) {
        const uint32_t p = pixels[i];
        out.push_back(uint8_t(p >> 16));
        out.push_back(uint8_t(p >> 8));
        out.push_back(uint8_t(p));
    }
    return out;
}

bool write_ppm(const std::string& path, const uint32_t* pixels, int w, int h, std::string& error) {
    amiga::OutputFile out;
    std::string why;
    if (!out.open(path, why)) {
        error = "cannot create " + path + ": " + why;
        return false;
    }
    const std::vector<uint8_t> bytes = ppm_bytes(pixels, w, h);
    std::fwrite(bytes.data(), 1, bytes.size(), out.stream());
    if (!out.commit(why)) {
        error = "cannot write " + path + ": " + why;
        return false;
    }
    return true;
}

std::vector<uint32_t> composite(const uint32_t* pixels, int w, int h, const std::vector<uint32_t>& overlay) {
    std::vector<uint32_t> out(size_t(kOverlayW) * kOverlayH);
    for (int y = 0; y < kOverlayH; ++y) {
        for (int x = 0; x < kOverlayW; ++x) {
            // Nearest pixel, rounded down: with w = 320, x = 959 reads column 319, so the index
            // stays inside the row.
            const uint32_t s = pixels[size_t(y * h / kOverlayH) * size_t(w) + size_t(x * w / kOverlayW)];
            const size_t i = size_t(y) * kOverlayW + size_t(x);
            // Pixels beyond the end of the overlay count as transparent, so an empty vector gives
            // the plain scaled picture.
            const uint32_t o = i < overlay.size() ? overlay[i] : 0;
            const uint32_t a = o >> 24;
            uint32_t r = 0;
            for (int shift = 16; shift >= 0; shift -= 8) {
                const uint32_t sc = (s >> shift) & 0xFF, oc = (o >> shift) & 0xFF;
                // Alpha 0 keeps the picture and 255 replaces it. Black at alpha 160 over a channel
                // of 255 gives 255 * 95 / 255 = 95.
                r |= ((sc * (255 - a) + oc * a) / 255) << shift;
            }
            out[i] = r;
        }
    }
    return out;
}

}  // namespace host
