#pragma once
// The names the host's folders list, as dos looks names up in them: kept from one call to the
// next, so that a call costs no more in a folder of thousands of entries than in one of ten. A
// kept listing stands exactly while nothing has changed its folder: the kernel watches each one
// (inotify) and queues every change before the call that made it returns, so the queue read at
// the start of a call tells every change made before it. The changes are written into the
// listings in place (the game's own among them, so a call just after a write costs what it costs
// a minute later); where a change cannot be written as a fresh listing would show it (a folder
// that folds letter case, one gone, a spelling changed among others of its name), or would cost
// more to write than a fresh listing (many removals at once), the listing goes. Where the kernel
// cannot tell every change (a FUSE driver, a network file system, no watch to be had), a folder
// is listed at every call.
#include <sys/types.h>

#include <cstdint>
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

// A state file at the save folder's top: what it leads to, links followed, or the host's errno
// where that cannot be told; and, where what it leads to lies in another folder, that folder and
// the generation of its listing when the state file was followed (0: none kept), for the later
// calls that take it up again. One followed through more than its own link is followed at every
// call: the folders of the links on its way are not kept.
struct SlotFile {
    RealPath file;
    int error = 0;
    std::string folder;
    uint64_t seen = 0;
};

// The listings dos keeps, by the folder's path as a walk gives it. Plain ownership, no shared
// counts: dos calls it where no descriptor may be left, and a sanitizer's check of the virtual
// calls a shared count makes needs one.
class FolderCache {
public:
    // Each lowered name and the entries that have it, in the host's order.
    using Names = std::map<std::string, std::vector<std::string>>;
    struct Listing {
        // the folder listed
        FileId id;
        // its watch: -1 where the kernel cannot tell every change of it, and the listing serves
        // the call that took it alone
        int watch = -1;
        // whether a change is written into it in place; else it goes with the change
        bool in_place = false;
        // a number of its own, new with each change written into it
        uint64_t generation = 0;
        Names names;
        // what it takes in memory, about
        size_t bytes = 0;
        // the state files found from it, for the save folder's, once they are
        std::optional<std::vector<SlotFile>> slots;
    };
    // How the kernel watches a folder: `watch` -1 where it cannot tell every change.
    struct Watch {
        int watch = -1;
        bool in_place = false;
    };
    // Folders kept at once, and the memory all their listings may take: past either the least
    // used listing goes. A single listing past the memory bound is not kept.
    static constexpr size_t kMaxFolders = 64;
    static constexpr size_t kMaxBytes = size_t(32) << 20;

    FolderCache() = default;
    ~FolderCache();
    FolderCache(const FolderCache&) = delete;
    FolderCache& operator=(const FolderCache&) = delete;

    // The listing of `folder` that stands for the folder `id` there now; null where none does.
    Listing* kept(const std::string& folder, const FileId& id);
    // Watches the folder open on `fd` where its file system lets the kernel tell every change of
    // it; asked before the folder is listed, so no change while it is listed is missed.
    Watch watch(int fd);
    // Keeps the listing `names` of the folder `id` at `folder`, taken under the watch `w` (none:
    // it serves this call alone). What is returned stays readable until the call ends.
    Listing* keep(const std::string& folder, const FileId& id, const Watch& w, Names names);
    // Lets go of a watch that `keep` was not given.
    void unwatch(int watch);
    // Lets go of the listing of `folder`, and of its watch where no other listing has it.
    void drop(std::string folder);
    // A call's lookups begin or end: the first brings the listings up to date with the changes
    // queued since; a listing let go stays readable until every call that may hold it has ended.
    void begin();
    void end();
    // The call has changed what folders hold: the changes queued so far are written into the
    // listings, or the listings they touch go where another call may hold them.
    void catch_up();
    // What the kept listings take in memory, about; and how many folders they are.
    size_t bytes() const { return bytes_; }
    size_t folders() const { return folders_.size(); }
    class Looks;

private:
    struct Kept {
        std::unique_ptr<Listing> listing;
        // when it was last used: the least used goes first
        uint64_t order = 0;
    };
    void read_changes(bool in_place);
    void changed(int watch, uint32_t mask, std::string_view name, bool in_place, Looks& looks);
    // Lets go of every listing, and of their watches; drop_all of the queue too.
    void drop_listings();
    void drop_all();
    void trim();
    void retire(std::unique_ptr<Listing> l);

    std::map<std::string, Kept> folders_;
    // the folders kept under each watch: one folder may be reached by several paths
    std::map<int, std::vector<std::string>> watched_;
    std::vector<std::unique_ptr<Listing>> retired_;
    // the kernel's queue of changes; -1 until one is needed, or where none can be had
    int queue_ = -1;
    // the process that made it
    pid_t owner_ = 0;
    size_t bytes_ = 0;
    int readers_ = 0;
    uint64_t next_ = 0, generation_ = 0;
};

// The key a listing files a name under, and a name is looked up by: the name in lower case.
std::string listing_key(std::string_view name);

// The folders one call has listed, each looked at once however many names the call resolves in
// it: taken from the listings kept across calls where they stand.
class Listings {
public:
    using Names = FolderCache::Names;
    Listings(const HostEntries& host, FolderCache& cache) : host_(host), cache_(cache) { cache_.begin(); }
    ~Listings() { cache_.end(); }
    Listings(const Listings&) = delete;
    Listings& operator=(const Listings&) = delete;
    // The call has changed what folders hold: what it had of their listings is let go, and its
    // later lookups see the folders as they are now; or `folder` alone is listed afresh.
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
    // The listing of `folder`, for what is found from it; null with no error for what is no
    // folder, or with the host's errno as named fails.
    FolderCache::Listing* listing(const std::string& folder, int& error, const RealPath::Step* known = nullptr);

private:
    FolderCache::Listing* take(const std::string& folder, const FileId& id, int& error);

    const HostEntries& host_;
    FolderCache& cache_;
    // null: no folder, nothing in it
    std::map<std::string, FolderCache::Listing*> listed_;
};

}  // namespace amiga
