#pragma once
// The one audio engine: the duplex path (microphone in, virtual-mic cable out) and the
// headphone path, their two period callbacks, routing and the mixing values.
//
// Start-up order used by the shell (UI thread):
//   1. AudioEngine engine(CreateDeviceBackend)            (platform/audio/device_backends.h)
//   2. RegisterOutputNotifications(&deviceChangeStamp)    (platform/endpoints/)
//   3. RescanEndpoints(engine, /*autoSelect=*/true)       (app/audio/endpoint_rescan.h)
//   4. ApplyRememberedHeadphones(engine.catalogue, ReadMonitorEndpointFile())
//   5. CheckDefaultOutput(engine.catalogue, /*firstCall=*/true)
//   6. engine.StartAudio(engine.catalogue.headphones)
//      on failure, up to 15 times every 2001 ms: engine.RecreateAudioContext(),
//      RescanEndpoints(engine, true), engine.StartAudio(engine.catalogue.headphones).
// Frame loop: once the device-change stamp is 450 ms old, RescanEndpoints(engine, false) and,
// when it succeeded, CheckDefaultOutput(engine.catalogue, false).
// Shutdown: drop the notifications, engine.StopAudio(), destroy the engine.
//
// Mutual exclusion notes:
// - catalogue, the device streams and the backend: UI thread only.
// - voiceLock: guards the voices; each callback takes it once per period for the whole
//   voice loop. No other lock is held with it and the callbacks take no other lock.
// - gains and switches: atomics written by the UI thread, read once per period.
// - the microphone ring: lock-free, duplex callback writes, headphone callback reads.
// - peaks: written by the callbacks, read by the UI thread.

#include "app/audio/device_backend.h"
#include "app/audio/endpoint_catalogue.h"
#include "app/audio/mic_monitor_ring.h"
#include "app/audio/voice_renderer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zuvio {

class AudioEngine {
  public:
    using BackendFactory = std::function<std::unique_ptr<DeviceBackend>()>;

    // Creates the backend (the "audio library context") right away; no stream opens yet.
    explicit AudioEngine(BackendFactory factory);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    EndpointCatalogue catalogue; // UI thread
    std::mutex voiceLock;        // guards the voices (see above)

    // [SECTION] Devices (UI thread)
    bool StartAudio(int headphonesIndex);
    void StopAudio();
    bool OpenHeadphones(const std::string& endpointId);
    void CloseHeadphones();
    void UpdateRouting();
    // Drops the backend (stopping the devices first) and creates it again.
    bool RecreateAudioContext();

    DeviceBackend* Backend() { return backend_.get(); }
    bool HasSoundServer() const { return backend_ && backend_->HasSoundServer(); }
    // The duplex path runs (started and its stream neither failed nor lost its device).
    bool IsRunning() const;
    bool HeadphonesRunning() const;
    std::string DuplexPlaybackId() const;
    std::string DuplexCaptureId() const;
    // The running microphone is this system's own virtual microphone.
    bool RunningMicIsOwnVirtualMic() const;

    // [SECTION] Mixing values (UI thread writes; any thread reads)
    void SetMasterVolumePercent(float percent); // 0..100, default 50; re-routes
    float MasterVolumePercent() const { return masterPercent_.load(); }
    void SetMicVolumePercent(float percent); // gain = percent / 100, clamped to 0..5
    void SetHeadphoneVolumePercent(float percent);
    void SetHearMusic(bool on) { hearMusic_.store(on); }
    void SetHearMyVoice(bool on);
    bool HearMusic() const { return hearMusic_.load(); }
    bool HearMyVoice() const { return hearMyVoice_.load(); }
    float CableMaster() const { return cableMaster_.load(); }
    float HeadphoneMaster() const { return master_.load(); }
    float MicGain() const { return micGain_.load(); }
    float HeadphoneGain() const { return headphoneGain_.load(); }
    bool MicPassThrough() const { return micPassThrough_.load(); }
    float CablePeak() const { return cablePeak_.load(); }
    float HeadphonePeak() const { return headphonePeak_.load(); }
    float MicPeak() const { return micPeak_.load(); }

    // The slot set registers itself here (under the voice lock); null = no voices.
    void SetVoiceRenderer(VoiceRenderer* voices);

    // [SECTION] Callbacks (audio threads). Public so that backends and tests can drive them.
    void DuplexCallback(float* output, const float* input, uint32_t frames);
    void HeadphoneCallback(float* output, uint32_t frames);

    const MicMonitorRing& Ring() const { return ring_; }

  private:
    struct DuplexHandler;
    struct HeadphoneHandler;

    bool ReplaceHeadphones(const std::string& endpointId);
    DuplexRequest ChooseDuplexRequest() const;
    void RenderPianoStep(VoicePath path, float* output, uint32_t frames, float gain);

    BackendFactory factory_;
    std::unique_ptr<DeviceBackend> backend_;
    std::unique_ptr<DuplexHandler> duplexHandler_;
    std::unique_ptr<DeviceStream> duplex_;
    std::unique_ptr<HeadphoneHandler> headphoneHandler_;
    std::unique_ptr<DeviceStream> headphones_;

    std::atomic<bool> started_{false};
    // The headphone path delivers periods; while false the duplex callback moves the
    // headphone playheads so voices still end.
    std::atomic<bool> headphoneLive_{false};
    std::atomic<uint32_t> headphoneGeneration_{0};

    std::atomic<float> masterPercent_{50.0f};
    std::atomic<float> master_{0.5f};      // the user's master (headphone path)
    std::atomic<float> cableMaster_{0.0f}; // the cable path's master: 0 while the route is invalid
    std::atomic<float> micGain_{1.0f};
    std::atomic<float> headphoneGain_{1.0f};
    std::atomic<bool> micPassThrough_{false};
    std::atomic<bool> hearMusic_{true};
    std::atomic<bool> hearMyVoice_{false};
    float pianoGain_ = 1.0f;

    std::atomic<float> cablePeak_{0.0f};
    std::atomic<float> headphonePeak_{0.0f};
    std::atomic<float> micPeak_{0.0f};

    VoiceRenderer* voices_ = nullptr; // guarded by voiceLock
    MicMonitorRing ring_;
};

} // namespace zuvio
