#pragma once
// Key input of the program: the shortcuts (hotkeys.dat), the background keyboard and the key
// dispatch, wired to the window and the audio services. UI thread only.
//
// Pages reach it through PageContext::keys (the KeyInput inside). The piano and DJ pages
// plug their key handlers into input.shortcuts.hooks() (pianoHasKey, pianoKey,
// resetPianoInput, djNumpadKey, djNumpadMode, djRepeatKey, rewindPlaying); unset hooks leave
// those keys alone.

#include "app/soundboard/keyboard_chooser.h"
#include "app/soundboard/slot_key_actions.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zuvio {

class MainWindow;
struct AudioServices;
struct WindowEvents;
struct Navigation;

struct KeyServices {
    KeyInput input;
    std::unique_ptr<BackgroundKeyboard> keyboard;
    std::unique_ptr<SlotKeyActions> actions;
    // No backend delivers background keys: the window's own key events stand in (they come
    // only while the window has the focus).
    bool windowKeys = false;
    bool front = false;
};

// Loads hotkeys.dat, connects the dispatch to the audio services, the window and the pages
// (nav), then starts the background keyboard on the first backend of the session that opens;
// its words wake the window's wait.
void StartKeyServices(KeyServices& keys, AudioServices& audio, MainWindow& window,
                      const Navigation& nav);

// Every turn of the frame loop, hidden or not: the focus, the window's key events when they
// stand in, every waiting key word through the dispatch, the held keys' repeats and the
// capture rule.
void RunKeyServices(KeyServices& keys, MainWindow& window, const WindowEvents& events,
                    const Navigation& nav, uint64_t now);

// First at shutdown: the keyboard thread ends before anything it feeds goes away.
void StopKeyServices(KeyServices& keys);

// The virtual-key code of an SDL scancode (0 when not mapped), through the one table of
// physical key codes.
uint8_t SdlScancodeToVk(int scancode);

} // namespace zuvio
