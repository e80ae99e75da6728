#pragma once
// The batch modes run on the booted machine before any window opens, and the edited world.
#include <string>

namespace host {

class Emulation;

// Each returns the exit status of the program.
int mesh_dump(Emulation& machine, const std::string& dir);
int world_dump(Emulation& machine, const std::string& file);
int map_dump(Emulation& machine, const std::string& file);
// Applies an edited world file to the booted game; false (after its message) ends the program.
bool apply_world(Emulation& machine, const std::string& file);

}  // namespace host
