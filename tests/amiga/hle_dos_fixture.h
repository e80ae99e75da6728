#pragma once
// dos on a booted machine over a temporary save folder, a generated disk image and an unpacked
// data folder: the fixture that makes them and calls dos with names and buffers in emulated RAM.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "amiga/adf.h"
#include "tests/fixtures/adf_writer.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/hle_fixture.h"
#include "tests/fixtures/state_bytes.h"

namespace hle_dos_test {

namespace fs = std::filesystem;
using amiga::Hle;
using namespace hle_test;

using namespace amiga::lvo::dos;

constexpr uint32_t kFail = 0xFFFFFFFF;
// The open modes, short enough for the tables.
constexpr int kOld = amiga::os::kModeOldFile, kNew = amiga::os::kModeNewFile, kRdWr = amiga::os::kModeReadWrite;
constexpr uint32_t kName1 = kData, kName2 = kData + 0x200, kBuf = kData + 0x400, kFib = kData + 0x2000;

inline std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
// `stem` followed by `n` in decimal. (Appended rather than written as "n" + a number: GCC 12
// warns falsely of overlapping copies in that concatenation once it is inlined into a Release
// build.)
inline std::string numbered(const char* stem, int64_t n) {
    std::string s = stem;
    s.append(std::to_string(n));
    return s;
}
inline std::string text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

inline std::vector<uint8_t> level_bytes() {
    std::vector<uint8_t> b(1000);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t('A' + i % 26);
    return b;
}
const std::string kConfig = "config-on-disk-0123456789";

// Files below a folder, relative path to content (folders left out).
inline std::map<std::string, std::string> tree(const fs::path& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            out[fs::relative(it->path(), dir).string()] = text(*fixtures::read_bytes(it->path().string()));
    return out;
}

// Every file below a folder with its content's digest: compared, and shown, in short.
inline std::map<std::string, std::string> digests(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& [path, content] : tree(dir)) out[path] = fixtures::md5_hex(bytes(content));
    return out;
}

// Every entry below a folder, folders and links included, by its path below it.
inline std::set<std::string> entries_of(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.insert(e.path().lexically_relative(dir).string());
    return out;
}

// A state as version 4 wrote it from one of today's: no mark of the data folder on the open
// files (`files`, by their Amiga names) nor the set of data-folder locks (`data_locks` of them).
inline std::vector<uint8_t> as_version4(std::vector<uint8_t> state, const std::vector<std::string>& files,
                                        size_t data_locks) {
    state = fixtures::as_version5(std::move(state));
    // After the marks: the handle counter, IoErr and the resume mark.
    constexpr size_t kAfterMarks = 4 + 4 + 4 + 8;
    const size_t marks = 4 + 4 * data_locks;
    state.erase(state.end() - long(kAfterMarks + marks), state.end() - long(kAfterMarks));
    for (const std::string& name : files) {
        // The name's record ends with the writable byte, the offset, the image byte, the size and the mark.
        const auto at = std::find_end(state.begin(), state.end(), name.begin(), name.end());
        state.erase(at + long(name.size() + 1 + 8 + 1 + 8));
    }
    const uint32_t version = 4;
    std::memcpy(state.data() + 4, &version, 4);
    return state;
}

class Dos : public Booted {
protected:
    fixtures::TempDir root;
    fs::path save, data, tmp;
    std::string old_tmpdir;
    bool had_tmpdir = false;

    void SetUp() override {
        Booted::SetUp();
        save = fs::path(root.path()) / "save";
        data = fs::path(root.path()) / "data";
        tmp = fs::path(root.path()) / "tmp";
        fs::create_directories(save);
        fs::create_directories(data);
        fs::create_directories(tmp);
        // Temporary files go to a folder of this test alone, so they can be counted.
        if (const char* t = std::getenv("TMPDIR")) had_tmpdir = true, old_tmpdir = t;
        setenv("TMPDIR", tmp.c_str(), 1);
        fixtures::AdfWriter w(fixtures::AdfWriter::ffs_disk);
        w.add_file("Config", bytes(kConfig));
        w.add_file("Data/Level1.dat", level_bytes());
        w.add_file("Empty", {});
        w.add_dir("Pics");
        m.adf = std::make_unique<amiga::Adf>();
        ASSERT_TRUE(m.adf->load_bytes(w.build()));
        m.from_image = true;
        m.save_dir = save.string();
        m.data_path = root.path() + "/game.adf";
    }
    void TearDown() override {
        if (had_tmpdir) setenv("TMPDIR", old_tmpdir.c_str(), 1);
        else unsetenv("TMPDIR");
    }
    // An unpacked install: the data folder holds the disk's files, no image.
    void folder_install() {
        m.adf.reset();
        m.from_image = false;
        m.data_path = data.string();
    }
    void put(const fs::path& p, const std::string& content) {
        fs::create_directories(p.parent_path());
        ASSERT_TRUE(fixtures::write_bytes(p.string(), bytes(content)));
    }
    std::optional<std::string> host(const fs::path& p) {
        auto b = fixtures::read_bytes(p.string());
        if (!b) return std::nullopt;
        return text(*b);
    }

    uint32_t dos(int offset, uint32_t d1, uint32_t d2 = 0, uint32_t d3 = 0) {
        m.cpu.d[1] = d1;
        m.cpu.d[2] = d2;
        m.cpu.d[3] = d3;
        // The machine's emulation of now: a load puts a new one in place.
        m.hle->call(Hle::kDos, offset);
        return m.cpu.d[0];
    }
    uint32_t open(const std::string& name, int mode) {
        put_str(kName1, name);
        return dos(kOpen, kName1, uint32_t(mode));
    }
    uint32_t close(uint32_t h) { return dos(kClose, h); }
    std::string read(uint32_t h, uint32_t n) {
        const uint32_t got = dos(kRead, h, kBuf, n);
        if (got == kFail) return "<fail>";
        std::string s;
        for (uint32_t i = 0; i < got; ++i) s.push_back(char(r8(kBuf + i)));
        return s;
    }
    uint32_t write(uint32_t h, const std::string& s) {
        for (size_t i = 0; i < s.size(); ++i) w8(kBuf + uint32_t(i), uint8_t(s[i]));
        return dos(kWrite, h, kBuf, uint32_t(s.size()));
    }
    // A new file of `name` holding `content`, by Open 1006, Write and Close: whether all of it went.
    bool make_file(const std::string& name, const std::string& content) {
        const uint32_t h = open(name, kNew);
        const bool wrote = h && write(h, content) == content.size();
        return close(h) && wrote;
    }
    uint32_t rename(const std::string& from, const std::string& to) {
        put_str(kName1, from);
        put_str(kName2, to);
        return dos(kRename, kName1, kName2);
    }
    uint32_t delete_file(const std::string& name) {
        put_str(kName1, name);
        return dos(kDeleteFile, kName1);
    }
    uint32_t lock(const std::string& name) {
        put_str(kName1, name);
        return dos(kLock, kName1, uint32_t(-2));
    }
    // Whole content through a new mode-1005 handle; nullopt when it does not open.
    std::optional<std::string> slurp(const std::string& name) {
        const uint32_t h = open(name, kOld);
        if (!h) return std::nullopt;
        std::string s = read(h, 100000);
        close(h);
        return s;
    }
    std::vector<std::string> temp_files() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(tmp)) out.push_back(e.path().filename().string());
        return out;
    }
};

}  // namespace hle_dos_test
