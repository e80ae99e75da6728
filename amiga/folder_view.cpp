// Where a game's name lies under the save folder or the data folder of an unpacked install, and
// what of either folder is kept from the game: one view of both per call, which follows their
// links once and lists each folder it looks into once.
#include "amiga/folder_view.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>

#include "amiga/hle.h"
#include "amiga/host_entries.h"
#include "amiga/machine.h"
#include "amiga/state_files.h"

namespace amiga {

namespace fs = std::filesystem;

namespace {

std::string lower(const std::string& s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

const Listings::Names* Listings::names(const std::string& folder, int& error) {
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
        Names names;
        // Not a folder, or not there: nothing in it to find.
        if (!host_.list(folder, [&names](std::string_view n) { names[lower(std::string(n))].emplace_back(n); }) &&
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

FolderView::FolderView(const Machine& m) : m_(m), host_(*m.hle->host_entries), listings_(host_) {}

void FolderView::build() {
    if (built_) return;
    built_ = true;
    save_.host = save_base(m_);
    save_.base = walk(host_, save_.host.string());
    if (m_.from_image || m_.data_path.empty()) return;
    has_data_ = true;
    data_.host = m_.data_path;
    data_.base = walk(host_, m_.data_path);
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
            walk_on(host_, t, entry);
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
            followed = walk_on(host_, r, comp);
        } else {
            struct stat st {};
            std::string at = r.text;
            at += '/';
            at += comp;
            if (host_.lstat(at, st) == 0) {
                hit = true;
                followed = walk_on(host_, r, comp, &st);
            } else if (!no_entry(errno)) {
                out.error = errno;
                return out;
            } else {
                // The name in other letter case; one that reaches the other folder is none of the game's.
                std::function<bool(const std::string&)> skip;
                if (f.other)
                    skip = [&](const std::string& entry) {
                        RealPath c = r;
                        walk_on(host_, c, entry);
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
                followed = walk_on(host_, r, name);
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
    const RealPath r = walk(host_, path);
    if (r.error) return Where::none;
    const Fence& s = save();
    if (!s.base.error && r.within(s.base) && !reaches_other(s, r)) return Where::save;
    const Fence* d = data();
    return d && !d->base.error && r.within(d->base) ? Where::data : Where::none;
}

bool FolderView::in_data_folder(const std::string& path) {
    const Fence* d = data();
    if (!d || d->base.error) return false;
    const RealPath r = walk(host_, path);
    return !r.error && r.within(d->base);
}

bool FolderView::on_slot(const std::string& path) { return !path.empty() && slot(walk(host_, path)); }

fs::path save_base(const Machine& m) { return m.save_dir.empty() ? fs::path(".") : fs::path(m.save_dir); }

}  // namespace amiga
