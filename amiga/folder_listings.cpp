#include "amiga/folder_listings.h"

#include <sys/vfs.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>
#include <utility>

#include "amiga/host_entries.h"

namespace amiga {

namespace {

// The steps FAT keeps times in, and those a share's may differ from this machine's clock by: what
// a file system not known to do better is taken to keep.
constexpr int64_t kTwoSeconds = 2'000'000'000;
// A tick of the kernel's clock, which the file systems it keeps times for take them from, and a
// margin.
constexpr int64_t kKernelTick = 50'000'000;

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

std::string listing_key(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool FolderStamp::operator==(const FolderStamp& o) const {
    return id == o.id && same_time(mtime, o.mtime) && same_time(ctime, o.ctime);
}

timespec host_now() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

bool may_hide_change(const FolderStamp& stamp, const timespec& taken, int64_t step) {
    // The time of the last change of its entries; a change of its mode or owner alone lists none.
    const timespec& changed = stamp.mtime;
    const int64_t since =
        (int64_t(taken.tv_sec) - int64_t(changed.tv_sec)) * 1'000'000'000 + (taken.tv_nsec - changed.tv_nsec);
    return since < step;
}

FolderCache::Listing* FolderCache::kept(const std::string& folder, const FolderStamp& stamp) {
    const auto it = folders_.find(folder);
    if (it == folders_.end()) return nullptr;
    const Listing& l = *it->second.listing;
    if (l.step == 0 || !(l.stamp == stamp) || may_hide_change(l.stamp, l.taken, l.step)) return nullptr;
    it->second.order = next_++;
    return it->second.listing.get();
}

void FolderCache::retire(std::unique_ptr<Listing> l) {
    if (readers_ > 0) retired_.push_back(std::move(l));
}

FolderCache::Listing* FolderCache::keep(const std::string& folder, const FolderStamp& stamp, const timespec& taken,
                                        int64_t step, Names names) {
    if (!folders_.count(folder) && folders_.size() >= kMaxFolders) {
        const auto least = std::min_element(folders_.begin(), folders_.end(), [](const auto& a, const auto& b) {
            return a.second.order < b.second.order;
        });
        retire(std::move(least->second.listing));
        folders_.erase(least);
    }
    Kept& k = folders_[folder];
    retire(std::move(k.listing));
    k.listing = std::make_unique<Listing>(Listing{stamp, taken, step, std::move(names), std::nullopt});
    k.order = next_++;
    return k.listing.get();
}

void FolderCache::drop(const std::string& folder) {
    const auto it = folders_.find(folder);
    if (it == folders_.end()) return;
    retire(std::move(it->second.listing));
    folders_.erase(it);
}

int64_t FolderCache::time_step(dev_t dev, const std::string& folder) {
    const auto it = devices_.find(dev);
    if (it != devices_.end()) return it->second;
    struct statfs fs {};
    if (::statfs(folder.empty() ? "/" : folder.c_str(), &fs) != 0) return 0;
    switch (uint32_t(fs.f_type)) {
    case 0x65735546: return devices_[dev] = 0;  // FUSE
    case 0xEF53:                                // ext2, ext3, ext4
    case 0x9123683E:                            // btrfs
    case 0x58465342:                            // XFS
    case 0xF2F52010:                            // F2FS
    case 0x01021994:                            // tmpfs
    case 0x794C7630:                            // overlay
        return devices_[dev] = kKernelTick;
    default: return devices_[dev] = kTwoSeconds;
    }
}

void FolderCache::end() {
    if (--readers_ == 0) retired_.clear();
}

void Listings::clear() {
    for (const auto& entry : listed_) cache_.drop(entry.first);
    listed_.clear();
}

void Listings::drop(const std::string& folder) {
    cache_.drop(folder);
    listed_.erase(folder);
}

FolderCache::Listing* Listings::listing(const std::string& folder, int& error, const RealPath::Step* known) {
    const auto it = listed_.find(folder);
    if (it != listed_.end()) return it->second;
    FolderStamp stamp;
    mode_t mode = 0;
    if (known) {
        // Not there: nothing in it to find.
        if (!known->id) return listed_[folder] = nullptr;
        stamp = FolderStamp{*known->id, known->mtime, known->ctime};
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
        stamp = FolderStamp{FileId{st.st_dev, st.st_ino}, st.st_mtim, st.st_ctim};
        mode = st.st_mode;
    }
    // Not a folder: nothing in it to find.
    if (!S_ISDIR(mode)) return listed_[folder] = nullptr;
    FolderCache::Listing* l = cache_.kept(folder, stamp);
    if (!l) {
        // Taken before the listing: a change while it is made shows at the next call.
        const timespec taken = host_now();
        Names names;
        if (!host_.list(folder, [&names](std::string_view n) { names[listing_key(n)].emplace_back(n); })) {
            if (!no_entry(errno)) {
                error = errno;
                return nullptr;
            }
            return listed_[folder] = nullptr;
        }
        l = cache_.keep(folder, stamp, taken, cache_.time_step(stamp.id.dev, folder), std::move(names));
    }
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
