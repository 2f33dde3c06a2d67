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
    return std::tanh(x + s.bassLp2 * 6.6f * a);
}

float Robot(FxState& s, float x, float w, float e) {
    AdvancePhase(s.robotPhase, (70.0f + 55.0f * e) * kTwoPi / kSampleRate, false);
    const float r = Clamp(std::sin(s.robotPhase) * x * 1.7f, 1.0f);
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
    float sat = o > 0.0f ? std::tanh(1.4f * o) : 0.85f * std::tanh(0.9f * o);
    sat = Clamp(0.95f * sat, 0.9f);
    return w * sat + (1.0f - w) * x;
}

float Megaphone(FxState& s, float x, float a, float w) {
    s.megaHp = Flush(0.78f * (x + s.megaHp - s.megaPrev));
    s.megaPrev = x;
    s.megaLp = Flush(s.megaLp + (s.megaHp - s.megaLp) * 0.35f);
    AdvancePhase(s.megaPhase, 0.00418879f, false); // a 32 Hz wobble
    const float v =
        Clamp((1.0f + 0.12f * std::sin(s.megaPhase)) * 9.0f * s.megaLp * std::max(a, 1.0f), 0.55f);
    return 1.65f * w * v + (1.0f - w) * x;
}

float Underwater(FxState& s, float x, float w, float e) {
    const float k = 0.036f / (1.0f + 0.5f * e);
    s.underLp1 = Flush(s.underLp1 + (x - s.underLp1) * k);
    s.underLp2 = Flush(s.underLp2 + (s.underLp1 - s.underLp2) * k);
    return w * std::tanh(7.0f * s.underLp2 * (1.0f + 0.25f * e)) + (1.0f - w) * x;
}

float Static(FxState& s, float x, float a, float w) {
    if (std::fabs(x) <= 0.003f) return x; // silence stays clean and draws no noise
    const float g = std::max(a, 1.0f);
    const float c = Clamp(3.2f * g * x, 0.75f);
    const float p = std::copysign(std::pow(std::fabs(c), 0.85f), c);
    const float n = 2.0f * float(NextFxNoise(s.noiseSeed)) / float(kFxNoiseMax) - 1.0f;
    s.staticLp += (n - s.staticLp) * 0.35f;
    const float level = std::min(2.8f * std::fabs(x), 1.0f);
    const float crackle = std::fabs(n) > 0.8f ? 0.42f * n * level * g : 0.0f;
    return w * (0.75f * p + 0.2f * s.staticLp * level * g + crackle) + (1.0f - w) * x;
}

float Distort(float x, float w, float e) {
    const float d = Clamp((5.0f + 9.0f * e) * x, 1.0f);
    return 0.75f * w * d + (1.0f - w) * x;
}

float Tremolo(FxState& s, float x, float w, float e) {
    AdvancePhase(s.tremoloPhase, (5.0f + 4.0f * e) * kTwoPi / kSampleRate, true);
    return x * (1.0f - w * (0.5f + 0.5f * std::sin(s.tremoloPhase)));
}

float Flanger(FxState& s, float x, float w, float e) {
    AdvancePhase(s.flangerPhase, (0.28f + 0.2f * e) * kTwoPi / kSampleRate, true);
    const float delay = 145.0f + (112.0f + 5.0f * e) * std::sin(s.flangerPhase);
    const float whole = std::trunc(delay);
    const auto back = uint64_t(whole); // 23..267 samples: the delay never goes negative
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

// audio thread, voice lock held
float ApplyVoiceFx(FxState& s, float x, const VoiceFxSet& fx) {
    bool any = false;
    for (float a : fx.amount)
        any |= a > kFxActive; // a NaN compares false: off
    if (!any) return x;

    const auto run = [&](VoiceFx which, auto&& effect) {
        const float a = Level(fx, which);
        if (a > 0.0f) x = effect(a, std::min(a, 1.0f), std::max(a - 1.0f, 0.0f));
    };
    run(VoiceFx::Crush, [&](float a, float w, float) { return Crush(s, x, a, w); });
    run(VoiceFx::Bass, [&](float a, float, float) { return Bass(s, x, a); });
    run(VoiceFx::Robot, [&](float, float w, float e) { return Robot(s, x, w, e); });
    run(VoiceFx::Phone, [&](float a, float w, float) { return Phone(s, x, a, w); });
    run(VoiceFx::Megaphone, [&](float a, float w, float) { return Megaphone(s, x, a, w); });
    run(VoiceFx::Underwater, [&](float, float w, float e) { return Underwater(s, x, w, e); });
    run(VoiceFx::Static, [&](float a, float w, float) { return Static(s, x, a, w); });
    run(VoiceFx::Distort, [&](float, float w, float e) { return Distort(x, w, e); });
    run(VoiceFx::Tremolo, [&](float, float w, float e) { return Tremolo(s, x, w, e); });
    run(VoiceFx::Flanger, [&](float, float w, float e) { return Flanger(s, x, w, e); });
    run(VoiceFx::Echo, [&](float, float w, float e) { return Echo(s, x, w, e); });
    run(VoiceFx::Gate, [&](float, float w, float e) { return Gate(s, x, w, e); });
    return Clamp(x, 1.0f);
}

} // namespace zuvio
