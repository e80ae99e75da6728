// exec.library: lists, memory, tasks, signals, messages, ports and device I/O.
#include <string>

#include "amiga/hle.h"
#include "amiga/lvo.h"
#include "amiga/machine.h"
#include "amiga/os_layout.h"

namespace amiga {

using namespace os;

namespace {

// Limit handed to cstr for every name read from emulated memory here, so that a name without a
// terminator cannot send the read on without end.
constexpr uint32_t kStringMax = 256;

// Host-side walks over emulated lists stop after this many nodes, so a list the game has linked
// into a cycle cannot hang the emulator.
constexpr int kMaxWalk = 1 << 20;

// Links node in between pred and succ.
void link_between(Machine& m, uint32_t node, uint32_t pred, uint32_t succ) {
    // The list header can stand in for a neighbour: with the list as pred, the write to its
    // kLnSucc lands on kLhHead, and with list + kLhTail as succ, the write to kLnPred lands on
    // kLhTailPred. So neither end of a list needs a case of its own. The node's old links are
    // overwritten unread; a node still in another list has to be removed from it first.
    m.write32(node + kLnSucc, succ);
    m.write32(node + kLnPred, pred);
    m.write32(pred + kLnSucc, node);
    m.write32(succ + kLnPred, node);
}

}  // namespace

// An empty list has its head pointing at its own tail field, which holds 0, and its tail
// predecessor pointing at the header. Every walk below relies on that: a node whose successor
// reads 0 is the end marker, not an entry.
void Hle::new_list(uint32_t list) {
    machine.write32(list + kLhHead, list + kLhTail);
    machine.write32(list + kLhTail, 0);
    machine.write32(list + kLhTailPred, list);
}

void Hle::add_head(uint32_t list, uint32_t node) { link_between(machine, node, list, machine.read32(list + kLhHead)); }

void Hle::add_tail(uint32_t list, uint32_t node) {
    link_between(machine, node, machine.read32(list + kLhTailPred), list + kLhTail);
}

void Hle::remove(uint32_t node) {
    Machine& m = machine;
    const uint32_t succ = m.read32(node + kLnSucc);
    const uint32_t pred = m.read32(node + kLnPred);
    // Only the end markers of a list, or a node never linked, have a zero link. The removed node
    // keeps its own links, so a successor that is not 0 does not prove that a node is still in a
    // list.
    if (succ == 0 || pred == 0) return;
    m.write32(pred + kLnSucc, succ);
    m.write32(succ + kLnPred, pred);
}

uint32_t Hle::rem_head(uint32_t list) {
    Machine& m = machine;
    const uint32_t first = m.read32(list + kLhHead);
    // On an empty list, first is the address of the tail field, whose successor reads 0, and the
    // answer is 0.
    const uint32_t next = m.read32(first + kLnSucc);
    if (next == 0) return 0;
    m.write32(list + kLhHead, next);
    m.write32(next + kLnPred, list);
    return first;
}

// Keeps the list in falling order of signed priority. The walk stops at the first node of strictly
// lower priority, so equals stay in order of arrival: 0 put into 5, 0, -3 goes between 0 and -3.
void Hle::enqueue(uint32_t list, uint32_t node) {
    Machine& m = machine;
    const int8_t pri = int8_t(m.read8(node + kLnPri));
    uint32_t c = m.read32(list + kLhHead);
    for (int steps = 0; steps < kMaxWalk; ++steps) {
        if (m.read32(c + kLnSucc) == 0) break;
        if (int8_t(m.read8(c + kLnPri)) < pri) break;
        c = m.read32(c + kLnSucc);
    }
    // If no node was lower, c is the end marker, whose predecessor is the last node, and the new
    // node is appended.
    link_between(m, node, m.read32(c + kLnPred), c);
}

void Hle::signal(uint32_t task, uint32_t signals) {
    // There is one signal set, that of the game's process; a task of 0 counts as that process, and
    // signals for other tasks are dropped.
    if (task == process || task == 0) sig_recvd |= signals;
}

uint32_t Hle::wait(uint32_t mask) {
    // An empty mask could never be met, so it returns at once instead of idling for good.
    if (mask == 0) return 0;
    machine.idle_until([this, mask] { return (sig_recvd & mask) != 0; });
    // Only the bits waited for are consumed. With 0x1100 received and a mask of 0x3000, the answer
    // is 0x1000 and 0x100 stays pending.
    const uint32_t r = sig_recvd & mask;
    sig_recvd &= ~r;
    return r;
}

void Hle::put_msg(uint32_t port, uint32_t message) {
    Machine& m = machine;
    m.write8(message + kLnType, kNtMessage);
    add_tail(port + kMpMsgList, message);
    const uint32_t task = m.read32(port + kMpSigTask);
    // The message is linked before the signal is raised, so whoever wakes on the bit finds it in
    // the list. Ports with another action in their flags get the message without a signal.
    if ((m.read8(port + kMpFlags) & kPaMask) == kPaSignal && (task == process || task == 0))
        sig_recvd |= 1u << (m.read8(port + kMpSigBit) & 31);
}

void Hle::reply_msg(uint32_t message) {
    const uint32_t port = machine.read32(message + kMnReplyPort);
    if (port != 0) put_msg(port, message);
    // Has to follow put_msg, which marks the node as a plain message; wait_io and CheckIO know a
    // finished request by this type alone. Without a reply port, the type is the only sign of
    // completion.
    machine.write8(message + kLnType, kNtReplyMsg);
}

uint32_t Hle::wait_io(uint32_t req) {
    // Once the request is replied it comes off its reply port again (a request without a reply
    // port was never linked there, so its links may be stale and are left alone); the answer is
    // its error code.
    Machine& m = machine;
    m.idle_until([&m, req] { return m.read8(req + kLnType) == kNtReplyMsg; });
    if (m.read32(req + kMnReplyPort) != 0) remove(req);
    // The error byte is signed and is widened as such: 0xFF comes back as 0xFFFFFFFF, that is -1.
    return uint32_t(int32_t(int8_t(m.read8(req + kIoError))));
}

void Hle::set_sr() {
    m68k::Cpu& c = machine.cpu;
    const uint32_t old = c.sr();
    const uint32_t nw = (old & ~c.d[1]) | (c.d[0] & c.d[1]);
    // Only the five condition code bits take effect; a change asked for in the interrupt mask or
    // the mode bits is ignored. D0 still returns the whole old status register.
    c.set_ccr(uint8_t(nw & 0x1F));
    c.d[0] = old & 0xFFFF;
}

void Hle::alloc_mem() {
    // One pool, always cleared.
    Machine& m = machine;
    uint32_t* const d = m.cpu.d;
    const uint32_t size = d[0];
    // A size of 0 fails with 0 without asking the allocator. The requirements in D1 are only
    // logged.
    const uint32_t r = size == 0 ? 0 : m.alloc(size, true);
    if (m.verbose) m.log("AllocMem(%u, %x) = %06x\n", size, d[1], r);
    d[0] = r;
}

void Hle::avail_mem() {
    Machine& m = machine;
    uint32_t* const d = m.cpu.d;
    // The largest single free block, or 0 when nothing is free; without the flag, the allocator's
    // total.
    if (d[1] & kMemfLargest) {
        uint32_t largest = 0;
        for (const auto& [start, size] : m.free_list)
            if (size > largest) largest = size;
        d[0] = largest;
    } else {
        d[0] = m.avail();
    }
}

void Hle::insert() {
    Machine& m = machine;
    const uint32_t* const a = m.cpu.a;
    const uint32_t list = a[0], node = a[1], pred = a[2];
    if (pred == 0) {
        add_head(list, node);
    } else if (m.read32(pred + kLnSucc) == 0) {
        add_tail(list, node);
    } else {
        link_between(m, node, pred, m.read32(pred + kLnSucc));
    }
}

void Hle::rem_tail() {
    Machine& m = machine;
    const uint32_t last = m.read32(m.cpu.a[0] + kLhTailPred);
    // The mirror of rem_head: on an empty list, last is the header itself, whose predecessor field
    // overlaps the tail field and reads 0.
    if (m.read32(last + kLnPred) != 0) {
        remove(last);
        m.cpu.d[0] = last;
    } else {
        m.cpu.d[0] = 0;
    }
}

void Hle::find_name() {
    Machine& m = machine;
    const std::string name = m.cstr(m.cpu.a[1], kStringMax);
    // This reads the successor of whatever A0 points at, header or node, so passing a node found
    // earlier continues the search after it.
    uint32_t node = m.read32(m.cpu.a[0]);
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
    m.cpu.d[0] = found;
}

void Hle::find_task() {
    Machine& m = machine;
    const uint32_t name = m.cpu.a[1];
    // No name asks for the caller itself. The input device's task is the only other one that can
    // be found.
    if (name == 0) m.cpu.d[0] = process;
    else if (m.cstr(name, kStringMax) == "input.device") m.cpu.d[0] = input_task;
    else m.cpu.d[0] = 0;
}

void Hle::set_task_pri() {
    Machine& m = machine;
    const uint32_t task = m.cpu.a[1];
    const int8_t old = int8_t(m.read8(task + kLnPri));
    // Only the low byte of D0 is stored; the old priority goes back sign-extended.
    m.write8(task + kLnPri, uint8_t(m.cpu.d[0]));
    m.cpu.d[0] = uint32_t(int32_t(old));
}

void Hle::set_signal() {
    uint32_t* const d = machine.cpu.d;
    const uint32_t old = sig_recvd;
    // D1 selects the bits to change and D0 gives their new values, so a D1 of 0 just reads the
    // pending signals. With 0x1100 pending, D0 = 0 and D1 = 0x1000 leave 0x100 and return 0x1100.
    sig_recvd = (old & ~d[1]) | (d[0] & d[1]);
    d[0] = old;
}

void Hle::alloc_signal() {
    uint32_t* const d = machine.cpu.d;
    // The low byte of D0 is signed: a negative number asks for any free signal, searched from 31
    // down to 16, so the lower sixteen are handed out only when asked for by number.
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
        return;
    }
    sig_alloc |= 1u << bit;
    // A signal left over from the bit's previous use must not wake its new owner.
    sig_recvd &= ~(1u << bit);
    d[0] = n >= 0 ? uint32_t(n) : uint32_t(bit);
}

void Hle::wait_port() {
    Machine& m = machine;
    const uint32_t list = m.cpu.a[0] + kMpMsgList;
    // The head always points somewhere, at the end marker if need be, so the test is whether the
    // node it points at has a successor. The message stays linked; GetMsg takes it off.
    m.idle_until([&m, list] { return m.read32(m.read32(list + kLhHead) + kLnSucc) != 0; });
    m.cpu.d[0] = m.read32(list + kLhHead);
}

void Hle::open_library() {
    // The version is not looked at.
    Machine& m = machine;
    const std::string name = m.cstr(m.cpu.a[1], kStringMax);
    uint32_t found = 0;
    // Unset bases are skipped, and the name must match exactly, letter case included.
    for (uint32_t base : bases)
        if (base != 0 && m.cstr(m.read32(base + kLnName), kStringMax) == name) {
            found = base;
            break;
        }
    if (found == 0) m.log("OpenLibrary(%s) failed\n", name.c_str());
    m.cpu.d[0] = found;
}

void Hle::open_device() {
    // No Open vector, no open counts.
    Machine& m = machine;
    uint32_t* const d = m.cpu.d;
    const std::string name = m.cstr(m.cpu.a[0], kStringMax);
    const uint32_t req = m.cpu.a[1];
    int dev = -1;
    for (int i = kInput; i <= kAudio; ++i)
        if (bases[i] != 0 && m.cstr(m.read32(bases[i] + kLnName), kStringMax) == name) {
            dev = i;
            break;
        }
    if (dev < 0) {
        m.log("OpenDevice(%s) failed\n", name.c_str());
        // Failure is reported twice, in the request's error byte and as -1 in D0, since a caller
        // may check either.
        m.write8(req + kIoError, uint8_t(kIoErrOpenFail));
        d[0] = 0xFFFFFFFF;
        return;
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
}

void Hle::do_io() {
    Machine& m = machine;
    const uint32_t req = m.cpu.a[1];
    // The whole flag byte is replaced, here with the quick bit and in send_io with 0.
    m.write8(req + kIoFlags, kIofQuick);
    begin_io(req);
    // Sent: from here DoIO is WaitIO, and so is its restart.
    if (m.wait_restart.pc != 0) m.wait_restart.pc = (bases[kExec] - lvo::exec::kWaitIO) & m68k::Bus::kAddrMask;
    m.cpu.d[0] = wait_io(req);
}

void Hle::send_io() {
    Machine& m = machine;
    m.write8(m.cpu.a[1] + kIoFlags, 0);
    begin_io(m.cpu.a[1]);
}

void Hle::copy_mem() {
    // Byte by byte upward, as an overlapping copy on the real machine behaves; neither side may
    // run past the end of RAM.
    Machine& m = machine;
    const uint32_t src = m.cpu.a[0] & m68k::Bus::kAddrMask, dst = m.cpu.a[1] & m68k::Bus::kAddrMask;
    uint32_t n = m.cpu.d[0];
    if (src >= m.ram_size || dst >= m.ram_size) n = 0;
    else {
        // Comparing against the room left avoids the overflow that src + n could have. With
        // 0x80000 bytes of RAM, a source of 0x7FFF0 and a length of 0x20, 0x10 bytes are copied.
        if (n > m.ram_size - src) n = m.ram_size - src;
        if (n > m.ram_size - dst) n = m.ram_size - dst;
    }
    for (uint32_t i = 0; i < n; ++i) m.ram[dst + i] = m.ram[src + i];
}

// Runs one library call, chosen by its vector offset. Arguments are taken from the emulated D and
// A registers and results go to D0; calls without a result leave D0 as it was.
void Hle::exec(int offset) {
    using namespace lvo::exec;
    Machine& m = machine;
    m68k::Cpu& c = m.cpu;
    uint32_t* const d = c.d;
    uint32_t* const a = c.a;
    switch (offset) {
    case kSupervisor: m.log("Supervisor() called\n"); break;
    case kDisable: disable(); break;
    case kEnable: enable(); break;
    case kForbid: forbid(); break;
    case kPermit: permit(); break;
    case kSetSR: set_sr(); break;
    case kSuperState: d[0] = 0xF000; break;  // the program stays in user mode
    case kUserState: break;
    case kSetIntVector: set_int_vector(); break;
    case kAddIntServer: add_int_server(); break;
    case kRemIntServer: rem_int_server(); break;
    case kCause: cause(); break;
    case kAllocMem: alloc_mem(); break;
    // Allocation at a fixed address always fails.
    case kAllocAbs: d[0] = 0; break;
    // The allocator refuses blocks outside RAM or overlapping free ones.
    case kFreeMem: m.free(a[1], d[0]); break;
    case kAvailMem: avail_mem(); break;
    case kInsert: insert(); break;
    case kAddHead: add_head(a[0], a[1]); break;
    case kAddTail: add_tail(a[0], a[1]); break;
    case kRemove: remove(a[1]); break;
    case kRemHead: d[0] = rem_head(a[0]); break;
    case kRemTail: rem_tail(); break;
    case kEnqueue: enqueue(a[0], a[1]); break;
    case kFindName: find_name(); break;
    case kFindTask: find_task(); break;
    case kSetTaskPri: set_task_pri(); break;
    case kSetSignal: set_signal(); break;
    case kWait: d[0] = wait(d[0]); break;
    case kSignal: signal(a[1], d[0]); break;
    case kAllocSignal: alloc_signal(); break;
    case kFreeSignal:
        // A negative number, such as the -1 of a failed AllocSignal, frees nothing.
        if (int8_t(d[0]) >= 0) sig_alloc &= ~(1u << (d[0] & 31));
        break;
    // Ports are used as the game set them up.
    case kAddPort:
    case kRemPort: break;
    case kPutMsg: put_msg(a[0], a[1]); break;
    case kGetMsg: d[0] = rem_head(a[0] + kMpMsgList); break;
    case kReplyMsg: reply_msg(a[1]); break;
    case kWaitPort: wait_port(); break;
    // AddPort keeps no record of public ports, so none is ever found.
    case kFindPort: d[0] = 0; break;
    case kOldOpenLibrary:
    case kOpenLibrary: open_library(); break;
    case kCloseLibrary: break;
    case kOpenDevice: open_device(); break;
    case kCloseDevice: abort_io(a[1]); break;
    case kDoIO: do_io(); break;
    case kSendIO: send_io(); break;
    // Only looks: a finished request stays on its reply port until WaitIO or GetMsg takes it off.
    case kCheckIO: d[0] = m.read8(a[1] + kLnType) == kNtReplyMsg ? a[1] : 0; break;
    case kWaitIO: d[0] = wait_io(a[1]); break;
    case kAbortIO: abort_io(a[1]); break;
    case kOpenResource:  // there is only the one
        if (m.verbose) m.log("OpenResource(%s)\n", m.cstr(a[1], kStringMax).c_str());
        // The name is not compared; each one gets the same base.
        d[0] = bases[kResource];
        break;
    // Packed in the order of the status register, X in bit 4 down to C in bit 0: X and Z set give
    // 0x14.
    case kGetCC: d[0] = uint32_t(c.x << 4 | c.n << 3 | c.z << 2 | c.v << 1 | c.c); break;
    case kTypeOfMem: d[0] = kMemfPublicChip; break;  // everything is public chip memory
    case kCopyMem:
    case kCopyMemQuick: copy_mem(); break;
    default: unknown(kExec, offset); break;
    }
}

}  // namespace amiga
