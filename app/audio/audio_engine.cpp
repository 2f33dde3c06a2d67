// The audio engine: device lifetime, routing, mixing values and the two period callbacks.
//
// Index
// [SECTION] Stream handlers
// [SECTION] Devices
// [SECTION] Routing
// [SECTION] Mixing values
// [SECTION] Callbacks

#include "app/audio/audio_engine.h"

#include "app/audio/endpoint_names.h"

#include <algorithm>
#include <cmath>

namespace zuvio {

// [SECTION] Stream handlers

struct AudioEngine::DuplexHandler final : StreamHandler {
    explicit DuplexHandler(AudioEngine* e) : engine(e) {}
    void OnPeriod(float* out, const float* in, uint32_t frames) override {
        engine->DuplexCallback(out, in, frames);
    }
    AudioEngine* engine;
};

struct AudioEngine::HeadphoneHandler final : StreamHandler {
    HeadphoneHandler(AudioEngine* e, uint32_t g) : engine(e), generation(g) {}
    void OnPeriod(float* out, const float*, uint32_t frames) override {
        engine->HeadphoneCallback(out, frames);
    }
    // A replaced stream that dies late must not mark its successor as down.
    void OnStreamLost() override {
        if (engine->headphoneGeneration_.load() == generation) engine->headphoneLive_.store(false);
    }
    AudioEngine* engine;
    uint32_t generation;
};

// [SECTION] Devices

AudioEngine::AudioEngine(BackendFactory factory) : factory_(std::move(factory)) {
    if (factory_) backend_ = factory_();
}

AudioEngine::~AudioEngine() {
    StopAudio();
    std::lock_guard<std::mutex> lock(voiceLock);
    voices_ = nullptr;
}

bool AudioEngine::IsRunning() const {
    return started_.load() && duplex_ && duplex_->IsRunning();
}

bool AudioEngine::HeadphonesRunning() const {
    return headphones_ && headphones_->IsRunning();
}

std::string AudioEngine::DuplexPlaybackId() const {
    return IsRunning() ? duplex_->PlaybackDeviceId() : std::string();
}

std::string AudioEngine::DuplexCaptureId() const {
    return IsRunning() ? duplex_->CaptureDeviceId() : std::string();
}

// UI thread
DuplexRequest AudioEngine::ChooseDuplexRequest() const {
    DuplexRequest request;
    const AudioEndpoint* cable = RealEntry(catalogue.renderList, catalogue.cable);
    if (cable && IsVirtualCable(*cable)) request.playbackId = cable->id;

    if (const AudioEndpoint* mic = RealEntry(catalogue.captureList, catalogue.microphone)) {
        request.captureId = mic->id;
        return request;
    }
    // "The default microphone" must not be the cable itself, or the microphone would record
    // what it plays into the cable (and into the headphones with Hear my voice). The
    // server's default input is a monitor on a fresh server, and monitors are not
    // microphones at all.
    bool loop = !catalogue.defaultCaptureMonitorOf.empty();
    if (cable && IsZuvioCableEndpoint(*cable)) {
        for (std::size_t i = 1; i < catalogue.captureList.size(); ++i) {
            const AudioEndpoint& entry = catalogue.captureList[i];
            if (entry.isDefault && IsZuvioCableEndpoint(entry)) loop = true;
        }
    }
    if (loop) {
        const AudioEndpoint* automatic =
            RealEntry(catalogue.captureList, AutomaticDeviceChoice(catalogue.captureList));
        if (automatic)
            request.captureId = automatic->id;
        else
            request.withCapture = false;
    }
    return request;
}

// UI thread
bool AudioEngine::StartAudio(int headphonesIndex) {
    UpdateRouting();
    const DuplexRequest request = ChooseDuplexRequest();
    const AudioEndpoint* headphones = RealEntry(catalogue.renderList, headphonesIndex);
    const std::string headphonesId = headphones ? headphones->id : std::string();

    if (IsRunning()) return true;
    // A duplex stream that failed on its own is torn down before a fresh start.
    if (started_.load()) StopAudio();
    if (!backend_) {
        if (factory_) backend_ = factory_();
        if (!backend_) return false;
    }

    auto handler = std::make_unique<DuplexHandler>(this);
    std::string error;
    std::unique_ptr<DeviceStream> duplex = backend_->OpenDuplex(request, handler.get(), &error);
    if (!duplex) return false;
    if (!duplex->Start(&error)) return false;
    duplexHandler_ = std::move(handler);
    duplex_ = std::move(duplex);
    started_.store(true);

    // A headphone failure does not fail the start.
    if (!headphonesId.empty()) ReplaceHeadphones(headphonesId);
    UpdateRouting();
    return true;
}

// UI thread
void AudioEngine::StopAudio() {
    // FIXME: the piano's all-notes-off and key release belong here once the piano exists.
    if (!started_.load()) return;
    started_.store(false);
    CloseHeadphones();
    duplex_.reset();
    duplexHandler_.reset();
}

// UI thread
bool AudioEngine::OpenHeadphones(const std::string& endpointId) {
    if (!IsRunning() || endpointId.empty()) return false;
    return ReplaceHeadphones(endpointId);
}

// UI thread
void AudioEngine::CloseHeadphones() {
    headphoneLive_.store(false);
    headphoneGeneration_.fetch_add(1);
    headphones_.reset();
    headphoneHandler_.reset();
}

// UI thread: open the new device first and keep the old one when the new one fails.
bool AudioEngine::ReplaceHeadphones(const std::string& endpointId) {
    if (!backend_) return false;
    const uint32_t oldGeneration = headphoneGeneration_.load();
    const uint32_t generation = oldGeneration + 1;
    auto handler = std::make_unique<HeadphoneHandler>(this, generation);
    std::string error;
    std::unique_ptr<DeviceStream> fresh = backend_->OpenPlayback(endpointId, handler.get(), &error);
    if (!fresh) return false;

    if (headphones_) headphones_->Stop();
    headphoneGeneration_.store(generation);
    ring_.RequestResync();
    headphoneLive_.store(true);
    if (!fresh->Start(&error)) {
        headphoneLive_.store(false);
        fresh.reset();
        headphoneGeneration_.store(oldGeneration);
        if (headphones_) {
            headphoneLive_.store(true);
            if (!headphones_->Start(&error)) headphoneLive_.store(false);
        }
        return false;
    }
    headphones_ = std::move(fresh); // the old stream closes before its handler goes
    headphoneHandler_ = std::move(handler);
    return true;
}

// UI thread
bool AudioEngine::RecreateAudioContext() {
    StopAudio();
    backend_.reset();
    if (factory_) backend_ = factory_();
    return backend_ != nullptr;
}

// [SECTION] Routing

bool AudioEngine::RunningMicIsOwnVirtualMic() const {
    if (!IsRunning()) return false;
    const std::string captureId = duplex_->CaptureDeviceId();
    if (captureId.empty()) return false;
    for (std::size_t i = 1; i < catalogue.captureList.size(); ++i) {
        const AudioEndpoint& entry = catalogue.captureList[i];
        if (IsZuvioCableEndpoint(entry) && entry.id == captureId) return true;
    }
    return false;
}

// UI thread. Only the cable path goes silent when it does not play to the chosen cable; the
// headphones keep the user's master so Hear my voice and Hear Music still work.
void AudioEngine::UpdateRouting() {
    const float master = masterPercent_.load() / 100.0f;
    master_.store(master);
    const AudioEndpoint* cable = RealEntry(catalogue.renderList, catalogue.cable);
    if (cable && IsVirtualCable(*cable) && IsRunning() &&
        duplex_->PlaybackDeviceId() == cable->id) {
        // Our own microphone recorded into our own cable would loop.
        micPassThrough_.store(!(IsZuvioCableEndpoint(*cable) && RunningMicIsOwnVirtualMic()));
        cableMaster_.store(master);
    } else {
        micPassThrough_.store(false);
        cableMaster_.store(0.0f);
    }
}

// [SECTION] Mixing values

void AudioEngine::SetMasterVolumePercent(float percent) {
    if (!std::isfinite(percent)) return;
    masterPercent_.store(std::clamp(percent, 0.0f, 100.0f));
    UpdateRouting();
}

void AudioEngine::SetMicVolumePercent(float percent) {
    if (!std::isfinite(percent)) return;
    micGain_.store(std::clamp(percent / 100.0f, 0.0f, 5.0f));
}

void AudioEngine::SetHeadphoneVolumePercent(float percent) {
    if (!std::isfinite(percent)) return;
    headphoneGain_.store(std::clamp(percent / 100.0f, 0.0f, 5.0f));
}

void AudioEngine::SetHearMyVoice(bool on) {
    // Turning it on must not play what the ring held from an earlier session.
    if (on && !hearMyVoice_.load()) ring_.RequestResync();
    hearMyVoice_.store(on);
}

void AudioEngine::SetVoiceRenderer(VoiceRenderer* voices) {
    std::lock_guard<std::mutex> lock(voiceLock);
    voices_ = voices;
}

// [SECTION] Callbacks

namespace {

float LeftPeak(const float* samples, uint32_t frames) {
    float peak = 0.0f;
    for (uint32_t k = 0; k < frames; ++k)
        peak = std::max(peak, std::fabs(samples[2 * k]));
    return peak;
}

void ScaleAndClamp(float* samples, uint32_t count, float gain) {
    for (uint32_t i = 0; i < count; ++i)
        samples[i] = std::clamp(samples[i] * gain, -1.0f, 1.0f);
}

} // namespace

// audio thread. FIXME: the piano renders here once it exists; until then the step is silent.
void AudioEngine::RenderPianoStep(VoicePath, float*, uint32_t, float) {}

// audio thread (duplex device)
void AudioEngine::DuplexCallback(float* output, const float* input, uint32_t frames) {
    const uint32_t count = frames * kChannels;
    std::fill(output, output + count, 0.0f);
    {
        std::lock_guard<std::mutex> lock(voiceLock);
        if (voices_) {
            voices_->RenderVoices(VoicePath::Cable, output, frames);
            // Without a headphone path nobody else moves the headphone playheads, and a
            // voice would stay "Playing" forever.
            if (!headphoneLive_.load()) voices_->AdvanceVoicesSilently(frames);
        }
    }
    const float cableMaster = cableMaster_.load();
    cablePeak_.store(LeftPeak(output, frames) * cableMaster);

    if (input) {
        const float micGain = micGain_.load();
        const bool passThrough = micPassThrough_.load();
        const bool hearMyVoice = hearMyVoice_.load();
        float peak = 0.0f;
        for (uint32_t k = 0; k < frames; ++k) {
            const float l = micGain * input[2 * k];
            const float r = micGain * input[2 * k + 1];
            if (passThrough) {
                output[2 * k] += l;
                output[2 * k + 1] += r;
            }
            if (hearMyVoice) {
                ring_.Put(l);
                ring_.Put(r);
            }
            peak = std::max(peak, std::max(std::fabs(l), std::fabs(r)));
        }
        if (hearMyVoice) ring_.Publish();
        micPeak_.store(peak);
    } else {
        micPeak_.store(0.0f);
    }

    RenderPianoStep(VoicePath::Cable, output, frames, pianoGain_);
    ScaleAndClamp(output, count, cableMaster);
}

// audio thread (headphone device)
void AudioEngine::HeadphoneCallback(float* output, uint32_t frames) {
    const uint32_t count = frames * kChannels;
    std::fill(output, output + count, 0.0f);
    {
        std::lock_guard<std::mutex> lock(voiceLock);
        if (voices_) {
            if (hearMusic_.load())
                voices_->RenderVoices(VoicePath::Headphones, output, frames);
            else
                voices_->AdvanceVoicesSilently(frames);
        }
    }
    const float master = master_.load();
    const float headphoneGain = headphoneGain_.load();
    headphonePeak_.store(LeftPeak(output, frames) * master * headphoneGain);

    if (hearMyVoice_.load()) ring_.ReadAdd(output, count);

    ScaleAndClamp(output, count, headphoneGain * master);
    RenderPianoStep(VoicePath::Headphones, output, frames, pianoGain_ * headphoneGain);
    ScaleAndClamp(output, count, 1.0f);
}

} // namespace zuvio
