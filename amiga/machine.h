#pragma once
// The emulated Amiga 500: RAM, processor, chip set, operating-system emulation, disk image,
// native and hook tables, the frame's picture and sound, and the front end's configuration.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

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
        uint8_t reserved0[3];
        // address of the word being played
        uint32_t play_addr;
        // words left before the reload
        int32_t remaining;
        // 0: high byte of the word at play_addr is next, 1: the low byte
        int32_t phase;
        // the sample byte being output
        int8_t sample;
        uint8_t reserved1[3];
        // colour clocks accumulated towards the next sample byte
        double acc;
    };

    struct ChipState {
        // last value written to every custom register, index = offset / 2
        uint16_t shadow[256];
        // DMACON bits 0..14
        uint16_t dmacon;
        uint16_t intena;
        uint16_t intreq;
        uint16_t adkcon;
        uint32_t cop1lc;
        uint32_t cop2lc;
        // BPL1PT..BPL6PT, advanced as lines are fetched
        uint32_t bplpt[6];
        // COLOR00..COLOR31, 0x0RGB
        uint16_t color[32];
        uint16_t bplcon0;
        uint16_t bplcon1;
        uint16_t bplcon2;
        int16_t bpl1mod;
        int16_t bpl2mod;
        uint16_t diwstrt;
        uint16_t diwstop;
        uint16_t ddfstrt;
        uint16_t ddfstop;
        uint8_t reserved0[2];
        // address of the copper's next instruction
        uint32_t cop_pc;
        // 1 while the copper waits for a beam position
        uint8_t cop_waiting;
        // 1 after the end of the list or a forbidden MOVE
        uint8_t cop_halted;
        uint16_t cop_wait_vp;
        uint16_t cop_wait_hp;
        uint16_t cop_mask_vp;
        uint16_t cop_mask_hp;
        uint16_t bltcon0;
        uint16_t bltcon1;
        uint16_t bltafwm;
        uint16_t bltalwm;
        uint8_t reserved1[2];
        uint32_t bltapt;
        uint32_t bltbpt;
        uint32_t bltcpt;
        uint32_t bltdpt;
        int16_t bltamod;
        int16_t bltbmod;
        int16_t bltcmod;
        int16_t bltdmod;
        uint16_t bltadat;
        uint16_t bltbdat;
        uint16_t bltcdat;
        // 1 when the last blit produced only zero words
        uint8_t bzero;
        uint8_t reserved2;
        uint16_t potgo;
        uint8_t reserved3[2];
        AudChannel aud[4];
    };

    struct NativeStats {
        uint64_t calls = 0;
        uint64_t verified = 0;
        uint64_t mismatches = 0;
        uint64_t skipped = 0;
    };

    struct Snapshot {
        std::vector<uint8_t> ram;
        m68k::Cpu cpu;
        ChipState chip;
    };

    // ---- members, in their fixed order ----
    bool in_main_loop = false;
    int hires_scale = 0;
    bool analog = false;
    bool full_detail = false;
    bool text_pace = false;
    bool analog_active = false;
    float analog_x = 0.0f;
    float analog_y = 0.0f;
    m68k::Cpu cpu;
    bool trace = false;
    bool verbose = false;
    std::string data_path;
    std::string save_dir;
    bool from_image = false;
    bool vbl_time = false;
    // 0 natives off, 1 on, 2 verify
    int native_mode = 1;
    bool use_recomp = true;
    std::string coverage_path;
    std::vector<uint8_t> coverage;
    std::vector<uint8_t> load_image;
    uint64_t game_frames = 0;
    int ram_hash_interval = 0;
    uint64_t ram_dump_frame = 0;
    std::string ram_dump_path;
    std::vector<uint32_t> hunk_addrs;
    std::vector<uint32_t> hunk_sizes;
    std::vector<uint8_t> memory;
    Host* host = nullptr;
    std::unique_ptr<Hle> hle;
    std::unique_ptr<Adf> adf;
    int64_t line_start = 0;
    int64_t cycles_per_line = 455;
    bool det_timing = false;
    uint64_t line_count = 0;
    int vpos = 0;
    uint64_t frame_count = 0;
    bool quit = false;
    int exit_code = 0;
    int callback_depth = 0;
    bool last_z = false;
    ChipState chip;
    std::vector<uint32_t> frame_buffer;
    std::vector<uint32_t> hires_frame;
    std::string save_request;
    std::string load_request;
    std::string status;
    bool resume_pending = false;
    std::vector<uint8_t> pixel_index;
    std::vector<uint32_t> line_plane;
    std::vector<uint32_t> line_palette;
    std::vector<int16_t> audio_buffer;
    double audio_frac = 0.0;
    double filter_l = 0.0;
    double filter_r = 0.0;
    double filter_coef = 0.4;
    int mouse_x = 0;
    int mouse_y = 0;
    bool mouse_left = false;
    bool mouse_right = false;
    bool joy_up = false;
    bool joy_down = false;
    bool joy_left = false;
    bool joy_right = false;
    bool joy_fire = false;
    std::map<uint32_t, uint32_t> free_list;
    std::vector<const native::Def*> native_table;
    std::vector<std::unique_ptr<std::function<void()>>> pc_hooks;
    bool natives_suppressed = false;
    uint32_t arg_base = 0;
    bool calltrace = false;
    uint32_t watch_addr = 0;
    uint32_t watch_value = 0;
    uint32_t regs_pc = 0;
    int regs_count = 0;
    bool interrupts_blocked = false;
    uint32_t ram_top = 0;
    // Start of the lowest block reserve_top has carved; the end of RAM while it has carved none.
    uint32_t reserved_bottom = kRamSize;
    std::map<const native::Def*, NativeStats> native_stats;
    std::vector<recomp::Routine> recomp_table;
    std::set<uint32_t>* misses = nullptr;

    static constexpr uint32_t kRamSize = 0x800000;
    static constexpr uint32_t kLoadBase = 0x20000;
    static constexpr int kLinesPerFrame = 262;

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

private:
    // Host-initiated calls (call_sub, call68k, a verification's reference run) now waiting for
    // their return trap; a return trap met while this is 0 is a fatal stop, not a stray throw.
    // Not part of the stored machine.
    int calls_waiting = 0;
    // Set by the return trap, which also stops the processor so the execution loop leaves at
    // once; the waiting call takes it with take_return. Not part of the stored machine.
    bool call_returned = false;
    // game_frames at the last verbose frame-rate line.
    uint64_t fps_game_frames = 0;
    // Bit (slot & 63) is set for every slot add_pc_hook has filled: the execution loop looks
    // into pc_hooks only where its bit is set, so the few hooks cost almost nothing elsewhere.
    uint64_t hook_filter = 0;

    // Lets a host-initiated call catch the return trap for as long as it lives.
    struct CallScope {
        Machine& m;
        explicit CallScope(Machine& machine) : m(machine) { ++m.calls_waiting; }
        ~CallScope() { --m.calls_waiting; }
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;
    };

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
    template <class Leave> bool line_step(Leave leave);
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
