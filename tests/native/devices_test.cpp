// The device natives: ports, the keyboard, timer and gameport requests over the OS emulation, the
// gameport's error paths, the mouse server, and the byte-plane routines of the start-up pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "amiga/hle.h"
#include "amiga/machine.h"
#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/native/natives_test.h"

namespace {

// Runs the native versions of the game's device, mouse and byte-plane routines against an emulated
// Amiga and checks what they leave in its memory and OS state. A test builds a Kit, plants the
// globals a routine reads, calls the routine by address through call_c, then reads back structure
// fields by offset. Recorders on the glue routines either let the call run on (spy) or replace it
// with chosen results (record), which gives both the argument checks and the failure paths. Two
// tests also plant 68000 code at the routine's address and compare it with the native. The helper
// here reduces a recorder to the first argument of its calls, in call order.
std::vector<uint32_t> args0(const Recorder& r) {
    std::vector<uint32_t> out;
    for (const Call& c : r.calls) out.push_back(c.arg(0));
    return out;
}

// The device names in the game program, and the LINK of the routine whose frame
// gameport_set_trigger uses.
void put_device_names(Kit& kit) {
    kit.put_str(g::keyboard_device_name, "keyboard.device");
    kit.put_str(g::timer_device_name, "timer.device");
    kit.put_str(g::gameport_device_name, "gameport.device");
    // Planting code at a native's address makes that code run in place of the native, so the
    // native is put back straight after. The words stay in memory for gameport_set_trigger, whose
    // frame size comes from them.
    kit.code(g::gameport_set_trigger, {0x4E56, 0xFFF8});  // link a6,#-8
    kit.restore_native(g::gameport_set_trigger);
}

TEST(MakePort, FillsTheMessagePort) {
    Kit kit;
    amiga::Machine& m = kit.m;
    const uint32_t p = kScratch;
    // The fill covers all 34 bytes of a message port, so a field that must be zero passes only if
    // the routine wrote it.
    for (uint32_t i = 0; i < 34; ++i) m.write8(p + i, 0xAA);
    native::call_c(g::make_port, {p});
    EXPECT_EQ(m.read8(p + 8), 4);
    EXPECT_EQ(m.read8(p + 9), 0);
    EXPECT_EQ(m.read32(p + 10), 0u);
    EXPECT_EQ(m.read8(p + 14), 0);
    // Exec keeps signals 0 to 15 for the system, so a signal from AllocSignal is 16 or higher. The
    // next check needs its bit to be set in the allocation mask as well.
    EXPECT_GE(m.read8(p + 15), 16);  // a signal of the game's own
    EXPECT_TRUE(m.hle->sig_alloc & (1u << m.read8(p + 15)));
    EXPECT_EQ(m.read32(p + 16), m.hle->process);
    // An empty Exec list has its head pointing at its own tail field: the list starts at offset 20
    // and the tail is at 24.
    EXPECT_EQ(m.read32(p + 20), p + 24);
}

TEST(Devices, KeyboardAndTimerOpenOverTheOsEmulation) {
    Kit kit;
    amiga::Machine& m = kit.m;
    put_device_names(kit);
    const uint32_t req = kScratch, port = kScratch + 0x80;
    g::set(m, g::keyboard_request, req);
    g::set(m, g::keyboard_port, port);
    // A spy, not a plain recorder: the open has to reach the OS emulation, because the device base
    // checked at offset 20 is filled in there.
    Recorder& open = kit.spy(g::open_device_glue);
    native::call_c(g::open_keyboard);
    EXPECT_EQ(g::get(m, g::keyboard_open_result), 0);
    // Offsets follow the standard I/O request: reply port at 14, device at 20, command at 28,
    // error at 31, length at 36 and data at 40. The length of 22 is the size of one input event.
    EXPECT_EQ(m.read32(req + 20), m.hle->bases[amiga::Hle::kKeyboard]);
    EXPECT_EQ(m.read32(req + 14), port);
    EXPECT_EQ(m.read16(req + 28), 9);
    EXPECT_EQ(m.read32(req + 36), 22u);
    EXPECT_EQ(m.read32(req + 40), g::keyboard_event_buffer);
    EXPECT_EQ(g::get(m, g::keyboard_event), g::keyboard_event_buffer);
    EXPECT_EQ(m.read8(port + 8), 4);
    // The read is outstanding: a key press completes it onto the port.
    ASSERT_EQ(m.hle->kbd_reads.size(), 1u);
    EXPECT_EQ(m.hle->kbd_reads.front(), req);

    native::call_c(g::open_timer);
    // The spy was set before open_keyboard, so entry 0 is the keyboard's open and entry 1 the
    // timer's.
    ASSERT_EQ(open.calls.size(), 2u);
    EXPECT_EQ(open.calls[1].arg(0), g::timer_device_name);
    EXPECT_EQ(open.calls[1].arg(1), 0u);
    EXPECT_EQ(open.calls[1].arg(2), g::timer_request);
    EXPECT_EQ(m.read32(g::timer_request + 20), m.hle->bases[amiga::Hle::kTimer]);
}

TEST(Devices, KeyboardOpenFailureIsOnlyStored) {
    Kit kit;
    put_device_names(kit);
    g::set(kit.m, g::keyboard_request, kScratch);
    g::set(kit.m, g::keyboard_port, kScratch + 0x80);
    // The open fails with a long -1, and the stored result reads back as 0xFFFF because only its
    // low word is kept. The test plants no error recorder, since the failure is expected to go no
    // further than this variable.
    kit.value(g::open_device_glue, 0xFFFFFFFF);
    native::call_c(g::open_keyboard);
    EXPECT_EQ(g::get(kit.m, g::keyboard_open_result), 0xFFFF);
}

TEST(Gameport, OpensSetsTypeAndTriggerAndStartsTheRead) {
    Kit kit;
    amiga::Machine& m = kit.m;
    put_device_names(kit);
    // Recording the error routine lets the test prove that a successful open reports nothing. DoIO
    // is only spied on, so the trigger request still reaches the emulated device.
    Recorder& err = kit.record(g::error_routine);
    Recorder& do_io = kit.spy(g::do_io_glue);
    native::call_c(g::open_gameport);
    EXPECT_TRUE(err.calls.empty());
    const uint32_t req = g::get(m, g::gameport_request), port = g::get(m, g::gameport_port);
    ASSERT_NE(req, 0u);
    ASSERT_NE(port, 0u);
    EXPECT_EQ(m.read32(req + 14), port);
    EXPECT_EQ(m.read32(req + 20), m.hle->bases[amiga::Hle::kGameport]);
    EXPECT_EQ(m.read32(req + 24), 1u);  // unit 1
    EXPECT_EQ(m.hle->controller_type, 3);
    EXPECT_EQ(g::get(m, g::gameport_ctype_ptr), g::gameport_event_buffer);
    EXPECT_EQ(g::get(m, g::gameport_event), g::gameport_event_buffer);
    // The trigger went through DoIO with its record in the routine's frame.
    ASSERT_EQ(do_io.calls.size(), 1u);
    // One request serves for the set-type, the trigger and the read in turn. What it holds at the
    // end is therefore the read, command 9, and no longer the trigger's command 13.
    EXPECT_EQ(m.read16(req + 28), 9);
    EXPECT_EQ(m.read32(req + 36), 22u);
    EXPECT_EQ(m.read32(req + 40), g::gameport_event_buffer);
    // With the quick bit clear in the flags byte, the read is queued and its reply comes to the
    // port.
    EXPECT_EQ(m.read8(req + 30), 0);
    ASSERT_EQ(m.hle->gameport_reads.size(), 1u);
    EXPECT_EQ(m.hle->gameport_reads.front(), req);
    // The set-type reply was taken off the port.
    EXPECT_EQ(m.read32(port + 20), port + 24);
}

TEST(Gameport, SetTriggerFillsItsRecordBelowTheFramePointer) {
    Kit kit;
    amiga::Machine& m = kit.m;
    put_device_names(kit);
    const uint32_t req = kScratch;
    g::set(m, g::gameport_request, req);
    Recorder& do_io = kit.record(g::do_io_glue);
    do_io.results = {0x55};
    uint32_t record = 0;
    std::vector<uint16_t> words;
    // The record lives in the routine's stack frame, which is gone once the routine returns, so
    // its address and four words are copied out while DoIO is being called.
    do_io.action = [&](const Call& c) {
        record = m.read32(c.arg(0) + 40);
        for (uint32_t i = 0; i < 4; ++i) words.push_back(m.read16(record + 2 * i));
    };
    const uint32_t sp = m.cpu.a[7];
    EXPECT_EQ(native::call_c(g::gameport_set_trigger), 0x55u);
    // call_c pushed the return address at sp - 4; the frame's A6 sits below it.
    EXPECT_EQ(record, sp - 8 - 8);
    EXPECT_EQ(words, (std::vector<uint16_t>{3, 0, 1, 1}));
    EXPECT_EQ(m.read16(req + 28), 13);
    // Eight bytes is the length of the four-word record checked above.
    EXPECT_EQ(m.read32(req + 36), 8u);
}

TEST(Gameport, SetTypeReturnsTheSignExtendedError) {
    Kit kit;
    amiga::Machine& m = kit.m;
    const uint32_t req = kScratch, port = kScratch + 0x80;
    g::set(m, g::gameport_request, req);
    g::set(m, g::gameport_port, port);
    g::set(m, g::gameport_ctype_ptr, g::gameport_event_buffer);
    // The recorder plays the device by leaving 0xFF in the request's error byte. The routine has
    // to widen that byte with its sign, giving 0xFFFFFFFF and not 0x000000FF.
    kit.record(g::send_io_glue).action = [&](const Call& c) { m.write8(c.arg(0) + 31, 0xFF); };
    kit.record(g::wait_port_glue);
    kit.record(g::get_msg_glue);
    // The argument has a non-zero high byte to show that only the low byte, 0x03, is stored as the
    // controller type.
    EXPECT_EQ(native::call_c(g::gameport_set_ctype, {0x1203}), 0xFFFFFFFFu);
    EXPECT_EQ(m.read16(req + 28), 11);
    EXPECT_EQ(m.read32(req + 36), 1u);
    EXPECT_EQ(m.read32(req + 40), g::gameport_event_buffer);
    EXPECT_EQ(m.read8(g::gameport_event_buffer), 0x03);
    // The order matters: send, wait for the reply, then take it off the port. Taking the message
    // before the wait could find the port still empty.
    EXPECT_EQ(kit.sequence(), (std::vector<uint32_t>{g::send_io_glue, g::wait_port_glue, g::get_msg_glue}));
    // Calling record again for the same address hands back the recorder with its earlier calls, so
    // entry 0 is the wait made above.
    EXPECT_EQ(kit.record(g::wait_port_glue).calls[0].arg(0), port);

    // Without a request nothing is sent and nothing waited for.
    g::set(m, g::gameport_request, 0);
    // A write through a null request would land at small addresses such as 28, 36 and 40, all
    // inside these 0x40 bytes.
    const std::vector<uint8_t> low = kit.bytes(0, 0x40);
    EXPECT_EQ(native::call_c(g::gameport_set_ctype, {3}), 0xFFFFFFFFu);
    EXPECT_EQ(kit.bytes(0, 0x40), low);
    EXPECT_EQ(kit.calls().size(), 3u);
}

// Each failure gives back what was obtained; once the request and the port are given back, no
// call goes through them. The set-type and trigger natives run, over recorders of the glue: the
// set-type is refused by the error byte its reply leaves, the trigger by DoIO's result.
TEST(Gameport, ErrorPathsGiveBackWhatWasObtained) {
    constexpr uint32_t kPort = kScratch + 0x100, kReq = kScratch + 0x200;
    struct Case {
        const char* name;
        uint32_t port, req, open;
        uint8_t ctype_error;
        uint32_t trigger;
        std::vector<uint32_t> errors;
        std::vector<uint32_t> deleted_requests, deleted_ports;
        std::vector<uint16_t> sent;  // the command of each request sent
    } cases[] = {
        {"no port", 0, kReq, 0, 0, 0, {uint32_t(-1), uint32_t(-4)}, {kReq}, {}, {}},
        {"no request", kPort, 0, 0, 0, 0, {uint32_t(-2)}, {}, {kPort}, {}},
        {"device does not open", kPort, kReq, 1, 0, 0, {uint32_t(-3)}, {kReq}, {kPort}, {}},
        {"type refused", kPort, kReq, 0, 0xFF, 0, {uint32_t(-4)}, {kReq}, {kPort}, {11}},
        {"trigger refused", kPort, kReq, 0, 0, 5, {uint32_t(-4)}, {kReq}, {kPort}, {11}},
        {"all obtained", kPort, kReq, 0, 0, 0, {}, {}, {}, {11, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kit kit;
        amiga::Machine& m = kit.m;
        put_device_names(kit);
        kit.value(g::create_port_glue, c.port);
        kit.value(g::create_std_io_glue, c.req);
        kit.value(g::open_device_glue, c.open);
        std::vector<uint16_t> sent;
        // The command is noted at the moment of sending because the same request is reused:
        // afterwards only the last command would be left in it.
        kit.record(g::send_io_glue).action = [&](const Call& call) {
            sent.push_back(m.read16(call.arg(0) + 28));
            m.write8(call.arg(0) + 31, c.ctype_error);
        };
        kit.record(g::wait_port_glue);
        kit.record(g::get_msg_glue);
        kit.record(g::do_io_glue).results = {c.trigger};
        Recorder& del_req = kit.record(g::delete_std_io_glue);
        Recorder& del_port = kit.record(g::delete_port_glue);
        Recorder& err = kit.record(g::error_routine);
        // This snapshot is compared twice, after the open and after the poll, to catch a store
        // through a null port or request in either.
        const std::vector<uint8_t> low = kit.bytes(0, 0x100);
        native::call_c(g::open_gameport);
        EXPECT_EQ(args0(err), c.errors);
        EXPECT_EQ(args0(del_req), c.deleted_requests);
        EXPECT_EQ(args0(del_port), c.deleted_ports);
        EXPECT_EQ(sent, c.sent);
        // No call after a deletion names what was deleted (the request is OpenDevice's third
        // argument, every other glue's first).
        std::vector<uint32_t> deleted;
        // The check comes before the push, so a deletion does not count against itself, while a
        // second deletion of the same object does. Calls to the error routine pass too, as their
        // first argument is a small negative code and never one of the two addresses.
        for (const Call& call : kit.calls()) {
            const uint32_t object = call.arg(call.addr == g::open_device_glue ? 2 : 0);
            EXPECT_EQ(std::count(deleted.begin(), deleted.end(), object), 0)
                << "a call at $" << std::hex << call.addr << " after the deletion";
            if (call.addr == g::delete_std_io_glue || call.addr == g::delete_port_glue) deleted.push_back(object);
        }
        EXPECT_EQ(kit.bytes(0, 0x100), low);

        // What was given back is cleared, as a port never opened is, and the per-frame poll then
        // takes the port as empty: no GetMsg on freed memory, but the idle byte cleared and the
        // joystick sampled (held down: JOY1DAT 0x0001), which needs no device.
        const bool kept = c.errors.empty();
        EXPECT_EQ(g::get(m, g::gameport_port), kept ? kPort : 0u);
        EXPECT_EQ(g::get(m, g::gameport_request), kept ? kReq : 0u);
        // Neither 0x7777 nor 7 is an expected result, so the checks below pass only if the poll
        // itself wrote both variables.
        g::set(m, g::joy_sample, 0x7777);
        g::set(m, g::gameport_idle, 7);
        m.joy_state(false, true, false, false, false);
        const size_t calls = kit.calls().size();
        native::call_c(g::poll_gameport);
        if (kept) {
            ASSERT_EQ(kit.calls().size(), calls + 1);
            EXPECT_EQ(kit.calls().back().addr, g::get_msg_glue);
            EXPECT_EQ(kit.calls().back().arg(0), kPort);
        } else {
            EXPECT_EQ(kit.calls().size(), calls);
        }
        EXPECT_EQ(g::get(m, g::joy_sample), 0x0001);
        EXPECT_EQ(g::get(m, g::gameport_idle), 0);
        EXPECT_EQ(kit.bytes(0, 0x100), low);
    }
}

TEST(Mouse, LimitsStartCountsAndServer) {
    Kit kit;
    amiga::Machine& m = kit.m;
    // The limits arrive as longs and only their low words are stored: -960 becomes 0xFC40, 960
    // becomes 0x03C0, and 0x12340960 loses its upper half to leave 0x0960.
    native::call_c(g::set_mouse_limits, {uint32_t(-960), uint32_t(-960), 960, 0x12340960});
    EXPECT_EQ(m.read16(g::mouse_limits), 0xFC40);
    EXPECT_EQ(m.read16(g::mouse_limits + 2), 0xFC40);
    EXPECT_EQ(m.read16(g::mouse_limits + 4), 0x03C0);
    EXPECT_EQ(m.read16(g::mouse_limits + 6), 0x0960);

    m.mouse_x = 0x34;
    m.mouse_y = 0x12;  // JOY0DAT reads 0x1234
    native::call_c(g::init_mouse, {7, 8});
    // The start counts come from the two bytes of JOY0DAT, x from the low byte and y from the high
    // one, and not from the arguments 7 and 8.
    EXPECT_EQ(g::get(m, g::mouse_start_x), 0x0034);
    EXPECT_EQ(g::get(m, g::mouse_start_y), 0x0012);
    // The server is an Exec interrupt node: type 2 at offset 8, priority at 9, name at 10 and code
    // at 18. It is looked up in chain 5, the vertical blank.
    EXPECT_EQ(m.read8(g::mouse_server + 8), 2);
    EXPECT_EQ(m.read8(g::mouse_server + 9), 0);
    EXPECT_EQ(m.read32(g::mouse_server + 10), g::mouse_server_name);
    EXPECT_EQ(m.read32(g::mouse_server + 18), g::mouse_server_code);
    ASSERT_EQ(m.hle->servers[5].size(), 1u);
    EXPECT_EQ(m.hle->servers[5][0], g::mouse_server);

    native::call_c(g::remove_mouse_server);
    EXPECT_TRUE(m.hle->servers[5].empty());
}

// The routine as 68000 code: four MOVE.W d16(A7),(xxx).L of the arguments' low words.
void put_mouse_limits_twin(Kit& kit, uint32_t third_target) {
    // On entry A7 points at the return address, so the four long arguments start at offsets 4, 8,
    // 12 and 16. The low word of a big-endian long is two bytes further on, hence 6, 0x0A, 0x0E
    // and 0x12.
    kit.code(g::set_mouse_limits, {0x33EF, 0x0006, KIT_LONG(g::mouse_limits),      //
                                   0x33EF, 0x000A, KIT_LONG(g::mouse_limits + 2),  //
                                   0x33EF, 0x000E, KIT_LONG(third_target),         //
                                   0x33EF, 0x0012, KIT_LONG(g::mouse_limits + 6),  //
                                   0x4E75});
    kit.restore_native(g::set_mouse_limits);
}

TEST(Mouse, LimitsMatchTheirTwinUnderVerifyMode) {
    struct Case {
        const char* name;
        uint32_t third_target;  // where the twin stores the third limit
        // In the second case two words differ, since the twin leaves +4 alone and writes +8, yet
        // the expected count for that one call is 1.
        uint64_t mismatches;
    } cases[] = {{"the routine", g::mouse_limits + 4, 0}, {"a twin that stores elsewhere", g::mouse_limits + 8, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kit kit;
        put_mouse_limits_twin(kit, c.third_target);
        // Mode 2 runs the planted code and the native for the same call and compares their
        // effects. The log on stderr is captured so that it can be shown if the count is wrong.
        kit.m.native_mode = 2;
        std::string log = kit::stderr_of([] {
            native::call_c(g::set_mouse_limits, {uint32_t(-960), uint32_t(-960), 960, 960});
        });
        const amiga::Machine::NativeStats& st = kit.m.native_stats[native::find(g::set_mouse_limits)];
        EXPECT_EQ(st.calls, 1u);
        EXPECT_EQ(st.verified, 1u);
        EXPECT_EQ(st.mismatches, c.mismatches) << log;
        // The stored value is checked only when both sides agree; the test does not fix whose
        // result stays in memory after a mismatch.
        if (c.mismatches == 0) {
            EXPECT_EQ(kit.m.read16(g::mouse_limits + 4), 0x03C0);
        }
    }
}

// ---- byte planes ----

TEST(BytePlanes, CopyAndOrRunForwardsByteByByte) {
    Kit kit;
    const uint32_t a = kScratch;
    auto put = [&](std::vector<uint8_t> b) { kit.put_bytes(a, b); };
    put({1, 2, 3, 4});
    // A count of zero or below must copy nothing, so the bytes are still 1, 2, 3, 4 after both
    // calls.
    native::call_c(g::copy_bytes, {0, a, a + 1});
    native::call_c(g::copy_bytes, {uint32_t(-5), a, a + 1});
    EXPECT_EQ(kit.bytes(a, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    // Source and target overlap by design. Going forwards one byte at a time, the first byte is
    // copied again and again and gives 1, 1, 1, 1; a copy that allowed for overlap would give 1,
    // 1, 2, 3.
    native::call_c(g::copy_bytes, {3, a, a + 1});
    EXPECT_EQ(kit.bytes(a, 4), (std::vector<uint8_t>{1, 1, 1, 1}));

    put({0x0F, 0xF0, 0x10, 0x01});
    // The target is combined with the source, not replaced: 0x0F with 0x10 gives 0x1F, and 0xF0
    // with 0x01 gives 0xF1.
    native::call_c(g::or_bytes, {2, a, a + 2});
    EXPECT_EQ(kit.bytes(a + 2, 2), (std::vector<uint8_t>{0x1F, 0xF1}));

    // Four planes of two bytes are followed by the target. The first bytes 1, 2, 4 and 8 combine
    // to 0x0F. The 0xEE filler shows that the target's old content is overwritten, since mixing it
    // in would give 0xEF.
    put({0x01, 0x10, 0x02, 0x20, 0x04, 0x40, 0x08, 0x80, 0xEE, 0xEE});
    native::call_c(g::or_four_planes, {2, a, a + 2, a + 4, a + 6, a + 8});
    EXPECT_EQ(kit.bytes(a + 8, 2), (std::vector<uint8_t>{0x0F, 0xF0}));
}

// copy_bytes as 68000 code: the same bytes come out of the routine and of the native.
TEST(BytePlanes, CopyMatchesItsTwin) {
    struct Case {
        int32_t count;
        uint32_t s, d;
    } cases[] = {{3, 0, 1}, {0, 0, 1}, {-5, 0, 1}, {12, 4, 0}, {9, 2, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<uint8_t> out[2];
        for (int native_on = 0; native_on < 2; ++native_on) {
            Kit kit;
            // The loop is entered at the decrement, so a count of 3 copies at 2, 1 and 0 and stops
            // at -1. A count of 0 becomes -1 at once and copies nothing.
            kit.code(g::copy_bytes, {0x202F, 0x0004,  // move.l 4(a7),d0
                                     0x206F, 0x0008,  // movea.l 8(a7),a0
                                     0x226F, 0x000C,  // movea.l 12(a7),a1
                                     0x6002,          // bra.s 1f
                                     0x12D8,          // 0: move.b (a0)+,(a1)+
                                     0x5380,          // 1: subq.l #1,d0
                                     0x6CFA,          // bge.s 0b
                                     0x4E75});
            if (native_on) kit.restore_native(g::copy_bytes);
            // The 32 values run from 1 to 218 without repeating, so a byte taken from the wrong
            // place shows up.
            for (uint32_t i = 0; i < 32; ++i) kit.m.write8(kScratch + i, uint8_t(i * 7 + 1));
            native::call_c(g::copy_bytes, {uint32_t(c.count), kScratch + c.s, kScratch + c.d});
            out[native_on] = kit.bytes(kScratch, 32);
            const native::Def* def = native::find(g::copy_bytes);
            // This proves which side ran: no native call in the first pass, one in the second.
            // Without it, two runs of the same side would compare equal and the test would mean
            // nothing. The count lookup avoids adding an entry to the map.
            EXPECT_EQ(kit.m.native_stats.count(def) ? kit.m.native_stats[def].calls : 0u, uint64_t(native_on));
        }
        EXPECT_EQ(out[0], out[1]);
    }
}

// Sets up two loaded pictures of 320 by 200 with five planes each, as the picture routines expect
// to find them. The kit must stay declared before m, which refers into it.
class Pictures : public ::testing::Test {
protected:
    Kit kit;
    amiga::Machine& m = kit.m;
    static constexpr uint32_t kSecond = kScratch + 0x100, kThird = kScratch + 0x200;
    void SetUp() override {
        g::set(m, g::second_picture, kSecond);
        g::set(m, g::third_picture, kThird);
        m.write16(g::second_header, 320);
        m.write16(g::second_header + 2, 200);
        m.write16(g::third_header, 320);
        m.write16(g::third_header + 2, 200);
        for (uint32_t k = 0; k < 5; ++k) {
            // Plane pointers start at offset 8 of a picture record, so the fifth is at 24. Planes
            // are 0x2000 apart, enough for the 8000 bytes (40 by 200) of each.
            m.write32(kSecond + 8 + 4 * k, 0x100000 + 0x2000 * k);
            m.write32(kThird + 8 + 4 * k, 0x110000 + 0x2000 * k);
        }
    }
};

TEST_F(Pictures, FifthPlanesAreFreedThirdFirst) {
    Recorder& raster = kit.record(g::free_raster_glue);
    native::call_c(g::free_picture_fifth_planes);
    ASSERT_EQ(raster.calls.size(), 2u);
    // The fifth plane is number 4 counting from zero: 0x110000 + 4 * 0x2000 is 0x118000. The width
    // and height are the header values planted in SetUp.
    EXPECT_EQ(raster.calls[0].arg(0), 0x118000u);
    EXPECT_EQ(raster.calls[0].arg(1), 320u);
    EXPECT_EQ(raster.calls[0].arg(2), 200u);
    EXPECT_EQ(raster.calls[1].arg(0), 0x108000u);
    EXPECT_EQ(m.read32(kThird + 24), 0x118000u);  // the record keeps the freed address

    // A failed load: no record, or no fifth plane, frees nothing.
    raster.calls.clear();
    // The two guards are tried together: the second picture has no record at all, while the third
    // has a record whose fifth plane pointer is zero.
    g::set(m, g::second_picture, 0);
    m.write32(kThird + 24, 0);
    native::call_c(g::free_picture_fifth_planes);
    EXPECT_TRUE(raster.calls.empty());
}

TEST_F(Pictures, SplashPlanesAreCopiedOnlyWhileTheFlagIsSet) {
    const uint32_t title = kScratch + 0x300;
    g::set(m, g::title_picture, title);
    // The pointers are distinct markers that are only copied as values, so a swapped or skipped
    // entry is noticed.
    for (uint32_t k = 0; k < 5; ++k) m.write32(title + 8 + 4 * k, 0x120000 + k);
    native::call_c(g::save_splash_planes);
    for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(m.read32(g::title_plane_copies + 4 * k), 0u);
    g::set(m, g::splash_planes_flag, 1);
    native::call_c(g::save_splash_planes);
    for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(m.read32(g::title_plane_copies + 4 * k), 0x120000 + k);
}

TEST_F(Pictures, CockpitPlanesAndTheMaskOfTheThirdPicture) {
    for (uint32_t k = 0; k < 4; ++k) {
        // Each plane gets its own bit at byte 5 and at byte 7999, the last of the plane. The mask
        // must then hold 0x0F and 0xF0 there, which shows that all four planes are combined and
        // that the loop reaches the end.
        m.write8(0x110000 + 0x2000 * k + 5, uint8_t(1 << k));
        m.write8(0x110000 + 0x2000 * k + 7999, uint8_t(0x10 << k));
    }
    Recorder& alloc = kit.spy(g::alloc_mem_stub);
    Recorder& err = kit.record(g::error_routine);
    native::call_c(g::setup_cockpit_planes);
    EXPECT_TRUE(err.calls.empty());
    ASSERT_EQ(alloc.calls.size(), 2u);
    EXPECT_EQ(alloc.calls[0].arg(0), 32u);
    EXPECT_EQ(alloc.calls[1].arg(0), 8000u);
    // The flags ask for cleared chip memory, which the display hardware can reach.
    EXPECT_EQ(alloc.calls[1].arg(1), 0x10002u);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(m.read32(g::second_planes + 4 * k), 0x100000 + 0x2000 * k);
        // An offset of 720 bytes is 18 rows of 40 bytes into the plane.
        EXPECT_EQ(m.read32(g::second_planes_720 + 4 * k), 0x100000 + 0x2000 * k + 720);
        EXPECT_EQ(m.read32(g::third_planes + 4 * k), 0x110000 + 0x2000 * k);
    }
    const uint32_t mask = g::get(m, g::cockpit_mask_plane);
    ASSERT_NE(mask, 0u);
    EXPECT_EQ(m.read8(mask + 5), 0x0F);
    EXPECT_EQ(m.read8(mask + 7999), 0xF0);
    EXPECT_EQ(m.read8(mask + 6), 0);
}

TEST_F(Pictures, FailedCockpitAllocationsReportAndWriteNothingAtZero) {
    // Both allocations fail, and two reports of -1000 are expected, so the second one is still
    // attempted after the first has failed.
    kit.record(g::alloc_mem_stub).results = {0, 0};
    Recorder& err = kit.record(g::error_routine);
    for (uint32_t k = 0; k < 4; ++k) m.write8(0x110000 + 0x2000 * k, 0xFF);
    // The snapshot spans 0x2000 bytes, more than the 8000 of a mask plane. Building the mask at
    // address zero would leave the 0xFF planted above in the first byte.
    const std::vector<uint8_t> low = kit.bytes(0, 0x2000);
    native::call_c(g::setup_cockpit_planes);
    EXPECT_EQ(args0(err), (std::vector<uint32_t>{uint32_t(-1000), uint32_t(-1000)}));
    EXPECT_EQ(kit.bytes(0, 0x2000), low);
    EXPECT_EQ(m.read32(g::third_planes), 0x110000u);  // the tables are still filled
}

}  // namespace
