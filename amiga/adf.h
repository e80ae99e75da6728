#pragma once
// Read-only AmigaDOS floppy image (OFS or FFS, 512-byte blocks): the whole file is held in memory
// and its directory tree is walked once at load, so every later lookup is one map search.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace amiga {

class Adf {
public:
    struct Entry {
        int block = 0;  // header block of the file or directory
        int size = -1;  // byte size from the file header; -1 for a directory
    };

    // The image file as read.
    std::vector<uint8_t> image;
    // Bit 0 of the boot block's flag byte: data blocks hold 512 bytes of data and no header.
    bool ffs = false;
    // Root directory block: image size / 1024.
    int root = 0;
    // Every file and directory reachable from the root, keyed by its folded path.
    std::map<std::string, Entry> entries;

    // Reads the image at `path` and walks its directory. On false nothing changes and `why`
    // (when given) receives one line saying what was wrong.
    bool load(const std::string& path, std::string* why = nullptr);
    // The same from bytes already in memory (tests and fuzzing feed images this way).
    bool load_bytes(std::vector<uint8_t> bytes, std::string* why = nullptr);

    // Contents of the file whose header is `block`; empty for a block outside the image.
    std::vector<uint8_t> read_file(int block) const;

    // Lookup form of a path: volume prefix dropped, '\\' as '/', ASCII letters lowered, runs of
    // '/' made one, leading and trailing '/' removed.
    static std::string fold(std::string path);

    bool is_dir(const std::string& path) const;

    // Damaged images must not recurse without end or build enormous paths.
    static constexpr int max_depth = 100;
    // Largest image file read: every image and executable must fit the machine's 8 MB of RAM.
    static constexpr uint64_t kMaxImageBytes = 0x800000;

private:
    struct Walk;
    bool inside(uint64_t block) const;
    uint32_t long_at(uint64_t block, uint32_t offset) const;
    bool walk(int block, const std::string& prefix, Walk& w) const;
};

}  // namespace amiga
