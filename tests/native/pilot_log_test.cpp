// The pilot-log natives over the OS emulation: the log disk tested through Lock and Info (with a
// recorder at the Info glue for the disk states the emulation never reports), the 78-byte
// record read from, created in and rewritten in the save folder, checked with host I/O.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/natives_kit.h"

namespace {

using natives_kit::Kit;
namespace g = native::game;

// The record lives at a scratch address in emulated memory. The natives find it through the
// pointer variable g::pilot_log, which the fixture sets, so the tests can place it wherever there
// is room for the 80 bytes some of them fill.
constexpr uint32_t kRecord = natives_kit::kScratch;
// Ten characters and a terminator fill the 11 bytes between two names exactly. A longer name would
// run into its neighbour.
const char* const kLogName = "pilots.cfg";

// Byte k is base + k modulo 256, so pattern(0x10, 10) is 0x10 to 0x19. Neighbouring bytes differ,
// which makes a shifted or shortened copy show up. The default length is the size of the record.
std::vector<uint8_t> pattern(uint8_t base, size_t n = 78) {
    std::vector<uint8_t> v(n);
    for (size_t k = 0; k < n; ++k) v[k] = uint8_t(base + k);
    return v;
}

// Each test gets a new fixture and with it a new Kit, so flags and recorders do not carry over.
// Tests that save without a load first rely on log_disk_status being 0 in a fresh machine.
class PilotLog : public testing::Test {
protected:
    PilotLog() {
        kit.put_str(g::log_disk_name, "df0:");
        // The three file names lie back to back in the game's data, 11 bytes apart.
        kit.put_str(g::log_create_name, kLogName);
        kit.put_str(g::log_read_name, kLogName);
        kit.put_str(g::log_rewrite_name, kLogName);
        // This stores the record's address, not its contents. The natives follow this pointer for
        // reading, writing and clearing.
        g::set(m, g::pilot_log, kRecord);
    }
    std::string log_path() const { return kit.save_dir().file(kLogName); }
    // An Info answer of the test's own: InfoData with the given disk type and state.
    void info_answer(uint32_t type, uint32_t state) {
        // The action stands in for Info and fills the block whose address arrives as argument 1.
        // InfoData is nine longs, 36 bytes, with the disk state at offset 8 and the disk type at
        // offset 24. Type and state are captured by value because the action runs after
        // info_answer has returned.
        kit.record(g::info_glue).action = [this, type, state](const natives_kit::Call& c) {
            const uint32_t b = c.arg(1);
            for (uint32_t k = 0; k < 36; k += 4) m.write32(b + k, 0);
            m.write32(b + 8, state);
            m.write32(b + 24, type);
        };
    }
    Kit kit;
    // This must stay declared after kit, because members are initialised in declaration order and
    // the reference binds to kit's machine.
    amiga::Machine& m = kit.m;
};

// Spies let the real calls through, so the whole check runs against the emulated disk while its
// allocation and release are counted.
TEST_F(PilotLog, TheEmulatedDiskIsUsable) {
    natives_kit::Recorder& alloc = kit.spy(g::alloc_mem_stub);
    natives_kit::Recorder& free_mem = kit.spy(g::free_mem_stub);
    EXPECT_EQ(native::call_c(g::check_log_disk), 0u);
    ASSERT_EQ(alloc.calls.size(), 1u);
    EXPECT_EQ(alloc.calls[0].arg(0), 40u);
    // The flags are MEMF_PUBLIC (1) with MEMF_CLEAR (0x10000).
    EXPECT_EQ(alloc.calls[0].arg(1), 0x10001u);
    const uint32_t block = g::get(m, g::disk_info_block);
    // AmigaDOS takes InfoData as a BCPL pointer, which is the address divided by 4, so the block
    // has to be longword aligned.
    EXPECT_EQ(block % 4, 0u);
    ASSERT_EQ(free_mem.calls.size(), 1u);
    // The global still holds the address after the block has been freed, which is what lets the
    // test compare the two.
    EXPECT_EQ(free_mem.calls[0].arg(0), block);
    EXPECT_EQ(free_mem.calls[0].arg(1), 40u);
}

// Status 1 is no disk (type -1), 2 an unreadable one ('BAD'), 3 a write-protected one (state 80)
// and 0 a validated DOS disk (state 82). The last case pairs 'BAD' with state 80 and still wants
// 2, so the type decides before the state does.
TEST_F(PilotLog, DiskStatusFromInfoData) {
    struct Case {
        uint32_t type, state, want;
    } cases[] = {
        {0xFFFFFFFFu, 82, 1}, {0x42414400u, 82, 2}, {0x444F5300u, 80, 3}, {0x444F5300u, 82, 0}, {0x42414400u, 80, 2},
    };
    natives_kit::Recorder& lock = kit.spy(g::lock_glue);
    natives_kit::Recorder& unlock = kit.spy(g::unlock_glue);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        info_answer(c.type, c.state);
        EXPECT_EQ(native::call_c(g::check_log_disk), c.want);
    }
    // One lock for each of the five cases. The fatal assert protects the indexing below it.
    ASSERT_EQ(lock.calls.size(), 5u);
    EXPECT_EQ(lock.calls[0].arg(0), g::log_disk_name);
    // -2 is the shared (read) access mode of Lock.
    EXPECT_EQ(lock.calls[0].arg(1), uint32_t(-2));
    // The lock is given back for the bad disks too, not only for the usable one.
    EXPECT_EQ(unlock.calls.size(), 5u);
    EXPECT_EQ(kit.record(g::info_glue).calls[0].arg(1), g::get(m, g::disk_info_block));
}

// A failed allocation skips lock, Info, unlock and free, and is reported as status 2, the same
// value as for an unreadable disk.
TEST_F(PilotLog, NoBlockMeansNoInfoAndAnUnreadableDisk) {
    kit.record(g::alloc_mem_stub).results = {0};
    natives_kit::Recorder& lock = kit.record(g::lock_glue);
    natives_kit::Recorder& info = kit.record(g::info_glue);
    natives_kit::Recorder& unlock = kit.record(g::unlock_glue);
    natives_kit::Recorder& free_mem = kit.record(g::free_mem_stub);
    EXPECT_EQ(native::call_c(g::check_log_disk), 2u);
    EXPECT_TRUE(lock.calls.empty());
    EXPECT_TRUE(info.calls.empty());
    EXPECT_TRUE(unlock.calls.empty());
    EXPECT_TRUE(free_mem.calls.empty());
    // So a load reads and writes nothing.
    natives_kit::Recorder& open = kit.record(g::open_stub);
    native::call_c(g::load_flight_log);
    EXPECT_EQ(m.read16(g::log_disk_status), 2);
    EXPECT_TRUE(open.calls.empty());
}

// A read that returns fewer than 78 bytes still counts as success. The 10 bytes from the file
// replace the start of the record and the other 68 keep their 0xEE.
TEST_F(PilotLog, ReadConfigOfAShortFile) {
    ASSERT_TRUE(fixtures::write_bytes(log_path(), pattern(0x10, 10)));
    kit.put_bytes(kRecord, std::vector<uint8_t>(80, 0xEE));
    EXPECT_EQ(native::call_c(g::read_config), 1u);
    EXPECT_EQ(kit.bytes(kRecord, 10), pattern(0x10, 10));
    EXPECT_EQ(kit.bytes(kRecord + 10, 68), std::vector<uint8_t>(68, 0xEE));
    EXPECT_EQ(g::get(m, g::log_file_present), 1);
}

TEST_F(PilotLog, ReadConfigWithoutAFile) {
    // The flag starts out stale, so the test shows that read_config clears it and does not merely
    // leave it alone.
    g::set(m, g::log_file_present, 1);
    EXPECT_EQ(native::call_c(g::read_config), 0u);
    EXPECT_EQ(g::get(m, g::log_file_present), 0);
}

// The result is 0 as for a missing file, but log_file_present stays 1. That difference lets
// load_flight_log tell an unreadable log from an absent one, and only the absent one is created.
TEST_F(PilotLog, ReadConfigFailedReadKeepsTheFileMarked) {
    ASSERT_TRUE(fixtures::write_bytes(log_path(), pattern(0x10)));
    kit.record(g::read_stub).results = {0xFFFFFFFFu};
    natives_kit::Recorder& close = kit.spy(g::close_stub);
    EXPECT_EQ(native::call_c(g::read_config), 0u);
    EXPECT_EQ(g::get(m, g::log_file_present), 1);
    EXPECT_EQ(close.calls.size(), 1u);
}

// The byte at offset 78 keeps its 0x77, so the clearing stops at the end of the record. The reset
// also marks the log as changed.
TEST_F(PilotLog, ResetClearsExactlyTheRecord) {
    kit.put_bytes(kRecord, std::vector<uint8_t>(80, 0x77));
    native::call_c(g::reset_flight_log);
    EXPECT_EQ(kit.bytes(kRecord, 78), std::vector<uint8_t>(78, 0));
    EXPECT_EQ(m.read8(kRecord + 78), 0x77);
    EXPECT_EQ(g::get(m, g::pilot_log_changed), 1);
}

TEST_F(PilotLog, WriteNewConfigWritesTheRecordBytes) {
    kit.put_bytes(kRecord, pattern(0x30));
    natives_kit::Recorder& close = kit.spy(g::close_stub);
    native::call_c(g::write_new_config);
    ASSERT_EQ(close.calls.size(), 1u);
    EXPECT_EQ(g::get(m, g::log_file_present), 1);
    EXPECT_EQ(fixtures::read_bytes(log_path()), pattern(0x30));
}

// On success the return value is whatever Close gave, here 0x1234, and not a plain 1. The handle
// 0x4000 only has to be nonzero, and 78 is a complete write.
TEST_F(PilotLog, WriteNewConfigGivesTheCloseResult) {
    kit.record(g::open_stub).results = {0x4000};
    kit.record(g::write_stub).results = {78};
    kit.record(g::close_stub).results = {0x1234};
    EXPECT_EQ(native::call_c(g::write_new_config), 0x1234u);
    EXPECT_EQ(g::get(m, g::log_file_present), 1);
}

TEST_F(PilotLog, WriteNewConfigWithoutAFileHandle) {
    kit.record(g::open_stub).results = {0};
    natives_kit::Recorder& write = kit.record(g::write_stub);
    EXPECT_EQ(native::call_c(g::write_new_config), 0u);
    EXPECT_TRUE(write.calls.empty());
    EXPECT_EQ(g::get(m, g::log_file_present), 0);
}

// Only Write is replaced, so Open yields a real handle that must be closed although the write
// failed. The result is then 0 and the file is not marked present.
TEST_F(PilotLog, WriteNewConfigFailedWrite) {
    kit.record(g::write_stub).results = {0xFFFFFFFFu};
    natives_kit::Recorder& close = kit.spy(g::close_stub);
    EXPECT_EQ(native::call_c(g::write_new_config), 0u);
    EXPECT_EQ(close.calls.size(), 1u) << "the file is closed all the same";
    EXPECT_EQ(g::get(m, g::log_file_present), 0);
}

// The write recorder stays empty, which shows that a successful read does not lead on to creating
// the file.
TEST_F(PilotLog, LoadReadsAnExistingLog) {
    ASSERT_TRUE(fixtures::write_bytes(log_path(), pattern(0x40)));
    natives_kit::Recorder& write = kit.record(g::write_stub);
    native::call_c(g::load_flight_log);
    EXPECT_EQ(m.read16(g::log_disk_status), 0);
    EXPECT_EQ(g::get(m, g::config_result), 1);
    EXPECT_EQ(g::get(m, g::log_file_present), 1);
    EXPECT_EQ(kit.bytes(kRecord, 78), pattern(0x40));
    EXPECT_TRUE(write.calls.empty());
}

// config_result keeps the 0 of the failed read, while log_file_present becomes 1 through the
// creation that follows. The new file takes its bytes from the record as it stands in memory.
TEST_F(PilotLog, LoadCreatesAMissingLogFromTheRecord) {
    kit.put_bytes(kRecord, pattern(0x50));
    native::call_c(g::load_flight_log);
    EXPECT_EQ(g::get(m, g::config_result), 0);
    EXPECT_EQ(g::get(m, g::log_file_present), 1);
    EXPECT_EQ(fixtures::read_bytes(log_path()), pattern(0x50));
}

// The file holds 0x60 onwards and the record 0x90 onwards, so any write would be visible. After
// the failed read load_flight_log clears log_file_present, and that zero is what keeps the later
// save from opening the file.
TEST_F(PilotLog, LoadLeavesAnUnreadableLogAlone) {
    ASSERT_TRUE(fixtures::write_bytes(log_path(), pattern(0x60)));
    kit.put_bytes(kRecord, pattern(0x90));
    kit.record(g::read_stub).results = {0xFFFFFFFFu};
    natives_kit::Recorder& write = kit.record(g::write_stub);
    native::call_c(g::load_flight_log);
    EXPECT_TRUE(write.calls.empty());
    EXPECT_EQ(g::get(m, g::log_file_present), 0);
    EXPECT_EQ(fixtures::read_bytes(log_path()), pattern(0x60));
    // No later save rewrites it either.
    kit.put_bytes(kRecord, pattern(0xA0));
    native::call_c(g::save_flight_log);
    EXPECT_TRUE(write.calls.empty());
    EXPECT_EQ(fixtures::read_bytes(log_path()), pattern(0x60));
}

// Type -1 gives status 1 and the load stops before opening anything. The frame is still ended and
// begun again once each, so the two calls stay paired on this path.
TEST_F(PilotLog, LoadWithABadDiskTouchesNoFile) {
    info_answer(0xFFFFFFFFu, 0);
    natives_kit::Recorder& open = kit.record(g::open_stub);
    natives_kit::Recorder& end = kit.record(g::frame_end_glue);
    natives_kit::Recorder& begin = kit.record(g::frame_begin_glue);
    native::call_c(g::load_flight_log);
    EXPECT_EQ(m.read16(g::log_disk_status), 1);
    EXPECT_TRUE(open.calls.empty());
    EXPECT_EQ(end.calls.size(), 1u);
    EXPECT_EQ(begin.calls.size(), 1u);
}

// The file is longer than the record on purpose. Mode 1005 (MODE_OLDFILE) opens without
// truncating, so the first 78 bytes are replaced and the last 22, 0x5E to 0x73, survive.
TEST_F(PilotLog, SaveRewritesTheLogInPlace) {
    ASSERT_TRUE(fixtures::write_bytes(log_path(), pattern(0x10, 100)));
    g::set(m, g::log_file_present, 1);
    g::set(m, g::pilot_log_changed, 1);
    kit.put_bytes(kRecord, pattern(0x80));
    natives_kit::Recorder& open = kit.spy(g::open_stub);
    // D0 is preset to a nonzero value so that the zero in its low word must come from the save.
    m.cpu.d[0] = 0x12345678;
    native::call_c(g::save_flight_log);
    EXPECT_EQ(m.cpu.d[0] & 0xFFFF, 0u);
    ASSERT_EQ(open.calls.size(), 1u);
    EXPECT_EQ(open.calls[0].arg(0), g::log_rewrite_name);
    EXPECT_EQ(open.calls[0].arg(1), 1005u);
    EXPECT_EQ(g::get(m, g::pilot_log_changed), 0);
    std::vector<uint8_t> want = pattern(0x80);
    const std::vector<uint8_t> tail = pattern(0x10, 100);
    want.insert(want.end(), tail.begin() + 78, tail.end());
    EXPECT_EQ(fixtures::read_bytes(log_path()), want);
}

// A nonzero stored status ends the save before it touches the frame. Only the low word of D0
// receives the status, so 0xABCD0000 becomes 0xABCD0002, and the changed flag stays set for a
// later save.
TEST_F(PilotLog, SaveWithABadStatusDoesNothing) {
    m.write16(g::log_disk_status, 2);
    g::set(m, g::pilot_log_changed, 1);
    natives_kit::Recorder& end = kit.record(g::frame_end_glue);
    m.cpu.d[0] = 0xABCD0000;
    native::call_c(g::save_flight_log);
    EXPECT_EQ(m.cpu.d[0], 0xABCD0002u);
    EXPECT_TRUE(end.calls.empty());
    EXPECT_EQ(g::get(m, g::pilot_log_changed), 1);
}

// The three saves share one recorder, so its count adds up: 0 opens, then 1, then still 1. The
// second save tries to open although the first has already cleared pilot_log_changed, so that flag
// does not decide whether a save happens. A failed open clears log_file_present.
TEST_F(PilotLog, SaveWithoutAKnownFileOrWithAFailedOpen) {
    g::set(m, g::pilot_log_changed, 1);
    natives_kit::Recorder& open = kit.record(g::open_stub);
    native::call_c(g::save_flight_log);
    EXPECT_TRUE(open.calls.empty()) << "log_file_present is 0";
    EXPECT_EQ(g::get(m, g::pilot_log_changed), 0) << "cleared before the attempt";
    g::set(m, g::log_file_present, 1);
    open.results = {0};
    native::call_c(g::save_flight_log);
    EXPECT_EQ(open.calls.size(), 1u);
    EXPECT_EQ(g::get(m, g::log_file_present), 0);
    // A disk that went bad since: status stored, nothing opened.
    g::set(m, g::log_file_present, 1);
    // The stored status is 0 from the earlier saves, so the 3 can only come from a new disk check
    // inside save_flight_log.
    info_answer(0x444F5300u, 80);
    native::call_c(g::save_flight_log);
    EXPECT_EQ(m.read16(g::log_disk_status), 3);
    EXPECT_EQ(open.calls.size(), 1u);
}

// The clearing routine as 68000 code: a CLR.W loop over the record, then the changed byte.
TEST(PilotLogTwin, ResetMatchesItsTwinUnderVerifyMode) {
    // DBF runs its loop count + 1 times. Count 38 clears 39 words, the 78 bytes of the record.
    // Count 39 also clears bytes 78 and 79, which the native leaves at 0x77, and that has to be
    // reported as one mismatch.
    struct Case {
        const char* name;
        uint16_t count;  // DBF count: 38 clears the 39 words
        uint64_t mismatches;
    } cases[] = {{"the routine", 38, 0}, {"a twin that clears a word more", 39, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kit kit;
        g::set(kit.m, g::pilot_log, kRecord);
        kit.put_bytes(kRecord, std::vector<uint8_t>(80, 0x77));
        // MOVEQ carries its value in the low byte, so count 38 gives 0x7026. The DBF displacement
        // of -4 counts from its own extension word and lands on the CLR.W. Saving and restoring D0
        // and A0 keeps the loop's register use out of the comparison.
        kit.code(g::reset_flight_log, {0x48E7, 0x8080,                                       // movem.l d0/a0,-(sp)
                                       0x2079, KIT_LONG(g::pilot_log.addr),                  // movea.l pilot_log,a0
                                       uint16_t(0x7000 | c.count),                           // moveq #count,d0
                                       0x4258, 0x51C8, 0xFFFC,                               // clr.w (a0)+; dbf d0
                                       0x13FC, 0x0001, KIT_LONG(g::pilot_log_changed.addr),  // move.b #1,log_changed
                                       0x4CDF, 0x0101, 0x4E75});                             // movem.l (sp)+,d0/a0; rts
        // The native is put back after the code is in place, so the address has both a routine and
        // a native to compare.
        kit.restore_native(g::reset_flight_log);
        kit.m.native_mode = 2;
        const std::string log = kit::stderr_of([] { native::call_c(g::reset_flight_log); });
        const amiga::Machine::NativeStats& st = kit.m.native_stats[native::find(g::reset_flight_log)];
        // Checking that a comparison took place keeps the zero-mismatch case from passing merely
        // because nothing was verified.
        EXPECT_EQ(st.verified, 1u);
        EXPECT_EQ(st.mismatches, c.mismatches) << log;
        EXPECT_EQ(kit.bytes(kRecord, 78), std::vector<uint8_t>(78, 0));
    }
}

}  // namespace
