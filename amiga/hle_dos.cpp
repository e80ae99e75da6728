// dos.library: the game's files served from the save folder, the data folder of an unpacked
// install or the disk image, written into the save folder; locks, Examine, Info and Delay.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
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

constexpr const char* kTempPrefix = "vorn-adf-";
constexpr const char* kTempSuffix = ".tmp";

// Every temporary file dos made in this process. Only these are ever removed as temporary, and
// whatever is still here at program end is removed then. Never destroyed, so that an emulation
// that outlives the program's end handlers can still let go of its copies.
std::set<std::string>& temp_files() {
    static std::set<std::string>* const paths = [] {
        auto* p = new std::set<std::string>;
        std::atexit([] {
            for (const std::string& t : temp_files()) std::remove(t.c_str());
            temp_files().clear();
        });
        return p;
    }();
    return *paths;
}

// Removes a temporary file of ours; any other path is left alone.
void drop_temp(const std::string& path) {
    if (temp_files().erase(path)) std::remove(path.c_str());
}

// The process id inside a temporary file's name ("vorn-adf-" + name + "-" + pid + "-" + unique
// part + ".tmp"; the name and the unique part hold no '-'), or 0 for a name that is not one.
pid_t temp_owner(const std::string& file) {
    const size_t pre = std::strlen(kTempPrefix), suf = std::strlen(kTempSuffix);
    if (file.size() <= pre + suf || file.compare(0, pre, kTempPrefix) != 0 ||
        file.compare(file.size() - suf, suf, kTempSuffix) != 0)
        return 0;
    const std::string middle = file.substr(pre, file.size() - pre - suf);
    const size_t last = middle.rfind('-');
    if (last == std::string::npos || last == 0) return 0;
    const size_t before = middle.rfind('-', last - 1);
    if (before == std::string::npos) return 0;
    const std::string pid = middle.substr(before + 1, last - before - 1);
    if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos) return 0;
    return pid_t(std::stol(pid));
}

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

// Writes all bytes to a new or truncated file; false (and nothing left behind) when any step fails.
bool write_whole(const std::string& path, const uint8_t* bytes, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool wrote = std::fwrite(bytes, 1, size, f) == size;
    const bool closed = std::fclose(f) == 0;
    if (wrote && closed) return true;
    std::remove(path.c_str());
    return false;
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

void remove_stale_temporaries() {
    static bool done = false;
    if (done) return;
    done = true;
    std::error_code ec;
    const fs::path dir = fs::temp_directory_path(ec);
    if (ec) return;
    const pid_t self = ::getpid();
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t owner = temp_owner(it->path().filename().string());
        // Only a process that is gone for certain: one that exists, or may, keeps its files.
        if (owner <= 0 || owner == self || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid())
            ::unlink(it->path().c_str());
    }
}

FILE* open_memory_read(const uint8_t* bytes, uint32_t size, const std::string& name, std::string* out) {
    std::string safe;
    for (char c : name.substr(0, 100)) safe.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    std::error_code ec;
    const fs::path dir = fs::temp_directory_path(ec);
    if (ec) return nullptr;
    // The system picks the unique part and creates the file exclusively, readable by us alone;
    // the process id lets a later run tell the files of a killed one.
    std::string templ =
        (dir / (kTempPrefix + safe + "-" + std::to_string(::getpid()) + "-XXXXXX" + kTempSuffix)).string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    const int fd = mkstemps(buf.data(), int(std::strlen(kTempSuffix)));
    if (fd < 0) return nullptr;
    const std::string path(buf.data());
    temp_files().insert(path);
    // A failure leaves nothing behind and says why in errno.
    auto fail = [&path](FILE* fp, int fd) -> FILE* {
        const int e = errno ? errno : EIO;
        if (fp) std::fclose(fp);
        else ::close(fd);
        drop_temp(path);
        errno = e;
        return nullptr;
    };
    errno = 0;
    FILE* fp = fdopen(fd, "w+b");
    if (!fp) return fail(nullptr, fd);
    if ((size && std::fwrite(bytes, 1, size, fp) != size) || std::fflush(fp) != 0) return fail(fp, -1);
    std::rewind(fp);
    if (out) *out = path;
    return fp;
}

Hle::ImageCopy::~ImageCopy() { drop_temp(temp); }

bool Hle::host_allowed(const std::string& path, bool for_write) const {
    const Machine& m = machine;
    if (lies_within(save_base(m).string(), path)) return true;
    return !for_write && !m.from_image && !m.data_path.empty() && lies_within(m.data_path, path);
}

std::string Hle::write_path(const std::string& name, bool make_folders) {
    std::vector<std::string> comps;
    if (!split_name(name, comps)) return {};
    const fs::path base = save_base(machine);
    const std::string p = resolve(base, comps);
    // Checked on the path with its links followed, as host_path checks a read.
    if (p.empty() || !lies_within(base.string(), p) || !usable(p)) return {};
    std::error_code ec;
    const fs::path parent = fs::path(p).parent_path();
    if (make_folders && !comps.empty() && !parent.empty()) fs::create_directories(parent, ec);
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
    const std::string hp = host_path(name, mode == kModeNewFile);
    const bool image_dir = m.adf && m.adf->is_dir(name);
    FILE* fp = nullptr;
    std::string host = hp;
    std::shared_ptr<ImageCopy> image;
    if (mode == kModeNewFile) {
        if (folder(hp)) return fail(kErrorObjectWrongType, hp);
        if (!hp.empty()) fp = std::fopen(hp.c_str(), "w+b");
    } else if (mode == kModeOldFile) {
        if (folder(hp)) return fail(kErrorObjectWrongType, hp);
        if (!hp.empty()) fp = std::fopen(hp.c_str(), "rb");
        if (!fp && image_dir) return fail(kErrorObjectWrongType, kAdfPrefix + name);
        if (!fp && m.disk_has(name)) {
            fp = open_image(name, image);
            if (fp) host = image->temp;
        }
    } else {
        // Read-write: the save folder gets its own copy first, from the data folder or the image.
        const std::string w = host_path(name, true);
        host = w;
        if (folder(w) || (!exists(w) && (folder(hp) || image_dir))) return fail(kErrorObjectWrongType, w);
        if (!w.empty()) {
            std::error_code ec;
            bool ready = true;
            if (exists(hp) && hp != w && !exists(w)) ready = fs::copy_file(hp, w, ec) && !ec;
            if (ready && !exists(w) && m.disk_has(name)) {
                const std::vector<uint8_t> bytes = m.disk_read(name);
                ready = write_whole(w, bytes.data(), bytes.size());
            }
            if (ready) {
                fp = std::fopen(w.c_str(), "r+b");
                if (!fp) fp = std::fopen(w.c_str(), "w+b");
            }
        }
    }
    if (!fp) return fail(kErrorObjectNotFound, host);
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

FILE* Hle::open_image(const std::string& name, std::shared_ptr<ImageCopy>& copy) {
    const std::string entry = Adf::fold(name);
    for (const auto& kv : files) {
        const File& f = kv.second;
        if (!f.image || f.image->entry != entry || f.image->temp.empty()) continue;
        FILE* fp = std::fopen(f.image->temp.c_str(), "rb");
        if (fp) copy = f.image;
        if (fp || errno != ENOENT) return fp;
        // Someone else removed the temporary (a cleaner of the temporary folder): the handles
        // on it read on, and a new copy serves the next ones.
        drop_temp(f.image->temp);
        f.image->temp.clear();
    }
    auto c = std::make_shared<ImageCopy>();
    c->entry = entry;
    c->bytes = machine.disk_read(name);
    c->size = uint32_t(c->bytes.size());
    if (c->bytes.empty()) c->bytes.push_back(0);
    FILE* fp = open_memory_read(c->bytes.data(), c->size, name, &c->temp);
    if (fp) copy = std::move(c);
    return fp;
}

bool Hle::make_writable(File& f) {
    if (f.writable) return true;
    Machine& m = machine;
    const long pos = std::ftell(f.fp);
    const std::string target = host_path(f.name, true);
    if (target.empty()) return false;
    std::error_code ec;
    if (f.image) {
        FILE* t = std::fopen(target.c_str(), "w+b");
        if (!t) return false;
        const int disk = m.disk_size(f.name);
        const size_t n = disk < 0 ? f.image->bytes.size() : std::min(size_t(disk), f.image->bytes.size());
        const bool wrote = std::fwrite(f.image->bytes.data(), 1, n, t) == n;
        if (std::fclose(t) != 0 || !wrote) return false;
    } else if (!f.host.empty() && f.host != target && exists(f.host)) {
        fs::copy_file(f.host, target, fs::copy_options::overwrite_existing, ec);
        if (ec) return false;
    }
    FILE* nf = std::fopen(target.c_str(), "r+b");
    if (!nf) return false;
    std::fclose(f.fp);
    // The copy's temporary goes with the last handle that reads it.
    f.image.reset();
    f.fp = nf;
    f.host = target;
    f.writable = true;
    if (pos >= 0) std::fseek(nf, pos, SEEK_SET);
    return true;
}

uint32_t Hle::new_handle() {
    for (;;) {
        const uint32_t n = next_handle++;
        if (n != 0 && n != kInputHandle && n != kOutputHandle && !files.count(n) && !locks.count(n)) return n;
    }
}

Hle::File* Hle::open_file(uint32_t handle) {
    const auto it = files.find(handle);
    return it == files.end() ? nullptr : &it->second;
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
        for (uint32_t i = 0; i < len; ++i) std::fputc(m.read8(d[2] + i), stdout);
        d[0] = len;
        return;
    }
    // A file of the save folder has a bound: a write past it is refused whole, as on a full disk.
    const long at = std::ftell(f->fp);
    if (at < 0 || int64_t(at) + int64_t(len) > kMaxSaveFileBytes) {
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
    while (total < len && !short_write) {
        const size_t n = std::min<size_t>(len - total, kChunk);
        for (size_t i = 0; i < n; ++i) buf[i] = m.read8(d[2] + total + uint32_t(i));
        const size_t put = std::fwrite(buf.data(), 1, n, f->fp);
        total += uint32_t(put);
        short_write = put < n;
    }
    // Bytes that never reach the file are a failed write, not a successful one.
    d[0] = std::fflush(f->fp) == 0 ? total : 0xFFFFFFFF;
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
    const int origin = mode < 0 ? SEEK_SET : mode == 0 ? SEEK_CUR : SEEK_END;
    if (old < 0 || std::fseek(f->fp, long(int32_t(d[2])), origin) != 0) d[0] = 0xFFFFFFFF;
    else d[0] = uint32_t(old);
}

void Hle::dos_delete_file() {
    // Only ever a file of the save folder.
    Machine& m = machine;
    uint32_t* const d = m.cpu.d;
    const std::string name = m.cstr(d[1], kNameMax);
    std::vector<std::string> comps;
    // A name that is not there creates nothing on its way.
    const std::string p = split_name(name, comps) && !comps.empty() ? write_path(name, false) : std::string();
    std::error_code ec;
    const bool removed = !p.empty() && fs::remove(p, ec) && !ec;
    d[0] = removed ? 1 : 0;
    if (!removed) io_err = kErrorObjectNotFound;
}

void Hle::dos_rename() {
    // Within the save folder only.
    Machine& m = machine;
    uint32_t* const d = m.cpu.d;
    const std::string from_name = m.cstr(d[1], kNameMax), to_name = m.cstr(d[2], kNameMax);
    std::vector<std::string> from_comps, to_comps;
    bool ok =
        split_name(from_name, from_comps) && !from_comps.empty() && split_name(to_name, to_comps) && !to_comps.empty();
    const std::string from = ok ? resolve(save_base(m), from_comps) : std::string();
    ok = ok && exists(from) && lies_within(save_base(m).string(), from);
    const std::string to = ok ? host_path(to_name, true) : std::string();
    std::error_code ec;
    if (ok && !to.empty()) fs::rename(from, to, ec);
    d[0] = ok && !to.empty() && !ec ? 1 : 0;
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
    const uint32_t lock = new_handle();
    locks[lock] = path;
    d[0] = lock;
}

void Hle::dos_dup_lock() {
    uint32_t* const d = machine.cpu.d;
    const auto it = locks.find(d[1]);
    if (it == locks.end()) {
        d[0] = 0;
        return;
    }
    const uint32_t lock = new_handle();
    locks[lock] = std::string(it->second);
    d[0] = lock;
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
