// Save states are not part of this build: both operations say so in the status text.
#include "amiga/machine.h"

namespace amiga {

bool Machine::save_state_now(const std::string& path) {
    status = "cannot save " + path + ": save states are not available in this build";
    return false;
}

bool Machine::load_state_now(const std::string& path) {
    status = "cannot load " + path + ": save states are not available in this build";
    return false;
}

}  // namespace amiga
