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

// Top of the status text in font pixels: the last text row that fits a picture of 200 rows (its
// two blank top rows lie on the last item's descenders). The key help rows below it fall outside
// such a picture and show only on taller ones.
constexpr int kMenuStatusRow = 188;

// Font pixels per picture pixel: the picture width in 320-pixel units from 640 wide on, else 1.
int menu_scale(int w);

// Fills buf (w x h, 0xAARRGGBB) with the menu over frame (w x h, 0x00RRGGBB).
void draw_menu(std::vector<uint32_t>& buf, const uint32_t* frame, int w, int h, const std::vector<std::string>& items,
               int selection, const std::string& status);

}  // namespace host
