/*
 * Renders a built-in additive piano: any thread marks keys through PianoKeyState's press counters
 * and velocities, and the audio callback's renderBuiltin compares each key word with the one its
 * BuiltinSynthState last saw to start, hold or release a voice. ReleaseAll raises the generation,
 * which makes the next render reset that state.
 */
#include "app/piano/builtin_piano.h"

#include <algorithm>
#include <cmath>

namespace zuvio {
namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr float kBrightnessDecay = 0.99997097f;
} // namespace

void PianoKeyState::SetKey(int key, bool down, float v) {
    if (key < 0 || key > 127) return;
    // The velocity is stored before the word changes, so a render whose acquire load sees the new
    // press also reads its velocity.
    if (down) velocity[key].store(std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f));
    std::uint32_t w = word[key].load();
    // A repeated press or release changes nothing; from 2 a press gives (2 + 2) | 1 = 5, and a
    // release then 4.
    while (((w & 1u) != 0) != down) {
        const std::uint32_t next = down ? ((w + 2u) | 1u) : (w & ~1u);
        if (word[key].compare_exchange_weak(w, next)) break;
    }
}

void PianoKeyState::ReleaseAll() {
    for (auto& w : word)
        w.fetch_and(~1u);
    generation.fetch_add(1);
}

float BuiltinDecaySeconds(int key) {
    // E.g. key 65 gives 3.2 - (29 / 59) * 1.8 ≈ 2.32 s.
    return 3.2f - std::clamp((key - 36) / 59.0f, 0.0f, 1.0f) * 1.8f;
}

BuiltinSynthState::BuiltinSynthState() {
    for (int k = 0; k < 128; ++k) {
        // Radians per sample at 48000 samples per second; key 69 (440 Hz) steps about 0.0576 rad.
        phaseStep[k] = kTwoPi * 440.0 * std::exp2((k - 69) / 12.0) / 48000.0;
        heldDecay[k] = std::exp(-1.0f / (BuiltinDecaySeconds(k) * 48000.0f));
    }
}

void BuiltinSynthState::Reset() {
    phase.fill(0);
    level.fill(0);
    brightness.fill(0);
    attackStep.fill(0);
    attackLeft.fill(0);
    held.fill(0);
    vibratoPhase = 0;
}

void renderBuiltin(BuiltinSynthState& st, const PianoKeyState& keys, float* out, int frames,
                   float gain, float pitch, float vibrato) {
    const std::uint32_t generation = keys.generation.load();
    if (generation != st.generation) {
        st.Reset();
        st.generation = generation;
    }
    // One snapshot for the whole call.
    std::array<float, 128> velocity;
    std::array<std::uint8_t, 128> active;
    int activeKeys[128];
    int activeCount = 0;
    for (int k = 0; k < 128; ++k) {
        const std::uint32_t w = keys.word[k].load(std::memory_order_acquire);
        velocity[k] = keys.velocity[k].load(std::memory_order_relaxed);
        // Bit 0 is masked out, so a new press restarts the voice but a release does not.
        if ((w | 1u) != (st.seen[k] | 1u)) {
            // A sounding voice keeps its phase, so the waveform stays continuous.
            if (st.level[k] < kBuiltinSilence) st.phase[k] = 0;
            st.attackLeft[k] = kBuiltinAttackSamples;
            st.brightness[k] = 1.0f;
            // The attack climbs from the current level to 1 in 192 samples (4 ms at 48 kHz).
            st.attackStep[k] = (1.0f - st.level[k]) / kBuiltinAttackSamples;
        }
        st.seen[k] = w;
        st.held[k] = (w & 1u) ? 1 : 0;
        if (!st.held[k]) st.attackLeft[k] = 0;
        active[k] = st.level[k] > kBuiltinSilence || st.attackLeft[k] > 0;
        if (active[k]) activeKeys[activeCount++] = k;
    }
    if (!std::isfinite(gain)) gain = 0;
    gain = std::clamp(gain, 0.0f, 3.0f);
    if (!std::isfinite(pitch)) pitch = 0;
    if (!std::isfinite(vibrato)) vibrato = 0;
    const double transpose = std::exp2(pitch / 12.0);
    const float release = std::exp(-1.0f / (0.2f * 48000.0f));
    for (int f = 0; f < frames; ++f) {
        // Up to ±1.6% pitch bend at vibrato 1, at a 5 Hz rate.
        const double freq = (1.0 + std::sin(st.vibratoPhase) * vibrato * 0.016) * transpose;
        float sum = 0;
        for (int i = 0; i < activeCount; ++i) {
            const int k = activeKeys[i];
            float& level = st.level[k];
            if (st.attackLeft[k] > 0) {
                --st.attackLeft[k];
                level += st.attackStep[k];
            } else if (st.held[k]) {
                level = std::max(level * st.heldDecay[k], 0.0f);
            } else {
                level *= release;
            }
            if (level < kBuiltinSilence) {
                level = 0;
                continue;
            }
            float& b = st.brightness[k];
            b *= kBrightnessDecay;
            const double phi = st.phase[k];
            const float s1 = static_cast<float>(std::sin(phi));
            // sin(nφ) = 2cos(φ)·sin((n-1)φ) - sin((n-2)φ) gives harmonics 2 to 5 without further
            // sin calls; s2 uses sin(0) = 0.
            const float c2 = 2.0f * static_cast<float>(std::cos(phi));
            const float s2 = c2 * s1;
            const float s3 = c2 * s2 - s1;
            const float s4 = c2 * s3 - s2;
            const float s5 = c2 * s4 - s3;
            const float b2 = b * b;
            // Upper harmonics take higher powers of the decaying brightness, so they fade faster.
            const float wave = 0.72f * s1 + 0.2f * b * s2 + 0.11f * b2 * s3 + 0.05f * b2 * b * s4 +
                               0.025f * b2 * b2 * s5;
            sum += wave * level * velocity[k];
            double next = phi + freq * st.phaseStep[k];
            if (next >= kTwoPi) next -= kTwoPi;
            st.phase[k] = next;
        }
        // tanh bounds the voice sum before gain.
        const float o = std::tanh(0.22f * sum) * gain;
        out[2 * f] += o;
        out[2 * f + 1] += o;
        st.vibratoPhase += kTwoPi * 5.0 / 48000.0;
        if (st.vibratoPhase >= kTwoPi) st.vibratoPhase -= kTwoPi;
    }
}

} // namespace zuvio
