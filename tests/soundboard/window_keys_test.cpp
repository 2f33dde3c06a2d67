// The window's own key events stand in for background keys when no backend runs: SDL
// scancodes reach the dispatch through the one physical key table.

#include "app/shell/ui/window_keys.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace zuvio {
namespace {

TEST(WindowKeys, ScancodesMapByPosition) {
    struct Case {
        SDL_Scancode sdl;
        uint8_t vk;
    } cases[] = {
        {SDL_SCANCODE_Q, 0x51},
        {SDL_SCANCODE_A, 0x41},
        {SDL_SCANCODE_Z, 0x5A},
        {SDL_SCANCODE_1, 0x31},
        {SDL_SCANCODE_0, 0x30},
        {SDL_SCANCODE_RETURN, 0x0D},
        {SDL_SCANCODE_KP_ENTER, 0xE8},
        {SDL_SCANCODE_KP_7, 0x67},
        {SDL_SCANCODE_KP_0, 0x60},
        {SDL_SCANCODE_KP_PLUS, 0x6B},
        {SDL_SCANCODE_MINUS, 0xBD},
        {SDL_SCANCODE_EQUALS, 0xBB},
        {SDL_SCANCODE_BACKSLASH, 0xDC},
        {SDL_SCANCODE_F12, 0x7B},
        {SDL_SCANCODE_F24, 0x87},
        {SDL_SCANCODE_HOME, 0x24},
        {SDL_SCANCODE_LCTRL, 0xA2},
        {SDL_SCANCODE_RGUI, 0x5C},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0x90},
        {SDL_SCANCODE_GRAVE, 0xC0},
        {SDL_SCANCODE_APPLICATION, 0x5D},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SdlScancodeToVk(c.sdl), c.vk) << SDL_GetScancodeName(c.sdl);
    EXPECT_EQ(SdlScancodeToVk(SDL_SCANCODE_UNKNOWN), 0);
    EXPECT_EQ(SdlScancodeToVk(SDL_SCANCODE_AUDIOPLAY), 0);
}

} // namespace
} // namespace zuvio
