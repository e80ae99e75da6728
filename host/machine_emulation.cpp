/*
 * Forwards the front end's calls to an amiga::Machine and its OpenGL calls to glr. Machine access
 * goes through m_, whether the machine is owned or borrowed. configure and config copy the same
 * settings in opposite directions, so a setting added to one must be added to the other. The glr
 * calls name no machine, so their state is not tied to one object of this class.
 */
#include "host/machine_emulation.h"

#include <string_view>
#include <utility>

#include "amiga/machine.h"
#include "remaster/glr.h"
#include "world/apply.h"

namespace host {

// Stops the build if the front end's name for the executable and the one that executable() reads
// from the disk drift apart.
static_assert(std::string_view(kGameExecutable) == amiga::Machine::kExeName);

// Relies on own_ being declared before m_: members are built in that order, so the machine exists
// when the reference binds to it.
MachineEmulation::MachineEmulation() : own_(std::make_unique<amiga::Machine>()), m_(*own_) {}

// own_ stays null here, so the destructor leaves the caller's machine alone.
MachineEmulation::MachineEmulation(amiga::Machine& machine) : m_(machine) {}

// Defined here and not in the header, because the unique_ptr needs the complete amiga::Machine to
// delete it.
MachineEmulation::~MachineEmulation() = default;

void MachineEmulation::configure(const MachineConfig& c) {
    m_.verbose = c.verbose;
    m_.trace = c.trace;
    m_.cycles_per_line = c.cycles_per_line;
    m_.save_dir = c.save_dir;
    m_.analog = c.analog;
    m_.full_detail = c.full_detail;
    m_.text_pace = c.text_pace;
    // The one setting that goes in through a method; config() reads it back from the field.
    m_.set_hires_scale(c.hires_scale);
    m_.coverage_path = c.coverage_path;
    m_.use_recomp = c.use_recomp;
    m_.vbl_time = c.vbl_time;
    m_.det_timing = c.det_timing;
    m_.ram_hash_interval = c.ram_hash_interval;
    m_.ram_dump_frame = c.ram_dump_frame;
    m_.ram_dump_path = c.ram_dump_path;
    m_.native_mode = c.native_mode;
}

MachineConfig MachineEmulation::config() const {
    MachineConfig c;
    c.verbose = m_.verbose;
    c.trace = m_.trace;
    c.cycles_per_line = m_.cycles_per_line;
    c.det_timing = m_.det_timing;
    c.save_dir = m_.save_dir;
    c.analog = m_.analog;
    c.full_detail = m_.full_detail;
    c.text_pace = m_.text_pace;
    c.hires_scale = m_.hires_scale;
    c.coverage_path = m_.coverage_path;
    c.use_recomp = m_.use_recomp;
    c.vbl_time = m_.vbl_time;
    c.ram_hash_interval = m_.ram_hash_interval;
    c.ram_dump_frame = m_.ram_dump_frame;
    c.ram_dump_path = m_.ram_dump_path;
    c.native_mode = m_.native_mode;
    return c;
}

bool MachineEmulation::boot(const std::string& data_path) { return m_.boot(data_path); }

std::vector<uint8_t> MachineEmulation::executable() const { return m_.disk_read(amiga::Machine::kExeName); }

bool MachineEmulation::apply_world(const world::World& world, std::string& error) {
    return world::apply(m_, world, error);
}

bool MachineEmulation::recompiled() const { return !m_.recomp_table.empty(); }

void MachineEmulation::collect_misses() {
    // Deleting null does nothing, so a first call needs no check. A later call starts over with an
    // empty set, and pointers handed out by misses() before it no longer hold.
    delete m_.misses;
    m_.misses = new std::set<uint32_t>();
}

const std::set<uint32_t>* MachineEmulation::misses() const { return m_.misses; }

int MachineEmulation::run(amiga::Host& host) {
    // The machine holds the front end only while it runs, also when the run ends by a throw.
    struct Attached {
        amiga::Machine& m;
        ~Attached() { m.host = nullptr; }
    } attached{m_};
    m_.host = &host;
    return m_.run();
}

std::atomic<bool>& MachineEmulation::quit_flag() { return m_.quit; }

void MachineEmulation::print_native_stats() { m_.print_native_stats(); }

m68k::Bus& MachineEmulation::memory() { return m_; }

std::array<uint16_t, 16> MachineEmulation::colours() const {
    std::array<uint16_t, 16> c{};
    // Keeps the twelve colour bits, four each for red, green and blue: 0xF123 becomes 0x0123.
    for (size_t i = 0; i < c.size(); ++i) c[i] = uint16_t(m_.chip.color[i] & 0x0FFF);
    return c;
}

void MachineEmulation::key_event(uint8_t raw_key, bool down) { m_.key_event(raw_key, down); }
void MachineEmulation::mouse_move(int dx, int dy) { m_.mouse_move(dx, dy); }
void MachineEmulation::mouse_button(int button, bool down) { m_.mouse_button(button, down); }
// Button 0 is the left one; any other number reads the right.
bool MachineEmulation::mouse_held(int button) const { return button == 0 ? m_.mouse_left : m_.mouse_right; }
void MachineEmulation::joy_state(bool up, bool down, bool left, bool right, bool fire) {
    m_.joy_state(up, down, left, right, fire);
}

void MachineEmulation::analog_stick(float x, float y) {
    m_.analog_x = x;
    m_.analog_y = y;
    // Stays set, with the last position, until analog_stick_off clears it; that call leaves the
    // position as it was.
    m_.analog_active = true;
}

void MachineEmulation::analog_stick_off() { m_.analog_active = false; }

void MachineEmulation::set_hires_scale(int scale) { m_.set_hires_scale(scale); }
void MachineEmulation::set_analog(bool on) { m_.analog = on; }
void MachineEmulation::set_full_detail(bool on) { m_.full_detail = on; }
void MachineEmulation::set_text_pace(bool on) { m_.text_pace = on; }

void MachineEmulation::request_save(const std::string& path) { m_.request_save(path); }
void MachineEmulation::request_load(const std::string& path) { m_.request_load(path); }

std::string MachineEmulation::take_status() {
    std::string status = std::move(m_.status);
    // A moved-from string has no promised content, so the clear makes sure that the same status is
    // not handed out twice.
    m_.status.clear();
    return status;
}

bool MachineEmulation::gl_init(void* (*get_proc)(const char*), std::function<void()> make_current, std::string& error) {
    return glr::init(get_proc, std::move(make_current), error);
}

bool MachineEmulation::gl_ready() const { return glr::ready(); }
bool MachineEmulation::gl_active() const { return glr::active(); }
void MachineEmulation::gl_set_enabled(bool enabled) { glr::set_enabled(enabled); }

}  // namespace host
