#pragma once
// The pieces every state routine is made of: the countdown wait, the next-state write, message
// slots and the bytes the game's own text, fade and key code change between frames. The state
// routines are natives of the flow; they keep nothing of their own but game memory.
#include <cstdint>

#include "native/gmem.h"
#include "native/game.h"
#include "native/native.h"

namespace native::states {

using namespace gmem;
namespace g = game;

inline void go(uint32_t state) { wl(g::current_state, state); }
inline void cd(int32_t n) { ww(g::state_countdown, uint32_t(n)); }
// The countdown wait: a state acts once the countdown, counted down before each call, is negative.
inline bool counted_out() { return rds16(g::state_countdown) < 0; }
inline void slot(uint32_t n, uint32_t id) { ww(g::message_slots + 2 * n, id); }
inline bool text_done() { return rds8(g::text_status) < 0; }
inline bool key() { return rd8(g::key_byte) != 0; }
inline bool fade_done() { return rd8(g::fade_level) == rd8(g::result_flag_5ab99); }
inline void in_flight(uint32_t v) { wb(g::in_flight_flag, v); }
inline uint32_t log_record() { return rd32(g::pilot_log); }
inline int32_t mission() { return rds8(g::current_mission); }
inline void jsr(uint32_t addr) { call_c(addr); }
inline void or16(uint32_t a, uint32_t bits) { ww(a, rd16(a) | bits); }
inline void and16(uint32_t a, uint32_t mask) { ww(a, rd16(a) & mask); }

}  // namespace native::states
