// The operating-system emulation's share of a save state: every member but the machine link, in
// declaration order, listed once for both directions. A load reads into a scratch emulation,
// which the machine takes over only when the whole block is sound, so a damaged state leaves the
// running emulation as it was.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "amiga/hle.h"
#include "amiga/machine.h"
#include "amiga/ser.h"

namespace amiga {

namespace fs = std::filesystem;

// ---- the stored records ----

void ser_fields(Ser& s, Hle::KeyEv& e) { s.io(e.code, e.down, e.qualifiers); }
constexpr uint32_t ser_least_bytes(const Hle::KeyEv*) { return 4; }

void ser_fields(Ser& s, Hle::TimerReq& t) {
    // Four bytes of no meaning keep the deadline on an 8-byte boundary; always written as 0.
    uint32_t unused = 0;
    s.io(t.req, unused, t.deadline);
}
constexpr uint32_t ser_least_bytes(const Hle::TimerReq*) { return 16; }

// An open file as a state holds it: the host stream itself cannot be stored, only where it
// reads and at which offset. (Used by this file only.)
struct StoredFile {
    std::string host;
    std::string name;
    bool writable = false;
    // The host stream's offset from its start.
    int64_t position = 0;
    // A read-only copy of the disk image's entry `name` (from version 2): reopened from the
    // image, since the temporary file it read from is gone once its run ends.
    bool from_image = false;
};

void ser_fields(Ser& s, StoredFile& f) {
    s.io(f.host, f.name, f.writable, f.position);
    if (s.version >= 2) s.io(f.from_image);
}
constexpr uint32_t ser_least_bytes(const StoredFile*) { return 4 + 4 + 1 + 8; }

namespace {

// Interrupt levels run 1..7; 0 is none.
constexpr int32_t kMaxIntLevel = 7;
// The largest offset a dos file can have: Seek takes and returns 32-bit signed offsets.
constexpr int64_t kMaxFileOffset = 0x7FFFFFFF;

// The block in file order; the open files go through their stored form.
void fields(Hle& h, Ser& s, std::map<uint32_t, StoredFile>& files) {
    s.io(h.return_stub, h.exit_stub, h.low_next, h.bases, h.process, h.input_task, h.cli, h.sig_alloc, h.sig_recvd,
         h.disable_count, h.forbid_count, h.int_level, h.servers, h.int_vectors, h.kbd_reads, h.gameport_reads,
         h.key_queue, h.fire_queue, h.timer_reqs, h.key_matrix, h.qualifiers, h.controller_type, h.input_handlers,
         h.current_view, h.copper_lists, h.color_moves, files, h.locks, h.next_handle, h.io_err);
    if (s.version >= 2) s.io(h.resume_pc, h.resume_value);
}

StoredFile stored(const Hle::File& f) {
    StoredFile out;
    // A copy of an image entry is found again by its name; its temporary file means nothing
    // to another run.
    out.host = f.image ? std::string() : f.host;
    out.name = f.name;
    out.writable = f.writable;
    const long at = f.fp ? std::ftell(f.fp) : 0;
    out.position = at > 0 ? int64_t(at) : 0;
    out.from_image = f.image != nullptr;
    return out;
}

// Values a sound state cannot hold: an interrupt level past the highest; a handle or lock number
// 0, one the counter has not handed out yet (the next Open would land on it), the number of
// Input or Output, or one number for both a file and a lock; a counter that has run round; a
// file offset no file can have.
bool sound(const Hle& h, const std::map<uint32_t, StoredFile>& files) {
    if (h.int_level < 0 || h.int_level > kMaxIntLevel) return false;
    // A counter this high has run round or soon will, and new handles would land on open ones.
    if (h.next_handle == 0 || h.next_handle > Ser::kMaxCount) return false;
    auto bad_number = [&h](uint32_t n) {
        return n == 0 || n >= h.next_handle || n == Hle::kInputHandle || n == Hle::kOutputHandle;
    };
    for (const auto& [handle, f] : files)
        if (bad_number(handle) || h.locks.count(handle) || f.position < 0 || f.position > kMaxFileOffset) return false;
    for (const auto& entry : h.locks)
        if (bad_number(entry.first)) return false;
    return true;
}

// Outcome of reopening one stored file.
enum class Reopen { ok, shortened, failing };

// Opens a restored file's host stream again at its stored offset. Writable files only inside the
// save folder, where dos itself writes; read-only ones there, in the data folder of an unpacked
// install, or from the disk image; both with their links followed, as dos checks them. Anything
// else, or a file that is gone, keeps its handle without a stream: dos then answers its reads,
// writes and seeks with failures. A file now shorter than its offset is taken up at its end:
// the game's own files are no part of a state, and a game may well have cut one since.
Reopen reopen(Hle& h, const StoredFile& s, Hle::File& f) {
    const Machine& m = h.machine;
    f.host = s.host;
    f.name = s.name;
    f.writable = s.writable;
    f.fp = nullptr;
    const bool allowed = !s.host.empty() && h.host_allowed(s.host, s.writable);
    // A version-1 state names an image file by its temporary copy; the image itself serves it.
    const bool image = !s.writable && m.disk_has(s.name) && (s.from_image || !allowed);
    if (s.from_image && !image) return Reopen::failing;
    if (image) {
        auto bytes = std::make_unique<std::vector<uint8_t>>(m.disk_read(s.name));
        const uint32_t size = uint32_t(bytes->size());
        const int64_t at = std::min<int64_t>(s.position, size);
        if (bytes->empty()) bytes->push_back(0);
        std::string temp;
        FILE* fp = open_memory_read(bytes->data(), size, s.name, &temp);
        if (!fp) return Reopen::failing;
        std::fseek(fp, long(at), SEEK_SET);
        f.fp = fp;
        f.host = temp;
        f.image = std::move(bytes);
        return at < s.position ? Reopen::shortened : Reopen::ok;
    }
    if (!allowed) return Reopen::failing;
    std::error_code ec;
    // Only a regular file has a size; a pipe or device in its place would block the load.
    const uintmax_t size = fs::file_size(s.host, ec);
    if (ec) return Reopen::failing;
    const int64_t at = std::min<int64_t>(s.position, int64_t(std::min<uintmax_t>(size, kMaxFileOffset)));
    FILE* fp = std::fopen(s.host.c_str(), s.writable ? "r+b" : "rb");
    if (!fp) return Reopen::failing;
    if (std::fseek(fp, long(at), SEEK_SET) != 0) {
        std::fclose(fp);
        return Reopen::failing;
    }
    f.fp = fp;
    return at < s.position ? Reopen::shortened : Reopen::ok;
}

// A lock goes back only onto what dos itself could have locked: an entry of the disk image, or a
// host path inside the save folder or the data folder of an unpacked install, links followed.
// Any other keeps its number with no path, which nothing can examine.
std::string restored_lock(const Hle& h, const std::string& path) {
    if (path.rfind("adf:", 0) == 0) return path;
    return !path.empty() && h.host_allowed(path, false) ? path : std::string();
}

}  // namespace

void Hle::ser(Ser& s) {
    std::map<uint32_t, StoredFile> stored_files;
    if (!s.loading) {
        for (const auto& [handle, f] : files) stored_files[handle] = stored(f);
        fields(*this, s, stored_files);
        return;
    }
    // Reading replaces the whole emulation state, the open files included.
    for (auto& entry : files)
        if (entry.second.fp) std::fclose(entry.second.fp);
    files.clear();
    fields(*this, s, stored_files);
    if (s.ok && !sound(*this, stored_files)) s.ok = false;
    if (!s.ok) return;
    shortened.clear();
    for (const auto& [handle, sf] : stored_files)
        if (reopen(*this, sf, files[handle]) == Reopen::shortened) shortened.push_back(sf.name);
    for (auto& entry : locks) entry.second = restored_lock(*this, entry.second);
}

}  // namespace amiga
