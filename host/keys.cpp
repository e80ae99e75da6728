#include "host/keys.h"

#include <array>
#include <cstddef>

namespace host {

namespace {

constexpr std::array<uint8_t, 232> make_table() {
    std::array<uint8_t, 232> t{};
    for (auto& v : t) v = kNoKey;
    // A..Z
    const uint8_t letters[26] = {0x20, 0x35, 0x33, 0x22, 0x12, 0x23, 0x24, 0x25, 0x17, 0x26, 0x27, 0x28, 0x37,
                                 0x36, 0x18, 0x19, 0x10, 0x13, 0x21, 0x14, 0x16, 0x34, 0x11, 0x32, 0x15, 0x31};
    for (int i = 0; i < 26; ++i) t[4 + i] = letters[i];
    // 1..9, 0
    for (int i = 0; i < 10; ++i) t[30 + i] = uint8_t(0x01 + i);
    // Return, Escape, Backspace, Tab, Space, - = [ ] backslash
    const uint8_t row40[10] = {0x44, 0x45, 0x41, 0x42, 0x40, 0x0B, 0x0C, 0x1A, 0x1B, 0x0D};
    for (int i = 0; i < 10; ++i) t[40 + i] = row40[i];
    // ; ' ` , . / Caps Lock
    const uint8_t row51[7] = {0x29, 0x2A, 0x00, 0x38, 0x39, 0x3A, 0x62};
    for (int i = 0; i < 7; ++i) t[51 + i] = row51[i];
    // F1..F10
    for (int i = 0; i < 10; ++i) t[58 + i] = uint8_t(0x50 + i);
    t[74] = 0x5F;  // Home: Help
    t[76] = 0x46;  // Delete
    // Right, Left, Down, Up
    t[79] = 0x4E;
    t[80] = 0x4F;
    t[81] = 0x4D;
    t[82] = 0x4C;
    // keypad / * - + Enter
    const uint8_t kp84[5] = {0x5C, 0x5D, 0x4A, 0x5E, 0x43};
    for (int i = 0; i < 5; ++i) t[84 + i] = kp84[i];
    // keypad 1..9
    const uint8_t kp89[9] = {0x1D, 0x1E, 0x1F, 0x2D, 0x2E, 0x2F, 0x3D, 0x3E, 0x3F};
    for (int i = 0; i < 9; ++i) t[89 + i] = kp89[i];
    t[98] = 0x0F;   // keypad 0
    t[99] = 0x3C;   // keypad period
    t[100] = 0x30;  // the key left of Z on non-US keyboards
    // left Control, Shift, Alt, GUI; right Shift, Alt, GUI (right Control has no Amiga key)
    t[224] = 0x63;
    t[225] = 0x60;
    t[226] = 0x64;
    t[227] = 0x66;
    t[229] = 0x61;
    t[230] = 0x65;
    t[231] = 0x67;
    return t;
}

constexpr std::array<uint8_t, 232> kTable = make_table();

}  // namespace

uint8_t amiga_key(int scancode) {
    if (scancode < 4 || scancode > 231) return kNoKey;
    return kTable[std::size_t(scancode)];
}

}  // namespace host
