#pragma once
// A virtual game controller for tests under SDL's dummy drivers: all standard axes and buttons.
#include <gtest/gtest.h>

#include <SDL.h>

namespace testpad {

// Attaches the controller and leaves its joystick index in `index` (a fatal failure when SDL
// cannot make it).
inline void attach(int& index) {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = "test pad";
    index = SDL_JoystickAttachVirtualEx(&d);
    ASSERT_GE(index, 0) << SDL_GetError();
}

}  // namespace testpad
