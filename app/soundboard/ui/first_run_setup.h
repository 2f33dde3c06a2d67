#pragma once
// The first-run "InitialAudioSetup" dialog: microphone, virtual mic and headphones, four
// switches and OK. Shown every frame while the setup is needed; nothing else can be used
// meanwhile.

#include "app/soundboard/ui/page_context.h"

#include <functional>

namespace zuvio {

class CableInstaller;

// UI thread: the dialog's own state. The switches start from the program's values.
struct FirstRunSetupState {
    bool keyboardOn = true;
};

// What the dialog changes outside the audio engine; unset hooks leave their switch local.
struct FirstRunHooks {
    std::function<bool(bool)> setStartWithLogin; // returns the state in effect
    std::function<void(bool)> setKeyboardPlayback;
    std::function<void()> installCable; // installVirtualCable
};

// Draws the dialog while ctx.nav->setupNeeded; drawAbove() draws the modals that must stand
// above it (installation, close dialog) inside it. OK clears setupNeeded.
void drawInitialAudioSetup(PageContext& ctx, FirstRunSetupState& state, const FirstRunHooks& hooks,
                           bool installRunning, const std::function<void()>& drawAbove);

} // namespace zuvio
