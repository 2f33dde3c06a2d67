#pragma once
// The small "headphones changed" prompt that offers a new default output as headphones.

#include "app/audio/audio_engine.h"

namespace zuvio {

// UI thread, inside the ImGui frame. Draws nothing while the settings page or the first-run
// setup is shown, or when there is no suggestion; drops a suggestion whose device is gone.
void drawHeadphonesChangedPrompt(AudioEngine& engine, bool settingsOrSetupShown);

} // namespace zuvio
