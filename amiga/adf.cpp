#include "amiga/adf.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "amiga/read_file.h"

namespace amiga {

namespace {

constexpr uint32_t block_bytes = 512;
constexpr uint32_t hash_first = 24;      // first long of the hash table / data-block table
constexpr uint32_t table_longs = 72;     // longs in either table
constexpr uint32_t table_last = 308;     // first data-block pointer; the list runs downwards
constexpr uint32_t off_high_seq = 8;     // pointers held in a header or extension block
constexpr uint32_t off_ofs_count = 12;   // data bytes in an OFS data block
constexpr uint32_t off_first_data = 16;  // OFS: first data block / next data block
constexpr uint32_t off_byte_size = 324;
constexpr uint32_t off_name_len = 432;
constexpr uint32_t off_hash_next = 496;
constexpr uint32_t off_extension = 504;
constexpr uint32_t off_sec_type = 508;
constexpr uint32_t st_userdir = 2;
constexpr uint32_t ofs_payload = 488;
constexpr uint32_t ofs_data = 24;

void say(std::string* why, std::string line) {
    if (why) *why = std::move(line);
}

}  // namespace

struct Adf::Walk {
    std::map<std::string, Entry> found;
    std::vector<bool> seen;  // header blocks already entered, one flag per image block
    int depth = 0;
    std::string error;
};

bool Adf::inside(uint64_t block) const {
    // 64-bit so that a huge block number cannot wrap into the image.
    return block * block_bytes + block_bytes <= image.size();
}

uint32_t Adf::long_at(uint64_t block, uint32_t offset) const {
    const uint8_t* p = image.data() + block * block_bytes + offset;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool Adf::load(const std::string& path, std::string* why) {
    // Only a regular file of a size an image can have is read at all: a device, a pipe or a
    // huge file would hang the reader or exhaust memory before any check.
    std::vector<uint8_t> bytes;
    const FileRead r = read_regular_file(path, kMaxImageBytes, bytes);
    switch (r.status) {
    case FileRead::ok: break;
    case FileRead::not_regular: say(why, "ADF: " + path + " is not a regular file"); return false;
    case FileRead::too_large:
        say(why, "ADF: " + path + " is larger than any disk image (" + std::to_string(kMaxImageBytes) + " bytes)");
        return false;
    case FileRead::cannot_open: say(why, "ADF: cannot open " + path); return false;
    case FileRead::folder:
    case FileRead::read_failed: say(why, "ADF: cannot read " + path); return false;
    }
    return load_bytes(std::move(bytes), why);
}

bool Adf::load_bytes(std::vector<uint8_t> bytes, std::string* why) {
    if (bytes.size() < 1024) {
        say(why, "ADF: image of " + std::to_string(bytes.size()) + " bytes is shorter than 1024");
        return false;
    }
    if (bytes[0] != 'D' || bytes[1] != 'O' || bytes[2] != 'S') {
        say(why, "ADF: image does not begin with DOS");
        return false;
    }
    // Walk into a scratch object so that a refused image leaves this one as it was.
    Adf next;
    next.image = std::move(bytes);
    next.ffs = (next.image[3] & 1) != 0;
    next.root = int(next.image.size() / 1024);
    Walk w;
    w.seen.assign(next.image.size() / block_bytes, false);
    w.seen[size_t(next.root)] = true;
    if (!next.walk(next.root, std::string(), w)) {
        say(why, w.error);
        return false;
    }
    image = std::move(next.image);
    ffs = next.ffs;
    root = next.root;
    entries = std::move(w.found);
    return true;
}

bool Adf::walk(int block, const std::string& prefix, Walk& w) const {
    if (block < 0 || !inside(uint64_t(block))) return true;
    if (w.depth > max_depth) {
        w.error = "ADF: directory tree deeper than " + std::to_string(max_depth) + " levels at block " +
                  std::to_string(block);
        return false;
    }
    for (uint32_t slot = 0; slot < table_longs; ++slot) {
        uint32_t h = long_at(uint64_t(block), hash_first + slot * 4);
        while (h != 0) {
            if (!inside(h)) break;
            // A header met a second time means a loop in the chains or the tree: refuse rather
            // than walk for ever (or enter the same subtree under ever longer paths).
            if (w.seen[h]) {
                w.error = "ADF: directory loop at block " + std::to_string(h);
                return false;
            }
            w.seen[h] = true;
            const uint8_t* hdr = image.data() + uint64_t(h) * block_bytes;
            unsigned len = hdr[off_name_len];
            std::string name;
            if (len <= 30) name.assign(reinterpret_cast<const char*>(hdr + off_name_len + 1), len);
            std::string path = prefix + name;
            std::string key = fold(path);
            if (long_at(h, off_sec_type) == st_userdir) {
                w.found[key] = Entry{int(h), -1};
                ++w.depth;
                if (!walk(int(h), path + "/", w)) return false;
                --w.depth;
            } else {
                w.found[key] = Entry{int(h), int32_t(long_at(h, off_byte_size))};
            }
            h = long_at(h, off_hash_next);
        }
    }
    return true;
}

std::vector<uint8_t> Adf::read_file(int block) const {
    std::vector<uint8_t> out;
    if (block < 0 || !inside(uint64_t(block))) return out;
    int32_t declared = int32_t(long_at(uint64_t(block), off_byte_size));
    if (declared < 0) return out;
    // No honest file holds more bytes than the image; a larger header size is capped, and
    // collecting stops once enough bytes are in (repeated or looping blocks cannot grow it).
    const uint64_t want = std::min<uint64_t>(uint64_t(declared), image.size());
    out.reserve(want);
    // Extension blocks (FFS) or data blocks (OFS) already followed: a repeated link ends the chain.
    std::vector<bool> seen(image.size() / block_bytes, false);

    if (ffs) {
        uint64_t b = uint64_t(block);
        while (out.size() < want) {
            seen[b] = true;
            int32_t n = int32_t(long_at(b, off_high_seq));
            // The table holds 72 pointers; a larger count would read the block's other fields.
            n = std::min<int32_t>(n, int32_t(table_longs));
            for (int32_t k = 0; k < n && out.size() < want; ++k) {
                uint32_t d = long_at(b, table_last - uint32_t(k) * 4);
                if (!inside(d)) continue;
                const uint8_t* p = image.data() + uint64_t(d) * block_bytes;
                out.insert(out.end(), p, p + block_bytes);
            }
            uint32_t ext = long_at(b, off_extension);
            if (ext == 0 || !inside(ext) || seen[ext]) break;
            b = ext;
        }
    } else {
        uint32_t d = long_at(uint64_t(block), off_first_data);
        while (d != 0 && inside(d) && !seen[d] && out.size() < want) {
            seen[d] = true;
            uint32_t n = long_at(d, off_ofs_count);
            if (n >= 1 && n <= ofs_payload) {
                const uint8_t* p = image.data() + uint64_t(d) * block_bytes + ofs_data;
                out.insert(out.end(), p, p + n);
            }
            d = long_at(d, off_first_data);
        }
    }
    if (out.size() > want) out.resize(want);
    return out;
}

std::string Adf::fold(std::string path) {
    if (auto colon = path.find(':'); colon != std::string::npos) path.erase(0, colon + 1);
    size_t lead = path.find_first_not_of('/');
    path.erase(0, lead == std::string::npos ? path.size() : lead);
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

bool Adf::is_dir(const std::string& path) const {
    auto it = entries.find(fold(path));
    return it != entries.end() && it->second.size < 0;
}

}  // namespace amiga
