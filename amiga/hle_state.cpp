// The operating-system emulation's share of a save state: every member but the machine link, in
// declaration order, listed once for both directions. A load reads into a scratch emulation,
// which the machine takes over only when the whole block is sound and the state's files are open
// again, so a damaged state leaves the running emulation as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "amiga/adf.h"
#include "amiga/dos_names.h"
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

// Each string is held to what a run keeps in it where its length is read, before anything is made
// of it: a host path to what the host's calls take, an Amiga name to what dos reads from the game.
void ser_fields(Ser& s, Hle::SavedFile& f) {
    s.io(bounded(f.host, Hle::kMaxHostPath, "bytes in an open file's host path"),
         bounded(f.name, Hle::kMaxNameLength, "bytes in an open file's name"), f.writable, f.position);
    if (s.version >= 2) s.io(f.from_image);
    if (s.version >= 4) s.io(f.size);
    // An older state knows no size: a file shorter than its offset is one cut since.
    else if (s.loading) f.size = f.position;
    if (s.version >= 5) s.io(f.from_data);
}
constexpr uint32_t ser_least_bytes(const Hle::SavedFile*) { return 4 + 4 + 1 + 8; }

namespace {

// Interrupt levels run 1..7; 0 is none.
constexpr int32_t kMaxIntLevel = 7;
// Status lines quote this much of a name at most.
constexpr size_t kQuoteMax = 60;

// The block in file order; the open files go through their stored form. Every list and string is
// held to what a run may hold of it where its count is read, before an entry is made.
void fields(Hle& h, Ser& s, std::map<uint32_t, Hle::SavedFile>& files) {
    s.io(h.return_stub, h.exit_stub, h.low_next, h.bases, h.process, h.input_task, h.cli, h.sig_alloc, h.sig_recvd,
         h.disable_count, h.forbid_count, h.int_level);
    for (size_t bit = 0; bit < std::size(h.servers); ++bit)
        s.io(bounded(h.servers[bit], Hle::kMaxServers, "servers of interrupt " + std::to_string(bit)));
    s.io(h.int_vectors, bounded(h.kbd_reads, Hle::kMaxReads, "keyboard reads"),
         bounded(h.gameport_reads, Hle::kMaxReads, "gameport reads"),
         bounded(h.key_queue, Hle::kKeyQueueMax, "key events"),
         bounded(h.fire_queue, Hle::kFireQueueMax, "fire-button changes"),
         bounded(h.timer_reqs, Hle::kMaxTimerReqs, "timer requests"), h.key_matrix, h.qualifiers, h.controller_type,
         bounded(h.input_handlers, Hle::kMaxHandlers, "input handlers"), h.current_view,
         bounded(h.copper_lists, Hle::kMaxCopperLists, "copper lists"),
         bounded(h.color_moves, Hle::kMaxColorMoveLists, "ViewPorts with colour moves",
                 {uint32_t(Hle::kMaxColorMoves), "colour moves of one ViewPort"}),
         bounded(files, Hle::kMaxOpenFiles, "open files"),
         bounded(h.locks, Hle::kMaxLocks, "locks", {Hle::kMaxHostPath, "bytes in a lock's path"}));
    if (s.version >= 5) s.io(bounded(h.data_locks, Hle::kMaxLocks, "locks on the data folder"));
    s.io(h.next_handle, h.io_err);
    if (s.version >= 2) s.io(h.resume_pc, h.resume_value);
}

// An entry that a list holds twice, if any.
std::optional<uint32_t> repeated(std::vector<uint32_t> list) {
    std::sort(list.begin(), list.end());
    const auto at = std::adjacent_find(list.begin(), list.end());
    return at == list.end() ? std::nullopt : std::optional<uint32_t>(*at);
}

std::string address(uint32_t a) {
    char text[16];
    std::snprintf(text, sizeof text, "%06x", a);
    return text;
}

Hle::SavedFile stored(const Hle::File& f) {
    Hle::SavedFile out;
    // A copy of an image entry is found again by its name.
    out.host = f.image ? std::string() : f.host;
    out.name = f.name;
    out.writable = f.writable;
    const long at = f.fp ? std::ftell(f.fp) : 0;
    out.position = at > 0 ? int64_t(at) : 0;
    out.from_image = f.image != nullptr;
    out.size = f.content_size();
    out.from_data = f.home == Hle::Home::data;
    return out;
}

static_assert(Hle::kHandleEnd == Ser::kMaxCount, "handle numbers stay within what a state may count");

// Why the device queues of the block hold a request twice, as the status of a save (`saving`) or
// a load says it; empty when they do not: a request is pending once, on one device.
std::string pending_twice(const Hle& h, bool saving) {
    std::vector<uint32_t> pending(h.kbd_reads.begin(), h.kbd_reads.end());
    pending.insert(pending.end(), h.gameport_reads.begin(), h.gameport_reads.end());
    for (const Hle::TimerReq& t : h.timer_reqs) pending.push_back(t.req);
    const std::optional<uint32_t> twice = repeated(std::move(pending));
    if (!twice) return {};
    return std::string(saving ? "the running machine" : "the state") + " holds the request at " + address(*twice) +
           " pending twice, which a run holds once";
}

// Why the block cannot be a state, as the status of a save (`saving`) or a load says it; empty
// when it can (its lists are held to their bounds as they are read and written). Values a state
// cannot hold: an interrupt level past the highest; a handle or lock number 0, one past those the
// counter hands out, the number of Input or Output, or one number for both a file and a lock; a
// counter past its end; a file position past what a Seek can answer, a file size below 0, or a
// file or lock on one of the player's state files (by its name; for a save, also by where its
// path leads: a load takes a path that leads to one now for a file that did not come back, since
// the player may have made it so). The counter may well lie below numbers in use, once it has
// started again: it passes over them. A load says no more than that its file is damaged.
std::string state_refusal(const Hle& h, const std::map<uint32_t, Hle::SavedFile>& files, bool saving) {
    auto bad = [saving](const std::string& what) {
        return saving ? "the running machine holds values a state cannot keep (" + what + ")"
                      : std::string("damaged state file");
    };
    if (h.int_level < 0 || h.int_level > kMaxIntLevel) return bad("interrupt level " + std::to_string(h.int_level));
    if (h.next_handle == 0 || h.next_handle > Hle::kHandleEnd) return bad("the dos handle counter");
    auto bad_number = [](uint32_t n) {
        return n == 0 || n >= Hle::kHandleEnd || n == Hle::kInputHandle || n == Hle::kOutputHandle;
    };
    for (const auto& [handle, f] : files) {
        if (bad_number(handle)) return bad("file handle " + std::to_string(handle));
        if (h.locks.count(handle)) return bad("a file and a lock both numbered " + std::to_string(handle));
        if (f.position < 0 || f.position > Hle::kMaxFilePosition)
            return saving ? quoted_name(f.name) + " is at a position past 2 GiB" : bad("a file position");
        if (f.size < 0) return bad("a file size");
    }
    for (const auto& entry : h.locks)
        if (bad_number(entry.first)) return bad("lock number " + std::to_string(entry.first));
    for (uint32_t lock : h.data_locks)
        if (!h.locks.count(lock)) return bad("a data-folder mark on no lock (" + std::to_string(lock) + ")");
    // dos opens and locks none of the player's state files, by their names or by what a name
    // reaches: a state that holds one is none the game made.
    FolderView view(h.machine);
    std::vector<std::string> comps;
    for (const auto& [handle, f] : files) {
        if (f.from_data && (f.writable || f.from_image)) return bad("file handle " + std::to_string(handle));
        if ((split_name(f.name, comps) && names_state_file(comps)) || (saving && !f.from_image && view.on_slot(f.host)))
            return bad("file handle " + std::to_string(handle) + " on a state file");
    }
    if (saving)
        for (const auto& [number, path] : h.locks)
            if (!on_image(path) && view.on_slot(path))
                return bad("lock " + std::to_string(number) + " on a state file");
    return {};
}

// A host path of a state older than its folders in the spelling of the folder it lies in at the
// time of the load: the saving run may have named the same folder otherwise (through a link,
// relative or absolute), and paths are compared in one spelling. The shortest leading part of
// the path that is the folder `base` now, as the host resolves it, is replaced by base; a path
// with none stays. Each leading part is reached from the one before through a descriptor, so the
// walk costs one step a component however long the path.
std::string rebased(const std::string& path, const fs::path& base) {
    const std::optional<FileId> folder = file_id(base.string());
    if (path.empty() || !folder) return path;
    const fs::path p = fs::path(path).lexically_normal();
    int at = ::open(p.is_absolute() ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (auto c = p.begin(); c != p.end() && at >= 0; ++c) {
        // The walk starts at the root; an empty last component names the folder before it. Where
        // a part cannot be reached, no longer one can: a normal path goes back up only at its start.
        if (!c->empty() && !(c == p.begin() && p.is_absolute())) {
            const int next = ::openat(at, c->c_str(), O_PATH | O_CLOEXEC);
            ::close(at);
            if ((at = next) < 0) break;
        }
        struct stat st {};
        if (::fstat(at, &st) != 0 || FileId{st.st_dev, st.st_ino} != *folder) continue;
        ::close(at);
        fs::path out = base;
        for (auto rest = std::next(c); rest != p.end(); ++rest)
            if (!rest->empty()) out /= *rest;
        return out.string();
    }
    if (at >= 0) ::close(at);
    return path;
}

// The part of `path` below the folder `folder`, both as one run named them, by their text alone:
// "." for the folder itself, none for a path below no such folder.
std::optional<fs::path> below(const std::string& path, const std::string& folder) {
    if (path.empty() || folder.empty()) return std::nullopt;
    fs::path rel = fs::path(path).lexically_normal().lexically_relative(fs::path(folder).lexically_normal());
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    return rel;
}

// Where an entry of a state lies under this run's folders: its path below the folder it lay in
// at saving (`then`), looked up as dos looks up a game's name under this run's folder of that
// kind (`data`), in the letter case of the entries there. Empty where the path lies below no
// such folder or this run has none; `error` receives the host's errno where a step of the lookup
// cannot tell.
std::string found_again(FolderView& view, const std::string& path, const std::string& then, bool data, int& error) {
    const std::optional<fs::path> rel = below(path, then);
    std::vector<std::string> comps;
    // Taken apart as a name of the game is, so that nothing read from the file leaves the folder.
    if (!rel || (*rel != "." && !split_name(":" + rel->string(), comps))) return {};
    const Fence* fence = data ? view.data() : &view.save();
    if (!fence) return {};
    const Lookup l = view.resolve(*fence, comps);
    error = l.error;
    return l.path;
}

// Whether the entry a restored lock is on is there: the disk image's, or a host path's (one that
// cannot be told is not said to be gone).
bool lock_there(const Machine& m, const std::string& path) {
    if (on_image(path)) {
        const std::string name = image_name(path);
        return m.adf && (m.disk_has(name) || m.adf->is_dir(name));
    }
    if (path.empty()) return false;
    const Probe at = probe(path, true);
    return at.there || at.error;
}

// Where a restored file is taken up: at its saved offset, or at its end when it is now shorter
// than what the handle read at saving and the offset lies past that end (`cut`).
int64_t taken_up_at(const Hle::SavedFile& s, int64_t size_now, bool& cut) {
    cut = size_now < s.size && s.position > size_now;
    return cut ? size_now : s.position;
}

// Outcome of reopening one stored file: open (at its offset, or at its end when it is now
// shorter), gone (nothing dos could open is there any more) or failing with errno `error`.
struct Reopened {
    enum { open, shortened, gone, failing } what = open;
    int error = 0;
};

Reopened failing(int error) { return {Reopened::failing, error ? error : EIO}; }

// Opens a restored file's host stream again at its stored offset. Writable files only inside the
// save folder, where dos itself writes; read-only ones there, in the data folder of an unpacked
// install, or from the disk image; both with their links followed, as dos checks them. A
// read-only one that took its name from the disk or the data folder reads the save folder's file
// once the run has one, as every handle of a name does. Anything else, or a file that is gone,
// keeps its handle without a stream: dos then answers its reads, writes and seeks with failures.
// A file now shorter than it was is taken up at its end when the offset lies past it: the game's
// own files are no part of a state, and a game may well have cut one since.
Reopened reopen(Hle& h, const Hle::SavedFile& s, Hle::File& f, FolderView& view) {
    const Machine& m = h.machine;
    f.host = s.host;
    f.name = s.name;
    f.writable = s.writable;
    f.fp = nullptr;
    // Only a file that lies in the save folder is written in place there.
    f.home = s.from_image                                                   ? Hle::Home::image
             : s.from_data || (!s.writable && !view.in_save_folder(s.host)) ? Hle::Home::data
                                                                            : Hle::Home::save;
    struct stat st {};
    // A loop of links is no file that is gone: the load says why it cannot go on.
    if (!s.host.empty() && !s.from_image && ::stat(s.host.c_str(), &st) != 0 && errno == ELOOP) return failing(ELOOP);
    const bool allowed = !s.host.empty() && h.host_allowed(s.host, s.writable, view);
    // A version-1 state names an image file by its temporary copy; the image itself serves it.
    bool image = !s.writable && m.disk_has(s.name) && !(m.adf && m.adf->is_dir(s.name)) && (s.from_image || !allowed);
    if (s.from_image && !image) return {Reopened::gone};
    std::string path = allowed ? s.host : std::string();
    // Moved onto the save folder's file, a handle keeps its offset there as a live one does.
    bool moved = false;
    if (!s.writable && (image || (allowed && f.home == Hle::Home::data))) {
        const Hle::Found own = h.host_path(s.name, view);
        // A save folder that cannot tell whether it has the name lets no other copy stand in; a
        // name it keeps from the game it has not.
        if (own.error && own.error != ENOENT) return failing(own.error);
        if (!own.path.empty() && own.home == Hle::Home::save) {
            path = own.path;
            image = false;
            moved = true;
            f.home = Hle::Home::save;
        }
    }
    bool cut = false;
    if (image) {
        std::shared_ptr<Hle::ImageCopy> copy;
        FILE* fp = h.open_image(s.name, copy);
        if (!fp) return failing(errno);
        const int64_t at = taken_up_at(s, int64_t(copy->bytes.size()), cut);
        std::fseek(fp, long(at), SEEK_SET);
        f.fp = fp;
        f.host.clear();
        f.image = std::move(copy);
        f.home = Hle::Home::image;
        return {cut ? Reopened::shortened : Reopened::open};
    }
    if (path.empty()) return {Reopened::gone};
    if (::stat(path.c_str(), &st) != 0) return no_entry(errno) ? Reopened{Reopened::gone} : failing(errno);
    // Only a regular file is one of the game's; a pipe or device in its place would block the load.
    if (!S_ISREG(st.st_mode)) return {Reopened::gone};
    const int64_t at = moved ? s.position : taken_up_at(s, int64_t(st.st_size), cut);
    FILE* fp = std::fopen(path.c_str(), s.writable ? "r+b" : "rb");
    if (!fp) return errno == ENOENT ? Reopened{Reopened::gone} : failing(errno);
    if (std::fseek(fp, long(at), SEEK_SET) != 0) {
        const int e = errno;
        std::fclose(fp);
        return failing(e);
    }
    f.fp = fp;
    f.host = path;
    f.id = file_id(fp);
    return {cut ? Reopened::shortened : Reopened::open};
}

// A lock goes back only onto what dos itself could have locked: an entry of the disk image, or a
// host path inside the save folder or the data folder of an unpacked install, links followed.
// Any other keeps its number with no path, which nothing can examine.
std::string restored_lock(const Hle& h, const std::string& path, FolderView& view) {
    if (on_image(path)) return path;
    return !path.empty() && h.host_allowed(path, false, view) ? path : std::string();
}

}  // namespace

std::string quoted_name(const std::string& name) {
    std::string out;
    for (char c : name.substr(0, kQuoteMax)) out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    if (name.size() > kQuoteMax) out += "...";
    return out;
}

void Hle::ser(Ser& s) {
    refusal.clear();
    if (!s.loading) {
        std::map<uint32_t, SavedFile> saved;
        for (const auto& [handle, f] : files) saved[handle] = stored(f);
        fields(*this, s, saved);
        // What a load would refuse is no state. A count past its bound has said so in `s.why`.
        if (s.ok) refusal = pending_twice(*this, true);
        if (s.ok && refusal.empty()) refusal = state_refusal(*this, saved, true);
        if (!refusal.empty()) s.ok = false;
        return;
    }
    // Reading replaces the whole emulation state, the open files included; they are opened
    // again by reopen_files.
    close_files();
    to_reopen.clear();
    fields(*this, s, to_reopen);
    // Lists and strings past what a run holds were refused as their counts were read (`s.why`
    // says so), before any of their paths is looked up on the host.
    if (s.ok) refusal = pending_twice(*this, false);
    if (!s.ok || !refusal.empty()) {
        s.ok = false;
        return;
    }
    const Machine& m = machine;
    FolderView view(m);
    // An older state does not say which files and locks are the data folder's: their paths tell.
    if (s.version < 5) {
        auto in_data = [&view](const std::string& path) {
            return !path.empty() && view.where(path) == FolderView::Where::data;
        };
        for (auto& [handle, f] : to_reopen) f.from_data = !f.writable && !f.from_image && in_data(f.host);
        for (const auto& [number, path] : locks)
            if (!on_image(path) && in_data(path)) data_locks.insert(number);
    }
    // Paths in the spelling of today's folders, so that they compare with the run's own: found by
    // their names below the folders they lay in, which the player may have renamed or moved
    // since; in a state that does not know those folders, by the folders they lead through.
    const Folders now = folders();
    int error = 0;
    std::string failing;
    auto today = [&](const std::string& path, bool data, const std::string& name) {
        if (s.version < 6) return rebased(path, data ? now.data : now.save);
        int e = 0;
        std::string out = found_again(view, path, data ? saved_folders.data : saved_folders.save, data, e);
        if (e && !error) {
            error = e;
            failing = name;
        }
        return out;
    };
    for (auto& [handle, f] : to_reopen)
        if (!f.from_image) f.host = today(f.host, f.from_data, f.name);
    lock_names.clear();
    for (auto& [number, path] : locks) {
        std::string& shown = lock_names[number];
        if (on_image(path)) {
            shown = image_name(path);
        } else {
            // Shown by its name below its folder, as the game named it; by its path in a state
            // older than its folders.
            const bool data = data_locks.count(number) != 0;
            const std::optional<fs::path> rel = below(path, data ? saved_folders.data : saved_folders.save);
            shown = rel && *rel != "." ? rel->string() : path;
            path = today(path, data, shown);
        }
        path = restored_lock(*this, path, view);
    }
    // A lookup that cannot tell whether an entry is there lets nothing else stand in for it.
    if (error) {
        refusal = "cannot reopen " + quoted_name(failing) + " (" + std::strerror(error) + ")";
        s.ok = false;
        return;
    }
    // Judged in today's spelling of the folders, which a path leads into the state files by.
    refusal = state_refusal(*this, to_reopen, false);
    if (!refusal.empty()) s.ok = false;
}

Hle::Folders Hle::folders() const {
    const Machine& m = machine;
    return {save_base(m).string(), m.from_image ? std::string() : m.data_path};
}

bool Hle::reopen_files(std::string& name, std::string& cause) {
    shortened.clear();
    lost.clear();
    FolderView view(machine);
    for (const auto& [handle, saved] : to_reopen) {
        const Reopened r = reopen(*this, saved, files[handle], view);
        if (r.what == Reopened::shortened) shortened.push_back(saved.name);
        if (r.what == Reopened::gone) lost.push_back(saved.name);
        if (r.what != Reopened::failing) continue;
        name = saved.name;
        cause = std::strerror(r.error);
        close_files();
        return false;
    }
    // A lock on the disk's entry or the data folder's file of a name goes onto the save folder's
    // file once the save folder has the name, as the handles of the name do.
    for (auto& [number, path] : locks) {
        const std::string stands_for = lock_name(number, path, view);
        if (stands_for.empty()) continue;
        const Found own = host_path(stands_for, view);
        // A save folder that cannot tell whether it has the name lets no other copy stand in.
        if (own.error && own.error != ENOENT) {
            name = stands_for;
            cause = std::strerror(own.error);
            close_files();
            return false;
        }
        if (own.path.empty() || own.home != Home::save) continue;
        path = own.path;
        data_locks.erase(number);
    }
    for (const auto& [number, path] : locks)
        if (!lock_there(machine, path)) lost.push_back(lock_names[number]);
    to_reopen.clear();
    lock_names.clear();
    return true;
}

void Hle::close_files() {
    for (auto& entry : files)
        if (entry.second.fp) std::fclose(entry.second.fp);
    files.clear();
}

}  // namespace amiga
