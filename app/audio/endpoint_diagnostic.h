#pragma once
// The one-line hint under the device card that tells the user what to fix next.

#include "app/audio/audio_engine.h"
#include "app/audio/endpoint_catalogue.h"
#include "foundation/ui_language.h"

#include <optional>
#include <string>

namespace zuvio {

// What the diagnostic needs to know about the running devices.
struct DeviceFacts {
    bool soundServer = true;          // false: the engine runs on the null backend
    bool firstRunSetupNeeded = false; // the first-run setup is still to be shown
    bool duplexRunning = false;
    std::string duplexPlaybackId;
    bool runningMicIsOwnVirtualMic = false;
};

DeviceFacts CollectDeviceFacts(const AudioEngine& engine, bool firstRunSetupNeeded);

// The first rule that applies gives the message; nullopt when all is well.
std::optional<std::string> EndpointDiagnostic(const EndpointCatalogue& catalogue,
                                              const DeviceFacts& facts, UiLanguage language);

// UI thread
inline std::optional<std::string> EndpointDiagnostic(const AudioEngine& engine, UiLanguage language,
                                                     bool firstRunSetupNeeded) {
    return EndpointDiagnostic(engine.catalogue, CollectDeviceFacts(engine, firstRunSetupNeeded),
                              language);
}

} // namespace zuvio
