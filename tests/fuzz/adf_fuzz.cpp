// Any bytes as a disk image: load must either refuse with a reason or give a directory whose
// every file reads back within the bounds the reader promises.

#include <cstdint>
#include <string>
#include <vector>

#include "amiga/adf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    amiga::Adf adf;
    std::string why;
    if (!adf.load_bytes(std::vector<uint8_t>(data, data + size), &why)) {
        if (why.empty()) __builtin_trap();
        return 0;
    }
    for (const auto& [key, entry] : adf.entries) {
        std::vector<uint8_t> bytes = adf.read_file(entry.block);
        if (entry.size >= 0 && bytes.size() > size_t(entry.size)) __builtin_trap();
        if (bytes.size() > adf.image.size()) __builtin_trap();
        (void)adf.is_dir(key);
    }
    // Headers the walk did not reach: read_file takes any block number.
    for (int b = 0; b < 8; ++b) (void)adf.read_file(b);
    (void)amiga::Adf::fold(std::string(reinterpret_cast<const char*>(data), size < 64 ? size : 64));
    return 0;
}
