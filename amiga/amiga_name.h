#pragma once
// The game's side of a file name: an Amiga name taken apart below its volume or device prefix,
// the names of the player's state files among them, the lock form of an entry of the disk image,
// and a host failure told as AmigaDOS tells it.
#include <cstdint>
#include <string>
#include <vector>

namespace amiga {

// A lock on an entry of the disk image holds this prefix and the entry's Amiga name; any other
// lock holds a host path.
inline constexpr char kAdfPrefix[] = "adf:";
inline bool on_image(const std::string& lock_path) { return lock_path.rfind(kAdfPrefix, 0) == 0; }
// The Amiga name of a lock on the disk image.
inline std::string image_name(const std::string& lock_path) { return lock_path.substr(sizeof(kAdfPrefix) - 1); }

// The components of an Amiga name below its volume or device prefix. False for a name that a
// host could read as leaving the folder it is resolved under: empty, "." or ".." components
// (AmigaDOS reads an empty one as the parent), and characters a host takes as separators or
// drive prefixes.
bool split_name(const std::string& name, std::vector<std::string>& comps);
// Whether a name's first component is the name of one of the player's state files, or of the
// hidden temporary a save writes beside one, in any letter case: at the save folder's top that
// name, and anything below it, is none of the game's files, though the game reaches that folder
// as its own. Its spelling alone: a name that reaches a state file some other way (through a
// link, as another name of its file, or as what a slot that is a link leads to) is found by its
// lookup (`FolderView`).
bool names_state_file(const std::vector<std::string>& comps);

// AmigaDOS's code for a host failure of a call that reads or writes: no descriptors or memory is
// no memory, a full disk (or file system quota, or file size limit) a full disk, a read-only file
// system a write-protected disk and a file the user has protected a protected one; anything else
// a name that is not there.
int32_t amigados_code(int host_errno, bool writing);

}  // namespace amiga
