#pragma once
// The emulated Amiga 500: RAM, processor, chip set, operating-system emulation, disk image,
// native and hook tables, the frame's picture and sound, and the front end's configuration.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "amiga/custom.h"
#include "amiga/host.h"
#include "m68k/bus.h"
#include "m68k/cpu.h"
#include "recomp/recomp.h"

namespace native {
struct Def;
}

namespace amiga {

class Hle;
class Adf;

class Machine : public m68k::Bus {
public:
    // ---- custom-chip record: a stored format (snapshots, state files, verification) ----
    struct AudChannel {
        // AUDxLC
        uint32_t lc;
        // AUDxLEN in words (0 means 65536)
        uint16_t len;
        // AUDxPER in colour clocks
        uint16_t per;
        // AUDxVOL, 7 bits
        uint16_t vol;
        // AUDxDAT (stored, not played)
        uint16_t dat;
        // 1 while the channel's DMA runs
        uint8_t active;
        // not used; zero in a new machine
        uint8_t reserved0[3];
        // address of the word being played
        uint32_t play_addr;
        // words left before the reload
        int32_t remaining;
        // 0: high byte of the word at play_addr is next, 1: the low byte
        int32_t phase;
        // the sample byte being output
        int8_t sample;
        // not used; zero in a new machine
        uint8_t reserved1[3];
        // colour clocks accumulated towards the next sample byte
        double acc;
    };

    struct ChipState {
        // last value written to every custom register, index = offset / 2
        uint16_t shadow[256];
        // DMACON bits 0..14
        uint16_t dmacon;
        // INTENA
        uint16_t intena;
        // INTREQ
        uint16_t intreq;
        // ADKCON (stored, no other effect)
        uint16_t adkcon;
        // COP1LC: the list the copper restarts from at every frame end
        uint32_t cop1lc;
        // COP2LC
        uint32_t cop2lc;
        // BPL1PT..BPL6PT, advanced as lines are fetched
        uint32_t bplpt[6];
        // COLOR00..COLOR31, 0x0RGB
        uint16_t color[32];
        // BPLCON0: depth, hires, HAM, dual playfield
        uint16_t bplcon0;
        // BPLCON1: scroll delays of the odd and even planes
        uint16_t bplcon1;
        // BPLCON2: playfield priority
        uint16_t bplcon2;
        // BPL1MOD: added to the odd planes' pointers after each line
        int16_t bpl1mod;
        // BPL2MOD: the same for the even planes
        int16_t bpl2mod;
        // DIWSTRT: top left of the display window
        uint16_t diwstrt;
        // DIWSTOP: bottom right of the display window
        uint16_t diwstop;
        // DDFSTRT: first fetch position of a line
        uint16_t ddfstrt;
        // DDFSTOP: last fetch position of a line
        uint16_t ddfstop;
        // not used; zero in a new machine
        uint8_t reserved0[2];
        // address of the copper's next instruction
        uint32_t cop_pc;
        // 1 while the copper waits for a beam position
        uint8_t cop_waiting;
        // 1 after the end of the list or a forbidden MOVE
        uint8_t cop_halted;
        // vertical position of the pending WAIT
        uint16_t cop_wait_vp;
        // horizontal position of the pending WAIT (bit 0 cleared)
        uint16_t cop_wait_hp;
        // vertical compare mask of the pending WAIT (7 bits)
        uint16_t cop_mask_vp;
        // horizontal compare mask of the pending WAIT (bit 0 cleared)
        uint16_t cop_mask_hp;
        // BLTCON0: A shift, channels used, minterm
        uint16_t bltcon0;
        // BLTCON1: B shift and the area or line mode bits
        uint16_t bltcon1;
        // BLTAFWM: mask of the first A word of a row
        uint16_t bltafwm;
        // BLTALWM: mask of the last A word of a row
        uint16_t bltalwm;
        // not used; zero in a new machine
        uint8_t reserved1[2];
        // BLTAPT: source A pointer (the error term in line mode), advanced by each blit
        uint32_t bltapt;
        // BLTBPT: source B pointer
        uint32_t bltbpt;
        // BLTCPT: source C pointer (the line's current word in line mode)
        uint32_t bltcpt;
        // BLTDPT: destination pointer
        uint32_t bltdpt;
        // BLTAMOD: added to BLTAPT at the end of each row (line mode: 4(dy - dx))
        int16_t bltamod;
        // BLTBMOD: the same for B (line mode: 4dy)
        int16_t bltbmod;
        // BLTCMOD: the same for C (line mode: the bytes of one row)
        int16_t bltcmod;
        // BLTDMOD: the same for D
        int16_t bltdmod;
        // BLTADAT: the last A word (the line's pixel in line mode)
        uint16_t bltadat;
        // BLTBDAT: the last B word (the line's texture in line mode)
        uint16_t bltbdat;
        // BLTCDAT: the last C word
        uint16_t bltcdat;
        // 1 when the last blit produced only zero words
        uint8_t bzero;
        // not used; zero in a new machine
        uint8_t reserved2;
        // POTGO
        uint16_t potgo;
        // not used; zero in a new machine
        uint8_t reserved3[2];
        // the four audio channels
        AudChannel aud[4];
    };

    // Counters of one native, for the statistics at exit.
    struct NativeStats {
        // times it was entered
        uint64_t calls = 0;
        // verification runs that matched
        uint64_t verified = 0;
        // verification runs that did not
        uint64_t mismatches = 0;
        // verifications whose reference run did not return, so only the native ran
        uint64_t skipped = 0;
    };

    // What a native verification restores between its two runs.
    struct Snapshot {
        // RAM from 0 up to ram_top
        std::vector<uint8_t> ram;
        // the processor
        m68k::Cpu cpu;
        // the custom-chip record
        ChipState chip;
    };

    // ---- members, in their fixed order ----
    // Set by the native main loop when it begins; while set a frame end throws no LoadRequested.
    bool in_main_loop = false;
    // 3D-view scale of the remaster, 0..8; written only by set_hires_scale.
    int hires_scale = 0;
    // Analog flight-stick mode (front end), read by the control-input native.
    bool analog = false;
    // Nearest level of detail for every object (front end), read by object and terrain natives.
    bool full_detail = false;
    // Menu texts and flight messages at the stock pace (front end), read by the per-frame native.
    bool text_pace = false;
    // Set by the front end while it supplies stick values.
    bool analog_active = false;
    // Stick position -1..1, written by the front end.
    float analog_x = 0.0f;
    float analog_y = 0.0f;
    // The processor; its bus is this machine, its trap and exception hooks are the machine's.
    m68k::Cpu cpu;
    // One log line per interpreted instruction.
    bool trace = false;
    // OS-call log lines and the frame-rate line.
    bool verbose = false;
    // The path boot was given (disk image or unpacked folder).
    std::string data_path;
    // The save folder: the game's written files and the state files; boot fills it when empty.
    std::string save_dir;
    // Set by boot when the game came from a disk image; dos reads then never fall back to data_path.
    bool from_image = false;
    // The OS microsecond clock counts whole frames only.
    bool vbl_time = false;
    // 0 natives off, 1 on, 2 verify
    int native_mode = 1;
    // Recompiled code allowed.
    bool use_recomp = true;
    // Coverage file; when set, boot makes coverage and load_image and run writes the file at its end.
    std::string coverage_path;
    // One byte per address below the load end, 1 once an instruction there was interpreted.
    std::vector<uint8_t> coverage;
    // RAM 0 .. load end as boot left it after relocation.
    std::vector<uint8_t> load_image;
    // View loads of the game, counted by the graphics emulation; shown by the verbose frame line.
    uint64_t game_frames = 0;
    // Every that many frames a RAM-hash line; 0 off.
    int ram_hash_interval = 0;
    // Frame at whose end RAM is dumped to ram_dump_path; 0 off.
    uint64_t ram_dump_frame = 0;
    std::string ram_dump_path;
    // 68000 address of each loaded hunk (after its segment header), and its size in bytes.
    std::vector<uint32_t> hunk_addrs;
    std::vector<uint32_t> hunk_sizes;
    // The emulated RAM (kRamSize bytes); ram and ram_size of the bus describe it.
    std::vector<uint8_t> memory;
    // The front end, set right before run; not owned; null hands out no picture or sound.
    Host* host = nullptr;
    // The operating-system emulation.
    std::unique_ptr<Hle> hle;
    // The loaded disk image; empty for an unpacked folder.
    std::unique_ptr<Adf> adf;
    // CPU cycle count at which the current raster line began.
    int64_t line_start = 0;
    // CPU cycles per raster line (the front end's speed option).
    int64_t cycles_per_line = custom::kCyclesPerLine;
    // Deterministic timing: raster lines advance only when the machine idles.
    bool det_timing = false;
    // Raster lines since the start.
    uint64_t line_count = 0;
    // Current raster line, 0 .. kLinesPerFrame - 1.
    int vpos = 0;
    // Frames ended.
    uint64_t frame_count = 0;
    // The run is over (exit trap, fatal stop, the host's quit, a signal). Atomic and lock-free so
    // that a signal handler, on whichever thread it runs, may set it; the execution loop reads it
    // before every instruction, so the run ends even where no line ever ends.
    std::atomic<bool> quit = false;
    // The value run returns.
    int exit_code = 0;
    // Nesting depth of call68k.
    int callback_depth = 0;
    // Z flag at the end of the last call68k (an interrupt server's "handled" answer).
    bool last_z = false;
    // The custom-chip record.
    ChipState chip;
    // The stock 320x200 picture of the current frame, 0x00RRGGBB.
    std::vector<uint32_t> frame_buffer;
    // The hi-res picture composed at frame end.
    std::vector<uint32_t> hires_frame;
    // Paths of a requested state save and load (front end); empty when none.
    std::string save_request;
    std::string load_request;
    // Text of the last state operation; the front end takes it each frame.
    std::string status;
    // A state was loaded by run: the next pass re-enters the native main loop.
    bool resume_pending = false;
    // Colour index of every stock pixel, for the remaster's composition.
    std::vector<uint8_t> pixel_index;
    // Bitplane-1 fetch address of each display line.
    std::vector<uint32_t> line_plane;
    // The 32 colours in force on each display line.
    std::vector<uint32_t> line_palette;
    // Interleaved stereo samples of the current frame.
    std::vector<int16_t> audio_buffer;
    // Fractional sample carried by the mixer from line to line.
    double audio_frac = 0.0;
    // Output low-pass filter states, left and right.
    double filter_l = 0.0;
    double filter_r = 0.0;
    // Low-pass coefficient for the current output rate.
    double filter_coef = 0.4;
    // Port-1 mouse counters, 8 bits each (JOY0DAT).
    int mouse_x = 0;
    int mouse_y = 0;
    // Mouse buttons: left in CIA-A PRA, right in POTGOR.
    bool mouse_left = false;
    bool mouse_right = false;
    // Port-2 joystick directions (JOY1DAT) and fire button (CIA-A PRA).
    bool joy_up = false;
    bool joy_down = false;
    bool joy_left = false;
    bool joy_right = false;
    bool joy_fire = false;
    // Free RAM blocks: start address to size in bytes.
    std::map<uint32_t, uint32_t> free_list;
    // Natives by (address - kLoadBase) / 2.
    std::vector<const native::Def*> native_table;
    // Program-counter hooks by (address - kLoadBase) / 2; null where none.
    std::vector<std::unique_ptr<std::function<void()>>> pc_hooks;
    // No hooks and no natives while the reference run of a verification runs.
    bool natives_suppressed = false;
    // Address of the return address of the C-convention native being run.
    uint32_t arg_base = 0;
    // VORN_CALLTRACE is on.
    bool calltrace = false;
    // Address watched through VORN_WATCH (0 none), and the last long seen there.
    uint32_t watch_addr = 0;
    uint32_t watch_value = 0;
    // Program counter of the VORN_REGS dump (0 none), and the dumps still to print.
    uint32_t regs_pc = 0;
    int regs_count = 0;
    // Raster lines deliver no interrupts (during a verification).
    bool interrupts_blocked = false;
    // Highest RAM address in use; bounds snapshots, state files, RAM hash and dump.
    uint32_t ram_top = 0;
    // Start of the lowest block reserve_top has carved; the end of RAM while it has carved none.
    uint32_t reserved_bottom = kRamSize;
    // What identifies the world file applied at start-up (a hash of its text); 0 when none was.
    // A save state holds it, and a load under another world is refused.
    uint64_t world_id = 0;
    // Per-native counters.
    std::map<const native::Def*, NativeStats> native_stats;
    // Recompiled routines by (address - kLoadBase) / 2; stays empty.
    std::vector<recomp::Routine> recomp_table;
    // Interpreted addresses that had no recompiled routine, for the front end's misses file; owned.
    std::set<uint32_t>* misses = nullptr;

    // ---- state requests and the safe points that carry them out (not stored) ----
    enum class StateOp { save, load };
    struct StateRequest {
        StateOp op;
        std::string path;
    };
    // Requests in the order the front end made them. A save_request or load_request set
    // directly joins behind them when they are taken, the save before the load.
    std::deque<StateRequest> state_requests;
    void request_save(std::string path) { state_requests.push_back({StateOp::save, std::move(path)}); }
    void request_load(std::string path) { state_requests.push_back({StateOp::load, std::move(path)}); }
    bool state_request_pending() const {
        return !state_requests.empty() || !save_request.empty() || !load_request.empty();
    }

    // Where the wait now in progress starts again when it was entered by the game's own code
    // outside every nested call: a state saved inside the wait holds this pc, and `value` (a
    // deadline the re-entered call takes up), so that a load re-enters the wait where it stood.
    // pc 0: the wait in progress cannot be restarted.
    struct WaitRestart {
        uint32_t pc = 0;
        uint64_t value = 0;
    };
    WaitRestart wait_restart;
    // Marks the operating-system call or machine trap now starting (at restart_pc, 0 when it
    // cannot be restarted) for as long as it lives; the outer mark comes back on every way out.
    class WaitScope {
    public:
        WaitScope(Machine& m, uint32_t restart_pc, uint64_t value) : m_(m), outer_(m.wait_restart) {
            m.wait_restart = {restart_pc, value};
        }
        ~WaitScope() { m_.wait_restart = outer_; }
        WaitScope(const WaitScope&) = delete;
        WaitScope& operator=(const WaitScope&) = delete;

    private:
        Machine& m_;
        const WaitRestart outer_;
    };
    // True while a host-initiated call (call_sub, call68k, a verification's reference run) waits
    // for its return: code running now is not the game's own top level.
    bool nested() const { return calls_waiting != 0; }

    static constexpr uint32_t kRamSize = 0x800000;
    // The allocator hands out whole granules and merges blocks that touch: every free block is
    // whole granules, at least one byte apart from the next, so RAM holds at most this many.
    static constexpr uint32_t kGranule = 8;
    static constexpr uint32_t kMaxFreeBlocks = (kRamSize + 1) / (kGranule + 1);
    static constexpr uint32_t kLoadBase = 0x20000;
    static constexpr int kLinesPerFrame = custom::kLinesPerFrame;

    Machine();
    ~Machine() override;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // ---- memory, allocator, strings, log ----
    uint32_t alloc(uint32_t size, bool clear);
    void free(uint32_t addr, uint32_t size);
    uint32_t reserve_top(uint32_t size);
    uint32_t avail() const;
    std::string cstr(uint32_t addr, uint32_t max);
    std::string bstr(uint32_t bptr);
    void log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // ---- boot and the loaded disk ----
    // The game's executable, at the root of its disk.
    static constexpr const char* kExeName = "Torvane Skylance";
    bool boot(const std::string& path);
    bool disk_has(const std::string& amiga_path) const;
    std::vector<uint8_t> disk_read(const std::string& amiga_path) const;
    int disk_size(const std::string& amiga_path) const;
    uint32_t patch_address(uint32_t offset) const;

    // ---- run loop, raster timing, idling, calls into 68000 code ----
    int run();
    void run_line();
    void end_of_frame();
    void check_interrupts();
    void dispatch_interrupt(int level);
    void call_sub(uint32_t addr);
    uint32_t call68k(uint32_t addr, const uint32_t* d, const uint32_t* a);
    void idle_until(const std::function<bool()>& pred);
    void idle_lines(int n);
    void set_hires_scale(int n);
    void apply_state_requests();

    // ---- per-instruction execution, traps, diagnostics ----
    void execute(int64_t until);
    void add_pc_hook(uint32_t addr, std::function<void()> fn);
    void setup_recomp(uint32_t load_end);
    void write_coverage();
    bool line_a(uint16_t opcode);
    // Forwards a library trap to the operating-system emulation.
    void hle_call(int library, int offset);

    // ---- chip set: I/O handlers, registers, input entry points ----
    // The chip record of a newly made machine.
    static ChipState initial_chip_state();
    uint8_t io_read8(uint32_t address) override;
    uint16_t io_read16(uint32_t address) override;
    void io_write8(uint32_t address, uint8_t value) override;
    void io_write16(uint32_t address, uint16_t value) override;
    uint16_t custom_read(uint32_t offset);
    void custom_write(uint32_t offset, uint16_t value);
    void mouse_move(int dx, int dy);
    void mouse_button(int button, bool down);
    void joy_state(bool up, bool down, bool left, bool right, bool fire);
    void key_event(uint8_t raw_key, bool down);

    // ---- blitter ----
    void blit();
    void blit_line();

    // ---- copper and display ----
    void render_frame();
    void render_line(int line);
    void copper_run_until(int line, int hpos);
    void copper_reset();

    // ---- audio ----
    void audio_line();
    void audio_advance(double clocks_per_frame, int16_t* out, int frames);
    void audio_dma_start(int channel);

    // ---- natives ----
    void setup_native();
    void invoke_native(const native::Def* def);
    void print_native_stats();

    // ---- verification and snapshots ----
    void take_snapshot(Snapshot& s);
    void restore_snapshot(const Snapshot& s);
    void verify_native(const native::Def* def);

    // ---- save states ----
    bool save_state_now(const std::string& path);
    bool load_state_now(const std::string& path);
    // What identifies the loaded executable: a hash of its hunks (kinds, sizes, contents and
    // relocations), read from the disk once and kept; 0 when there is none to read.
    uint64_t executable_id();

private:
    // Host-initiated calls (call_sub, call68k, a verification's reference run) now waiting for
    // their return trap; a return trap met while this is 0 is a fatal stop, not a stray throw.
    // Not part of the stored machine.
    int calls_waiting = 0;
    // Set by the return trap, which also stops the processor so the execution loop leaves at
    // once; the waiting call takes it with take_return. Not part of the stored machine.
    bool call_returned = false;
    // The operating-system emulation a load replaced, kept until the next load: the load may
    // have happened inside one of its calls.
    std::unique_ptr<Hle> hle_before_load;
    // executable_id once it has been worked out. Not part of the stored machine.
    bool exe_id_known = false;
    uint64_t exe_id = 0;
    // game_frames at the last verbose frame-rate line.
    uint64_t fps_game_frames = 0;
    // Bit (slot & 63) is set for every slot add_pc_hook has filled: the execution loop looks
    // into pc_hooks only where its bit is set, so the few hooks cost almost nothing elsewhere.
    uint64_t hook_filter = 0;
    // Hooks running now (nested), and the callbacks add_pc_hook replaced meanwhile.
    int hooks_running = 0;
    std::vector<std::unique_ptr<std::function<void()>>> retired_hooks;

    // Lets a host-initiated call catch the return trap for as long as it lives.
    struct CallScope {
        Machine& m;
        explicit CallScope(Machine& machine) : m(machine) { ++m.calls_waiting; }
        ~CallScope() { --m.calls_waiting; }
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;
    };

    // Thrown by a safe point inside a wait once a load has replaced the machine: the wait's host
    // frames belong to the state before; the run loop goes on from the restored pc.
    struct ResumeAtPc {};
    // The safe point of a restartable wait: carries out the pending requests in order, saving
    // with the wait's restart point; ends by throwing ResumeAtPc when a load succeeded.
    void state_point_in_wait();
    // True when the return trap of the innermost waiting call has been reached: clears the
    // mark and lets the processor run again.
    bool take_return() {
        if (!call_returned) return false;
        call_returned = false;
        cpu.stopped = false;
        return true;
    }
    // One line step: execute up to the line's deadline, asking `leave` after every execute
    // whether the caller is done; false when it was (the line is left unfinished).
    template <class Leave>
    bool line_step(Leave leave);
    // The idle line step: time passes without executing instructions.
    void idle_line();
    // Steps 3-6 of the line step, after the line's cycles are spent.
    void finish_line();
    bool on_trap(m68k::Cpu& c, uint16_t opcode);
    void on_exception(m68k::Cpu& c, int vector);
    // One stop that ends the run with exit status 100: the reason line, then the registers.
    void fatal_stop(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Per-instruction diagnostics, out of line so the common path stays short.
    void trace_call(uint32_t pc);
    void dump_regs(uint32_t pc);
    void trace_instruction(uint32_t pc);
    void check_watch();
    void enter_native(const native::Def* def);
    // Runs the hook of a table slot when it holds one: true when a hook ran.
    bool run_hook(uint32_t slot);
};

static_assert(sizeof(Machine::AudChannel) == 40);
static_assert(offsetof(Machine::AudChannel, play_addr) == 16);
static_assert(offsetof(Machine::AudChannel, sample) == 28);
static_assert(offsetof(Machine::AudChannel, acc) == 32);
static_assert(sizeof(Machine::ChipState) == 856);
static_assert(offsetof(Machine::ChipState, dmacon) == 512);
static_assert(offsetof(Machine::ChipState, adkcon) == 518);
static_assert(offsetof(Machine::ChipState, cop1lc) == 520);
static_assert(offsetof(Machine::ChipState, bplpt) == 528);
static_assert(offsetof(Machine::ChipState, color) == 552);
static_assert(offsetof(Machine::ChipState, bplcon0) == 616);
static_assert(offsetof(Machine::ChipState, bpl1mod) == 622);
static_assert(offsetof(Machine::ChipState, diwstrt) == 626);
static_assert(offsetof(Machine::ChipState, ddfstop) == 632);
static_assert(offsetof(Machine::ChipState, cop_pc) == 636);
static_assert(offsetof(Machine::ChipState, cop_waiting) == 640);
static_assert(offsetof(Machine::ChipState, cop_halted) == 641);
static_assert(offsetof(Machine::ChipState, cop_wait_vp) == 642);
static_assert(offsetof(Machine::ChipState, cop_mask_hp) == 648);
static_assert(offsetof(Machine::ChipState, bltcon0) == 650);
static_assert(offsetof(Machine::ChipState, bltalwm) == 656);
static_assert(offsetof(Machine::ChipState, bltapt) == 660);
static_assert(offsetof(Machine::ChipState, bltdpt) == 672);
static_assert(offsetof(Machine::ChipState, bltamod) == 676);
static_assert(offsetof(Machine::ChipState, bltdmod) == 682);
static_assert(offsetof(Machine::ChipState, bltadat) == 684);
static_assert(offsetof(Machine::ChipState, bltcdat) == 688);
static_assert(offsetof(Machine::ChipState, bzero) == 690);
static_assert(offsetof(Machine::ChipState, potgo) == 692);
static_assert(offsetof(Machine::ChipState, aud) == 696);

}  // namespace amiga
