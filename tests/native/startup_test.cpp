// The start-up natives: the main routine's title sequence with its pauses and sounds, the
// picture-check constants read from the game's boot check, delay, the Workbench close and the
// hand-over of the title picture's planes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "amiga/machine.h"
#include "native/game.h"
#include "native/native.h"
#include "native/picture_check.h"
#include "tests/fixtures/machine_kit.h"
#include "tests/fixtures/natives_kit.h"

namespace {

namespace g = native::game;
using natives_kit::Call;
using natives_kit::Kit;
using natives_kit::kScratch;
using natives_kit::Recorder;

// The value itself is arbitrary. It is planted as the compare constant in the boot check and
// returned by the checksum recorder, so the title check passes as long as the two agree.
constexpr uint16_t kTitleSum = 0x5EC7;

// CMPI.W #k,(abs).L at the start of the boot check.
void put_title_check(Kit& kit, uint16_t k) {
    // The words form a tiny routine: the compare opcode 0x0C79, the constant k, the 32-bit address
    // of the title's checksum word, then RTS (0x4E75). Only the title's word gets a compare here.
    kit.code(g::st_boot_check, {0x0C79, k, KIT_LONG(g::picture_checksums), 0x4E75});
}

// The main routine with every routine it calls replaced by a recorder; the colour map's table
// in scratch memory.
class MainRoutine : public ::testing::Test {
protected:
    // Must stay declared before m, which is a reference into it; members are initialised in
    // declaration order.
    Kit kit;
    amiga::Machine& m = kit.m;
    // Scratch addresses spaced so that the blocks stay apart: the table's 32 words end at +0x240,
    // well before the bitmap at +0x400.
    static constexpr uint32_t kColourMap = kScratch + 0x100;
    static constexpr uint32_t kTable = kScratch + 0x200;
    static constexpr uint32_t kBitmap4 = kScratch + 0x400;
    bool effects = false;  // load_effect_samples sets bit 7 of the sound flags
    // Free chip memory reported to the main routine. More than 200000 bytes makes it load the
    // effect samples, so the default takes that branch; the two title-sequence tests sit on either
    // side of the limit.
    uint32_t free_chip = 300000;
    // What the checksum routine returns for the title, kept apart from the planted constant so
    // that a test can make the two differ.
    uint16_t title_sum = kTitleSum;

    // Runs before each test. Asking the kit for an address again gives the same recorder, so the
    // results and actions set further down apply to the recorders made in this loop, and the tests
    // read their calls back the same way.
    void SetUp() override {
        for (uint32_t a : {g::open_library_glue,    g::sound_driver_probe, g::sound_driver_start,
                           g::free_sprite_glue,     g::load_ui_samples,    g::setup_display,
                           g::close_workbench_glue, g::close_library_glue, g::wait_bovp_glue,
                           g::load_view_glue,       g::frame_begin_glue,   g::select_hud_buffers_44160,
                           g::wait_tof_glue,        g::title_step_452d8,   g::frame_end_glue,
                           g::load_rgb4_glue,       g::play_ui_sound,      g::play_engine_spool,
                           g::save_splash_planes,   g::free_raster_glue,   g::display_setup_step,
                           g::error_routine,        g::open_stub})
            kit.record(a);
        // One entry serves repeated calls: the main routine and close_workbench both open a
        // library, and CallOrder expects both handles to be closed and no error call.
        kit.record(g::open_library_glue).results = {0x1234};
        kit.record(g::alloc_mem_stub).results = {0x60000};
        // The flag is set only if the routine is really called. That links the amount of free
        // memory to the choice of sound: with bit 7 set the title plays a menu sound, without it
        // the engine-spool sounds.
        kit.record(g::load_effect_samples).action = [this](const Call&) { g::set(m, g::sample_flags, 0x80); };
        kit.record(g::load_ui_samples).action = [this](const Call&) { g::set(m, g::sample_flags_2, 0x04); };
        kit.record(g::avail_mem_stub);
        kit.record(g::game_main);
        // Needed for the failing-title test: when no constant is found for a word,
        // picture_check_passes lets it pass, so a wrong sum would go unnoticed.
        put_title_check(kit, kTitleSum);
        g::set(m, g::color_map, kColourMap);
        // The long at offset 4 of the colour map points to its table of colour words.
        m.write32(kColourMap + 4, kTable);
        for (uint32_t k = 0; k < 32; ++k) {
            // 0x777 occurs neither in the picture palette (0x100 to 0x11F) nor in black, so the
            // table's final contents show which colour step wrote it last.
            m.write16(kTable + 2 * k, 0x777);
            m.write16(g::picture_palette + 2 * k, uint16_t(0x100 + k));
        }
        // The four-plane display as the display set-up leaves it: 40 bytes by 200 rows, planes.
        g::set(m, g::bitmap4_ptr, kBitmap4);
        // Bitmap layout used throughout these tests: bytes per row at 0, rows at 2, plane pointers
        // from 8. One plane takes 40 x 200 = 8000 bytes, so planes 0x2000 (8192) apart do not
        // overlap.
        m.write16(kBitmap4, 40);
        m.write16(kBitmap4 + 2, 200);
        for (uint32_t k = 0; k < 4; ++k) m.write32(kBitmap4 + 8 + 4 * k, 0x50000 + 0x2000 * k);
    }
    // Sets these results here and not in SetUp, so that a test can change title_sum or free_chip
    // first. The three sums are handed out in call order: title, second picture, third picture.
    void run() {
        kit.record(g::picture_checksum).results = {title_sum, 0x2222, 0x3333};
        kit.record(g::avail_mem_stub).results = {free_chip};
        native::call_c(g::main_);
    }
    const Recorder& rec(uint32_t a) { return kit.record(a); }
    // Raster line count at the i-th call to a routine. Differences between two of these measure
    // the pauses; at() throws if the call never came, so a missing call cannot pass as a time.
    uint64_t line_of(uint32_t a, size_t i = 0) { return rec(a).calls.at(i).line; }
    // Reads the colour map's 32 words back from emulated memory.
    std::vector<uint16_t> table() {
        std::vector<uint16_t> t;
        for (uint32_t k = 0; k < 32; ++k) t.push_back(m.read16(kTable + 2 * k));
        return t;
    }
};

TEST_F(MainRoutine, TitleSequenceWithoutEffectSamples) {
    // Exactly at the limit, which is not enough: loading needs more than 200000 bytes.
    free_chip = 200000;
    run();
    EXPECT_EQ(g::get(m, g::startup_word_5aa3a), 3);
    EXPECT_EQ(g::get(m, g::gfx_base), 0x1234u);
    EXPECT_EQ(g::get(m, g::splash_planes_flag), 1);
    EXPECT_TRUE(rec(g::load_effect_samples).calls.empty());
    // Both engine-spool sounds, 15 then 50, and no menu sound.
    ASSERT_EQ(rec(g::play_engine_spool).calls.size(), 2u);
    EXPECT_EQ(rec(g::play_engine_spool).calls[0].arg(0), 15u);
    EXPECT_EQ(rec(g::play_engine_spool).calls[1].arg(0), 50u);
    EXPECT_TRUE(rec(g::play_ui_sound).calls.empty());
    // 22577 lines from the viewport wait to the sound, 45839 to the next sprite call.
    const Recorder& bovp = rec(g::wait_bovp_glue);
    ASSERT_GE(bovp.calls.size(), 2u);
    // Index 1 because the first viewport wait comes earlier, before the view is loaded; the second
    // one opens the title sequence.
    EXPECT_EQ(line_of(g::play_engine_spool, 0) - bovp.calls[1].line, 22577u);
    EXPECT_EQ(line_of(g::save_splash_planes) - line_of(g::play_engine_spool, 0), 45839u);
    // After the second sound 6841 lines pass before the next call.
    const uint64_t second = line_of(g::play_engine_spool, 1);
    // Looks for the first call on a later line than the sound. Calls on the same line are passed
    // over, as no time lies between them. If there were none, next would stay 0 and the unsigned
    // difference would wrap to a huge number and fail.
    uint64_t next = 0;
    for (const Call& c : kit.calls())
        if (c.line > second) {
            next = c.line;
            break;
        }
    EXPECT_EQ(next - second, 6841u);
    EXPECT_EQ(g::get(m, g::sound_level_65216), 0x003F0000u);
    EXPECT_EQ(g::get(m, g::sound_level_5a960), 0x003F0000u);
    // The colours shown at the end are the picture palette.
    std::vector<uint16_t> want;
    // The table went to black in between, so finding the palette here shows that the second colour
    // load refilled it.
    for (uint32_t k = 0; k < 32; ++k) want.push_back(uint16_t(0x100 + k));
    EXPECT_EQ(table(), want);
    // The first load shows black, the second the palette. Both go through the same table.
    ASSERT_EQ(rec(g::load_rgb4_glue).calls.size(), 2u);
    EXPECT_EQ(rec(g::load_rgb4_glue).calls[1].arg(1), kTable);
    EXPECT_EQ(rec(g::load_rgb4_glue).calls[1].arg(2), 32u);
    // Checksums: the low words of the routine's results, over planes and header words.
    EXPECT_EQ(m.read16(g::picture_checksums), kTitleSum);
    // The sums' words lie four bytes apart, at 0, 4 and 8, the same addresses the boot check
    // compares.
    EXPECT_EQ(m.read16(g::picture_checksums + 4), 0x2222);
    EXPECT_EQ(m.read16(g::picture_checksums + 8), 0x3333);
    EXPECT_EQ(rec(g::game_main).calls.size(), 1u);
}

TEST_F(MainRoutine, TitleSequenceWithEffectSamples) {
    // One byte over the limit, so the effect samples load and their recorder sets the flag that
    // selects the menu sound.
    free_chip = 200001;
    run();
    EXPECT_EQ(rec(g::load_effect_samples).calls.size(), 1u);
    ASSERT_EQ(rec(g::play_ui_sound).calls.size(), 1u);
    EXPECT_EQ(rec(g::play_ui_sound).calls[0].arg(0), 50u);
    EXPECT_TRUE(rec(g::play_engine_spool).calls.empty());
    // The pause after the first sound is the same length whichever routine plays it.
    EXPECT_EQ(line_of(g::save_splash_planes) - line_of(g::play_ui_sound), 45839u);
    // No second sound: 21893 lines from the colours to the next sprite call.
    const uint64_t colours = rec(g::load_rgb4_glue).calls.at(1).line;
    // Same search as in the test without effect samples, but measured from the second colour load,
    // as no second sound is played.
    uint64_t next = 0;
    for (const Call& c : kit.calls())
        if (c.line > colours) {
            next = c.line;
            break;
        }
    EXPECT_EQ(next - colours, 21893u);
}

// Compares the whole recorded sequence, so an extra, missing or swapped call fails. The default
// free memory takes the effect-sample branch. The delay routine calls free_sprite_glue once after
// idling, so a pause shows up in the list as such an entry.
TEST_F(MainRoutine, CallOrder) {
    run();
    const std::vector<uint32_t> want = {
        g::open_library_glue, g::sound_driver_probe, g::open_stub, g::free_sprite_glue, g::load_ui_samples,
        g::free_sprite_glue, g::avail_mem_stub, g::load_effect_samples, g::free_sprite_glue, g::setup_display,
        // close_workbench
        g::open_library_glue, g::free_sprite_glue, g::close_workbench_glue, g::free_sprite_glue, g::close_library_glue,
        g::wait_bovp_glue, g::load_view_glue, g::picture_checksum,
        // first part of the title sequence
        g::wait_bovp_glue, g::free_sprite_glue, g::free_sprite_glue, g::play_ui_sound, g::free_sprite_glue,
        g::save_splash_planes,
        // black colours
        g::wait_bovp_glue, g::load_rgb4_glue,
        // second part
        g::frame_begin_glue, g::select_hud_buffers_44160, g::wait_tof_glue, g::title_step_452d8, g::wait_tof_glue,
        g::frame_end_glue, g::wait_bovp_glue, g::load_rgb4_glue, g::free_sprite_glue,
        // reuse_splash_planes (no title record: no FreeRaster, four planes of the display's own)
        g::alloc_mem_stub, g::alloc_mem_stub, g::alloc_mem_stub, g::alloc_mem_stub, g::display_setup_step,
        g::alloc_mem_stub, g::alloc_mem_stub, g::free_sprite_glue, g::close_library_glue, g::open_stub, g::open_stub,
        g::picture_checksum, g::picture_checksum, g::game_main};
    EXPECT_EQ(kit.sequence(), want);
    // The pictures' file names, palette and header destinations.
    const Recorder& open = rec(g::open_stub);
    ASSERT_EQ(open.calls.size(), 3u);
    EXPECT_EQ(open.calls[0].arg(0), g::title_picture_name);
    EXPECT_EQ(open.calls[1].arg(0), g::second_picture_name);
    EXPECT_EQ(open.calls[2].arg(0), g::third_picture_name);
    EXPECT_EQ(rec(g::open_library_glue).calls[0].arg(0), g::startup_lib_name);
    // OpenLibrary takes the name and the lowest version accepted, here 29.
    EXPECT_EQ(rec(g::open_library_glue).calls[0].arg(1), 29u);
    EXPECT_EQ(rec(g::open_library_glue).calls[1].arg(0), g::workbench_lib_name);
    EXPECT_TRUE(rec(g::error_routine).calls.empty());
}

TEST_F(MainRoutine, FailingTitleCheckSkipsTheSequence) {
    // 0x5EC8 against the planted 0x5EC7.
    title_sum = kTitleSum + 1;
    const uint64_t start = m.line_count;
    run();
    // The pauses alone would take tens of thousands of lines, so a bound of 100 shows that the
    // whole sequence was skipped.
    EXPECT_LT(m.line_count - start, 100u);  // none of the pauses
    EXPECT_TRUE(rec(g::play_ui_sound).calls.empty());
    EXPECT_TRUE(rec(g::play_engine_spool).calls.empty());
    EXPECT_TRUE(rec(g::save_splash_planes).calls.empty());
    EXPECT_TRUE(rec(g::frame_begin_glue).calls.empty());
    // SetUp filled the table with 0x777, so zeros mean that the black colours were still written
    // and the palette was not put back.
    EXPECT_EQ(table(), std::vector<uint16_t>(32, 0));
    EXPECT_EQ(rec(g::game_main).calls.size(), 1u);
}

TEST_F(MainRoutine, FailedLibraryOpenCallsTheErrorRoutineAndGoesOn) {
    // Makes both opens fail, the main routine's and close_workbench's. The error routine's
    // recorder simply returns, so the run carries on to game_main, and a zero handle is not passed
    // to the library close.
    kit.record(g::open_library_glue).results = {0};
    run();
    ASSERT_EQ(rec(g::error_routine).calls.size(), 2u);  // main_'s own and close_workbench's
    EXPECT_EQ(rec(g::error_routine).calls[0].arg(0), 0u);
    EXPECT_EQ(rec(g::error_routine).calls[1].arg(0), 0u);
    EXPECT_TRUE(rec(g::close_library_glue).calls.empty());
    EXPECT_EQ(rec(g::game_main).calls.size(), 1u);
}

// ---- picture-check constants ----

TEST(PictureCheck, ConstantsAreReadFromTheBootCheck) {
    // Each case places code at the boot check and looks up the constant compared with one word.
    // The second loads the word into D1 (0x3239) and compares D1 with 0x4321 (0x0C41), giving
    // 0x4321. The fifth also loads D1 but compares D2 (0x0C42), so the compare does not belong to
    // the word and nothing is found.
    struct Case {
        const char* name;
        std::vector<uint16_t> code;
        uint32_t word;
        int want;  // -1: not found
    } cases[] = {
        {"cmpi.w #k,abs.l", {0x4E71, 0x0C79, 0x1234, KIT_LONG(g::picture_checksums)}, g::picture_checksums, 0x1234},
        {"move.w then cmpi.w", {0x3239, KIT_LONG(0x5A948), 0x0C41, 0x4321, 0x6600, 0x0004}, 0x5A948, 0x4321},
        {"move.w then cmp.w", {0x4E71, 0x4E71, 0x3639, KIT_LONG(0x5A94C), 0xB67C, 0x0BAD}, 0x5A94C, 0x0BAD},
        {"another word's compare", {0x0C79, 0x1234, KIT_LONG(0x5A948)}, g::picture_checksums, -1},
        {"a load into another register",
         {0x3239, KIT_LONG(g::picture_checksums), 0x0C42, 0x4321},
         g::picture_checksums,
         -1},
        {"none", {0x4E71, 0x4E75}, g::picture_checksums, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kit kit;
        // Fills the first 0x40 bytes with NOPs, so that what follows a case's few words is known
        // and holds no compare.
        for (uint32_t a = g::st_boot_check; a < g::st_boot_check + 0x40; a += 2) kit.m.write16(a, 0x4E71);
        uint32_t a = g::st_boot_check;
        for (uint16_t w : c.code) {
            kit.m.write16(a, w);
            a += 2;
        }
        const auto k = native::picture_check_constant(c.word);
        // -1 stands for an empty result and cannot be mistaken for one of the wanted constants.
        EXPECT_EQ(k ? int(*k) : -1, c.want);
        // 0x1111 equals none of the constants above. Where a constant is found the check must
        // therefore fail; where none is found it must pass and write one message to stderr.
        kit.m.write16(c.word, 0x1111);
        const std::string err = kit::stderr_of([&] { EXPECT_EQ(native::picture_check_passes(c.word), c.want < 0); });
        EXPECT_EQ(kit::count_of(err, "no picture check constant"), c.want < 0 ? 1 : 0);
    }
}

// ---- delay ----

TEST(Delay, IdlesMaxOfNAndZeroTimes76Over455Lines) {
    // Values around the rounding: 6 is the smallest count giving a whole line (6 x 76 = 456, over
    // 455 is 1), 455 gives 76, and 0x80000 gives 87573. Zero and negative counts do not idle at
    // all.
    for (int32_t n : {-5, 0, 6, 455, 0x80000}) {
        SCOPED_TRACE(n);
        Kit kit;
        Recorder& sprite = kit.record(g::free_sprite_glue);
        const uint64_t start = kit.m.line_count;
        // -5 travels as 0xFFFFFFFB, so the routine has to take its argument as signed; read as
        // unsigned it would idle for a very long time.
        native::call_c(g::delay, {uint32_t(n)});
        const uint64_t want = n <= 0 ? 0 : uint64_t(n) * 76 / 455;
        ASSERT_EQ(sprite.calls.size(), 1u);
        EXPECT_EQ(sprite.calls[0].arg(0), 0u);
        // The sprite call comes after the idling, so its line marks the end of the delay.
        EXPECT_EQ(sprite.calls[0].line - start, want);
    }
}

// ---- close_workbench and reuse_splash_planes at their own addresses ----

TEST(CloseWorkbench, OpensClosesAndReportsAFailedOpen) {
    // A handle for a successful open, then 0 for a failed one.
    for (uint32_t handle : {0x4444u, 0u}) {
        SCOPED_TRACE(handle);
        Kit kit;
        kit.record(g::open_library_glue).results = {handle};
        for (uint32_t a : {g::free_sprite_glue, g::close_workbench_glue, g::close_library_glue, g::error_routine})
            kit.record(a);
        native::call_c(g::close_workbench);
        // The result is stored even when it is 0.
        EXPECT_EQ(g::get(kit.m, g::workbench_lib), handle);
        std::vector<uint32_t> want = {g::open_library_glue};
        // A failed open adds the error report straight after it and drops the final library close;
        // the Workbench close and the sprite calls around it happen either way.
        if (!handle) want.push_back(g::error_routine);
        for (uint32_t a : {g::free_sprite_glue, g::close_workbench_glue, g::free_sprite_glue}) want.push_back(a);
        if (handle) want.push_back(g::close_library_glue);
        EXPECT_EQ(kit.sequence(), want);
        if (handle) {
            EXPECT_EQ(kit.record(g::close_library_glue).calls[0].arg(0), handle);
        }
    }
}

TEST(ReuseSplashPlanes, HandsTheTitlePlanesToTheFourPlaneBitmap) {
    Kit kit;
    amiga::Machine& m = kit.m;
    const uint32_t rec = kScratch + 0x100, bm4 = kScratch + 0x200;
    g::set(m, g::title_picture, rec);
    m.write16(g::title_header, 320);
    m.write16(g::title_header + 2, 200);
    // A picture record keeps its plane pointers from offset 8, as a bitmap does, which puts the
    // fifth at 8 + 4 x 4 = 24. Here that one is 0x68000.
    for (uint32_t k = 0; k < 5; ++k) m.write32(rec + 8 + 4 * k, 0x60000 + 0x2000 * k);
    g::set(m, g::bitmap4_ptr, bm4);
    Recorder& raster = kit.record(g::free_raster_glue);
    kit.record(g::display_setup_step);
    Recorder& alloc = kit.record(g::alloc_mem_stub);
    alloc.results = {0x68000, 0x69000};
    native::call_c(g::reuse_splash_planes);
    ASSERT_EQ(raster.calls.size(), 1u);
    // The four-plane display has no use for the fifth plane, so only that one is freed, with the
    // width and height from the title's header.
    EXPECT_EQ(raster.calls[0].arg(0), 0x68000u);
    EXPECT_EQ(raster.calls[0].arg(1), 320u);
    EXPECT_EQ(raster.calls[0].arg(2), 200u);
    for (uint32_t k = 0; k < 4; ++k) {
        // The pointers are handed over, not the pixels: the display's plane list and the bitmap
        // must both name the title's first four planes, or drawing and showing would use different
        // memory.
        EXPECT_EQ(m.read32(g::display_planes_2 + 4 * k), 0x60000 + 0x2000 * k);
        EXPECT_EQ(m.read32(bm4 + 8 + 4 * k), 0x60000 + 0x2000 * k);
    }
    ASSERT_EQ(alloc.calls.size(), 2u);
    EXPECT_EQ(alloc.calls[0].arg(0), 8000u);
    // Exec memory flags: 0x10000 asks for cleared memory and 2 for chip memory. The 514-byte block
    // has 1, public memory, in place of chip.
    EXPECT_EQ(alloc.calls[0].arg(1), 0x10002u);
    EXPECT_EQ(alloc.calls[1].arg(0), 514u);
    EXPECT_EQ(alloc.calls[1].arg(1), 0x10001u);
    EXPECT_EQ(g::get(m, g::splash_block), 0x68000u);
    EXPECT_EQ(g::get(m, g::splash_small_block), 0x69000u);
}

TEST(ReuseSplashPlanes, FailedLoadsFreeNothingAndFailedAllocationReports) {
    // The first case tries to get planes for the display and then the block, and both fail, giving
    // two reports. The second has a record, so no planes are allocated and only the block reports;
    // with a zero fifth pointer there is nothing to free.
    struct Case {
        const char* name;
        uint32_t record;
        uint32_t fifth;
        std::vector<uint32_t> errors;
    } cases[] = {
        // The display's own planes and the 8000-byte block; the 514-byte one is not acted on.
        {"no record", 0, 0x68000, {uint32_t(-1000), uint32_t(-1000)}},
        {"no fifth plane", kScratch + 0x100, 0, {uint32_t(-1000)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kit kit;
        g::set(kit.m, g::title_picture, c.record);
        // Guarded because a record of 0 would turn this into a write to address 24, in the
        // processor's vector area.
        if (c.record) kit.m.write32(c.record + 24, c.fifth);
        g::set(kit.m, g::bitmap4_ptr, kScratch + 0x200);
        for (uint32_t k = 0; k < 4; ++k) kit.m.write32(kScratch + 0x208 + 4 * k, 0x50000 + 0x2000 * k);
        Recorder& raster = kit.record(g::free_raster_glue);
        kit.record(g::display_setup_step);
        kit.record(g::alloc_mem_stub).results = {0, 0};
        Recorder& err = kit.record(g::error_routine);
        native::call_c(g::reuse_splash_planes);
        EXPECT_TRUE(raster.calls.empty());
        std::vector<uint32_t> errors;
        // Error codes are kept as unsigned longs, so -1000 is compared in its 32-bit form.
        for (const Call& call : err.calls) errors.push_back(call.arg(0));
        EXPECT_EQ(errors, c.errors);
    }
}

// Without a title record nothing is handed over from low memory. The four-plane display, which
// the display set-up left on planes 0..3 of the five-plane one, gets four cleared chip planes of
// its own (bytes per row x rows each), so the two display buffers are no longer the same memory.
TEST(ReuseSplashPlanes, WithoutATitleRecordTheDisplayGetsPlanesOfItsOwn) {
    struct Case {
        const char* name;
        // A 0 is a refused allocation. The other planes are still asked for, the refusal is
        // reported once, and the 0 ends up in the display's plane list.
        std::vector<uint32_t> allocated;  // the planes obtained, in order
        std::vector<uint32_t> errors;
    } cases[] = {
        {"all obtained", {0x60000, 0x62000, 0x64000, 0x66000}, {}},
        {"one refused", {0x60000, 0, 0x64000, 0x66000}, {uint32_t(-1000)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kit kit;
        amiga::Machine& m = kit.m;
        // As the display set-up leaves them: 320 x 200, the four-plane bitmap on the five-plane
        // one's first four planes.
        g::set(m, g::title_picture, 0);
        g::set(m, g::bitmap5_ptr, g::bitmap5);
        g::set(m, g::bitmap4_ptr, g::bitmap4);
        for (uint32_t bm : {g::bitmap5, g::bitmap4}) {
            m.write16(bm, 40);
            m.write16(bm + 2, 200);
        }
        // Both bitmaps begin on the same four planes. Without that sharing, the later checks could
        // not show that the display was moved away from them.
        for (uint32_t k = 0; k < 5; ++k) {
            m.write32(g::bitmap5 + 8 + 4 * k, 0x50000 + 0x2000 * k);
            if (k < 4) m.write32(g::bitmap4 + 8 + 4 * k, 0x50000 + 0x2000 * k);
            if (k < 4) m.write32(g::display_planes_2 + 4 * k, 0x50000 + 0x2000 * k);
        }
        Recorder& raster = kit.record(g::free_raster_glue);
        kit.record(g::display_setup_step);
        Recorder& err = kit.record(g::error_routine);
        Recorder& alloc = kit.record(g::alloc_mem_stub);
        alloc.results = c.allocated;
        // Pushed after the four planes because results are used in call order: planes first, then
        // the large block, then the small one.
        alloc.results.push_back(0x68000);  // the 8000-byte block
        alloc.results.push_back(0x69000);  // the 514-byte block
        // Taken before the call and compared afterwards. A missing record or a refused plane is
        // address 0, so a write through either would show up here.
        const std::vector<uint8_t> low = kit.bytes(0, 0x400);
        native::call_c(g::reuse_splash_planes);
        EXPECT_TRUE(raster.calls.empty());
        std::vector<uint32_t> errors;
        for (const Call& call : err.calls) errors.push_back(call.arg(0));
        EXPECT_EQ(errors, c.errors);
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(m.read32(g::bitmap4 + 8 + 4 * k), c.allocated[k]) << k;
            EXPECT_EQ(m.read32(g::display_planes_2 + 4 * k), c.allocated[k]) << k;
        }
        // Only the four-plane display moves; the five-plane bitmap must keep all its planes.
        for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(m.read32(g::bitmap5 + 8 + 4 * k), 0x50000 + 0x2000 * k);
        // Four planes and the two blocks. The refused case also makes six calls, so a refusal is
        // neither retried nor cuts the series short.
        ASSERT_EQ(alloc.calls.size(), 6u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(alloc.calls[i].arg(0), 8000u);
            EXPECT_EQ(alloc.calls[i].arg(1), 0x10002u) << "chip, cleared";
        }
        EXPECT_EQ(g::get(m, g::splash_block), 0x68000u);
        EXPECT_EQ(kit.bytes(0, 0x400), low);
    }
}

}  // namespace
