// The run loop: raster lines and frames, interrupts, idling, calls into 68000 code from host
// code, and the hand-over of pictures, sound and state requests.
//
// The road of one frame, in order:
//   1. line step (line_step): execute runs instructions up to the line's cycle deadline;
//      waits in the game's calls pass whole lines instead (idle_line);
//   2. end of line (finish_line): the line's audio, vpos + 1, the OS line tick, interrupts;
//   3. end of frame (end_of_frame), after line 261: render the display, frame count, RAM dump
//      and hash, the frame-rate line;
//   4. render: the picture path (hi-res, debug scene or the stock 320x200 picture);
//   5. host frame and audio: the picture, then the frame's sound, to the host; then the OS
//      frame tick (queued keys) and the vertical-blank request of the next line 0.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "amiga/custom.h"
#include "amiga/fnv1a.h"
#include "amiga/hle.h"
#include "amiga/machine.h"
#include "amiga/upper.h"

namespace amiga {

using namespace custom;

template <class Leave>
bool Machine::line_step(Leave leave) {
    bool idle_end = false;
    for (;;) {
        execute(line_start + cycles_per_line);
        if (leave()) return false;
        if (cpu.cycles >= line_start + cycles_per_line) break;
        if (cpu.stopped && det_timing) {
            // Nothing will run before the line's far deadline: end it here, as an idle line.
            idle_end = true;
            break;
        }
    }
    ++line_count;
    if (idle_end) line_start = cpu.cycles;
    else line_start += cycles_per_line;
    finish_line();
    return true;
}

void Machine::run_line() {
    try {
        line_step([this] { return quit.load(); });
    } catch (const ResumeAtPc&) {
        // A load inside a wait of this line: the machine is the loaded one now.
    }
}

void Machine::idle_line() {
    if (det_timing) {
        line_start = cpu.cycles;
    } else {
        line_start += cycles_per_line;
        cpu.cycles = line_start;
    }
    ++line_count;
    finish_line();
}

void Machine::finish_line() {
    audio_line();
    if (++vpos > kLinesPerFrame - 1) {
        vpos = 0;
        end_of_frame();
        chip.intreq |= kIntVertb;
    }
    hle->line_tick(vpos);
    check_interrupts();
}

void Machine::check_interrupts() {
    if (interrupts_blocked) return;
    if (!(chip.intena & kIntEn)) return;
    const uint16_t p = chip.intena & chip.intreq;
    if (!(p & kIntAll)) return;
    if (hle->interrupts_disabled()) return;
    if (p & kIntLevel6) hle->interrupt(6);
    if (p & kIntLevel4) hle->interrupt(4);
    if (p & kIntLevel3) hle->interrupt(3);
    if (p & kIntLevel2) hle->interrupt(2);
    if (p & kIntLevel1) hle->interrupt(1);
}

void Machine::dispatch_interrupt(int level) { hle->interrupt(level); }

void Machine::end_of_frame() {
    render_frame();
    ++frame_count;

    if (ram_dump_frame != 0 && ram_dump_frame == frame_count) {
        const size_t n = std::min<size_t>(ram_top, memory.size());
        FILE* f = std::fopen(ram_dump_path.c_str(), "wb");
        const bool ok = f && std::fwrite(memory.data(), 1, n, f) == n;
        if (f && std::fclose(f) != 0) f = nullptr;
        if (!ok || !f) log("RAM dump: cannot write %s\n", ram_dump_path.c_str());
    }

    if (ram_hash_interval > 0 && frame_count % uint64_t(ram_hash_interval) == 0) {
        const size_t top = std::min<size_t>(ram_top, memory.size());
        const uint64_t h = top > kLoadBase ? fnv1a64(memory.data() + kLoadBase, top - kLoadBase) : fnv1a64(nullptr, 0);
        log("[ramhash] frame %llu %016llx\n", (unsigned long long)frame_count, (unsigned long long)h);
    }

    if (verbose && frame_count % 60 == 0) {
        log("[frame %llu] pc=%06x game fps=%llu\n", (unsigned long long)frame_count, cpu.pc & 0xFFFFFF,
            (unsigned long long)(game_frames - fps_game_frames));
        fps_game_frames = game_frames;
    }

    if (host) {
        if (hires_scale > 0 && g_upper.compose_hires && g_upper.compose_hires(*this, hires_frame)) {
            host->frame_hires(hires_frame.data(), 320 * hires_scale, 200 * hires_scale);
        } else if (g_upper.scene_render_on && g_upper.scene_render_on()) {
            int w = 0, h = 0;
            if (g_upper.compose_scene && g_upper.compose_scene(hires_frame, w, h))
                host->frame_hires(hires_frame.data(), w, h);
            else host->frame(frame_buffer.data());
        } else {
            host->frame(frame_buffer.data());
        }
        host->audio(audio_buffer.data(), unsigned(audio_buffer.size() / 2));
    }
    audio_buffer.clear();
    hle->frame_tick();
}

int Machine::run() {
    for (;;) {
        try {
            if (resume_pending) {
                resume_pending = false;
                if (g_upper.resume_main_loop) g_upper.resume_main_loop();
            }
            // Until the native main loop runs and takes them, state requests are carried out
            // at safe points: here, between instructions outside every nested call (a load
            // goes on from the restored pc), and inside the waits the game enters from here
            // (state_point_in_wait).
            while (!quit && line_step([this] {
                if (!quit && !in_main_loop && state_request_pending()) apply_state_requests();
                return quit.load();
            })) {
            }
            break;
        } catch (const QuitRequested&) {
            break;
        } catch (const ResumeAtPc&) {
            // A load inside a wait: on from the restored pc; requests asked after it follow at
            // the next safe point.
        } catch (const LoadRequested&) {
            apply_state_requests();
            resume_pending = true;
        }
    }
    if (!coverage_path.empty() && !coverage.empty()) write_coverage();
    return exit_code;
}

void Machine::call_sub(uint32_t addr) {
    cpu.a[7] -= 4;
    write32(cpu.a[7], hle->return_stub);
    cpu.stopped = false;
    cpu.pc = addr;
    CallScope scope(*this);
    // The routine's return trap ends the loop; a ReturnFromCall thrown by host code inside the
    // call ends it as well.
    try {
        while (line_step([this] {
            if (take_return()) return true;
            if (quit) throw QuitRequested{};
            return false;
        })) {
        }
    } catch (const ReturnFromCall&) {
    }
}

uint32_t Machine::call68k(uint32_t addr, const uint32_t* d, const uint32_t* a) {
    m68k::Cpu& c = cpu;
    uint32_t saved_d[8], saved_a[8];
    std::copy(c.d, c.d + 8, saved_d);
    std::copy(c.a, c.a + 8, saved_a);
    const uint32_t saved_alt_sp = c.alt_sp, saved_pc = c.pc;
    const uint8_t saved_flags[8] = {c.s, c.t, c.ipl, c.x, c.n, c.z, c.v, c.c};
    const bool saved_stopped = c.stopped;

    if (d) std::copy(d, d + 8, c.d);
    if (a) std::copy(a, a + 7, c.a);
    c.a[7] = (c.a[7] - 64) & ~1u;
    c.a[7] -= 4;
    write32(c.a[7], hle->return_stub);
    c.pc = addr;
    c.stopped = false;

    struct Depth {
        int& n;
        explicit Depth(int& depth) : n(depth) { ++n; }
        ~Depth() { --n; }
    } depth(callback_depth);
    CallScope scope(*this);
    try {
        bool more = true;
        while (more)
            more = line_step([&] {
                if (take_return()) return true;
                if (c.stopped) {
                    log("call68k: cpu stopped in callback %06x\n", addr);
                    return true;
                }
                return quit.load();
            });
    } catch (const ReturnFromCall&) {
    }

    last_z = c.z;
    const uint32_t r = c.d[0];
    std::copy(saved_d, saved_d + 8, c.d);
    std::copy(saved_a, saved_a + 8, c.a);
    c.alt_sp = saved_alt_sp;
    c.pc = saved_pc;
    c.s = saved_flags[0];
    c.t = saved_flags[1];
    c.ipl = saved_flags[2];
    c.x = saved_flags[3];
    c.n = saved_flags[4];
    c.z = saved_flags[5];
    c.v = saved_flags[6];
    c.c = saved_flags[7];
    c.stopped = saved_stopped;
    return r;
}

void Machine::idle_until(const std::function<bool()>& pred) {
    for (bool idled = false;; idled = true) {
        if (pred()) return;
        if (quit) throw QuitRequested{};
        // A safe point once the wait has begun and goes on: entered again from its restart
        // point, the call waits for exactly what it still waits for.
        if (idled && wait_restart.pc != 0 && !in_main_loop && !nested() && state_request_pending())
            state_point_in_wait();
        idle_line();
    }
}

void Machine::idle_lines(int n) {
    // Stops early once the run is over, so a long wait cannot outlast a quit.
    for (int i = 0; i < n && !quit; ++i) idle_line();
}

void Machine::set_hires_scale(int n) {
    static bool installed = false;
    if (!installed && (n > 0 || (g_upper.scene_capture_on && g_upper.scene_capture_on()))) {
        if (g_upper.install_hires) g_upper.install_hires(*this);
        installed = true;
    }
    hires_scale = n < 0 ? 0 : n > 8 ? 8 : n;
}

namespace {

// The next request in the order asked; requests set directly through save_request and
// load_request join the queue first, the save before the load.
bool next_request(Machine& m, Machine::StateRequest& r) {
    if (!m.save_request.empty()) m.request_save(std::exchange(m.save_request, std::string()));
    if (!m.load_request.empty()) m.request_load(std::exchange(m.load_request, std::string()));
    if (m.state_requests.empty()) return false;
    r = std::move(m.state_requests.front());
    m.state_requests.pop_front();
    return true;
}

}  // namespace

void Machine::apply_state_requests() {
    StateRequest r;
    while (next_request(*this, r)) {
        if (r.op == StateOp::save) save_state_now(r.path);
        else load_state_now(r.path);
        log("[state] %s\n", status.c_str());
    }
}

void Machine::state_point_in_wait() {
    StateRequest r;
    while (next_request(*this, r)) {
        if (r.op == StateOp::save) {
            // The state holds the wait's restart point: loaded, the call is entered again and
            // takes its wait up where it stood. The running game notices nothing.
            const uint32_t pc = cpu.pc;
            cpu.pc = wait_restart.pc;
            hle->resume_pc = wait_restart.pc;
            hle->resume_value = wait_restart.value;
            save_state_now(r.path);
            cpu.pc = pc;
            hle->resume_pc = 0;
            hle->resume_value = 0;
            log("[state] %s\n", status.c_str());
            continue;
        }
        // A load is read and checked in full first: one that fails changes nothing and the
        // wait goes on.
        const bool loaded = load_state_now(r.path);
        log("[state] %s\n", status.c_str());
        if (loaded) throw ResumeAtPc{};
    }
}

}  // namespace amiga
