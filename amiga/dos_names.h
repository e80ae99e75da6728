#pragma once
// The host side of the game's file names: an Amiga name taken apart, resolved under a host
// folder in the letter case the host's entries have, kept within that folder with its links
// followed, and a host failure told as AmigaDOS tells it.
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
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
// link, or as another name of its file) is found by its lookup (`Fence`).
bool names_state_file(const std::vector<std::string>& comps);

// Whether the real path `path` (links followed) is the real path `base` or lies below it.
bool real_within(const std::string& base, const std::string& path);

// What a folder the game's names resolve under holds that is none of the game's: in the save
// folder the player's state files (by where a name leads, and by the file itself: a link or a
// hard link to one is one), and in either folder the other one when the two nest. dos answers
// for a name that reaches one of them as for an entry protected against the call.
enum class Kept : uint8_t { none, slot, inner };
struct Fence {
    // the real path of the folder looked up in
    std::string base;
    // the real path of the other folder when it lies inside this one; empty when none does
    std::string inner;
    // whether this is the save folder, whose top holds the state files
    bool save = false;
    // the state files there and their hidden temporaries, as files: listed once for the first
    // entry that could be another name of one (a file of more than one name)
    mutable std::optional<std::vector<FileId>> slots;

    // What of this the entry at `path` (under `base`, links followed) reaches: the inner folder
    // when it is that folder, lies in it or holds it; a state file when it is one (by its real
    // path or its file) or lies below one.
    Kept keeps(const std::string& path) const;
};
// The fence of the folder `base`, with `other` the other folder the game's names resolve under
// (empty: none), and whether `base` is the save folder.
Fence make_fence(const std::string& base, const std::string& other, bool save);
// What a name's lookup answers with for a name the fence keeps from the game: not one of the
// host's answers for a lookup (lstat and listing a folder never give it), so a call can tell it
// from a folder the user made unreadable.
inline constexpr int kKeptName = EPERM;

// The folders one call has listed to find names in other letter case, each listed once however
// many names the call resolves in it.
class Listings {
public:
    // The first entry of `folder`, in the host's order, whose name equals `lowered` ignoring
    // case, passing over those `skip` (when given) is true for; empty when none does. False,
    // with errno `error`, when the folder cannot be listed for a cause other than its not being
    // a folder.
    bool find(const std::filesystem::path& folder, const std::string& lowered, std::string& found, int& error,
              const std::function<bool(const std::string&)>& skip = {});

    // What the save folder's lookups keep from the game, worked out once for the call.
    std::optional<Fence> save_fence;

private:
    // per folder: each lowered name and the entries that have it, in the host's order
    std::map<std::filesystem::path, std::map<std::string, std::vector<std::string>>> folders_;
};

// Where an Amiga name lies under a host folder: each component in the letter case of an entry
// that matches it ignoring case, in the game's own where none does (which is what a new entry
// gets).
struct Lookup {
    // the entry's host path, or where a new one of the name goes; empty when the name would not
    // lie below the folder, and when the lookup failed
    std::string path;
    // whether an entry is there (a link counts, whatever it leads to)
    bool there = false;
    // the host's errno of a step that found neither the entry nor its absence
    int error = 0;
    // what of the fence the entry reaches (with `path` set)
    Kept kept = Kept::none;
};
// With a `fence`, an entry that matches a component only in other letter case and reaches the
// inner folder is passed over, as if not there: the game's own entry of the name is another one.
Lookup resolve(const std::filesystem::path& base, const std::vector<std::string>& comps, Listings* listings = nullptr,
               const Fence* fence = nullptr);

// The absolute path with every link in it followed, a last one and one whose target does not
// exist yet included; empty when the links cannot be followed (a loop, an unreadable link).
std::string real_path(const std::string& path);
// True when `path`, its links followed, is the folder `base` or lies below it (base's own links
// followed too): a name that a link leads out of the folder is not within it.
bool lies_within(const std::string& base, const std::string& path);
// Whether a path is a folder (links followed).
bool is_folder(const std::string& path);
// A path dos may open or create: absent, a file or a folder (links followed); a pipe or device
// would block or never end.
bool usable(const std::string& path);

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
