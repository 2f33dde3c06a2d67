#pragma once
// The endpoint policy: the catalogue of devices, the selections (kept as ids), the automatic
// choices, the remembered and suggested headphones, and which streams to ask the engine for.
// The engine opens what it is told; this decides what that is. UI thread only.
//
// Start-up order used by the program:
//   1. AudioEngine engine(CreateDeviceBackend); AudioDevices devices(engine);
//   2. RegisterOutputNotifications(&deviceChangeStamp)      (platform/endpoints/)
//   3. devices.Rescan(/*autoSelect=*/true)
//   4. devices.ApplyRememberedHeadphones(ReadMonitorEndpointFile())
//   5. devices.CheckDefaultOutput(/*firstCall=*/true)
//   6. devices.Start(); on failure, up to 15 times every 2001 ms:
//      engine.RecreateAudioContext(), devices.Rescan(true), devices.Start().
// Frame loop: once the device-change stamp is 450 ms old, devices.Rescan(false) and, when it
// succeeded, devices.CheckDefaultOutput(false).
// Whatever should be remembered in "memes_data/monitor_endpoint.txt" is asked of
// HeadphonesToRemember and written by the caller.

#include "app/audio/audio_engine.h"
#include "app/audio/endpoint_catalogue.h"

#include <optional>
#include <string>

namespace zuvio {

class AudioDevices {
  public:
    explicit AudioDevices(AudioEngine& engine) : engine_(engine) {}
    AudioDevices(const AudioDevices&) = delete;
    AudioDevices& operator=(const AudioDevices&) = delete;

    EndpointCatalogue catalogue; // UI thread

    AudioEngine& Engine() { return engine_; }
    const AudioEngine& Engine() const { return engine_; }

    // Re-enumerates through the engine's backend; on failure nothing changes and false
    // returns. autoSelect: start-up and device retries (fill empty selections automatically,
    // except those whose chosen device is pending). A chosen device that is not listed
    // becomes pending; one listed again is selected and its stream started. When the duplex
    // stream died (its cable or microphone vanished) or a pending cable or microphone is
    // back, the duplex stream starts again on the current selections.
    bool Rescan(bool autoSelect);
    // Records the server's default output; a later change to a non-cable device that is not
    // the current headphones becomes the headphones suggestion.
    void CheckDefaultOutput(bool firstCall);

    // Starts the devices on the current selections.
    bool Start();
    // Stops the devices, connects to the sound server again (a new connection sees sinks made
    // meanwhile), scans (filling empty or vanished selections) and starts on the selected ids.
    // True when they run on a live sound server. The one way every caller reopens them.
    bool Reopen();
    // What the duplex stream should open for the current selections.
    DuplexRequest ChooseDuplexRequest() const;
    // Where the cable path must play for the current selections.
    CableRoute Route() const;

    // The headphones picker and prompt: an empty id takes the automatic choice. Opens the
    // device (or starts the engine with it); true on success.
    bool SelectHeadphones(const std::string& id);
    // The microphone and virtual-mic pickers: store, then restart the devices. With
    // onlyWhenRunning (the compact picker) stopped devices stay stopped.
    void SelectMicrophone(const std::string& id, bool onlyWhenRunning = false);
    void SelectCable(const std::string& id);
    // Tests and pickers that only store: no device is touched.
    void SetSelections(const std::string& cableId, const std::string& microphoneId,
                       const std::string& headphonesId);

    // The remembered headphones: selects the first non-cable output with that id; no match
    // leaves the selection unchanged.
    void ApplyRememberedHeadphones(const std::optional<std::string>& endpointId);
    // The id to remember: the pending headphones, else the selected real headphones.
    std::optional<std::string> HeadphonesToRemember() const;
    // "No" on the headphones prompt: keep the current headphones.
    void DeclineHeadphonesSuggestion() { catalogue.suggestedHeadphonesId.clear(); }

    // Everything the first-run setup checks is in place and running.
    bool SetupComplete() const;

  private:
    bool RestartDuplex();
    bool StartWith(const std::string& headphonesId);
    void ApplyRoute() { engine_.SetCableRoute(Route()); }

    AudioEngine& engine_;
};

} // namespace zuvio
