/*
 * Adds a processed copy of an interleaved stereo mix into the output, frame by frame. Per-channel
 * delay lines, a write index, a modulation phase, a level follower and tone filters persist
 * between Process calls, so Reset clears them before a new stream. Nine amounts in `a` each scale
 * one stage.
 */
#include "app/piano/piano_effects.h"

#include <algorithm>
#include <cmath>

namespace zuvio {
namespace {

constexpr double kTwoPi = 6.283185307179586;
// Masking wraps delay indices, including the unsigned underflow of index - back, which works only
// when kPianoDelayLength is a power of two.
constexpr std::uint32_t kMask = kPianoDelayLength - 1;

float SoftLimit(float x) {
    const float a = std::fabs(x);
    if (a <= 0.8f) return x;
    // Above 0.8 the curve approaches 1.0, so magnitudes stay below 1; e.g. 0.9 becomes 0.8 + 0.2 *
    // tanh(0.5), about 0.892.
    const float limited = 0.8f + 0.2f * std::tanh((a - 0.8f) * 5.0f);
    return x < 0 ? -limited : limited;
}

} // namespace

void PianoEffects::Reset() {
    left.fill(0.0f);
    right.fill(0.0f);
    index = 0;
    phase = 0;
    follower = 0;
    toneLeft = toneRight = 0;
}

void PianoEffects::Process(const float* mix, float* out, int frames,
                           const std::array<float, kPianoEffectCount>& a) {
    // a[8] pans by attenuating one side: +0.5 gives left 0.5 and right 1.0, while -0.5 gives left
    // 1.0 and right 0.5.
    const float balanceLeft = 1.0f - std::max(a[8], 0.0f);
    const float balanceRight = 1.0f + std::min(a[8], 0.0f);
    for (int f = 0; f < frames; ++f) {
        const float inL = mix[2 * f], inR = mix[2 * f + 1];
        const float peak = std::max(std::fabs(inL), std::fabs(inR));
        // The follower rises fast (0.02) and falls slowly (0.001), and compression starts only
        // once it exceeds 0.18.
        follower += (peak - follower) * (peak > follower ? 0.02f : 0.001f);
        const float comp = 1.0f / (std::max(follower - 0.18f, 0.0f) * a[5] * 5.0f + 1.0f);
        const float s = static_cast<float>(std::sin(phase));
        const float modDelay = 720.0f + 150.0f * s;
        const float tremolo = 1.0f - (0.5f + 0.5f * s) * a[7];
        for (int ch = 0; ch < 2; ++ch) {
            float x = comp * (ch == 0 ? inL : inR);
            float& lp = ch == 0 ? toneLeft : toneRight;
            lp += (x - lp) * 0.055f;
            float y = (x - 2.0f * lp) * a[6] + x;
            if (a[4] > 0) {
                const float t = std::tanh(y * (a[4] * 7.0f + 1.0f));
                y += (t - y) * a[4];
            }
            if (a[3] > 0) {
                const float c = std::clamp(y * (a[3] * 15.0f + 1.0f), -0.65f, 0.65f);
                y += (c - y) * a[3];
            }
            std::array<float, kPianoDelayLength>& d = ch == 0 ? left : right;
            const auto back = static_cast<std::uint32_t>(modDelay) + (ch == 0 ? 0u : 128u);
            const float m = d[(index - back) & kMask];
            const float r = d[(index + 1984) & kMask];
            const std::uint32_t firstTap = ch == 0 ? 1493u : 1630u;
            const float q = 0.51f * d[(index - firstTap) & kMask] +
                            0.32f * d[(index - 2381u) & kMask] + 0.17f * d[(index - 3517u) & kMask];
            d[index & kMask] = r * a[1] * 0.5f + y + q * a[0] * 0.33f;
            const float balance = ch == 0 ? balanceLeft : balanceRight;
            const float o = tremolo * balance *
                            (r * a[1] * 0.55f + q * a[0] * 0.56f + (m - y) * a[2] * 0.45f + y);
            // Accumulates into out, so the caller must clear it first unless mixing on top.
            out[2 * f + ch] += SoftLimit(o);
        }
        index = (index + 1) & kMask;
        phase += kTwoPi * 4.0 / 48000.0;
        if (phase >= kTwoPi) phase -= kTwoPi;
    }
}

} // namespace zuvio
