#pragma once
// The one audio engine: device lifetime, routing, gains, peaks and the two period callbacks
// (duplex: microphone in, virtual-mic cable out; headphones). What sounds is not the engine's:
// the soundboard's voices and the piano instances register as period sources. Which devices
// to open is not the engine's either: AudioDevices (audio_devices.h) owns the endpoint
// catalogue and its policy and hands the engine endpoint ids.
//
// Lock order (a lock may only be taken after the ones above it, never the other way round):
//   1. the sound server's main-loop lock: the server's thread holds it around our stream
//      callbacks; the UI thread takes it only to open, start and stop streams (StartAudio,
//      OpenHeadphones, StopAudio), never while drawing a frame. The ids a frame shows are
//      cached here when a stream starts; the streams never move.
//   2. one source lock: the slot set's voice lock, or one piano instance's lock. A callback
//      takes them one after another, never two at once; the engine itself holds no lock
//      around a source.
// The microphone ring takes no lock; gains and switches are atomics read once per period.
//
// Mutual exclusion notes:
// - the device streams, the backend, the cached ids and the route: UI thread only.
// - gains, switches, piano gain: atomics written by the UI thread, read once per period.
// - the source tables: atomics; registering is any-thread, removal waits until neither
//   callback is inside a period, so a removed source is never called again.
// - peaks: written by the callbacks, read by the UI thread.
// - the microphone ring: lock-free, duplex callback writes, headphone callback reads.

#include "app/audio/device_backend.h"
#include "app/audio/mic_monitor_ring.h"
#include "app/audio/period_source.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zuvio {

// Where the cable path must play for its output to count, and what would loop.
struct CableRoute {
    std::string cableId;                // the chosen virtual cable; empty: none chosen
    bool ownCable = false;              // it is this program's own cable
    std::vector<std::string> ownMicIds; // ids of this program's own virtual microphone
};

class AudioEngine {
  public:
    using BackendFactory = std::function<std::unique_ptr<DeviceBackend>()>;
    static constexpr int kMaxSourcesPerStage = 4;

    // Creates the backend (the "audio library context") right away; no stream opens yet.
    explicit AudioEngine(BackendFactory factory);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // [SECTION] Devices (UI thread)
    // Opens and starts the duplex stream (when it does not run yet) and, for a non-empty
    // headphonesId, the headphone stream; a headphone failure does not fail the start.
    bool StartAudio(const DuplexRequest& duplex, const std::string& headphonesId);
    void StopAudio();
    bool OpenHeadphones(const std::string& endpointId);
    void CloseHeadphones();
    // The route decides whether the cable path sounds and whether the microphone joins it.
    void SetCableRoute(CableRoute route);
    void UpdateRouting();
    // Drops the backend (stopping the devices first) and creates it again.
    bool RecreateAudioContext();

    DeviceBackend* Backend() { return backend_.get(); }
    bool HasSoundServer() const { return backend_ && backend_->HasSoundServer(); }
    std::string UnreachableReason() const;
    // The duplex path runs (started and its stream neither failed nor lost its device).
    bool IsRunning() const;
    bool HeadphonesRunning() const;
    // Started, but the duplex stream failed or lost its device since (UI thread).
    bool DuplexLost() const;
    // Ids of the devices the running streams opened, cached at start; empty when stopped.
    std::string DuplexPlaybackId() const;
    std::string DuplexCaptureId() const;
    std::string HeadphonesId() const;
    // The running microphone is this system's own virtual microphone.
    bool RunningMicIsOwnVirtualMic() const;

    // [SECTION] Mixing values (UI thread writes; any thread reads)
    void SetMasterVolumePercent(float percent); // 0..100, default 50; re-routes
    float MasterVolumePercent() const { return masterPercent_.load(); }
    void SetMicVolumePercent(float percent); // gain = percent / 100, clamped to 0..5
    void SetHeadphoneVolumePercent(float percent);
    void SetHearMusic(bool on) { hearMusic_.store(on); }
    void SetHearMyVoice(bool on);
    void SetPianoGain(float gain);
    bool HearMusic() const { return hearMusic_.load(); }
    bool HearMyVoice() const { return hearMyVoice_.load(); }
    float CableMaster() const { return cableMaster_.load(); }
    float HeadphoneMaster() const { return master_.load(); }
    float MicGain() const { return micGain_.load(); }
    float HeadphoneGain() const { return headphoneGain_.load(); }
    float PianoGain() const { return pianoGain_.load(); }
    bool MicPassThrough() const { return micPassThrough_.load(); }
    float CablePeak() const { return cablePeak_.load(); }
    float HeadphonePeak() const { return headphonePeak_.load(); }
    float MicPeak() const { return micPeak_.load(); }

    // [SECTION] Period sources (any thread)
    // False when the stage is full. The source must stay alive until RemoveSource returns.
    bool AddSource(MixStage stage, PeriodSource* source);
    // After this returns the source is not called again. Not from an audio callback.
    void RemoveSource(PeriodSource* source);

    // [SECTION] Callbacks (audio threads). Public so that backends and tests can drive them.
    void DuplexCallback(float* output, const float* input, uint32_t frames);
    void HeadphoneCallback(float* output, uint32_t frames);

    const MicMonitorRing& Ring() const { return ring_; }

  private:
    struct DuplexHandler;
    struct HeadphoneHandler;
    using SourceTable = std::array<std::atomic<PeriodSource*>, kMaxSourcesPerStage>;

    // Odd while a callback is inside a period; RemoveSource waits for it to move on.
    struct CallbackGate {
        std::atomic<uint32_t> sequence{0};
        void Enter() { sequence.fetch_add(1); }
        void Leave() { sequence.fetch_add(1); }
        void WaitUntilOutside() const;
    };

    bool ReplaceHeadphones(const std::string& endpointId);
    void RenderStage(MixStage stage, VoicePath path, float* out, uint32_t frames, float gain);
    void SkipStage(MixStage stage, VoicePath path, uint32_t frames);

    BackendFactory factory_;
    std::unique_ptr<DeviceBackend> backend_;
    std::unique_ptr<DuplexHandler> duplexHandler_;
    std::unique_ptr<DeviceStream> duplex_;
    std::unique_ptr<HeadphoneHandler> headphoneHandler_;
    std::unique_ptr<DeviceStream> headphones_;
    std::string duplexPlaybackId_; // cached at start (UI thread)
    std::string duplexCaptureId_;
    std::string headphonesId_;
    CableRoute route_;

    std::atomic<bool> started_{false};
    // The headphone path delivers periods; while false the duplex callback moves the
    // headphone playheads so voices still end.
    std::atomic<bool> headphoneLive_{false};
    std::atomic<uint32_t> headphoneGeneration_{0};
    // The duplex stream whose periods count; a stream of another generation plays silence.
    std::atomic<uint32_t> duplexGeneration_{0};

    std::atomic<float> masterPercent_{50.0f};
    std::atomic<float> master_{0.5f};      // the user's master (headphone path)
    std::atomic<float> cableMaster_{0.0f}; // the cable path's master: 0 while the route is invalid
    std::atomic<float> micGain_{1.0f};
    std::atomic<float> headphoneGain_{1.0f};
    std::atomic<float> pianoGain_{1.0f};
    std::atomic<bool> micPassThrough_{false};
    std::atomic<bool> hearMusic_{true};
    std::atomic<bool> hearMyVoice_{false};

    std::atomic<float> cablePeak_{0.0f};
    std::atomic<float> headphonePeak_{0.0f};
    std::atomic<float> micPeak_{0.0f};

    std::array<SourceTable, 2> sources_{}; // by MixStage
    CallbackGate duplexGate_;
    CallbackGate headphoneGate_;
    MicMonitorRing ring_;
};

} // namespace zuvio
