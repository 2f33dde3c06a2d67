#pragma once
// Keeping the catalogue's lists and the three selections valid across device changes, and
// the choices the user makes in the device pickers. UI thread only.

#include "app/audio/audio_engine.h"

#include <optional>
#include <string>

namespace zuvio {

// Re-enumerates through the engine's backend; on failure nothing changes and false returns.
// autoSelect: start-up and device retries (fill empty selections automatically).
bool RescanEndpoints(AudioEngine& engine, bool autoSelect);

// Records the server's default output; a later change to a non-cable device that is not the
// current headphones becomes the headphones suggestion.
void CheckDefaultOutput(EndpointCatalogue& catalogue, bool firstCall);

// The headphones picker: 0 takes the automatic choice. Opens the device (or starts the
// engine with it) and remembers it in "memes_data/monitor_endpoint.txt" on success.
bool SelectHeadphones(AudioEngine& engine, int index);
// The microphone and virtual-mic pickers: store, then restart the devices. With
// onlyWhenRunning (the compact picker) stopped devices stay stopped.
void SelectMicrophone(AudioEngine& engine, int index, bool onlyWhenRunning = false);
void SelectCable(AudioEngine& engine, int index);

// The headphones remembered in "memes_data/monitor_endpoint.txt": selects the first
// non-cable output with that id; no match leaves the selection unchanged.
void ApplyRememberedHeadphones(EndpointCatalogue& catalogue,
                               const std::optional<std::string>& endpointId);
// Writes the pending headphones id, else the selected real headphones' id; else nothing.
bool SaveMonitorEndpoint(const EndpointCatalogue& catalogue);
// "No" on the headphones prompt: keep the current headphones.
void DeclineHeadphonesSuggestion(EndpointCatalogue& catalogue);

} // namespace zuvio
