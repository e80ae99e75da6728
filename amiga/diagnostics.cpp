// The machine's diagnostics: the call trace, register dumps, the instruction trace, the memory
// watch and the coverage file. The execution loop calls them only while one is switched on.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "amiga/machine.h"

namespace amiga {

namespace {

// Process-wide call-trace state: the file is opened on first use and kept until exit.
struct CallTrace {
    bool started = false;
    // Still null once started is set means the open failed, and tracing stays off.
    FILE* file = nullptr;
    unsigned long first = 0, last = 0;
};

CallTrace& call_trace_state() {
    static CallTrace t;
    return t;
}

}  // namespace

void Machine::trace_call(uint32_t pc) {
    CallTrace& t = call_trace_state();
    if (!t.started) {
        // Set before the attempt, so a failed open is tried and logged only once.
        t.started = true;
        char name[512] = {};
        const char* value = std::getenv("VORN_CALLTRACE");
        // All three fields must parse. The name ends at the first whitespace, and 511 characters
        // leave room for the terminator.
        if (value && std::sscanf(value, "%lu,%lu,%511s", &t.first, &t.last, name) == 3) t.file = std::fopen(name, "w");
        if (!t.file) log("call trace: cannot write '%s' (VORN_CALLTRACE=%s)\n", name, value ? value : "");
    }
    if (!t.file) {
        calltrace = false;
        return;
    }
    // Both ends are inclusive: "10,12,out" records frames 10, 11 and 12.
    if (frame_count < t.first || frame_count > t.last) return;
    // Skips the longword at a7 and records the three above it.
    std::fprintf(t.file, "%llu %06x %08x %08x %08x\n", (unsigned long long)frame_count, pc, read32(cpu.a[7] + 4),
                 read32(cpu.a[7] + 8), read32(cpu.a[7] + 12));
}

void Machine::dump_regs(uint32_t pc) {
    --regs_count;
    char line[256];
    // At most 48 characters here, 3 for " a:" and 9 for each of 16 registers make 195, so n stays
    // below the 256 of the buffer and the remaining size cannot wrap.
    int n = std::snprintf(line, sizeof line, "[regs] pc=%06x frame %llu d:", pc, (unsigned long long)frame_count);
    for (int i = 0; i < 8; ++i) n += std::snprintf(line + n, sizeof line - n, " %08x", cpu.d[i]);
    n += std::snprintf(line + n, sizeof line - n, " a:");
    for (int i = 0; i < 8; ++i) n += std::snprintf(line + n, sizeof line - n, " %08x", cpu.a[i]);
    log("%s\n", line);
}

void Machine::trace_instruction(uint32_t pc) {
    log("%06x  %04x  d0=%08x d1=%08x a0=%08x a7=%08x\n", pc, read16(pc), cpu.d[0], cpu.d[1], cpu.a[0], cpu.a[7]);
}

// Compares values rather than catching writes, so storing the same longword again goes unreported.
void Machine::check_watch() {
    const uint32_t now = read32(watch_addr);
    if (now == watch_value) return;
    char line[320];
    int n = std::snprintf(
        line, sizeof line,
        "[watch] %06x: %08x -> %08x at pc=%06x (op_pc=%06x) frame %llu a7=%06x a6=%06x stack:", watch_addr, watch_value,
        now, cpu.pc, cpu.op_pc, (unsigned long long)frame_count, cpu.a[7], cpu.a[6]);
    for (int i = 0; i < 6; ++i) n += std::snprintf(line + n, sizeof line - n, " %06x", read32(cpu.a[7] + 4 * i));
    log("%s\n", line);
    // The new value becomes the baseline; without this the same change would be logged at every
    // later check.
    watch_value = now;
}

void Machine::write_coverage() {
    if (coverage_path.empty() || coverage.empty()) return;
    FILE* f = std::fopen(coverage_path.c_str(), "w");
    if (!f) {
        log("coverage: cannot write %s\n", coverage_path.c_str());
        return;
    }
    for (size_t a = 0; a < coverage.size(); ++a)
        if (coverage[a]) std::fprintf(f, "x %06zx\n", a);
    for (size_t i = 0; i < hunk_addrs.size() && i < hunk_sizes.size(); ++i) {
        // Summed in 64 bits so that a hunk ending near the top of the 32-bit range cannot wrap.
        const uint64_t end = uint64_t(hunk_addrs[i]) + hunk_sizes[i];
        // Lists bytes that differ from the load image now; one changed and later restored does not
        // appear.
        for (uint64_t j = hunk_addrs[i]; j < end && j < load_image.size() && j < memory.size(); ++j)
            if (memory[j] != load_image[j]) std::fprintf(f, "w %06" PRIx64 " %zu\n", j, i);
    }
    // Closing flushes buffered output, so a full disk may show up only here.
    if (std::fclose(f) != 0) log("coverage: cannot write %s\n", coverage_path.c_str());
}

}  // namespace amiga
