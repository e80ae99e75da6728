#pragma once
// The one reader of whole host files (disk images, executables): stdio rather than streams, so
// that reading a folder fails quietly instead of throwing.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace amiga {

// The rest of an open stream into `out`; false when a read fails. The stream stays open.
inline bool read_all(std::FILE* f, std::vector<uint8_t>& out) {
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    return std::ferror(f) == 0;
}

// The whole file at `path` into `out`; false when it cannot be opened or a read fails.
inline bool read_file(const std::string& path, std::vector<uint8_t>& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const bool ok = read_all(f, out);
    std::fclose(f);
    return ok;
}

}  // namespace amiga
