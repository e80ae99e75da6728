// The operating-system emulation's share of a save state: every member but the machine link, in
// declaration order. Reading builds a complete scratch copy first and takes it over only when the
// whole block is sound, so a damaged state leaves the running emulation as it was.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "amiga/hle.h"
#include "amiga/machine.h"
#include "amiga/ser.h"

namespace amiga {

namespace fs = std::filesystem;

namespace {

// Interrupt levels run 1..7; 0 is none.
constexpr int32_t kMaxIntLevel = 7;
// Least number of file bytes one stored element takes, so counts can be checked before use.
constexpr uint32_t kKeyEvBytes = 4;
constexpr uint32_t kTimerReqBytes = 16;
constexpr uint32_t kColorMovesEntryBytes = 8;
constexpr uint32_t kFileEntryBytes = 4 + 4 + 4 + 1 + 8;
constexpr uint32_t kLockEntryBytes = 8;

// The block in file order. `positions` receives each file's stored offset when reading; the host
// streams themselves are the caller's business.
void fields(Hle& h, Ser& s, std::map<uint32_t, int64_t>* positions) {
    s.pod(h.return_stub);
    s.pod(h.exit_stub);
    s.pod(h.low_next);
    s.bytes(h.bases, uint32_t(sizeof h.bases));
    s.pod(h.process);
    s.pod(h.input_task);
    s.pod(h.cli);
    s.pod(h.sig_alloc);
    s.pod(h.sig_recvd);
    s.pod(h.disable_count);
    s.pod(h.forbid_count);
    s.pod(h.int_level);
    for (auto& list : h.servers) s.vec(list);
    s.bytes(h.int_vectors, uint32_t(sizeof h.int_vectors));
    s.dq(h.kbd_reads);
    s.dq(h.gameport_reads);

    uint32_t n = s.count(uint32_t(h.key_queue.size()), kKeyEvBytes);
    if (s.loading) {
        h.key_queue.clear();
        for (uint32_t i = 0; i < n; ++i) {
            Hle::KeyEv e;
            s.pod(e.code);
            s.flag(e.down);
            s.pod(e.qualifiers);
            h.key_queue.push_back(e);
        }
    } else {
        for (Hle::KeyEv& e : h.key_queue) {
            s.pod(e.code);
            s.flag(e.down);
            s.pod(e.qualifiers);
        }
    }

    n = s.count(uint32_t(h.fire_queue.size()), 1);
    if (s.loading) {
        h.fire_queue.clear();
        for (uint32_t i = 0; i < n; ++i) {
            bool down = false;
            s.flag(down);
            h.fire_queue.push_back(down);
        }
    } else {
        for (bool down : h.fire_queue) s.flag(down);
    }

    n = s.count(uint32_t(h.timer_reqs.size()), kTimerReqBytes);
    if (s.loading) h.timer_reqs.assign(n, Hle::TimerReq{});
    for (Hle::TimerReq& t : h.timer_reqs) {
        // Four bytes of no meaning keep the deadline on an 8-byte boundary; always written as 0.
        uint32_t unused = 0;
        s.pod(t.req);
        s.pod(unused);
        s.pod(t.deadline);
    }

    s.bytes(h.key_matrix, uint32_t(sizeof h.key_matrix));
    s.pod(h.qualifiers);
    s.pod(h.controller_type);
    s.vec(h.input_handlers);
    s.pod(h.current_view);

    n = s.count(uint32_t(h.copper_lists.size()), 4);
    if (s.loading) {
        h.copper_lists.clear();
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t block = 0;
            s.pod(block);
            h.copper_lists.insert(block);
        }
    } else {
        for (uint32_t block : h.copper_lists) s.pod(block);
    }

    n = s.count(uint32_t(h.color_moves.size()), kColorMovesEntryBytes);
    if (s.loading) {
        h.color_moves.clear();
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t key = 0;
            std::vector<uint32_t> moves;
            s.pod(key);
            s.vec(moves);
            h.color_moves[key] = std::move(moves);
        }
    } else {
        for (auto& [key, moves] : h.color_moves) {
            uint32_t k = key;
            s.pod(k);
            s.vec(moves);
        }
    }

    n = s.count(uint32_t(h.files.size()), kFileEntryBytes);
    if (s.loading) {
        h.files.clear();
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t handle = 0;
            Hle::File f;
            int64_t position = 0;
            s.pod(handle);
            s.str(f.host);
            s.str(f.name);
            s.flag(f.writable);
            s.pod(position);
            h.files[handle] = std::move(f);
            (*positions)[handle] = position;
        }
    } else {
        for (auto& [handle, f] : h.files) {
            uint32_t k = handle;
            const long at = f.fp ? std::ftell(f.fp) : 0;
            int64_t position = at > 0 ? int64_t(at) : 0;
            s.pod(k);
            s.str(f.host);
            s.str(f.name);
            s.flag(f.writable);
            s.pod(position);
        }
    }

    n = s.count(uint32_t(h.locks.size()), kLockEntryBytes);
    if (s.loading) {
        h.locks.clear();
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t id = 0;
            std::string path;
            s.pod(id);
            s.str(path);
            h.locks[id] = std::move(path);
        }
    } else {
        for (auto& [id, path] : h.locks) {
            uint32_t k = id;
            s.pod(k);
            s.str(path);
        }
    }

    s.pod(h.next_handle);
    s.pod(h.io_err);
}

// Values a sound state cannot hold: an interrupt level past the highest, a handle or lock number
// the counter has not handed out yet (the next Open would land on it), a negative file offset.
bool sound(const Hle& h, const std::map<uint32_t, int64_t>& positions) {
    if (h.int_level < 0 || h.int_level > kMaxIntLevel) return false;
    for (const auto& entry : h.files)
        if (entry.first == 0 || entry.first >= h.next_handle) return false;
    for (const auto& entry : h.locks)
        if (entry.first == 0 || entry.first >= h.next_handle) return false;
    for (const auto& entry : positions)
        if (entry.second < 0) return false;
    return true;
}

// A writable file is only ever reopened inside the save folder, where dos itself writes: a state
// file must not be able to aim the game's writes at any other host file.
bool inside_save_folder(const Machine& m, const std::string& host) {
    const fs::path base = (m.save_dir.empty() ? fs::path(".") : fs::path(m.save_dir)).lexically_normal();
    const fs::path rel = fs::path(host).lexically_normal().lexically_relative(base);
    return !host.empty() && !rel.empty() && *rel.begin() != ".." && rel != ".";
}

// Opens a restored file's host stream again at its stored offset. One that cannot be reopened
// keeps its handle without a stream: dos then answers its reads, writes and seeks with failures.
void reopen(const Machine& m, Hle::File& f, int64_t position) {
    f.fp = nullptr;
    if (f.host.empty() || (f.writable && !inside_save_folder(m, f.host))) return;
    FILE* fp = std::fopen(f.host.c_str(), f.writable ? "r+b" : "rb");
    if (!fp) return;
    if (std::fseek(fp, long(position), SEEK_SET) != 0) {
        std::fclose(fp);
        return;
    }
    f.fp = fp;
}

}  // namespace

void Hle::ser(Ser& s) {
    if (!s.loading) {
        fields(*this, s, nullptr);
        return;
    }
    Hle scratch(machine);
    std::map<uint32_t, int64_t> positions;
    fields(scratch, s, &positions);
    if (s.ok && !sound(scratch, positions)) s.ok = false;
    if (!s.ok) return;

    // Reopened before the running files are closed, so a file both states share stays reachable.
    for (auto& [handle, f] : scratch.files) reopen(machine, f, positions[handle]);
    for (auto& entry : files)
        if (entry.second.fp) std::fclose(entry.second.fp);
    files.clear();

    return_stub = scratch.return_stub;
    exit_stub = scratch.exit_stub;
    low_next = scratch.low_next;
    std::copy(std::begin(scratch.bases), std::end(scratch.bases), bases);
    process = scratch.process;
    input_task = scratch.input_task;
    cli = scratch.cli;
    sig_alloc = scratch.sig_alloc;
    sig_recvd = scratch.sig_recvd;
    disable_count = scratch.disable_count;
    forbid_count = scratch.forbid_count;
    int_level = scratch.int_level;
    for (int i = 0; i < 16; ++i) servers[i] = std::move(scratch.servers[i]);
    std::copy(std::begin(scratch.int_vectors), std::end(scratch.int_vectors), int_vectors);
    kbd_reads = std::move(scratch.kbd_reads);
    gameport_reads = std::move(scratch.gameport_reads);
    key_queue = std::move(scratch.key_queue);
    fire_queue = std::move(scratch.fire_queue);
    timer_reqs = std::move(scratch.timer_reqs);
    std::copy(std::begin(scratch.key_matrix), std::end(scratch.key_matrix), key_matrix);
    qualifiers = scratch.qualifiers;
    controller_type = scratch.controller_type;
    input_handlers = std::move(scratch.input_handlers);
    current_view = scratch.current_view;
    copper_lists = std::move(scratch.copper_lists);
    color_moves = std::move(scratch.color_moves);
    files.swap(scratch.files);
    locks = std::move(scratch.locks);
    next_handle = scratch.next_handle;
    io_err = scratch.io_err;
}

}  // namespace amiga
