#pragma once
// The batch modes run on the booted machine before any window opens, and the edited world.
#include <string>

namespace amiga {
class Machine;
}

namespace host {

// Each returns the exit status of the program.
int mesh_dump(amiga::Machine& machine, const std::string& dir);
int world_dump(amiga::Machine& machine, const std::string& file);
int map_dump(amiga::Machine& machine, const std::string& file);
// Applies an edited world file to the booted game; false (after its message) ends the program.
bool apply_world(amiga::Machine& machine, const std::string& file);

}  // namespace host
