#pragma once
// What every page receives each frame: the services it calls, the user's preferences, the
// fonts and images, and the navigation. Pages keep only their own UI state, one struct each;
// everything else is read through this context. UI thread only.

#include "app/session/navigation.h"
#include "foundation/ui_language.h"

#include <filesystem>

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
class Session;
class DesktopServices;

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

// Textures for images the pages show (the window's GL context; UI thread).
class TextureLoader {
  public:
    virtual ~TextureLoader() = default;
    virtual PageImage Load(const std::filesystem::path& path) = 0; // {} when it cannot
    virtual void Release(PageImage& image) = 0;
};

struct PageContext {
    Session* session = nullptr;         // the workflows; null in page tests without one
    DesktopServices* desktop = nullptr; // URLs, folders; null: such buttons say none exists
    TextureLoader* textures = nullptr;  // null: no images
    AudioEngine* engine = nullptr;      // null until the audio services exist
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
    // Out: a page asked for the cable's installation this frame (the frame starts it).
    bool installRequested = false;
    // The DJ and Piano pages wait for a sign-in only when an online account service is
    // configured; a build without one opens them at once. Filled from the session.
    bool accountServiceConfigured = false;
    bool signedIn = false;

    bool PagesUnlocked() const { return !accountServiceConfigured || signedIn; }

    UiLanguage Language() const { return prefs ? prefs->language : UiLanguage::En; }
};

} // namespace zuvio
