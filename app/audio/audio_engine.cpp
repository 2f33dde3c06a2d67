// The audio engine: device lifetime, routing, mixing values and the two period callbacks.
//
// Index
// [SECTION] Stream handlers
// [SECTION] Devices
// [SECTION] Routing
// [SECTION] Mixing values
// [SECTION] Period sources
// [SECTION] Callbacks

#include "app/audio/audio_engine.h"

#include <algorithm>
#include <cmath>
#include <thread>

#if defined(__SSE__) || defined(__x86_64__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif

namespace zuvio {

// [SECTION] Stream handlers

// A stream that is not the engine's current one (stopped, replaced, or a second start of the
// same device) delivers silence and moves no voice: only one stream per path ever advances
// the playheads, so a clip cannot run at twice its speed, or end early, around a restart.
static void Silence(float* out, uint32_t frames) {
    std::fill(out, out + frames * kChannels, 0.0f);
}

struct AudioEngine::DuplexHandler final : StreamHandler {
    DuplexHandler(AudioEngine* e, uint32_t g) : engine(e), generation(g) {}
    void OnPeriod(float* out, const float* in, uint32_t frames) override {
        if (engine->duplexGeneration_.load() == generation)
            engine->DuplexCallback(out, in, frames);
        else
            Silence(out, frames);
    }
    AudioEngine* engine;
    uint32_t generation;
};

struct AudioEngine::HeadphoneHandler final : StreamHandler {
    HeadphoneHandler(AudioEngine* e, uint32_t g) : engine(e), generation(g) {}
    void OnPeriod(float* out, const float*, uint32_t frames) override {
        if (engine->headphoneGeneration_.load() == generation)
            engine->HeadphoneCallback(out, frames);
        else
            Silence(out, frames);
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
}

bool AudioEngine::IsRunning() const {
    return started_.load() && duplex_ && duplex_->IsRunning();
}

std::string AudioEngine::UnreachableReason() const {
    return backend_ ? backend_->UnreachableReason() : std::string("no sound backend");
}

bool AudioEngine::DuplexLost() const {
    return started_.load() && !(duplex_ && duplex_->IsRunning());
}

bool AudioEngine::HeadphonesRunning() const {
    return headphones_ && headphones_->IsRunning();
}

std::string AudioEngine::DuplexPlaybackId() const {
    return IsRunning() ? duplexPlaybackId_ : std::string();
}

std::string AudioEngine::DuplexCaptureId() const {
    return IsRunning() ? duplexCaptureId_ : std::string();
}

std::string AudioEngine::HeadphonesId() const {
    return HeadphonesRunning() ? headphonesId_ : std::string();
}

// UI thread
bool AudioEngine::StartAudio(const DuplexRequest& request, const std::string& headphonesId) {
    UpdateRouting();
    if (IsRunning()) return true;
    // A duplex stream that failed on its own is torn down before a fresh start.
    if (started_.load()) StopAudio();
    if (!backend_) {
        if (factory_) backend_ = factory_();
        if (!backend_) return false;
    }

    const uint32_t generation = duplexGeneration_.fetch_add(1) + 1;
    auto handler = std::make_unique<DuplexHandler>(this, generation);
    std::string error;
    std::unique_ptr<DeviceStream> duplex = backend_->OpenDuplex(request, handler.get(), &error);
    if (!duplex) return false;
    if (!duplex->Start(&error)) return false;
    duplexHandler_ = std::move(handler);
    duplex_ = std::move(duplex);
    // Asked once here, so a frame never waits for the sound server to name them.
    duplexPlaybackId_ = duplex_->PlaybackDeviceId();
    duplexCaptureId_ = duplex_->CaptureDeviceId();
    started_.store(true);

    // A headphone failure does not fail the start.
    if (!headphonesId.empty()) ReplaceHeadphones(headphonesId);
    UpdateRouting();
    return true;
}

// UI thread
void AudioEngine::StopAudio() {
    if (!started_.load()) return;
    started_.store(false);
    duplexGeneration_.fetch_add(1); // its last periods, if any, move nothing
    CloseHeadphones();
    duplex_.reset();
    duplexHandler_.reset();
    duplexPlaybackId_.clear();
    duplexCaptureId_.clear();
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
    headphonesId_.clear();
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
    headphonesId_ = headphones_->PlaybackDeviceId();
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
    const std::string captureId = DuplexCaptureId();
    if (captureId.empty()) return false;
    for (const std::string& id : route_.ownMicIds) {
        if (id == captureId) return true;
    }
    return false;
}

// UI thread
void AudioEngine::SetCableRoute(CableRoute route) {
    route_ = std::move(route);
    UpdateRouting();
}

// UI thread. Only the cable path goes silent when it does not play to the chosen cable; the
// headphones keep the user's master so Hear my voice and Hear Music still work.
void AudioEngine::UpdateRouting() {
    const float master = masterPercent_.load() / 100.0f;
    master_.store(master);
    if (!route_.cableId.empty() && IsRunning() && duplexPlaybackId_ == route_.cableId) {
        // Our own microphone recorded into our own cable would loop.
        micPassThrough_.store(!(route_.ownCable && RunningMicIsOwnVirtualMic()));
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

void AudioEngine::SetPianoGain(float gain) {
    if (!std::isfinite(gain)) return;
    pianoGain_.store(std::max(gain, 0.0f));
}

// [SECTION] Period sources

bool AudioEngine::AddSource(MixStage stage, PeriodSource* source) { // any thread
    if (!source) return false;
    for (std::atomic<PeriodSource*>& entry : sources_[static_cast<std::size_t>(stage)]) {
        PeriodSource* empty = nullptr;
        if (entry.compare_exchange_strong(empty, source)) return true;
    }
    return false;
}

void AudioEngine::RemoveSource(PeriodSource* source) { // any thread but the audio threads
    if (!source) return;
    for (SourceTable& table : sources_) {
        for (std::atomic<PeriodSource*>& entry : table) {
            PeriodSource* expected = source;
            entry.compare_exchange_strong(expected, nullptr);
        }
    }
    // A callback that loaded the pointer before it was cleared may still be using it.
    duplexGate_.WaitUntilOutside();
    headphoneGate_.WaitUntilOutside();
}

void AudioEngine::CallbackGate::WaitUntilOutside() const {
    const uint32_t seen = sequence.load();
    if ((seen & 1u) == 0) return;
    while (sequence.load() == seen)
        std::this_thread::yield();
}

// audio thread
void AudioEngine::RenderStage(MixStage stage, VoicePath path, float* out, uint32_t frames,
                              float gain) {
    for (std::atomic<PeriodSource*>& entry : sources_[static_cast<std::size_t>(stage)]) {
        if (PeriodSource* source = entry.load(std::memory_order_acquire))
            source->RenderPeriod(path, out, frames, gain);
    }
}

// audio thread
void AudioEngine::SkipStage(MixStage stage, VoicePath path, uint32_t frames) {
    for (std::atomic<PeriodSource*>& entry : sources_[static_cast<std::size_t>(stage)]) {
        if (PeriodSource* source = entry.load(std::memory_order_acquire))
            source->SkipPeriod(path, frames);
    }
}

// [SECTION] Callbacks

namespace {

// audio thread: subnormal results and inputs count as zero on this thread, so decaying filter
// and echo memories never take the processor's slow path. Set at the start of each callback,
// since the sound server may run them on threads we do not create.
void FlushDenormalsToZero() {
#if defined(__SSE__) || defined(__x86_64__)
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
#endif
}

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

// audio thread (duplex device)
void AudioEngine::DuplexCallback(float* output, const float* input, uint32_t frames) {
    FlushDenormalsToZero();
    const uint32_t count = frames * kChannels;
    std::fill(output, output + count, 0.0f);
    duplexGate_.Enter();
    RenderStage(MixStage::Voices, VoicePath::Cable, output, frames, 1.0f);
    // Without a headphone path nobody else moves the headphone playheads, and a voice would
    // stay "Playing" forever.
    if (!headphoneLive_.load()) SkipStage(MixStage::Voices, VoicePath::Headphones, frames);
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

    RenderStage(MixStage::Instruments, VoicePath::Cable, output, frames, pianoGain_.load());
    duplexGate_.Leave();
    ScaleAndClamp(output, count, cableMaster);
}

// audio thread (headphone device)
void AudioEngine::HeadphoneCallback(float* output, uint32_t frames) {
    FlushDenormalsToZero();
    const uint32_t count = frames * kChannels;
    std::fill(output, output + count, 0.0f);
    headphoneGate_.Enter();
    // With Hear Music off the voices still move, so switching it on mid-clip continues in
    // step with the cable.
    if (hearMusic_.load())
        RenderStage(MixStage::Voices, VoicePath::Headphones, output, frames, 1.0f);
    else
        SkipStage(MixStage::Voices, VoicePath::Headphones, frames);
    const float master = master_.load();
    const float headphoneGain = headphoneGain_.load();
    headphonePeak_.store(LeftPeak(output, frames) * master * headphoneGain);

    if (hearMyVoice_.load()) ring_.ReadAdd(output, count);

    ScaleAndClamp(output, count, headphoneGain * master);
    RenderStage(MixStage::Instruments, VoicePath::Headphones, output, frames,
                pianoGain_.load() * headphoneGain);
    headphoneGate_.Leave();
    ScaleAndClamp(output, count, 1.0f);
}

} // namespace zuvio
