// dos.library on the entries of the folders and the disk: DeleteFile and Rename within the save
// folder, locks, Examine and Info.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "amiga/adf.h"
#include "amiga/dos_names.h"
#include "amiga/hle.h"
#include "amiga/machine.h"
#include "amiga/os_layout.h"

namespace amiga {

namespace fs = std::filesystem;
using namespace os;

namespace {

constexpr size_t kFibNameMax = 106;
constexpr uint32_t kBytesPerBlock = 488;

}  // namespace

bool Hle::in_use(const FileId& id, bool link) const {
    // An open file holds what a link leads to, never the link.
    if (!link)
        for (const auto& entry : files)
            if (entry.second.fp && entry.second.id == id) return true;
    for (const auto& entry : locks)
        if (!on_image(entry.second) && file_id(entry.second, !link) == id) return true;
    return false;
}

bool Hle::remove_entry(const EntryAt& entry, const FileId& id, bool folder, const std::string& path, int& error) {
    // A link of the user's goes, not what it leads to, and takes nothing of the run's room with it.
    struct stat st {};
    const bool link = entry.stat(st) && S_ISLNK(st.st_mode);
    const SaveBudget::Id counted = link ? SaveBudget::Id{} : host_use.save.meet(path);
    if (!entry.remove(id, folder)) {
        error = errno;
        return false;
    }
    host_use.save.gone(counted);
    return true;
}

void Hle::dos_delete_file() {
    // Only ever an entry of the save folder, and as AmigaDOS would: not a folder that holds
    // something, nor an entry the game has open or locked. A link the user left goes itself,
    // whatever it leads to.
    Machine& m = machine;
    uint32_t* const d = m.cpu.d;
    const std::string name = m.cstr(d[1], kMaxNameLength);
    std::vector<std::string> comps;
    FolderView view(m);
    Found found;
    found.error = ENOENT;
    Lookup dl;
    // A name that is not there creates nothing on its way.
    if (split_name(name, comps) && !comps.empty()) found = write_path(name, view, &dl);
    int32_t code = found.refusal(DosCall::remove);
    // Only an entry the lookup found as named in a folder of the save folder's: one whose folder
    // lies outside it through a link is none of the save folder's to remove, wherever it leads.
    if (!code && !found.path.empty() && dl.named && dl.folder_within) {
        // The entry the lookup found, in the folder it found it in.
        EntryAt e;
        struct stat st {};
        int why = 0;
        if (e.reach(dl.folder, dl.below, dl.folder.steps.size(), dl.name, why)) {
            if (!e.stat(st)) why = errno;
            else if (FileId{st.st_dev, st.st_ino} != *dl.named) why = ESTALE;
        }
        code = kErrorObjectNotFound;
        if (why) {
            if (!no_entry(why)) code = amigados_code(why, true);
        } else {
            const FileId id{st.st_dev, st.st_ino};
            const bool link = S_ISLNK(st.st_mode), folder = S_ISDIR(st.st_mode);
            // A folder that cannot be listed is left to the host to judge: it removes only an
            // empty one.
            int unlisted = 0;
            const Listings::Names* inside = folder ? view.listing(dl.real, unlisted) : nullptr;
            const bool full = inside && std::any_of(inside->begin(), inside->end(), [](const auto& entry) {
                                  return entry.first != "." && entry.first != "..";
                              });
            if (full) code = kErrorDirectoryNotEmpty;
            else if (in_use(id, link)) code = kErrorObjectInUse;
            else if (remove_entry(e, id, folder, found.path, why)) code = 0;
            // Said as the host says why, as a Rename's failure is.
            else if (why == ENOTEMPTY || why == EEXIST) code = kErrorDirectoryNotEmpty;
            else code = amigados_code(why, true);
            if (!code) view.relist();
        }
    } else if (!code) {
        code = kErrorObjectNotFound;
    }
    d[0] = code == 0 ? 1 : 0;
    if (code) io_err = code;
}

void Hle::dos_rename() {
    Machine& m = machine;
    uint32_t* const d = m.cpu.d;
    const int32_t error = rename_entry(m.cstr(d[1], kMaxNameLength), m.cstr(d[2], kMaxNameLength));
    d[0] = error == 0 ? 1 : 0;
    if (error) io_err = error;
}

namespace {

// Renames the entry `from` to `to` where nothing is: the host refuses a name taken meanwhile
// where it can, else it is looked at just before.
bool rename_onto_free(const EntryAt& from, const EntryAt& to) {
    if (::renameat2(from.folder(), from.name().c_str(), to.folder(), to.name().c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    struct stat st {};
    if (to.stat(st)) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(from.folder(), from.name().c_str(), to.folder(), to.name().c_str()) == 0;
}

// Gives the entry `from` the name `to`, another letter case of its own, in the folder `at`: where
// the host finds `to` (it folds letter case onto the entry itself, unless `listed` says the
// folder lists `to` as an entry of its own) it renames the entry onto itself, and never onto
// another entry that took the name meanwhile.
bool rename_case(const EntryAt& from, const EntryAt& at, const std::string& to, const std::function<bool()>& listed) {
    if (::renameat2(from.folder(), from.name().c_str(), at.folder(), to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    if (listed()) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(from.folder(), from.name().c_str(), at.folder(), to.c_str()) == 0;
}

}  // namespace

int32_t Hle::rename_entry(const std::string& from_name, const std::string& to_name) {
    // Within the save folder only, and as AmigaDOS renames: never onto a name the save folder
    // holds, nor onto a folder of the disk or the data folder, so nothing the game holds or
    // counts on is replaced. A name only the disk or the data folder has as a file, the renamed
    // file shadows, as a new file of the name does. A name renamed to another letter case of
    // itself takes that case.
    Machine& m = machine;
    std::vector<std::string> from_comps, to_comps;
    if (!split_name(from_name, from_comps) || from_comps.empty() || !split_name(to_name, to_comps) || to_comps.empty())
        return kErrorObjectNotFound;
    // The player's state files neither go nor are replaced.
    if (names_state_file(from_comps) || names_state_file(to_comps)) return kErrorWriteProtected;
    // Nor do the entries the save folder's fence keeps: the state files by what a name reaches,
    // and an install nested in the save folder.
    FolderView view(m);
    const Fence& save = view.save();
    const Lookup from = view.resolve(save, from_comps);
    if (from.error) return amigados_code(from.error, true);
    if (const int32_t no = kept_answer(from.kept, from.doubt, DosCall::rename)) return no;
    if (!from.there || from.path.empty() || !from.within || !from.folder_within || !from.named)
        return kErrorObjectNotFound;
    const Lookup onto = view.resolve(save, to_comps);
    if (onto.error) return amigados_code(onto.error, true);
    if (const int32_t no = kept_answer(onto.kept, onto.doubt, DosCall::rename)) return no;
    if (onto.path.empty()) return kErrorObjectNotFound;
    const bool itself = fs::path(onto.path).lexically_normal() == fs::path(from.path).lexically_normal();
    if (!itself) {
        if (onto.there || (m.adf && m.adf->is_dir(to_name))) return kErrorObjectExists;
        if (const Fence* data = view.data()) {
            const Lookup q = view.resolve(*data, to_comps);
            if (q.error) return amigados_code(q.error, true);
            if (q.there && q.real.there() && !q.real.steps.empty() && S_ISDIR(q.real.steps.back().mode))
                return kErrorObjectExists;
        }
    }
    // The new name, its links followed, lies in the save folder, in a folder that is there: a
    // Rename makes no folders.
    if (!onto.within || onto.real.error || !onto.real.usable() || !onto.folder_within ||
        !onto.folder.folder_there(onto.below))
        return kErrorObjectNotFound;
    const bool from_folder = !from.real.steps.empty() && from.real.there() && S_ISDIR(from.real.steps.back().mode);
    if (!itself && from_folder && onto.folder.within(from.real)) return kErrorObjectInUse;
    // The game's own spelling of the new name: for the entry itself, its new letter case.
    const std::string& wanted = itself ? to_comps.back() : onto.name;
    if (itself && wanted == from.name) return 0;
    const std::string to_path = (fs::path(onto.path).parent_path() / wanted).string();
    // The entry the lookup found, as named, and nothing put in its place since.
    EntryAt src, dst;
    int error = 0;
    struct stat st {};
    if (!src.reach(from.folder, from.below, from.folder.steps.size(), from.name, error) ||
        !dst.reach(onto.folder, onto.below, onto.folder.steps.size(), wanted, error))
        return amigados_code(error, true);
    if (!src.stat(st) || FileId{st.st_dev, st.st_ino} != *from.named) return kErrorObjectNotFound;
    const Followers moving = followers_of(from.path);
    // Whether the folder, listed afresh, holds an entry of the new spelling.
    auto listed = [&] {
        view.relist();
        int unlisted = 0;
        const std::vector<std::string>* same = view.named(onto.folder, wanted, unlisted);
        return !same || std::find(same->begin(), same->end(), wanted) != same->end();
    };
    const bool renamed = itself ? rename_case(src, dst, wanted, listed) : rename_onto_free(src, dst);
    if (!renamed) return errno == EEXIST ? kErrorObjectExists : amigados_code(errno, true);
    view.relist();
    // The handles that read the new name from the disk or the data folder read the renamed file.
    Takeover others;
    if (!itself) {
        const Lookup now = view.resolve(save, to_comps);
        EntryAt at;
        const bool file = !now.error && now.within && now.real.there() && !now.real.steps.empty() &&
                          S_ISREG(now.real.steps.back().mode);
        if (file && (!at.reach_last(now.real, now.below, error) ||
                     !open_takeover(at, *now.real.steps.back().id, nullptr, others, error, view))) {
            // Put back, the Rename fails as a whole; where it cannot be, it stands, and those
            // handles go on reading the copy they read.
            if (::renameat(dst.folder(), wanted.c_str(), src.folder(), src.name().c_str()) == 0)
                return amigados_code(error, true);
        }
    }
    for (const auto& [path, below] : moving) *path = below.empty() ? to_path : (fs::path(to_path) / below).string();
    finish_takeover(others, to_path);
    return 0;
}

void Hle::dos_lock() {
    Machine& m = machine;
    uint32_t* const d = m.cpu.d;
    const std::string name = m.cstr(d[1], kMaxNameLength);
    FolderView view(m);
    const Found found = host_path(name, view);
    const std::string& hp = found.path;
    const Home home = found.home;
    int error = found.error;
    std::string path;
    if (const int32_t no = kept_answer(found.kept, found.doubt, DosCall::read)) {
        io_err = no;
        d[0] = 0;
        return;
    }
    if (!error) {
        // An entry whose links cannot be followed is not taken for none, in either folder.
        const Probe at = probe(hp, true);
        error = at.error;
        if (error) path.clear();
        else if (at.there) path = hp;
        else if (m.adf && (m.disk_has(name) || m.adf->is_dir(name))) path = std::string(kAdfPrefix) + name;
        else if (!name.empty() && name.back() == ':') path = save_base(m).string();
    }
    if (path.empty()) {
        io_err = error ? amigados_code(error, false) : kErrorObjectNotFound;
        d[0] = 0;
        return;
    }
    d[0] = add_lock(path, path == hp && home == Home::data);
}

void Hle::dos_dup_lock() {
    uint32_t* const d = machine.cpu.d;
    const auto it = locks.find(d[1]);
    d[0] = it == locks.end() ? 0 : add_lock(std::string(it->second), data_locks.count(d[1]) != 0);
}

void Hle::dos_unlock() {
    const uint32_t lock = machine.cpu.d[1];
    locks.erase(lock);
    data_locks.erase(lock);
}

uint32_t Hle::add_lock(const std::string& path, bool on_data) {
    // Locks are bounded as open files are.
    if (locks.size() >= kMaxLocks) {
        io_err = kErrorNoFreeStore;
        return 0;
    }
    const uint32_t lock = new_handle();
    locks[lock] = path;
    if (on_data) data_locks.insert(lock);
    return lock;
}

void Hle::dos_examine() {
    Machine& m = machine;
    uint32_t* const d = m.cpu.d;
    const auto it = locks.find(d[1]);
    if (it == locks.end()) {
        d[0] = 0;
        return;
    }
    const std::string& path = it->second;
    std::string name;
    bool dir = false;
    uint64_t size = 0;
    if (on_image(path)) {
        const std::string p = image_name(path);
        // A restored lock may name what this disk does not hold.
        if (!m.disk_has(p)) {
            io_err = kErrorObjectNotFound;
            d[0] = 0;
            return;
        }
        dir = m.adf->is_dir(p);
        const int s = m.disk_size(p);
        size = dir || s < 0 ? 0 : uint64_t(s);
        // The entry's own name: neither its folders nor its volume prefix.
        const size_t cut = p.find_last_of("/:");
        name = cut == std::string::npos ? p : p.substr(cut + 1);
    } else {
        std::error_code ec;
        fs::path hp = fs::path(path).lexically_normal();
        if (hp.filename().empty()) hp = hp.parent_path();
        name = hp.filename().string();
        const fs::file_status st = fs::status(path, ec);
        // The entry may have gone since the lock was taken, or a link put in its place may lead
        // out of the folders dos serves.
        FolderView view(m);
        if (ec || !fs::exists(st) || !host_allowed(path, false, view)) {
            io_err = kErrorObjectNotFound;
            d[0] = 0;
            return;
        }
        dir = fs::is_directory(st);
        if (!dir) {
            size = fs::file_size(path, ec);
            if (ec) {
                io_err = kErrorObjectNotFound;
                d[0] = 0;
                return;
            }
        }
    }
    if (name.size() > kFibNameMax) name.resize(kFibNameMax);
    const uint32_t fib = d[2];
    clear_ram(m, fib, kFibBytes);
    const uint32_t type = dir ? kStDir : kStFile;
    m.write32(fib + kFibDirEntryType, type);
    for (size_t i = 0; i <= name.size(); ++i)
        m.write8(fib + kFibFileName + uint32_t(i), i < name.size() ? uint8_t(name[i]) : 0);
    m.write32(fib + kFibEntryType, type);
    m.write32(fib + kFibSize, uint32_t(size));
    m.write32(fib + kFibNumBlocks, uint32_t((size + kBytesPerBlock - 1) / kBytesPerBlock));
    d[0] = 1;
}

void Hle::dos_info() {
    Machine& m = machine;
    const uint32_t info = m.cpu.d[2];
    clear_ram(m, info, kIdBytes);
    m.write32(info + kIdDiskState, kIdValidated);
    m.write32(info + kIdNumBlocks, 1758);
    m.write32(info + kIdNumBlocksUsed, 900);
    m.write32(info + kIdBytesPerBlock, kBytesPerBlock);
    m.write32(info + kIdDiskType, kIdDosDisk);
    m.write32(info + kIdVolumeNode, 1);
    m.cpu.d[0] = 1;
}

}  // namespace amiga
