// The natives' part of the machine's seam: the game's main loop, entered again by the run loop
// after it has carried out a state load.
#include "amiga/upper.h"
#include "native/main_loop.h"

namespace native {

namespace {

[[maybe_unused]] const bool lent = [] {
    amiga::g_upper.resume_main_loop = resume_main_loop;
    return true;
}();

}  // namespace

}  // namespace native
