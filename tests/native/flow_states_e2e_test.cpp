// The state machine end to end through run_game_state, frame by frame: from the start-up check
// over the log-disk report and the first-entry text to the menu; mission 3 through its briefing
// and pre-flight sequence into flight; a completed mission counted and saved into the log file
// of the save folder; the way back to the menu; and the next start of mission 3 taking the spawn
// run of the pilot's new progress level. Between frames the test plays the game's own text, fade
// and key code; recorders stand in for the game's other routines.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "native/game.h"
#include "native/native.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/natives_kit.h"

namespace {

using natives_kit::Kit;
namespace g = native::game;

constexpr uint32_t kRecord = natives_kit::kScratch;
constexpr uint32_t kFade = natives_kit::kScratch + 0x100;
const char* const kLogName = "pilots.cfg";

const uint32_t kGameRoutines[] = {
    // clang-format off
    g::screen_step_4492a, g::menu_entry_2d1e6, g::show_flight_log_393f6, g::mission2_setup_3dc7c,
    g::mission125_setup_3dc86, g::briefing_3db54, g::aircraft_reset_2d560, g::view_reset_2e662, g::play_sample,
    g::turbine_sound, g::engine_sound_b, g::afterburner_sound, g::play_ui_sound, g::delay, g::flight_reset_2d526,
    g::routine_36b88, g::flight_go_47d84, g::scene_update, g::sound_channel_6529c, g::xform_2d452, g::setup_first_39398,
    g::setup_125_3d0b2, g::spawn_object_3d2ea,
    // clang-format on
};

class Walk : public testing::Test {
protected:
    Walk() {
        for (uint32_t a : kGameRoutines) kit.record(a);
        kit.record(g::flight_message_395dc).results = {0xFFFFFFFFu};
        kit.put_str(natives_kit::kScratch + 0x200, "timer.device");
        native::call_c(g::open_device_glue, {natives_kit::kScratch + 0x200, 1, g::timer_request, 0});
        kit.put_str(g::log_disk_name, "df0:");
        kit.put_str(g::log_create_name, kLogName);
        kit.put_str(g::log_read_name, kLogName);
        kit.put_str(g::log_rewrite_name, kLogName);
        g::set(m, g::pilot_log, kRecord);
        g::set(m, g::fade_target, kFade);
        m.write16(g::request3_countdown.addr, 2);
        m.write8(g::request_delay.addr, 0xFF);
        // Mission 3's briefing items.
        m.write16(g::mission_message_offsets, 0);
        for (uint32_t i = 0; i < 5; ++i) m.write16(g::mission_message_ids + 2 * i, uint16_t(0x300 + i));
        // Mission 3 (entry 2), variant 0: a spawn list with one run per progress level.
        const uint32_t list = g::mission_table + 0x100;
        m.write16(g::mission_table + 24, 0x100);
        m.write16(g::mission_table + 26, 4);
        const uint16_t level_offsets[4] = {8, 28, 48, 78};
        for (uint32_t k = 0; k < 4; ++k) m.write16(list + 2 * k, level_offsets[k]);
        // level 0: one record; 1: one; 2: two; 3: one. Each run ends with a word with bit 15 set.
        const uint32_t runs[4][3] = {{1, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 0, 0}};
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t at = list + level_offsets[k];
            for (uint32_t r = 0; r < runs[k][0]; ++r, at += 10) m.write16(at, uint16_t(0x100 * k + r));
            m.write16(at, 0x8000);
        }
        level_runs = {{list + 8}, {list + 28}, {list + 48, list + 58}, {list + 78}};
        g::set(m, g::current_state, g::st_boot_check);
        // A clock that has run for a while: the flight's start time is a non-zero second.
        m.idle_lines(15720 * 2);
    }

    // One frame of the game's part, then the state dispatch.
    void frame() {
        g::set(m, g::fade_level, g::get(m, g::fade_level_target));
        if (g::get(m, g::text_status) >= 0) m.write8(g::text_status.addr, 0x80);
        g::set(m, g::briefing_done, 0);
        const uint32_t state = g::get(m, g::current_state);
        if (g::get(m, g::aim_gradual) == 2) g::set(m, g::aim_gradual, 3);
        if (state == g::st_22ac8) g::set(m, g::aim_gradual, 4);
        if (state == g::st_235d0) g::set(m, g::key_byte, 1);
        native::call_c(g::run_game_state);
        const uint32_t next = g::get(m, g::current_state);
        if (path.empty() || path.back() != next) path.push_back(next);
    }
    bool until(uint32_t state, int max_frames = 400) {
        for (int i = 0; i < max_frames; ++i) {
            frame();
            if (g::get(m, g::current_state) == state) return true;
        }
        return false;
    }
    std::vector<uint32_t> spawned() {
        std::vector<uint32_t> out;
        for (const auto& c : kit.record(g::spawn_object_3d2ea).calls) out.push_back(c.regs.a[2]);
        return out;
    }
    std::vector<uint8_t> log_file() const {
        return fixtures::read_bytes(kit.save_dir().file(kLogName)).value_or(std::vector<uint8_t>{});
    }

    Kit kit;
    amiga::Machine& m = kit.m;
    std::vector<uint32_t> path;
    std::vector<std::vector<uint32_t>> level_runs;
};

TEST_F(Walk, FromTheStartUpCheckThroughAMissionAndBack) {
    // Start-up check, first screens, log-disk report, first-entry text, menu.
    ASSERT_TRUE(until(g::st_mission_menu_wait));
    EXPECT_EQ(path, (std::vector<uint32_t>{g::st_2359e, g::st_235d0, g::st_2362a, g::st_23712, g::st_237f2, g::st_23826,
                                           g::st_23890, g::st_mission_menu, g::st_mission_menu_wait}));
    EXPECT_EQ(m.read16(g::log_disk_status), 0);
    EXPECT_EQ(m.read16(kRecord + 4), 1) << "the log was entered once";
    EXPECT_EQ(log_file(), std::vector<uint8_t>(78, 0)) << "a new log file from the cleared record";
    EXPECT_EQ(kit.record(g::play_ui_sound).calls.size(), 2u) << "the start-up and menu sounds";

    // Mission 3: briefing and pre-flight sequence into flight.
    path.clear();
    g::set(m, g::current_mission, 3);
    ASSERT_TRUE(until(g::st_22f06));
    EXPECT_EQ(path,
              (std::vector<uint32_t>{g::st_22026, g::st_2253c, g::st_22570, g::st_225b0, g::st_2261a, g::st_226fe,
                                     g::st_2274c, g::st_2277e, g::st_227a4, g::st_227d0, g::st_228e2, g::st_22a58,
                                     g::st_22a9a, g::st_22ac8, g::st_22b04, g::st_22b7c, g::st_22c0a, g::st_22c3e,
                                     g::st_22c76, g::st_22d60, g::st_22dc0, g::st_22e56, g::st_22ee2, g::st_22f06}));
    EXPECT_EQ(spawned(), level_runs[0]);
    EXPECT_EQ(m.read16(kRecord + 54), 1) << "the briefing counter";
    EXPECT_NE(g::get(m, g::flight_start), 0u);
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(g::get(m, g::current_state), g::st_22f06) << "the flight goes on";

    // The mission is completed: the result counts it and saves the log.
    path.clear();
    g::set(m, g::mission_outcome, 0xFC);
    g::set(m, g::state_request, 3);
    ASSERT_TRUE(until(g::st_22f06, 10));
    EXPECT_EQ(path, (std::vector<uint32_t>{g::st_231d0, g::st_231fc, g::st_22f06}));
    EXPECT_EQ(m.read16(g::message_slots), 84);
    const std::vector<uint8_t> saved = log_file();
    ASSERT_EQ(saved.size(), 78u);
    EXPECT_EQ(saved[18 + 3], 1) << "mission 3 completed once";
    EXPECT_EQ(saved[6], 3);
    EXPECT_EQ((saved[56] << 8) | saved[57], 1);
    EXPECT_EQ((saved[4] << 8) | saved[5], 1);
    EXPECT_EQ(g::get(m, g::pilot_log_changed), 0);

    // The result text is shown, then the player leaves the flight.
    g::set(m, g::text_flag_5aabb, 1);
    frame();
    EXPECT_EQ(g::get(m, g::mission_outcome), 4);
    path.clear();
    const size_t menu_entries = kit.record(g::menu_entry_2d1e6).calls.size();
    g::set(m, g::state_request, 255);
    ASSERT_TRUE(until(g::st_mission_menu_wait, 10));
    // The dispatch enters st_restart in the frame it takes the request.
    EXPECT_EQ(path, (std::vector<uint32_t>{g::st_mission_menu, g::st_mission_menu_wait}));
    EXPECT_EQ(kit.record(g::menu_entry_2d1e6).calls.size(), menu_entries + 1);
    EXPECT_EQ(g::get(m, g::current_mission), 0);

    // Mission 3 again with progress 2 takes that level's run.
    m.write8(kRecord + 18 + 3, 2);
    kit.record(g::spawn_object_3d2ea).calls.clear();
    g::set(m, g::current_mission, 3);
    ASSERT_TRUE(until(g::st_2253c));
    EXPECT_EQ(spawned(), level_runs[2]);
}

}  // namespace
