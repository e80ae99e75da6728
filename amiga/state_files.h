#pragma once
// The save-state files the front end keeps at the top of the save folder: "state" + a slot's
// number in decimal + ".sav". They are the player's, not the game's, though the game reaches that
// folder through dos: dos takes from here which names are theirs.
#include <string>
#include <string_view>

namespace amiga {

// Whether two names are the same ignoring letter case (each character through the standard tolower).
bool same_ignoring_case(std::string_view a, std::string_view b);

// How every state file's name begins (in any letter case); a hidden temporary's has a "." before it.
inline constexpr std::string_view kStateStem = "state";

// The state file of the slot `number` (its decimal text, as the debug menu and scripts give it) in
// the save folder `save_dir`.
std::string state_file(const std::string& save_dir, const std::string& number);

// Whether `name`, an entry at the save folder's top, is a state file's name, or that of the
// hidden temporary a save writes beside one ("." + the name + "." + six characters), in any letter
// case.
bool is_state_file_name(const std::string& name);

}  // namespace amiga
