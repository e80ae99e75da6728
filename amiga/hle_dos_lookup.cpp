// Where dos finds a name: the save folder first, then the data folder of an unpacked install. A
// lookup that cannot tell whether an entry is there fails with the host's cause, so no other copy
// of a file ever stands in for one the save folder holds.
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "amiga/amiga_name.h"
#include "amiga/folder_view.h"
#include "amiga/hle.h"
#include "amiga/host_entries.h"
#include "amiga/machine.h"
#include "amiga/os_layout.h"
#include "amiga/path_walk.h"

namespace amiga {

using namespace os;

const HostEntries* inherited_host_entries(const Machine& m) {
    return m.hle ? m.hle->host_entries : &HostEntries::host();
}

int32_t Hle::Found::refusal(DosCall call) const {
    if (const int32_t no = kept_answer(kept, doubt, call)) return no;
    return error ? amigados_code(error, call != DosCall::read) : 0;
}

bool Hle::host_allowed(const std::string& path, bool for_write, FolderView& view) const {
    // Never a state file of the player's, nor what one leads to, whatever name reaches it. The
    // path is walked once for both.
    const RealPath r = walk(view.host(), path);
    const FolderView::Where w = view.where(r);
    return (w == FolderView::Where::save || (!for_write && w == FolderView::Where::data)) && !view.on_slot(r);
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

// The save folder's lookup of a name, `l`; false when it already says all there is to `out`.
bool save_lookup(const std::string& name, FolderView& view, std::vector<std::string>& comps, Hle::Found& out,
                 Lookup& l) {
    if (!lookup_comps(name, comps, out)) return false;
    l = view.resolve(view.save(), comps);
    if (l.error) out.error = l.error;
    return !l.path.empty();
}

}  // namespace

Hle::Found Hle::write_path(const std::string& name, FolderView& view, Lookup* at) const {
    Found out;
    std::vector<std::string> comps;
    Lookup l;
    if (!save_lookup(name, view, comps, out, l)) return out;
    out.kept = l.kept;
    out.doubt = l.doubt;
    if (kept_answer(l.kept, l.doubt, DosCall::write)) {
        out.error = 0;
        return out;
    }
    // Checked on the path with its links followed, as host_path checks a read. A last link that
    // cannot be followed is the caller's to find out: the entry is the link.
    if (!l.within || (!l.real.error && !l.real.usable())) return out;
    out.error = 0;
    out.path = l.path;
    if (!l.real.error && l.real.there() && !l.real.steps.empty()) out.id = l.real.steps.back().id;
    if (at) *at = std::move(l);
    return out;
}

Hle::Found Hle::host_path(const std::string& name, FolderView& view, Lookup* at) const {
    Found out;
    std::vector<std::string> comps;
    Lookup l;
    if (!save_lookup(name, view, comps, out, l)) return out;
    // What may not be read is none of the game's, though the disk or the data folder has the name;
    // but for the other folder, whose names the data folder serves.
    if (l.kept != Kept::inner && kept_answer(l.kept, l.doubt, DosCall::read)) {
        out.error = 0;
        out.kept = l.kept;
        out.doubt = l.doubt;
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
            out.kept = l.kept;
            out.doubt = l.doubt;
            if (at) *at = std::move(l);
            return out;
        }
    }
    out.error = 0;
    const Fence* data = view.data();
    if (!data) return out;
    // Of the data folder too only what lies in it, links followed, and is a file or folder; and
    // as in the save folder, an entry whose links cannot be followed is not taken for none.
    Lookup q = view.resolve(*data, comps);
    out.error = q.error ? q.error : q.there ? q.real.error : 0;
    if (out.error || q.path.empty()) return out;
    if (kept_answer(q.kept, q.doubt, DosCall::read) || (inner && !q.there)) {
        out.kept = q.kept != Kept::none ? q.kept : Kept::inner;
        out.doubt = q.doubt;
        return out;
    }
    if (!q.within || !q.real.usable()) return out;
    out.home = Home::data;
    out.path = q.path;
    if (at) *at = std::move(q);
    return out;
}

}  // namespace amiga
