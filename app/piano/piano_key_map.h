#pragma once
// Which computer keys play which notes on the piano page: 75 keys in a fixed order (the
// order breaks ties wherever "the first key" is taken), their board place and hand, and the
// names of keys and notes.

#include <array>
#include <cstdint>
#include <string>

namespace zuvio {

struct PianoKey {
    std::uint8_t vk;   // virtual-key code (232: numeric-pad Enter)
    const char* label; // as printed on the key
    int note;          // default MIDI note
    int row, column;   // place on the board
    int hand;          // 1: right hand (part 0), 0: left hand (part 1)
};

inline constexpr int kPianoKeyCount = 75;
inline constexpr int kPianoNumLockRow = 74;
inline constexpr int kPianoNumpadEnterRow = 73;
inline constexpr std::uint8_t kPianoNumpadEnterVk = 232;

const std::array<PianoKey, kPianoKeyCount>& PianoKeyMap();

// Row of the key with that virtual key, or -1.
int FindPianoKey(int vk);
// The Shift keys (0x10, 0xA0, 0xA1): never looked up for a song note, a hint or a label.
constexpr bool IsSkippedShiftKey(int vk) {
    return vk == 0x10 || vk == 0xA0 || vk == 0xA1;
}
// The label, with "Num " before numeric-pad keys.
std::string PianoKeyName(int row);
// "C4" style: note 60 is C4, 21 is A0.
std::string PianoNoteName(int note);
constexpr bool IsBlackNote(int note) {
    const int pc = ((note % 12) + 12) % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// EOP key codes are keyboard scan codes (set 1; bit 7 marks an extended key). 0 when the code
// names no key.
int scanCodeToVirtualKey(int code);

} // namespace zuvio
