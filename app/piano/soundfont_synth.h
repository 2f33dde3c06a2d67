#pragma once
// Sample-based SoundFont synthesizer: voices with two envelopes, two LFOs and a low-pass
// filter, MIDI-like channels, and an allocation-free render for a fixed voice pool.
//
// Mutual exclusion: an instance is not thread-safe. Its owner serialises every call on it
// (the piano engine holds one mutex per instance). Instances made by copySynth share the bank
// read-only, so two instances may render on two threads at once.

#include "app/piano/soundfont_bank.h"
#include "app/piano/synth_reader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zuvio {

enum SynthOutputMode : int { kStereoInterleaved = 0, kStereoUnweaved = 1, kMono = 2 };

enum SynthEnvelopeSegment : int {
    kSegmentNone,
    kSegmentDelay,
    kSegmentAttack,
    kSegmentHold,
    kSegmentDecay,
    kSegmentSustain,
    kSegmentRelease,
    kSegmentDone
};

struct SynthEnvelope {
    int segment = kSegmentNone;
    bool isAmpEnv = false;
    bool exponential = false;
    float level = 0, slope = 0;
    int samplesUntilNextSegment = 0;
    SynthEnvelopeParams params;
    // slope^frames of the last block, kept while slope and block size stay the same.
    float blockSlope = 0, blockFactor = 1;
    int blockFrames = 0;
};

struct SynthLowpass {
    double qInv = 0, a0 = 0, a1 = 0, b1 = 0, b2 = 0, z1 = 0, z2 = 0;
    bool active = false;
    // The coefficients in the form and precision the render runs them in, set with them.
    float blockA0 = 0, blockB1 = 0, blockB2 = 0, blockC1 = 0, blockC2 = 0;
    float blockA[4] = {}, blockB[4] = {};
    // What a modulated cutoff last set the coefficients from (cents and output rate), so a
    // cutoff that holds still costs no tangent from one render call to the next.
    double setupCents = -1e300;
    float setupRate = 0;
};

struct SynthLfo {
    int delaySamples = 0;
    float level = 0, delta = 0;
};

struct SynthVoice {
    int playingPreset = -1; // -1 = free
    int playingKey = 0, playingChannel = -1;
    bool heldBySustain = false;
    std::uint8_t velocity = 0; // MIDI velocity of the strike
    const SynthRegion* region = nullptr;
    double pitchInputTimecents = 0, pitchOutputFactor = 0;
    double sourceSamplePosition = 0;
    float noteGainDB = 0, panFactorLeft = 0, panFactorRight = 0;
    float pitchShift = 0;
    std::uint32_t playIndex = 0;
    std::uint32_t loopStart = 0, loopEnd = 0;
    SynthEnvelope ampEnv, modEnv;
    SynthLowpass lowpass;
    SynthLfo modLfo, vibLfo;
    // Render caches: the pitch ratio and gain last computed, and what they were computed from
    // (the pitch factor changes only together with the timecents).
    double cachedRatioCents = -1e300, cachedRatio = 0;
    float cachedGainDB = -1e30f, cachedGain = 0;
};

// 32 bytes, as the piano engine sizes its tables by it.
struct SynthChannel {
    std::uint16_t presetIndex = 0, bank = 0, pitchWheel = 8192, midiPan = 8192;
    std::uint16_t midiVolume = 16383, midiExpression = 16383, midiRPN = 0xFFFF, midiData = 0;
    float panOffset = 0, gainDB = 0, pitchRange = 2.0f, tuning = 0;
};
static_assert(sizeof(SynthChannel) == 32);

struct SoundFontSynth {
    std::shared_ptr<const SynthBank> bank; // shared by copies; freed with the last one
    std::vector<SynthVoice> voices;
    int maxVoiceNum = 0; // 0 = grows on demand; otherwise a fixed pool with stealing
    std::vector<SynthChannel> channels;
    int activeChannel = -1;
    int outputMode = kStereoInterleaved;
    float outSampleRate = 44100.0f;
    float globalGainDB = 0.0f;
    std::uint32_t voicePlayIndex = 0;

    int presetCount() const { return bank ? static_cast<int>(bank->presets.size()) : 0; }
};

inline constexpr int kMaxSynthChannels = 256;

// Loading and lifetime.
std::unique_ptr<SoundFontSynth> loadBank(SynthReader& reader, std::string* error = nullptr,
                                         const SynthLoadLimits& limits = {});
std::unique_ptr<SoundFontSynth> loadBankFile(const std::filesystem::path& path,
                                             std::string* error = nullptr);
std::unique_ptr<SoundFontSynth> copySynth(const SoundFontSynth& synth);
// A bank of one preset (bank 0, number 0) playing one mono sample over every key and
// velocity: root key 60, no loop, a short attack and release (for a WAV instrument). Samples
// are stored as 16-bit like every bank's: float input is rounded to that (-1..1, clipped).
std::unique_ptr<SoundFontSynth> makeSingleSampleSynth(const float* samples, std::size_t count,
                                                      std::uint32_t sampleRate, const char* name);
std::unique_ptr<SoundFontSynth> makeSingleSampleSynth(const std::int16_t* samples,
                                                      std::size_t count, std::uint32_t sampleRate,
                                                      const char* name);
void closeSynth(std::unique_ptr<SoundFontSynth> synth);

// Setup.
void setOutput(SoundFontSynth& s, int mode, float sampleRate, float globalGainDB);
bool setMaxVoices(SoundFontSynth& s, int count);
int findPresetIndex(const SoundFontSynth& s, int bank, int presetNumber);
const char* presetName(const SoundFontSynth& s, int presetIndex);

// Notes without channels.
bool noteOn(SoundFontSynth& s, int presetIndex, int key, float velocity);
void noteOff(SoundFontSynth& s, int presetIndex, int key);
void noteOffAll(SoundFontSynth& s);
int activeVoiceCount(const SoundFontSynth& s);

// Channels (created on first use, up to kMaxSynthChannels).
bool channelSetPreset(SoundFontSynth& s, int channel, int presetNumber, bool drums);
bool channelSetPresetIndex(SoundFontSynth& s, int channel, int presetIndex);
bool channelSetVolume(SoundFontSynth& s, int channel, float volume);
bool channelSetPan(SoundFontSynth& s, int channel, float pan);
bool channelSetPitchWheel(SoundFontSynth& s, int channel, int wheel);
bool channelSetSustain(SoundFontSynth& s, int channel, bool down);
bool channelNoteOn(SoundFontSynth& s, int channel, int key, float velocity);
void channelNoteOff(SoundFontSynth& s, int channel, int key);
void channelNoteOffAll(SoundFontSynth& s, int channel);
void channelSoundsOff(SoundFontSynth& s, int channel);

// Rendering: adds into `out` (frames × 2 interleaved, 2 × frames unweaved, or frames mono).
// Allocation-free. Audio thread, under the owner's lock.
void renderSynth(SoundFontSynth& s, float* out, int frames);
void renderVoice(SoundFontSynth& s, SynthVoice& v, float* out, int frames);
// Up to kSynthVoiceGroup voices at once: faster than one after the other, with the same
// output (in each block the voices are added in the order given).
inline constexpr int kSynthVoiceGroup = 4;
void renderVoices(SoundFontSynth& s, SynthVoice* const* voices, int count, float* out, int frames);
void setVoicePitchShift(SynthVoice& v, float semitones, float outSampleRate);

// Voice internals shared with the note code.
void voiceEnvelopeSetup(SynthEnvelope& e, const SynthEnvelopeParams& p, int holdTc, int decayTc,
                        int key, int velocity, bool isAmpEnv, float outSampleRate);
void voiceRelease(SynthVoice& v, float outSampleRate);
void voiceEndQuick(SynthVoice& v, float outSampleRate);
void voiceCalcPitchRatio(SynthVoice& v, float pitchShift, float outSampleRate);
void voiceLowpassSetup(SynthLowpass& f, double factor);
void voiceStartFilterAndLfos(SynthVoice& v, float outSampleRate);

} // namespace zuvio
