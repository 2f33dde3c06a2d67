#pragma once
// The built-in piano: a small additive synthesizer, one voice per MIDI key, that sounds while
// no SoundFont is loaded. Five harmonics whose upper ones fade faster than the fundamental,
// a 4 ms attack, a key-dependent decay while held and a 0.2 s release.
//
// Mutual exclusion notes:
// - PianoKeyState: any thread writes (compare-and-swap on the key words, plain atomic stores
//   of velocities, atomic add on the generation); both audio callbacks read.
// - BuiltinSynthState: owned by one audio path's callback alone; no lock.

#include <array>
#include <atomic>
#include <cstdint>

namespace zuvio {

inline constexpr int kBuiltinAttackSamples = 192;
inline constexpr float kBuiltinSilence = 0.00001f;

struct PianoKeyState {
    // bit 0 held; every new press adds 2.
    std::array<std::atomic<std::uint32_t>, 128> word{};
    std::array<std::atomic<float>, 128> velocity{};
    std::atomic<std::uint32_t> generation{0};

    PianoKeyState() {
        for (auto& v : velocity)
            v.store(1.0f);
    }
    // any thread; keys outside 0..127 are ignored. A NaN velocity counts as 0.
    void SetKey(int key, bool down, float velocity);
    // any thread: every key up, and each path's state reset before its next render.
    void ReleaseAll();
};

struct BuiltinSynthState {
    std::array<double, 128> phase{};
    std::array<float, 128> level{}, brightness{}, attackStep{};
    std::array<int, 128> attackLeft{};
    std::array<std::uint32_t, 128> seen{};
    std::array<std::uint8_t, 128> held{};
    std::array<double, 128> phaseStep{};
    std::array<float, 128> heldDecay{};
    double vibratoPhase = 0;
    std::uint32_t generation = 0;

    BuiltinSynthState(); // fills the per-key tables
    void Reset();
};

// audio thread: renders `keys` into `out` (interleaved stereo, added). gain is clamped to 0..3;
// pitch in semitones, vibrato 0..1. Resets the state first when the generation moved.
void renderBuiltin(BuiltinSynthState& state, const PianoKeyState& keys, float* out, int frames,
                   float gain, float pitch = 0, float vibrato = 0);

// The held-decay time constant of key k in seconds: 3.2 s up to key 36, 1.4 s from 95 on.
float BuiltinDecaySeconds(int key);

} // namespace zuvio
