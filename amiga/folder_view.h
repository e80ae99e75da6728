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
#include "amiga/folder_listings.h"
#include "amiga/path_walk.h"

namespace amiga {

struct HostEntries;
class Machine;

// What a folder the game's names resolve under holds that is none of the game's: one row each of
// `kKept`, which says why and which calls it is kept from.
enum class Kept : uint8_t { none, slot, slot_file, slot_way, inner };
// The calls a row keeps an entry from: reading it (Open 1005, Lock), writing it (the other Opens,
// a first Write), removing it (DeleteFile) and renaming it (from or onto its name).
enum class DosCall : uint8_t { read, write, remove, rename };

struct KeptRow {
    Kept kept;
    const char* why;
    // the calls it is kept from, one bit per DosCall
    uint8_t calls;
};
inline constexpr uint8_t kEveryCall = 0xF;
inline constexpr uint8_t kMoves = 1 << int(DosCall::remove) | 1 << int(DosCall::rename);
// dos answers a call a row keeps an entry from as for an entry protected against it.
inline constexpr KeptRow kKept[] = {
    {Kept::slot,
     "a state file of the player's, or the hidden temporary a save writes beside one, by its name at the "
     "save folder's top, and anything below that name: the player's, though the game reaches that folder",
     kEveryCall},
    {Kept::slot_file,
     "what a state file leads to: the file a link of the player's names, there or not, another name of a "
     "state file's file, and the hidden temporary a save writes beside it",
     kEveryCall},
    {Kept::slot_way,
     "a folder or link on the way, within the save folder, to the file a state file leads to: moved or "
     "removed, the state file would lead to nothing; the game may read it and keep its own files in it",
     kMoves},
    {Kept::inner,
     "the other folder where the save folder and an unpacked install meet, all that lies in it and the "
     "folders that hold it: the install is never changed, nor the save folder's files read through it",
     kEveryCall},
};

// What dos answers a call on an entry a row keeps: 0 where the row lets the call through, else
// the code of a protected entry (reading 224, writing or renaming 223, deleting 222); where the
// host could not tell whether the entry is kept (`doubt`, its errno), the host's cause.
int32_t kept_answer(Kept kept, int doubt, DosCall call);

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
    // what of the fence the entry reaches (with `path` set), and the host's errno where it could
    // not tell whether the entry is kept as that
    Kept kept = Kept::none;
    int doubt = 0;
    // the entry as the host resolves it; for a last link that cannot be followed, the link
    // itself with the host's cause
    RealPath real;
    // whether that lies within the folder looked up in (for such a link: the link)
    bool within = false;
    // the components of the folder looked up in, which `real` and `folder` begin with
    size_t below = 0;
    // the folder the last component lies in, links followed, and that component's name there in
    // the host's spelling (for an empty name: none); what is there as named, a link itself
    RealPath folder;
    std::string name;
    std::optional<FileId> named;
    mode_t named_mode = 0;
    // whether that folder lies within the folder looked up in
    bool folder_within = false;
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
    // Whether a host path, links followed, is a state file or what one leads to, or may be; or
    // the walk of one.
    bool on_slot(const std::string& path);
    bool on_slot(const RealPath& r);
    // Where a host path lies, links followed: in the save folder (and not in a data folder
    // nested in it), else in the data folder of an unpacked install, or in neither; or the walk
    // of one.
    enum class Where : uint8_t { none, save, data };
    Where where(const std::string& path);
    Where where(const RealPath& r);
    bool in_save_folder(const std::string& path);
    // Whether a host path, links followed, lies in the data folder of an unpacked install.
    bool in_data_folder(const std::string& path);
    // The listing of the host folder `folder` (a walk's text), as the lookups share it; null,
    // with the host's errno, when it cannot be listed.
    const Listings::Names* listing(const RealPath& folder, int& error) {
        return listings_.names(folder.text, error, folder.steps.empty() ? nullptr : &folder.steps.back());
    }
    // The entries of that listing equal to `name` ignoring case; as listing fails.
    const std::vector<std::string>* named(const RealPath& folder, const std::string& name, int& error);
    // The call has changed what the folders hold: what it listed is listed afresh.
    void relist() {
        listings_.clear();
        slots_ = nullptr;
    }
    // How the call sees the host's entries.
    const HostEntries& host() const { return host_; }

private:
    void build();
    // What of the fence the entry `r` reaches: the other folder when it is that folder, lies in
    // it or holds it; a state file when it is one, lies below one's name, is what one leads to or
    // on the way there. `doubt` receives the host's errno where it cannot tell.
    Kept keeps(const Fence& fence, const RealPath& r, int& doubt);
    // Fences `f` off from the other folder `other`.
    void meet(Fence& f, const RealPath& other);
    bool reaches_other(const Fence& f, const RealPath& r);
    // The entry of `comp` in the folder `r` the listing of `r` has: in the game's spelling where
    // it lists that, else in the first other letter case it lists (passing over one that reaches
    // the other folder), `hit` false where it lists none; `st` receives its lstat. False, with
    // the host's errno, when that cannot be told.
    bool spell(const Fence& f, const RealPath& r, const std::string& comp, std::string& name, bool& hit,
               struct stat& st, int& error);
    Kept slot(const RealPath& r, int& doubt);
    // Whether `r` is the entry of the first `n` components of `t`: by what it is, its text, or
    // names the host finds one entry by.
    bool is_entry(const RealPath& r, const RealPath& t, size_t n);
    // Finds the state files at the save folder's top and what each leads to; false, with the
    // host's errno, when the save folder cannot be listed.
    bool find_slots(int& error);
    // Whether the state files found before still lead where they did.
    bool slots_stand(const std::vector<SlotFile>& slots);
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
    // the state files, found once: kept with the save folder's listing, or for this call alone
    // where the save folder lists nothing
    const std::vector<SlotFile>* slots_ = nullptr;
    std::vector<SlotFile> own_slots_;
};

// The save folder the game's names resolve under.
std::filesystem::path save_base(const Machine& m);

}  // namespace amiga
