#pragma once
// The key event word: one change of a key's state, packed into 32 bits so it crosses from the
// keyboard thread to the UI thread as a plain value.
//
// bits 0..7   virtual-key code (kNumpadEnterKey for the numeric-pad Enter; kIgnoredKey is ignored)
// bit  8      key down (1) or up (0)
// bit  9      a Ctrl key held
// bit  10     a Shift key held
// bit  11     an Alt key held
// bit  12     a Windows (Super) key held
// bit  13     the main window was in front when the word was built

#include <cstdint>

namespace zuvio {

inline constexpr uint8_t kNumpadEnterKey = 0xE8;
inline constexpr uint8_t kIgnoredKey = 0xFF;

inline constexpr uint32_t kKeyWordDown = 1u << 8;
inline constexpr uint32_t kKeyWordCtrl = 1u << 9;
inline constexpr uint32_t kKeyWordShift = 1u << 10;
inline constexpr uint32_t kKeyWordAlt = 1u << 11;
inline constexpr uint32_t kKeyWordWin = 1u << 12;
inline constexpr uint32_t kKeyWordFront = 1u << 13;

struct KeyEvent {
    uint8_t vk = 0;
    bool down = false;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool win = false;
    bool front = false;

    bool operator==(const KeyEvent&) const = default;
};

// any thread
constexpr uint32_t PackKeyEvent(const KeyEvent& e) {
    return uint32_t{e.vk} | (e.down ? kKeyWordDown : 0) | (e.ctrl ? kKeyWordCtrl : 0) |
           (e.shift ? kKeyWordShift : 0) | (e.alt ? kKeyWordAlt : 0) | (e.win ? kKeyWordWin : 0) |
           (e.front ? kKeyWordFront : 0);
}

// any thread. Bits above 13 are ignored.
constexpr KeyEvent UnpackKeyEvent(uint32_t word) {
    KeyEvent e;
    e.vk = static_cast<uint8_t>(word & 0xFF);
    e.down = (word & kKeyWordDown) != 0;
    e.ctrl = (word & kKeyWordCtrl) != 0;
    e.shift = (word & kKeyWordShift) != 0;
    e.alt = (word & kKeyWordAlt) != 0;
    e.win = (word & kKeyWordWin) != 0;
    e.front = (word & kKeyWordFront) != 0;
    return e;
}

} // namespace zuvio
