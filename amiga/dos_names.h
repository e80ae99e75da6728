#pragma once
// The host side of the game's file names: an Amiga name taken apart, resolved under a host
// folder in the letter case the host's entries have, kept within that folder with its links
// followed, and a host failure told as AmigaDOS tells it.
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "amiga/file_id.h"

namespace amiga {

class Machine;

// The entry at `path`: what a link leads to (`follow`) or the link itself; none when nothing is there.
std::optional<FileId> file_id(const std::string& path, bool follow = true);
// The file a stream is open on; none for a stream on no host file (an image entry's copy).
std::optional<FileId> file_id(FILE* fp);

// A lock on an entry of the disk image holds this prefix and the entry's Amiga name; any other
// lock holds a host path.
inline constexpr char kAdfPrefix[] = "adf:";
inline bool on_image(const std::string& lock_path) { return lock_path.rfind(kAdfPrefix, 0) == 0; }
// The Amiga name of a lock on the disk image.
inline std::string image_name(const std::string& lock_path) { return lock_path.substr(sizeof(kAdfPrefix) - 1); }

// Whether a host errno says "no such entry" (ENOENT, ENOTDIR): an answer, not a failure to give one.
bool no_entry(int error);

// What the host answers for a path: an entry is there, none is ("no such entry": ENOENT or
// ENOTDIR), or it cannot tell (`error`, the host's errno: a folder the user made unreadable, no
// descriptors left).
struct Probe {
    bool there = false;
    int error = 0;
};
// A link counts as an entry whatever it leads to, unless `follow`: then only when it leads to one.
Probe probe(const std::string& path, bool follow);

// The components of an Amiga name below its volume or device prefix. False for a name that a
// host could read as leaving the folder it is resolved under: empty, "." or ".." components
// (AmigaDOS reads an empty one as the parent), and characters a host takes as separators or
// drive prefixes.
bool split_name(const std::string& name, std::vector<std::string>& comps);
// Whether a name's first component is the name of one of the player's state files, or of the
// hidden temporary a save writes beside one, in any letter case: at the save folder's top that
// name, and anything below it, is none of the game's files, though the game reaches that folder
// as its own. Its spelling alone: a name that reaches a state file some other way (through a
// link, as another name of its file, or as what a slot that is a link leads to) is found by its
// lookup (`FolderView`).
bool names_state_file(const std::vector<std::string>& comps);

// How the lookups see the host's entries: an entry's lstat, a link's target and the names a
// folder lists. The host's own, unless a test puts others in place: a disk that folds letter case
// as FAT, exFAT and casefold folders do, on one that does not.
class HostEntries {
public:
    virtual ~HostEntries() = default;
    // 0, or -1 with errno set, as lstat(2)
    virtual int lstat(const std::string& path, struct stat& st) const;
    // false, with errno set, when the link's target cannot be read
    virtual bool readlink(const std::string& path, std::string& target) const;
    // Calls `each` with the name of every entry of `folder`; false, with errno set, when the
    // folder cannot be listed.
    virtual bool list(const std::string& folder, const std::function<void(std::string_view)>& each) const;
};
// Puts `entries` in place for the lookups (null: the host's own); returns those it replaces.
const HostEntries* use_host_entries(const HostEntries* entries);

// A path with every link in it followed, as the host resolves it, and what the host found at
// each of its components: the folders a path runs through are known by what they are, not only
// by their spelling.
struct RealPath {
    struct Step {
        // where the component's text ends in `text`
        size_t end = 0;
        // the entry there (a link: the link itself, when what it leads to could not be told);
        // none when nothing is there
        std::optional<FileId> id;
        mode_t mode = 0;
    };
    // absolute, each component after a '/'; empty for the root
    std::string text;
    std::vector<Step> steps;
    // the host's errno where a link could not be followed (ELOOP for one that leads on too long):
    // the last step is then the link itself
    int error = 0;
    // links followed on the way
    int hops = 0;

    // whether an entry is there (the root always is)
    bool there() const { return steps.empty() || steps.back().id.has_value(); }
    // the name of component `i`
    std::string_view name(size_t i) const;
    // the text of the first `n` components: the folder component `n` lies in
    std::string_view prefix(size_t n) const;
    // whether this is `base` or lies below it, by text
    bool within(const RealPath& base) const;
    // a file or folder (or nothing): what dos may open or create; a pipe or device would block
    bool usable() const;
};
// `path`, made absolute, with every link followed; the walk stops at a component whose
// lstat fails for a cause other than "no such entry" (`error`).
RealPath walk(const std::string& path);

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
    void relist() { listings_ = {}; }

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
    Listings listings_;
    bool built_ = false;
    Fence save_, data_;
    bool has_data_ = false;
    // the state files at the save folder's top and what each leads to, listed once
    std::optional<std::vector<RealPath>> slots_;
};

// The absolute path with every link in it followed, a last one and one whose target does not
// exist yet included; empty when the links cannot be followed (a loop, an unreadable link).
std::string real_path(const std::string& path);
// True when `path`, its links followed, is the folder `base` or lies below it (base's own links
// followed too): a name that a link leads out of the folder is not within it.
bool lies_within(const std::string& base, const std::string& path);
// Whether a path is a folder (links followed).
bool is_folder(const std::string& path);

// The save folder the game's names resolve under.
std::filesystem::path save_base(const Machine& m);

// Files a call makes whole or not at all: false, with the host's errno in `error` and nothing
// left behind, when any step fails. `write_whole` makes or cuts the file at `path` and writes
// all of `bytes`; `copy_whole` copies a host file to a new one.
bool write_whole(const std::string& path, const uint8_t* bytes, size_t size, int& error);
bool copy_whole(const std::string& from, const std::string& to, int& error);
// Removes a file a call made through `path` and could not go on with: through a link of the
// user's, the file it made where the link leads, never the link.
void remove_made(const std::string& path);

// AmigaDOS's code for a host failure of a call that reads or writes: no descriptors or memory is
// no memory, a full disk (or file system quota, or file size limit) a full disk, a read-only file
// system a write-protected disk and a file the user has protected a protected one; anything else
// a name that is not there.
int32_t amigados_code(int host_errno, bool writing);

}  // namespace amiga
