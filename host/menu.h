#pragma once
// The debug menu's picture: the game frame at half brightness with the title, the twelve items,
// the key help and the status text drawn over it.
#include <cstdint>
#include <string>
#include <vector>

namespace host {

constexpr int kMenuItems = 12;
constexpr const char* kMenuHelp1 = "Up/Down select  Left/Right change";
constexpr const char* kMenuHelp2 = "A/Enter do  B/Back/Esc close";

// Where the texts under the items go, in font pixels (times the menu scale on the picture): the
// key help and the status keep these rows below the items on a picture tall enough for them.
constexpr int kMenuHelpRows[2] = {198, 209};
constexpr int kMenuStatusRow = 225;
// On a shorter picture (the game's are 200 font pixels high): the key help at the right of the
// title and of the first item, and the status on the last text row that fits 200 rows (its two
// blank top rows lie on the last item's descenders).
constexpr int kMenuShortHelpRows[2] = {8, 24};
constexpr int kMenuShortStatusRow = 188;

// Font pixels per picture pixel: the picture width in 320-pixel units from 640 wide on, else 1.
int menu_scale(int w);

// Fills buf (w x h, 0xAARRGGBB) with the menu over frame (w x h, 0x00RRGGBB).
void draw_menu(std::vector<uint32_t>& buf, const uint32_t* frame, int w, int h, const std::vector<std::string>& items,
               int selection, const std::string& status);

}  // namespace host
