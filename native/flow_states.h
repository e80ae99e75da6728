#pragma once
// The pieces every state routine is made of: the countdown wait, the next-state write, message
// slots and the bytes the game's own text, fade and key code change between frames. The state
// routines are natives of the flow; they keep nothing of their own but game memory, which they
// reach through the register file a state makes where it starts.
#include <cstdint>

#include "native/emu.h"
#include "native/game.h"
#include "native/records.h"

namespace native::states {

namespace g = game;

// The state run from the next frame on.
inline void go(Emu& m, uint32_t state) { m.set(g::current_state, state); }
// The countdown a waiting state counts on ("cd = n").
inline void cd(Emu& m, int32_t n) { m.set(g::state_countdown, uint32_t(n)); }
// The countdown wait: a state acts once the countdown, counted down before each call, is negative.
inline bool counted_out(Emu& m) { return m.get(g::state_countdown) < 0; }
inline void slot(Emu& m, uint32_t n, uint32_t id) { m.w16(g::message_slots + 2 * n, id); }
inline bool text_done(Emu& m) { return m.get(g::text_status) < 0; }
inline bool key(Emu& m) { return m.get(g::key_byte) != 0; }
inline bool fade_done(Emu& m) { return m.get(g::fade_level) == m.get(g::fade_level_target); }
inline void in_flight(Emu& m, uint32_t v) { m.set(g::in_flight_flag, v); }
inline uint32_t log_record(Emu& m) { return m.get(g::pilot_log); }
inline int32_t mission(Emu& m) { return m.get(g::current_mission); }

}  // namespace native::states
