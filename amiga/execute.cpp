// The per-instruction loop: diagnostics (diagnostics.cpp), program-counter hooks, natives and
// recompiled routines get their chance at each address before one instruction is interpreted;
// the processor's trap and exception hooks.
#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "amiga/fnv1a.h"
#include "amiga/hle.h"
#include "amiga/machine.h"
#include "native/def.h"

namespace amiga {

namespace {

bool verify_all() {
    static const bool on = std::getenv("VORN_VERIFY_ALL") != nullptr;
    return on;
}

// Table slot of a program counter. Pcs below the load base wrap far outside every table; the
// rotation sends odd pcs there too, so one bound check serves all three cases.
inline uint32_t slot_of(uint32_t pc) { return std::rotr(pc - Machine::kLoadBase, 1); }

}  // namespace

void Machine::execute(int64_t until) {
    // Two loops: a lean one for normal runs and one with every diagnostic. The native table
    // view, the hook filter and the diagnostics switch are taken on entry and again after every
    // hook or native, the only code inside the lean loop that may change them. (A switch flipped
    // deeper down, from a frame end inside an instruction, takes effect with the next line.) The
    // hook table itself is looked at only through run_hook, as it is then.
    const native::Def* const* natives = nullptr;
    size_t native_n = 0;
    uint64_t hook_bits = 0;
    auto refresh = [&] {
        natives = native_table.data();
        hook_bits = natives_suppressed ? 0 : hook_filter;
        native_n = natives_suppressed || native_mode == 0 ? 0 : native_table.size();
        return calltrace || regs_pc != 0 || trace || watch_addr != 0 || !coverage.empty() || !recomp_table.empty();
    };
    // The native of a slot, entered when there is one: true when it ran. `diagnostics` then
    // tells whether the checked loop must take over.
    auto entered_native = [&](uint32_t slot, bool& diagnostics) __attribute__((always_inline)) {
        if (slot >= native_n || !natives[slot]) [[likely]]
            return false;
        enter_native(natives[slot]);
        diagnostics = refresh();
        return true;
    };
    // A stopped processor waits out the line. Under deterministic timing the deadline is 2^50
    // cycles away: the line step ends the line at the current count instead, so the counter
    // never runs away. A processor stopped by a call's return trap leaves at once.
    auto wait_out = [&] {
        if (!quit && !det_timing && !call_returned) cpu.cycles = until;
    };
    // Set when a hook of the lean loop switched a diagnostic on: the checked loop takes over
    // after the hook at the same pc, so the hook is not called twice.
    bool after_hook = false;
    bool diagnostics = refresh();

    if (!diagnostics) {
        for (;;) {
            if (cpu.cycles >= until) return;
            if (quit.load(std::memory_order_relaxed) | cpu.stopped) [[unlikely]] {
                wait_out();
                return;
            }
            // Odd pcs rotate far beyond every table, as do pcs below the load base.
            const uint32_t slot = slot_of(cpu.pc);
            if (((hook_bits >> (slot & 63)) & 1) != 0 && run_hook(slot)) [[unlikely]] {
                if (refresh()) {
                    after_hook = true;
                    goto checked;
                }
                // A native there is still entered; else the full step, as the hook may have
                // stopped the processor.
                if (!entered_native(slot, diagnostics)) cpu.step();
                else if (diagnostics) goto checked;
                continue;
            }
            if (entered_native(slot, diagnostics)) [[unlikely]] {
                if (diagnostics) goto checked;
                continue;
            }
            // Not stopped (tested above): the step inline, without its call.
            cpu.step_running();
        }
    }

checked:
    for (;;) {
        const bool hook_done = std::exchange(after_hook, false);
        if (!hook_done) {
            if (cpu.cycles >= until) return;
            if (quit.load(std::memory_order_relaxed) | cpu.stopped) {
                wait_out();
                return;
            }
        }
        const uint32_t pc = cpu.pc;
        const uint32_t slot = slot_of(pc);
        if (!hook_done) {
            if (calltrace) trace_call(pc);
            if (regs_pc != 0 && pc == regs_pc && regs_count > 0) dump_regs(pc);
            if (((hook_bits >> (slot & 63)) & 1) != 0 && run_hook(slot)) refresh();
        }
        if (entered_native(slot, diagnostics)) continue;
        if (!recomp_table.empty()) {
            if (slot < recomp_table.size() && recomp_table[slot]) {
                recomp_table[slot](cpu, until);
                continue;
            }
            if (misses && (pc - kLoadBase) / 2 < recomp_table.size()) misses->insert(pc);
        }
        if (pc < coverage.size()) coverage[pc] = 1;
        if (trace) trace_instruction(pc);
        cpu.step();
        if (watch_addr != 0) check_watch();
    }
}

bool Machine::run_hook(uint32_t slot) {
    if (slot >= pc_hooks.size() || !pc_hooks[slot]) return false;
    // A hook may add hooks, its own slot's included: the table may grow and the callback being
    // run may be replaced. Replaced callbacks are kept until no hook runs any more.
    struct Running {
        Machine& m;
        explicit Running(Machine& machine) : m(machine) { ++m.hooks_running; }
        ~Running() {
            if (--m.hooks_running == 0) m.retired_hooks.clear();
        }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    } running(*this);
    const std::function<void()>& fn = *pc_hooks[slot];
    fn();
    return true;
}

void Machine::enter_native(const native::Def* def) {
    const NativeStats& st = native_stats[def];
    if (native_mode == 2 && def->verifiable && (verify_all() || st.calls < 200 || st.calls % 50 == 0))
        verify_native(def);
    else invoke_native(def);
}

void Machine::add_pc_hook(uint32_t addr, std::function<void()> fn) {
    if (addr < kLoadBase || (addr & 1)) {
        log("pc hook at %06x ignored: not an even game address\n", addr);
        return;
    }
    const uint32_t slot = slot_of(addr);
    if (slot >= pc_hooks.size()) pc_hooks.resize(size_t(slot) + 1);
    // A hook running now may be the one replaced: it lives on until it has returned.
    if (hooks_running > 0 && pc_hooks[slot]) retired_hooks.push_back(std::move(pc_hooks[slot]));
    pc_hooks[slot] = std::make_unique<std::function<void()>>(std::move(fn));
    hook_filter |= uint64_t(1) << (slot & 63);
}

bool Machine::on_trap(m68k::Cpu& c, uint16_t opcode) {
    // Only line-A words are traps; a line-F word is the processor's own exception 11.
    if ((opcode >> 12) != 0xA) return false;
    const int lib = (opcode >> 8) & 0xF;
    const int n = opcode & 0xFF;
    if (lib != 0xF) {
        hle_call(lib, n * 6);
        return true;
    }
    switch (n) {
    case 0:
        if (calls_waiting == 0) {
            fatal_stop("FATAL: return trap at pc=%06x (op_pc=%06x) with no call to return from\n", c.pc & 0xFFFFFF,
                       c.op_pc & 0xFFFFFF);
            return true;
        }
        // The innermost waiting call owns this trap: its execution loop sees the processor
        // stopped and leaves, and the call takes the return (take_return). No unwinding.
        call_returned = true;
        c.stopped = true;
        return true;
    case 1:
        quit = true;
        c.stopped = true;
        exit_code = int(c.d[0]);
        return true;
    case 2: {
        // The delay routine's count is a signed long: zero or negative waits no time.
        const int32_t k = int32_t(read32(c.a[7] + 4));
        const uint64_t lines = k > 0 ? uint64_t(k) * 76 / custom::kCyclesPerLine : 0;
        uint64_t target = 0;
        if (!hle->take_resume(c.op_pc, target)) target = line_count + lines;
        // Restartable like the operating system's waits: the target line stays the same.
        WaitScope scope(*this, nested() ? 0 : c.op_pc & kAddrMask, target);
        for (bool idled = false; line_count < target && !quit; idled = true) {
            if (idled && !nested() && !in_main_loop && state_request_pending()) state_point_in_wait();
            idle_line();
        }
        c.pc = read32(c.a[7]);
        c.a[7] += 4;
        return true;
    }
    default: return false;
    }
}

bool Machine::line_a(uint16_t opcode) { return on_trap(cpu, opcode); }

void Machine::hle_call(int library, int offset) { hle->call(library, offset); }

void Machine::on_exception(m68k::Cpu& c, int vector) {
    fatal_stop("FATAL: exception vector %d at pc=%06x (op_pc=%06x)\n", vector, c.pc & 0xFFFFFF, c.op_pc & 0xFFFFFF);
}

void Machine::fatal_stop(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    for (int i = 0; i < 8; ++i) log("  d%d=%08x a%d=%08x\n", i, cpu.d[i], i, cpu.a[i]);
    quit = true;
    exit_code = 100;
}

void Machine::setup_recomp(uint32_t load_end) {
    recomp_table.clear();
    const recomp::Image* img = recomp::image();
    if (!use_recomp || !img) return;
    const uint64_t end = std::min<uint64_t>(uint64_t(img->base) + img->size, load_end);
    const uint64_t begin = std::min<uint64_t>(img->base, end);
    const uint32_t h =
        fnv1a32(ram + begin, size_t(std::min<uint64_t>(end, ram_size) - std::min<uint64_t>(begin, ram_size)));
    if (h != img->hash || img->base != kLoadBase) {
        log("recompiled code does not match the loaded executable; interpreting\n");
        return;
    }
    recomp_table.assign(img->size / 2, nullptr);
    for (uint32_t i = 0; i < img->count; ++i) {
        const uint32_t slot = slot_of(img->entries[i].addr);
        if (slot < recomp_table.size()) recomp_table[slot] = img->entries[i].fn;
    }
}

}  // namespace amiga
