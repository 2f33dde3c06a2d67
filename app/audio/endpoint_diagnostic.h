#pragma once
// The one-line hint under the device card that tells the user what to fix next. The rules
// live here and give a code with its data; the page turns it into words.

#include "app/audio/audio_devices.h"

#include <string>

namespace zuvio {

// What the diagnostic needs to know about the running devices.
struct DeviceFacts {
    bool soundServer = true;          // false: the engine runs on the null backend
    std::string unreachableReason;    // why no sound server could be reached
    bool firstRunSetupNeeded = false; // the first-run setup is still to be shown
    bool duplexRunning = false;
    std::string duplexPlaybackId;
    bool runningMicIsOwnVirtualMic = false;
};

struct EndpointHint {
    enum class Code {
        None,
        NoSoundServer,      // detail: why it could not be reached
        CableUnavailable,   // device: the inactive cable
        NoCompatibleCable,  // device: the virtual microphone the system lists
        SelectCable,        // no virtual cable is chosen
        CableNotOpen,       // the chosen cable did not open
        SelectOwnMicInGame, // all set: the game should record our virtual microphone
        SelectPhysicalMic,  // our own virtual microphone is the microphone
    };
    Code code = Code::None;
    std::string device; // a device name the text names
    std::string detail; // a reason the text shows after it
};

// UI thread; reads only what the engine cached, never the sound server.
DeviceFacts CollectDeviceFacts(const AudioEngine& engine, bool firstRunSetupNeeded);

// The first rule that applies gives the hint; Code::None when all is well.
EndpointHint DiagnoseEndpoints(const EndpointCatalogue& catalogue, const DeviceFacts& facts);

} // namespace zuvio
