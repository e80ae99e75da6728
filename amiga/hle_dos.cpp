// dos.library: the game's files served from the save folder, the data folder of an unpacked
// install or the disk image, written into the save folder: Open, the handles' reads, writes and
// seeks, Delay, and the table of dos functions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "amiga/adf.h"
#include "amiga/dos_names.h"
#include "amiga/hle.h"
#include "amiga/lvo.h"
#include "amiga/machine.h"
#include "amiga/os_layout.h"

namespace amiga {

namespace fs = std::filesystem;
using namespace os;

namespace {

// Reads and writes move through a host buffer this large at a time.
constexpr size_t kChunk = 65536;

}  // namespace

int64_t Hle::File::content_size() const {
    if (image) return int64_t(image->bytes.size());
    struct stat st {};
    return fp && fileno(fp) >= 0 && ::fstat(fileno(fp), &st) == 0 ? int64_t(st.st_size) : 0;
}

namespace {

// A stream on the descriptor `fd`, which goes with it; null (errno set, `fd` closed) when none
// can be made.
FILE* stream_on(int fd, const char* how) {
    FILE* f = fd < 0 ? nullptr : ::fdopen(fd, how);
    if (!f && fd >= 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
    }
    return f;
}

// Opens for reading the file the lookup `l` found, links followed, and no other put in its place
// since; -1 with the host's errno in `error`. `st` receives what was opened.
int open_found(const Lookup& l, struct stat& st, int& error) {
    EntryAt e;
    int fd = -1;
    if (e.reach_last(l.real, l.below, error) && (fd = e.open(O_RDONLY, l.real.steps.back().id, st)) < 0) error = errno;
    return fd;
}

// The folders missing on the way to what a walk found below the folder of its first `below`
// components.
size_t missing_folders(const RealPath& r, size_t below) {
    size_t n = 0;
    for (size_t i = below; i + 1 < r.steps.size(); ++i) n += !r.steps[i].id;
    return n;
}

}  // namespace

bool Hle::reach_for_write(const Lookup& at, const std::string& path, int64_t size, EntryAt& entry,
                          MadeFolders& made, int& error) {
    // A save folder that is gone is made again, from the deepest folder above it that is there.
    size_t from = at.below;
    while (from > 0 && !at.real.steps[from - 1].id) --from;
    // Each folder is an entry of what the run adds, checked with the file it is made for.
    if (!host_use.save.allows(path, size, missing_folders(at.real, from))) {
        error = ENOSPC;
        return false;
    }
    if (!entry.reach_last(at.real, from, error, &made)) {
        remove_parents(made);
        return false;
    }
    for (size_t i = 0, n = made.folders().size(); i < n; ++i)
        host_use.save.settle(std::string(at.real.prefix(at.real.steps.size() - n + i)));
    return true;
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
    // What a read of the name finds: the save folder's entry, else the data folder's; a name the
    // save folder refuses or cannot look up is no name of the disk either.
    FolderView view(m);
    Lookup rl;
    const Found read = host_path(name, view, &rl);
    if (const int32_t no = read.refusal(mode == kModeOldFile ? DosCall::read : DosCall::write)) return fail(no, read.path);
    const std::string& hp = read.path;
    const Home found = read.home;
    // What the read lookup found there, links followed: a folder, a file, or nothing.
    const bool read_there = !hp.empty() && rl.real.there();
    const bool read_folder = !hp.empty() && rl.real.folder_there(rl.below);
    int error = 0;
    const bool image_dir = m.adf && m.adf->is_dir(name);
    FILE* fp = nullptr;
    std::string host;
    std::shared_ptr<ImageCopy> image;
    Home home = Home::save;
    // Whether this Open cut a file other handles may be reading.
    bool cut = false;
    if (mode == kModeOldFile) {
        if (read_folder) return fail(kErrorObjectWrongType, hp);
        host = hp;
        home = found;
        // The file the lookup found, and no other put in its place since.
        error = ENOENT;
        if (read_there) {
            struct stat st {};
            const int fd = open_found(rl, st, error);
            if (fd >= 0 && S_ISDIR(st.st_mode)) {
                ::close(fd);
                return fail(kErrorObjectWrongType, hp);
            }
            fp = stream_on(fd, "rb");
            if (!fp && fd >= 0) error = errno;
        }
        // The disk stands in only for a name the save folder has no entry of: a file there that
        // cannot be opened fails the Open, and its bytes are never those of the disk.
        if (!fp && !hp.empty() && !no_entry(error)) return fail(amigados_code(error, false), hp);
        if (!fp && image_dir) return fail(kErrorObjectWrongType, std::string(kAdfPrefix) + name);
        if (!fp && m.disk_has(name)) {
            fp = open_image(name, image);
            if (fp) {
                host.clear();
                home = Home::image;
            } else {
                error = errno;
            }
        }
    } else {
        // A new file, or a read-write one that first gets its own copy in the save folder from
        // the data folder or the image; both within what the run may add.
        Lookup wl;
        const Found write = write_path(name, view, &wl);
        const std::string& w = write.path;
        host = w;
        if (const int32_t no = write.refusal(DosCall::write)) return fail(no, w);
        if (w.empty()) return fail(kErrorObjectNotFound, w);
        // A link of the user's whose file is not there yet is no file: the copy is made through
        // it. One that cannot be followed is not taken for none.
        if (wl.real.error) return fail(amigados_code(wl.real.error, true), w);
        const bool existed = wl.real.there();
        // A folder is no file, whether in the save folder or on the disk it stands in front of.
        const bool folder = wl.real.folder_there(wl.below);
        if (folder || (!existed && (read_folder || image_dir))) return fail(kErrorObjectWrongType, w);
        // The data folder's file of the name, when the save folder has none, opened as the read
        // lookup found it: one that cannot be opened is not taken for none, which would hide it
        // behind an empty copy for good.
        const bool from_data = mode != kModeNewFile && !existed && found == Home::data && read_there;
        int source = -1;
        int64_t size = 0;
        if (from_data) {
            struct stat st {};
            source = open_found(rl, st, error);
            if (source < 0) return fail(amigados_code(error, true), hp);
            size = int64_t(st.st_size);
        }
        struct Closer {
            int fd;
            ~Closer() {
                if (fd >= 0) ::close(fd);
            }
        } source_closer{source};
        const bool from_disk = mode != kModeNewFile && !existed && !from_data && m.disk_has(name);
        std::vector<uint8_t> disk_bytes;
        if (from_disk) disk_bytes = m.disk_read(name);
        if (from_disk) size = int64_t(disk_bytes.size());
        if (size > kMaxSaveFileBytes) return fail(kErrorDiskFull, w);
        // The file and the folders it needs fit in what the run may add, or nothing is made.
        EntryAt e;
        MadeFolders made;
        if (!reach_for_write(wl, w, mode == kModeNewFile ? 0 : size, e, made, error))
            return fail(amigados_code(error, true), w);
        // The handles that read the name from the disk or the data folder go over to the save
        // folder's file with this Open: to one already there before a new file cuts it, to one
        // this Open makes once it is made.
        Takeover others;
        const std::optional<FileId> was = existed ? wl.real.steps.back().id : std::nullopt;
        if (was && S_ISREG(wl.real.steps.back().mode) && !open_takeover(e, *was, nullptr, others, error, view)) {
            remove_parents(made);
            return fail(amigados_code(error, true), w);
        }
        struct stat st {};
        int fd = -1;
        if (existed) {
            // The file the lookup found, cut for a new file once it is known to be that file.
            fd = e.open(O_RDWR, was, st);
            if (fd >= 0 && mode == kModeNewFile && ::ftruncate(fd, 0) != 0) {
                const int why = errno;
                ::close(fd);
                fd = -1;
                errno = why;
            }
        } else {
            // Only a name that is free is made: whatever took it meanwhile stays as it is.
            fd = e.open(O_RDWR | O_CREAT | O_EXCL, std::nullopt, st);
        }
        if (fd < 0) error = errno;
        const std::optional<FileId> made_file =
            fd >= 0 && !existed ? std::optional<FileId>(FileId{st.st_dev, st.st_ino}) : std::nullopt;
        bool ready = fd >= 0;
        if (ready && from_data) ready = copy_all(source, fd, error);
        if (ready && from_disk) ready = write_all(fd, disk_bytes.data(), disk_bytes.size(), error);
        if (ready) fp = stream_on(fd, mode == kModeNewFile ? "w+b" : "r+b");
        else if (fd >= 0) ::close(fd);
        if (ready && !fp) error = errno;
        if (fp && !existed) view.relist();
        if (fp && made_file && !open_takeover(e, *made_file, nullptr, others, error, view)) {
            std::fclose(fp);
            fp = nullptr;
        }
        if (!fp) {
            drop_takeover(others);
            // Nothing this Open made is left.
            if (made_file) e.remove(made_file, false);
            remove_parents(made);
            return fail(amigados_code(error, true), w);
        }
        finish_takeover(others, w);
        host_use.save.settle(fileno(fp));
        cut = existed && mode == kModeNewFile;
    }
    if (!fp) return fail(amigados_code(error, false), host);
    const uint32_t handle = new_handle();
    const bool from_image = image != nullptr;
    File& f = files[handle];
    f.fp = fp;
    f.host = host;
    f.name = name;
    f.writable = mode != kModeOldFile;
    f.image = std::move(image);
    f.home = home;
    f.id = file_id(fp);
    // The other handles on a file this Open cut read it as it is now, as after a Write.
    if (cut) refresh_readers(f);
    if (m.verbose) m.log("Open(%s, %d) = %u%s\n", name.c_str(), mode, handle, from_image ? " [adf]" : "");
    return handle;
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

// A handle a state load left without its file: its file is not there, as AmigaDOS says of one.
void Hle::lost_file() {
    machine.cpu.d[0] = 0xFFFFFFFF;
    io_err = kErrorObjectNotFound;
}

void Hle::dos_read() {
    Machine& m = machine;
    uint32_t* const d = m.cpu.d;
    File* f = open_file(d[1]);
    if (f && !f->fp) return lost_file();
    if (!f || int32_t(d[3]) < 0) {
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
    if (f && !f->fp) return lost_file();
    if (int32_t(len) < 0 || (!f && d[1] != kOutputHandle)) {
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
    // either is refused whole, as on a full disk, before a file opened for reading is moved
    // (which counts the folders the move makes with it). A file written already is known by its
    // stream, which the game may have renamed since.
    const long at = std::ftell(f->fp);
    const int64_t end = int64_t(at) + int64_t(len), size = std::max(end, f->content_size());
    if (at < 0 || end > kMaxSaveFileBytes || (f->writable && !host_use.save.allows(fileno(f->fp), size))) {
        io_err = kErrorDiskFull;
        d[0] = 0xFFFFFFFF;
        return;
    }
    if (!make_writable(*f, size)) {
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
    // Bytes that never reach the file are a failed write, not a successful one, however many
    // went before them (those stay on the disk, as on AmigaDOS).
    const bool flushed = std::fflush(f->fp) == 0;
    if (!flushed && !short_write) error = errno;
    const bool failed = short_write || !flushed;
    if (failed) io_err = amigados_code(error, true);
    host_use.save.settle(fileno(f->fp));
    refresh_readers(*f);
    d[0] = failed ? 0xFFFFFFFF : total;
}

void Hle::dos_seek() {
    uint32_t* const d = machine.cpu.d;
    File* f = open_file(d[1]);
    if (f && !f->fp) return lost_file();
    if (!f) {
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
    case kOpen: d[0] = dos_open(m.cstr(d[1], kMaxNameLength), int(int32_t(d[2]))); break;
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
    case kUnLock: dos_unlock(); break;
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
