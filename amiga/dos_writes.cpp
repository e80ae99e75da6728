#include "amiga/dos_writes.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "amiga/path_walk.h"

namespace amiga {

namespace fs = std::filesystem;

bool write_whole(const HostEntries& host, const std::string& path, const uint8_t* bytes, size_t size, int& error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = errno;
        return false;
    }
    const bool wrote = std::fwrite(bytes, 1, size, f) == size;
    if (!wrote) error = errno;
    const bool closed = std::fclose(f) == 0;
    if (wrote && !closed) error = errno;
    if (wrote && closed) return true;
    remove_made(host, path);
    return false;
}

bool copy_whole(const HostEntries& host, const std::string& from, const std::string& to, int& error) {
    // Through standard I/O, as write_whole: a link of the user's whose file is not there yet
    // gets the copy.
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) {
        error = errno;
        return false;
    }
    FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) {
        error = errno;
        std::fclose(in);
        return false;
    }
    std::vector<char> buf(size_t(1) << 16);
    bool ok = true;
    for (size_t n; ok && (n = std::fread(buf.data(), 1, buf.size(), in)) > 0;)
        ok = std::fwrite(buf.data(), 1, n, out) == n;
    if (ok && std::ferror(in)) ok = false;
    if (!ok) error = errno ? errno : EIO;
    std::fclose(in);
    if (std::fclose(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) remove_made(host, to);
    return ok;
}

void remove_made(const HostEntries& host, const std::string& path) {
    std::error_code ec;
    fs::remove(real_path(host, path), ec);
}

}  // namespace amiga
