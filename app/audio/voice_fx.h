#pragma once
// Per-voice effect memory and the per-sample effect chain of the voice loop (DJ mode only).
// The state carries the echo line, whose size follows the echo amount: the slot set allocates
// it outside its lock, so the chain itself never allocates.

#include "app/slots/voice_fx_set.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zuvio {

inline constexpr uint32_t kEchoLineFrames = 14'400; // 0.3 s at 48 kHz
inline constexpr uint32_t kFlangerLineFrames = 512; // a power of two: indices wrap by mask
inline constexpr float kFxActive = 0.001f;          // an amount above this is on
inline constexpr uint32_t kFxNoiseMax = 32'767;     // the Static noise draws 0..kFxNoiseMax

// Effect memory of one voice on one output path. Guarded by the slot set's voice lock; every
// field is touched by the audio thread inside ApplyVoiceFx, the echo line's size only by the
// slot set's effect setter.
struct FxState {
    // Phone: two high-passes (output, previous input) then two low-passes.
    float phoneHp1 = 0.0f, phonePrev1 = 0.0f, phoneHp2 = 0.0f, phonePrev2 = 0.0f;
    float phoneLp1 = 0.0f, phoneLp2 = 0.0f;
    // Megaphone: high-pass output and previous input, low-pass, wobble phase.
    float megaHp = 0.0f, megaPrev = 0.0f, megaLp = 0.0f, megaPhase = 0.0f;
    float staticLp = 0.0f;  // low-passed noise
    uint32_t noiseSeed = 0; // the Static generator of this state alone (no shared rand())
    float underLp1 = 0.0f, underLp2 = 0.0f;
    float bassLp1 = 0.0f, bassLp2 = 0.0f;
    int32_t crushHold = 0; // samples left before the next re-sample
    float crushHeld = 0.0f;
    float robotPhase = 0.0f, tremoloPhase = 0.0f, flangerPhase = 0.0f;
    float gateEnv = 0.0f, gateGain = 0.0f;
    std::array<float, kFlangerLineFrames> flangerLine{};
    uint64_t flangerIndex = 0;   // always below kFlangerLineFrames
    std::vector<float> echoLine; // kEchoLineFrames while echo is on, else empty
    uint64_t echoPosition = 0;   // always below the echo line's length
};

// Zeroes the memory but keeps the echo line's length: no allocation, safe under the lock.
void ResetFxState(FxState& state);

// The Static noise generator: the C library's classic linear congruential generator, kept per
// state so the audio thread takes none of rand()'s hidden lock. Returns 0..kFxNoiseMax.
inline uint32_t NextFxNoise(uint32_t& seed) {
    seed = seed * 1'103'515'245u + 12'345u;
    return (seed >> 16) & kFxNoiseMax;
}

// Whether any amount is on (above kFxActive; not a number is off).
bool AnyVoiceFxOn(const VoiceFxSet& fx);

// audio thread, voice lock held: one mono sample (full scale ±1) through the slot's effects.
// An amount that is not a number, or not above kFxActive, is off; with all off the sample
// comes back unchanged.
float ApplyVoiceFx(FxState& state, float x, const VoiceFxSet& fx);

// audio thread, voice lock held: the same chain over consecutive samples of one voice, in
// place; gives the samples ApplyVoiceFx would, at a fraction of the cost per sample.
void ApplyVoiceFxBlock(FxState& state, float* samples, uint32_t frames, const VoiceFxSet& fx);

// Voices the voice loop runs through the chain at once.
inline constexpr uint32_t kFxLanes = 8;

// How many voices share one vector instruction: the widest the processor has (eight with
// AVX2, else four), or four as on the baseline processor (so tests and benchmarks reach it).
enum class FxLaneWidth { Widest, Four };

// audio thread, voice lock held: up to kFxLanes voices through their chains side by side, in
// place. `samples` holds the block frame by frame, kFxLanes voices per frame (voice l's
// sample n at n·kFxLanes + l); a null state is an empty lane, left as it is. Each voice gets
// exactly the samples ApplyVoiceFxBlock would give it, at a fraction of the cost per voice.
void ApplyVoiceFxLanes(FxState* const* states, const VoiceFxSet* const* fx, float* samples,
                       uint32_t frames, FxLaneWidth width = FxLaneWidth::Widest);

} // namespace zuvio
