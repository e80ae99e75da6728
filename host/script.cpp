// Scripted input. Reading and running the commands are not part of this build yet: load_script
// gives no commands. The key releases due this frame (from controller taps and the debug menu)
// are delivered here already.
#include "host/script.h"

#include "amiga/machine.h"
#include "host/sdl_host.h"

std::vector<ScriptCommand> load_script(const std::string& /*path*/) { return {}; }

void SdlHost::run_script() {
    for (size_t i = 0; i < releases.size();) {
        if (releases[i].frame <= frame_count) {
            machine->key_event(uint8_t(releases[i].key & 0xFF), false);
            releases.erase(releases.begin() + ptrdiff_t(i));
        } else {
            ++i;
        }
    }
}
