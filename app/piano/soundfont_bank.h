#pragma once
// A parsed SoundFont bank: presets flattened into playable regions over one array of 16-bit
// samples (the bank's own format, so a bank costs in memory what its sample data weighs).
// Immutable once loaded, so several synth instances can share it read-only.

#include "app/piano/synth_reader.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace zuvio {

// Eight envelope values; times in seconds, key scaling in timecents per key.
struct SynthEnvelopeParams {
    float delay = 0, attack = 0, hold = 0, decay = 0;
    float sustain = 0; // amplitude: linear gain; modulation: level 0..1
    float release = 0;
    float keynumToHold = 0, keynumToDecay = 0;
};

struct SynthRegion {
    int loopMode = 0; // 0 none, 1 continuous, 2 while the key is held
    std::uint32_t sampleRate = 44100;
    std::uint8_t loKey = 0, hiKey = 127, loVel = 0, hiVel = 127;
    std::uint32_t group = 0;
    std::uint32_t offset = 0, end = 0, loopStart = 0, loopEnd = 0;
    int transpose = 0, tune = 0, pitchKeyCenter = 60, pitchKeyTrack = 100;
    float attenuation = 0, pan = 0;
    SynthEnvelopeParams ampEnv, modEnv;
    // Raw hold/decay timecents, needed when they are scaled per key at note-on.
    int ampHoldTc = -12000, ampDecayTc = -12000, modHoldTc = -12000, modDecayTc = -12000;
    int initialFilterQ = 0, initialFilterFc = 13500;
    int modEnvToPitch = 0, modEnvToFilterFc = 0, modLfoToFilterFc = 0, modLfoToVolume = 0;
    float delayModLFO = 0;
    int freqModLFO = 0, modLfoToPitch = 0;
    float delayVibLFO = 0;
    int freqVibLFO = 0, vibLfoToPitch = 0;
};

struct SynthPreset {
    char name[20] = {}; // up to 19 characters, always terminated
    std::uint16_t preset = 0, bank = 0;
    std::vector<SynthRegion> regions;
};

// Memory for sample arrays. Large blocks are aligned to 2 MiB and asked to be backed by huge
// pages: a bank of a hundred megabytes then costs a few dozen page faults to fill instead of
// tens of thousands, and voices reading all over it miss the TLB far less.
void* AllocateSampleStorage(std::size_t bytes);
void FreeSampleStorage(void* p, std::size_t bytes) noexcept;

// Leaves new elements uninitialised on resize: a large bank's sample array is written in
// full right after it is sized, and zero-filling hundreds of megabytes first doubles the cost.
template <class T> struct DefaultInitAllocator : std::allocator<T> {
    using value_type = T;
    template <class U> struct rebind { using other = DefaultInitAllocator<U>; };
    DefaultInitAllocator() = default;
    template <class U> DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(AllocateSampleStorage(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { FreeSampleStorage(p, n * sizeof(T)); }
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using SampleVector = std::vector<std::int16_t, DefaultInitAllocator<std::int16_t>>;

// A stored sample reads as value / 32767 (-1..1).
inline constexpr float kSampleScale = 1.0f / 32767.0f;
inline float SampleToFloat(std::int16_t v) {
    return static_cast<float>(v) * kSampleScale;
}
// The stored form of a float sample: -1..1 rounded to the nearest step, beyond that clipped.
std::int16_t FloatToSample(float v);

struct SynthBank {
    std::vector<SynthPreset> presets; // sorted by bank, then number, then file order
    SampleVector samples;             // the whole bank, 16-bit, followed by guard zeros
    std::uint32_t sampleCount = 0;    // samples before the guard
};

// Limits that keep a hostile file from turning into a huge allocation or a long loop.
inline constexpr std::size_t kMaxBankRegions = 1u << 18;
inline constexpr std::uint64_t kMaxZoneWork = 1ull << 26;
// Memory a bank's samples may take once loaded (decompressed): 2 GiB, four times the largest
// General MIDI banks in use (MuseScore General decodes to 490 MB). Past it a load fails with
// "the bank is too large" rather than running the machine out of memory.
inline constexpr std::uint64_t kMaxBankSampleBytes = 2ull << 30;
inline constexpr std::uint64_t kMaxDecodedOggSamples = kMaxBankSampleBytes / sizeof(std::int16_t);
inline constexpr std::uint32_t kSampleGuard = 8;

// Caps for one load; the defaults fit the largest General MIDI banks. Tests and fuzzing use
// smaller ones.
struct SynthLoadLimits {
    // Samples the loaded bank may hold in all (plain and decoded): the memory budget.
    std::uint64_t maxDecodedSamples = kMaxDecodedOggSamples;
    std::size_t maxRegions = kMaxBankRegions;
};

// Parses an SF2 (int16 or Ogg Vorbis samples). Null plus a reason on failure.
std::shared_ptr<const SynthBank> ParseSoundFontBank(SynthReader& reader, std::string* error,
                                                    const SynthLoadLimits& limits = {});

enum class OggDecodeResult { kOk, kBroken, kTooLarge };

// Decodes one Ogg Vorbis stream (first channel) to 16-bit samples appended to `out`. kTooLarge
// when `out` would pass `limit` samples (it then holds at most `limit`).
OggDecodeResult DecodeOggVorbisSamples(const std::uint8_t* data, std::size_t size,
                                       SampleVector& out, std::uint64_t limit);
// The same as a yes/no answer.
bool DecodeOggVorbis(const std::uint8_t* data, std::size_t size, SampleVector& out,
                     std::uint64_t limit);
// The sample count an Ogg Vorbis stream announces in its last page (0 when it names none), for
// sizing the sample array once before decoding.
std::uint64_t OggVorbisSampleCount(const std::uint8_t* data, std::size_t size);

} // namespace zuvio
