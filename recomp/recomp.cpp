#include "recomp/recomp.h"

namespace recomp {

const Image* image() { return nullptr; }

}  // namespace recomp
