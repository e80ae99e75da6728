// dos.library: the game's files served from the save folder, the data folder of an unpacked
// install or the disk image, written into the save folder; locks, Examine, Info and Delay.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "amiga/adf.h"
#include "amiga/hle.h"
#include "amiga/lvo.h"
#include "amiga/machine.h"
#include "amiga/os_layout.h"

namespace amiga {

namespace fs = std::filesystem;
using namespace os;

namespace {

constexpr uint32_t kNameMax = 256;
constexpr size_t kFibNameMax = 106;
constexpr uint32_t kBytesPerBlock = 488;
// Reads and writes move through a host buffer this large at a time.
constexpr size_t kChunk = 65536;
constexpr const char* kAdfPrefix = "adf:";
// Links followed in one path before it counts as a loop (as the host's own limit).
constexpr int kMaxLinkHops = 40;

std::string lower(const std::string& s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool exists(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(fs::symlink_status(p, ec));
}

// The components of an Amiga name below its volume or device prefix. False for a name that a
// host could read as leaving the folder it is resolved under: empty, "." or ".." components
// (AmigaDOS reads an empty one as the parent), and characters a host takes as separators or
// drive prefixes.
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

// Each component under base, taking the letter case of an existing entry that matches it
// ignoring case. Empty when the result would not lie below base.
std::string resolve(const fs::path& base, const std::vector<std::string>& comps) {
    fs::path p = base;
    for (const std::string& comp : comps) {
        fs::path c = p / comp;
        std::error_code ec;
        if (!exists(c.string()) && fs::is_directory(p, ec)) {
            const std::string want = lower(comp);
            fs::directory_iterator it(p, ec), end;
            for (; !ec && it != end; it.increment(ec)) {
                if (lower(it->path().filename().string()) == want) {
                    c = it->path();
                    break;
                }
            }
        }
        p = c;
    }
    const fs::path rel = p.lexically_normal().lexically_relative(base.lexically_normal());
    if (!comps.empty() && (rel.empty() || *rel.begin() == "..")) return {};
    return p.string();
}

// Whether a path is a folder (links followed).
bool folder(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

// A path dos may open or create: absent, a file or a folder (links followed).
bool usable(const std::string& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    return !fs::exists(st) || fs::is_regular_file(st) || fs::is_directory(st);
}

fs::path save_base(const Machine& m) { return m.save_dir.empty() ? fs::path(".") : fs::path(m.save_dir); }

// Writes all bytes to a new or truncated file; false, with the host's errno in `error` and nothing
// left behind, when any step fails.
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
    std::remove(path.c_str());
    return false;
}

// Copies a host file to a new file; false, with the host's errno in `error` and nothing left
// behind, when it cannot.
bool copy_whole(const std::string& from, const std::string& to, int& error) {
    std::error_code ec;
    if (fs::copy_file(from, to, ec) && !ec) return true;
    error = ec.value();
    fs::remove(to, ec);
    return false;
}

// What AmigaDOS answers for a host failure of a call that reads or writes: no descriptors or
// memory is no memory, a full disk (or file system quota, or file size limit) a full disk, and a
// file the user has protected a protected one; anything else a name that is not there.
int32_t dos_error(int error, bool writing) {
    switch (error) {
    case EMFILE:
    case ENFILE:
    case ENOMEM: return kErrorNoFreeStore;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return kErrorDiskFull;
    case EACCES:
    case EPERM: return writing ? kErrorWriteProtected : kErrorReadProtected;
    default: return kErrorObjectNotFound;
    }
}

// Removes a file a call made and could not go on with.
void remove_made(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// ---- a stream over an entry's copy in memory: ordinary standard I/O with the reads and seeks
// of a regular file, each stream at its own position ----

struct ImageCursor {
    std::shared_ptr<const Hle::ImageCopy> copy;
    int64_t pos = 0;
};

ssize_t cursor_read(void* cookie, char* buf, size_t size) {
    auto* c = static_cast<ImageCursor*>(cookie);
    const std::vector<uint8_t>& bytes = c->copy->bytes;
    if (c->pos >= int64_t(bytes.size())) return 0;
    const size_t n = std::min(size, size_t(int64_t(bytes.size()) - c->pos));
    std::memcpy(buf, bytes.data() + c->pos, n);
    c->pos += int64_t(n);
    return ssize_t(n);
}

int cursor_seek(void* cookie, off64_t* offset, int whence) {
    auto* c = static_cast<ImageCursor*>(cookie);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? c->pos : int64_t(c->copy->bytes.size());
    // As on a regular file: anywhere from the start on, past the end included.
    if ((*offset > 0 && base > INT64_MAX - *offset) || base + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    c->pos = base + *offset;
    *offset = c->pos;
    return 0;
}

int cursor_close(void* cookie) {
    delete static_cast<ImageCursor*>(cookie);
    return 0;
}

FILE* image_stream(std::shared_ptr<const Hle::ImageCopy> copy) {
    auto* cursor = new ImageCursor{std::move(copy), 0};
    cookie_io_functions_t io{};
    io.read = cursor_read;
    io.seek = cursor_seek;
    io.close = cursor_close;
    FILE* fp = fopencookie(cursor, "rb", io);
    if (!fp) delete cursor;
    return fp;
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

std::string real_path(const std::string& path) {
    if (path.empty()) return {};
    int hops = 0;
    return follow_all(fs::path(path), hops).string();
}

bool lies_within(const std::string& base, const std::string& path) {
    const std::string b = real_path(base), p = real_path(path);
    if (b.empty() || p.empty()) return false;
    const fs::path rel = fs::path(p).lexically_relative(fs::path(b));
    return !rel.empty() && *rel.begin() != "..";
}

int64_t Hle::File::content_size() const {
    if (image) return int64_t(image->bytes.size());
    struct stat st {};
    return fp && fileno(fp) >= 0 && ::fstat(fileno(fp), &st) == 0 ? int64_t(st.st_size) : 0;
}

bool Hle::in_save_folder(const std::string& path) const { return lies_within(save_base(machine).string(), path); }

bool Hle::host_allowed(const std::string& path, bool for_write) const {
    const Machine& m = machine;
    if (in_save_folder(path)) return true;
    return !for_write && !m.from_image && !m.data_path.empty() && lies_within(m.data_path, path);
}

std::string Hle::write_path(const std::string& name, bool make_folders, int32_t* error) {
    if (error) *error = kErrorObjectNotFound;
    std::vector<std::string> comps;
    if (!split_name(name, comps)) return {};
    const fs::path base = save_base(machine);
    const std::string p = resolve(base, comps);
    // Checked on the path with its links followed, as host_path checks a read.
    if (p.empty() || !lies_within(base.string(), p) || !usable(p)) return {};
    const fs::path parent = fs::path(p).parent_path();
    if (!make_folders || comps.empty() || parent.empty()) return p;
    // Each folder still missing is an entry of what the run adds.
    std::vector<fs::path> missing;
    for (fs::path q = parent; !q.empty() && !exists(q.string()) && q != q.parent_path(); q = q.parent_path())
        missing.push_back(q);
    if (missing.empty()) return p;
    if (!host_use.save.allows_entries(missing.size())) {
        if (error) *error = kErrorDiskFull;
        return {};
    }
    std::error_code ec;
    fs::create_directories(parent, ec);
    for (const fs::path& q : missing) host_use.save.settle(q.string());
    return p;
}

std::string Hle::host_path(const std::string& name, bool for_write) {
    if (for_write) return write_path(name, true);
    std::vector<std::string> comps;
    if (!split_name(name, comps)) return {};
    const fs::path base = save_base(machine);
    const std::string p = resolve(base, comps);
    if (p.empty()) return {};
    // Checked on the path with its links followed: a link in the save folder never leads a name
    // of the game outside it. Only files and folders are used; a pipe or device would block or
    // never end.
    const bool within = lies_within(base.string(), p);
    // An entry of the save folder that leads out of it counts as absent.
    if (exists(p) && within) return usable(p) ? p : std::string();
    if (machine.from_image || machine.data_path.empty()) return {};
    const std::string q = resolve(fs::path(machine.data_path), comps);
    return !q.empty() && lies_within(machine.data_path, q) && usable(q) ? q : std::string();
}

uint32_t Hle::dos_open(const std::string& name, int mode) {
    Machine& m = machine;
    auto fail = [&](int32_t error, const std::string& tried) {
        if (m.verbose) m.log("Open(%s) failed (%s)\n", name.c_str(), tried.c_str());
        io_err = error;
        return 0u;
    };
    // A game that opens without closing runs out of handles as it would of memory.
    if (files.size() >= kMaxOpenFiles) return fail(kErrorNoFreeStore, "too many open files");
    // What a read of the name finds: the save folder's entry, else the data folder's.
    const std::string hp = host_path(name, false);
    const bool image_dir = m.adf && m.adf->is_dir(name);
    int error = 0;
    auto open_host = [&error](const std::string& path, const char* how) {
        FILE* f = std::fopen(path.c_str(), how);
        if (!f) error = errno;
        return f;
    };
    FILE* fp = nullptr;
    std::string host;
    std::shared_ptr<ImageCopy> image;
    if (mode == kModeOldFile) {
        if (folder(hp)) return fail(kErrorObjectWrongType, hp);
        host = hp;
        if (!hp.empty()) fp = open_host(hp, "rb");
        // The disk stands in only for a name the save folder has no entry of: a file there that
        // cannot be opened fails the Open, and its bytes are never those of the disk.
        if (!fp && !hp.empty() && error != ENOENT && error != ENOTDIR) return fail(dos_error(error, false), hp);
        if (!fp && image_dir) return fail(kErrorObjectWrongType, kAdfPrefix + name);
        if (!fp && m.disk_has(name)) {
            fp = open_image(name, image);
            if (fp) host.clear();
            else error = errno;
        }
    } else {
        // A new file, or a read-write one that first gets its own copy in the save folder from
        // the data folder or the image; both within what the run may add.
        int32_t why = kErrorObjectNotFound;
        const std::string w = write_path(name, true, &why);
        host = w;
        // A folder is no file, whether in the save folder or on the disk it stands in front of.
        if (folder(w) || (!exists(w) && (folder(hp) || image_dir))) return fail(kErrorObjectWrongType, w);
        if (w.empty()) return fail(why, w);
        const bool existed = exists(w);
        const bool from_data = mode != kModeNewFile && !existed && exists(hp) && hp != w;
        const bool from_disk = mode != kModeNewFile && !existed && !from_data && m.disk_has(name);
        std::vector<uint8_t> disk_bytes;
        if (from_disk) disk_bytes = m.disk_read(name);
        std::error_code ec;
        const int64_t size = from_data ? int64_t(fs::file_size(hp, ec)) : int64_t(disk_bytes.size());
        if (ec) return fail(kErrorObjectNotFound, hp);
        if (size > kMaxSaveFileBytes || !host_use.save.allows(w, mode == kModeNewFile ? 0 : size))
            return fail(kErrorDiskFull, w);
        // The handles that read the name from the disk or the data folder go over to the save
        // folder's file with this Open: to one already there before a new file cuts it, to one
        // this Open makes once it is made.
        Takeover others;
        if (existed && !open_takeover(w, nullptr, others, error)) return fail(dos_error(error, true), w);
        bool ready = true;
        if (from_data) ready = copy_whole(hp, w, error);
        if (from_disk) ready = write_whole(w, disk_bytes.data(), disk_bytes.size(), error);
        if (ready && mode == kModeNewFile) fp = open_host(w, "w+b");
        if (ready && mode != kModeNewFile) {
            fp = open_host(w, "r+b");
            // Only a file that is not there is made: any other failure leaves the one there as it is.
            if (!fp && error == ENOENT) fp = open_host(w, "w+b");
        }
        if (fp && !existed && !open_takeover(w, nullptr, others, error)) {
            std::fclose(fp);
            fp = nullptr;
        }
        if (!fp) {
            drop_takeover(others);
            // Nothing this Open made is left.
            if (!existed) remove_made(w);
            return fail(dos_error(error, true), w);
        }
        finish_takeover(others, w);
        host_use.save.settle(w);
    }
    if (!fp) return fail(dos_error(error, false), host);
    const uint32_t handle = new_handle();
    const bool from_image = image != nullptr;
    File& f = files[handle];
    f.fp = fp;
    f.host = host;
    f.name = name;
    f.writable = mode != kModeOldFile;
    f.image = std::move(image);
    if (m.verbose) m.log("Open(%s, %d) = %u%s\n", name.c_str(), mode, handle, from_image ? " [adf]" : "");
    return handle;
}

int64_t Hle::image_copy_bytes() const {
    std::set<const ImageCopy*> counted;
    int64_t total = 0;
    for (const auto& entry : files) {
        const ImageCopy* c = entry.second.image.get();
        if (c && counted.insert(c).second) total += int64_t(c->bytes.size());
    }
    return total;
}

FILE* Hle::open_image(const std::string& name, std::shared_ptr<ImageCopy>& copy) {
    const std::string entry = Adf::fold(name);
    std::shared_ptr<ImageCopy> c;
    for (const auto& kv : files)
        if (kv.second.image && kv.second.image->entry == entry) c = kv.second.image;
    if (!c) {
        // What the run holds in copies is bounded: a damaged image whose many names share one
        // chain of blocks would otherwise cost a whole copy per name.
        if (image_copy_bytes() + std::max(machine.disk_size(name), 0) > kMaxImageCopyBytes) {
            errno = ENOMEM;
            return nullptr;
        }
        c = std::make_shared<ImageCopy>();
        c->entry = entry;
        c->bytes = machine.disk_read(name);
    }
    FILE* fp = image_stream(c);
    if (fp) copy = std::move(c);
    return fp;
}

bool Hle::open_takeover(const std::string& target, const File* mover, Takeover& out, int& error) {
    struct stat t {};
    if (::stat(target.c_str(), &t) != 0) return true;
    for (auto& entry : files) {
        File& g = entry.second;
        // Only a handle that reads its name elsewhere: the image's copy, or the data folder's file.
        if (&g == mover || !g.fp || g.writable || (!g.image && (g.host.empty() || in_save_folder(g.host)))) continue;
        const std::string p = write_path(g.name, false);
        struct stat st {};
        if (p.empty() || ::stat(p.c_str(), &st) != 0 || st.st_dev != t.st_dev || st.st_ino != t.st_ino) continue;
        FILE* nf = std::fopen(target.c_str(), "rb");
        if (!nf) {
            error = errno;
            drop_takeover(out);
            return false;
        }
        const long at = std::ftell(g.fp);
        if (at > 0) std::fseek(nf, at, SEEK_SET);
        out.emplace_back(&g, nf);
    }
    return true;
}

void Hle::finish_takeover(Takeover& t, const std::string& target) {
    for (auto& [g, nf] : t) {
        std::fclose(g->fp);
        g->fp = nf;
        g->host = target;
        // The copy in memory goes with the last handle that reads it.
        g->image.reset();
    }
    t.clear();
}

void Hle::drop_takeover(Takeover& t) {
    for (auto& taken : t) std::fclose(taken.second);
    t.clear();
}

bool Hle::make_writable(File& f) {
    if (f.writable) return true;
    const long pos = std::ftell(f.fp);
    int32_t why = kErrorObjectNotFound;
    const std::string target = write_path(f.name, true, &why);
    if (target.empty()) {
        if (why == kErrorDiskFull) io_err = why;
        return false;
    }
    // The save folder's file of the name, once there, is the file: only a name it lacks gets the
    // content the handle reads, copied whole or not at all, bounded as the save folder's files are.
    const bool existed = exists(target);
    int error = 0;
    if (!existed) {
        const int64_t size = f.content_size();
        if (size > kMaxSaveFileBytes || !host_use.save.allows(target, size)) {
            io_err = kErrorDiskFull;
            return false;
        }
        bool copied = true;
        if (f.image) copied = write_whole(target, f.image->bytes.data(), f.image->bytes.size(), error);
        else if (!f.host.empty() && exists(f.host)) copied = copy_whole(f.host, target, error);
        if (!copied) {
            io_err = dos_error(error, true);
            return false;
        }
    }
    Takeover others;
    FILE* nf = nullptr;
    if (open_takeover(target, &f, others, error)) {
        nf = std::fopen(target.c_str(), "r+b");
        if (!nf) {
            error = errno;
            drop_takeover(others);
        }
    }
    if (!nf) {
        if (!existed) remove_made(target);
        io_err = dos_error(error, true);
        return false;
    }
    host_use.save.settle(target);
    finish_takeover(others, target);
    std::fclose(f.fp);
    f.image.reset();
    f.fp = nf;
    f.host = target;
    f.writable = true;
    if (pos >= 0) std::fseek(nf, pos, SEEK_SET);
    return true;
}

uint32_t Hle::new_handle() {
    for (;;) {
        // Kept below what a state may hold: past it the numbers start again.
        if (next_handle == 0 || next_handle >= kHandleEnd) next_handle = 1;
        const uint32_t n = next_handle++;
        if (n != kInputHandle && n != kOutputHandle && !files.count(n) && !locks.count(n)) return n;
    }
}

Hle::File* Hle::open_file(uint32_t handle) {
    const auto it = files.find(handle);
    return it == files.end() ? nullptr : &it->second;
}

bool Hle::held_open(dev_t dev, ino_t ino) const {
    for (const auto& entry : files) {
        const File& f = entry.second;
        struct stat st {};
        if (f.fp && fileno(f.fp) >= 0 && ::fstat(fileno(f.fp), &st) == 0 && st.st_dev == dev && st.st_ino == ino)
            return true;
    }
    return false;
}

bool Hle::in_use(const std::string& path, bool link) const {
    auto id_of = [link](const std::string& p, struct stat& st) {
        return link ? ::lstat(p.c_str(), &st) == 0 : ::stat(p.c_str(), &st) == 0;
    };
    struct stat st {};
    if (!id_of(path, st)) return false;
    // An open file holds what a link leads to, never the link.
    if (!link && held_open(st.st_dev, st.st_ino)) return true;
    for (const auto& entry : locks) {
        struct stat ls {};
        const std::string& p = entry.second;
        if (p.rfind(kAdfPrefix, 0) != 0 && id_of(p, ls) && ls.st_dev == st.st_dev && ls.st_ino == st.st_ino)
            return true;
    }
    return false;
}

bool Hle::remove_entry(const std::string& path) {
    // A link of the user's goes, not what it leads to.
    std::error_code ec;
    const SaveBudget::Id id =
        fs::is_symlink(fs::symlink_status(path, ec)) ? SaveBudget::Id{} : host_use.save.meet(path);
    const bool removed = fs::remove(path, ec) && !ec;
    if (removed) host_use.save.gone(id);
    return removed;
}

void Hle::dos_close() {
    uint32_t* const d = machine.cpu.d;
    uint32_t result = 1;
    if (File* f = open_file(d[1])) {
        // A file written through is only safe once its close has flushed it.
        if (f->fp && std::fclose(f->fp) != 0 && f->writable) result = 0;
        files.erase(d[1]);
    }
    d[0] = result;
}

void Hle::dos_read() {
    Machine& m = machine;
    uint32_t* const d = m.cpu.d;
    File* f = open_file(d[1]);
    if (!f || !f->fp || int32_t(d[3]) < 0) {
        d[0] = 0xFFFFFFFF;
        return;
    }
    std::vector<uint8_t> buf(std::min<size_t>(d[3], kChunk));
    uint32_t total = 0;
    while (total < d[3]) {
        const size_t want = std::min<size_t>(d[3] - total, kChunk);
        const size_t got = std::fread(buf.data(), 1, want, f->fp);
        for (size_t i = 0; i < got; ++i) m.write8(d[2] + total + uint32_t(i), buf[i]);
        total += uint32_t(got);
        if (got < want) break;
    }
    d[0] = total;
}

void Hle::dos_write() {
    Machine& m = machine;
    uint32_t* const d = m.cpu.d;
    const uint32_t len = d[3];
    File* f = open_file(d[1]);
    if (int32_t(len) < 0 || (!f && d[1] != kOutputHandle) || (f && !f->fp)) {
        d[0] = 0xFFFFFFFF;
        return;
    }
    if (!f) {
        // Output is bounded as the save folder is: past the bound its Writes fail.
        if (host_use.output + int64_t(len) > kMaxOutputBytes) {
            if (!host_use.output_said)
                m.log("dos: the game's output has reached %lld MiB; later writes to it fail\n",
                      static_cast<long long>(kMaxOutputBytes >> 20));
            host_use.output_said = true;
            io_err = kErrorDiskFull;
            d[0] = 0xFFFFFFFF;
            return;
        }
        host_use.output += len;
        for (uint32_t i = 0; i < len; ++i) std::fputc(m.read8(d[2] + i), stdout);
        d[0] = len;
        return;
    }
    // A file of the save folder has a bound, and so has all the run adds there: a write past
    // either is refused whole, as on a full disk, before a file opened for reading is moved.
    // A file written already is known by its stream, which the game may have renamed since.
    const long at = std::ftell(f->fp);
    const int64_t end = int64_t(at) + int64_t(len), size = std::max(end, f->content_size());
    const std::string target = f->writable ? std::string() : write_path(f->name, false);
    const bool room =
        f->writable ? host_use.save.allows(fileno(f->fp), size) : target.empty() || host_use.save.allows(target, size);
    if (at < 0 || end > kMaxSaveFileBytes || !room) {
        io_err = kErrorDiskFull;
        d[0] = 0xFFFFFFFF;
        return;
    }
    if (!make_writable(*f)) {
        d[0] = 0xFFFFFFFF;
        return;
    }
    // A stream that was read last must be positioned before it is written.
    std::fseek(f->fp, 0, SEEK_CUR);
    std::vector<uint8_t> buf(std::min<size_t>(len, kChunk));
    uint32_t total = 0;
    bool short_write = false;
    int error = 0;
    while (total < len && !short_write) {
        const size_t n = std::min<size_t>(len - total, kChunk);
        for (size_t i = 0; i < n; ++i) buf[i] = m.read8(d[2] + total + uint32_t(i));
        const size_t put = std::fwrite(buf.data(), 1, n, f->fp);
        total += uint32_t(put);
        short_write = put < n;
        if (short_write) error = errno;
    }
    // Bytes that never reach the file are a failed write, not a successful one.
    const bool flushed = std::fflush(f->fp) == 0;
    if (!flushed) error = errno;
    if (short_write || !flushed) io_err = dos_error(error, true);
    host_use.save.settle(fileno(f->fp));
    d[0] = flushed ? total : 0xFFFFFFFF;
}

void Hle::dos_seek() {
    uint32_t* const d = machine.cpu.d;
    File* f = open_file(d[1]);
    if (!f || !f->fp) {
        d[0] = 0xFFFFFFFF;
        return;
    }
    const long old = std::ftell(f->fp);
    const int32_t mode = int32_t(d[3]);
    const int64_t from = mode < 0 ? 0 : mode == 0 ? int64_t(old) : f->content_size();
    const int64_t to = from + int64_t(int32_t(d[2]));
    // Anywhere from the start up to what a Seek can answer and a state can hold, past the end
    // included as on a host file; elsewhere the position stays where it was.
    if (old < 0 || to < 0 || to > kMaxFilePosition || std::fseek(f->fp, long(to), SEEK_SET) != 0) {
        io_err = kErrorSeekError;
        d[0] = 0xFFFFFFFF;
        return;
    }
    d[0] = uint32_t(old);
}

void Hle::dos_delete_file() {
    // Only ever an entry of the save folder, and as AmigaDOS would: not a folder that holds
    // something, nor an entry the game has open or locked. A link the user left goes itself,
    // whatever it leads to.
    Machine& m = machine;
    uint32_t* const d = m.cpu.d;
    const std::string name = m.cstr(d[1], kNameMax);
    std::vector<std::string> comps;
    // A name that is not there creates nothing on its way.
    const std::string p = split_name(name, comps) && !comps.empty() ? write_path(name, false) : std::string();
    int32_t error = kErrorObjectNotFound;
    struct stat st {};
    std::error_code ec;
    if (!p.empty() && ::lstat(p.c_str(), &st) == 0) {
        const bool link = S_ISLNK(st.st_mode);
        if (!link && S_ISDIR(st.st_mode) && !fs::is_empty(p, ec)) error = kErrorDirectoryNotEmpty;
        else if (in_use(p, link)) error = kErrorObjectInUse;
        else if (remove_entry(p)) error = 0;
    }
    d[0] = error == 0 ? 1 : 0;
    if (error) io_err = error;
}

void Hle::dos_rename() {
    // Within the save folder only, and as AmigaDOS renames: never onto a name that is there, in
    // the save folder, on the disk or in the data folder (a name onto itself in other letter case
    // excepted), so nothing the game holds or counts on is replaced.
    Machine& m = machine;
    uint32_t* const d = m.cpu.d;
    const std::string from_name = m.cstr(d[1], kNameMax), to_name = m.cstr(d[2], kNameMax);
    std::vector<std::string> from_comps, to_comps;
    bool ok =
        split_name(from_name, from_comps) && !from_comps.empty() && split_name(to_name, to_comps) && !to_comps.empty();
    const fs::path base = save_base(m);
    const std::string from = ok ? resolve(base, from_comps) : std::string();
    ok = ok && exists(from) && lies_within(base.string(), from);
    if (ok) {
        const std::string onto = resolve(base, to_comps);
        const bool itself = !onto.empty() && fs::path(onto).lexically_normal() == fs::path(from).lexically_normal();
        const bool there =
            exists(onto) || exists(host_path(to_name, false)) || m.disk_has(to_name) || (m.adf && m.adf->is_dir(to_name));
        if (there && !itself) {
            io_err = kErrorObjectExists;
            ok = false;
        }
    }
    const std::string to = ok ? host_path(to_name, true) : std::string();
    ok = ok && !to.empty();
    if (ok) {
        std::error_code ec;
        fs::rename(from, to, ec);
        ok = !ec;
    }
    d[0] = ok ? 1 : 0;
}

void Hle::dos_lock() {
    Machine& m = machine;
    uint32_t* const d = m.cpu.d;
    const std::string name = m.cstr(d[1], kNameMax);
    const std::string hp = host_path(name, false);
    std::string path;
    if (exists(hp)) path = hp;
    else if (m.adf && (m.disk_has(name) || m.adf->is_dir(name))) path = kAdfPrefix + name;
    else if (!name.empty() && name.back() == ':') path = save_base(m).string();
    if (path.empty()) {
        io_err = kErrorObjectNotFound;
        d[0] = 0;
        return;
    }
    d[0] = add_lock(path);
}

void Hle::dos_dup_lock() {
    uint32_t* const d = machine.cpu.d;
    const auto it = locks.find(d[1]);
    d[0] = it == locks.end() ? 0 : add_lock(std::string(it->second));
}

uint32_t Hle::add_lock(const std::string& path) {
    // Locks are bounded as open files are.
    if (locks.size() >= kMaxLocks) {
        io_err = kErrorNoFreeStore;
        return 0;
    }
    const uint32_t lock = new_handle();
    locks[lock] = path;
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
    if (path.rfind(kAdfPrefix, 0) == 0) {
        const std::string p = path.substr(std::strlen(kAdfPrefix));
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
        if (ec || !fs::exists(st) || !host_allowed(path, false)) {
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

void Hle::dos_delay() {
    // In ticks of 1/50 s. A re-entered Delay keeps the deadline it had.
    Machine& m = machine;
    const uint64_t deadline = m.wait_restart.value ? m.wait_restart.value : micros() + uint64_t(m.cpu.d[1]) * 20000;
    m.wait_restart.value = deadline;
    m.idle_until([this, deadline] { return micros() >= deadline; });
}

void Hle::dos(int offset) {
    using namespace lvo::dos;
    Machine& m = machine;
    uint32_t* const d = m.cpu.d;
    switch (offset) {
    case kOpen: d[0] = dos_open(m.cstr(d[1], kNameMax), int(int32_t(d[2]))); break;
    case kClose: dos_close(); break;
    case kRead: dos_read(); break;
    case kWrite: dos_write(); break;
    // Qualified: Hle::kInput, the input.device's index, would be found first.
    case lvo::dos::kInput: d[0] = kInputHandle; break;
    case kOutput: d[0] = kOutputHandle; break;
    case kSeek: dos_seek(); break;
    case kDeleteFile: dos_delete_file(); break;
    case kRename: dos_rename(); break;
    case kLock: dos_lock(); break;
    case kUnLock: locks.erase(d[1]); break;
    case kDupLock: dos_dup_lock(); break;
    case kExamine: dos_examine(); break;
    case kExNext:  // no directory is ever listed
        d[0] = 0;
        io_err = kErrorNoMoreEntries;
        break;
    case kInfo: dos_info(); break;
    case kCurrentDir: d[0] = 0; break;  // there is no current directory
    case kIoErr: d[0] = uint32_t(io_err); break;
    case kDelay: dos_delay(); break;
    default: unknown(kDos, offset); break;
    }
}

}  // namespace amiga
