#pragma once
// Process-wide state of the shell. Owned by the UI thread unless a field says otherwise.

#include "app/shell/ui/fonts.h"
#include "app/shell/frame_housekeeping.h"
#include "app/shell/settings_files.h"
#include "foundation/ui_language.h"
#include "app/shell/window_height.h"

#include <atomic>
#include <cstdint>

namespace zuvio {

class AudioEngine;

enum class CloseChoice { None, Cancel, Hide, Exit };

struct ImageTexture {
    unsigned id = 0; // OpenGL texture name; 0 = none
    int width = 0;
    int height = 0;
};

struct ShellState {
    // Page flags shared with the pages: they decide the window's minimum and auto height.
    bool settingsShown = false;
    bool pianoShown = false;
    bool djShown = false;
    bool setupNeeded = false;

    // Window and tray.
    bool hiddenToTray = false;
    bool closeRequested = false;                 // the close dialog is wanted
    CloseChoice closeChoice = CloseChoice::None; // what the dialog chose this frame
    bool exitForReal = false;
    bool trayAvailable = false;
    bool startWithLogin = false;
    bool installRunning = false; // a cable installation runs: closing only beeps

    UiLanguage language = UiLanguage::En;
    KeyboardTheme theme = KeyboardTheme::Normal;
    bool pianoEopKeys = false;
    AudioEngine* engine = nullptr; // owned by the start-up code; null before it exists

    ShellFonts fonts;
    ImageTexture logo;
    ImageTexture avatar;

    HousekeepingClock clock;
    AutoHeightState autoHeight;

    // any thread: a slot a finished link download asks to play; −1 when empty.
    std::atomic<int32_t> playRequest{-1};
    // any thread: the tick of the last endpoint change, 0 when none is pending.
    std::atomic<uint64_t> deviceChangeStamp{0};

    bool Compact() const { return !settingsShown && !pianoShown && !djShown && !setupNeeded; }
};

ShellState& Shell();

} // namespace zuvio
