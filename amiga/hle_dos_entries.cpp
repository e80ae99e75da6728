// dos.library on the entries of the folders and the disk: DeleteFile and Rename within the save
// folder, locks, Examine and Info.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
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

bool Hle::in_use(const std::string& path, bool link) const {
    const std::optional<FileId> id = file_id(path, !link);
    if (!id) return false;
    // An open file holds what a link leads to, never the link.
    if (!link)
        for (const auto& entry : files)
            if (entry.second.fp && entry.second.id == id) return true;
    for (const auto& entry : locks)
        if (!on_image(entry.second) && file_id(entry.second, !link) == id) return true;
    return false;
}

bool Hle::remove_entry(const std::string& path, int& error) {
    // A link of the user's goes, not what it leads to.
    std::error_code ec;
    const SaveBudget::Id id =
        fs::is_symlink(fs::symlink_status(path, ec)) ? SaveBudget::Id{} : host_use.save.meet(path);
    const bool removed = fs::remove(path, ec) && !ec;
    if (removed) host_use.save.gone(id);
    else error = ec ? ec.value() : ENOENT;
    return removed;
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
    // A name that is not there creates nothing on its way.
    if (split_name(name, comps) && !comps.empty()) found = write_path(name, view);
    const std::string& p = found.path;
    int32_t code = found.refusal(DosCall::remove);
    struct stat st {};
    std::error_code ec;
    if (!code && !p.empty()) {
        code = kErrorObjectNotFound;
        if (::lstat(p.c_str(), &st) == 0) {
            const bool link = S_ISLNK(st.st_mode);
            // A folder that cannot be listed is left to the host to judge: it removes only an
            // empty one.
            const bool full = !link && S_ISDIR(st.st_mode) && !fs::is_empty(p, ec) && !ec;
            int why = 0;
            if (full) code = kErrorDirectoryNotEmpty;
            else if (in_use(p, link)) code = kErrorObjectInUse;
            else if (remove_entry(p, why)) code = 0;
            // Said as the host says why, as a Rename's failure is.
            else if (why == ENOTEMPTY || why == EEXIST) code = kErrorDirectoryNotEmpty;
            else code = amigados_code(why, true);
        } else if (!no_entry(errno)) {
            code = amigados_code(errno, true);
        }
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

int32_t Hle::rename_entry(const std::string& from_name, const std::string& to_name) {
    // Within the save folder only, and as AmigaDOS renames: never onto a name the save folder
    // holds, nor onto a folder of the disk or the data folder, so nothing the game holds or
    // counts on is replaced. A name only the disk or the data folder has as a file, the renamed
    // file shadows, as a new file of the name does.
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
    if (!from.there || from.path.empty() || !from.within) return kErrorObjectNotFound;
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
            if (q.there && is_folder(q.path)) return kErrorObjectExists;
        }
    }
    // The new name, its links followed, lies in the save folder, in a folder that is there: a
    // Rename makes no folders.
    const fs::path parent = fs::path(onto.path).parent_path();
    if (!onto.within || onto.real.error || !onto.real.usable() || !is_folder(parent.string()))
        return kErrorObjectNotFound;
    if (!itself && is_folder(from.path) && lies_within(*host_entries, from.path, parent.string())) return kErrorObjectInUse;
    const Followers moving = followers_of(from.path);
    std::error_code ec;
    fs::rename(from.path, onto.path, ec);
    if (ec) return amigados_code(ec.value(), true);
    // The handles that read the new name from the disk or the data folder read the renamed file.
    Takeover others;
    int error = 0;
    view.relist();
    if (!itself && !open_takeover(onto.path, nullptr, others, error, view)) {
        // Put back, the Rename fails as a whole; where it cannot be, it stands, and those handles
        // go on reading the copy they read.
        fs::rename(onto.path, from.path, ec);
        if (!ec) return amigados_code(error, true);
    }
    for (const auto& [path, below] : moving) *path = below.empty() ? onto.path : (fs::path(onto.path) / below).string();
    finish_takeover(others, onto.path);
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
