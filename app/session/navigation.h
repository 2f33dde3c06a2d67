#pragma once
// The user's choices the pages show and which page shows: owned by the session, read by the
// pages and the frame loop. UI thread only.

#include "app/shell/settings_files.h"
#include "foundation/ui_language.h"

namespace zuvio {

// The user's choices the pages show and change; the session loads and saves them.
struct Preferences {
    UiLanguage language = UiLanguage::En;
    KeyboardTheme theme = KeyboardTheme::Normal;
    bool pianoEopKeys = false;
    bool startWithLogin = false;
    bool trayAvailable = false;
};

// Which page shows. The program reads it for the window's size rules and housekeeping.
struct Navigation {
    bool settingsShown = false;
    bool pianoShown = false;
    bool djShown = false;
    bool setupNeeded = false; // the first-run audio setup is still to be done

    bool Compact() const { return !settingsShown && !pianoShown && !djShown && !setupNeeded; }
    bool SoundboardShown() const { return !settingsShown && !djShown && !pianoShown; }
};

} // namespace zuvio
