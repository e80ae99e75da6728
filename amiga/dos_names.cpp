// The host side of the game's file names, and where dos finds a name: the save folder first,
// then the data folder of an unpacked install. A lookup that cannot tell whether an entry is
// there fails with the host's cause, so no other copy of a file ever stands in for one the
// save folder holds.
#include "amiga/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>
#include <system_error>

#include "amiga/hle.h"
#include "amiga/machine.h"
#include "amiga/os_layout.h"
#include "amiga/state_files.h"

namespace amiga {

namespace fs = std::filesystem;
using namespace os;

namespace {

// Links followed in one path before it counts as a loop (as the host's own limit).
constexpr int kMaxLinkHops = 40;

std::string lower(const std::string& s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// `p` made absolute with every link followed; `hops` counts the links met on the way.
fs::path follow_all(const fs::path& p, int& hops) {
    std::error_code ec;
    const fs::path abs = p.is_absolute() ? p : fs::current_path(ec) / p;
    if (ec) return {};
    fs::path out = abs.root_path();
    for (const fs::path& comp : abs.relative_path()) {
        if (comp.empty() || comp == ".") continue;
        // What is built so far holds no link, so its parent in text is its parent on disk.
        if (comp == "..") {
            out = out.parent_path();
            continue;
        }
        fs::path next = out / comp;
        if (fs::is_symlink(fs::symlink_status(next, ec))) {
            if (++hops > kMaxLinkHops) return {};
            const fs::path to = fs::read_symlink(next, ec);
            if (ec) return {};
            next = follow_all(to.is_absolute() ? to : out / to, hops);
            if (next.empty()) return {};
        }
        out = next;
    }
    return out;
}

}  // namespace

bool no_entry(int error) { return error == ENOENT || error == ENOTDIR; }

std::optional<FileId> file_id(const std::string& path, bool follow) {
    struct stat st {};
    if (path.empty() || (follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

std::optional<FileId> file_id(FILE* fp) {
    struct stat st {};
    if (!fp || fileno(fp) < 0 || ::fstat(fileno(fp), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

Probe probe(const std::string& path, bool follow) {
    struct stat st {};
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0) return {true, 0};
    return {false, no_entry(errno) ? 0 : errno};
}

bool split_name(const std::string& name, std::vector<std::string>& comps) {
    comps.clear();
    const size_t colon = name.find(':');
    const std::string rest = colon == std::string::npos ? name : name.substr(colon + 1);
    if (rest.empty()) return true;
    size_t start = 0;
    for (;;) {
        const size_t slash = rest.find('/', start);
        const std::string c = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (c.empty() || c == "." || c == ".." || c.find_first_of("\\:") != std::string::npos ||
            c.find('\0') != std::string::npos)
            return false;
        comps.push_back(c);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

bool names_state_file(const std::vector<std::string>& comps) {
    return !comps.empty() && is_state_file_name(comps.front());
}

bool Listings::find(const fs::path& folder, const std::string& lowered, std::string& found, int& error,
                    const std::function<bool(const std::string&)>& skip) {
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            // Not a folder, or not there: nothing in it to find.
            if (no_entry(errno)) {
                found.clear();
                return true;
            }
            error = errno;
            return false;
        }
        std::map<std::string, std::vector<std::string>> names;
        errno = 0;
        while (const dirent* e = ::readdir(dir)) names[lower(e->d_name)].push_back(e->d_name);
        const int read_error = errno;
        ::closedir(dir);
        if (read_error) {
            error = read_error;
            return false;
        }
        it = folders_.emplace(folder, std::move(names)).first;
    }
    found.clear();
    const auto name = it->second.find(lowered);
    if (name == it->second.end()) return true;
    for (const std::string& entry : name->second)
        if (!skip || !skip(entry)) {
            found = entry;
            break;
        }
    return true;
}

bool real_within(const std::string& base, const std::string& path) {
    if (base.empty() || path.empty()) return false;
    const fs::path rel = fs::path(path).lexically_relative(fs::path(base));
    return !rel.empty() && *rel.begin() != "..";
}

Kept Fence::keeps(const std::string& path) const {
    const std::string real = real_path(path);
    if (real.empty()) return Kept::none;
    // The folder looked up in holds the inner one, but is no entry of its own.
    if (!inner.empty() && (real_within(inner, real) || (real != base && real_within(real, inner)))) return Kept::inner;
    if (!save) return Kept::none;
    const fs::path rel = fs::path(real).lexically_relative(fs::path(base));
    if (!rel.empty() && *rel.begin() != ".." && is_state_file_name(rel.begin()->string())) return Kept::slot;
    // Another name of a state file's file: only a file of more than one name can be one.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink < 2) return Kept::none;
    if (!slots) {
        slots.emplace();
        if (DIR* dir = ::opendir(base.c_str())) {
            while (const dirent* e = ::readdir(dir))
                if (is_state_file_name(e->d_name))
                    if (const std::optional<FileId> slot = file_id((fs::path(base) / e->d_name).string()))
                        slots->push_back(*slot);
            ::closedir(dir);
        }
    }
    const FileId id{st.st_dev, st.st_ino};
    return std::find(slots->begin(), slots->end(), id) != slots->end() ? Kept::slot : Kept::none;
}

Fence make_fence(const std::string& base, const std::string& other, bool save) {
    Fence f;
    f.base = real_path(base);
    f.save = save;
    const std::string o = other.empty() ? std::string() : real_path(other);
    if (!o.empty() && o != f.base && real_within(f.base, o)) f.inner = o;
    return f;
}

Lookup resolve(const fs::path& base, const std::vector<std::string>& comps, Listings* listings, const Fence* fence) {
    Listings own;
    Listings& folders = listings ? *listings : own;
    fs::path p = base;
    Lookup out;
    out.there = true;
    for (const std::string& comp : comps) {
        fs::path c = p / comp;
        Probe at = probe(c.string(), false);
        // Below a component that is not there nothing is either, in any letter case.
        if (!at.error && !at.there && out.there) {
            std::string found;
            // An entry of the other case that reaches the inner folder is none of the game's.
            std::function<bool(const std::string&)> skip;
            if (fence && !fence->inner.empty())
                skip = [&](const std::string& entry) { return fence->keeps((p / entry).string()) == Kept::inner; };
            if (!folders.find(p, lower(comp), found, at.error, skip)) return {{}, false, at.error};
            if (!found.empty()) {
                c = p / found;
                at.there = true;
            }
        }
        if (at.error) return {{}, false, at.error};
        out.there = at.there;
        p = c;
    }
    const fs::path rel = p.lexically_normal().lexically_relative(base.lexically_normal());
    if (!comps.empty() && (rel.empty() || *rel.begin() == "..")) return {};
    out.path = p.string();
    if (fence) out.kept = fence->keeps(out.path);
    return out;
}

std::string real_path(const std::string& path) {
    if (path.empty()) return {};
    int hops = 0;
    return follow_all(fs::path(path), hops).string();
}

bool lies_within(const std::string& base, const std::string& path) {
    return real_within(real_path(base), real_path(path));
}

bool is_folder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

bool usable(const std::string& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    return !fs::exists(st) || fs::is_regular_file(st) || fs::is_directory(st);
}

fs::path save_base(const Machine& m) { return m.save_dir.empty() ? fs::path(".") : fs::path(m.save_dir); }

bool write_whole(const std::string& path, const uint8_t* bytes, size_t size, int& error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = errno;
        return false;
    }
    const bool wrote = std::fwrite(bytes, 1, size, f) == size;
    if (!wrote) error = errno;
    const bool closed = std::fclose(f) == 0;
    if (wrote && !closed) error = errno;
    if (wrote && closed) return true;
    remove_made(path);
    return false;
}

bool copy_whole(const std::string& from, const std::string& to, int& error) {
    // Through standard I/O, as write_whole: a link of the user's whose file is not there yet
    // gets the copy.
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) {
        error = errno;
        return false;
    }
    FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) {
        error = errno;
        std::fclose(in);
        return false;
    }
    std::vector<char> buf(size_t(1) << 16);
    bool ok = true;
    for (size_t n; ok && (n = std::fread(buf.data(), 1, buf.size(), in)) > 0;)
        ok = std::fwrite(buf.data(), 1, n, out) == n;
    if (ok && std::ferror(in)) ok = false;
    if (!ok) error = errno ? errno : EIO;
    std::fclose(in);
    if (std::fclose(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) remove_made(to);
    return ok;
}

void remove_made(const std::string& path) {
    std::error_code ec;
    fs::remove(real_path(path), ec);
}

int32_t amigados_code(int host_errno, bool writing) {
    switch (host_errno) {
    case EMFILE:
    case ENFILE:
    case ENOMEM: return kErrorNoFreeStore;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return kErrorDiskFull;
    case EROFS: return kErrorDiskWriteProtected;
    case EACCES:
    case EPERM: return writing ? kErrorWriteProtected : kErrorReadProtected;
    default: return kErrorObjectNotFound;
    }
}

// ---- where dos finds a name ----

Fence Hle::lookup_fence(bool save_folder) const {
    const Machine& m = machine;
    const std::string save = save_base(m).string();
    const std::string data = m.from_image ? std::string() : m.data_path;
    return save_folder ? make_fence(save, data, true) : make_fence(data, save, false);
}

bool Hle::in_save_folder(const std::string& path) const {
    // The data folder of an unpacked install inside the save folder is the install's.
    const Fence fence = lookup_fence(true);
    const std::string real = real_path(path);
    return real_within(fence.base, real) && (fence.inner.empty() || !real_within(fence.inner, real));
}

bool Hle::host_allowed(const std::string& path, bool for_write) const {
    const Machine& m = machine;
    if (in_save_folder(path)) return true;
    return !for_write && !m.from_image && !m.data_path.empty() && lies_within(m.data_path, path);
}

namespace {

// The components of a name the game may have looked up: false, with `error`, for one that would
// leave its folder (ENOENT), and for one of the player's state files by its spelling
// (kKeptName), which neither the save folder nor the disk or the data folder serves.
bool lookup_comps(const std::string& name, std::vector<std::string>& comps, int& error) {
    error = ENOENT;
    if (!split_name(name, comps)) return false;
    if (!names_state_file(comps)) return true;
    error = kKeptName;
    return false;
}

}  // namespace

std::string Hle::write_path(const std::string& name, int& error, Listings* listings) const {
    std::vector<std::string> comps;
    if (!lookup_comps(name, comps, error)) return {};
    const fs::path base = save_base(machine);
    std::optional<Fence> own;
    std::optional<Fence>& fence = listings ? listings->save_fence : own;
    if (!fence) fence = lookup_fence(true);
    const Lookup l = resolve(base, comps, listings, &*fence);
    if (l.error) error = l.error;
    if (l.kept != Kept::none) error = kKeptName;
    // Checked on the path with its links followed, as host_path checks a read.
    if (l.path.empty() || l.kept != Kept::none || !lies_within(base.string(), l.path) || !usable(l.path)) return {};
    error = 0;
    return l.path;
}

std::string Hle::host_path(const std::string& name, int& error, Home* home) const {
    if (home) *home = Home::save;
    std::vector<std::string> comps;
    if (!lookup_comps(name, comps, error)) return {};
    const fs::path base = save_base(machine);
    const Fence fence = lookup_fence(true);
    const Lookup l = resolve(base, comps, nullptr, &fence);
    if (l.error) error = l.error;
    if (l.path.empty()) return {};
    if (l.kept == Kept::slot) {
        error = kKeptName;
        return {};
    }
    // A name that reaches the data folder nested in the save folder is not the save folder's:
    // the data folder serves it, when it has it.
    const bool inner = l.kept == Kept::inner;
    // The save folder has the name when its entry is there with its links followed: a link of
    // the user's whose file is not there yet stands for no file. Checked on the path with its
    // links followed: a link in the save folder never leads a name of the game outside it, and
    // an entry that leads out counts as absent.
    if (l.there && !inner) {
        const Probe at = probe(l.path, true);
        if (at.error) {
            error = at.error;
            return {};
        }
        if (at.there && lies_within(base.string(), l.path)) {
            if (!usable(l.path)) return {};
            error = 0;
            return l.path;
        }
    }
    error = 0;
    if (machine.from_image || machine.data_path.empty()) return {};
    // Of the data folder too only what lies in it, links followed, and is a file or folder; and
    // as in the save folder, an entry whose links cannot be followed is not taken for none.
    const Fence data_fence = lookup_fence(false);
    const Lookup q = resolve(fs::path(machine.data_path), comps, nullptr, &data_fence);
    error = q.error;
    if (error || q.path.empty()) return {};
    if (q.there) {
        const Probe at = probe(q.path, true);
        if (at.error) {
            error = at.error;
            return {};
        }
    }
    if (q.kept != Kept::none || (inner && !q.there)) {
        error = kKeptName;
        return {};
    }
    if (!lies_within(machine.data_path, q.path) || !usable(q.path)) return {};
    if (home) *home = Home::data;
    return q.path;
}

}  // namespace amiga
