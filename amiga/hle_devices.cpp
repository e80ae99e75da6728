// Devices and input: input, keyboard, timer, gameport and audio device requests, key and fire
// events queued for the game's pending reads, and the potgo resource.
#include <algorithm>

#include "amiga/custom.h"
#include "amiga/hle.h"
#include "amiga/lvo.h"
#include "amiga/machine.h"
#include "amiga/os_layout.h"

namespace amiga {

using namespace os;

namespace {

// Serves the game's device requests and feeds them input from the host. begin_io either answers a
// request at once through complete_io or parks it in a queue of waiting keyboard reads, gameport
// reads or timers. From the other side, key_event and joy_fire queue events, and the two pumps
// pair the oldest event with the oldest waiting read, whichever of the two came first. A parked
// request leaves its queue before it is replied, so one sending gets one reply.
constexpr uint64_t kMicrosPerSecond = 1000000;

// A key outside this list yields 0, which leaves the qualifiers unchanged when key_event sets or
// clears with it.
uint16_t qualifier_bit(uint8_t raw_key) {
    switch (raw_key) {
    case 0x60: return 0x01;  // left shift
    case 0x61: return 0x02;  // right shift
    case 0x63: return 0x08;  // control
    case 0x64: return 0x10;  // left alt
    case 0x65: return 0x20;  // right alt
    case 0x66: return 0x40;  // left Amiga
    case 0x67: return 0x80;  // right Amiga
    default: return 0;
    }
}

// Removes the first match only, so a value entered twice needs two removals.
template <typename Queue>
bool take(Queue& q, uint32_t req) {
    auto it = std::find(q.begin(), q.end(), req);
    if (it == q.end()) return false;
    q.erase(it);
    return true;
}

// Whether a list may take one more entry: past its bound the device answers as too busy.
template <typename List>
bool room(Hle& h, const List& list, size_t most, uint32_t req) {
    if (list.size() < most) return true;
    // The refusal is already the reply: a caller that gets false must return without completing
    // the request again.
    h.complete_io(req, kIoErrUnitBusy);
    return false;
}

}  // namespace

// Stopping at the first hit is enough, because begin_io withdraws a request before queueing it, so
// it waits in one place at most. timer_due is not raised here and may be earlier than the
// deadlines that remain.
bool Hle::withdraw(uint32_t req) {
    if (take(kbd_reads, req) || take(gameport_reads, req)) return true;
    const auto it =
        std::find_if(timer_reqs.begin(), timer_reqs.end(), [req](const TimerReq& t) { return t.req == req; });
    if (it == timer_reqs.end()) return false;
    timer_reqs.erase(it);
    return true;
}

// In the switch, break means finished and leads to the successful completion at the end, which a
// command a known device does not handle also reaches. Return means the request was parked or has
// already been answered.
void Hle::begin_io(uint32_t req) {
    Machine& m = machine;
    const uint32_t dev_base = m.read32(req + kIoDevice);
    const int dev = lib_for_device(dev_base);
    const uint16_t cmd = m.read16(req + kIoCommand);
    // A request is in flight once: sent again while it waits, it waits for its new command alone.
    withdraw(req);
    m.write8(req + kLnType, kNtMessage);
    m.write8(req + kIoError, 0);
    switch (dev) {
    case kInput:
        if (cmd == kIndAddHandler) {
            if (!room(*this, input_handlers, kMaxHandlers, req)) return;
            input_handlers.push_back(m.read32(req + kIoData));
        } else if (cmd == kIndRemHandler) {
            take(input_handlers, m.read32(req + kIoData));
        }
        break;
    case kKeyboard:
        if (cmd == kKbdReadEvent) {  // completed when an event is there for it
            if (!room(*this, kbd_reads, kMaxReads, req)) return;
            kbd_reads.push_back(req);
            // An event may already be queued, so the new read can be completed before this call
            // returns.
            kbd_pump();
            return;
        }
        if (cmd == kKbdReadMatrix) {
            // The length comes from the game, so it is cut to the matrix size, and the count
            // reported back is the cut one.
            const uint32_t n = std::min<uint32_t>(m.read32(req + kIoLength), sizeof key_matrix);
            const uint32_t data = m.read32(req + kIoData);
            for (uint32_t i = 0; i < n; ++i) m.write8(data + i, key_matrix[i]);
            m.write32(req + kIoActual, n);
        }
        break;
    case kTimer:
        if (cmd == kTrAddRequest) {  // every unit counts OS-clock microseconds
            if (!room(*this, timer_reqs, kMaxTimerReqs, req)) return;
            // Seconds are widened before multiplying, as 32 bits would wrap beyond 4294 s. With
            // the clock at 2000000, a request for 1 s and 500000 us is due at 3500000.
            const uint64_t deadline =
                micros() + uint64_t(m.read32(req + kTvSecs)) * kMicrosPerSecond + m.read32(req + kTvMicro);
            timer_reqs.push_back({req, deadline});
            // Kept no later than the new deadline, so a short timer added after a long one is not
            // overlooked.
            timer_due = std::min(timer_due, deadline);
            return;
        }
        if (cmd == kTrGetSysTime) {
            const uint64_t t = micros();
            m.write32(req + kTvSecs, uint32_t(t / kMicrosPerSecond));
            m.write32(req + kTvMicro, uint32_t(t % kMicrosPerSecond));
        }
        break;
    case kGameport:
        if (cmd == kGpdReadEvent) {
            if (!room(*this, gameport_reads, kMaxReads, req)) return;
            gameport_reads.push_back(req);
            gameport_pump();
            return;
        }
        if (cmd == kGpdAskCType) m.write8(m.read32(req + kIoData), controller_type);
        else if (cmd == kGpdSetCType) controller_type = m.read8(m.read32(req + kIoData));
        break;
    case kAudio:
        // Nothing is played through the device; the game's own driver writes the registers.
        if (m.verbose) m.log("[audio.device] cmd %d\n", cmd);
        break;
    default:
        m.log("BeginIO on unknown device %06x cmd %d\n", dev_base, cmd);
        complete_io(req, kIoErrNoCmd);
        return;
    }
    complete_io(req, 0);
}

void Hle::abort_io(uint32_t req) {
    // A request that is not pending is not replied a second time.
    if (withdraw(req)) complete_io(req, kIoErrAborted);
}

void Hle::complete_io(uint32_t req, int8_t error) {
    Machine& m = machine;
    m.write8(req + kIoError, uint8_t(error));
    const uint8_t flags = m.read8(req + kIoFlags);
    // Clearing the quick flag tells the sender that the answer comes as a reply message, even for
    // a request finished immediately.
    if (flags & kIofQuick) m.write8(req + kIoFlags, uint8_t(flags & ~kIofQuick));
    reply_msg(req);
}

void Hle::key_event(uint8_t raw_key, bool down) {
    if (raw_key < 0x80) {
        // Eight keys share a byte: raw key 0x45 is bit 5 (0x20) of byte 8. Codes from 0x80 up skip
        // the matrix and qualifiers but are still queued.
        const uint8_t bit = uint8_t(1u << (raw_key & 7));
        if (down) key_matrix[raw_key >> 3] |= bit;
        else key_matrix[raw_key >> 3] &= uint8_t(~bit);
        const uint16_t q = qualifier_bit(raw_key);
        if (down) qualifiers |= q;
        else qualifiers &= uint16_t(~q);
    }
    // Qualifiers are stored as they stand after this key, so a shift press carries its own bit and
    // its release does not. When the queue is full the event is dropped, though matrix and
    // qualifiers have already followed the key.
    if (key_queue.size() < kKeyQueueMax) key_queue.push_back({raw_key, down, qualifiers});
}

void Hle::joy_fire(bool down) {
    if (fire_queue.size() < kFireQueueMax) fire_queue.push_back(down);
}

void Hle::mouse_button(int /*button*/, bool /*down*/) {}

void Hle::kbd_pump() {
    Machine& m = machine;
    while (!key_queue.empty() && !kbd_reads.empty()) {
        const uint32_t req = kbd_reads.front();
        kbd_reads.pop_front();
        const KeyEv ev = key_queue.front();
        key_queue.pop_front();
        // A release is the same code with the up prefix added: with the standard 0x80, key 0x45 is
        // released as 0xC5.
        const uint16_t code = ev.down ? ev.code : uint16_t(ev.code | kIeCodeUpPrefix);
        write_input_event(m.read32(req + kIoData), kIeClassRawKey, code, ev.qualifiers, 0, 0);
        m.write32(req + kIoActual, kIeSize);
        complete_io(req, 0);
    }
}

void Hle::gameport_pump() {
    Machine& m = machine;
    while (!fire_queue.empty() && !gameport_reads.empty()) {
        const uint32_t req = gameport_reads.front();
        gameport_reads.pop_front();
        const bool down = fire_queue.front();
        fire_queue.pop_front();
        // Fire is reported as the left button of a raw mouse event, with no movement and no
        // qualifiers.
        const uint16_t code = down ? kIeCodeLButton : uint16_t(kIeCodeLButton | kIeCodeUpPrefix);
        write_input_event(m.read32(req + kIoData), kIeClassRawMouse, code, 0, 0, 0);
        m.write32(req + kIoActual, kIeSize);
        complete_io(req, 0);
    }
}

void Hle::write_input_event(uint32_t buffer, uint8_t ie_class, uint16_t code, uint16_t qualifier, int16_t x,
                            int16_t y) {
    Machine& m = machine;
    // The stamp is the time of delivery, not of the key press, so an event that waited in the
    // queue carries the later time.
    const uint64_t t = micros();
    m.write32(buffer + kIeNextEvent, 0);
    m.write8(buffer + kIeClass, ie_class);
    m.write8(buffer + kIeSubClass, 0);
    m.write16(buffer + kIeCode, code);
    m.write16(buffer + kIeQualifier, qualifier);
    m.write16(buffer + kIeX, uint16_t(x));
    m.write16(buffer + kIeY, uint16_t(y));
    m.write32(buffer + kIeTvSecs, uint32_t(t / kMicrosPerSecond));
    m.write32(buffer + kIeTvMicro, uint32_t(t % kMicrosPerSecond));
}

void Hle::resource(int offset) {
    Machine& m = machine;
    using namespace lvo::potgo;
    switch (offset) {
    // Every bit asked for is granted (D0 stays).
    case kAllocPotBits:
    case kFreePotBits: break;
    // Only the masked bits are written.
    case kWritePotgo: m.custom_write(custom::kPotgo, uint16_t(m.cpu.d[0] & m.cpu.d[1])); break;
    default: unknown(kResource, offset); break;
    }
}

}  // namespace amiga
