#pragma once
// The host side of the game's file names, as the dos sources use it: the Amiga name, the host's
// entries through the interface dos is handed, the walk of a host path with its links followed,
// the view of the two folders a name resolves under, the entry a lookup found held by its
// folder, and the bytes copied into a file a call makes.
#include "amiga/amiga_name.h"
#include "amiga/dos_writes.h"
#include "amiga/entry_at.h"
#include "amiga/folder_view.h"
#include "amiga/host_entries.h"
#include "amiga/path_walk.h"
