#pragma once
// The host side of the game's file names, as the dos sources use it: the Amiga name, the host's
// entries through the interface dos is handed, the walk of a host path with its links followed,
// the view of the two folders a name resolves under, and files written whole or not at all.
#include "amiga/amiga_name.h"
#include "amiga/dos_writes.h"
#include "amiga/folder_view.h"
#include "amiga/host_entries.h"
#include "amiga/path_walk.h"
