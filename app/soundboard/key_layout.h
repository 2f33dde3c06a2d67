#pragma once
// The 99 key positions of the on-screen keyboard (index = slot index) and how keys and
// shortcut bindings are named on screen.

#include "app/slots/sound_slot.h"

#include <array>
#include <cstdint>
#include <string>

namespace zuvio {

struct KeyPosition {
    const char* label; // shown on the key; the JSON "key" value
    float width;       // in key units (a letter key is 1)
    uint32_t vk;       // Windows virtual-key code
};

// First index of each of the six main rows, then the numeric pad (73) and navigation (89).
inline constexpr std::array<int, 8> kKeyRowStarts = {0, 12, 26, 40, 53, 65, 73, 89};
inline constexpr int kNumpadFirst = 73;

extern const std::array<KeyPosition, kSlotCount> KeyLayout;

// A shortcut: a key code with its modifiers.
struct ShortcutBinding {
    uint32_t vk = 0;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

// The on-screen name of a key code, from a fixed table ("VK<decimal>" for unknown codes).
std::string keyDisplayName(uint32_t vk);
// "Ctrl+Shift+F10"; "Chưa gán" for key 0.
std::string bindingText(const ShortcutBinding& binding);
// The label of a position; "" for an index outside 0..98.
std::string slotKeyLabel(int slot);
// Its code; 0 outside 0..98.
uint32_t slotKeyCode(int slot);

} // namespace zuvio
