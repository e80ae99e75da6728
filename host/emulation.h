#pragma once
// The emulation as the front end sees it: the interface the front end declares and drives, and the
// plain configuration its command line gives the machine. The program entry wires the real machine
// to it (host/machine_emulation.h); the front end's tests implement it with a stand-in. The front
// end reaches the machine through nothing else.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace amiga {
class Host;
}
namespace m68k {
class Bus;
}
namespace world {
struct World;
}

namespace host {

// The game's executable at the root of its disk (or of an unpacked folder), which data discovery
// looks for; the machine's boot loads the same file.
constexpr const char* kGameExecutable = "Torvane Skylance";

// The machine's options of the command line, handed over before boot.
struct MachineConfig {
    // OS-call log lines and the frame-rate line; one log line per interpreted instruction.
    bool verbose = false;
    bool trace = false;
    // CPU cycles per raster line (the speed option).
    int64_t cycles_per_line = 1820;
    // Raster lines advance only when the machine idles.
    bool det_timing = false;
    // The save folder: the game's written files and the state files.
    std::string save_dir;
    // Analog flight stick, nearest level of detail for every object, texts at the stock pace.
    bool analog = false;
    bool full_detail = false;
    bool text_pace = false;
    // 3D-view scale of the remaster; the machine keeps it inside 0..8.
    int hires_scale = 0;
    // Coverage file; empty for none.
    std::string coverage_path;
    // Recompiled code allowed.
    bool use_recomp = true;
    // The OS microsecond clock counts whole frames only.
    bool vbl_time = false;
    // Every that many frames a RAM-hash line (0 off); the frame at whose end RAM is dumped (0 off),
    // and the file it goes to.
    int ram_hash_interval = 0;
    uint64_t ram_dump_frame = 0;
    std::string ram_dump_path;
    // 0 natives off, 1 on, 2 verify.
    int native_mode = 1;
};

class Emulation {
public:
    virtual ~Emulation() = default;

    // ---- start-up and the batch modes, before the run ----
    // Takes every field (the hi-res scale clamped to 0..8).
    virtual void configure(const MachineConfig& config) = 0;
    // The configuration in force, with the changes made since (boot fills an empty save folder).
    virtual MachineConfig config() const = 0;
    // Loads the game from a disk image or an unpacked folder; false after boot's own message.
    virtual bool boot(const std::string& data_path) = 0;
    // The game's executable from the disk image; empty for an unpacked folder or a disk without it.
    virtual std::vector<uint8_t> executable() const = 0;
    // Writes an edited world into the booted game; false with one message in `error`.
    virtual bool apply_world(const world::World& world, std::string& error) = 0;
    // Recompiled code runs (else the interpreter).
    virtual bool recompiled() const = 0;
    // From now on collect the interpreted addresses that had no recompiled routine; `misses` is
    // that list (null while none is collected).
    virtual void collect_misses() = 0;
    virtual const std::set<uint32_t>* misses() const = 0;

    // ---- the run ----
    // Runs the game until it ends or `host` ends the run (amiga::QuitRequested); every frame's
    // picture and sound go to `host`, which is held only while this runs. The exit status.
    virtual int run(amiga::Host& host) = 0;
    // The flag the run ends on, as at the game's own exit: once set, the run ends before the next
    // instruction (set before the run, the run ends at once). Lock-free, so a signal handler may
    // set it.
    virtual std::atomic<bool>& quit_flag() = 0;
    // The natives' counters at the end (verify mode, --verbose).
    virtual void print_native_stats() = 0;

    // ---- game memory and the picture's colours ----
    // The machine's bus: 24-bit addresses, big-endian; RAM directly, the chip set outside it.
    virtual m68k::Bus& memory() = 0;
    // The colour registers COLOR00..COLOR15 as they are now, 12-bit.
    virtual std::array<uint16_t, 16> colours() const = 0;

    // ---- input ----
    virtual void key_event(uint8_t raw_key, bool down) = 0;
    virtual void mouse_move(int dx, int dy) = 0;
    // Button 0 left, 1 right.
    virtual void mouse_button(int button, bool down) = 0;
    virtual bool mouse_held(int button) const = 0;
    virtual void joy_state(bool up, bool down, bool left, bool right, bool fire) = 0;
    // The analog stick at x, y (-1..1 each, not clamped), or let go.
    virtual void analog_stick(float x, float y) = 0;
    virtual void analog_stick_off() = 0;

    // ---- settings the debug menu and the script change during the run ----
    virtual void set_hires_scale(int scale) = 0;
    virtual void set_analog(bool on) = 0;
    virtual void set_full_detail(bool on) = 0;
    virtual void set_text_pace(bool on) = 0;

    // ---- state files ----
    // Carried out by the machine at its next safe point, in the order asked.
    virtual void request_save(const std::string& path) = 0;
    virtual void request_load(const std::string& path) = 0;
    // The text of the last state operation, once (empty when there is none new).
    virtual std::string take_status() = 0;

    // ---- the OpenGL renderer of the 3D view ----
    // Hands it a made context: the lookup of GL functions and the call that makes the context
    // current. False with the reason in `error` when it cannot draw on it.
    virtual bool gl_init(void* (*get_proc)(const char*), std::function<void()> make_current, std::string& error) = 0;
    // Set up and ready to draw; ready and chosen for the 3D view; the choice.
    virtual bool gl_ready() const = 0;
    virtual bool gl_active() const = 0;
    virtual void gl_set_enabled(bool enabled) = 0;
};

}  // namespace host
