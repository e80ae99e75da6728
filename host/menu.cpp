// The debug menu is not part of this build yet: a request is dropped.
#include "host/sdl_host.h"

void SdlHost::run_menu(const uint32_t* /*pixels*/, int /*w*/, int /*h*/) { menu_requested = false; }
