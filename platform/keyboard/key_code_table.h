#pragma once
// The one table from physical key codes to the program's virtual-key codes, by key position,
// never by the desktop's keymap: numeric-pad keys stay numeric-pad keys whatever Num Lock
// says, and numeric-pad Enter is kNumpadEnterKey. Linux evdev codes (KEY_*) are the physical
// codes; X11 keycodes of the evdev driver are those plus 8.

#include <cstdint>

namespace zuvio {

inline constexpr unsigned kX11KeycodeOffset = 8;

// 0 for a code that is not mapped.
uint8_t EvdevCodeToVk(unsigned evdevCode);
// An X keycode (evdev + 8); 0 for a code that is not mapped.
inline uint8_t X11KeycodeToVk(unsigned keycode) {
    return keycode >= kX11KeycodeOffset ? EvdevCodeToVk(keycode - kX11KeycodeOffset) : 0;
}

} // namespace zuvio
