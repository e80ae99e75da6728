// dos.library. Not emulated yet: every call gets the unimplemented answer until the file, lock
// and delay functions are filled in here.
#include "amiga/hle.h"

namespace amiga {

void Hle::dos(int offset) { unknown(kDos, offset); }

}  // namespace amiga
