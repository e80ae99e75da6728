// The host side of the game's file names, and where dos finds a name: the save folder first,
// then the data folder of an unpacked install. A lookup that cannot tell whether an entry is
// there fails with the host's cause, so no other copy of a file ever stands in for one the
// save folder holds.
#include "amiga/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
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

// ---- the host's entries ----

namespace {

int own_lstat(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st); }

bool own_readlink(const std::string& path, std::string& target) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n < 0) return false;
    if (size_t(n) == sizeof buf) {
        errno = ENAMETOOLONG;
        return false;
    }
    target.assign(buf, size_t(n));
    return true;
}

bool own_list(const std::string& folder, const std::function<void(std::string_view)>& each) {
    DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir) return false;
    int read_error = 0;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        read_error = errno;
        if (!e) break;
        each(e->d_name);
    }
    ::closedir(dir);
    errno = read_error;
    return read_error == 0;
}

// Those a test put in place; none: the host's own, called directly.
const HostEntries* g_entries = nullptr;

int entry_lstat(const std::string& path, struct stat& st) {
    return g_entries ? g_entries->lstat(path, st) : own_lstat(path, st);
}
bool entry_readlink(const std::string& path, std::string& target) {
    return g_entries ? g_entries->readlink(path, target) : own_readlink(path, target);
}
bool entry_list(const std::string& folder, const std::function<void(std::string_view)>& each) {
    return g_entries ? g_entries->list(folder, each) : own_list(folder, each);
}

}  // namespace

int HostEntries::lstat(const std::string& path, struct stat& st) const { return own_lstat(path, st); }

bool HostEntries::readlink(const std::string& path, std::string& target) const { return own_readlink(path, target); }

bool HostEntries::list(const std::string& folder, const std::function<void(std::string_view)>& each) const {
    return own_list(folder, each);
}

const HostEntries* use_host_entries(const HostEntries* entries) {
    const HostEntries* before = g_entries;
    g_entries = entries;
    return before;
}

namespace {

// An entry the walk found there (its lstat `st`) or not (null).
void push(RealPath& r, std::string_view comp, const struct stat* st) {
    r.text += '/';
    r.text.append(comp);
    RealPath::Step s;
    s.end = r.text.size();
    if (st) {
        s.id = FileId{st->st_dev, st->st_ino};
        s.mode = st->st_mode;
    }
    r.steps.push_back(s);
}

bool step(RealPath& r, std::string_view comp, const struct stat* known = nullptr);

// Takes `r` along `path` (a link's target, or a path to walk): from the root when it is absolute.
bool follow(RealPath& r, std::string_view path) {
    if (!path.empty() && path.front() == '/') {
        r.text.clear();
        r.steps.clear();
    }
    for (size_t at = 0; at <= path.size();) {
        size_t slash = path.find('/', at);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view comp = path.substr(at, slash - at);
        if (!comp.empty() && comp != "." && !step(r, comp)) return false;
        at = slash + 1;
    }
    return true;
}

// Takes `r` on by `comp` (neither empty nor "."), following a link there to what it leads to;
// `known` is the entry's lstat when the caller has it. False when the walk cannot go on: `error`
// says why, and a link that could not be followed is the last step itself.
bool step(RealPath& r, std::string_view comp, const struct stat* known) {
    if (comp == "..") {
        // What is walked so far holds no link, so its parent in text is its parent on disk.
        if (!r.steps.empty()) r.steps.pop_back();
        r.text.resize(r.steps.empty() ? 0 : r.steps.back().end);
        return true;
    }
    // Below what is not there nothing is either.
    if (!r.there()) {
        push(r, comp, nullptr);
        return true;
    }
    const size_t folder_end = r.text.size();
    std::string at = r.text;
    at += '/';
    at.append(comp);
    struct stat st {};
    if (known) {
        st = *known;
    } else if (entry_lstat(at, st) != 0) {
        if (!no_entry(errno)) {
            r.error = errno;
            return false;
        }
        push(r, comp, nullptr);
        return true;
    }
    if (!S_ISLNK(st.st_mode)) {
        push(r, comp, &st);
        return true;
    }
    std::string to;
    if (++r.hops > kMaxLinkHops) r.error = ELOOP;
    else if (!entry_readlink(at, to)) r.error = errno;
    if (!r.error) {
        RealPath before = r;
        if (follow(r, to)) return true;
        const int error = r.error;
        r = std::move(before);
        r.error = error;
    }
    r.text.resize(folder_end);
    push(r, comp, &st);
    return false;
}

}  // namespace

std::string_view RealPath::name(size_t i) const {
    const size_t from = i == 0 ? 0 : steps[i - 1].end;
    return std::string_view(text).substr(from + 1, steps[i].end - from - 1);
}

std::string_view RealPath::prefix(size_t n) const {
    return std::string_view(text).substr(0, n == 0 ? 0 : steps[n - 1].end);
}

bool RealPath::within(const RealPath& base) const {
    return steps.size() >= base.steps.size() && text.compare(0, base.text.size(), base.text) == 0 &&
           (text.size() == base.text.size() || text[base.text.size()] == '/');
}

bool RealPath::usable() const {
    if (steps.empty()) return true;
    const Step& s = steps.back();
    return !s.id || S_ISREG(s.mode) || S_ISDIR(s.mode);
}

RealPath walk(const std::string& path) {
    RealPath r;
    if (path.empty()) {
        r.error = ENOENT;
        return r;
    }
    if (path.front() != '/') {
        std::error_code ec;
        const std::string here = fs::current_path(ec).string();
        if (ec) {
            r.error = ec.value();
            return r;
        }
        if (!follow(r, here)) return r;
    }
    follow(r, path);
    return r;
}

const Listings::Names* Listings::names(const std::string& folder, int& error) {
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
        Names names;
        // Not a folder, or not there: nothing in it to find.
        if (!entry_list(folder, [&names](std::string_view n) { names[lower(std::string(n))].emplace_back(n); }) &&
            !no_entry(errno)) {
            error = errno;
            return nullptr;
        }
        it = folders_.emplace(folder, std::move(names)).first;
    }
    return &it->second;
}

const std::vector<std::string>* Listings::named(const std::string& folder, const std::string& lowered, int& error) {
    static const std::vector<std::string> kNone;
    const Names* all = names(folder, error);
    if (!all) return nullptr;
    const auto it = all->find(lowered);
    return it == all->end() ? &kNone : &it->second;
}

bool Listings::find(const std::string& folder, const std::string& lowered, std::string& found, int& error,
                    const std::function<bool(const std::string&)>& skip) {
    found.clear();
    const std::vector<std::string>* listed = named(folder, lowered, error);
    if (!listed) return false;
    for (const std::string& entry : *listed)
        if (!skip || !skip(entry)) {
            found = entry;
            break;
        }
    return true;
}

// ---- what one call knows of the two folders ----

FolderView::FolderView(const Machine& m) : m_(m) {}

void FolderView::build() {
    if (built_) return;
    built_ = true;
    save_.host = save_base(m_);
    save_.base = walk(save_.host.string());
    if (m_.from_image || m_.data_path.empty()) return;
    has_data_ = true;
    data_.host = m_.data_path;
    data_.base = walk(m_.data_path);
    meet(save_, data_.base);
    meet(data_, save_.base);
}

const Fence& FolderView::save() {
    build();
    return save_;
}

const Fence* FolderView::data() {
    build();
    return has_data_ ? &data_ : nullptr;
}

void FolderView::meet(Fence& f, const RealPath& other) {
    const RealPath& base = f.base;
    if (base.error || other.error || base.steps.empty() || other.steps.empty() || !base.there() || !other.there())
        return;
    const FileId here = *base.steps.back().id, there = *other.steps.back().id;
    // One folder for both: the game's own, written in place.
    if (here == there) return;
    f.other = there;
    // Where the other folder lies below this one: at a folder of its path that is this one, or
    // at its names as the host finds them.
    size_t below = other.steps.size();
    for (size_t i = 0; i + 1 < other.steps.size() && below == other.steps.size(); ++i)
        if (other.steps[i].id == here) below = i + 1;
    if (below == other.steps.size() && other.steps.size() > base.steps.size() &&
        same_path(other, base, base.steps.size()))
        below = base.steps.size();
    for (size_t i = below; i < other.steps.size(); ++i) {
        f.inner.emplace_back(other.name(i));
        f.holders.push_back(*other.steps[i].id);
    }
}

bool FolderView::same_entry(std::string_view folder, std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (!same_ignoring_case(a, b)) return false;
    int error = 0;
    const std::vector<std::string>* listed = listings_.named(std::string(folder), lower(std::string(a)), error);
    // A folder that cannot be listed cannot tell the two apart: they are taken for one.
    if (!listed) return true;
    const bool has_a = std::find(listed->begin(), listed->end(), a) != listed->end();
    const bool has_b = std::find(listed->begin(), listed->end(), b) != listed->end();
    // A spelling the listing lacks the host found by folding it onto the entry of the other.
    return !has_a || !has_b;
}

bool FolderView::same_path(const RealPath& a, const RealPath& b, size_t count) {
    if (a.steps.size() < count || b.steps.size() < count) return false;
    for (size_t i = 0; i < count; ++i) {
        const std::string_view x = a.name(i), y = b.name(i);
        if (x == y) continue;
        if (!a.steps[i].id || !b.steps[i].id || !same_entry(a.prefix(i), x, y)) return false;
    }
    return true;
}

bool FolderView::reaches_other(const Fence& f, const RealPath& r) {
    const size_t below = f.base.steps.size();
    if (!f.other || r.steps.size() <= below || !r.within(f.base)) return false;
    // A folder on the way that is the other one, or the entry holds it: by what they are, which
    // mounts and the drivers that fold letter case keep.
    for (size_t i = below; i < r.steps.size(); ++i)
        if (r.steps[i].id == f.other) return true;
    const std::optional<FileId>& last = r.steps.back().id;
    if (last && std::find(f.holders.begin(), f.holders.end(), *last) != f.holders.end()) return true;
    // By the names the host finds the other folder's path under: its own, or ones it folds onto them.
    if (f.inner.empty()) return false;
    const size_t n = std::min(r.steps.size() - below, f.inner.size());
    for (size_t k = 0; k < n; ++k) {
        const std::string_view x = r.name(below + k), y = f.inner[k];
        if (x == y) continue;
        if (!r.steps[below + k].id || !same_entry(r.prefix(below + k), x, y)) return false;
    }
    return true;
}

bool FolderView::slot(const RealPath& r) {
    const RealPath& s = save().base;
    if (s.error) return false;
    // At the save folder's top by a state file's name, or below one.
    const size_t top = s.steps.size();
    if (r.steps.size() > top && r.within(s) && is_state_file_name(std::string(r.name(top)))) return true;
    // What a state file leads to, found once for the call: the file it is (a hard link of it
    // included), the file a link of the player's names, there or not.
    if (!slots_) {
        slots_.emplace();
        // From the call's listing of the save folder, which its other lookups share.
        std::vector<std::string> found;
        int error = 0;
        // Every state file's name, lowered, begins so: only those entries of the listing are looked at.
        if (const Listings::Names* names = listings_.names(s.text, error))
            for (const std::string& stem : {std::string(kStateStem), "." + std::string(kStateStem)})
                for (auto it = names->lower_bound(stem); it != names->end() && it->first.rfind(stem, 0) == 0; ++it)
                    if (is_state_file_name(it->first)) found.insert(found.end(), it->second.begin(), it->second.end());
        for (const std::string& entry : found) {
            RealPath t = s;
            step(t, entry);
            // A folder of a state file's name is no file a save writes into.
            if (t.steps.size() > top && t.steps.back().id && S_ISDIR(t.steps.back().mode)) continue;
            slots_->push_back(std::move(t));
        }
    }
    const FileId* id = !r.steps.empty() && r.steps.back().id ? &*r.steps.back().id : nullptr;
    for (const RealPath& t : *slots_) {
        if (id && !t.steps.empty() && t.steps.back().id && *t.steps.back().id == *id) return true;
        if (r.text == t.text) return true;
        if (r.text.size() == t.text.size() && r.steps.size() == t.steps.size() && same_ignoring_case(r.text, t.text) &&
            same_path(r, t, r.steps.size()))
            return true;
    }
    return false;
}

Kept FolderView::keeps(const Fence& fence, const RealPath& r) {
    if (reaches_other(fence, r)) return Kept::inner;
    return slot(r) ? Kept::slot : Kept::none;
}

Lookup FolderView::resolve(const Fence& f, const std::vector<std::string>& comps) {
    Lookup out;
    RealPath r = f.base;
    if (r.error) {
        out.error = r.error;
        return out;
    }
    fs::path p = f.host;
    out.there = true;
    for (size_t i = 0; i < comps.size(); ++i) {
        const std::string& comp = comps[i];
        std::string name = comp;
        bool hit = false, followed = true;
        if (!r.there()) {
            followed = step(r, comp);
        } else {
            struct stat st {};
            std::string at = r.text;
            at += '/';
            at += comp;
            if (entry_lstat(at, st) == 0) {
                hit = true;
                followed = step(r, comp, &st);
            } else if (!no_entry(errno)) {
                out.error = errno;
                return out;
            } else {
                // The name in other letter case; one that reaches the other folder is none of the game's.
                std::function<bool(const std::string&)> skip;
                if (f.other)
                    skip = [&](const std::string& entry) {
                        RealPath c = r;
                        step(c, entry);
                        return reaches_other(f, c);
                    };
                std::string found;
                int error = 0;
                if (!listings_.find(r.text, lower(comp), found, error, skip)) {
                    out.error = error;
                    return out;
                }
                hit = !found.empty();
                if (hit) name = found;
                followed = step(r, name);
            }
        }
        // A link on the way that cannot be followed hides what lies below it.
        if (!followed && i + 1 < comps.size()) {
            out.error = r.error;
            return out;
        }
        out.there = hit;
        p /= name;
    }
    out.path = p.string();
    out.within = r.within(f.base);
    out.kept = keeps(f, r);
    out.real = std::move(r);
    return out;
}

bool FolderView::in_save_folder(const std::string& path) { return where(path) == Where::save; }

FolderView::Where FolderView::where(const std::string& path) {
    const RealPath r = walk(path);
    if (r.error) return Where::none;
    const Fence& s = save();
    if (!s.base.error && r.within(s.base) && !reaches_other(s, r)) return Where::save;
    const Fence* d = data();
    return d && !d->base.error && r.within(d->base) ? Where::data : Where::none;
}

bool FolderView::in_data_folder(const std::string& path) {
    const Fence* d = data();
    if (!d || d->base.error) return false;
    const RealPath r = walk(path);
    return !r.error && r.within(d->base);
}

bool FolderView::on_slot(const std::string& path) { return !path.empty() && slot(walk(path)); }

std::string real_path(const std::string& path) {
    const RealPath r = walk(path);
    if (r.error) return {};
    return r.text.empty() ? "/" : r.text;
}

bool lies_within(const std::string& base, const std::string& path) {
    const RealPath b = walk(base), p = walk(path);
    return !b.error && !p.error && p.within(b);
}

bool is_folder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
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

int32_t Hle::Found::code(bool writing) const {
    if (kept != Kept::none) return writing ? kErrorWriteProtected : kErrorReadProtected;
    return amigados_code(error, writing);
}

bool Hle::host_allowed(const std::string& path, bool for_write, FolderView& view) const {
    const FolderView::Where w = view.where(path);
    return w == FolderView::Where::save || (!for_write && w == FolderView::Where::data);
}

namespace {

// The components of a name the game may have looked up: false for one that would leave its
// folder (ENOENT), and for one of the player's state files by its spelling, which neither the
// save folder nor the disk or the data folder serves.
bool lookup_comps(const std::string& name, std::vector<std::string>& comps, Hle::Found& out) {
    out.error = ENOENT;
    if (!split_name(name, comps)) return false;
    if (!names_state_file(comps)) return true;
    out.error = 0;
    out.kept = Kept::slot;
    return false;
}

}  // namespace

Hle::Found Hle::write_path(const std::string& name, FolderView& view) const {
    Found out;
    std::vector<std::string> comps;
    if (!lookup_comps(name, comps, out)) return out;
    const Lookup l = view.resolve(view.save(), comps);
    if (l.error) out.error = l.error;
    if (l.path.empty()) return out;
    if (l.kept != Kept::none) {
        out.error = 0;
        out.kept = l.kept;
        return out;
    }
    // Checked on the path with its links followed, as host_path checks a read. A last link that
    // cannot be followed is the caller's to find out: the entry is the link.
    if (!l.within || (!l.real.error && !l.real.usable())) return out;
    out.error = 0;
    out.path = l.path;
    if (!l.real.error && l.real.there() && !l.real.steps.empty()) out.id = l.real.steps.back().id;
    return out;
}

Hle::Found Hle::host_path(const std::string& name, FolderView& view) const {
    Found out;
    std::vector<std::string> comps;
    if (!lookup_comps(name, comps, out)) return out;
    const Lookup l = view.resolve(view.save(), comps);
    if (l.error) out.error = l.error;
    if (l.path.empty()) return out;
    if (l.kept == Kept::slot) {
        out.error = 0;
        out.kept = Kept::slot;
        return out;
    }
    // A name that reaches the data folder nested in the save folder is not the save folder's:
    // the data folder serves it, when it has it.
    const bool inner = l.kept == Kept::inner;
    // The save folder has the name when its entry is there with its links followed: a link of
    // the user's whose file is not there yet stands for no file. Checked on the path with its
    // links followed: a link in the save folder never leads a name of the game outside it, and
    // an entry that leads out counts as absent.
    if (l.there && !inner) {
        if (l.real.error) {
            out.error = l.real.error;
            return out;
        }
        if (l.real.there() && l.within) {
            if (!l.real.usable()) return out;
            out.error = 0;
            out.path = l.path;
            return out;
        }
    }
    out.error = 0;
    const Fence* data = view.data();
    if (!data) return out;
    // Of the data folder too only what lies in it, links followed, and is a file or folder; and
    // as in the save folder, an entry whose links cannot be followed is not taken for none.
    const Lookup q = view.resolve(*data, comps);
    out.error = q.error ? q.error : q.there ? q.real.error : 0;
    if (out.error || q.path.empty()) return out;
    if (q.kept != Kept::none || (inner && !q.there)) {
        out.kept = q.kept != Kept::none ? q.kept : Kept::inner;
        return out;
    }
    if (!q.within || !q.real.usable()) return out;
    out.home = Home::data;
    out.path = q.path;
    return out;
}

}  // namespace amiga
