#pragma once
// The small "headphones changed" prompt that offers a new default output as headphones.

#include "app/audio/audio_devices.h"

#include <string>

namespace zuvio {

// UI thread: the prompt's own state.
struct HeadphonesPromptState {
    std::string shownFor; // the suggestion the prompt last showed
    bool failed = false;  // "Yes" could not open that device
};

// What the user answered this frame.
enum class HeadphonesAnswer { None, Switched, Kept };

// UI thread, inside the ImGui frame. Draws nothing while the settings page or the first-run
// setup is shown, or when there is no suggestion; drops a suggestion whose device is gone.
// After Switched or Kept the caller remembers devices.HeadphonesToRemember().
HeadphonesAnswer drawHeadphonesChangedPrompt(AudioDevices& devices, HeadphonesPromptState& state,
                                             bool settingsOrSetupShown);

} // namespace zuvio
