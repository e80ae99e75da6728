#include "amiga/folder_listings.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>

#include "amiga/entry_at.h"
#include "amiga/host_entries.h"

namespace amiga {

namespace {

// What the kernel sees of a folder's changes on a file system of its kind.
enum class Told : uint8_t {
    // not every change: a FUSE driver's, a network file system's (the changes of another machine
    // or of the driver's own source never pass this kernel), or a kind not known here
    not_all,
    // every change, by the names the folder lists
    exactly,
    // every change, but a name in it may not be the one the folder lists: a disk that folds letter
    // case or changes the names it stores (FAT drops trailing dots)
    not_by_name,
};

Told told(uint32_t kind) {
    switch (kind) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x9123683E:  // btrfs
    case 0x58465342:  // XFS
    case 0xF2F52010:  // F2FS
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0x794C7630:  // overlay, of the changes made through it
    case 0x52654973:  // ReiserFS
    case 0x3434:      // NILFS
    case 0xCA451A4E:  // bcachefs
        return Told::exactly;
    case 0x4D44:      // FAT
    case 0x2011BAB0:  // exFAT, the kernel's
    case 0x7366746E:  // NTFS, ntfs3
    case 0x5346544E:  // NTFS, the older driver
    case 0x482B:      // HFS+
    case 0x4244:      // HFS
    case 0x3153464A:  // JFS
    case 0x2FC12FC1:  // ZFS, whose datasets may find names ignoring case
    case 0x15013346:  // UDF
    case 0x9660:      // ISO 9660
        return Told::not_by_name;
    default: return Told::not_all;
    }
}

// The changes of a folder's entries that the kernel is asked for, and those of the folder itself
// (it goes, moves or its disk is unmounted: the kernel adds those two).
// A change of the folder's own mode, owner or access list comes as IN_ATTRIB without a name: a
// folder that may no longer be listed is no longer listed. (With a name it is an entry's own,
// which changes no name.)
constexpr uint32_t kEntryChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kWatched = kEntryChanges | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// What an entry of a listing takes in memory, about: its name twice (the key and the spelling)
// with the nodes and strings that hold them.
size_t entry_bytes(std::string_view name) { return 192 + 2 * name.size(); }

// Whether listing a folder of `entries` names afresh costs less than looking at `removals` names
// in it one by one: a look (one fstatat) costs about what listing four entries does (more where
// the name has left the kernel's cache, as one renamed away has, less where it is there), and a
// listing's calls besides its entries (the open, the watch, the flags) about what eight looks do.
bool listing_costs_less(size_t removals, size_t entries) { return removals > 8 + entries / 4; }

}  // namespace

// The folders whose entries one read of the queue asks after, each opened once for that read and
// taken only as the folder its listing is of: a path may name another folder by then (one
// above it moved, a mount over it), whose entries say nothing of the listed one.
class FolderCache::Looks {
public:
    Looks() = default;
    ~Looks() {
        for (const auto& entry : fds_)
            if (entry.second >= 0) ::close(entry.second);
    }
    Looks(const Looks&) = delete;
    Looks& operator=(const Looks&) = delete;
    // Whether `folder` (the folder `id`) holds an entry of the exact name `name` now: 1 it does,
    // 0 it does not, -1 where that cannot be told.
    int there(const std::string& folder, const FileId& id, std::string_view name) {
        auto it = fds_.find(folder);
        if (it == fds_.end()) {
            int fd = ::open(folder.empty() ? "/" : folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0 && !is_entry(fd, id)) {
                ::close(fd);
                fd = -1;
            }
            it = fds_.emplace(folder, fd).first;
        }
        if (it->second < 0) return -1;
        struct stat st {};
        if (::fstatat(it->second, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return 1;
        return no_entry(errno) ? 0 : -1;
    }

private:
    std::map<std::string, int> fds_;
};

namespace {

// Writes the change `mask` of the entry `name` into the listing `l` of `folder`; false where the
// listing afresh might not show it so (a spelling of a name that has others: where it falls among
// them in the host's order is the host's to say), or where what the folder holds cannot be told.
// A name of one spelling has no others to fall among: it is written in place.
bool write_change(const std::string& folder, FolderCache::Listing& l, uint32_t mask, std::string_view name,
                  size_t& bytes, FolderCache::Looks& looks) {
    const std::string key = listing_key(name);
    if (mask & (IN_CREATE | IN_MOVED_TO)) {
        std::vector<std::string>& spellings = l.names[key];
        // A spelling made again or moved onto may be listed in a new place (tmpfs, btrfs and XFS
        // list it so), and a new one falls wherever the host puts it.
        if (std::find(spellings.begin(), spellings.end(), name) != spellings.end()) return spellings.size() == 1;
        if (!spellings.empty()) return false;
        spellings.emplace_back(name);
        l.bytes += entry_bytes(name);
        bytes += entry_bytes(name);
        return true;
    }
    const auto it = l.names.find(key);
    if (it == l.names.end()) return true;
    std::vector<std::string>& spellings = it->second;
    const auto at = std::find(spellings.begin(), spellings.end(), name);
    if (at == spellings.end()) return false;
    // A name the kernel tells as gone may be there all the same: two names exchanged in one step
    // are told as each moved away and moved back, and a name removed may have been made again
    // since. What the folder holds now is what a fresh listing shows; one still there beside
    // other spellings of it may be there in a new place among them.
    const int there = looks.there(folder, l.id, name);
    if (there != 0) return there > 0 && spellings.size() == 1;
    spellings.erase(at);
    if (spellings.empty()) l.names.erase(it);
    l.bytes -= entry_bytes(name);
    bytes -= entry_bytes(name);
    return true;
}

}  // namespace

std::string listing_key(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

FolderCache::~FolderCache() {
    if (queue_ >= 0) ::close(queue_);
}

FolderCache::Listing* FolderCache::kept(const std::string& folder, const FileId& id) {
    const auto it = folders_.find(folder);
    if (it == folders_.end() || it->second.listing->id != id) return nullptr;
    it->second.order = next_++;
    return it->second.listing.get();
}

FolderCache::Watch FolderCache::watch(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return {};
    const Told t = told(uint32_t(fs.f_type));
    if (t == Told::not_all) return {};
    if (queue_ < 0) {
        queue_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        owner_ = ::getpid();
    }
    if (queue_ < 0) return {};
    // The folder open on `fd` itself, whatever its path names by now.
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const int w = ::inotify_add_watch(queue_, path, kWatched);
    if (w < 0) return {};
    int flags = 0;
    const bool folds = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL);
    return {w, t == Told::exactly && !folds};
}

void FolderCache::unwatch(int watch) {
    if (watch < 0 || watched_.count(watch)) return;
    ::inotify_rm_watch(queue_, watch);
}

void FolderCache::retire(std::unique_ptr<Listing> l) {
    if (readers_ > 0) retired_.push_back(std::move(l));
}

FolderCache::Listing* FolderCache::keep(const std::string& folder, const FileId& id, const Watch& w, Names names) {
    auto l = std::make_unique<Listing>();
    l->id = id;
    l->watch = w.watch;
    l->in_place = w.in_place;
    l->generation = ++generation_;
    l->names = std::move(names);
    for (const auto& entry : l->names)
        for (const std::string& name : entry.second) l->bytes += entry_bytes(name);
    Listing* out = l.get();
    drop(folder);
    if (w.watch < 0 || l->bytes > kMaxBytes) {
        unwatch(w.watch);
        retire(std::move(l));
        return out;
    }
    bytes_ += l->bytes;
    watched_[w.watch].push_back(folder);
    folders_[folder] = Kept{std::move(l), next_++};
    trim();
    return out;
}

// By value: a caller may name the folder by its own key in the map.
void FolderCache::drop(std::string folder) {
    const auto it = folders_.find(folder);
    if (it == folders_.end()) return;
    std::unique_ptr<Listing> l = std::move(it->second.listing);
    folders_.erase(it);
    bytes_ -= l->bytes;
    const auto w = watched_.find(l->watch);
    if (w != watched_.end()) {
        std::vector<std::string>& under = w->second;
        under.erase(std::remove(under.begin(), under.end(), folder), under.end());
        if (under.empty()) {
            watched_.erase(w);
            unwatch(l->watch);
        }
    }
    retire(std::move(l));
}

void FolderCache::drop_listings() {
    while (!folders_.empty()) drop(folders_.begin()->first);
}

void FolderCache::drop_all() {
    drop_listings();
    // Its watches go with it, and whatever it still queued.
    if (queue_ >= 0) ::close(queue_);
    queue_ = -1;
}

void FolderCache::trim() {
    while (!folders_.empty() && (folders_.size() > kMaxFolders || bytes_ > kMaxBytes)) {
        const auto least = std::min_element(folders_.begin(), folders_.end(), [](const auto& a, const auto& b) {
            return a.second.order < b.second.order;
        });
        drop(least->first);
    }
}

void FolderCache::changed(int watch, uint32_t mask, std::string_view name, bool in_place, Looks& looks) {
    const auto it = watched_.find(watch);
    if (it == watched_.end()) return;
    if ((mask & IN_ATTRIB) && !name.empty()) return;
    const std::vector<std::string> under = it->second;
    // The watch has gone with its folder or disk: the kernel holds it no more.
    if (mask & IN_IGNORED) watched_.erase(it);
    for (const std::string& folder : under) {
        const auto k = folders_.find(folder);
        if (k == folders_.end()) continue;
        Listing& l = *k->second.listing;
        const bool written = in_place && l.in_place && (mask & kEntryChanges) && !(mask & IN_IGNORED) &&
                             write_change(folder, l, mask, name, bytes_, looks);
        if (!written) {
            drop(folder);
            continue;
        }
        l.generation = ++generation_;
        // What the state files lead to is found again from what the folder holds now.
        l.slots.reset();
    }
}

void FolderCache::read_changes(bool in_place) {
    if (queue_ < 0) return;
    // All the queue holds, before any of it is written in: how many removals it tells of a folder
    // decides how they are judged.
    std::vector<char> queued;
    // Read in large pieces: each read of the kernel's costs besides the events it takes.
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(queue_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        // A queue that cannot be read tells nothing more.
        if (n <= 0) return drop_all();
        queued.insert(queued.end(), buf, buf + n);
    }
    if (queued.empty()) return;
    // Each event whole, its name padded to keep the next aligned as read.
    auto each = [&queued](const auto& take) {
        for (size_t at = 0; at < queued.size();) {
            const auto* e = reinterpret_cast<const inotify_event*>(queued.data() + at);
            take(*e, e->len ? std::string_view(e->name) : std::string_view());
            at += sizeof(inotify_event) + e->len;
        }
    };
    std::map<int, size_t> removals;
    bool lost = false;
    each([&](const inotify_event& e, std::string_view) {
        lost = lost || (e.mask & IN_Q_OVERFLOW);
        if (e.mask & (IN_DELETE | IN_MOVED_FROM)) ++removals[e.wd];
    });
    // Changes were lost: no listing can be told from a stale one. The queue, read to its end,
    // stays: closing it would wait for the kernel to let go of every watch on it, a grace period
    // of milliseconds.
    if (lost) return drop_listings();
    // A folder told of more removals than listing it costs is listed afresh at its next lookup.
    for (const auto& [watch, count] : removals) {
        const auto w = watched_.find(watch);
        if (w == watched_.end()) continue;
        const std::vector<std::string> under = w->second;
        for (const std::string& folder : under) {
            const auto k = folders_.find(folder);
            if (k != folders_.end() && listing_costs_less(count, k->second.listing->names.size())) drop(folder);
        }
    }
    Looks looks;
    each([&](const inotify_event& e, std::string_view name) {
        changed(e.wd, e.mask, name, in_place, looks);
        // What was written in may have grown past the bounds.
        trim();
    });
}

void FolderCache::begin() {
    if (readers_++ > 0) return;
    // A child process shares its parent's queue: what one read the other would miss. It lets go
    // of the queue unread, leaving the parent's watches on it, and lists its folders afresh.
    if (queue_ >= 0 && owner_ != ::getpid()) {
        watched_.clear();
        return drop_all();
    }
    // No call holds a listing: the changes are written into them in place.
    read_changes(true);
}

void FolderCache::end() {
    if (--readers_ == 0) retired_.clear();
}

void FolderCache::catch_up() { read_changes(readers_ <= 1); }

void Listings::clear() {
    listed_.clear();
    cache_.catch_up();
}

void Listings::drop(const std::string& folder) {
    cache_.drop(folder);
    listed_.erase(folder);
}

FolderCache::Listing* Listings::take(const std::string& folder, const FileId& id, int& error) {
    const std::string at = folder.empty() ? std::string("/") : folder;
    // The folder the walk found, opened: the kernel watches it and it is listed, whatever its
    // path names by then. One that cannot be opened so is listed by its path for this call alone.
    int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && !is_entry(fd, id)) {
        ::close(fd);
        fd = -1;
    }
    const FolderCache::Watch w = fd >= 0 ? cache_.watch(fd) : FolderCache::Watch{};
    Names names;
    const bool listed = host_.list(folder, fd, [&names](std::string_view n) { names[listing_key(n)].emplace_back(n); });
    const int why = errno;
    if (fd >= 0) ::close(fd);
    if (!listed) {
        cache_.unwatch(w.watch);
        if (!no_entry(why)) error = why;
        return nullptr;
    }
    return cache_.keep(folder, id, w, std::move(names));
}

FolderCache::Listing* Listings::listing(const std::string& folder, int& error, const RealPath::Step* known) {
    const auto it = listed_.find(folder);
    if (it != listed_.end()) return it->second;
    FileId id;
    mode_t mode = 0;
    if (known) {
        // Not there: nothing in it to find.
        if (!known->id) return listed_[folder] = nullptr;
        id = *known->id;
        mode = known->mode;
    } else {
        struct stat st {};
        if (host_.lstat(folder.empty() ? "/" : folder, st) != 0) {
            if (!no_entry(errno)) {
                error = errno;
                return nullptr;
            }
            return listed_[folder] = nullptr;
        }
        id = FileId{st.st_dev, st.st_ino};
        mode = st.st_mode;
    }
    // Not a folder: nothing in it to find.
    if (!S_ISDIR(mode)) return listed_[folder] = nullptr;
    FolderCache::Listing* l = cache_.kept(folder, id);
    if (!l) l = take(folder, id, error);
    if (!l && error) return nullptr;
    return listed_[folder] = l;
}

const Listings::Names* Listings::names(const std::string& folder, int& error, const RealPath::Step* known) {
    static const Names kNone;
    error = 0;
    const FolderCache::Listing* l = listing(folder, error, known);
    if (!l && error) return nullptr;
    return l ? &l->names : &kNone;
}

const std::vector<std::string>* Listings::named(const std::string& folder, std::string_view name, int& error,
                                                const RealPath::Step* known) {
    static const std::vector<std::string> kNone;
    const Names* all = names(folder, error, known);
    if (!all) return nullptr;
    const auto it = all->find(listing_key(name));
    return it == all->end() ? &kNone : &it->second;
}

}  // namespace amiga
