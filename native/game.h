#pragma once
// The game's memory as the natives see it: every variable, table, buffer and routine address a
// native or its tests use, named once. The executable is loaded at $20000, so these are fixed
// 68000 addresses (24-bit, big-endian data). Grouped by the area of the game that owns them;
// names shared by several areas sit in the first group.
#include <cstdint>
#include <type_traits>

namespace native::game {

// A variable the game reads and writes at one width with one sign: natives reach it through
// their register file's `get` and `set` (native/access.h), tools holding the bus through the two
// functions below, so its width and sign are written once, here. `addr` is its address, for
// tables and address registers.
template <class T>
struct Var {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 4 && sizeof(T) != 3,
                  "game variables are bytes, words or longs");
    uint32_t addr;
};

template <class Bus, class T>
T get(Bus& bus, Var<T> var) {
    if constexpr (sizeof(T) == 1) return T(bus.read8(var.addr));
    else if constexpr (sizeof(T) == 2) return T(bus.read16(var.addr));
    else return T(bus.read32(var.addr));
}
template <class Bus, class T>
void set(Bus& bus, Var<T> var, std::type_identity_t<T> value) {
    if constexpr (sizeof(T) == 1) bus.write8(var.addr, uint8_t(value));
    else if constexpr (sizeof(T) == 2) bus.write16(var.addr, uint16_t(value));
    else bus.write32(var.addr, uint32_t(value));
}

// ---- shared across areas ---------------------------------------------------------------------

constexpr uint32_t load_base = 0x20000;           // where the boot lays out the executable's first hunk
constexpr Var<uint32_t> current_state{0x2A6D4};   // long: address of the state routine to run
constexpr Var<int16_t> state_countdown{0x5ADCE};  // signed word, counted down before each state call
constexpr uint32_t message_slots = 0x5AA42;
constexpr Var<int8_t> current_mission{0x5AB9E};  // signed byte
constexpr Var<int16_t> frame_word{0x5ABD2};      // signed word: the game's frame count
constexpr Var<uint8_t> in_flight_flag{0x5AA8D};  // byte
constexpr Var<uint16_t> step_marker{0x5ADCC};    // word
constexpr Var<uint16_t> game_error{0x5AC96};     // word: error code of the game's fatal stop
constexpr uint32_t object_table = 0x5B47C;       // 16 ObjectRecords of 512 bytes, object 0 the player
constexpr uint32_t object_record_size = 512;
constexpr uint32_t effect_slots = 0x5AF6A;  // 10 EffectSlots of 128 bytes
constexpr uint32_t polygon_buffer = 0x61284;
constexpr uint32_t line_buffer = 0x61886;
constexpr uint32_t view_matrix = 0x5AED0;
constexpr uint32_t draw_state = 0x5A9DE;
constexpr uint32_t camera_pos = 0x5AD5A;  // three longs x, y, z

constexpr uint32_t polygon_38c0c = 0x38C0C;
constexpr uint32_t line_43a56 = 0x43A56;
constexpr uint32_t spawn_object_3d2ea = 0x3D2EA;
constexpr uint32_t error_wait_2f216 = 0x2F216;  // the game's wait routine of its fatal stop

// ---- start-up, main loop, display buffers, devices -------------------------------------------

// glue routines, the frame routine, device requests and ports
constexpr uint32_t find_task_glue = 0x6910C;
constexpr uint32_t get_msg_glue = 0x691A0;
constexpr uint32_t do_io_glue = 0x69210;
constexpr uint32_t send_io_glue = 0x69224;
constexpr uint32_t free_sprite_glue = 0x69528;  // the game calls it with a sprite number 0..7
constexpr uint32_t game_frame = 0x2112C;
constexpr Var<int16_t> buffer_index{0x5A964};       // signed word 0/1
constexpr Var<uint32_t> keyboard_request{0x2A558};  // long: address of the keyboard read request
constexpr Var<uint32_t> keyboard_port{0x2A580};     // long
constexpr Var<uint32_t> keyboard_event{0x2D074};    // long: address of the keyboard event buffer
constexpr Var<uint32_t> gameport_request{0x2D096};  // long
constexpr Var<uint32_t> gameport_port{0x2D0B4};     // long
constexpr Var<uint32_t> gameport_event{0x2D092};    // long: address of the gameport event buffer

// The game's OS glue routines: 68000 code that moves its stack arguments into the library call's
// registers. The named ones, then the rest by the call they make.
constexpr uint32_t open_stub = 0x68F44;   // Open(name, mode): handle, 0 on failure
constexpr uint32_t close_stub = 0x68F60;  // Close(handle)
constexpr uint32_t read_stub = 0x68F74;   // Read(handle, buffer, length)
constexpr uint32_t write_stub = 0x68F90;  // Write(handle, buffer, length)
constexpr uint32_t seek_glue = 0x68FCC;   // Seek(handle, offset, mode): the old position
constexpr uint32_t add_int_server_glue = 0x69098;
constexpr uint32_t rem_int_server_glue = 0x690B0;
constexpr uint32_t alloc_mem_stub = 0x690C8;  // AllocMem(size, flags)
constexpr uint32_t free_mem_stub = 0x690E0;   // FreeMem(block, size)
constexpr uint32_t avail_mem_stub = 0x690F8;  // AvailMem(flags)
constexpr uint32_t alloc_signal_glue = 0x69150;
constexpr uint32_t wait_port_glue = 0x691B4;
constexpr uint32_t close_library_glue = 0x691C8;
constexpr uint32_t open_device_glue = 0x691DC;
constexpr uint32_t open_library_glue = 0x69238;  // (name, version)
constexpr uint32_t new_list_glue = 0x69260;
constexpr uint32_t create_port_glue = 0x6927C;
constexpr uint32_t delete_port_glue = 0x69324;
constexpr uint32_t create_std_io_glue = 0x6937C;
constexpr uint32_t delete_std_io_glue = 0x69394;
constexpr uint32_t load_rgb4_glue = 0x6944C;  // (viewport, colours, count)
constexpr uint32_t init_rast_port_glue = 0x69468;
constexpr uint32_t init_vport_glue = 0x6947C;
constexpr uint32_t mrg_cop_glue = 0x69490;
constexpr uint32_t make_vport_glue = 0x694A4;  // (view, viewport)
constexpr uint32_t load_view_glue = 0x694BC;
constexpr uint32_t wait_tof_glue = 0x694D0;
constexpr uint32_t init_view_glue = 0x694E0;
constexpr uint32_t init_bitmap_glue = 0x694F4;  // (bitmap, depth, width, height)
constexpr uint32_t wait_bovp_glue = 0x69514;
constexpr uint32_t frame_begin_glue = 0x6953C;  // the pair around the frame routine
constexpr uint32_t frame_end_glue = 0x6954C;
constexpr uint32_t free_raster_glue = 0x6955C;  // (plane, width, height)
constexpr uint32_t get_color_map_glue = 0x69578;
constexpr uint32_t close_workbench_glue = 0x695A4;
constexpr uint32_t error_routine = 0x6620C;  // the game's failure routine (code)

// Natives of these files and their neighbours, by address.
constexpr uint32_t load_picture = 0x201D0;
constexpr uint32_t main_ = 0x203D6;
constexpr uint32_t close_workbench = 0x207B6;
constexpr uint32_t reuse_splash_planes = 0x2080E;
constexpr uint32_t delay = 0x208E2;
constexpr uint32_t alloc_text_buffers = 0x20FB4;
constexpr uint32_t init_game = 0x21630;
constexpr uint32_t st_boot_check = 0x2196A;
constexpr uint32_t game_main = 0x27D50;
constexpr uint32_t setup_display = 0x27F0C;
constexpr uint32_t setup_second_buffer = 0x2822E;
constexpr uint32_t swap_buffers = 0x28284;
constexpr uint32_t free_all_sprites = 0x283DC;
constexpr uint32_t load_text_tables = 0x28670;
constexpr uint32_t free_picture_fifth_planes = 0x28A38;
constexpr uint32_t save_splash_planes = 0x28A8A;
constexpr uint32_t setup_cockpit_planes = 0x28ADA;
constexpr uint32_t or_four_planes = 0x28C2C;
constexpr uint32_t copy_bytes = 0x28C82;
constexpr uint32_t or_bytes = 0x28CB0;
constexpr uint32_t open_keyboard = 0x28CE4;
constexpr uint32_t open_timer = 0x28E30;
constexpr uint32_t open_gameport = 0x28EA4;
constexpr uint32_t gameport_set_ctype = 0x2914C;
constexpr uint32_t gameport_set_trigger = 0x291BE;
constexpr uint32_t set_mouse_limits = 0x2925C;
constexpr uint32_t init_mouse = 0x29284;
constexpr uint32_t mouse_server_code = 0x292E6;  // the game's vertical-blank server routine
constexpr uint32_t install_mouse_server = 0x295AE;
constexpr uint32_t remove_mouse_server = 0x295E4;
constexpr uint32_t make_port = 0x295F8;
constexpr uint32_t load_ui_samples = 0x29668;
constexpr uint32_t load_effect_samples = 0x296C2;
constexpr uint32_t play_ui_sound = 0x29CEE;
constexpr uint32_t play_engine_spool = 0x29D82;
constexpr uint32_t select_hud_buffers_44160 = 0x44160;
constexpr uint32_t picture_checksum = 0x3931C;    // (plane 0..3, width, height): checksum
constexpr uint32_t sound_driver_probe = 0x6556C;  // start-up: D0 non-zero calls the next one
constexpr uint32_t sound_driver_start = 0x65648;
constexpr uint32_t display_setup_step = 0x440E6;  // a game routine of the display set-up
constexpr uint32_t title_step_452d8 = 0x452D8;

// Strings of the game program.
constexpr uint32_t startup_lib_name = 0x2A3B8;  // the library main_ opens
constexpr uint32_t title_picture_name = 0x2A3C9;
constexpr uint32_t second_picture_name = 0x2A3D7;
constexpr uint32_t third_picture_name = 0x2A3E5;
constexpr uint32_t workbench_lib_name = 0x2A3F3;  // the library close_workbench opens
constexpr uint32_t graphics_lib_name = 0x2A420;   // the library setup_display opens
constexpr uint32_t text_file_1_name = 0x2A457;
constexpr uint32_t text_file_1_new_name = 0x2A468;
constexpr uint32_t text_file_2_name = 0x2A479;
constexpr uint32_t text_file_2_new_name = 0x2A48A;
constexpr uint32_t keyboard_device_name = 0x2A584;
constexpr uint32_t timer_device_name = 0x2A5AC;
constexpr uint32_t gameport_device_name = 0x2A5BE;
constexpr uint32_t mouse_server_name = 0x2A5D8;

// Start-up variables.
constexpr Var<uint16_t> startup_word_5aa3a{0x5AA3A};  // word: 3 first of all
constexpr Var<uint8_t> ui_sound_gate{0x5AACF};        // byte
constexpr uint32_t sample_flags_long = 0x5AE50;       // two words cleared at start-up
constexpr Var<uint8_t> sample_flags_2{0x5AE52};       // byte: bit 2 interface samples loaded
constexpr Var<uint8_t> sample_flags{0x5AE53};         // byte: bit 7 effect samples loaded
constexpr Var<uint8_t> splash_planes_flag{0x5AACE};   // byte
constexpr uint32_t picture_palette = 0x2CF64;         // 32 colour words: all picture loads, the initial palette
constexpr Var<uint32_t> title_picture{0x2CFA4};       // long: bitmap record; then the 20-byte header
constexpr uint32_t title_header = 0x2CFA8;            // width word, then height word
constexpr uint32_t title_plane_copies = 0x2CFBC;      // 5 longs
constexpr Var<uint32_t> second_picture{0x2CFD0};
constexpr uint32_t second_header = 0x2CFD4;
constexpr uint32_t second_planes = 0x2CFE8;           // 4 longs
constexpr Var<uint32_t> cockpit_mask_plane{0x2CFFC};  // long
constexpr Var<uint32_t> third_picture{0x2D000};
constexpr uint32_t third_header = 0x2D004;
constexpr uint32_t third_planes = 0x2D018;             // 4 longs
constexpr Var<uint32_t> cockpit_small_block{0x2D028};  // long: 32-byte chip block
constexpr uint32_t second_planes_720 = 0x2D02C;        // 4 longs: second_planes + 720
constexpr uint32_t picture_checksums = 0x5A944;        // words at +0, +4, +8: title, second, third
constexpr Var<uint32_t> sound_level_65216{0x65216};    // long $003F0000 in the title sequence
constexpr Var<uint32_t> sound_level_5a960{0x5A960};
constexpr Var<uint32_t> splash_block{0x5A9DA};        // long: 8000-byte chip block
constexpr Var<uint32_t> splash_small_block{0x6510C};  // long: 514-byte block

// Display structures (the published graphics layouts).
constexpr uint32_t view = 0x2A6E0;  // +0 ViewPort, +4 LOFCprList
constexpr uint32_t viewport =
    0x2A6F2;  // +4 ColorMap, +8 DspIns, +24 DWidth, +26 DHeight, +28 DxOffset, +30 DyOffset, +36 RasInfo
constexpr Var<uint32_t> workbench_lib{0x2A6D0};  // long: library close_workbench opened
constexpr Var<uint32_t> color_map{0x2A71A};      // long: the colour map; its +4 the colour table
constexpr uint32_t ras_info = 0x2A71E;           // +0 Next, +4 BitMap, +8 RxOffset, +10 RyOffset
constexpr Var<uint32_t> bitmap5_ptr{0x2A72A};    // long: $2A732
constexpr Var<uint32_t> bitmap4_ptr{0x2A72E};    // long: $2A75A
constexpr uint32_t bitmap5 = 0x2A732;            // five planes, Planes at +8
constexpr uint32_t bitmap4 = 0x2A75A;            // four planes shared with bitmap5
constexpr uint32_t saved_cpr_lists = 0x2A782;    // 2 longs: LOFCprList of buffer 0, 1
constexpr uint32_t saved_dsp_ins = 0x2A78A;      // 2 longs: DspIns of buffer 0, 1
constexpr Var<uint32_t> gfx_base{0x2A792};       // long: the library handle main_ and setup_display store
constexpr Var<uint32_t> old_view{0x2A796};       // long
constexpr uint32_t rast_port_1 = 0x2A79A;
constexpr uint32_t rast_port_2 = 0x2A7FE;
constexpr uint32_t flash_palette = 0x3A014;  // 32 colour words
constexpr Var<uint32_t> free_chip_1{0x5A950};
constexpr Var<uint32_t> free_chip_2{0x5A954};
constexpr Var<uint32_t> fade_target{0x5A958};     // long: 64-byte chip block of 32 colour words
constexpr uint32_t plane_table = 0x5A9AE;         // two longs: the HUD plane sets of this frame
constexpr uint32_t hud_planes_1 = 0x5A966;        // two 16-byte sets, by buffer_index: the first long of plane_table
constexpr uint32_t hud_planes_2 = 0x5A986;        // two 20-byte sets: the second
constexpr uint32_t display_planes = 0x5A9B6;      // 5 longs
constexpr uint32_t display_planes_2 = 0x5A9CA;    // 4 longs
constexpr Var<int8_t> flash_count{0x5AB91};       // signed byte
constexpr Var<uint8_t> palette_request{0x5AB9C};  // byte
constexpr uint32_t simple_horizon_word = 0x5ABCA;
constexpr Var<uint32_t> startup_block{0x650BC};  // long: 7000-byte block
constexpr Var<uint32_t> pilot_log{0x2D03C};      // long: the PilotLogRecord
constexpr Var<uint32_t> text_buffer_1{0x65094};  // long
constexpr Var<uint32_t> text_length{0x65098};    // long n
constexpr Var<uint32_t> text_read_pos{0x6509C};  // long
constexpr Var<uint32_t> text_buffer_2{0x650A0};  // long

// Devices.
constexpr Var<uint16_t> keyboard_open_result{0x2D078};  // word
constexpr uint32_t keyboard_event_buffer = 0x2D07A;     // 22-byte InputEvent
constexpr uint32_t timer_request = 0x2D04C;
constexpr uint32_t gameport_event_buffer = 0x2D09A;   // 22-byte InputEvent; first byte the controller type
constexpr Var<uint32_t> gameport_ctype_ptr{0x2D0B0};  // long
constexpr uint32_t mouse_server = 0x2D0B8;            // Interrupt
constexpr Var<uint16_t> mouse_start_x{0x2D0CE};       // word
constexpr Var<uint16_t> mouse_start_y{0x2D0D0};       // word
constexpr uint32_t mouse_limits = 0x2A5D0;            // 4 words
constexpr Var<uint16_t> chip_joy0dat{0xDFF00A};       // the mouse counters: x in the low byte, y in the high

// ---- per-frame driver, input polling, messages, flow routines --------------------------------

// The frame driver and the state dispatch.
constexpr Var<uint8_t> state_request{0x5AB22};    // byte: 255, 1, 2, 3 ask for a fixed state
constexpr Var<uint8_t> demo_flag{0x5AA88};        // byte
constexpr Var<int8_t> request_delay{0x5AB24};     // signed byte, counted down while not negative
constexpr Var<uint8_t> mission_outcome{0x5AA90};  // byte: an end result is negative as a signed byte
// mission_outcome's codes: the game's end results -1..-4, the results the in-flight state turns
// them into, and the two the result states set.
constexpr uint8_t kEndResult1 = 255, kEndResult2 = 254, kEndResult3 = 253, kEndResult4 = 252;
constexpr uint8_t kResult1 = 1, kResult2 = 2, kResult4 = 4;  // of kEndResult1, 2 and 4
constexpr uint8_t kOutcomeToMenu = 240;                      // the flight ends into the menu
constexpr uint8_t kOutcomeGameDone = 239;                    // mission 9 completed: the closing sequence
constexpr Var<uint8_t> repeat_flag{0x5AB23};         // byte: the repeat byte; while set the mission repeats its variant
constexpr Var<uint8_t> end_flag_5aba5{0x5ABA5};      // byte set on request 2, by the display reset
constexpr Var<uint8_t> fade_level_target{0x5AB99};   // byte: the level fade_level is brought to
constexpr Var<int16_t> request3_countdown{0x5ABB8};  // word: countdown taken for request 3
constexpr Var<uint8_t> frame_tick{0x5AAB9};          // byte, +1 every frame
constexpr Var<uint8_t> key_byte{0x5AA9B};            // byte, cleared after every state call
constexpr Var<uint32_t> system_micros{0x5ADEE};      // long: system time, microseconds
constexpr Var<uint32_t> flight_start{0x5AC0C};       // long: 0 when no flight time is pending
constexpr Var<uint32_t> pause_start{0x5ABFC};        // long: seconds at the pause start, then the pause length
constexpr Var<uint32_t> paused_time{0x5AC00};        // long: seconds paused in the flight
constexpr Var<int8_t> pilot_rank{0x5AB9F};           // signed byte
constexpr Var<uint8_t> pilot_rank_copy{0x5ABA0};     // byte
constexpr Var<uint8_t> horizon_fill_flag{0x5AB93};   // byte
constexpr Var<uint8_t> sea_colour_flag{0x5AAA8};     // byte
constexpr Var<int32_t> camera_y{camera_pos + 4};     // signed long
constexpr Var<uint8_t> text_stream_side{0x5AB5D};    // byte: 0 left, 1 right
constexpr Var<uint16_t> list_position{0x5ACA2};      // word: byte offset of the draw list's current entry
constexpr Var<uint16_t> far_list_1_start{0x5ACA4};   // words: byte offsets of the far lists' first entries drawn
constexpr Var<uint16_t> far_list_2_start{0x5ACA6};
constexpr Var<uint8_t> outside_view{0x5AA7D};           // byte
constexpr Var<int8_t> outside_step_countdown{0x5AB2E};  // signed byte: at 0 the outside view runs its steps
constexpr Var<int8_t> object_step_countdown{0x5AB2F};   // signed byte: above 0 runs every object routine
constexpr Var<int16_t> view_object_number{0x5ABD4};     // signed word
constexpr Var<int16_t> view_object_offset{0x5ABD6};     // signed word: record offset of the viewed object
constexpr Var<uint8_t> outside_path_flag{0x5AAD1};      // byte set on the outside-view path
constexpr Var<uint8_t> tail_routines_on{0x5AAAA};       // byte
constexpr Var<uint8_t> input_mode{0x5AB43};             // byte
constexpr uint32_t task_name_2a410 = 0x2A410;           // the game's task name string

// Routines the frame driver and init_game call by address.
constexpr uint32_t handle_view_toggles = 0x241F0;
constexpr uint32_t update_heading_alerts = 0x243FA;
constexpr uint32_t decode_cockpit_command = 0x23D54;
constexpr uint32_t update_sounds = 0x24AA8;
constexpr uint32_t leave_disallowed_subview = 0x2439A;
constexpr uint32_t update_effects = 0x272E4;
constexpr uint32_t stub_3a312 = 0x3A312;
constexpr uint32_t view_change_flags = 0x2F596;
constexpr uint32_t stub_3a310 = 0x3A310;
constexpr uint32_t view_4217c = 0x4217C;
constexpr uint32_t camera_position = 0x2F4A6;
constexpr uint32_t heading_octant = 0x39A54;
constexpr uint32_t scene_update = 0x2F7B8;
constexpr uint32_t view_sequence_39b06 = 0x39B06;
constexpr uint32_t reset_list_39dd0 = 0x39DD0;
constexpr uint32_t terrain_3f284 = 0x3F284;
constexpr uint32_t draw_scene_2fc14 = 0x2FC14;
constexpr uint32_t draw_order_3add8 = 0x3ADD8;   // D0 not 0: effects before the scene
constexpr uint32_t text_stream_2fa90 = 0x2FA90;  // starts the text stream chosen
constexpr uint32_t text_step_478f2 = 0x478F2;    // the game's text step
constexpr uint32_t set_task_pri_stub = 0x69120;  // (task, priority)
constexpr uint32_t init_397e8 = 0x397E8;
constexpr uint32_t load_flight_effects = 0x299D2;
constexpr uint32_t st_restart = 0x21A78;
constexpr uint32_t st_21a9e = 0x21A9E;
constexpr uint32_t st_231a4 = 0x231A4;
constexpr uint32_t st_231d0 = 0x231D0;
constexpr uint32_t run_game_state = 0x21750;
// The game's routines of the flight path, in the order the frame driver calls them.
constexpr uint32_t flight_42f48 = 0x42F48;  // after the rotated-point list reset
constexpr uint32_t flight_43306 = 0x43306;  // after the terrain
constexpr uint32_t flight_3c1bc = 0x3C1BC;  // after the text streams
constexpr uint32_t object_45368 = 0x45368;  // the object step's routines, every frame
constexpr uint32_t object_455ba = 0x455BA;
constexpr uint32_t object_45e2a = 0x45E2A;
constexpr uint32_t object_47ec0 = 0x47EC0;
constexpr uint32_t object_45d2e = 0x45D2E;
constexpr uint32_t object_45b7c = 0x45B7C;
constexpr uint32_t object_46aba = 0x46ABA;  // the object step's routines by frame bits
constexpr uint32_t object_46b50 = 0x46B50;  // (these first four also on the outside-view path)
constexpr uint32_t object_46c1e = 0x46C1E;
constexpr uint32_t object_46ef2 = 0x46EF2;
constexpr uint32_t object_46d7c = 0x46D7C;
constexpr uint32_t object_46d2e = 0x46D2E;
constexpr uint32_t object_4551c = 0x4551C;
constexpr uint32_t object_44c42 = 0x44C42;  // the object step's ten routines after marker 416
constexpr uint32_t object_474ac = 0x474AC;
constexpr uint32_t object_45604 = 0x45604;
constexpr uint32_t object_46dd6 = 0x46DD6;
constexpr uint32_t object_46e64 = 0x46E64;
constexpr uint32_t object_466d0 = 0x466D0;
constexpr uint32_t object_45938 = 0x45938;
constexpr uint32_t object_46668 = 0x46668;
constexpr uint32_t object_45760 = 0x45760;
constexpr uint32_t flight_46b4e = 0x46B4E;  // the view checks and flight bookkeeping after marker 468
constexpr uint32_t flight_3fd48 = 0x3FD48;
constexpr uint32_t flight_3987e = 0x3987E;
constexpr uint32_t flight_4418a = 0x4418A;      // every 32 frames
constexpr uint32_t frame_tail_3fba6 = 0x3FBA6;  // the common tail, in and out of flight
constexpr uint32_t tail_440a4 = 0x440A4;        // the two routines tail_routines_on enables in flight
constexpr uint32_t tail_4677a = 0x4677A;

// Input polling.
constexpr Var<uint16_t> pending_key_flag{0x2A5A6};    // word
constexpr uint32_t pending_key = 0x2D090;             // word; its low byte is the key
constexpr Var<uint8_t> button_byte{0x2A862};          // byte: bit 6 clear = left button
constexpr Var<uint16_t> buttons_seen{0x5AA76};        // word
constexpr Var<uint16_t> buttons_latched{0x5AA78};     // word
constexpr uint32_t latched_input = 0x5AC8E;           // two words latched for the frame
constexpr uint32_t gathered_input = 0x5AC92;          // two words gathered since; fire bits in its high byte
constexpr Var<uint16_t> trigger_word{0x5ABBE};        // word: bit 3 while the gun fires
constexpr Var<uint8_t> fire_launch_request{0x5AAB2};  // byte: set by a fire press with a launched weapon
constexpr Var<uint8_t> fire_125_enable{0x5AA92};      // byte: bit 7 enables the mission-125 press
constexpr Var<uint8_t> gameport_idle{0x5AB25};        // byte cleared when no gameport message
constexpr Var<uint16_t> joy_sample{0x5AC48};          // word: JOY1DAT as last sampled
constexpr Var<uint8_t> stick_v_held{0x5AB29};         // byte
constexpr Var<uint8_t> stick_h_held{0x5AB2A};         // byte
constexpr Var<uint8_t> stick_apply{0x5AAAC};          // byte: with effects_only 0 and this 0 the stick is only recorded
constexpr uint32_t key_handler_2dad0 = 0x2DAD0;       // (key code)
constexpr uint32_t use_input_2d984 = 0x2D984;         // uses up latched input
constexpr Var<uint16_t> chip_joy1dat{0xDFF00C};
constexpr Var<uint16_t> chip_potgor{0xDFF016};
// Fields of the player's ObjectRecord (object 0) that the input natives read or write.
constexpr Var<uint16_t> player_flags{object_table + 2};      // word: bit 3 selects command 119
constexpr Var<int8_t> player_byte_43{object_table + 43};     // signed byte: above 119 selects 121
constexpr Var<uint8_t> player_weapon{object_table + 99};     // byte: high nibble the weapon class
constexpr Var<uint8_t> player_controls{object_table + 101};  // byte: the control bits
constexpr Var<uint32_t> player_present{object_table + 114};  // long
constexpr Var<uint8_t> player_busy{object_table + 124};      // byte: low nibble, weapon busy
constexpr uint32_t object4_flags_hi = object_table + 4 * object_record_size + 2;
// The input natives by address.
constexpr uint32_t poll_input = 0x2151C;
constexpr uint32_t mouse_chord_check = 0x25E8C;
constexpr uint32_t fetch_key_byte = 0x28D4A;
constexpr uint32_t read_rawkey = 0x28DAE;
constexpr uint32_t poll_gameport = 0x29006;
constexpr uint32_t sample_joystick = 0x29074;
constexpr uint32_t mouse_buttons = 0x292B4;
constexpr uint32_t stick_lo_1 = 0x2E22C;  // the stick entries: register convention
constexpr uint32_t stick_lo_2 = 0x2E230;
constexpr uint32_t stick_lo_0_clear = 0x2E234;
constexpr uint32_t stick_lo_0 = 0x2E23A;
constexpr uint32_t stick_v_down = 0x2E268;
constexpr uint32_t stick_v_up = 0x2E26C;
constexpr uint32_t stick_v_rel = 0x2E270;
constexpr uint32_t stick_h_right = 0x2E2B4;
constexpr uint32_t stick_h_left = 0x2E2B8;
constexpr uint32_t stick_h_rel = 0x2E2BC;
constexpr uint32_t joy_fire_down = 0x2F0B2;  // register convention
constexpr uint32_t joy_fire_up = 0x2F108;

// Messages, palettes and text.
constexpr uint32_t text_origin = 0x5AA36;              // long
constexpr Var<int8_t> text_status{0x5AAD8};            // signed byte
constexpr uint32_t mission_message_offsets = 0x540E2;  // words, one per mission from 3 on
constexpr uint32_t mission_message_ids = 0x54006;
constexpr Var<uint8_t> text_byte_5aabe{0x5AABE};  // byte cleared with the message slots
constexpr Var<uint8_t> text_byte_5ab69{0x5AB69};  // byte cleared with the message slots
constexpr uint32_t format_hex = 0x216C2;          // (destination, value, width)
constexpr uint32_t clear_messages = 0x2346A;
constexpr uint32_t load_fade_palette = 0x23C24;  // (palette)
constexpr uint32_t clear_fade_palette = 0x23C66;
constexpr uint32_t put_digit_397a2 = 0x397A2;      // D1.b a value 0..15: its digit at A0, A0 + 1
constexpr uint32_t dec_if_nonneg_399ee = 0x399EE;  // the byte at A0 decremented unless negative

// Sound, flags, time and events.
constexpr Var<int8_t> sound_countdown{0x5AB88};    // signed byte
constexpr Var<uint8_t> sound_level{0x5AB86};       // byte
constexpr uint32_t channel_table = 0x65128;        // four 4-byte entries
constexpr uint32_t sound_channel_6529c = 0x6529C;  // (channel)
constexpr uint32_t play_sample = 0x29C84;          // (sample, channel, x)
constexpr uint32_t sticky_flags = 0x5AA7C;         // 12 bytes set together
constexpr uint32_t gameplay_flags = 0x5AA88;       // 53 bytes cleared together
constexpr uint32_t gameplay_words = 0x5ABB8;       // 52 words cleared together
constexpr uint32_t command_word = 0x5ADD8;         // word
constexpr Var<uint8_t> height_scale_off{0x5AAD5};  // byte
constexpr Var<int16_t> altitude_scale{0x5AD3A};    // signed word
constexpr uint32_t flight_reset_2d526 = 0x2D526;
constexpr uint32_t routine_36b88 = 0x36B88;
constexpr Var<uint8_t> display_flag_5aacc{0x5AACC};  // byte: 1 after a display-state reset
// bytes $5AB2E..$5AB3D: the countdowns arm_flight_systems_flags sets to 3, all but +2 and +12
constexpr uint32_t arm_countdowns = 0x5AB2E;
constexpr uint32_t enable_inflight_systems = 0x22CE8;
constexpr uint32_t tick_sound_priority = 0x23C9C;
constexpr uint32_t post_game_event = 0x23D08;  // (event code)
constexpr uint32_t load_rank_from_log = 0x2D178;
constexpr uint32_t save_rank_to_log = 0x2D190;
constexpr uint32_t reset_display_state = 0x2D1A4;
constexpr uint32_t clear_gameplay_flags = 0x2D382;
constexpr uint32_t set_sticky_true_flags = 0x2D3B2;
constexpr uint32_t begin_flight_reset = 0x2D50A;
constexpr uint32_t start_text_stream_left = 0x2FA6C;
constexpr uint32_t start_text_stream_right = 0x2FA7E;
constexpr Var<uint16_t> driver_word_65732{0x65732};

// Object and flight-state routines.
constexpr Var<int16_t> current_object_offset{0x5ACAE};  // signed word
constexpr Var<uint16_t> locked_target{0x5ACB8};         // word: record offset, negative for none
constexpr Var<uint8_t> lock_flag_5ab60{0x5AB60};        // byte
constexpr Var<uint16_t> lock_word_5ac32{0x5AC32};       // word
constexpr Var<uint8_t> mission_mode{0x5AB40};           // byte: the first mission mode byte, 3 by default
constexpr uint32_t player_setup_2f182 = 0x2F182;        // leaves the record in A0
constexpr Var<int16_t> view_rows{0x5AC7C};              // signed word
constexpr uint32_t airspeed_clock = 0x5ADF2;            // two longs: system time at the last refresh
constexpr Var<int32_t> airspeed_input{0x5AE02};         // signed long: above $7FFF the limits stay
constexpr Var<uint16_t> airspeed_value{0x5ADDE};        // word
constexpr Var<int16_t> airspeed_min{0x5ADE0};           // signed word
constexpr Var<int16_t> airspeed_max{0x5ABD8};           // signed word
constexpr uint32_t position_table = 0x3DDC8;
constexpr Var<uint16_t> command_word_5addc{0x5ADDC};  // word: 0xFFFF after the player's reset
constexpr Var<uint8_t> flight_byte_5ab67{0x5AB67};    // bytes cleared by the player's flight set-up
constexpr Var<uint8_t> flight_byte_5aba9{0x5ABA9};
constexpr Var<uint8_t> flight_byte_5abab{0x5ABAB};
constexpr Var<uint8_t> flight_byte_5abad{0x5ABAD};
// The register-convention natives of these records and variables, by address.
constexpr uint32_t reset_player_object_2d880 = 0x2D880;
constexpr uint32_t setup_player_flight_2d8e0 = 0x2D8E0;
constexpr uint32_t arm_flight_systems = 0x2F024;  // C convention
constexpr uint32_t player_flag_clear_2f124 = 0x2F124;
constexpr uint32_t clear_lock_if_gone_36fb8 = 0x36FB8;
constexpr uint32_t load_obj_params_388ee = 0x388EE;
constexpr uint32_t player_ready_pred_38baa = 0x38BAA;
constexpr uint32_t refresh_airspeed_limits_399f6 = 0x399F6;
constexpr uint32_t lookup_scaled_byte_3cfc6 = 0x3CFC6;
constexpr uint32_t object_steer_flags_4120a = 0x4120A;
constexpr uint32_t object_pitch_flags_4136a = 0x4136A;
constexpr uint32_t obj_timer_force_neg_42682 = 0x42682;
constexpr uint32_t obj_timer_clear_42690 = 0x42690;
constexpr uint32_t obj_timer_set_neg_42696 = 0x42696;
constexpr uint32_t clear_four_blocks_4419e = 0x4419E;

// Coordinates and transforms.
constexpr uint32_t world_origin = 0x5AF36;  // three longs
constexpr uint32_t world_offset = 0x5AF2A;  // three longs, the negated origin
constexpr uint32_t xform_result = 0x5AF4E;  // three longs
constexpr uint32_t fixed_matrix_5af06 = 0x5AF06;
constexpr uint32_t view_setup_422d2 = 0x422D2;
constexpr uint32_t matrix_scales = 0x5AD36;  // two words, then altitude_scale
constexpr uint32_t sine_table = 0x538E8;
constexpr uint32_t edge_table = 0x60C84;
constexpr uint32_t camera_sector = 0x5AC44;   // two words
constexpr Var<uint32_t> eye_height{0x5AE34};  // long
constexpr Var<uint8_t> eye_valid{0x5ABB3};    // byte
constexpr uint32_t world_origin_2d3cc = 0x2D3CC;
constexpr uint32_t world_origin_2d3e0 = 0x2D3E0;
constexpr uint32_t world_origin_2d3f4 = 0x2D3F4;
constexpr uint32_t world_origin_2d408 = 0x2D408;
constexpr uint32_t store_world_origin_tail = 0x2D41A;
constexpr uint32_t xform_2d452 = 0x2D452;
constexpr uint32_t xform_2d468 = 0x2D468;
constexpr uint32_t xform_2d48e = 0x2D48E;
constexpr uint32_t xform_setup_2d4a6 = 0x2D4A6;
constexpr uint32_t object_eye_offsets_3000e = 0x3000E;
constexpr uint32_t obj_cam_delta_31b34 = 0x31B34;
constexpr uint32_t obj_persp_correct_3ab16 = 0x3AB16;
constexpr uint32_t angles_to_screen_432b8 = 0x432B8;

// ---- pilot log, states, mission set-up -------------------------------------------------------

// Pilot log. The record itself is at the address in pilot_log.
constexpr uint32_t pilot_log_size = 78;
constexpr Var<uint16_t> config_result{0x2D040};     // word: the last read_config result
constexpr Var<uint16_t> log_file_present{0x2A434};  // word
constexpr uint32_t log_disk_status = 0x5AC20;       // word: 0 usable, 1 no disk, 2 unreadable, 3 protected
constexpr Var<uint32_t> disk_info_block{0x650B4};   // long: the 40-byte InfoData block, long-aligned
constexpr uint32_t log_disk_name = 0x2A408;         // strings of the game program
constexpr uint32_t log_create_name = 0x2A436;
constexpr uint32_t log_read_name = 0x2A441;
constexpr uint32_t log_rewrite_name = 0x2A44C;
constexpr uint32_t lock_glue = 0x69018;    // (name, access): lock
constexpr uint32_t info_glue = 0x69064;    // (lock, InfoData)
constexpr uint32_t unlock_glue = 0x69034;  // (lock)
constexpr uint32_t check_log_disk = 0x21060;
constexpr uint32_t write_new_config = 0x28474;
constexpr uint32_t read_config = 0x284DE;
constexpr uint32_t load_flight_log = 0x2843C;
constexpr uint32_t reset_flight_log = 0x2855E;
constexpr uint32_t save_flight_log = 0x28592;

// The state routines' shared bytes (the phase byte is aim_gradual, the fade target level
// fade_level_target, the first view word sequence_cancel).
constexpr Var<uint8_t> fade_level{0x5AB98};            // byte: current level, brought to fade_level_target by the game
constexpr Var<uint8_t> report_pending{0x5AACB};        // byte: the log-disk report is shown
constexpr Var<uint8_t> log_read_mark{0x5AACD};         // byte: 255 once the log was read again or saved
constexpr Var<uint8_t> text_flag_5aabb{0x5AABB};       // byte
constexpr Var<uint8_t> hud_flag_5ab4f{0x5AB4F};        // byte
constexpr Var<uint8_t> view_changes{0x5AB50};          // byte: the view-change flags, $FF after a view change
constexpr Var<uint8_t> outside_volume_mode{0x5AAAD};   // byte: selects the outside view's volume rules
constexpr Var<uint8_t> flag_5aaae{0x5AAAE};            // byte
constexpr Var<uint8_t> mission_mode_2{0x5AB41};        // byte: the second mission mode byte, 0x11 by default
constexpr Var<int8_t> aircraft_left{0x5AB8F};          // signed byte
constexpr Var<uint16_t> view_word_b{0x5AC80};          // word: 16 x the first view word
constexpr Var<uint8_t> view_mode_saved{0x5AB2C};       // byte: outside_view to return to
constexpr Var<uint8_t> log_command{0x5AA8A};           // byte: the flight-log screen's command; a menu message flag
constexpr Var<uint16_t> menu_list_word{0x5AA6A};       // word: 6 while the menu list is shown
constexpr uint32_t boot_palette = 0x3A054;             // 32 colour words
constexpr uint32_t menu_palette = 0x39FD4;             // 32 colour words
constexpr uint32_t check_code_text = 0x54351;          // text bytes: failing check digit, then the code at +2
constexpr uint32_t pilot_name_text = 0x544E9;          // text bytes: the pilot's name, at most 24
constexpr uint32_t completed_list_ids = 0x53FFC;       // words: message ids of the completed missions
constexpr Var<uint8_t> aircraft_lost_flag{0x5AA84};    // byte
constexpr Var<uint8_t> briefing_done{0x5AA89};         // byte: the game clears it when the text is through
constexpr Var<int8_t> altitude_byte_5ab81{0x5AB81};    // signed byte
constexpr Var<uint16_t> event_flags_5abcc{0x5ABCC};    // word
constexpr Var<uint8_t> text_byte_5aaed{0x5AAED};       // byte: 20 with the first-entry text
constexpr Var<uint16_t> word_65092{0x65092};           // word cleared at the end of the mission 2 briefing
constexpr Var<uint8_t> flight_byte_5aa80{0x5AA80};     // byte cleared at the flight-start gate
constexpr Var<uint8_t> mission2_flag_5aa8b{0x5AA8B};   // byte: 1 from the flight start of mission 2
constexpr Var<uint8_t> go_flag_5aa99{0x5AA99};         // byte: 1 before the game's flight routine $47D84
constexpr Var<uint8_t> saved_view_direction{0x5AAB6};  // byte: low seven bits the view direction after a viewed object

// Routines the states call by address.
constexpr uint32_t screen_step_4492a = 0x4492A;
constexpr uint32_t menu_entry_2d1e6 = 0x2D1E6;
constexpr uint32_t show_flight_log_393f6 = 0x393F6;
constexpr uint32_t mission2_setup_3dc7c = 0x3DC7C;
constexpr uint32_t mission125_setup_3dc86 = 0x3DC86;
constexpr uint32_t briefing_3db54 = 0x3DB54;
constexpr uint32_t aircraft_reset_2d560 = 0x2D560;
constexpr uint32_t view_reset_2e662 = 0x2E662;
constexpr uint32_t flight_message_395dc = 0x395DC;  // D0 tested for sign
constexpr uint32_t flight_go_47d84 = 0x47D84;
constexpr uint32_t set_mission_message = 0x39510;
constexpr uint32_t turbine_sound = 0x29FA2;   // (level)
constexpr uint32_t engine_sound_b = 0x29E4E;  // (level, long)
constexpr uint32_t mission_setup_3cf0e = 0x3CF0E;
constexpr uint32_t count_mission_complete = 0x234A8;
constexpr uint32_t start_demo = 0x21BFC;

// States, by address.
constexpr uint32_t st_2353c = 0x2353C;
constexpr uint32_t st_23576 = 0x23576;
constexpr uint32_t st_2359e = 0x2359E;
constexpr uint32_t st_235d0 = 0x235D0;
constexpr uint32_t st_2362a = 0x2362A;
constexpr uint32_t st_236f6 = 0x236F6;
constexpr uint32_t st_23712 = 0x23712;
constexpr uint32_t st_237f2 = 0x237F2;
constexpr uint32_t st_23808 = 0x23808;
constexpr uint32_t st_23826 = 0x23826;
constexpr uint32_t st_23890 = 0x23890;
constexpr uint32_t st_mission_menu = 0x21D38;
constexpr uint32_t st_mission_menu_wait = 0x21E0C;
constexpr uint32_t st_222d6 = 0x222D6;
constexpr uint32_t st_flight_log = 0x21F8E;
constexpr uint32_t st_22026 = 0x22026;
constexpr uint32_t st_22354 = 0x22354;
constexpr uint32_t st_22380 = 0x22380;
constexpr uint32_t st_223ca = 0x223CA;
constexpr uint32_t st_223f6 = 0x223F6;
constexpr uint32_t st_2253c = 0x2253C;
constexpr uint32_t st_22570 = 0x22570;
constexpr uint32_t st_225b0 = 0x225B0;
constexpr uint32_t st_2261a = 0x2261A;
constexpr uint32_t st_226fe = 0x226FE;
constexpr uint32_t st_2274c = 0x2274C;
constexpr uint32_t st_2277e = 0x2277E;
constexpr uint32_t st_227a4 = 0x227A4;
constexpr uint32_t st_227d0 = 0x227D0;
constexpr uint32_t st_228e2 = 0x228E2;
constexpr uint32_t st_22430 = 0x22430;
constexpr uint32_t st_2245a = 0x2245A;
constexpr uint32_t st_224ba = 0x224BA;
constexpr uint32_t st_22a58 = 0x22A58;
constexpr uint32_t st_22a9a = 0x22A9A;
constexpr uint32_t st_22ac8 = 0x22AC8;
constexpr uint32_t st_22b04 = 0x22B04;
constexpr uint32_t st_22b7c = 0x22B7C;
constexpr uint32_t st_22c0a = 0x22C0A;
constexpr uint32_t st_22c3e = 0x22C3E;
constexpr uint32_t st_22c76 = 0x22C76;
constexpr uint32_t st_22d06 = 0x22D06;
constexpr uint32_t st_22d60 = 0x22D60;
constexpr uint32_t st_22dc0 = 0x22DC0;
constexpr uint32_t st_22e56 = 0x22E56;
constexpr uint32_t st_22ee2 = 0x22EE2;
constexpr uint32_t st_22f06 = 0x22F06;
constexpr uint32_t st_23b7e = 0x23B7E;
constexpr uint32_t st_23ba8 = 0x23BA8;
constexpr uint32_t st_21cc8 = 0x21CC8;
constexpr uint32_t st_21d0e = 0x21D0E;
constexpr uint32_t st_231fc = 0x231FC;
constexpr uint32_t st_238e0 = 0x238E0;
constexpr uint32_t st_23988 = 0x23988;
constexpr uint32_t st_239ca = 0x239CA;
constexpr uint32_t st_239f8 = 0x239F8;
constexpr uint32_t st_23a3e = 0x23A3E;
constexpr uint32_t st_23a54 = 0x23A54;
constexpr uint32_t st_23a8c = 0x23A8C;
constexpr uint32_t st_23ab0 = 0x23AB0;
constexpr uint32_t st_23b2c = 0x23B2C;
constexpr uint32_t st_21acc = 0x21ACC;
constexpr uint32_t st_21aea = 0x21AEA;
constexpr uint32_t st_21b5c = 0x21B5C;
constexpr uint32_t st_21ba4 = 0x21BA4;
constexpr uint32_t st_21bd8 = 0x21BD8;

// Mission set-up.
constexpr uint32_t mission_table = 0x3DFBA;           // 12-byte records, three variants each
constexpr uint32_t level_block_end = 0x3E6E0;         // end of the hunk of level blocks and spawn runs
constexpr Var<uint8_t> spawned_count{0x5ABA1};        // byte
constexpr Var<uint8_t> spawn_limit{0x5ABA2};          // byte
constexpr Var<uint8_t> kill_count{0x5ABA3};           // byte
constexpr Var<uint16_t> mission_word_5aa7a{0x5AA7A};  // word cleared at set-up
constexpr Var<uint16_t> variant_seed{0x5ADF0};        // word: low two bits choose the variant
constexpr Var<uint16_t> stored_variant{0x5AE14};      // word: the stored variant, taken again while repeat_flag is set
constexpr Var<uint32_t> first_spawn{0x5AA32};         // long: the first spawn record used
constexpr uint32_t setup_first_39398 = 0x39398;
constexpr uint32_t setup_125_3d0b2 = 0x3D0B2;

// ---- cockpit command, view keys, sound -------------------------------------------------------
// cockpit command: the game's command table and the command's state bytes
constexpr uint32_t command_table = 0x521D0;          // 28-byte entries: byte 0 flags and count, byte 27 sound
constexpr Var<uint16_t> command_in_effect{0x5ADD6};  // word: the command word of this frame, 0 none
constexpr Var<uint16_t> command_loaded{0x5ADDA};     // word: the command last loaded from the table
constexpr Var<uint16_t> alert_word{0x5ABC0};         // word: bit 15 the alert that selects command $9C06
constexpr Var<uint16_t> command_requests{0x5ABCE};   // word: bit 5 the request for command $4000
constexpr uint16_t kCountRequest = 0x0020;           //   that request, counted from command_count_alt
constexpr Var<uint8_t> cockpit_requests{0x5AB66};    // byte: request bits 1..5
constexpr Var<int8_t> command_count{0x5AB8A};        // signed byte: steps left
constexpr Var<uint8_t> command_repeat{0x5AB8B};      // byte: entry byte 0 & $3F
constexpr Var<uint8_t> command_count_alt{0x5AE6C};   // byte: the count while bit 5 of command_requests is set
constexpr Var<uint8_t> command_display{0x5AB5A};     // byte: entry byte 0, kept to bits 6 and 7
constexpr Var<uint8_t> command_sounding{0x5AB5B};    // byte: entry byte 27
constexpr Var<uint8_t> display_passed{0x5AB58};      // byte: command_display as last passed on
constexpr Var<uint8_t> display_changed{0x5AB59};     // byte: 2 when display_passed changes
// view keys and heading alerts
constexpr uint32_t view_reset_2e7e2 = 0x2E7E2;  // D0.w: the view word
constexpr uint32_t request_effect_2f098 = 0x2F098;
constexpr Var<uint8_t> view_reset_gate{0x5AB89};      // byte: 0 runs view_reset_2e662 in the cockpit
constexpr Var<uint8_t> outside_view_choice{0x5AB2B};  // byte: outside_view taken on leaving the cockpit
constexpr Var<uint8_t> cockpit_entered{
    0x5AB2D};                             // byte: 1 on entering the cockpit; the renderer's switch to the first chain
constexpr uint32_t view_pitch = 0x5AD80;  // long, 28800 units to the turn
constexpr uint32_t view_bank = 0x5AD88;   // long
constexpr Var<uint8_t> heading_indicator{0x5AB63};  // byte 0..3; 0, 1, 2 also restrict when a shadow is drawn
// sound: the driver's tables and routines (68000 code of the game), the sound natives by address
constexpr uint32_t sample_table = 0x65BAC;            // 37 longs: record address of sample n, 0 none
constexpr uint32_t sample_load_658ae = 0x658AE;       // (file name, sample): D0 non-zero on success
constexpr uint32_t sample_derive_65934 = 0x65934;     // (source, target)
constexpr uint32_t sample_create_6578c = 0x6578C;     // (size, sample)
constexpr uint32_t weapon_fill_65e28 = 0x65E28;       // (data, length)
constexpr uint32_t afterburner_fill_65f06 = 0x65F06;  // (data, length)
constexpr uint32_t sample_release_65af6 = 0x65AF6;    // (sample)
constexpr uint32_t sound_value_65ed2 = 0x65ED2;       // (small number): D0 added to a base period
constexpr uint32_t weapon_block = 0x65F58;            // effect blocks, one per effect sound
constexpr uint32_t afterburner_block = 0x65FB8;
constexpr uint32_t warning_block = 0x65FE0;
constexpr uint32_t rotor_block = 0x66010;
constexpr uint32_t gun_burst_block = 0x66050;
constexpr uint32_t stop_sound_channel = 0x29C60;
constexpr uint32_t stop_all_sounds = 0x215FE;
constexpr uint32_t stop_channel_2 = 0x2A254;
constexpr uint32_t engine_sound_a = 0x29DBA;
constexpr uint32_t engine_slide = 0x29EC6;
constexpr uint32_t engine_slide_b = 0x29F02;
constexpr uint32_t weapon_sound = 0x2A04A;
constexpr uint32_t warning_sound = 0x2A1EE;
constexpr uint32_t flap_sound = 0x2A260;
constexpr uint32_t rotor_or_engine = 0x252CE;
constexpr uint32_t scale_5_8 = 0x254EE;
constexpr uint32_t wind_volume = 0x2550A;
constexpr uint32_t volume_curve = 0x25316;
// sound: the sample files' names (strings of the game program)
constexpr uint32_t ui_sample_name = 0x2A5DC;
constexpr uint32_t effect_sample_names = 0x2A5ED;    // the first three sequence files, 17 bytes apart
constexpr uint32_t effect_sample_name_19 = 0x2A61F;  // the sequence files of samples 19, 25, 27 and 33
constexpr uint32_t effect_sample_name_25 = 0x2A62F;
constexpr uint32_t effect_sample_name_27 = 0x2A63F;
constexpr uint32_t effect_sample_name_33 = 0x2A64F;
constexpr uint32_t engine_b_name = 0x2A65F;
constexpr uint32_t engine_b_name_2 = 0x2A670;
constexpr uint32_t missile_sample_name = 0x2A682;
constexpr uint32_t warning_sample_name = 0x2A693;
constexpr uint32_t engine_a_name = 0x2A6A4;
constexpr uint32_t turbine_sample_name = 0x2A6B5;
// sound: the manager's request and gate bytes
constexpr Var<uint8_t> afterburner_sound_delay{0x5AAB0};  // byte: frames until the afterburner sound
constexpr Var<int8_t> afterburner_level{0x5AB62};         // signed byte
constexpr Var<int8_t> afterburner_steps{0x5AB61};         // signed byte
constexpr Var<uint8_t> warning_event{0x5AB7D};            // byte: bit 7 sound it, 1 stop channel 2
constexpr Var<int8_t> weapon_event_wait{0x5AB82};         // signed byte: while above 0 the weapon events wait
constexpr Var<int16_t> outside_volume_divisor{0x5AE3A};   // signed word
constexpr Var<int8_t> view_direction_index{0x5ABAA};      // signed byte, 4 no reduction

// ---- flight model, object record ---------------------------------------------------------------
// shared with the flow
constexpr Var<uint8_t> shot_sound_off{0x5AAA5};     // byte
constexpr Var<int8_t> game_paused{0x5AAA6};         // signed byte
constexpr Var<uint8_t> view_sequence{0x5AAB8};      // byte: number of the running view sequence, 0 none
constexpr Var<uint8_t> pilot_log_changed{0x5AABD};  // byte
constexpr Var<uint8_t> engine_upkeep{0x5AAD0};      // byte: player's engine values kept
constexpr Var<uint8_t> pan_control{0x5AB26};        // byte: step the pan; bit 5 decreasing
constexpr Var<uint8_t> heading_control{0x5AB28};    // byte: step the heading; bit 3 decreasing
constexpr Var<uint8_t> engine_byte{0x5AB68};        // byte
constexpr Var<uint8_t> aim_gradual{0x5ABA6};        // byte: turn gradually even on a first call
constexpr Var<uint16_t> command_state{0x5ABC4};     // word: the cockpit command's and the flight's flags
constexpr uint16_t kCommandPosted = 0x0001;         //   a command was posted by the game and is in force
constexpr uint16_t kCommandKept = 0x0004;           //   the command stays when nothing else asks
constexpr uint16_t kFlightRunning = 0x0040;         //   from the flight start to its end
constexpr uint16_t kCommandChosen = 0x0080;         //   an alert or a request chose the command
constexpr uint16_t kEventsEnabled = 0x0100;         //   the game's events may post commands
constexpr uint16_t kViewSequence = 0x0400;          //   a view sequence is under way
constexpr uint16_t kInflightSystems = 0x0800;       //   the in-flight systems are on
constexpr Var<uint16_t> view_flags{0x5ABC6};        // word: the view's and the command display's flags
constexpr uint16_t kCommandShown = 0x0020;          //   an alternating command in its shown phase
constexpr uint16_t kCommandStepping = 0x2000;       //   the command's stepping has started
constexpr uint16_t kSpeedFrozen = 0x4000;           //   the speed stays (also set while stopped without fuel)
constexpr Var<uint32_t> touchdown_time{0x5AC04};    // long: seconds
constexpr Var<uint32_t> ground_time{0x5AC08};       // long: seconds
constexpr Var<uint32_t> system_seconds{0x5ADEA};    // long
constexpr Var<uint8_t> launch_request{0x5AB83};     // byte: 0 none, 1 kind B, other kind A

constexpr uint32_t current_object_number = 0x5ACAC;  // signed word: slot being processed
constexpr Var<uint32_t> current_object{0x2A6D8};     // long: address of its record
constexpr uint32_t mark_slots = 0x5D47C;             // right after slot 15

// control input and surfaces
constexpr uint32_t response_table_first = 0x527C0;  // words: command for input magnitude k
constexpr uint32_t response_table_other = 0x5283C;
constexpr uint32_t indicator_flags = 0x5AE48;        // long; its low byte holds the fuel levels and warning
constexpr uint32_t sound_events = 0x5AE4C;           // 4 bytes
constexpr Var<uint8_t> afterburner_note{0x5AB36};    // byte: 2 on fuel out and afterburner changes
constexpr Var<int16_t> warning_word{0x5ABE8};        // signed word
constexpr Var<int16_t> commanded_elevator{0x5AE56};  // signed words: this frame's commands
constexpr Var<int16_t> commanded_aileron{0x5AE58};
constexpr Var<int16_t> commanded_rudder{0x5AE5A};
constexpr uint32_t missile_sound = 0x2A194;
constexpr uint32_t process_control_input = 0x25584;
constexpr uint32_t relax_toward_zero = 0x25B82;    // (address, shift)
constexpr uint32_t elevator_limit = 0x25BE6;       // (one long, not read)
constexpr uint32_t rudder_follow = 0x25CB2;        // (one long, not read)
constexpr uint32_t drive_elevator = 0x25CF8;       // (command word)
constexpr uint32_t drive_aileron = 0x25D62;        // (command word)
constexpr uint32_t drive_rudder = 0x25DBC;         // (command word)
constexpr uint32_t add_deflection_trim = 0x25E36;  // (address)

// speed and drag
constexpr Var<int16_t> engine_value{0x5AA70};        // signed word: player's engine value
constexpr Var<int16_t> engine_target{0x5AA74};       // signed word
constexpr Var<int8_t> engine_sound_mode{0x5ABA8};    // signed byte
constexpr Var<int8_t> engine_boost_count{0x5AA8F};   // signed byte
constexpr Var<int32_t> drag_reference{0x5A9F2};      // signed long: reference altitude, also the height ceiling
constexpr uint32_t speed_follow_3ac1c = 0x3AC1C;     // game routine after the speed step
constexpr uint32_t update_aircraft_speed = 0x25EDC;  // (one long, not read)
constexpr uint32_t ease_word_38 = 0x269CE;           // (target word)
constexpr uint32_t damp_word = 0x269FA;              // (address, limit word, shift)
constexpr uint32_t drag_term = 0x26A3A;              // D0: the drag

// aiming
constexpr uint32_t atan_table = 0x52E00;       // words: angle of tangent i/256, 3600 to the turn
constexpr Var<uint16_t> aim_pitch{0x5ADB8};    // word
constexpr Var<uint16_t> aim_heading{0x5ADBA};  // word
constexpr Var<uint8_t> aim_state{0x5AA9E};     // byte: 0 the next call snaps

// effect slots
constexpr uint32_t effect_slot_size = 128;
constexpr Var<uint32_t> current_effect_slot{0x2A6DC};  // long: address of the slot being worked on
constexpr Var<int8_t> live_shot_a{0x5AB84};            // byte: n + 1 of the slot, 0 none
constexpr Var<int8_t> live_shot_b{0x5AB85};
constexpr Var<uint8_t> lifetimes_held{0x5AAB5};  // byte
constexpr Var<uint8_t> gun_note{0x5AB3B};        // byte: 3 at every gun shot
constexpr Var<int16_t> firing_object{0x5ACB0};   // signed word: the object whose speed a shot takes
constexpr Var<int8_t> flares_left{0x5AB45};      // signed byte
constexpr Var<int8_t> chaff_left{0x5AB44};       // signed byte
constexpr uint32_t aim_vector = 0x5AD4A;  // 3 longs
constexpr uint32_t effects_first_44098 = 0x44098;
constexpr uint32_t afterburner_sound = 0x2A0E4;
constexpr uint32_t gun_burst_sound = 0x2A2F8;
constexpr uint32_t slot_move_3ae9e = 0x3AE9E;  // D0 non-zero: the shot hit something
constexpr uint32_t table_persp_correct_3b462 = 0x3B462;
constexpr uint32_t slot_end_41578 = 0x41578;
constexpr uint32_t slot_b_4150c = 0x4150C;
constexpr uint32_t slot_gun_41484 = 0x41484;
constexpr uint32_t update_slot = 0x27554;        // (n = 2k for slot k)
constexpr uint32_t spawn_slot = 0x277E0;         // (one long, not read)
constexpr uint32_t aim_slot = 0x27B06;           // (one long, not read)
constexpr uint32_t set_slot_velocity = 0x27C2C;  // (speed, dx, dy, dz words)

// vertical motion
constexpr uint32_t nose_axis = 0x5AD98;            // 3 words
constexpr Var<uint8_t> vertical_control{0x5AA97};  // byte
constexpr Var<uint8_t> fine_scale{0x5AA98};        // byte
constexpr Var<uint16_t> liftoff_flags{0x5ABC2};    // word of flags
constexpr uint16_t kLiftedOff = 0x0100;            //   set at lift-off, cleared when the aircraft stops
constexpr uint16_t kHeadingBand = 0x0002;          //   the heading alerts' band test of the frame
constexpr Var<uint8_t> rolling_flags{0x5AE4E};     // byte: bit 1
constexpr Var<uint8_t> crash_blocked{0x5AB92};     // byte
constexpr uint32_t refresh_system_time = 0x28E5C;
constexpr uint32_t ground_contact_3f842 = 0x3F842;
constexpr uint32_t stopped_2f156 = 0x2F156;
constexpr uint32_t player_flag_set_2f11a = 0x2F11A;
constexpr uint32_t update_vertical = 0x26B16;  // (ignored)
constexpr uint32_t smooth_rate = 0x27290;      // (x, y words): D0 the smoothed rate

// ---- arithmetic --------------------------------------------------------------------------------

constexpr uint32_t ratio_table = 0x30930;           // words: length factor of a right triangle, 1/16384 units
constexpr Var<uint16_t> object_eye_range{0x5AE38};  // word: range word of object_eye_state
constexpr Var<int32_t> isqrt_input{0x5AE5C};        // long, its ranges tested signed
constexpr Var<int16_t> isqrt_result{0x5AE60};       // word
constexpr Var<int32_t> div_dividend{0x5ADC4};       // long: of the rounded division
constexpr Var<int16_t> div_divisor{0x5ADC8};        // word
constexpr Var<int16_t> div_result{0x5ADCA};         // word
constexpr Var<uint32_t> bcd_binary{0x5AE16};        // long: binary side of the BCD conversions
constexpr uint32_t bcd_packed = 0x5AE1A;            // 4 bytes: eight packed decimal digits
constexpr uint32_t digit_weights = 0x39FAA;         // 8 longs, most significant digit first
constexpr uint32_t scaled_vector = 0x5AD44;         // 3 words x, y, z left by the vector scaler
constexpr Var<uint32_t> point_list_ptr{0x5ACC2};    // long: where the next rotated point goes
constexpr uint32_t point_list = 0x635B0;            // start of the rotated-point list
constexpr Var<uint16_t> point_list_count{0x5B47A};  // word: cleared with the list
constexpr uint32_t point_matrix = 0x5AEF4;          // 9 words: rows 0 and 2 rotate the points
constexpr Var<int16_t> pan_angle{0x5AD8C};          // signed word: pan of the outside view
constexpr Var<int16_t> pan_heading{0x5AD8E};        // signed word: view heading of the outside view
constexpr Var<uint16_t> sequence_cancel{0x5AC7E};   // word: magnitude above 14 cancels a sequence
constexpr uint32_t sequence_table = 0x39ADE;        // 8-byte entries: step-count byte address, step table
constexpr Var<int8_t> sequence_step{0x5AB87};       // byte: index of the next step
constexpr Var<uint16_t> step_value{0x5ABD0};        // word: the current sequence step
constexpr Var<int32_t> step_offset{0x5AC10};        // long: step value x 40
constexpr uint32_t arm_flight_systems_flags = 0x2F02C;

constexpr uint32_t hypot_308cc = 0x308CC;
constexpr uint32_t isqrt_39bba = 0x39BBA;
constexpr uint32_t rounded_div_39eec = 0x39EEC;
constexpr uint32_t bcd_to_bin_39f2e = 0x39F2E;
constexpr uint32_t bin_to_bcd_39f74 = 0x39F74;
constexpr uint32_t scale_vector_regs_39cb6 = 0x39CB6;
constexpr uint32_t scale_vector_39cc0 = 0x39CC0;
constexpr uint32_t scale_vector_39d58 = 0x39D58;
constexpr uint32_t rotate_append_39de2 = 0x39DE2;
constexpr uint32_t command_flags_39c70 = 0x39C70;
constexpr uint32_t view_pan_39e34 = 0x39E34;

// ---- object renderer and model ops -------------------------------------------------------------

constexpr Var<uint32_t> model_mesh{0x5AD2A};       // long: mesh of the object being drawn
constexpr Var<uint32_t> model_ops{0x5AD2E};        // long: its op stream
constexpr Var<int16_t> unit_shift{0x5ADB0};        // signed word: shift count of the object's coordinates
constexpr uint32_t draw_colour = 0x5AC4C;          // word: colour-index bits of the next primitive
constexpr uint32_t screen_vertices = 0x5D684;      // 6-byte records x, y, z of transformed vertices
constexpr uint32_t polygon_vertices = 0x61288;     // the vertex triples of polygon_buffer
constexpr uint32_t op_jump_table = 0x33478;        // longs: handler of each op offset
constexpr Var<uint8_t> block_count{0x5AB3F};       // byte: bits 6..0 count 18-byte blocks
constexpr Var<uint8_t> light_cone_off{0x5AB64};    // byte: non-zero disables the light-cone test
constexpr Var<int16_t> object_eye_x{0x5AE22};      // signed word of object_eye_state
constexpr Var<int16_t> object_eye_z{0x5AE26};      // signed word of object_eye_state
constexpr uint32_t cone_thresholds = 0x34064;      // 12 words by distance
constexpr uint32_t cone_thresholds_low = 0x3407C;  // 12 words by distance, the eye below -127
constexpr uint32_t polygon_38c0a = 0x38C0A;
constexpr uint32_t entry_32d64 = 0x32D64;  // the distant renderer's entries: ground tables
constexpr uint32_t entry_32d72 = 0x32D72;
constexpr uint32_t draw_369cc = 0x369CC;  // the game's other draw routines of full models
constexpr uint32_t draw_36a26 = 0x36A26;
constexpr uint32_t draw_36ac6 = 0x36AC6;
constexpr uint32_t op_test_32ad2 = 0x32AD2;  // facing test of the triangle in polygon_buffer
constexpr uint32_t project_438a0 = 0x438A0;
constexpr uint32_t project_438b0 = 0x438B0;
constexpr uint32_t eye_offset = 0x5AD6A;          // words x, y, z of the eye, then eye_offset_vertical
constexpr Var<uint16_t> point_screen_x{0x5AC50};  // word: screen x of the last projected point, $FFFF outside
constexpr Var<uint16_t> point_screen_y{0x5AC52};  // word: its screen y, $FFFF outside
constexpr uint32_t project_body_438b6 = 0x438B6;  // the projection body the entries share
constexpr uint32_t dot_441fc = 0x441FC;           // the game's dot routines of the projection
constexpr uint32_t dot_44212 = 0x44212;

// object renderer: frame inputs, vertex stage, walk
constexpr Var<int32_t> object_eye_lx{0x5AE28};  // signed longs of object_eye_state: the object's offset x, y, z
constexpr Var<int32_t> object_eye_ly{0x5AE2C};
constexpr Var<int32_t> object_eye_lz{0x5AE30};
constexpr uint32_t object_matrix = 0x5AEBE;  // 9 words, 8 fractional bits: the record-bound object's rotation
constexpr uint32_t fixed_matrix = 0x5AF18;   // 9 words, 8 fractional bits
constexpr Var<int16_t> marker_x{0x5AC2E};    // signed words: screen position of the tracked-object marker
constexpr Var<int16_t> marker_y{0x5AC30};
constexpr uint32_t sorted_list = 0x649BA;            // 24-byte SortEntries, a negative first word ends it
constexpr Var<uint8_t> draw_entry_flags{0x5AB53};    // byte: low byte of the drawn entry's flags
constexpr Var<uint8_t> draw_entry_counter{0x5ABB5};  // byte: the drawn entry's counter byte
constexpr Var<int16_t> draw_result{0x5ADB2};         // signed word: the drawn entry's draw-result word
constexpr uint32_t eye_cell_x = 0x5AC40;             // words: the eye's map cell
constexpr Var<int16_t> eye_cell_z{0x5AC42};          // signed word: first key of the sky and ground tables
constexpr Var<uint8_t> ground_table_flag{0x5AB94};   // byte: answer of the second sky and ground table
constexpr uint32_t mesh_test_33fda = 0x33FDA;        // the game's test of meshes near the ground (N != V: skip)
constexpr uint32_t record_detail_41866 = 0x41866;
constexpr uint32_t table_match_33160 = 0x33160;
constexpr Var<uint8_t> odd_frame_draw{0x5AA96};  // byte: centre-tested objects drawn on odd frames only
constexpr uint32_t horizon_table = 0x331F0;      // the sky and ground table of horizon_fill_flag
constexpr uint32_t ground_table = 0x33420;       // the sky and ground table of ground_table_flag
// the object renderer's natives
constexpr uint32_t entry_31c8c = 0x31C8C;  // the near objects' draw routines
constexpr uint32_t entry_31c9c = 0x31C9C;
constexpr uint32_t entry_31d64 = 0x31D64;
constexpr uint32_t view_offset_31c28 = 0x31C28;
constexpr uint32_t s3223e = 0x3223E;
constexpr uint32_t s328ea = 0x328EA;
constexpr uint32_t s32f6e = 0x32F6E;
constexpr uint32_t s3f7e2 = 0x3F7E2;
constexpr uint32_t native_32adc = 0x32ADC;  // the list program's triangle, plane and extent tests
constexpr uint32_t native_32aec = 0x32AEC;
constexpr uint32_t native_32b92 = 0x32B92;
// sky polygon
constexpr uint32_t sky_directions = 0x42F38;         // four (x, z) word pairs rotated by the view matrix
constexpr uint32_t crossing_search_43364 = 0x43364;  // the game's search of the horizon's crossings
constexpr uint32_t crossing_block = 0x63B44;         // flag words F0..F3, then edge indices I0..I3
constexpr Var<uint8_t> sky_built{0x5AB96};           // byte: 1 when the sky polygon was built
constexpr Var<uint8_t> sky_corner_bits{0x5ABC3};     // byte: bit 1 chooses between the polygon's corner sets
// the model byte-code's handlers and shared routines, in the rows of native/model_op_list.h
constexpr uint32_t op_32ffa = 0x32FFA;
constexpr uint32_t op_33052 = 0x33052;
constexpr uint32_t op_3309e = 0x3309E;
constexpr uint32_t op_335b0 = 0x335B0;
constexpr uint32_t op_335b4 = 0x335B4;
constexpr uint32_t op_335d6 = 0x335D6;
constexpr uint32_t op_335f8 = 0x335F8;  // a block chosen by the mark slot's animation state
constexpr uint32_t op_33664 = 0x33664;
constexpr uint32_t op_33674 = 0x33674;
constexpr uint32_t op_33682 = 0x33682;
constexpr uint32_t op_3369a = 0x3369A;
constexpr uint32_t op_336d6 = 0x336D6;
constexpr uint32_t op_3372c = 0x3372C;
constexpr uint32_t op_33734 = 0x33734;
constexpr uint32_t op_33744 = 0x33744;
constexpr uint32_t op_33792 = 0x33792;
constexpr uint32_t op_337ec = 0x337EC;
constexpr uint32_t op_33890 = 0x33890;
constexpr uint32_t op_33936 = 0x33936;  // the ground shadow, drawn flat under the model
constexpr uint32_t op_33b5c = 0x33B5C;
constexpr uint32_t op_33b60 = 0x33B60;
constexpr uint32_t op_33d22 = 0x33D22;
constexpr uint32_t op_33de6 = 0x33DE6;
constexpr uint32_t op_33e74 = 0x33E74;
constexpr uint32_t op_33f8e = 0x33F8E;
constexpr uint32_t op_33fb6 = 0x33FB6;
constexpr uint32_t op_33fba = 0x33FBA;
constexpr uint32_t op_34094 = 0x34094;
constexpr uint32_t op_341d0 = 0x341D0;
constexpr uint32_t op_341e2 = 0x341E2;
constexpr uint32_t op_343b2 = 0x343B2;
constexpr uint32_t op_343c8 = 0x343C8;
constexpr uint32_t op_344f8 = 0x344F8;
constexpr uint32_t op_345d0 = 0x345D0;
constexpr uint32_t op_345de = 0x345DE;
constexpr uint32_t op_34654 = 0x34654;
constexpr uint32_t op_346a0 = 0x346A0;
constexpr uint32_t op_34708 = 0x34708;
constexpr uint32_t op_34754 = 0x34754;
constexpr uint32_t op_347ec = 0x347EC;
constexpr uint32_t op_34872 = 0x34872;
constexpr uint32_t op_34968 = 0x34968;
constexpr uint32_t op_349b6 = 0x349B6;
constexpr uint32_t op_34a28 = 0x34A28;
constexpr uint32_t op_34a3c = 0x34A3C;
constexpr uint32_t op_34aa8 = 0x34AA8;
constexpr uint32_t op_34b2a = 0x34B2A;
constexpr uint32_t op_34b9e = 0x34B9E;
constexpr uint32_t op_34c1c = 0x34C1C;
constexpr uint32_t op_34c8c = 0x34C8C;
constexpr uint32_t op_34d2a = 0x34D2A;
constexpr uint32_t op_34e16 = 0x34E16;
constexpr uint32_t op_34f76 = 0x34F76;
constexpr uint32_t op_35054 = 0x35054;
constexpr uint32_t op_350a2 = 0x350A2;
constexpr uint32_t op_350cc = 0x350CC;
constexpr uint32_t op_350ec = 0x350EC;
constexpr uint32_t op_350f2 = 0x350F2;
constexpr uint32_t op_35118 = 0x35118;
constexpr uint32_t op_3513a = 0x3513A;
constexpr uint32_t op_351ac = 0x351AC;
constexpr uint32_t op_352c4 = 0x352C4;
constexpr uint32_t op_353ba = 0x353BA;
constexpr uint32_t op_35412 = 0x35412;
constexpr uint32_t op_35594 = 0x35594;
constexpr uint32_t op_35684 = 0x35684;
constexpr uint32_t op_35730 = 0x35730;
constexpr uint32_t op_357d0 = 0x357D0;
constexpr uint32_t op_357ee = 0x357EE;
constexpr uint32_t op_35b6c = 0x35B6C;
constexpr uint32_t op_35d5c = 0x35D5C;
constexpr uint32_t op_35e54 = 0x35E54;
constexpr uint32_t op_35efc = 0x35EFC;
constexpr uint32_t op_35f44 = 0x35F44;
constexpr uint32_t op_35f48 = 0x35F48;
constexpr uint32_t op_35884 = 0x35884;  // the light string, also called by the object renderer
constexpr uint32_t sub_35832 = 0x35832;
constexpr uint32_t sub_352e2 = 0x352E2;
constexpr uint32_t sub_353d8 = 0x353D8;
constexpr uint32_t sub_35462 = 0x35462;
constexpr uint32_t sub_3574c = 0x3574C;
constexpr uint32_t sub_35bbc = 0x35BBC;
constexpr uint32_t sub_35d78 = 0x35D78;
constexpr uint32_t sub_35e70 = 0x35E70;
constexpr uint32_t sub_35f18 = 0x35F18;
// line ops, quad fields and constructed quads
constexpr uint32_t interp_rows = 0x60084;  // 24-byte rows: two points as 16x longs
// derived vertices, ground shadow, lights, viewer-dependent solids
constexpr Var<int8_t> detail_state{0x650C0};    // signed byte: the number of lights in light_table
constexpr Var<uint8_t> light_current{0x650C1};  // byte of detail_state: the current light
constexpr Var<uint16_t> light_owner{0x650C2};   // word of detail_state: record offset of the lit object
constexpr uint32_t light_table = 0x650C4;       // 3 longs x, y, z (world) per light
constexpr Var<int16_t> eye_offset_z{0x5AD6E};   // signed word of eye_offset: camera z >> 8
constexpr uint32_t detail_41666 = 0x41666;

// ---- scene pipeline, camera ------------------------------------------------------------------

constexpr Var<int32_t> eye_offset_vertical{0x5AD70};  // signed long: the negated camera height
// camera set-up and rotation matrices
constexpr uint32_t sincos_42dd6 = 0x42DD6;
constexpr uint32_t pan_42b26 = 0x42B26;
constexpr uint32_t pan_42b50 = 0x42B50;
constexpr uint32_t two_angles_42b6e = 0x42B6E;
constexpr uint32_t three_angles_42bbe = 0x42BBE;
constexpr uint32_t xform_2d4a0 = 0x2D4A0;
constexpr uint32_t scale_matrix_rows_42d8c = 0x42D8C;
constexpr uint32_t sincos_table_42eba = 0x42EBA;
constexpr uint32_t look_angles = 0x24552;
constexpr uint32_t combine_attitudes_426c0 = 0x426C0;  // D4, D5, D6: pitch, heading, bank
constexpr Var<uint16_t> tracked_second{0x5ACBA};       // word: record offset tracked instead of the player
constexpr Var<uint16_t> tracking_key{0x5AD58};         // word: viewed offset | $5ABAA of the last frame
constexpr Var<uint8_t> subview_selector_2{0x5AAA9};    // byte: second selector of sub-view 0
constexpr uint32_t subview_table = 0x424A2;            // 6-byte entries: pitch, heading, bank words
constexpr uint32_t subview_table_30 = 0x424E4;         // the same for objects of class $30
constexpr uint32_t attitude_matrix = 0x5AEE2;          // 9 words, 8.8

// scene draw and scene build
constexpr uint32_t camera_position_2f220 = 0x2F220;
constexpr uint32_t scene_build = 0x30064;
constexpr uint32_t project_30872 = 0x30872;
constexpr uint32_t sky_object_31c98 = 0x31C98;      // draw routine skipped while the camera is very low
constexpr Var<uint8_t> object_pass_5ab30{0x5AB30};  // byte: cleared every draw, counted on the other objects' frames
constexpr uint32_t scene_list = 0x63C7A;            // words: object numbers, ended by a word <= 0
constexpr uint32_t far_list_1 = 0x63C9A;
constexpr uint32_t far_list_2 = 0x6432A;
constexpr Var<uint16_t> sorted_start{0x5ACA8};       // word: byte offset of the first entry drawn
constexpr Var<int16_t> list_count{0x63C78};          // signed word: entries of the list being built
constexpr uint32_t object_type_table = 0x36094;      // 20-byte ObjectTemplates by type
constexpr uint32_t unit_shift_table = 0x30E9A;       // 240 signed bytes by rough range
constexpr uint32_t altitude_limits = 0x31072;        // signed words: list length by camera height
constexpr Var<uint32_t> model_lod2{0x5AD32};         // long: the template's fourth long
constexpr Var<int16_t> object_eye_y{0x5AE24};        // signed word of object_eye_state
constexpr Var<uint8_t> scene_near{0x5AB5C};          // byte: the build is of the near map
constexpr Var<uint8_t> build_fixed{0x5AB5E};         // byte: keep the start offset, records and groups
constexpr Var<uint8_t> high_camera_script{0x5AB4E};  // byte
constexpr Var<int8_t> heading_octant_byte{0x5AB4C};  // signed byte
constexpr Var<uint8_t> skip_reload{0x5ABB4};         // byte: countdown after a hidden draw
constexpr Var<uint32_t> object_identity{0x5AC2A};    // long
constexpr Var<int32_t> entry_limit{0x5AD26};         // signed long: end of the grid entry being filled
constexpr uint32_t identity_base = 0x5ACB4;          // long
constexpr uint32_t group_table = 0x5ACC6;            // (long entry, word count) records, ended by -1
constexpr Var<uint8_t> group_count{0x5AB54};         // byte
constexpr Var<int8_t> group_sort_count{0x5AB55};     // signed byte: lists left to sort, counted down
constexpr Var<int8_t> entries_written{0x5AB56};      // signed byte
constexpr Var<uint8_t> entries_visited{0x5AB57};     // byte
constexpr uint32_t mesh_slot_table = 0x62A84;        // 11 longs
constexpr uint32_t mesh_slot_areas = 0x62AB0;        // 11 areas of 256 bytes
constexpr Var<uint32_t> last_entry{0x5ACBE};         // long
constexpr Var<uint8_t> camera_limit_on{0x5AAA4};     // byte: bit 0 the outside camera limit, flipped by a request
constexpr Var<uint32_t> entry_pos_x{0x5A9E6};        // long: x of the entry being expanded, before its unit shift
constexpr Var<uint16_t> entry_pos_y{0x5A9EA};        // word: its y, always 0
constexpr Var<uint32_t> entry_pos_z{0x5A9EE};        // long: its z
constexpr Var<uint8_t> expand_flags{0x5AB52};        // byte: the flag byte of the grid record being expanded
constexpr Var<uint8_t> expansion_5ab5f{0x5AB5F};     // byte: cleared at the start of every list expansion
// the object maps and the tables of the scene build, part of the game program
constexpr uint32_t near_map = 0x5778C;  // 128 words: offset of each row's cell list from here
constexpr uint32_t far_map_a = 0x5758C;
constexpr uint32_t far_map_b = 0x5768C;
constexpr uint32_t near_bitmap = 0x2C764;  // occupancy bitmaps of the maps' cells
constexpr uint32_t far_bitmap_a = 0x2B764;
constexpr uint32_t far_bitmap_b = 0x2BF64;
constexpr uint32_t script_table_0 = 0x5654A;          // visibility scripts while the view looks back
constexpr uint32_t script_table_1 = 0x567AC;          // visibility scripts otherwise
constexpr uint32_t script_table_2 = 0x5738E;          // visibility scripts of the far map with a high camera
constexpr uint32_t script_table_end = 0x57500;        // the end of script_table_2's space
constexpr uint32_t map_row_area = 0x5788C;            // the cell lists the maps' row tables lead to ...
constexpr uint32_t map_row_area_end = 0x57CC4;        // ... up to here
constexpr uint32_t zone_table = 0x3DF08;              // at most 8 longs: the game addresses of the zone records
constexpr uint32_t scenario_object_table = 0x35F54;   // 16 ObjectTemplates of 20 bytes, read-only
constexpr uint32_t subcell_class = 0x5646C;           // a byte per subcell: its class k
constexpr uint32_t heading_rows = 0x5647C;            // 8 bytes per class: a script offset part per heading octant
constexpr uint32_t script_choice = 0x5649C;           // bytes of the script choice
constexpr uint32_t subcell_remap_rows = 0x564AC;      // 16 bytes per class
constexpr uint32_t neighbour_rows = 0x564EC;          // 24 bytes per class
constexpr uint32_t scene_cell_steps = 0x306BC;        // pairs of signed bytes dx, dz by neighbour code
constexpr uint32_t far_cell_offsets = 0x306E6;        // (x, z) word pairs by neighbour code
constexpr uint32_t camera_subcell_offsets = 0x3073A;  // (x, z) word pairs by subcell
constexpr uint32_t near_cell_offsets = 0x3077A;
constexpr uint32_t near_subcell_offsets = 0x307CE;
constexpr uint32_t compact_positions = 0x3080E;  // 16 pairs of signed bytes x, z by index

// flight view state, scene refresh, depth sort
constexpr uint32_t eye_position = 0x5AD74;        // three longs: the eye, not negated, whole position
constexpr Var<int32_t> last_altitude{0x5AD66};    // long: eye altitude of the previous view test
constexpr uint32_t aircraft_heading = 0x5AD84;    // long: low word 28800 units to the turn
constexpr Var<uint8_t> last_octant{0x5AB4D};      // byte
constexpr Var<uint16_t> altitude_band{0x5AD56};   // word
constexpr Var<uint8_t> camera_class{0x5AA7E};     // byte: 1 while the view looks back (60.1 to 314.9 degrees): inside
                                                  // scripts, no octant requests, a box op's second face
constexpr Var<int8_t> eye_subcell{0x5AB48};       // byte: sub-cell 0..15 in the 4 x 4 group of cells
constexpr Var<int8_t> eye_fine_subcell{0x5AB49};  // byte: fine sub-cell 0..15 in the cell
constexpr Var<uint8_t> scene_rebuilt{0x5AB51};    // byte: 1 while a frame has rebuilt the scene
constexpr Var<int8_t> overlay_off{0x5AA9F};       // signed byte
constexpr Var<uint8_t> overlay_on{0x5AA9C};       // byte
constexpr Var<uint8_t> lists_built{0x5AA9D};      // byte: zero, the depth sort does nothing
constexpr uint32_t sort_depths = 0x63A68;         // 22 words
constexpr uint32_t sort_work = 0x63A94;           // 22 words, followed by the entry numbers at +44
constexpr uint32_t sort_order = 0x63B18;          // words: entry numbers, farthest first
constexpr uint32_t view_follow_3d82e = 0x3D82E;
constexpr uint32_t nearness_class_2f74e = 0x2F74E;
constexpr uint32_t mark_all_dirty_2f9da = 0x2F9DA;
constexpr uint32_t scene_expand_3127c = 0x3127C;
constexpr uint32_t visibility_31494 = 0x31494;
constexpr uint32_t view_offset_31c50 = 0x31C50;
constexpr uint32_t sky_ground_33120 = 0x33120;
constexpr uint32_t sky_ground_33140 = 0x33140;
constexpr uint32_t overlay_44276 = 0x44276;

// terrain pass
constexpr Var<uint8_t> low_ground_list{0x5AB95};  // byte: 1 when the fine pass took the low-altitude list
// the terrain map's tables, part of the game program
constexpr uint32_t terrain_fine_grid = 0x58168;    // 32 x 32 words: offset of each cell's header from here
constexpr uint32_t terrain_coarse_grid = 0x57FA4;  // 8 x 8 words
constexpr uint32_t terrain_cell_steps = 0x3E6E8;   // 2 signed bytes per cell code: dx, dz
constexpr uint32_t coarse_visit_high = 0x3E71A;    // 16 bytes per sub-cell: the coarse visit list above $5000
constexpr uint32_t coarse_visit_low = 0x3E81A;     // 4 bytes per sub-cell
constexpr uint32_t fine_visit_high = 0x3E85A;      // the fine visit list above $9000
constexpr uint32_t fine_visit_higher = 0x3E8AA;    // the fine visit list above $10000
constexpr uint32_t fine_visit_8 = 0x3E8C4;         // 64 bytes per sub-cell, 8 per octant: heights to $9000
constexpr uint32_t fine_visit_6 = 0x3ECC4;         // 48 bytes per sub-cell, 6 per octant: heights to $4800
constexpr uint32_t fine_visit_4 = 0x3EFC4;         // 32 bytes per sub-cell, 4 per octant: heights to $3000
constexpr uint32_t octants_160_to_3a0 = 0x3F1C4;   // 4 bytes per sub-cell: the octants near the ground
constexpr uint32_t octants_10_to_160 = 0x3F204;
constexpr uint32_t octants_to_10 = 0x3F244;
constexpr uint32_t near_ground_visit = 0x3F490;   // the fine visit list near the ground in those octants
constexpr uint32_t far_distance = 0x3F5E0;        // 18 words: far-list distance by height step
constexpr uint32_t coarse_pass_return = 0x3F30C;  // the terrain routine's return addresses of its passes
constexpr uint32_t fine_pass_return = 0x3F318;

// visibility pass
constexpr Var<uint16_t> vis_reference{0x6504A};  // word: index of the reference entry
constexpr Var<int16_t> vis_first{0x6504C};       // signed word: first entry of the stretch
constexpr Var<uint16_t> vis_count{0x6504E};      // word: entries of the stretch minus 1

// ---- hi-res renderer: drawing routines and buffers it watches ----------------------------------

constexpr uint32_t fill2d_buffer = 0x60684;  // word count, then (x, y) screen words
constexpr uint32_t line_noclip_4397c = 0x4397C;
constexpr uint32_t fill2d_44b50 = 0x44B50;
constexpr uint32_t horizon_fill_44b00 = 0x44B00;
constexpr uint32_t horizon_fill_44f46 = 0x44F46;
constexpr uint32_t horizon_ready_432aa = 0x432AA;
constexpr uint32_t horizon_fail_432b6 = 0x432B6;
constexpr uint32_t simple_horizon_44994 = 0x44994;
constexpr uint32_t sky_42f62 = 0x42F62;
constexpr uint32_t sky_42f6a = 0x42F6A;
constexpr uint32_t project_4389c = 0x4389C;
constexpr uint32_t project_438a8 = 0x438A8;
constexpr uint32_t project_438ac = 0x438AC;
constexpr uint32_t project_438b4 = 0x438B4;
constexpr uint32_t fill_44dfe = 0x44DFE;                    // fills the polygon of fill2d_buffer
constexpr uint32_t horizon_4506e = 0x4506E;                 // a routine of the horizon drawing, traced only
constexpr uint32_t unmirrored_fill_caller_392d2 = 0x392D2;  // return address of the 2D fills outside the 3D view
constexpr uint32_t sea_fill_caller_44b00 = 0x44B00;         // return address of the sea's fill_44dfe
// The world's water polygons are read from the terrain map's two grids (terrain_fine_grid,
// terrain_coarse_grid): a positive word places a cell header at table + word.

}  // namespace native::game
