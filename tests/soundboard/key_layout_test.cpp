// The key table and key names.

#include "app/soundboard/key_layout.h"

#include <gtest/gtest.h>

namespace zuvio {
namespace {

// Checks the static key table and the names given to key codes. The six main rows each sum to 15
// width units. Sample entries carry the expected label, width and code. One-character labels
// double as display names. bindingText puts Ctrl, Shift and Alt in that order before the key name.
TEST(KeyLayoutTest, MainRowsAreFifteenUnitsWide) {
    for (int row = 0; row < 6; ++row) {
        float width = 0;
        // kKeyRowStarts has an entry after the last row, so row + 1 gives the end of each row.
        for (int i = kKeyRowStarts[row]; i < kKeyRowStarts[row + 1]; ++i)
            width += KeyLayout[i].width;
        EXPECT_FLOAT_EQ(width, 15.0f) << "row " << row;
    }
}

TEST(KeyLayoutTest, Positions) {
    const struct {
        int index;
        const char* label;
        float width;
        uint32_t vk;
    } cases[] = {
        {0, "F1", 1.25f, 0x70},     {11, "F12", 1.25f, 0x7B},
        {12, "`", 1, 0xC0},         {22, "0", 1, 0x30},
        {25, "Backspace", 2, 0x08}, {27, "Q", 1, 0x51},
        {39, "\\", 1.5f, 0xDC},     {40, "Caps Lock", 1.75f, 0x14},
        {52, "Enter", 2.25f, 0x0D}, {53, "Shift", 2.25f, 0x10},
        {64, "Shift", 2.75f, 0x10}, {66, "Win", 1.25f, 0x5B},
        {68, "Space", 6.25f, 0x20}, {70, "Win", 1.25f, 0x5C},
        {71, "Menu", 1.25f, 0x5D},  {73, "N7", 1, 0x67},
        {82, "N0", 1, 0x60},        {83, "N.", 1, 0x6E},
        {84, "N/", 1, 0x6F},        {88, "Num", 1, 0x90},
        {89, "Ins", 1, 0x2D},       {92, "Del", 1, 0x2E},
        {98, "Right", 1, 0x27},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(KeyLayout[c.index].label, c.label) << c.index;
        EXPECT_FLOAT_EQ(KeyLayout[c.index].width, c.width) << c.index;
        EXPECT_EQ(KeyLayout[c.index].vk, c.vk) << c.index;
    }
    // Slots outside the table give an empty label and code 0.
    EXPECT_EQ(slotKeyLabel(99), "");
    EXPECT_EQ(slotKeyCode(-1), 0u);
}

// Letters, digits and punctuation of the main rows are named by what their key shows.
TEST(KeyLayoutTest, OneCharacterLabelsAreTheKeyNames) {
    // Only the main rows before kNumpadFirst; the numeric-pad labels such as N7 are not key names.
    for (int i = 0; i < kNumpadFirst; ++i) {
        const std::string label = KeyLayout[i].label;
        if (label.size() == 1) {
            EXPECT_EQ(keyDisplayName(KeyLayout[i].vk), label) << i;
        }
    }
}

TEST(KeyNameTest, Names) {
    const struct {
        uint32_t vk;
        const char* name;
    } cases[] = {
        {0x7B, "F12"},      {0x87, "F24"},   {0x70, "F1"},        {0x51, "Q"},     {0x35, "5"},
        {0x1B, "Esc"},      {0x20, "Space"}, {0x14, "Caps Lock"}, {0xDC, "\\"},    {0x26, "Up"},
        {0x90, "Num Lock"}, {0x64, "Num 4"}, {0xFF, "VK255"},     {0x88, "VK136"}, {0, "VK0"},
    };
    // Codes without a name fall back to VK and the decimal number: 0x88 gives VK136 and 0 gives
    // VK0.
    for (const auto& c : cases)
        EXPECT_EQ(keyDisplayName(c.vk), c.name) << c.vk;
}

TEST(KeyNameTest, BindingText) {
    EXPECT_EQ(bindingText({0x79, true, true, false}), "Ctrl+Shift+F10");
    EXPECT_EQ(bindingText({0x41, true, true, true}), "Ctrl+Shift+Alt+A");
    EXPECT_EQ(bindingText({0x41, false, false, true}), "Alt+A");
    // vk 0 gives the fixed no-binding text whatever its flags.
    EXPECT_EQ(bindingText({0, true, false, false}), "Chưa gán");
}

} // namespace
} // namespace zuvio
