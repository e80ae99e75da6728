// Where a game's name lies under the save folder or the data folder of an unpacked install, and
// what of either folder is kept from the game: one view of both per call, which follows their
// links once and lists each folder it looks into once.
#include "amiga/folder_view.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "amiga/amiga_name.h"
#include "amiga/hle.h"
#include "amiga/host_entries.h"
#include "amiga/machine.h"
#include "amiga/os_layout.h"
#include "amiga/state_files.h"

namespace amiga {

namespace fs = std::filesystem;

// ---- what one call knows of the two folders ----

FolderView::FolderView(const Machine& m) : m_(m), host_(*m.hle->host_entries), listings_(host_, m.hle->folder_cache) {}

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
    const std::vector<std::string>* listed = listings_.named(std::string(folder), a, error);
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

bool FolderView::slots_stand(const std::vector<SlotFile>& slots) {
    // Each folder a state file's file lies in besides the save folder's top holds what it held
    // when the state file was followed: its listing then is the one kept for it now.
    for (const SlotFile& t : slots) {
        if (t.error || t.file.hops > 1) return false;
        if (t.folder.empty()) continue;
        int error = 0;
        const FolderCache::Listing* l = t.seen ? listings_.listing(t.folder, error) : nullptr;
        if (!l || l->generation != t.seen) return false;
    }
    return true;
}

bool FolderView::find_slots(int& error) {
    if (slots_) return true;
    const RealPath& s = save_.base;
    // From the listing of the save folder, which the call's other lookups share, and with it
    // from one call to the next.
    FolderCache::Listing* listing = listings_.listing(s.text, error, s.steps.empty() ? nullptr : &s.steps.back());
    if (!listing && error) return false;
    if (listing && listing->slots && slots_stand(*listing->slots)) {
        slots_ = &*listing->slots;
        return true;
    }
    std::vector<std::string> found;
    // Every state file's name, lowered, begins so: only those entries of the listing are looked at.
    // (The hidden one appended rather than written as "." + stem: GCC 12 warns falsely of
    // overlapping copies in that concatenation once it is inlined into a Release build.)
    std::string hidden = ".";
    hidden.append(kStateStem);
    if (listing)
        for (const std::string& stem : {std::string(kStateStem), hidden})
            for (auto it = listing->names.lower_bound(stem);
                 it != listing->names.end() && it->first.rfind(stem, 0) == 0; ++it)
                if (is_state_file_name(it->first)) found.insert(found.end(), it->second.begin(), it->second.end());
    std::vector<SlotFile> slots;
    for (const std::string& entry : found) {
        SlotFile t{s, 0, {}, 0};
        // A loop of links leads to no file; any other failure leaves what it leads to untold.
        if (!walk_on(host_, t.file, entry) && t.file.error != ELOOP) t.error = t.file.error;
        // A folder of a state file's name is no file a save writes into.
        const RealPath::Step& last = t.file.steps.back();
        if (!t.error && last.id && S_ISDIR(last.mode)) continue;
        // The folder that holds what it leads to, where that is another than the save folder's top.
        // Its listing is kept while that folder holds what it holds now. The walk has told what it
        // leads to: a folder that cannot be listed (one the player may search but not read) keeps
        // none, and the state files are found again at every call.
        const size_t n = t.file.steps.size();
        if (!t.error && n > 1 && t.file.prefix(n - 1) != s.text) {
            t.folder = std::string(t.file.prefix(n - 1));
            int error = 0;
            const FolderCache::Listing* l = listings_.listing(t.folder, error, &t.file.steps[n - 2]);
            if (l && l->watch >= 0) t.seen = l->generation;
        }
        slots.push_back(std::move(t));
    }
    if (listing) {
        listing->slots = std::move(slots);
        slots_ = &*listing->slots;
    } else {
        own_slots_ = std::move(slots);
        slots_ = &own_slots_;
    }
    return true;
}

bool FolderView::is_entry(const RealPath& r, const RealPath& t, size_t n) {
    if (r.steps.size() != n || t.steps.size() < n || n == 0) return false;
    const std::optional<FileId>& a = r.steps.back().id;
    if (a && a == t.steps[n - 1].id) return true;
    const std::string_view there = t.prefix(n);
    if (r.text == there) return true;
    return same_ignoring_case(r.text, there) && same_path(r, t, n);
}

namespace {

// Whether `name` is that of the hidden temporary a save writes beside the file `file` names:
// "." + that name + "." + six characters.
bool hidden_temp_of(std::string_view name, std::string_view file) {
    constexpr size_t kTail = 6;
    return name.size() == file.size() + 2 + kTail && name.front() == '.' && name[file.size() + 1] == '.' &&
           same_ignoring_case(name.substr(1, file.size()), file);
}

}  // namespace

Kept FolderView::slot(const RealPath& r, int& doubt) {
    const RealPath& s = save().base;
    if (s.error) {
        doubt = s.error;
        return Kept::slot_file;
    }
    // At the save folder's top by a state file's name, or below one.
    const size_t top = s.steps.size();
    if (r.steps.size() > top && r.within(s) && is_state_file_name(std::string(r.name(top)))) return Kept::slot;
    // What a state file leads to: the file it is (a hard link of it included), the file a link
    // of the player's names, there or not, and the way there.
    int error = 0;
    if (!find_slots(error)) {
        doubt = error;
        return Kept::slot_file;
    }
    const RealPath::Step* last = r.steps.empty() || !r.steps.back().id ? nullptr : &r.steps.back();
    Kept kept = Kept::none;
    for (const SlotFile& t : *slots_) {
        const RealPath& f = t.file;
        if (t.error) {
            // What it leads to untold: any file of more than one name may be it, any folder on its way.
            if (last && ((S_ISREG(last->mode) && last->links > 1) || S_ISDIR(last->mode)) && !doubt) {
                doubt = t.error;
                kept = S_ISDIR(last->mode) ? Kept::slot_way : Kept::slot_file;
            }
            continue;
        }
        const size_t n = f.steps.size();
        // The file itself by any of its names, or by its path, there or not.
        if ((last && n > 0 && f.steps.back().id == last->id) || is_entry(r, f, n)) {
            doubt = 0;
            return Kept::slot_file;
        }
        // The hidden temporary beside it, in its folder.
        if (n > 1 && r.steps.size() == n && hidden_temp_of(r.name(n - 1), f.name(n - 1)) &&
            ((r.steps[n - 2].id && r.steps[n - 2].id == f.steps[n - 2].id) || same_path(r, f, n - 1))) {
            doubt = 0;
            return Kept::slot_file;
        }
        // The folders on its way below the save folder's top.
        if (f.within(s) && r.steps.size() > top && r.steps.size() < n && is_entry(r, f, r.steps.size()) && !doubt)
            kept = Kept::slot_way;
    }
    return kept;
}

Kept FolderView::keeps(const Fence& fence, const RealPath& r, int& doubt) {
    if (reaches_other(fence, r)) return Kept::inner;
    return slot(r, doubt);
}

bool FolderView::spell(const Fence& f, const RealPath& r, const std::string& comp, std::string& name, bool& hit,
                       struct stat& st, int& error) {
    std::string at = r.text;
    at += '/';
    name = comp;
    hit = false;
    auto look = [&](const std::string& entry) {
        if (host_.lstat(at + entry, st) == 0) return true;
        if (!no_entry(errno)) error = errno;
        return false;
    };
    for (int tries = 0; tries < 2; ++tries) {
        const Listings::Names* names = listings_.names(r.text, error, r.steps.empty() ? nullptr : &r.steps.back());
        if (!names) {
            // A folder that cannot be listed: only the game's own spelling can be looked at there,
            // and a name in other letter case cannot be told from none.
            const int unlisted = error;
            error = 0;
            if (look(comp)) return hit = true;
            if (!error) error = unlisted;
            return false;
        }
        const auto it = names->find(listing_key(comp));
        if (it == names->end()) return true;
        const std::vector<std::string>& listed = it->second;
        std::string entry;
        if (std::find(listed.begin(), listed.end(), comp) != listed.end()) {
            entry = comp;
        } else {
            // One in other letter case that reaches the other folder is none of the game's.
            for (const std::string& other : listed) {
                RealPath c = r;
                walk_on(host_, c, other);
                if (!f.other || !reaches_other(f, c)) {
                    entry = other;
                    break;
                }
            }
            // Where the host finds the game's spelling all the same, it folds letter case: that
            // is the other folder's entry, and no entry of the game's can be made beside it.
            if (entry.empty()) {
                if (look(comp)) return hit = true;
                return !error;
            }
        }
        if (look(entry)) {
            name = entry;
            return hit = true;
        }
        if (error) return false;
        // Listed, but gone since: listed afresh, and what was found from it with it.
        listings_.drop(r.text);
        slots_ = nullptr;
    }
    return true;
}

Lookup FolderView::resolve(const Fence& f, const std::vector<std::string>& comps) {
    Lookup out;
    RealPath r = f.base;
    if (r.error) {
        out.error = r.error;
        return out;
    }
    out.below = r.steps.size();
    fs::path p = f.host;
    out.there = true;
    for (size_t i = 0; i < comps.size(); ++i) {
        const std::string& comp = comps[i];
        std::string name = comp;
        bool hit = false, followed = true;
        struct stat st {};
        if (i + 1 == comps.size()) out.folder = r;
        if (!r.there()) {
            walk_absent(r, comp);
        } else {
            int error = 0;
            if (!spell(f, r, comp, name, hit, st, error)) {
                out.error = error;
                return out;
            }
            if (hit) followed = walk_on(host_, r, name, &st);
            else walk_absent(r, name);
        }
        // A link on the way that cannot be followed hides what lies below it.
        if (!followed && i + 1 < comps.size()) {
            out.error = r.error;
            return out;
        }
        out.there = hit;
        if (i + 1 == comps.size()) {
            out.name = name;
            if (hit) {
                out.named = FileId{st.st_dev, st.st_ino};
                out.named_mode = st.st_mode;
            }
        }
        p /= name;
    }
    out.path = p.string();
    out.within = r.within(f.base);
    out.folder_within = !comps.empty() && out.folder.within(f.base);
    out.kept = keeps(f, r, out.doubt);
    out.real = std::move(r);
    return out;
}

const std::vector<std::string>* FolderView::named(const RealPath& folder, const std::string& name, int& error) {
    return listings_.named(folder.text, name, error, folder.steps.empty() ? nullptr : &folder.steps.back());
}

bool FolderView::in_save_folder(const std::string& path) { return where(path) == Where::save; }

FolderView::Where FolderView::where(const std::string& path) { return where(walk(host_, path)); }

FolderView::Where FolderView::where(const RealPath& r) {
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

bool FolderView::on_slot(const std::string& path) { return !path.empty() && on_slot(walk(host_, path)); }

bool FolderView::on_slot(const RealPath& r) {
    int doubt = 0;
    const Kept k = slot(r, doubt);
    return k == Kept::slot || k == Kept::slot_file;
}

int32_t kept_answer(Kept kept, int doubt, DosCall call) {
    for (const KeptRow& row : kKept) {
        if (row.kept != kept || !(row.calls >> int(call) & 1)) continue;
        if (doubt) return amigados_code(doubt, call != DosCall::read);
        switch (call) {
        case DosCall::read: return os::kErrorReadProtected;
        case DosCall::remove: return os::kErrorDeleteProtected;
        default: return os::kErrorWriteProtected;
        }
    }
    return 0;
}

fs::path save_base(const Machine& m) { return m.save_dir.empty() ? fs::path(".") : fs::path(m.save_dir); }

}  // namespace amiga
