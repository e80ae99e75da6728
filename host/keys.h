#pragma once
// Host keyboard scancodes (USB HID usage numbers, as SDL numbers them) to Amiga raw key codes.
#include <cstdint>

namespace host {

constexpr uint8_t kNoKey = 0xFF;

// The raw key of a scancode; kNoKey for scancodes without an Amiga key (and outside 4..231).
uint8_t amiga_key(int scancode);

}  // namespace host
