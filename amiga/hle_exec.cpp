// exec.library: lists, memory, tasks, signals, messages, ports and device I/O.
#include <string>

#include "amiga/hle.h"
#include "amiga/machine.h"

namespace amiga {

namespace {

// Node, list, port and request fields.
constexpr uint32_t kLnSucc = 0, kLnPred = 4, kLnType = 8, kLnPri = 9, kLnName = 10;
constexpr uint32_t kLhHead = 0, kLhTail = 4, kLhTailPred = 8;
constexpr uint32_t kMpFlags = 14, kMpSigBit = 15, kMpSigTask = 16, kMpMsgList = 20;
constexpr uint32_t kMnReplyPort = 14;
constexpr uint32_t kIoDevice = 20, kIoUnit = 24, kIoFlags = 30, kIoError = 31;
constexpr uint32_t kIoaAllocKey = 32, kIoaData = 34, kIoaLength = 38;

constexpr uint8_t kNtMessage = 5, kNtReplyMsg = 7;
constexpr uint32_t kMemfLargest = 0x20000;
constexpr uint32_t kStringMax = 256;

// Host-side walks over emulated lists stop after this many nodes, so a list the game has linked
// into a cycle cannot hang the emulator.
constexpr int kMaxWalk = 1 << 20;

// Links node in between pred and succ.
void link_between(Machine& m, uint32_t node, uint32_t pred, uint32_t succ) {
    m.write32(node + kLnSucc, succ);
    m.write32(node + kLnPred, pred);
    m.write32(pred + kLnSucc, node);
    m.write32(succ + kLnPred, node);
}

}  // namespace

void Hle::new_list(uint32_t list) {
    machine.write32(list + kLhHead, list + kLhTail);
    machine.write32(list + kLhTail, 0);
    machine.write32(list + kLhTailPred, list);
}

void Hle::add_head(uint32_t list, uint32_t node) {
    link_between(machine, node, list, machine.read32(list + kLhHead));
}

void Hle::add_tail(uint32_t list, uint32_t node) {
    link_between(machine, node, machine.read32(list + kLhTailPred), list + kLhTail);
}

void Hle::remove(uint32_t node) {
    Machine& m = machine;
    const uint32_t succ = m.read32(node + kLnSucc);
    const uint32_t pred = m.read32(node + kLnPred);
    if (succ == 0 || pred == 0) return;
    m.write32(pred + kLnSucc, succ);
    m.write32(succ + kLnPred, pred);
}

uint32_t Hle::rem_head(uint32_t list) {
    Machine& m = machine;
    const uint32_t first = m.read32(list + kLhHead);
    const uint32_t next = m.read32(first + kLnSucc);
    if (next == 0) return 0;
    m.write32(list + kLhHead, next);
    m.write32(next + kLnPred, list);
    return first;
}

void Hle::enqueue(uint32_t list, uint32_t node) {
    Machine& m = machine;
    const int8_t pri = int8_t(m.read8(node + kLnPri));
    uint32_t c = m.read32(list + kLhHead);
    for (int steps = 0; steps < kMaxWalk; ++steps) {
        if (m.read32(c + kLnSucc) == 0) break;
        if (int8_t(m.read8(c + kLnPri)) < pri) break;
        c = m.read32(c + kLnSucc);
    }
    link_between(m, node, m.read32(c + kLnPred), c);
}

void Hle::signal(uint32_t task, uint32_t signals) {
    if (task == process || task == 0) sig_recvd |= signals;
}

uint32_t Hle::wait(uint32_t mask) {
    if (mask == 0) return 0;
    machine.idle_until([this, mask] { return (sig_recvd & mask) != 0; });
    const uint32_t r = sig_recvd & mask;
    sig_recvd &= ~r;
    return r;
}

void Hle::put_msg(uint32_t port, uint32_t message) {
    Machine& m = machine;
    m.write8(message + kLnType, kNtMessage);
    add_tail(port + kMpMsgList, message);
    const uint32_t task = m.read32(port + kMpSigTask);
    if ((m.read8(port + kMpFlags) & 3) == 0 && (task == process || task == 0))
        sig_recvd |= 1u << (m.read8(port + kMpSigBit) & 31);
}

void Hle::reply_msg(uint32_t message) {
    const uint32_t port = machine.read32(message + kMnReplyPort);
    if (port != 0) put_msg(port, message);
    machine.write8(message + kLnType, kNtReplyMsg);
}

void Hle::exec(int offset) {
    Machine& m = machine;
    m68k::Cpu& c = m.cpu;
    uint32_t* const d = c.d;
    uint32_t* const a = c.a;

    // A blocking I/O call: once the request is replied it comes off its reply port again (a
    // request without a reply port was never linked there, so its links may be stale and are left
    // alone); the answer is its error code.
    auto wait_io = [&](uint32_t req) {
        m.idle_until([&m, req] { return m.read8(req + kLnType) == kNtReplyMsg; });
        if (m.read32(req + kMnReplyPort) != 0) remove(req);
        return uint32_t(int32_t(int8_t(m.read8(req + kIoError))));
    };

    switch (offset) {
        case 30:  // Supervisor
            m.log("Supervisor() called\n");
            break;
        case 120: disable(); break;
        case 126: enable(); break;
        case 132: forbid(); break;
        case 138: permit(); break;
        case 144: {  // SetSR
            const uint32_t old = c.sr();
            const uint32_t nw = (old & ~d[1]) | (d[0] & d[1]);
            c.set_ccr(uint8_t(nw & 0x1F));
            d[0] = old & 0xFFFF;
            break;
        }
        case 150:  // SuperState: the program stays in user mode
            d[0] = 0xF000;
            break;
        case 156:  // UserState
            break;
        case 162: set_int_vector(); break;
        case 168: add_int_server(); break;
        case 174: rem_int_server(); break;
        case 180: cause(); break;
        case 198: {  // AllocMem: one pool, always cleared
            const uint32_t size = d[0];
            const uint32_t r = size == 0 ? 0 : m.alloc(size, true);
            if (m.verbose) m.log("AllocMem(%u, %x) = %06x\n", size, d[1], r);
            d[0] = r;
            break;
        }
        case 204:  // AllocAbs
            d[0] = 0;
            break;
        case 210:  // FreeMem (the allocator refuses blocks outside RAM or overlapping free ones)
            m.free(a[1], d[0]);
            break;
        case 216: {  // AvailMem
            if (d[1] & kMemfLargest) {
                uint32_t largest = 0;
                for (const auto& [start, size] : m.free_list)
                    if (size > largest) largest = size;
                d[0] = largest;
            } else {
                d[0] = m.avail();
            }
            break;
        }
        case 234: {  // Insert
            const uint32_t list = a[0], node = a[1], pred = a[2];
            if (pred == 0) {
                add_head(list, node);
            } else if (m.read32(pred + kLnSucc) == 0) {
                add_tail(list, node);
            } else {
                link_between(m, node, pred, m.read32(pred + kLnSucc));
            }
            break;
        }
        case 240: add_head(a[0], a[1]); break;
        case 246: add_tail(a[0], a[1]); break;
        case 252: remove(a[1]); break;
        case 258: d[0] = rem_head(a[0]); break;
        case 264: {  // RemTail
            const uint32_t last = m.read32(a[0] + kLhTailPred);
            if (m.read32(last + kLnPred) != 0) {
                remove(last);
                d[0] = last;
            } else {
                d[0] = 0;
            }
            break;
        }
        case 270: enqueue(a[0], a[1]); break;
        case 276: {  // FindName
            const std::string name = m.cstr(a[1], kStringMax);
            uint32_t node = m.read32(a[0]);
            uint32_t found = 0;
            for (int steps = 0; steps < kMaxWalk; ++steps) {
                const uint32_t succ = m.read32(node + kLnSucc);
                if (succ == 0) break;
                if (m.cstr(m.read32(node + kLnName), kStringMax) == name) {
                    found = node;
                    break;
                }
                node = succ;
            }
            d[0] = found;
            break;
        }
        case 294: {  // FindTask
            if (a[1] == 0) d[0] = process;
            else if (m.cstr(a[1], kStringMax) == "input.device") d[0] = input_task;
            else d[0] = 0;
            break;
        }
        case 300: {  // SetTaskPri
            const int8_t old = int8_t(m.read8(a[1] + kLnPri));
            m.write8(a[1] + kLnPri, uint8_t(d[0]));
            d[0] = uint32_t(int32_t(old));
            break;
        }
        case 306: {  // SetSignal
            const uint32_t old = sig_recvd;
            sig_recvd = (old & ~d[1]) | (d[0] & d[1]);
            d[0] = old;
            break;
        }
        case 318: d[0] = wait(d[0]); break;
        case 324: signal(a[1], d[0]); break;
        case 330: {  // AllocSignal
            const int8_t n = int8_t(d[0]);
            int bit = -1;
            if (n >= 0) {
                if (!(sig_alloc & (1u << (n & 31)))) bit = n & 31;
            } else {
                for (int b = 31; b >= 16; --b)
                    if (!(sig_alloc & (1u << b))) {
                        bit = b;
                        break;
                    }
            }
            if (bit < 0) {
                d[0] = 0xFFFFFFFF;
                break;
            }
            sig_alloc |= 1u << bit;
            sig_recvd &= ~(1u << bit);
            d[0] = n >= 0 ? uint32_t(n) : uint32_t(bit);
            break;
        }
        case 336: {  // FreeSignal
            const int8_t n = int8_t(d[0]);
            if (n >= 0) sig_alloc &= ~(1u << (n & 31));
            break;
        }
        case 354:  // AddPort: the port is used as the game set it up
        case 360:  // RemPort
            break;
        case 366: put_msg(a[0], a[1]); break;
        case 372: d[0] = rem_head(a[0] + kMpMsgList); break;
        case 378: reply_msg(a[1]); break;
        case 384: {  // WaitPort
            const uint32_t list = a[0] + kMpMsgList;
            m.idle_until([&m, list] { return m.read32(m.read32(list + kLhHead) + kLnSucc) != 0; });
            d[0] = m.read32(list + kLhHead);
            break;
        }
        case 390:  // FindPort
            d[0] = 0;
            break;
        case 408:  // OldOpenLibrary
        case 552: {  // OpenLibrary: the version is not looked at
            const std::string name = m.cstr(a[1], kStringMax);
            uint32_t found = 0;
            for (uint32_t base : bases)
                if (base != 0 && m.cstr(m.read32(base + kLnName), kStringMax) == name) {
                    found = base;
                    break;
                }
            if (found == 0) m.log("OpenLibrary(%s) failed\n", name.c_str());
            d[0] = found;
            break;
        }
        case 414:  // CloseLibrary
            break;
        case 444: {  // OpenDevice: no Open vector, no open counts
            const std::string name = m.cstr(a[0], kStringMax);
            const uint32_t req = a[1];
            int dev = -1;
            for (int i = kInput; i <= kAudio; ++i)
                if (bases[i] != 0 && m.cstr(m.read32(bases[i] + kLnName), kStringMax) == name) {
                    dev = i;
                    break;
                }
            if (dev < 0) {
                m.log("OpenDevice(%s) failed\n", name.c_str());
                m.write8(req + kIoError, 0xFF);
                d[0] = 0xFFFFFFFF;
                break;
            }
            m.write32(req + kIoDevice, bases[dev]);
            m.write32(req + kIoUnit, d[0]);
            m.write8(req + kIoError, 0);
            if (dev == kAudio) {
                // The first channel combination asked for is granted.
                const uint32_t unit = m.read32(req + kIoaLength) != 0 ? m.read8(m.read32(req + kIoaData)) : 0;
                m.write32(req + kIoUnit, unit);
                m.write16(req + kIoaAllocKey, 1);
            }
            d[0] = 0;
            break;
        }
        case 450: abort_io(a[1]); break;  // CloseDevice
        case 456: {  // DoIO
            const uint32_t req = a[1];
            m.write8(req + kIoFlags, 1);  // IOF_QUICK
            begin_io(req);
            // Sent: from here DoIO is WaitIO, and so is its restart.
            if (m.wait_restart.pc != 0) m.wait_restart.pc = (bases[kExec] - 474) & m68k::Bus::kAddrMask;
            d[0] = wait_io(req);
            break;
        }
        case 462: {  // SendIO
            m.write8(a[1] + kIoFlags, 0);
            begin_io(a[1]);
            break;
        }
        case 468:  // CheckIO
            d[0] = m.read8(a[1] + kLnType) == kNtReplyMsg ? a[1] : 0;
            break;
        case 474:  // WaitIO
            d[0] = wait_io(a[1]);
            break;
        case 480: abort_io(a[1]); break;
        case 498: {  // OpenResource: there is only the one
            if (m.verbose) m.log("OpenResource(%s)\n", m.cstr(a[1], kStringMax).c_str());
            d[0] = bases[kResource];
            break;
        }
        case 528:  // GetCC
            d[0] = uint32_t(c.x << 4 | c.n << 3 | c.z << 2 | c.v << 1 | c.c);
            break;
        case 534:  // TypeOfMem: everything is public chip memory
            d[0] = 3;
            break;
        case 624:  // CopyMem
        case 630: {  // CopyMemQuick
            // Byte by byte upward, as an overlapping copy on the real machine behaves; neither side
            // may run past the end of RAM.
            const uint32_t src = a[0] & m68k::Bus::kAddrMask, dst = a[1] & m68k::Bus::kAddrMask;
            uint32_t n = d[0];
            if (src >= m.ram_size || dst >= m.ram_size) n = 0;
            else {
                if (n > m.ram_size - src) n = m.ram_size - src;
                if (n > m.ram_size - dst) n = m.ram_size - dst;
            }
            for (uint32_t i = 0; i < n; ++i) m.ram[dst + i] = m.ram[src + i];
            break;
        }
        default:
            unknown(kExec, offset);
            break;
    }
}

}  // namespace amiga
