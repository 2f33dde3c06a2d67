#pragma once
// What every page receives each frame: the services it calls, the user's preferences, the
// fonts and images, and the navigation. Pages keep only their own UI state, one struct each;
// everything else is read through this context. UI thread only.

#include "app/shell/settings_files.h"
#include "foundation/ui_language.h"

struct ImFont;

namespace zuvio {

class AudioEngine;
class AudioDevices;
class UiMailbox;
class SlotSet;
class SlotOperations;
class ProfileStore;
class SourceUrlTable;
struct KeyInput;
class DjDecks;

struct PageFonts {
    ImFont* main = nullptr;      // 21 px
    ImFont* smallBold = nullptr; // 18 px
    ImFont* caption = nullptr;   // 13.5 px
    ImFont* title = nullptr;     // 25 px
    ImFont* body = nullptr;      // 16 px, the default font; null when none could be loaded
};

struct PageImage {
    unsigned id = 0; // texture name; 0 = none
    int width = 0;
    int height = 0;
};

// The user's choices the pages show and change; the program loads and saves them.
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

struct PageContext {
    AudioEngine* engine = nullptr; // null until the audio services exist
    AudioDevices* devices = nullptr;
    UiMailbox* mailbox = nullptr;
    SlotSet* slots = nullptr; // null until the audio services exist
    SlotOperations* operations = nullptr;
    ProfileStore* profiles = nullptr;
    SourceUrlTable* sourceUrls = nullptr;
    KeyInput* keys = nullptr; // shortcuts, switches, background keyboard; null in page tests
    DjDecks* dj = nullptr;    // the DJ decks; null until the audio services exist
    Preferences* prefs = nullptr;
    Navigation* nav = nullptr;
    PageFonts fonts;
    PageImage logo;
    PageImage avatar;
    bool installRunning = false; // a cable installation runs
    // The DJ and Piano pages wait for a sign-in only when an online account service is
    // configured; a build without one opens them at once.
    bool accountServiceConfigured = false;
    bool signedIn = false;

    bool PagesUnlocked() const { return !accountServiceConfigured || signedIn; }

    UiLanguage Language() const { return prefs ? prefs->language : UiLanguage::En; }
};

} // namespace zuvio
