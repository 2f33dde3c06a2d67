// The twelve voice effects, run per sample in a fixed order: Crush, Bass, Robot, Phone,
// Megaphone, Underwater, Static, Distort, Tremolo, Flanger, Echo, Gate; the result is clamped
// to ±1. Amounts above 1 make an effect stronger rather than wetter (w = min(a, 1) is the mix,
// e = max(a − 1, 0) the extra intensity).
//
// Index
// [SECTION] Helpers
// [SECTION] Effects
// [SECTION] Chain

#include "app/audio/voice_fx.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace zuvio {

// [SECTION] Helpers

namespace {

constexpr float kSampleRate = 48'000.0f;
constexpr float kTwoPi = 6.2831855f;
// Memories that decay in silence are set to exact zero below this (about −300 dB), long before
// they turn subnormal, so silence costs no more than sound even without flush-to-zero.
constexpr float kFlushBelow = 1e-15f;
constexpr uint64_t kFlangerMask = kFlangerLineFrames - 1;

float Flush(float v) {
    return std::fabs(v) < kFlushBelow ? 0.0f : v;
}

// sin of an LFO phase in [0, 2π] (a little past is fine): an odd polynomial of degree 11 after
// folding into [−π/2, π/2], within 1e-6 of the library's sinf at a fraction of its cost. Four
// of the twelve effects call it every sample of every voice.
float PhaseSin(float phase) {
    constexpr float kPi = 3.14159265f, kHalfPi = 1.57079633f;
    float x = phase - kPi; // sin(phase) = −sin(phase − π)
    if (x > kHalfPi) x = kPi - x;
    if (x < -kHalfPi) x = -kPi - x;
    const float x2 = x * x;
    const float p =
        x *
        (1.0f + x2 * (-1.0f / 6 +
                      x2 * (1.0f / 120 +
                            x2 * (-1.0f / 5040 + x2 * (1.0f / 362880 + x2 * (-1.0f / 39916800))))));
    return -p;
}

// 2^y for |y| ≤ 126: a degree-7 polynomial of 2^f on f in [−0.5, 0.5] (below float's
// resolution) scaled by the exponent bits. Inline, so a block of samples pipelines.
float Exp2(float y) {
    y = std::clamp(y, -126.0f, 126.0f);
    // Rounded by a truncating conversion of a positive value: nearbyint is a library call
    // on the baseline x86-64 instruction set.
    const float whole = float(int32_t(y + 126.5f) - 126);
    const float t = (y - whole) * 0.69314718f; // f·ln 2
    const float p =
        1.0f +
        t * (1.0f +
             t * (1.0f / 2 +
                  t * (1.0f / 6 +
                       t * (1.0f / 24 + t * (1.0f / 120 + t * (1.0f / 720 + t * (1.0f / 5040)))))));
    const auto bits = static_cast<uint32_t>(static_cast<int32_t>(whole) + 127) << 23;
    return p * std::bit_cast<float>(bits);
}

// log2 of a positive normal float: exponent bits plus 2·atanh(s)/ln 2 of the mantissa folded
// into [√½, √2), where |s| ≤ 0.172 and five terms are below float's resolution.
float Log2(float v) {
    const auto bits = std::bit_cast<uint32_t>(v);
    int exponent = int((bits >> 23) & 0xFF) - 127;
    float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u); // 1 .. 2
    const bool fold = m > 1.41421356f; // a select, not a branch: audio mantissas are random
    m = fold ? m * 0.5f : m;
    exponent += fold;
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    const float atanh = s * (1.0f + s2 * (1.0f / 3 + s2 * (1.0f / 5 + s2 * (1.0f / 7 + s2 / 9))));
    return float(exponent) + 2.0f * 1.44269504f * atanh;
}

// tanh from e^2x, within about 1e-7 of the library's; saturated beyond 9, where tanh is 1 to
// float precision. Small arguments take the series, where e^2x − 1 would cancel.
float Tanh(float x) {
    if (x > 9.0f) return 1.0f;
    if (x < -9.0f) return -1.0f;
    if (std::fabs(x) < 0.004f) return x - x * x * x * (1.0f / 3);
    const float e = Exp2(2.0f * 1.44269504f * x);
    return (e - 1.0f) / (e + 1.0f);
}

float Clamp(float v, float limit) {
    return std::clamp(v, -limit, limit);
}

// Advances an LFO phase; `inclusive` wraps when it reaches 2π, otherwise when it exceeds it.
void AdvancePhase(float& phase, float step, bool inclusive) {
    phase += step;
    if (inclusive ? phase >= kTwoPi : phase > kTwoPi) phase -= kTwoPi;
}

// An amount, or 0 when off (not a number or not above the threshold). Values past 3 (only a
// caller bypassing the setter can pass them) act as 3, so feedback never exceeds its design.
float Level(const VoiceFxSet& fx, VoiceFx which) {
    const float a = fx[which];
    return a > kFxActive ? std::min(a, 3.0f) : 0.0f;
}

// The flanger tap `back` samples behind `index`, wrapped in unsigned arithmetic: the line is a
// power of two long, so the wrap of 2^64 lands on the same slot and nothing goes negative.
float FlangerTap(const FxState& s, uint64_t back) {
    return s.flangerLine[(s.flangerIndex - back) & kFlangerMask];
}

} // namespace

// [SECTION] Effects

namespace {

float Crush(FxState& s, float x, float a, float w) {
    if (s.crushHold <= 0) {
        const float levels = std::max(2.0f, std::exp2(5.0f - 0.45f * (a - 1.0f)));
        const float d = Clamp(x * (1.15f + 0.12f * a), 1.0f);
        s.crushHeld = std::floor(levels * d + 0.5f) / levels;
        s.crushHold = std::min(10 - int32_t(std::trunc(-4.5f * (a - 1.0f))), 160) - 1;
    } else {
        --s.crushHold;
    }
    return Clamp((1.0f - w) * x + w * s.crushHeld, 1.0f);
}

float Bass(FxState& s, float x, float a) {
    s.bassLp1 = Flush(s.bassLp1 + (x - s.bassLp1) * 0.0195f);
    s.bassLp2 = Flush(s.bassLp2 + (s.bassLp1 - s.bassLp2) * 0.0195f);
    return Tanh(x + s.bassLp2 * 6.6f * a);
}

float Robot(FxState& s, float x, float w, float e) {
    AdvancePhase(s.robotPhase, (70.0f + 55.0f * e) * kTwoPi / kSampleRate, false);
    const float r = Clamp(PhaseSin(s.robotPhase) * x * 1.7f, 1.0f);
    return w * r + (1.0f - w) * x;
}

float Phone(FxState& s, float x, float a, float w) {
    s.phoneHp1 = Flush(0.82f * (x + s.phoneHp1 - s.phonePrev1));
    s.phonePrev1 = x;
    s.phoneHp2 = Flush(0.82f * (s.phoneHp1 + s.phoneHp2 - s.phonePrev2));
    s.phonePrev2 = s.phoneHp1;
    s.phoneLp1 = Flush(s.phoneLp1 + (s.phoneHp2 - s.phoneLp1) * 0.28f);
    s.phoneLp2 = Flush(s.phoneLp2 + (s.phoneLp1 - s.phoneLp2) * 0.28f);
    const float o = 7.5f * s.phoneLp2 * std::max(a, 1.0f);
    // One tanh with the side's drive and scale (the same values as two, at half the cost).
    const bool positive = o > 0.0f;
    const float t = Tanh((positive ? 1.4f : 0.9f) * o);
    float sat = positive ? t : 0.85f * t;
    sat = Clamp(0.95f * sat, 0.9f);
    return w * sat + (1.0f - w) * x;
}

float Megaphone(FxState& s, float x, float a, float w) {
    s.megaHp = Flush(0.78f * (x + s.megaHp - s.megaPrev));
    s.megaPrev = x;
    s.megaLp = Flush(s.megaLp + (s.megaHp - s.megaLp) * 0.35f);
    AdvancePhase(s.megaPhase, 0.00418879f, false); // a 32 Hz wobble
    const float v =
        Clamp((1.0f + 0.12f * PhaseSin(s.megaPhase)) * 9.0f * s.megaLp * std::max(a, 1.0f), 0.55f);
    return 1.65f * w * v + (1.0f - w) * x;
}

float Underwater(FxState& s, float x, float w, float e) {
    const float k = 0.036f / (1.0f + 0.5f * e);
    s.underLp1 = Flush(s.underLp1 + (x - s.underLp1) * k);
    s.underLp2 = Flush(s.underLp2 + (s.underLp1 - s.underLp2) * k);
    return w * Tanh(7.0f * s.underLp2 * (1.0f + 0.25f * e)) + (1.0f - w) * x;
}

float Static(FxState& s, float x, float a, float w) {
    if (std::fabs(x) <= 0.003f) return x; // silence stays clean and draws no noise
    const float g = std::max(a, 1.0f);
    const float c = Clamp(3.2f * g * x, 0.75f);
    // |c|^0.85 as exp2(0.85·log2|c|): powf's general path costs more than both together.
    const float mag = std::fabs(c);
    const float p = std::copysign(mag > 1e-30f ? Exp2(0.85f * Log2(mag)) : 0.0f, c);
    const float n = float(NextFxNoise(s.noiseSeed)) * (2.0f / float(kFxNoiseMax)) - 1.0f;
    s.staticLp += (n - s.staticLp) * 0.35f;
    const float level = std::min(2.8f * std::fabs(x), 1.0f);
    // A select rather than a branch: the noise crosses 0.8 at random.
    const float crackle = 0.42f * n * level * g * float(std::fabs(n) > 0.8f);
    return w * (0.75f * p + 0.2f * s.staticLp * level * g + crackle) + (1.0f - w) * x;
}

float Distort(float x, float w, float e) {
    const float d = Clamp((5.0f + 9.0f * e) * x, 1.0f);
    return 0.75f * w * d + (1.0f - w) * x;
}

float Tremolo(FxState& s, float x, float w, float e) {
    AdvancePhase(s.tremoloPhase, (5.0f + 4.0f * e) * kTwoPi / kSampleRate, true);
    return x * (1.0f - w * (0.5f + 0.5f * PhaseSin(s.tremoloPhase)));
}

float Flanger(FxState& s, float x, float w, float e) {
    AdvancePhase(s.flangerPhase, (0.28f + 0.2f * e) * kTwoPi / kSampleRate, true);
    const float delay = 145.0f + (112.0f + 5.0f * e) * PhaseSin(s.flangerPhase);
    const float whole = float(int32_t(delay)); // delay > 0: truncation without truncf's call
    const auto back = uint64_t(whole);         // 23..267 samples: the delay never goes negative
    const float t1 = FlangerTap(s, back);
    const float t2 = FlangerTap(s, back + 1);
    const float tap = t1 + (t2 - t1) * (delay - whole);
    s.flangerLine[s.flangerIndex] = Flush(x + (0.22f + 0.1f * e) * tap * w);
    s.flangerIndex = (s.flangerIndex + 1) & kFlangerMask;
    return (1.0f - 0.3f * w) * x + 0.5f * w * tap;
}

float Echo(FxState& s, float x, float w, float e) {
    const std::size_t length = s.echoLine.size();
    if (length == 0) return x;
    // A position from a line of another length starts over rather than reading past the end.
    if (s.echoPosition >= length) s.echoPosition = 0;
    float& slot = s.echoLine[s.echoPosition];
    const float old = slot;
    slot = Flush(x + (0.32f + 0.17f * e) * old);
    if (++s.echoPosition == length) s.echoPosition = 0;
    return (1.0f - 0.25f * w) * x + 0.55f * w * old;
}

float Gate(FxState& s, float x, float w, float e) {
    const float level = std::fabs(x);
    s.gateEnv = Flush(s.gateEnv + (level - s.gateEnv) * (level > s.gateEnv ? 0.03f : 0.001f));
    const float open = s.gateEnv >= 0.06f + 0.09f * e ? 1.0f : 0.0f;
    s.gateGain = Flush(s.gateGain + (open - s.gateGain) * (open > s.gateGain ? 0.04f : 0.004f));
    return x * (1.0f - w * (1.0f - s.gateGain));
}

} // namespace

// [SECTION] Chain

void ResetFxState(FxState& state) {
    // The line is parked while the rest is rebuilt, so its memory is never released here.
    std::vector<float> line;
    line.swap(state.echoLine);
    state = FxState{};
    state.echoLine.swap(line);
    std::fill(state.echoLine.begin(), state.echoLine.end(), 0.0f);
}

namespace {

bool AnyActive(const VoiceFxSet& fx) {
    bool any = false;
    for (float a : fx.amount)
        any |= a > kFxActive; // a NaN compares false: off
    return any;
}

// Runs `effect(x, a, w, e)` over the chain in its fixed order, once per active effect, over
// whatever `apply` feeds it (one sample, or a block effect by effect).
template <typename Apply> void RunChain(FxState& s, const VoiceFxSet& fx, Apply&& apply) {
    const auto run = [&](VoiceFx which, auto&& effect) {
        const float a = Level(fx, which);
        if (a > 0.0f) apply(effect, a, std::min(a, 1.0f), std::max(a - 1.0f, 0.0f));
    };
    // clang-format off
    run(VoiceFx::Crush, [&s](float x, float a, float w, float) { return Crush(s, x, a, w); });
    run(VoiceFx::Bass, [&s](float x, float a, float, float) { return Bass(s, x, a); });
    run(VoiceFx::Robot, [&s](float x, float, float w, float e) { return Robot(s, x, w, e); });
    run(VoiceFx::Phone, [&s](float x, float a, float w, float) { return Phone(s, x, a, w); });
    run(VoiceFx::Megaphone, [&s](float x, float a, float w, float) { return Megaphone(s, x, a, w); });
    run(VoiceFx::Underwater, [&s](float x, float, float w, float e) { return Underwater(s, x, w, e); });
    run(VoiceFx::Static, [&s](float x, float a, float w, float) { return Static(s, x, a, w); });
    run(VoiceFx::Distort, [](float x, float, float w, float e) { return Distort(x, w, e); });
    run(VoiceFx::Tremolo, [&s](float x, float, float w, float e) { return Tremolo(s, x, w, e); });
    run(VoiceFx::Flanger, [&s](float x, float, float w, float e) { return Flanger(s, x, w, e); });
    run(VoiceFx::Echo, [&s](float x, float, float w, float e) { return Echo(s, x, w, e); });
    run(VoiceFx::Gate, [&s](float x, float, float w, float e) { return Gate(s, x, w, e); });
    // clang-format on
}

} // namespace

// audio thread, voice lock held
float ApplyVoiceFx(FxState& s, float x, const VoiceFxSet& fx) {
    if (!AnyActive(fx)) return x;
    RunChain(s, fx, [&x](auto&& effect, float a, float w, float e) { x = effect(x, a, w, e); });
    return Clamp(x, 1.0f);
}

namespace {

// The samples never alias the effect memory (restrict), so the compiler may keep the memory in
// registers across the block instead of storing and reloading it every sample.
template <typename Effect>
void EffectOverBlock(float* __restrict x, uint32_t frames, Effect& effect, float a, float w,
                     float e) {
    for (uint32_t k = 0; k < frames; ++k)
        x[k] = effect(x[k], a, w, e);
}

} // namespace

// audio thread, voice lock held. Each effect depends only on its own memory and its input
// sequence, so running the block effect by effect gives the same samples as the per-sample
// chain, with the samples of a block free to overlap in the processor.
void ApplyVoiceFxBlock(FxState& s, float* __restrict x, uint32_t frames, const VoiceFxSet& fx) {
    if (!AnyActive(fx)) return;
    RunChain(s, fx, [x, frames](auto&& effect, float a, float w, float e) {
        EffectOverBlock(x, frames, effect, a, w, e);
    });
    for (uint32_t k = 0; k < frames; ++k)
        x[k] = Clamp(x[k], 1.0f);
}

} // namespace zuvio
