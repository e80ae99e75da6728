#pragma once
// The mission set-up's last step, which its tests also call on its own.

namespace native {

// Creates the extra spawns that an edited world kept (world/apply.h) and that belong to the set-up
// of current_mission, one at a time through the game's spawn routine, as if they were further
// entries of the mission's spawn list. A2 and whatever the routine changes stay changed.
void spawn_extras();

}  // namespace native
