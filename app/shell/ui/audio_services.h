#pragma once
// The audio side of start-up, the frame loop and shutdown: the engine, the device policy, the
// endpoint change watch and the device retries. UI thread only.

#include "app/shell/frame_housekeeping.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace zuvio {

class AudioEngine;
class AudioDevices;
class OutputNotifications;
class ServerProbe;
class SlotSet;
class ProfileStore;
class SourceUrlTable;
class SlotOperations;
class PianoEngine;

struct AudioServices {
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<AudioDevices> devices;
    std::unique_ptr<SlotSet> slots; // the 99 keys' voices; a source of the engine
    std::unique_ptr<ProfileStore> profiles;
    std::unique_ptr<SourceUrlTable> sourceUrls;
    std::unique_ptr<SlotOperations> operations; // what pages and shortcuts do to the keys
    std::unique_ptr<PianoEngine> piano; // the piano's sound; a source of the instruments stage
    std::unique_ptr<OutputNotifications> notifications;
    std::unique_ptr<ServerProbe> probe; // looks for a server while the engine has none
    // any thread: the tick of the last endpoint change, 0 when none is pending.
    std::atomic<uint64_t> deviceChangeStamp{0};
    AudioServices();
    ~AudioServices();
};

// Creates the engine (on the null backend when no sound server answers), the slot set
// registered with it and the profile store, which restores the last profile (its clips
// decode in the background); then watches the endpoints, scans them, restores the remembered
// headphones and starts the devices. Returns whether the devices started on a live sound server;
// *setupNeeded says whether the first-run setup is due.
bool StartAudioServices(AudioServices& audio, bool* setupNeeded);

// What the frame loop's plan needs to know of the audio this turn (UI thread; cheap: atomics
// only). Also keeps the server probe looking exactly while no server is connected.
void FillAudioInputs(AudioServices& audio, HousekeepingInputs* in);

// The frame loop's audio work for this turn's plan.
void RunAudioHousekeeping(AudioServices& audio, HousekeepingClock& clock,
                          const HousekeepingActions& act, uint64_t now);

// Notifications first, then the devices, the profile store, the slot set (its loaders
// joined), then the engine.
void StopAudioServices(AudioServices& audio);

} // namespace zuvio
