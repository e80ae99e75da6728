#pragma once
// What one dos call knows of the two folders the game's names resolve under, the save folder and
// the data folder of an unpacked install: each with its links followed and what it keeps from the
// game, and where a name lies below either in the letter case the host's entries have.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "amiga/file_id.h"
#include "amiga/path_walk.h"

namespace amiga {

struct HostEntries;
class Machine;

// What a folder the game's names resolve under holds that is none of the game's: in the save
// folder the player's state files and what they lead to, and in either folder the other one
// where the two meet. dos answers for a name that reaches one of them as for an entry protected
// against the call.
enum class Kept : uint8_t { none, slot, inner };
struct Fence {
    // the folder looked up in, as the machine names it and with its links followed
    std::filesystem::path host;
    RealPath base;
    // the other folder, wherever it lies: a mount of it in this one is the folder itself
    std::optional<FileId> other;
    // where the other folder lies below this one by its path: its components below `base`, and
    // what each is; empty where it does not
    std::vector<std::string> inner;
    std::vector<FileId> holders;
};

// The folders one call has listed to find names in other letter case, each listed once however
// many names the call resolves in it.
class Listings {
public:
    explicit Listings(const HostEntries& host) : host_(host) {}
    // Forgets every listing: the folders are listed afresh.
    void clear() { folders_.clear(); }

    // The first entry of `folder`, in the host's order, whose name equals `lowered` ignoring
    // case, passing over those `skip` (when given) is true for; empty when none does. False,
    // with errno `error`, when the folder cannot be listed for a cause other than its not being
    // a folder.
    bool find(const std::string& folder, const std::string& lowered, std::string& found, int& error,
              const std::function<bool(const std::string&)>& skip = {});
    // The entries of `folder` whose names equal `lowered` ignoring case, in the host's order;
    // null, with `error`, as find fails.
    const std::vector<std::string>* named(const std::string& folder, const std::string& lowered, int& error);
    // The whole listing of `folder`: each lowered name and the entries that have it.
    using Names = std::map<std::string, std::vector<std::string>>;
    const Names* names(const std::string& folder, int& error);

private:
    const HostEntries& host_;
    std::map<std::string, Names> folders_;
};

// Where an Amiga name lies under a host folder: each component in the letter case of an entry
// that matches it ignoring case, in the game's own where none does (which is what a new entry
// gets).
struct Lookup {
    // the entry's host path, or where a new one of the name goes; empty when the lookup failed
    std::string path;
    // whether an entry is there (a link counts, whatever it leads to)
    bool there = false;
    // the host's errno of a step that found neither the entry nor its absence
    int error = 0;
    // what of the fence the entry reaches (with `path` set)
    Kept kept = Kept::none;
    // the entry as the host resolves it; for a last link that cannot be followed, the link
    // itself with the host's cause
    RealPath real;
    // whether that lies within the folder looked up in (for such a link: the link)
    bool within = false;
};

// What one dos call knows of the two folders the game's names resolve under: each folder with its
// links followed and what it keeps from the game (the other folder where they meet, the player's
// state files and what they lead to), and the folders the call has listed. Made once per call;
// every lookup of the call goes through it.
class FolderView {
public:
    explicit FolderView(const Machine& m);
    // The save folder's fence, and the data folder's of an unpacked install (null without one).
    const Fence& save();
    const Fence* data();
    // Where `comps` lie below the folder of `fence`. An entry that matches a component only in
    // other letter case and reaches the other folder is passed over, as if not there: the
    // game's own entry of the name is another one.
    Lookup resolve(const Fence& fence, const std::vector<std::string>& comps);
    // Whether a host path, links followed, is a state file or what one leads to.
    bool on_slot(const std::string& path);
    // Where a host path lies, links followed: in the save folder (and not in a data folder
    // nested in it), else in the data folder of an unpacked install, or in neither.
    enum class Where : uint8_t { none, save, data };
    Where where(const std::string& path);
    bool in_save_folder(const std::string& path);
    // Whether a host path, links followed, lies in the data folder of an unpacked install.
    bool in_data_folder(const std::string& path);
    // The call has changed what the folders hold: what it listed is listed afresh.
    void relist() { listings_.clear(); }
    // How the call sees the host's entries.
    const HostEntries& host() const { return host_; }

private:
    void build();
    // What of the fence the entry `r` reaches: the other folder when it is that folder, lies in
    // it or holds it; a state file when it is one, lies below one's name or is what one leads to.
    Kept keeps(const Fence& fence, const RealPath& r);
    // Fences `f` off from the other folder `other`.
    void meet(Fence& f, const RealPath& other);
    bool reaches_other(const Fence& f, const RealPath& r);
    bool slot(const RealPath& r);
    // Whether the names `a` and `b` in `folder` (both found there by the host) are one entry.
    bool same_entry(std::string_view folder, std::string_view a, std::string_view b);
    // Whether the first `count` components of `a` and `b` are one entry each: the same name, or
    // names the host finds one entry by.
    bool same_path(const RealPath& a, const RealPath& b, size_t count);

    const Machine& m_;
    const HostEntries& host_;
    Listings listings_;
    bool built_ = false;
    Fence save_, data_;
    bool has_data_ = false;
    // the state files at the save folder's top and what each leads to, listed once
    std::optional<std::vector<RealPath>> slots_;
};

// The save folder the game's names resolve under.
std::filesystem::path save_base(const Machine& m);

}  // namespace amiga
