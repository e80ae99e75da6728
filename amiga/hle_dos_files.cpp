// One file per name, and handles that follow their file: a file of the save folder comes into
// being for a name (a first Write, a new or read-write Open, a Rename onto a name only the disk
// has) and every handle and lock of that name goes over to it; a Rename moves the handles and
// locks of what it renames with it; a Write is seen by every other handle on its file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "amiga/dos_names.h"
#include "amiga/hle.h"
#include "amiga/machine.h"
#include "amiga/os_layout.h"

namespace amiga {

namespace fs = std::filesystem;
using namespace os;

namespace {

// Puts a handle onto the save folder's file `target`, open on `nf`, in place of what it read.
void move_onto(Hle::File& f, FILE* nf, const std::string& target) {
    std::fclose(f.fp);
    f.fp = nf;
    f.host = target;
    f.home = Hle::Home::save;
    f.id = file_id(nf);
    // The copy in memory goes with the last handle that reads it.
    f.image.reset();
}

}  // namespace

void Hle::remove_parents(MadeFolders& made) {
    auto& folders = made.folders();
    for (auto f = folders.rbegin(); f != folders.rend(); ++f) {
        struct stat st {};
        if (::fstatat(f->parent, f->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            FileId{st.st_dev, st.st_ino} != f->id || ::unlinkat(f->parent, f->name.c_str(), AT_REMOVEDIR) != 0)
            continue;
        host_use.save.gone({f->id.dev, f->id.ino});
    }
    made.clear();
}

Hle::Found Hle::write_target(const File& f, FolderView& view, Lookup& at) const {
    if (!reads_save_folder(f)) return write_path(f.name, view, &at);
    // The file it reads, where it lies now: in the save folder only.
    Found own;
    const Fence& save = view.save();
    at.real = walk(*host_entries, f.host);
    at.below = save.base.steps.size();
    at.within = !save.base.error && !at.real.error && at.real.within(save.base);
    if (at.within) own.path = f.host;
    else own.error = at.real.error ? at.real.error : ENOENT;
    return own;
}

bool Hle::make_writable(File& f, int64_t size) {
    if (f.writable) return true;
    const long pos = std::ftell(f.fp);
    FolderView view(machine);
    Lookup tl;
    const Found found = write_target(f, view, tl);
    const std::string& target = found.path;
    if (const int32_t no = found.refusal(DosCall::write)) {
        io_err = no;
        return false;
    }
    if (target.empty()) {
        io_err = kErrorObjectNotFound;
        return false;
    }
    int error = 0;
    // The save folder's file of the name, once there, is the file: only a name it lacks gets the
    // content the handle reads, copied whole or not at all, bounded as the save folder's files are.
    if (tl.real.error) {
        io_err = amigados_code(tl.real.error, true);
        return false;
    }
    const bool existed = tl.real.there();
    std::optional<FileId> id = existed ? tl.real.steps.back().id : std::nullopt;
    // A handle on a save-folder file writes only the file it reads: one put in its place from
    // outside the game is another file.
    if (reads_save_folder(f) && id != f.id) {
        io_err = kErrorObjectNotFound;
        return false;
    }
    if (existed && !host_use.save.allows(target, size)) {
        io_err = kErrorDiskFull;
        return false;
    }
    const int64_t copied_size = existed ? 0 : f.content_size();
    if (copied_size > kMaxSaveFileBytes) {
        io_err = kErrorDiskFull;
        return false;
    }
    // The copy, grown by the Write, and the folders it needs, checked as one.
    EntryAt e;
    MadeFolders made;
    if (!existed && !reach_for_write(tl, target, std::max(size, copied_size), e, made, error)) {
        io_err = amigados_code(error, true);
        return false;
    }
    if (existed && !e.reach_last(tl.real, tl.below, error)) {
        io_err = amigados_code(error, true);
        return false;
    }
    struct stat st {};
    int fd = e.open(existed ? O_RDWR : O_RDWR | O_CREAT | O_EXCL, id, st);
    if (fd < 0) error = errno;
    if (fd >= 0 && !existed) {
        id = FileId{st.st_dev, st.st_ino};
        // What the handle reads: the image's copy, or its own file from its start.
        const bool copied = f.image ? write_all(fd, f.image->bytes.data(), f.image->bytes.size(), error)
                                    : copy_all(fileno(f.fp), fd, error);
        if (!copied) {
            ::close(fd);
            fd = -1;
        } else {
            view.relist();
        }
    }
    Takeover others;
    FILE* nf = nullptr;
    if (fd >= 0 && open_takeover(e, *id, &f, others, error, view)) {
        nf = ::fdopen(fd, "r+b");
        if (!nf) {
            error = errno;
            drop_takeover(others);
        }
    }
    if (!nf) {
        if (fd >= 0) ::close(fd);
        if (!existed && id) e.remove(id, false);
        remove_parents(made);
        io_err = amigados_code(error, true);
        return false;
    }
    host_use.save.settle(fileno(nf));
    finish_takeover(others, target);
    move_onto(f, nf, target);
    f.writable = true;
    if (pos >= 0) std::fseek(nf, pos, SEEK_SET);
    return true;
}

bool Hle::open_takeover(const EntryAt& target, const FileId& id, const File* mover, Takeover& out, int& error,
                        FolderView& view) {
    // Matched by the save-folder file a name would write, so names in other letter case and
    // links inside the folder are one name; each name looked up once, each folder listed once.
    std::map<std::string, bool> named;
    auto names_target = [&](const std::string& name) {
        const auto [it, fresh] = named.try_emplace(name, false);
        if (fresh) it->second = write_path(name, view).id == id;
        return it->second;
    };
    for (auto& entry : files) {
        File& g = entry.second;
        // Only a handle that reads its name elsewhere: the image's copy, or the data folder's file.
        if (&g == mover || !g.fp || g.writable || reads_save_folder(g)) continue;
        if (!names_target(g.name)) continue;
        struct stat st {};
        FILE* nf = nullptr;
        const int fd = target.open(O_RDONLY, id, st);
        if (fd >= 0 && !(nf = ::fdopen(fd, "rb"))) ::close(fd);
        if (!nf) {
            error = errno;
            drop_takeover(out);
            return false;
        }
        const long at = std::ftell(g.fp);
        if (at > 0) std::fseek(nf, at, SEEK_SET);
        out.files.emplace_back(&g, nf);
    }
    // A lock on the disk's entry, or on the data folder's file, is known by the name it stands for.
    for (const auto& [number, path] : locks) {
        const std::string name = lock_name(number, path, view);
        if (!name.empty() && names_target(name)) out.locks.push_back(number);
    }
    return true;
}

std::string Hle::lock_name(uint32_t number, const std::string& path, FolderView& view) const {
    if (on_image(path)) return image_name(path);
    const Machine& m = machine;
    if (!data_locks.count(number) || !view.data() || !view.in_data_folder(path)) return {};
    return fs::path(path).lexically_normal().lexically_relative(fs::path(m.data_path).lexically_normal()).string();
}

void Hle::finish_takeover(Takeover& t, const std::string& target) {
    for (auto& [g, nf] : t.files) move_onto(*g, nf, target);
    for (uint32_t number : t.locks) {
        locks[number] = target;
        data_locks.erase(number);
    }
    t = {};
}

void Hle::drop_takeover(Takeover& t) {
    for (auto& taken : t.files) std::fclose(taken.second);
    t = {};
}

void Hle::refresh_readers(const File& writer) {
    if (!writer.id) return;
    // Each handle has a stream of its own: one that read ahead of another's Write would
    // otherwise go on serving the bytes it buffered before, and one that met the end would
    // stay there. Flushing a stream that was read last drops what it read ahead and keeps its
    // position. The streams are known by the files they were opened on, without a look at each.
    for (auto& entry : files) {
        File& g = entry.second;
        if (&g == &writer || !g.fp || g.id != writer.id) continue;
        std::fflush(g.fp);
        std::clearerr(g.fp);
    }
}

Hle::Followers Hle::followers_of(const std::string& from) {
    Followers out;
    // The renamed entry: its name in its folder; and for a folder (not a link to one), the
    // folder itself, which every path through it reaches by whatever links.
    const fs::path entry = fs::path(from).lexically_normal();
    const std::string name = entry.filename().string();
    const fs::path parent = entry.parent_path();
    const std::optional<FileId> folder = file_id(parent.empty() ? "." : parent.string());
    if (!folder || name.empty()) return out;
    std::optional<FileId> itself;
    struct stat st {};
    if (::lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) itself = FileId{st.st_dev, st.st_ino};
    // A path follows when one of its entries is the renamed one; what lies below that entry
    // stays as it is. A hard link of the user's to a renamed file is another name, not the entry.
    auto add = [&](std::string& path) {
        if (path.empty()) return;
        const fs::path p = fs::path(path).lexically_normal();
        fs::path at;
        std::optional<FileId> above = file_id(".");
        for (auto c = p.begin(); c != p.end(); ++c) {
            at /= *c;
            const bool last = std::next(c) == p.end();
            const std::optional<FileId> here = last ? std::nullopt : file_id(at.string());
            const bool hit = (c->string() == name && above == folder) || (itself && here == itself);
            above = here;
            if (!hit) continue;
            fs::path below;
            for (auto rest = std::next(c); rest != p.end(); ++rest) below /= *rest;
            out.emplace_back(&path, below.string());
            return;
        }
    };
    for (auto& entry : files)
        if (!entry.second.image) add(entry.second.host);
    for (auto& entry : locks)
        if (!on_image(entry.second)) add(entry.second);
    return out;
}

}  // namespace amiga
