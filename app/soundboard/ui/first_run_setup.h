#pragma once
// The first-run "InitialAudioSetup" dialog: microphone, virtual mic and headphones, four
// switches and OK. Shown every frame while the setup is needed; nothing else can be used
// meanwhile.

#include "app/soundboard/ui/page_context.h"

#include <functional>

namespace zuvio {

class CableInstaller;

// UI thread: the dialog's own state (its switches are the session's).
struct FirstRunSetupState {};

// Draws the dialog while ctx.nav->setupNeeded; drawAbove() draws the modals that must stand
// above it (installation, close dialog) inside it. OK clears setupNeeded. The switches and
// the installation go through ctx.session; without one they show disabled.
void drawInitialAudioSetup(PageContext& ctx, FirstRunSetupState& state, bool installRunning,
                           const std::function<void()>& drawAbove);

} // namespace zuvio
