#pragma once
// The names the host's folders list, as dos looks names up in them: kept from one call to the
// next, so that a call costs no more in a folder of thousands of entries than in one of ten. A
// folder's listing stands while the folder's identity and times are those it was listed at and
// it was listed a step of its file system's times after the folder last changed: FAT keeps times
// in steps of two seconds (and a share's clock may run ahead of this one), so a change within
// that time may leave the folder's time as it was; the file systems that take their times from
// the kernel's own clock step by its tick. A folder of a FUSE driver is listed at every call:
// those drivers differ in what they keep of a folder's times (the exFAT one leaves them as they
// were through a Rename). dos's own changes drop the listings of the folders the call looked into.
#include <sys/stat.h>

#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "amiga/file_id.h"
#include "amiga/path_walk.h"

namespace amiga {

struct HostEntries;

// What a folder's lstat says of whether it changed.
struct FolderStamp {
    FileId id;
    timespec mtime{}, ctime{};
    bool operator==(const FolderStamp& o) const;
};

// A state file at the save folder's top: what it leads to, links followed, or the host's errno
// where that cannot be told; and, where what it leads to lies in another folder, that folder as
// it was when the state file was followed (none where it was not there), for the later calls
// that take it up again. One followed through more than its own link is followed at every call:
// the folders of the links on its way are not kept.
struct SlotFile {
    RealPath file;
    int error = 0;
    std::string folder;
    std::optional<FolderStamp> stamp;
    timespec taken{};
    // the step of that folder's times, in nanoseconds
    int64_t step = 0;
};

// The listings dos keeps, by the folder's path as a walk gives it. Plain ownership, no shared
// counts: dos calls it where no descriptor may be left, and a sanitizer's check of the virtual
// calls a shared count makes needs one.
class FolderCache {
public:
    // Each lowered name and the entries that have it, in the host's order.
    using Names = std::map<std::string, std::vector<std::string>>;
    struct Listing {
        FolderStamp stamp;
        timespec taken{};
        // the step of its folder's times, in nanoseconds; 0 where they do not tell a change, and
        // the listing serves the call that took it alone
        int64_t step = 0;
        Names names;
        // the state files found from it, for the save folder's, once they are
        std::optional<std::vector<SlotFile>> slots;
    };
    // Folders kept at once: past it the oldest listing goes.
    static constexpr size_t kMaxFolders = 64;
    // The step of the times of the file system of the device `dev`, which holds `folder`, in
    // nanoseconds: 0 where its folders' times do not tell every change of their entries. Asked
    // of the host once per device.
    int64_t time_step(dev_t dev, const std::string& folder);

    // The listing of `folder` that stands for it at `stamp`; null where none does.
    Listing* kept(const std::string& folder, const FolderStamp& stamp);
    // Keeps the listing `names` of `folder`, taken at `taken` of the folder at `stamp` (whose
    // times step by `step`).
    Listing* keep(const std::string& folder, const FolderStamp& stamp, const timespec& taken, int64_t step,
                  Names names);
    void drop(const std::string& folder);
    // A call's lookups begin or end: a listing let go stays readable until every call that may
    // hold it has ended.
    void begin() { ++readers_; }
    void end();

private:
    struct Kept {
        std::unique_ptr<Listing> listing;
        // when it was last used: the least used goes first
        uint64_t order = 0;
    };
    void retire(std::unique_ptr<Listing> l);

    std::map<std::string, Kept> folders_;
    std::map<dev_t, int64_t> devices_;
    std::vector<std::unique_ptr<Listing>> retired_;
    int readers_ = 0;
    uint64_t next_ = 0;
};

// The key a listing files a name under, and a name is looked up by: the name in lower case.
std::string listing_key(std::string_view name);

// The host's time now, as its file systems keep times.
timespec host_now();
// Whether a folder at `stamp`, looked at `taken`, may have changed since without its times
// (stepping by `step` nanoseconds) saying so.
bool may_hide_change(const FolderStamp& stamp, const timespec& taken, int64_t step);

// The folders one call has listed, each looked at once however many names the call resolves in
// it: taken from the listings kept across calls where they stand.
class Listings {
public:
    using Names = FolderCache::Names;
    Listings(const HostEntries& host, FolderCache& cache) : host_(host), cache_(cache) { cache_.begin(); }
    ~Listings() { cache_.end(); }
    Listings(const Listings&) = delete;
    Listings& operator=(const Listings&) = delete;
    // The call has changed what the folders it listed hold: they are listed afresh, by this call
    // and the next ones; or `folder` alone.
    void clear();
    void drop(const std::string& folder);

    // The entries of `folder` whose names equal `name` ignoring case, in the host's order; null,
    // with the host's errno in `error`, when the folder cannot be listed for a cause other than
    // its not being a folder. `known` is what the call's walk found at `folder`, when it has it:
    // the host is not asked again.
    const std::vector<std::string>* named(const std::string& folder, std::string_view name, int& error,
                                          const RealPath::Step* known = nullptr);
    // The whole listing of `folder`; as named fails.
    const Names* names(const std::string& folder, int& error, const RealPath::Step* known = nullptr);
    // The kept listing of `folder`, for what is found from it; null with no error for what is no
    // folder, or with the host's errno as named fails.
    FolderCache::Listing* listing(const std::string& folder, int& error, const RealPath::Step* known = nullptr);
    // The step of the times of the folder `folder` on the device `dev`, as FolderCache tells it.
    int64_t time_step(dev_t dev, const std::string& folder) { return cache_.time_step(dev, folder); }

private:
    const HostEntries& host_;
    FolderCache& cache_;
    // null: no folder, nothing in it
    std::map<std::string, FolderCache::Listing*> listed_;
};

}  // namespace amiga
