// graphics.library and intuition.library. Not emulated yet: every call gets the unimplemented
// answer until the view, copper-list and colour functions are filled in here.
#include "amiga/hle.h"

namespace amiga {

void Hle::gfx(int offset) { unknown(kGraphics, offset); }

void Hle::intuition(int offset) { unknown(kIntuition, offset); }

}  // namespace amiga
