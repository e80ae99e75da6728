// The main-loop natives: the display set-up over the OS emulation, the second buffer and the
// buffer swap with its flashes and palette requests, the text buffers and tables, the game's main
// routine with its colour fade, and the endless main loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "amiga/hle.h"
#include "amiga/host.h"
#include "amiga/machine.h"
#include "native/game.h"
#include "native/main_loop.h"
#include "native/native.h"
#include "tests/fixtures/natives_kit.h"
#include "tests/native/natives_test.h"

namespace {

// ---- setup_display over the OS emulation ----

class Display : public ::testing::Test {
protected:
    // The kit is declared first because members are built in declaration order: m and err below
    // are bound from it, and would refer to an unbuilt object if they came earlier.
    Kit kit;
    amiga::Machine& m = kit.m;
    Recorder& err = kit.record(g::error_routine);
    void SetUp() override {
        kit.put_str(g::graphics_lib_name, "graphics.library");
        kit.record(g::display_setup_step);
        // Greys 0x000 to 0xFFF, repeated in the upper sixteen entries: entry 5 and entry 21 both
        // hold 0x555. Every word fits in twelve bits, so the colour table can later be compared
        // with it word for word.
        for (uint32_t k = 0; k < 32; ++k) m.write16(g::picture_palette + 2 * k, uint16_t(0x111 * (k & 15)));
    }
};

// The two set-up routines run on the same memory, and the order matters: the second-buffer checks
// compare with the lists and the four-plane bitmap that the first call left behind.
TEST_F(Display, BuildsTheViewBitmapsAndTheFirstCopperList) {
    native::call_c(g::setup_display);
    EXPECT_TRUE(err.calls.empty());
    EXPECT_EQ(g::get(m, g::gfx_base), m.hle->bases[amiga::Hle::kGraphics]);
    EXPECT_EQ(m.read32(g::view), g::viewport);
    EXPECT_EQ(g::get(m, g::bitmap5_ptr), g::bitmap5);
    EXPECT_EQ(g::get(m, g::bitmap4_ptr), g::bitmap4);
    // A bitmap row of 40 bytes is 320 pixels at one bit each. The byte at offset 5 of a BitMap is
    // its depth and the plane pointers start at offset 8, so the two bitmaps differ here in having
    // five or four planes.
    EXPECT_EQ(m.read16(g::bitmap5), 40);
    EXPECT_EQ(m.read8(g::bitmap5 + 5), 5);
    EXPECT_EQ(m.read8(g::bitmap4 + 5), 4);
    EXPECT_EQ(m.read32(g::rast_port_1 + 4), g::bitmap5);
    EXPECT_EQ(m.read32(g::rast_port_2 + 4), g::bitmap4);
    EXPECT_EQ(m.read32(g::ras_info + 4), g::bitmap5);
    EXPECT_EQ(m.read32(g::viewport + 36), g::ras_info);
    EXPECT_EQ(m.read16(g::viewport + 24), 320);
    EXPECT_EQ(m.read16(g::viewport + 26), 200);
    // The viewport's vertical offset is a signed word: 0xFFFE is -2, so the picture starts two
    // lines higher.
    EXPECT_EQ(m.read16(g::viewport + 30), 0xFFFE);
    // Planes 0 to 3 are shared: both pointer tables and both bitmaps must name the same memory, or
    // drawing through one would not appear in the other. Plane 4 belongs to the five-plane bitmap.
    for (uint32_t j = 0; j < 5; ++j) {
        const uint32_t p = m.read32(g::bitmap5 + 8 + 4 * j);
        EXPECT_GE(p, natives_kit::kRamInUse) << j;
        if (j < 4) {
            EXPECT_EQ(m.read32(g::display_planes + 4 * j), p);
            EXPECT_EQ(m.read32(g::display_planes_2 + 4 * j), p);
            EXPECT_EQ(m.read32(g::bitmap4 + 8 + 4 * j), p);
        }
    }
    // Entry 4 of the pointer table (4 * 4 = 16 bytes in) is the fifth plane, found in the bitmap
    // at 8 + 16 = 24.
    EXPECT_EQ(m.read32(g::display_planes + 16), m.read32(g::bitmap5 + 24));
    // The ColorMap holds the address of its colour words at offset 4, hence the double read in the
    // loop below. A null map must stop the test here, before that read.
    const uint32_t cm = g::get(m, g::color_map);
    ASSERT_NE(cm, 0u);
    EXPECT_EQ(m.read32(g::viewport + 4), cm);
    for (uint32_t k = 0; k < 32; ++k)
        EXPECT_EQ(m.read16(m.read32(cm + 4) + 2 * k), m.read16(g::picture_palette + 2 * k));
    EXPECT_NE(g::get(m, g::fade_target), 0u);
    // Buffer 0 keeps the lists just built.
    EXPECT_NE(m.read32(g::view + 4), 0u);
    // The saved lists are arrays of longwords indexed by buffer: offset 0 is buffer 0, offset 4 is
    // buffer 1. swap_buffers later puts these pairs back into the view and viewport.
    EXPECT_EQ(m.read32(g::saved_cpr_lists), m.read32(g::view + 4));
    EXPECT_EQ(m.read32(g::saved_dsp_ins), m.read32(g::viewport + 8));
    EXPECT_EQ(kit.record(g::display_setup_step).calls.size(), 1u);

    // The second buffer: new lists over the four-plane bitmap, index 0.
    m.write16(g::buffer_index.addr, 1);
    // The index was set to 1 just before, so the zero found at the end proves that the routine
    // resets it and does not merely leave it alone.
    native::call_c(g::setup_second_buffer);
    EXPECT_EQ(m.read32(g::ras_info + 4), g::bitmap4);
    EXPECT_NE(m.read32(g::saved_cpr_lists + 4), 0u);
    // The second copper list must be a separate one. If both entries named the same list, swapping
    // would keep showing a single buffer.
    EXPECT_NE(m.read32(g::saved_cpr_lists + 4), m.read32(g::saved_cpr_lists));
    EXPECT_EQ(m.read32(g::saved_dsp_ins + 4), m.read32(g::viewport + 8));
    EXPECT_EQ(m.read16(g::buffer_index.addr), 0);
}

TEST_F(Display, FailuresCallTheErrorRoutineAndGoOn) {
    // The library fails to open as well, so the run meets two failures and must still get as far
    // as the plane allocations.
    kit.record(g::open_library_glue).results = {0};
    // Plane 3 is refused.
    int n = 0;
    Recorder& alloc = kit.record(g::alloc_mem_stub);
    alloc.keep_d0 = true;
    // Allocations 0, 1 and 2 succeed, number 3 returns null, and later ones succeed again. The
    // action writes D0 itself, so the recorder is told to keep it as the result.
    alloc.action = [&](const Call& c) { m.cpu.d[0] = n++ == 3 ? 0 : m.alloc(c.arg(0), true); };
    native::call_c(g::setup_display);
    // Two reports, in the order of the failures: 1 for the library, then -1000 for the plane. The
    // refused plane's table entry stays null, and set-up returns normally.
    ASSERT_EQ(err.calls.size(), 2u);
    EXPECT_EQ(err.calls[0].arg(0), 1u);
    EXPECT_EQ(err.calls[1].arg(0), uint32_t(-1000));
    EXPECT_EQ(m.read32(g::display_planes + 12), 0u);
}

// ---- swap_buffers ----

class Swap : public ::testing::Test {
protected:
    Kit kit;
    amiga::Machine& m = kit.m;
    static constexpr uint32_t kFade = kScratch + 0x100;
    void SetUp() override {
        for (uint32_t a : {g::wait_bovp_glue, g::load_view_glue, g::wait_tof_glue, g::load_rgb4_glue}) kit.record(a);
        // The list addresses are only markers. The routines that would follow them are recorded,
        // so the tests need only tell the A pair from the B pair.
        m.write32(g::saved_cpr_lists, 0x1000A);
        m.write32(g::saved_cpr_lists + 4, 0x1000B);
        m.write32(g::saved_dsp_ins, 0x2000A);
        m.write32(g::saved_dsp_ins + 4, 0x2000B);
        g::set(m, g::fade_target, kFade);
    }
    // Argument 1 of LoadRGB4 is the colour table, so this gives the palettes loaded, in call
    // order, over the whole test and not just since the last swap.
    std::vector<uint32_t> colours_loaded() {
        std::vector<uint32_t> out;
        for (const Call& c : kit.record(g::load_rgb4_glue).calls) out.push_back(c.arg(1));
        return out;
    }
};

// The index names the pair that the next swap will show. From 0 the first swap installs the A pair
// and sets the index to 1; the second installs the B pair and returns it to 0.
TEST_F(Swap, AlternatesTheCopperListPairs) {
    native::call_c(g::swap_buffers);
    EXPECT_EQ(m.read32(g::view + 4), 0x1000Au);
    EXPECT_EQ(m.read32(g::viewport + 8), 0x2000Au);
    EXPECT_EQ(m.read16(g::buffer_index.addr), 1);
    native::call_c(g::swap_buffers);
    EXPECT_EQ(m.read32(g::view + 4), 0x1000Bu);
    EXPECT_EQ(m.read32(g::viewport + 8), 0x2000Bu);
    EXPECT_EQ(m.read16(g::buffer_index.addr), 0);
    // Each swap waits for the beam before it loads the view, and with no flash or palette request
    // pending it does nothing more.
    EXPECT_EQ(kit.sequence(),
              (std::vector<uint32_t>{g::wait_bovp_glue, g::load_view_glue, g::wait_bovp_glue, g::load_view_glue}));
    EXPECT_EQ(kit.record(g::load_view_glue).calls[0].arg(0), g::view);
}

// Each flash loads the flash palette and then the fade target, so a flash always ends on the
// normal colours. The count runs down to 0, while the palette request keeps its 3 for a later
// swap.
TEST_F(Swap, FlashesThenSkipsThePaletteRequest) {
    g::set(m, g::flash_count, 2);
    g::set(m, g::palette_request, 3);
    native::call_c(g::swap_buffers);
    EXPECT_EQ(colours_loaded(), (std::vector<uint32_t>{g::flash_palette, kFade, g::flash_palette, kFade}));
    EXPECT_EQ(g::get(m, g::flash_count), 0);
    EXPECT_EQ(g::get(m, g::palette_request), 3);
    EXPECT_EQ(kit.record(g::wait_tof_glue).calls.size(), 1u);
    // Two waits come with any nonzero count, as the negative case below shows; the other eight
    // belong to the two flashes.
    EXPECT_EQ(kit.record(g::wait_bovp_glue).calls.size(), 1u + 1u + 8u);
}

// 0xFE is -2 as a signed byte. Being nonzero it takes the flash path, so the palette request is
// held back, but the loop runs no times and the count is left as it was.
TEST_F(Swap, NegativeFlashCountWaitsButLoadsNothing) {
    m.write8(g::flash_count.addr, 0xFE);
    g::set(m, g::palette_request, 3);
    native::call_c(g::swap_buffers);
    EXPECT_TRUE(colours_loaded().empty());
    EXPECT_EQ(m.read8(g::flash_count.addr), 0xFE);
    EXPECT_EQ(g::get(m, g::palette_request), 3);
    EXPECT_EQ(kit.record(g::wait_tof_glue).calls.size(), 1u);
    EXPECT_EQ(kit.record(g::wait_bovp_glue).calls.size(), 2u);
}

TEST_F(Swap, PaletteRequestLoadsTheFadeTargetUnlessTheHorizonBitIsSet) {
    g::set(m, g::palette_request, 2);
    native::call_c(g::swap_buffers);
    EXPECT_EQ(colours_loaded(), (std::vector<uint32_t>{kFade}));
    EXPECT_EQ(g::get(m, g::palette_request), 1);

    // With the bit set, a request is still counted down but loads nothing: 2 goes to 1, then 0,
    // and the third swap leaves it at 0 instead of wrapping. The single load seen afterwards is
    // the one from the first swap.
    m.write16(g::simple_horizon_word, 0x0100);
    g::set(m, g::palette_request, 2);
    native::call_c(g::swap_buffers);
    native::call_c(g::swap_buffers);
    native::call_c(g::swap_buffers);
    EXPECT_EQ(colours_loaded().size(), 1u);
    EXPECT_EQ(g::get(m, g::palette_request), 0);
}

// ---- text buffers and tables ----

TEST(TextBuffers, SizesFollowTheFreeMemory) {
    // n is the free memory divided by 32, rounded down: 200000 gives 6250. It stops growing at
    // 7812, which 250000 already reaches, and never falls to 0: 31 bytes still give 1.
    struct Case {
        uint32_t free;
        uint32_t n;
    } cases[] = {{200000, 6250}, {250000, 7812}, {4000000, 7812}, {31, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.free);
        Kit kit;
        kit.record(g::avail_mem_stub).results = {c.free};
        Recorder& alloc = kit.spy(g::alloc_mem_stub);
        EXPECT_EQ(native::call_c(g::alloc_text_buffers), 1u);
        ASSERT_EQ(alloc.calls.size(), 2u);
        EXPECT_EQ(kit.record(g::avail_mem_stub).calls[0].arg(0), 0x10001u);
        // Both buffers have room for two entries more than n, the first with one byte per entry
        // and the second with four. For n = 6250 that is 6252 and 25008 bytes. The flags 0x10001
        // ask for public, cleared memory.
        EXPECT_EQ(alloc.calls[0].arg(0), c.n + 2);
        EXPECT_EQ(alloc.calls[1].arg(0), 4 * (c.n + 2));
        EXPECT_EQ(alloc.calls[1].arg(1), 0x10001u);
        EXPECT_EQ(g::get(kit.m, g::text_length), c.n);
        EXPECT_NE(g::get(kit.m, g::text_buffer_1), 0u);
        EXPECT_NE(g::get(kit.m, g::text_buffer_2), 0u);
    }
}

TEST(TextBuffers, AFailedAllocationClearsBothPointers) {
    for (int failing : {0, 1}) {
        SCOPED_TRACE(failing);
        Kit kit;
        g::set(kit.m, g::text_length, 0x5555);
        kit.record(g::avail_mem_stub).results = {200000};
        kit.record(g::alloc_mem_stub).results =
            failing == 0 ? std::vector<uint32_t>{0} : std::vector<uint32_t>{0x61000, 0};
        Recorder& free_mem = kit.record(g::free_mem_stub);
        EXPECT_EQ(native::call_c(g::alloc_text_buffers), 0u);
        EXPECT_EQ(g::get(kit.m, g::text_buffer_1), 0u);
        EXPECT_EQ(g::get(kit.m, g::text_buffer_2), 0u);
        // The length is stored between the two allocations: if the first fails the old 0x5555
        // survives, and if the second fails 6250 is already there. A caller must therefore go by
        // the pointers or the return value, not by the length.
        EXPECT_EQ(g::get(kit.m, g::text_length), failing == 0 ? 0x5555u : 6250u);
        EXPECT_TRUE(free_mem.calls.empty());  // a block obtained stays allocated
    }
}

TEST(TextTables, ReadsBothFilesOrCreatesAMissingOneEmpty) {
    Kit kit;
    amiga::Machine& m = kit.m;
    kit.put_str(g::text_file_1_name, "text1");
    kit.put_str(g::text_file_1_new_name, "text1.new");
    kit.put_str(g::text_file_2_name, "text2");
    kit.put_str(g::text_file_2_new_name, "text2.new");
    kit.put_file("text2", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'});
    kit.record(g::avail_mem_stub).results = {200000};
    ASSERT_EQ(native::call_c(g::alloc_text_buffers), 1u);
    // A marker value: the read position may change only when the first file is actually read.
    g::set(m, g::text_read_pos, 0x7777);
    Recorder& close = kit.spy(g::close_stub);
    native::call_c(g::load_text_tables);
    // text1 is missing: created empty under its second name, buffer 1 untouched.
    EXPECT_TRUE(std::filesystem::exists(kit.save_dir().file("text1.new")));
    EXPECT_EQ(std::filesystem::file_size(kit.save_dir().file("text1.new")), 0u);
    // The buffer was allocated cleared, so zeros here mean that nothing was read into it.
    EXPECT_EQ(kit.bytes(g::get(m, g::text_buffer_1), 4), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(g::get(m, g::text_read_pos), 0x7777u);
    // text2 is read up to 4n bytes.
    EXPECT_EQ(kit.bytes(g::get(m, g::text_buffer_2), 9),
              (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'}));
    EXPECT_FALSE(std::filesystem::exists(kit.save_dir().file("text2.new")));
    // One close for the file just created and one for text2; no handle may stay open in the
    // emulation.
    EXPECT_EQ(close.calls.size(), 2u);
    EXPECT_TRUE(m.hle->files.empty());

    kit.put_file("text1", {'x', 'y'});
    native::call_c(g::load_text_tables);
    // The third byte is still 0: a short file fills only its own length and leaves the rest of the
    // buffer as it was.
    EXPECT_EQ(kit.bytes(g::get(m, g::text_buffer_1), 3), (std::vector<uint8_t>{'x', 'y', 0}));
    EXPECT_EQ(g::get(m, g::text_read_pos), g::get(m, g::text_buffer_1));
}

TEST(FreeAllSprites, FreesSpritesZeroToSeven) {
    Kit kit;
    Recorder& r = kit.record(g::free_sprite_glue);
    native::call_c(g::free_all_sprites);
    // The Amiga has eight hardware sprites, numbered 0 to 7. The count is asserted first because
    // the loop indexes the recorded calls.
    ASSERT_EQ(r.calls.size(), 8u);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(r.calls[i].arg(0), i);
}

// ---- game_main and the main loop ----

class GameMain : public ::testing::Test {
protected:
    Kit kit;
    amiga::Machine& m = kit.m;
    static constexpr uint32_t kColourMap = kScratch + 0x100;
    static constexpr uint32_t kTable = kScratch + 0x200;
    // The colour table at every LoadRGB4, in order.
    std::vector<std::vector<uint16_t>> shown;

    // The calls that game_main makes outside the routines under test are recorded, so start-up
    // runs without a display or files, and the order of the calls can be checked.
    void SetUp() override {
        for (uint32_t a :
             {g::free_picture_fifth_planes, g::setup_cockpit_planes, g::free_sprite_glue, g::init_game, g::delay,
              g::wait_bovp_glue, g::make_vport_glue, g::mrg_cop_glue, g::free_mem_stub, g::select_hud_buffers_44160,
              g::frame_begin_glue, g::frame_end_glue, g::load_view_glue, g::open_stub, g::read_stub, g::close_stub})
            kit.record(a);
        // Results are handed out in call order: the first two become free_chip_1 and free_chip_2.
        // Likewise the first two allocations below become the start-up block and the pilot log.
        kit.record(g::avail_mem_stub).results = {123456, 654321, 200000};
        kit.record(g::alloc_mem_stub).results = {0x61000, 0x62000, 0x63000, 0x64000};
        kit.record(g::open_stub).results = {0};
        // The 32 words are copied at the moment of the call. Keeping only the pointer would show
        // what the memory held at the end, not the steps of the fade.
        kit.record(g::load_rgb4_glue).action = [this](const Call& c) {
            std::vector<uint16_t> t;
            for (uint32_t k = 0; k < 32; ++k) t.push_back(m.read16(c.arg(1) + 2 * k));
            shown.push_back(t);
        };
        g::set(m, g::color_map, kColourMap);
        m.write32(kColourMap + 4, kTable);
        // Three starting colours for the fade: one with a component that reaches zero early, one
        // with a stray top nibble, and full white, which takes the longest to go black.
        m.write16(kTable, 0x0F10);
        m.write16(kTable + 2, 0x8123);
        m.write16(kTable + 4, 0x0FFF);
    }
    std::vector<uint32_t> delays() {
        std::vector<uint32_t> out;
        for (const Call& c : kit.record(g::delay).calls) out.push_back(c.arg(0));
        return out;
    }
};

TEST_F(GameMain, StartsUpFadesToBlackAndEntersTheMainLoop) {
    // clang-format off
    Recorder& frame = kit.quit_on(g::game_frame, 10);
    // This flag brings in the long pause of 0x80000 at start-up; the next test leaves it clear and
    // sees the fade's 2560 first.
    g::set(m, g::sample_flags, 0x80);
    // The main loop never returns, so an exception from the recorded frame is the only way out of
    // game_main here.
    EXPECT_THROW(native::call_c(g::game_main), amiga::QuitRequested);
    EXPECT_TRUE(m.in_main_loop);
    EXPECT_EQ(frame.calls.size(), 10u);
    EXPECT_EQ(g::get(m, g::free_chip_1), 123456u);
    EXPECT_EQ(g::get(m, g::free_chip_2), 654321u);
    EXPECT_EQ(g::get(m, g::startup_block), 0x61000u);
    EXPECT_EQ(g::get(m, g::pilot_log), 0x62000u);
    const Recorder& alloc = kit.record(g::alloc_mem_stub);
    EXPECT_EQ(alloc.calls[0].arg(0), 7000u);
    EXPECT_EQ(alloc.calls[0].arg(1), 1u);
    EXPECT_EQ(alloc.calls[1].arg(0), 78u);
    EXPECT_EQ(alloc.calls[1].arg(1), 0x10001u);
    // The first calls, in order.
    const std::vector<uint32_t> seq = kit.sequence();
    // The order matters: free memory is measured and the 7000-byte block taken before init_game,
    // while the pilot log and the second measurement come after it.
    const std::vector<uint32_t> head = {g::free_picture_fifth_planes, g::setup_cockpit_planes, g::free_sprite_glue,
                                        g::free_sprite_glue, g::free_sprite_glue, g::free_sprite_glue,
                                        g::free_sprite_glue, g::free_sprite_glue, g::free_sprite_glue,
                                        g::free_sprite_glue, g::avail_mem_stub, g::alloc_mem_stub, g::init_game,
                                        g::alloc_mem_stub, g::avail_mem_stub};
    // Guards the range built below, which would run past the end of a shorter sequence.
    ASSERT_GE(seq.size(), head.size());
    EXPECT_EQ(std::vector<uint32_t>(seq.begin(), seq.begin() + long(head.size())), head);
    // Sixteen fade steps of 2560 each, after the long start-up pause; then the last pause.
    std::vector<uint32_t> want = {0x80000};
    for (int i = 0; i < 16; ++i) want.push_back(2560);
    want.push_back(100000);
    EXPECT_EQ(delays(), want);
    ASSERT_EQ(shown.size(), 16u);
    // Each step lowers every colour component by one, stopping at 0, and drops the top nibble:
    // 0x0F10 becomes 0x0E00 and 0x8123 becomes 0x0012. White is black after fifteen steps, so the
    // sixteenth table is all zero.
    EXPECT_EQ(shown[0][0], 0x0E00);
    EXPECT_EQ(shown[0][1], 0x0012);
    EXPECT_EQ(shown[0][2], 0x0EEE);
    EXPECT_EQ(shown[15], std::vector<uint16_t>(32, 0));
    // The 7000-byte block is given back.
    ASSERT_EQ(kit.record(g::free_mem_stub).calls.size(), 1u);
    EXPECT_EQ(kit.record(g::free_mem_stub).calls[0].arg(0), 0x61000u);
    // FreeMem needs the size that was allocated, so the 7000 here must match the one passed to
    // AllocMem.
    EXPECT_EQ(kit.record(g::free_mem_stub).calls[0].arg(1), 7000u);
    // clang-format on
}

TEST_F(GameMain, EachPassRunsTheFrameBetweenItsBracketsAndSwaps) {
    kit.quit_on(g::game_frame, 3);
    EXPECT_THROW(native::call_c(g::game_main), amiga::QuitRequested);
    // No effect samples: no long pause.
    EXPECT_EQ(delays().front(), 2560u);
    std::vector<uint32_t> seq = kit.sequence();
    // From the first pass on: hud buffers, frame bracket, frame, bracket end, the swap's wait and view.
    size_t first = 0;
    while (seq[first] != g::select_hud_buffers_44160) ++first;
    // The swap comes after the closing bracket, so a picture is shown only once its frame is
    // finished.
    const std::vector<uint32_t> pass = {g::select_hud_buffers_44160, g::frame_begin_glue, g::game_frame,
                                        g::frame_end_glue,           g::wait_bovp_glue,   g::load_view_glue};
    std::vector<uint32_t> want;
    for (int i = 0; i < 2; ++i) want.insert(want.end(), pass.begin(), pass.end());
    // The third pass is cut off inside game_frame, so it contributes only its first three calls
    // and no swap.
    want.insert(want.end(), pass.begin(), pass.begin() + 3);
    EXPECT_EQ(std::vector<uint32_t>(seq.begin() + long(first), seq.end()), want);
    EXPECT_EQ(m.read16(g::buffer_index.addr), 0);  // two swaps
}

TEST_F(GameMain, SaveRequestsAreCarriedOutAtTheTopOfAPass) {
    kit.record(g::game_frame).action = [this](const Call&) {
        // The request is made inside the first frame, so it waits until the second pass begins.
        // Quitting in the third frame leaves one full pass after it.
        if (kit.record(g::game_frame).calls.size() == 1) m.save_request = kit.save_dir().file("slot.state");
        if (kit.record(g::game_frame).calls.size() == 3) throw amiga::QuitRequested{};
    };
    testing::internal::CaptureStderr();
    EXPECT_THROW(native::call_c(g::game_main), amiga::QuitRequested);
    testing::internal::GetCapturedStderr();
    // The request is cleared once carried out; otherwise every later pass would save again.
    EXPECT_TRUE(m.save_request.empty());
    EXPECT_TRUE(std::filesystem::exists(kit.save_dir().file("slot.state")));
}

TEST_F(GameMain, ResumeRunsTheMainLoopAgain) {
    kit.quit_on(g::game_frame, 2);
    // Cleared first, so that the check below shows resume_main_loop setting it.
    m.in_main_loop = false;
    EXPECT_THROW(native::resume_main_loop(), amiga::QuitRequested);
    EXPECT_TRUE(m.in_main_loop);
    EXPECT_EQ(kit.record(g::game_frame).calls.size(), 2u);
}

TEST_F(GameMain, TheRunLoopResumesTheMainLoopAfterALoadItCarriedOut) {
    // A load handed to the run loop at the first picture; the game's code never runs the loop
    // (the host would end the run at its third picture).
    struct LoadAtFirstPicture : amiga::Host {
        void frame(const uint32_t*) override {
            // Throws from inside the run loop, as a host does when the player asks for a load. The
            // third picture is a safety stop, so that a run which fails to resume ends instead of
            // hanging.
            if (++pictures == 1) throw amiga::LoadRequested{};
            if (pictures == 3) throw amiga::QuitRequested{};
        }
        void audio(const int16_t*, unsigned) override {}
        int pictures = 0;
    } host;
    kit.quit_on(g::game_frame, 2);
    m.host = &host;
    m.in_main_loop = false;
    constexpr uint32_t kIdle = kScratch + 0x300;
    // A branch to itself: the processor stays busy without reaching any game code, so only the
    // host's pictures can move the run on.
    m.write16(kIdle, 0x60FE);  // bra.s *
    m.cpu.pc = kIdle;
    m.cpu.stopped = false;
    // Here the quit raised by the second frame is caught by run, which returns 0, unlike the
    // direct calls above where the exception reaches the test.
    EXPECT_EQ(m.run(), 0);
    // One picture means the load led straight into the main loop, and the safety stop was not what
    // ended the run.
    EXPECT_EQ(host.pictures, 1);
    EXPECT_TRUE(m.in_main_loop);
    EXPECT_EQ(kit.record(g::game_frame).calls.size(), 2u);
}

}  // namespace
