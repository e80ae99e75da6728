#pragma once
// High-level emulation of the AmigaOS libraries and devices the game calls. The structures the
// game touches live in low emulated memory (0x400 up to 0xE000); every library call arrives
// here as a trap word from a jump table and is answered in host code.
//
// The data members are declared in a fixed order: save states store them in this order.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "amiga/file_id.h"
#include "amiga/folder_listings.h"
#include "amiga/save_budget.h"

namespace amiga {

enum class DosCall : uint8_t;
class EntryAt;
class FolderView;
struct HostEntries;
enum class Kept : uint8_t;
struct Lookup;
class MadeFolders;
class Machine;
class Ser;

// How the machine's dos sees the host's entries now: as its emulation does, or the host's own
// before it has one. A state's load makes an emulation that sees them as the one it replaces.
const HostEntries* inherited_host_entries(const Machine& m);

// Clears len bytes of emulated memory at addr (24-bit), never past the end of RAM.
void clear_ram(Machine& m, uint32_t addr, uint64_t len);

// A name from the game or a state as a status line may show it: printable, cut to a short quote.
std::string quoted_name(const std::string& name);

class Hle {
public:
    // One key press or release waiting for a keyboard read.
    struct KeyEv {
        // raw key code as the host gave it
        uint8_t code = 0;
        bool down = false;
        // the qualifier bits right after this event was applied
        uint16_t qualifiers = 0;
    };

    // One pending timer.device request.
    struct TimerReq {
        // address of the timerequest
        uint32_t req = 0;
        // OS-clock microseconds at which it completes
        uint64_t deadline = 0;
    };

    // One entry of the disk image as open files read it: a copy of its bytes in memory, which
    // every handle open on the entry reads through a stream of its own. No host file holds it, so
    // nothing another user makes under some name can stand in for it.
    struct ImageCopy {
        // the entry's path in the image's lookup form
        std::string entry;
        // the entry's content as the image holds it
        std::vector<uint8_t> bytes;
    };

    // Where dos found a file: in the save folder, in the data folder of an unpacked install, or on
    // the disk image. Known from the lookup that found it, never from its path: the save folder
    // may hold the data folder, or lie inside it.
    enum class Home : uint8_t { save, data, image };

    // One open dos file.
    struct File {
        // the stream the handle reads and writes: on a host file, or for an entry of the disk
        // image on its copy in memory
        FILE* fp = nullptr;
        // host path of that stream (a save-folder or data-folder file); empty for an entry of the
        // disk image, which is read from memory
        std::string host;
        // the Amiga name exactly as the game opened it
        std::string name;
        bool writable = false;
        // for a file read from the disk image: the entry's copy, shared with the other handles
        // open on it; null otherwise
        std::shared_ptr<ImageCopy> image;
        // where dos opened it from, or moved it to once it was written or its name came to the
        // save folder; until told, one whose first Write copies it into the save folder, so a
        // handle never writes a file of the install in place
        Home home = Home::data;
        // the host file the stream is open on, from its open or its last move; none for an
        // entry of the disk image
        std::optional<FileId> id;

        // The size of what the handle reads: its copy's for an entry of the disk image.
        int64_t content_size() const;
    };

    // An open file as a state holds it: the host stream itself cannot be stored, only where it
    // reads and at which offset.
    struct SavedFile {
        // the host path at saving; a load puts it in the spelling of its own folders
        std::string host;
        std::string name;
        bool writable = false;
        // the host stream's offset from its start
        int64_t position = 0;
        // a read-only copy of the disk image's entry `name` (from version 2): opened again from
        // the image
        bool from_image = false;
        // the size of what the handle read (from version 4; before it, the offset stands in):
        // only a file now shorter than that has its offset cut back to its end
        int64_t size = 0;
        // a read-only file of the data folder (from version 5; before it, told by its path)
        bool from_data = false;
    };

    // Library indexes: also the middle nibble of the trap word.
    enum : int {
        kExec = 0,
        kDos = 1,
        kGraphics = 2,
        kIntuition = 3,
        kInput = 4,
        kKeyboard = 5,
        kTimer = 6,
        kGameport = 7,
        kAudio = 8,
        kResource = 9,
        kLibCount = 10,
    };

    // ---- state, in its fixed order ----
    // Address of the return-trap word 0xAF00; pushed as return address of host-initiated calls.
    uint32_t return_stub = 0;
    // Address of the exit-trap word 0xAF01; the game program's return address.
    uint32_t exit_stub = 0;
    // The owning machine; not part of the saved state.
    Machine& machine;
    // Bump pointer of the low-memory allocator.
    uint32_t low_next = 0x400;
    // Library, device and resource bases by index.
    uint32_t bases[kLibCount] = {};
    // The game's Process, the "input.device" task and the CLI structure.
    uint32_t process = 0;
    uint32_t input_task = 0;
    uint32_t cli = 0;
    // Signals of the game's task: allocated and received (bits 0-15 are the system's).
    uint32_t sig_alloc = 0xFFFF;
    uint32_t sig_recvd = 0;
    // Nesting depths of Disable and Forbid.
    int32_t disable_count = 0;
    int32_t forbid_count = 0;
    // Interrupt level being delivered (0 = none).
    int32_t int_level = 0;
    // Per INTREQ bit: servers from AddIntServer, highest priority first.
    std::vector<uint32_t> servers[16];
    // Per INTREQ bit: the Interrupt set by SetIntVector (0 = none).
    uint32_t int_vectors[16] = {};
    // Pending keyboard and gameport read requests, oldest first.
    std::deque<uint32_t> kbd_reads;
    std::deque<uint32_t> gameport_reads;
    // Events not yet delivered.
    std::deque<KeyEv> key_queue;
    std::deque<bool> fire_queue;
    // Pending timer requests in arrival order.
    std::vector<TimerReq> timer_reqs;
    // One bit per raw key 0x00-0x7F, set while held.
    uint8_t key_matrix[16] = {};
    // Shift, control, alt and Amiga qualifier bits.
    uint16_t qualifiers = 0;
    // The gameport controller type last set by the game.
    uint8_t controller_type = 0;
    // Interrupt structures added to input.device (recorded, never called).
    std::vector<uint32_t> input_handlers;
    // graphics: the View last loaded (0 = none).
    uint32_t current_view = 0;
    // graphics: copper-list blocks this emulation allocated.
    std::set<uint32_t> copper_lists;
    // graphics: per ViewPort DspIns value, the addresses of the COLORxx moves built for it.
    std::map<uint32_t, std::vector<uint32_t>> color_moves;
    // dos: open files by handle.
    std::map<uint32_t, File> files;
    // dos: locks by number: a host path, or "adf:" followed by the Amiga path.
    std::map<uint32_t, std::string> locks;
    // dos: the locks on entries of the data folder of an unpacked install (stored from version 5
    // on; before it, told by their paths).
    std::set<uint32_t> data_locks;
    // dos: next file handle or lock number (one counter for both).
    uint32_t next_handle = 1;
    // dos: the IoErr value.
    int32_t io_err = 0;
    // Set only in a state saved inside a wait: the address of the trap that re-enters the wait
    // (0 none) and what the re-entered call takes up (a deadline; 0 none). Taken by the first
    // trap after the load.
    uint32_t resume_pc = 0;
    uint64_t resume_value = 0;

    // The folders a run serves the game's files from, as it names them: the save folder, and the
    // data folder of an unpacked install (empty without one).
    struct Folders {
        std::string save, data;
    };
    // Not part of the saved state: the saving run's folders, which a load reads from the state's
    // header (from version 6 on; empty for an older state) before the block: the files and locks
    // of the state are found by their names below them, under this run's folders.
    Folders saved_folders;
    // Not part of the saved state: the open files a load has read, until reopen_files opens
    // them; the names by which it would say that a lock it has read did not come back; the
    // Amiga names of the files it found shorter than their saved offsets, which it then reads
    // and writes from their ends; and the names of the files and locks that did not come back,
    // whose calls fail.
    std::map<uint32_t, SavedFile> to_reopen;
    std::map<uint32_t, std::string> lock_names;
    std::vector<std::string> shortened;
    std::vector<std::string> lost;
    // Not part of the saved state: no pending timer request falls due before this OS-clock time.
    // Lowered by every request sent and made exact by the pump whenever it looks, so that a line
    // passes the requests by until one may be due; 0 (the pump looks at once) for requests put in
    // timer_reqs by other means, as a load does.
    uint64_t timer_due = 0;
    // Not part of the saved state: how many pending requests the pump has looked at in all, the
    // count of its work that the tests hold to what the due times ask for.
    uint64_t timer_looks = 0;
    // Not part of the saved state: why the last save or load found the block unfit for a state,
    // or a load could not tell where one of its files is, as its status says it; empty when
    // neither, and where a count past its bound refused it (the serialiser's `why` says so).
    std::string refusal;

    // Not part of the saved state: what the run has put on the host, bounded so that a game
    // cannot fill its disk (the save folder's growth, the bytes written to Output). A load hands
    // it on to the emulation it makes.
    struct HostUse {
        // what the run adds to the save folder
        SaveBudget save{kMaxSaveAddedBytes};
        // bytes written to Output
        int64_t output = 0;
        // whether the line on a refused Output write has been logged
        bool output_said = false;
    } host_use;
    // Not part of the saved state: how dos sees the host's entries (never null), and the listings
    // of the host's folders it keeps across calls.
    const HostEntries* host_entries = inherited_host_entries(machine);
    FolderCache folder_cache;

    // The longest name dos reads from the game, its ending zero aside.
    static constexpr uint32_t kMaxNameLength = 256;
    // The longest host path the host's calls take, its ending zero aside: the most a state keeps
    // of an open file's or a lock's path, or of a folder's. A run whose renames made one longer
    // saves no state.
    static constexpr uint32_t kMaxHostPath = PATH_MAX - 1;
    // The dos handles of Input and Output: never handed out for a file or lock.
    static constexpr uint32_t kInputHandle = 0xFFFE;
    static constexpr uint32_t kOutputHandle = 0xFFFF;
    // Limits of the event queues; later events are dropped until the game reads some.
    static constexpr size_t kKeyQueueMax = 64;
    static constexpr size_t kFireQueueMax = 16;
    // What the other lists of the operating system hold at most, kept by the calls that add to
    // them: a state past one is none a run could have saved. Each entry is a structure of the game
    // in its RAM: a pending request (pending once, on one device) an IORequest of its own, a
    // timerequest of 40 bytes or an IOStdReq of 48; a server or an input handler an Interrupt of
    // 22, which a real exec links into one list once; a copper list a block of its own. A built
    // list notes the colour moves of at most kMaxViewPorts ViewPorts, one a colour: the moves are
    // noted for as many ViewPorts as all the lists the RAM holds can show. Past a bound a device
    // answers IOERR_UNITBUSY, AddIntServer adds nothing, a View gets no new list (as without
    // memory) and a ViewPort's moves are not noted.
    static constexpr uint32_t kRamBytes = 0x800000;
    static constexpr uint32_t kCopperListBytes = 4112;
    static constexpr size_t kMaxViewPorts = 16;
    static constexpr size_t kMaxTimerReqs = kRamBytes / 40;
    static constexpr size_t kMaxReads = kRamBytes / 48;
    static constexpr size_t kMaxServers = kRamBytes / 22;
    static constexpr size_t kMaxHandlers = kRamBytes / 22;
    static constexpr size_t kMaxCopperLists = kRamBytes / kCopperListBytes;
    static constexpr size_t kMaxColorMoveLists = kMaxViewPorts * kMaxCopperLists;
    static constexpr size_t kMaxColorMoves = 32;
    // End of the low-memory area the structures must fit in.
    static constexpr uint32_t kLowEnd = 0xE000;
    // Files open at once, far above what the game needs: past it Open fails as AmigaDOS does when
    // memory runs out, so a game that never closes cannot exhaust the host.
    static constexpr size_t kMaxOpenFiles = 256;
    // Locks held at once, bounded as open files are.
    static constexpr size_t kMaxLocks = 1024;
    // Handle and lock numbers lie below this, the largest count a state may hold: the counter
    // starts again at 1 when it gets there.
    static constexpr uint32_t kHandleEnd = 0x10000000;
    // Largest save-folder file a Write or a copy may make, far above the few KB of the game's
    // own files.
    static constexpr int64_t kMaxSaveFileBytes = int64_t(64) << 20;
    // What the run may hold in copies of the disk image's entries in all, far above any real disk:
    // past it Open fails as without memory.
    static constexpr int64_t kMaxImageCopyBytes = int64_t(64) << 20;
    // The furthest a file's position may lie: Seek takes and gives 32-bit signed offsets, and a
    // state holds no more.
    static constexpr int64_t kMaxFilePosition = 0x7FFFFFFF;
    // What a run may add to the save folder in all, and write to Output.
    static constexpr int64_t kMaxSaveAddedBytes = int64_t(256) << 20;
    static constexpr int64_t kMaxOutputBytes = int64_t(64) << 20;

    explicit Hle(Machine& m);
    // Open dos files are closed with the emulation (inline: code that only holds an Hle through
    // the machine links without the emulation's sources).
    ~Hle() {
        for (auto& entry : files)
            if (entry.second.fp) std::fclose(entry.second.fp);
    }
    Hle(const Hle&) = delete;
    Hle& operator=(const Hle&) = delete;

    // ---- core ----
    // Zero-filled bump allocation in low memory.
    uint32_t low_alloc(uint32_t len);
    // Builds one library block with its jump table of trap words; records and returns the base.
    uint32_t make_library(int index, const char* name, int entries, uint32_t pos_size);
    // Builds the operating system in low memory and prepares the 68000 to enter the program.
    void boot(uint32_t entry, uint32_t seglist);
    // One library trap: library index and function offset (LVO).
    void call(int lib, int offset);
    // The answer to a function that is not emulated: a log line and D0 = 0.
    void unknown(int lib, int offset);
    // 4..8 for the base of input, keyboard, timer, gameport or audio device, else -1.
    int lib_for_device(uint32_t device_base) const;
    // Device vectors: BeginIO and AbortIO, everything else unimplemented.
    void device(int lib, int offset);
    // Writes or reads the emulation's share of a save state, by the serialiser's direction. A
    // read leaves the open files it found in to_reopen, their paths and those of the locks in
    // the spelling of this run's folders.
    void ser(Ser& s);
    // The folders of this run, as a state records them.
    Folders folders() const;
    // Opens the files of to_reopen again, each at its saved offset; a file that is gone keeps its
    // handle without a stream, and is named in `lost` with the locks whose entries are gone.
    // False when a file that is there cannot be opened: `name` and `cause` then say which and
    // why, and the files are closed again.
    bool reopen_files(std::string& name, std::string& cause);
    // Closes the host stream of every open file and forgets the files.
    void close_files();
    // The trap at pc now starting: true when it re-enters a wait that a state was saved inside;
    // `value` receives what the wait takes up. Either way the resume mark is spent.
    bool take_resume(uint32_t pc, uint64_t& value);

    // ---- library handlers ----
    void exec(int offset);
    void dos(int offset);
    void gfx(int offset);
    void intuition(int offset);
    void resource(int offset);

    // ---- exec: lists, signals, messages ----
    void new_list(uint32_t list);
    void add_head(uint32_t list, uint32_t node);
    void add_tail(uint32_t list, uint32_t node);
    void remove(uint32_t node);
    uint32_t rem_head(uint32_t list);
    void enqueue(uint32_t list, uint32_t node);
    void signal(uint32_t task, uint32_t signals);
    uint32_t wait(uint32_t mask);
    void put_msg(uint32_t port, uint32_t message);
    void reply_msg(uint32_t message);

    // ---- interrupts and time ----
    // True while the game has interrupts disabled (Disable, or a CPU mask above 2).
    bool interrupts_disabled() const;
    // Delivers the pending, enabled interrupts of one level to the game's servers and vectors.
    void interrupt(int level);
    // The OS clock in microseconds, derived from emulated raster lines.
    uint64_t micros() const;
    // Completes every timer request whose deadline has come.
    void timer_pump();
    // After every raster line.
    void line_tick(int line);
    // At every frame end: queued key and gameport events reach the game.
    void frame_tick();

    // ---- devices and input ----
    void begin_io(uint32_t req);
    void abort_io(uint32_t req);
    void complete_io(uint32_t req, int8_t error);
    // Takes a request off the device queue it waits in, unreplied: false when it waits in none.
    bool withdraw(uint32_t req);
    void key_event(uint8_t raw_key, bool down);
    void joy_fire(bool down);
    // Mouse buttons reach the game through the chip registers; nothing to do here.
    void mouse_button(int button, bool down);
    void kbd_pump();
    void gameport_pump();
    void write_input_event(uint32_t buffer, uint8_t ie_class, uint16_t code, uint16_t qualifier, int16_t x, int16_t y);

    // ---- graphics ----
    // Builds (or rebuilds in place) the copper list of a View from its ViewPorts.
    void build_copper(uint32_t view);
    // Rewrites the colour moves of a ViewPort's built list from its ColorMap.
    void poke_colors(uint32_t viewport);
    // LoadView: the View's list becomes the copper's; 0 blanks the display.
    void load_view(uint32_t view);

    // ---- dos ----
    // Opens an Amiga file in an AmigaDOS mode; the new handle, or 0 with io_err set.
    uint32_t dos_open(const std::string& name, int mode);
    // What a lookup of a game's name finds: where it lies on the host, or why a call finds nothing.
    struct Found {
        // the host path; empty for none
        std::string path;
        // the host's errno of a lookup step that could not tell, or ENOENT for a name no folder
        // may serve (one that would leave its folder, a pipe or device)
        int error = 0;
        // what a lookup's fence keeps from the game (a state file, what one leads to and the way
        // there, or the other folder where the save folder and the data folder meet), and the
        // host's errno where it could not tell: the call answers as its row in kKept says
        Kept kept{};
        int doubt = 0;
        // which folder the path lies in
        Home home = Home::save;
        // for a write: the file there, links followed, when one is
        std::optional<FileId> id;

        // What AmigaDOS answers a call of the kind `call` on what was found, or on nothing: 0
        // where the call may go on.
        int32_t refusal(DosCall call) const;
    };
    // The host path a read of an Amiga name finds: the save folder's entry (links followed), else
    // the data folder's of an unpacked install, there or not. Empty with no error where the save
    // folder of a game from a disk image lacks the name: the image stands in. A name the save
    // folder keeps from the game that the data folder has is the data folder's. `at` (when given)
    // receives the lookup that found the path, by which a call reaches its entry.
    Found host_path(const std::string& name, FolderView& view, Lookup* at = nullptr) const;
    // Moves a file opened for reading into the save folder, keeping its content and position,
    // once the file may grow there to `size` bytes (the folders it needs counted with it).
    bool make_writable(File& file, int64_t size);
    // A stream on the disk image's entry `name` at its start, sharing the copy of a handle already
    // open on it; `copy` receives the copy. Null (errno set) when it cannot be made.
    FILE* open_image(const std::string& name, std::shared_ptr<ImageCopy>& copy);
    // Whether dos may use a host path (links followed): one in the save folder, or for reading
    // one in the data folder of an unpacked install; never a state file or what one leads to.
    bool host_allowed(const std::string& path, bool for_write, FolderView& view) const;

private:
    // ---- exec functions, one per library function (the simple ones stay in the switch) ----
    // A blocking I/O call's wait: the request's error code once it is replied.
    uint32_t wait_io(uint32_t req);
    void set_sr();
    void alloc_mem();
    void avail_mem();
    void insert();
    void rem_tail();
    void find_name();
    void find_task();
    void set_task_pri();
    void set_signal();
    void alloc_signal();
    void wait_port();
    void open_library();
    void open_device();
    void do_io();
    void send_io();
    void copy_mem();
    // exec functions answered by the interrupt and time code.
    void disable();
    void enable();
    void forbid();
    void permit();
    void set_int_vector();
    void add_int_server();
    void rem_int_server();
    void cause();

    // ---- graphics functions ----
    void load_rgb4();
    void init_rast_port();
    void make_vport();
    void wait_tof();
    void set_rgb4();
    void blt_clear();
    void init_view();
    void init_bitmap();
    void wait_bovp();
    void alloc_raster();
    void free_raster();
    void get_color_map();

    // ---- dos functions ----
    // The open file of a handle, or null.
    File* open_file(uint32_t handle);
    // The save-folder path a write of an Amiga name goes to, there or not; none as host_path finds
    // none, and for a name that leads out of the save folder (ENOENT); `at` as for host_path.
    Found write_path(const std::string& name, FolderView& view, Lookup* at = nullptr) const;
    // Reaches the entry the write lookup `at` found, links followed, making the folders missing
    // on the way once they and the file there, at `size` bytes, fit in what the run may add.
    // False, with a host errno in `error` and nothing made, when they cannot be made or do not
    // fit (ENOSPC).
    bool reach_for_write(const Lookup& at, const std::string& path, int64_t size, EntryAt& entry, MadeFolders& made,
                         int& error);
    // Takes away the folders a call made and could not go on with.
    void remove_parents(MadeFolders& made);
    // Whether a handle reads a file of the save folder (not the disk's copy, nor the data folder's).
    static bool reads_save_folder(const File& f) { return f.home == Home::save; }
    // Where a handle's first Write goes: the save-folder file it reads, wherever the game has
    // renamed it to, else the save folder's file of its name as write_path finds it.
    Found write_target(const File& f, FolderView& view, Lookup& at) const;
    // Whether the game holds the entry `id` open or locked; for a link (`link`), whether a lock
    // is on the link itself.
    bool in_use(const FileId& id, bool link) const;
    // What goes over to a save-folder file when its name comes to the save folder: the handles
    // that read the name from the disk image or the data folder, each with a stream of its own
    // on the file at its position, and the locks on the name's entry of the disk.
    struct Takeover {
        std::vector<std::pair<File*, FILE*>> files;
        std::vector<uint32_t> locks;
    };
    // Gathers that for the save folder's file `id`, reached as `target`, passing over `mover`, so
    // that a name is one file for every handle and lock. False, with errno `error` and nothing
    // left open, when a stream cannot be opened. The lookups go through the call's `view`, which
    // the caller lists afresh once it has made the file.
    bool open_takeover(const EntryAt& target, const FileId& id, const File* mover, Takeover& out, int& error,
                       FolderView& view);
    // The Amiga name a lock on the disk's entry or on the data folder's file stands for; empty for
    // any other lock.
    std::string lock_name(uint32_t number, const std::string& path, FolderView& view) const;
    // Hands the handles their streams and moves the locks: from now on they are on `target`.
    void finish_takeover(Takeover& t, const std::string& target);
    // Closes the streams gathered for a takeover that will not happen.
    static void drop_takeover(Takeover& t);
    // Drops the read-ahead and the end-of-file mark of every other handle on the file `writer`
    // has just written or cut.
    void refresh_readers(const File& writer);
    // Renames a save-folder entry; 0, or the AmigaDOS code of why not.
    int32_t rename_entry(const std::string& from_name, const std::string& to_name);
    // The host paths of open files and locks that a Rename of the save-folder entry `from` moves:
    // those that reach the entry itself, by its name in its folder or, for a folder, through it
    // (links followed as the host resolves them); each with the part of it below that entry.
    using Followers = std::vector<std::pair<std::string*, std::string>>;
    Followers followers_of(const std::string& from);
    // What the open files hold in copies of the image's entries.
    int64_t image_copy_bytes() const;
    // Removes the entry `id` of the save folder at `entry` (a folder with `folder`; `path` its
    // host path), giving back what it took of the run's room; false with the host's errno in
    // `error` when it cannot.
    bool remove_entry(const EntryAt& entry, const FileId& id, bool folder, const std::string& path, int& error);
    // A new lock on a path, an entry of the data folder (`on_data`) or not; 0 with `io_err` set
    // when the run holds as many as it may.
    uint32_t add_lock(const std::string& path, bool on_data = false);
    void dos_unlock();
    // The next number for a file or lock from next_handle, passing over 0, the Input and
    // Output handles and the numbers still in use.
    uint32_t new_handle();
    void dos_close();
    // A Read, Write or Seek of a handle a state load left without its file.
    void lost_file();
    void dos_read();
    void dos_write();
    void dos_seek();
    void dos_delete_file();
    void dos_rename();
    void dos_lock();
    void dos_dup_lock();
    void dos_examine();
    void dos_info();
    void dos_delay();
};

}  // namespace amiga
