#pragma once
// The piano's effect chain, one per synth instance: compressor, tone, drive, clip, a shared
// delay line for chorus, echo and room, tremolo, balance and a soft limiter. All amounts 0
// leave the sound clean except for the limiter above 0.8.
//
// Audio thread only (its instance's lock held); fixed buffers, no allocation.

#include <array>
#include <cstdint>

namespace zuvio {

// Amount order: room, echo, chorus, clip, drive, compressor, tone, tremolo, balance.
inline constexpr int kPianoEffectCount = 9;
inline constexpr int kPianoDelayLength = 16384;

struct PianoEffects {
    std::array<float, kPianoDelayLength> left{}, right{};
    std::uint32_t index = 0;
    double phase = 0; // 4 Hz modulation
    float follower = 0;
    float toneLeft = 0, toneRight = 0;

    void Reset();
    // Adds `frames` processed stereo frames of `mix` into `out`.
    void Process(const float* mix, float* out, int frames,
                 const std::array<float, kPianoEffectCount>& amounts);
};

} // namespace zuvio
