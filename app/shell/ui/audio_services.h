#pragma once
// The audio side of start-up, the frame loop and shutdown: the engine, the endpoint
// change watch and the device retries. UI thread only.

#include "app/shell/frame_housekeeping.h"

#include <memory>

namespace zuvio {

class AudioEngine;
class OutputNotifications;
struct ShellState;

struct AudioServices {
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<OutputNotifications> notifications;
    ~AudioServices();
};

// Creates the engine (on the null backend when no sound server answers), watches the
// endpoints, scans them, restores the remembered headphones and starts the devices.
// Returns whether the devices started; decides whether the first-run setup is needed.
bool StartAudioServices(AudioServices& audio, ShellState& shell);

// The frame loop's audio work for this turn's plan.
void RunAudioHousekeeping(AudioServices& audio, ShellState& shell, const HousekeepingActions& act);

// Notifications first, then the devices, then the engine.
void StopAudioServices(AudioServices& audio);

} // namespace zuvio
