/*
 * Holds the fixed key positions of the on-screen keyboard and turns virtual-key codes, shortcut
 * bindings and slot indices into on-screen text. keyDisplayName tries the digit and letter ranges
 * first, then the function-key and numeric-pad ranges, then a fixed name table, and finally a
 * numeric fallback. bindingText builds on it, and the slot functions read KeyLayout only after
 * checking the index.
 */
#include "app/soundboard/key_layout.h"

#include <string_view>

namespace zuvio {

// The entry order is the slot order. The groups must begin at the indices in kKeyRowStarts (12,
// 26, 40, 53, 65, 73, 89) and fill all 99 slots, so adding or moving an entry shifts every later
// slot. Codes are not unique: both Shift, both Alt and both Ctrl positions carry the same code, so
// a code alone does not name one slot.
const std::array<KeyPosition, kSlotCount> KeyLayout = {{
    // Row 0: function keys
    {"F1", 1.25f, 0x70},
    {"F2", 1.25f, 0x71},
    {"F3", 1.25f, 0x72},
    {"F4", 1.25f, 0x73},
    {"F5", 1.25f, 0x74},
    {"F6", 1.25f, 0x75},
    {"F7", 1.25f, 0x76},
    {"F8", 1.25f, 0x77},
    {"F9", 1.25f, 0x78},
    {"F10", 1.25f, 0x79},
    {"F11", 1.25f, 0x7A},
    {"F12", 1.25f, 0x7B},
    // Row 1
    {"`", 1, 0xC0},
    {"1", 1, 0x31},
    {"2", 1, 0x32},
    {"3", 1, 0x33},
    {"4", 1, 0x34},
    {"5", 1, 0x35},
    {"6", 1, 0x36},
    {"7", 1, 0x37},
    {"8", 1, 0x38},
    {"9", 1, 0x39},
    {"0", 1, 0x30},
    {"-", 1, 0xBD},
    {"=", 1, 0xBB},
    {"Backspace", 2.0f, 0x08},
    // Row 2
    {"Tab", 1.5f, 0x09},
    {"Q", 1, 0x51},
    {"W", 1, 0x57},
    {"E", 1, 0x45},
    {"R", 1, 0x52},
    {"T", 1, 0x54},
    {"Y", 1, 0x59},
    {"U", 1, 0x55},
    {"I", 1, 0x49},
    {"O", 1, 0x4F},
    {"P", 1, 0x50},
    {"[", 1, 0xDB},
    {"]", 1, 0xDD},
    {"\\", 1.5f, 0xDC},
    // Row 3
    {"Caps Lock", 1.75f, 0x14},
    {"A", 1, 0x41},
    {"S", 1, 0x53},
    {"D", 1, 0x44},
    {"F", 1, 0x46},
    {"G", 1, 0x47},
    {"H", 1, 0x48},
    {"J", 1, 0x4A},
    {"K", 1, 0x4B},
    {"L", 1, 0x4C},
    {";", 1, 0xBA},
    {"'", 1, 0xDE},
    {"Enter", 2.25f, 0x0D},
    // Row 4
    {"Shift", 2.25f, 0x10},
    {"Z", 1, 0x5A},
    {"X", 1, 0x58},
    {"C", 1, 0x43},
    {"V", 1, 0x56},
    {"B", 1, 0x42},
    {"N", 1, 0x4E},
    {"M", 1, 0x4D},
    {",", 1, 0xBC},
    {".", 1, 0xBE},
    {"/", 1, 0xBF},
    {"Shift", 2.75f, 0x10},
    // Row 5
    {"Ctrl", 1.25f, 0x11},
    {"Win", 1.25f, 0x5B},
    {"Alt", 1.25f, 0x12},
    {"Space", 6.25f, 0x20},
    {"Alt", 1.25f, 0x12},
    {"Win", 1.25f, 0x5C},
    {"Menu", 1.25f, 0x5D},
    {"Ctrl", 1.25f, 0x11},
    // Numeric pad
    {"N7", 1, 0x67},
    {"N8", 1, 0x68},
    {"N9", 1, 0x69},
    {"N4", 1, 0x64},
    {"N5", 1, 0x65},
    {"N6", 1, 0x66},
    {"N1", 1, 0x61},
    {"N2", 1, 0x62},
    {"N3", 1, 0x63},
    {"N0", 1, 0x60},
    {"N.", 1, 0x6E},
    {"N/", 1, 0x6F},
    {"N*", 1, 0x6A},
    {"N-", 1, 0x6D},
    {"N+", 1, 0x6B},
    {"Num", 1, 0x90},
    // Navigation and arrows
    {"Ins", 1, 0x2D},
    {"Home", 1, 0x24},
    {"PgUp", 1, 0x21},
    {"Del", 1, 0x2E},
    {"End", 1, 0x23},
    {"PgDn", 1, 0x22},
    {"Up", 1, 0x26},
    {"Left", 1, 0x25},
    {"Down", 1, 0x28},
    {"Right", 1, 0x27},
}};

namespace {

// Appending instead of `"F" + std::to_string(n)`: GCC 12 at -O3 warns (-Wrestrict) there.
std::string Prefixed(const char* prefix, uint32_t number) {
    std::string text = prefix;
    text += std::to_string(number);
    return text;
}

struct KeyName {
    uint32_t vk;
    const char* name;
};

// The names Windows gives these keys on a US layout, fixed so the text never depends on
// the desktop's keymap.
constexpr KeyName kKeyNames[] = {
    {0x08, "Backspace"},
    {0x09, "Tab"},
    {0x0D, "Enter"},
    {0x10, "Shift"},
    {0x11, "Ctrl"},
    {0x12, "Alt"},
    {0x13, "Pause"},
    {0x14, "Caps Lock"},
    {0x1B, "Esc"},
    {0x20, "Space"},
    {0x21, "Page Up"},
    {0x22, "Page Down"},
    {0x23, "End"},
    {0x24, "Home"},
    {0x25, "Left"},
    {0x26, "Up"},
    {0x27, "Right"},
    {0x28, "Down"},
    {0x2C, "Prnt Scrn"},
    {0x2D, "Insert"},
    {0x2E, "Delete"},
    {0x5B, "Left Windows"},
    {0x5C, "Right Windows"},
    {0x5D, "Application"},
    {0x6A, "Num *"},
    {0x6B, "Num +"},
    {0x6D, "Num -"},
    {0x6E, "Num Del"},
    {0x6F, "Num /"},
    {0x90, "Num Lock"},
    {0x91, "Scroll Lock"},
    {0xA0, "Shift"},
    {0xA1, "Right Shift"},
    {0xA2, "Ctrl"},
    {0xA3, "Right Ctrl"},
    {0xA4, "Alt"},
    {0xA5, "Right Alt"},
    {0xBA, ";"},
    {0xBB, "="},
    {0xBC, ","},
    {0xBD, "-"},
    {0xBE, "."},
    {0xBF, "/"},
    {0xC0, "`"},
    {0xDB, "["},
    {0xDC, "\\"},
    {0xDD, "]"},
    {0xDE, "'"},
};

} // namespace

std::string keyDisplayName(uint32_t vk) {
    // Digit and letter codes show as the character with the same value, so 0x51 gives "Q".
    if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A))
        return std::string(1, static_cast<char>(vk));
    // Function keys count up from 0x70: 0x70 gives "F1" and 0x87 gives "F24".
    if (vk >= 0x70 && vk <= 0x87) return Prefixed("F", vk - 0x6F);
    // 0x60..0x69 are the numeric-pad digits, so 0x63 gives "Num 3". This check runs before the
    // table, which holds only the pad's other keys.
    if (vk >= 0x60 && vk <= 0x69) return Prefixed("Num ", vk - 0x60);
    // A linear search where the first match wins. A code with no entry, such as 0xFF, falls
    // through to "VK255", its decimal value.
    for (const KeyName& k : kKeyNames) {
        if (k.vk == vk) return k.name;
    }
    return Prefixed("VK", vk);
}

std::string bindingText(const ShortcutBinding& binding) {
    // Code 0 means unassigned, whatever modifiers are set.
    if (binding.vk == 0) return "Chưa gán";
    std::string text;
    // Modifiers always appear in the order Ctrl, Shift, Alt, so Alt with 0x51 reads "Alt+Q".
    if (binding.ctrl) text += "Ctrl+";
    if (binding.shift) text += "Shift+";
    if (binding.alt) text += "Alt+";
    text += keyDisplayName(binding.vk);
    return text;
}

std::string slotKeyLabel(int slot) {
    // An index outside the layout gives an empty label rather than reading past KeyLayout.
    return IsSlotIndex(slot) ? KeyLayout[slot].label : "";
}

uint32_t slotKeyCode(int slot) {
    // Returns 0 for an index outside the layout; no position uses code 0.
    return IsSlotIndex(slot) ? KeyLayout[slot].vk : 0;
}

} // namespace zuvio
