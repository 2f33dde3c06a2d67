// Index:
// [SECTION] Window keys
// [SECTION] Dispatch

#include "app/shell/ui/window_keys.h"

#include "app/session/session.h"
#include "app/shell/ui/main_window.h"
#include "app/soundboard/key_event_word.h"
#include "platform/keyboard/key_code_table.h"

#include <SDL.h>

namespace zuvio {

// [SECTION] Window keys

namespace {

// One row of the table below: an SDL scancode and the evdev code it stands for, both within 16
// bits.
struct ScancodePair {
    uint16_t sdl;
    uint16_t evdev;
};
// SDL scancodes (USB usage ids) → evdev codes; key_code_table.h goes on to virtual keys.
constexpr ScancodePair kScancodes[] = {
    {4, 30},    {5, 48},    {6, 46},    {7, 32},    {8, 18},    {9, 33},    {10, 34},   {11, 35},
    {12, 23},   {13, 36},   {14, 37},   {15, 38},   {16, 50},   {17, 49},   {18, 24},   {19, 25},
    {20, 16},   {21, 19},   {22, 31},   {23, 20},   {24, 22},   {25, 47},   {26, 17},   {27, 45},
    {28, 21},   {29, 44},   {30, 2},    {31, 3},    {32, 4},    {33, 5},    {34, 6},    {35, 7},
    {36, 8},    {37, 9},    {38, 10},   {39, 11},   {40, 28},   {41, 1},    {42, 14},   {43, 15},
    {44, 57},   {45, 12},   {46, 13},   {47, 26},   {48, 27},   {49, 43},   {50, 43},   {51, 39},
    {52, 40},   {53, 41},   {54, 51},   {55, 52},   {56, 53},   {57, 58},   {58, 59},   {59, 60},
    {60, 61},   {61, 62},   {62, 63},   {63, 64},   {64, 65},   {65, 66},   {66, 67},   {67, 68},
    {68, 87},   {69, 88},   {70, 99},   {71, 70},   {72, 119},  {73, 110},  {74, 102},  {75, 104},
    {76, 111},  {77, 107},  {78, 109},  {79, 106},  {80, 105},  {81, 108},  {82, 103},  {83, 69},
    {84, 98},   {85, 55},   {86, 74},   {87, 78},   {88, 96},   {89, 79},   {90, 80},   {91, 81},
    {92, 75},   {93, 76},   {94, 77},   {95, 71},   {96, 72},   {97, 73},   {98, 82},   {99, 83},
    {100, 86},  {101, 127}, {104, 183}, {105, 184}, {106, 185}, {107, 186}, {108, 187}, {109, 188},
    {110, 189}, {111, 190}, {112, 191}, {113, 192}, {114, 193}, {115, 194}, {224, 29},  {225, 42},
    {226, 56},  {227, 125}, {228, 97},  {229, 54},  {230, 100}, {231, 126},
};

} // namespace

// This is a linear search over every row, and the first row whose SDL code matches decides; its
// evdev code then goes through EvdevCodeToVk. A scancode with no row gives 0.
uint8_t SdlScancodeToVk(int scancode) {
    for (const ScancodePair& pair : kScancodes)
        if (pair.sdl == scancode) return EvdevCodeToVk(pair.evdev);
    return 0;
}

// [SECTION] Dispatch

void DispatchWindowKeys(Session& session, const WindowEvents& events) {
    // Window keys are dispatched only while the session takes them in place of background keys;
    // otherwise this turn's keys are ignored here.
    if (!session.WindowKeysOnly()) return;
    for (const WindowKey& key : events.keys) {
        // Repeats are skipped, so a held key yields one down word and one up word.
        if (key.repeat) continue;
        const uint8_t vk = SdlScancodeToVk(key.scancode);
        // Keys that map to no virtual-key code are skipped, so no word carries vk 0.
        if (vk == 0) continue;
        KeyEvent e;
        e.vk = vk;
        e.down = key.down;
        // KMOD_CTRL and the other masks cover both the left and the right key, so either side sets
        // the flag.
        e.ctrl = (key.mod & KMOD_CTRL) != 0;
        e.shift = (key.mod & KMOD_SHIFT) != 0;
        e.alt = (key.mod & KMOD_ALT) != 0;
        e.win = (key.mod & KMOD_GUI) != 0;
        // Window keys arrive only while the window has the focus, so front is always true here.
        e.front = true;
        // The packed word takes the same dispatch path as a word from the background keyboard.
        session.DispatchKeyWord(PackKeyEvent(e));
    }
}

} // namespace zuvio
