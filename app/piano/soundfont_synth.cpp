// The synthesizer's note and channel logic: loading, presets, note-on with voice allocation
// and stealing, note-off with the sustain pedal, channel controls and the render loop.
//
// [SECTION] Lifetime and setup
// [SECTION] Notes
// [SECTION] Channels
// [SECTION] Rendering

#include "app/piano/soundfont_synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace zuvio {
namespace {

// Gains at or below 0.00001 (which is -100 dB) are floored to -100, so zero and negative gains
// still give a finite value; for example, 0.5 gives 20 × log10(0.5) ≈ -6.02 dB.
float GainToDecibels(float gain) {
    return gain <= 0.00001f ? -100.0f : 20.0f * std::log10(gain);
}
// This is the inverse of GainToDecibels, with anything at or below -100 dB returning exactly 0, so
// that floor reads back as silence; for example, -6 dB gives 10^-0.3 ≈ 0.501.
float DecibelsToGain(float db) {
    return db > -100.0f ? std::pow(10.0f, db * 0.05f) : 0.0f;
}

// Grows the channel array on demand, up to kMaxSynthChannels. It returns null for a negative or
// too-high index and when growing fails. The pointer it returns stays valid only until the vector
// grows again.
SynthChannel* Channel(SoundFontSynth& s, int channel) {
    if (channel < 0 || channel >= kMaxSynthChannels) return nullptr;
    if (static_cast<std::size_t>(channel) >= s.channels.size()) {
        try {
            s.channels.resize(static_cast<std::size_t>(channel) + 1);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return &s.channels[static_cast<std::size_t>(channel)];
}

// The wheel range 0..16383 maps linearly onto -pitchRange..+pitchRange and is added to the tuning.
// With pitchRange 2, wheel 16383 gives +2 and wheel 0 gives -2. Wheel 8192 would give 8192/16383 ×
// 4 - 2 ≈ 0.00024, which is why the centre returns the tuning exactly.
float ChannelPitchShift(const SynthChannel& c) {
    if (c.pitchWheel == 8192) return c.tuning;
    return c.tuning + (c.pitchWheel / 16383.0f * c.pitchRange * 2.0f - c.pitchRange);
}

// Equal-power pan over -0.5..0.5, where left² + right² = 1. Pan 0 gives about 0.707 on both sides,
// and pan 0.25 gives 0.5 left and about 0.866 right. Values beyond ±0.5 clip to one side.
void SetPan(SynthVoice& v, float pan) {
    if (pan <= -0.5f) {
        v.panFactorLeft = 1;
        v.panFactorRight = 0;
    } else if (pan >= 0.5f) {
        v.panFactorLeft = 0;
        v.panFactorRight = 1;
    } else {
        v.panFactorLeft = std::sqrt(0.5f - pan);
        v.panFactorRight = std::sqrt(0.5f + pan);
    }
}

// The release length in output samples. A zero or negative release counts as 10 ms, which is 441
// samples at 44100 Hz.
int ReleaseSamples(const SynthVoice& v, float rate) {
    float seconds = v.ampEnv.params.release <= 0 ? 0.01f : v.ampEnv.params.release;
    return static_cast<int>(seconds * rate);
}

// The voice to reuse when the fixed pool is full: the one furthest into its release, else the
// quietest voice held only by the pedal, else the oldest strike, so a new note is never
// dropped (a file that re-strikes keys without note-offs would otherwise fill the pool for
// good). Voices of the strike being started (play index `strike`) are never taken: a
// multi-region note must not cut off its own other half.
SynthVoice* StealVoice(SoundFontSynth& s, std::uint32_t strike) {
    SynthVoice* best = nullptr;
    long long bestScore = -1;
    for (SynthVoice& v : s.voices) {
        if (v.playingPreset < 0 || v.playIndex == strike || v.ampEnv.segment != kSegmentRelease)
            continue;
        // The score grows as samplesUntilNextSegment falls. For example, a 0.1 s release at 48000
        // Hz is 4800 samples; with 1000 left, the score is 3800.
        long long score = static_cast<long long>(ReleaseSamples(v, s.outSampleRate)) -
                          v.ampEnv.samplesUntilNextSegment;
        if (score > bestScore) {
            bestScore = score;
            best = &v;
        }
    }
    if (best) return best;
    float quietest = 0;
    for (SynthVoice& v : s.voices) {
        if (v.playingPreset < 0 || v.playIndex == strike || !v.heldBySustain) continue;
        // Loudness is the note gain turned back into linear gain, scaled by the envelope's current
        // level.
        float gain = DecibelsToGain(v.noteGainDB) * v.ampEnv.level;
        if (!best || gain < quietest) {
            quietest = gain;
            best = &v;
        }
    }
    if (best) return best;
    // Age in strikes, counted so that the play index may wrap around.
    std::uint32_t oldestAge = 0;
    for (SynthVoice& v : s.voices) {
        if (v.playingPreset < 0 || v.playIndex == strike) continue;
        // Unsigned subtraction keeps ages right across a wrap. For example, strike 2 against play
        // index 0xFFFFFFFE gives an age of 4.
        const std::uint32_t age = strike - v.playIndex;
        if (!best || age > oldestAge) {
            oldestAge = age;
            best = &v;
        }
    }
    // Null only when no playing voice lies outside the current strike.
    return best;
}

// Returns false only when growing an unbounded pool fails. An out-of-range preset is ignored and
// reported as success. A velocity that is not above zero, NaN included, becomes a note-off. With a
// channel, channels[channel] must already exist.
bool NoteOnInternal(SoundFontSynth& s, int presetIndex, int key, float velocity, int channel) {
    if (presetIndex < 0 || presetIndex >= s.presetCount()) return true;
    if (!(velocity > 0)) {
        if (channel >= 0)
            channelNoteOff(s, channel, key);
        else
            noteOff(s, presetIndex, key);
        return true;
    }
    // Velocity is capped at 1, and the MIDI velocity truncates; for example, 0.5 gives 63.
    velocity = std::min(velocity, 1.0f);
    // A key struck again on its channel lets its earlier strikes ring out instead of stacking
    // them: a key repeated without note-offs would otherwise fill the pool, cost a voice per
    // strike and sum ever louder. Pedal-held strikes go too; the pedal keeps the newest.
    if (channel >= 0)
        for (SynthVoice& v : s.voices)
            if (v.playingPreset >= 0 && v.playingChannel == channel && v.playingKey == key &&
                v.ampEnv.segment < kSegmentRelease) {
                v.heldBySustain = false;
                voiceRelease(v, s.outSampleRate);
            }
    // Every voice started by this call shares one play index. That lets StealVoice, the
    // exclusive-class check and the note-offs treat them as one strike.
    const std::uint32_t playIndex = s.voicePlayIndex++;
    const int midiVelocity = static_cast<int>(velocity * 127);
    // Taken once; nothing below resizes the channel array.
    const SynthChannel* ch =
        channel >= 0 ? &s.channels[static_cast<std::size_t>(channel)] : nullptr;
    bool ok = true;
    // Each region whose key and velocity ranges hold the note gets its own voice, so layered
    // regions sound together.
    for (const SynthRegion& region :
         s.bank->presets[static_cast<std::size_t>(presetIndex)].regions) {
        if (key < region.loKey || key > region.hiKey || midiVelocity < region.loVel ||
            midiVelocity > region.hiVel)
            continue;
        SynthVoice* voice = nullptr;
        // A nonzero group is an exclusive class. Earlier strikes of the same preset in that class
        // end quickly, and the same scan picks the first free voice.
        if (region.group != 0) {
            for (SynthVoice& v : s.voices) {
                // A strike that plays a left/right pair in one class keeps both halves.
                if (v.playingPreset == presetIndex && v.region->group == region.group &&
                    v.playIndex != playIndex)
                    voiceEndQuick(v, s.outSampleRate);
                else if (v.playingPreset < 0 && !voice)
                    voice = &v;
            }
        } else {
            for (SynthVoice& v : s.voices)
                if (v.playingPreset < 0) {
                    voice = &v;
                    break;
                }
        }
        // A nonzero maxVoiceNum means setMaxVoices fixed the pool, so a voice is stolen. Otherwise
        // the pool grows by four and the first new slot is used.
        if (!voice) {
            if (s.maxVoiceNum > 0) {
                voice = StealVoice(s, playIndex);
            } else {
                try {
                    std::size_t old = s.voices.size();
                    s.voices.resize(old + 4);
                    voice = &s.voices[old];
                } catch (const std::bad_alloc&) {
                    ok = false;
                }
            }
        }
        // A region that finds no voice is skipped, and the remaining regions still try.
        if (!voice) continue;

        SynthVoice& v = *voice;
        // Clears every field left by the voice's previous note before the new one is filled in.
        v = SynthVoice{};
        v.region = &region;
        v.playingPreset = presetIndex;
        v.playingKey = key;
        v.playIndex = playIndex;
        v.velocity = static_cast<std::uint8_t>(midiVelocity);
        // For example, global gain 0 dB, attenuation 6 and velocity 0.5 give 0 - 6 - 6.02 ≈ -12.02
        // dB. The channel gain is added below.
        v.noteGainDB = s.globalGainDB - region.attenuation + GainToDecibels(velocity);
        if (ch) {
            v.playingChannel = channel;
            v.noteGainDB += ch->gainDB;
            voiceCalcPitchRatio(v, ChannelPitchShift(*ch), s.outSampleRate);
            // The channel's offset is added to the region's pan, and SetPan clips the sum to ±0.5.
            SetPan(v, region.pan + ch->panOffset);
        } else {
            v.playingChannel = -1;
            voiceCalcPitchRatio(v, 0, s.outSampleRate);
            SetPan(v, region.pan);
        }
        v.sourceSamplePosition = region.offset;
        // Looping applies only when a loop mode is set and the range is not empty. Otherwise
        // loopStart and loopEnd keep the values of a fresh SynthVoice.
        if (region.loopMode != 0 && region.loopStart < region.loopEnd) {
            v.loopStart = region.loopStart;
            v.loopEnd = region.loopEnd;
        }
        voiceEnvelopeSetup(v.ampEnv, region.ampEnv, region.ampHoldTc, region.ampDecayTc, key,
                           midiVelocity, true, s.outSampleRate);
        voiceEnvelopeSetup(v.modEnv, region.modEnv, region.modHoldTc, region.modDecayTc, key,
                           midiVelocity, false, s.outSampleRate);
        voiceStartFilterAndLfos(v, s.outSampleRate);
    }
    // False if any region went without a voice because the pool could not grow.
    return ok;
}

} // namespace

// [SECTION] Lifetime and setup

std::unique_ptr<SoundFontSynth> loadBank(SynthReader& reader, std::string* error,
                                         const SynthLoadLimits& limits) {
    // The parser fills in the error and enforces the limits. The new synth holds a share of the
    // immutable bank.
    std::shared_ptr<const SynthBank> bank = ParseSoundFontBank(reader, error, limits);
    if (!bank) return nullptr;
    auto synth = std::make_unique<SoundFontSynth>();
    synth->bank = std::move(bank);
    return synth;
}

std::unique_ptr<SoundFontSynth> loadBankFile(const std::filesystem::path& path,
                                             std::string* error) {
    // The default load limits apply to files.
    FileReader reader(path);
    if (!reader.ok()) {
        if (error) *error = "cannot open the file";
        return nullptr;
    }
    return loadBank(reader, error);
}

// The copy shares the bank and takes only the output settings. Its voices, channels and voice
// limit start fresh, so it begins silent.
std::unique_ptr<SoundFontSynth> copySynth(const SoundFontSynth& synth) {
    auto copy = std::make_unique<SoundFontSynth>();
    copy->bank = synth.bank;
    copy->outputMode = synth.outputMode;
    copy->outSampleRate = synth.outSampleRate;
    copy->globalGainDB = synth.globalGainDB;
    return copy;
}

std::unique_ptr<SoundFontSynth> makeSingleSampleSynth(const std::int16_t* samples,
                                                      std::size_t count, std::uint32_t sampleRate,
                                                      const char* name) {
    // At least two samples are required. The upper bound keeps count plus kSampleGuard within 32
    // bits: 0xFFFFFF00 + 8 < 2^32.
    if (count < 2 || count > 0xFFFFFF00u || sampleRate == 0) return nullptr;
    try {
        auto bank = std::make_shared<SynthBank>();
        // Reserving once lets assign and the guard resize run without reallocating. The guard is
        // kSampleGuard zeros after the data.
        bank->samples.reserve(count + kSampleGuard);
        bank->samples.assign(samples, samples + count);
        bank->samples.resize(count + kSampleGuard, 0);
        bank->sampleCount = static_cast<std::uint32_t>(count);
        SynthPreset& preset = bank->presets.emplace_back();
        // The name is cut to 19 characters and always terminated.
        std::snprintf(preset.name, sizeof preset.name, "%s", name ? name : "");
        // The region keeps the default key and velocity ranges of 0..127, so every key and
        // velocity plays it from offset 0 to the end, with no loop.
        SynthRegion& r = preset.regions.emplace_back();
        r.sampleRate = sampleRate;
        r.end = static_cast<std::uint32_t>(count);
        r.pitchKeyCenter = 60;
        // A 3 ms attack, full sustain and a 140 ms release.
        r.ampEnv.attack = 0.003f;
        r.ampEnv.sustain = 1.0f;
        r.ampEnv.release = 0.14f;
        r.modEnv.sustain = 1.0f;
        auto synth = std::make_unique<SoundFontSynth>();
        synth->bank = std::move(bank);
        return synth;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Converts through FloatToSample into a temporary array, then hands off to the int16 overload,
// which copies it into the bank.
std::unique_ptr<SoundFontSynth> makeSingleSampleSynth(const float* samples, std::size_t count,
                                                      std::uint32_t sampleRate, const char* name) {
    if (count < 2 || count > 0xFFFFFF00u || sampleRate == 0) return nullptr;
    try {
        std::vector<std::int16_t> stored(count);
        for (std::size_t i = 0; i < count; ++i)
            stored[i] = FloatToSample(samples[i]);
        return makeSingleSampleSynth(stored.data(), count, sampleRate, name);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Destroying the synth drops its share of the bank. The bank itself goes when the last synth
// sharing it does.
void closeSynth(std::unique_ptr<SoundFontSynth> synth) {
    synth.reset();
}

void setOutput(SoundFontSynth& s, int mode, float sampleRate, float globalGainDB) {
    // An unknown mode falls back to stereo interleaved. A rate out of range or a non-finite gain
    // keeps the previous value.
    s.outputMode = (mode >= kStereoInterleaved && mode <= kMono) ? mode : kStereoInterleaved;
    // A rate outside this range would make every time and filter computation meaningless.
    if (sampleRate >= 1000.0f && sampleRate <= 1000000.0f) s.outSampleRate = sampleRate;
    if (std::isfinite(globalGainDB)) s.globalGainDB = globalGainDB;
}

// The pool only grows. maxVoiceNum takes the actual size, so asking for 32 with 64 voices present
// sets it to 64. Once it is nonzero, note-ons steal instead of growing the pool.
bool setMaxVoices(SoundFontSynth& s, int count) {
    if (count <= 0) return false;
    try {
        if (static_cast<std::size_t>(count) > s.voices.size())
            s.voices.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    s.maxVoiceNum = static_cast<int>(s.voices.size());
    return true;
}

int findPresetIndex(const SoundFontSynth& s, int bank, int presetNumber) {
    if (!s.bank) return -1;
    const auto& presets = s.bank->presets;
    // The binary search relies on presets being sorted by bank, then number. With duplicates, it
    // finds the first in file order.
    auto it = std::lower_bound(presets.begin(), presets.end(), std::pair(bank, presetNumber),
                               [](const SynthPreset& p, std::pair<int, int> want) {
                                   return std::pair<int, int>(p.bank, p.preset) < want;
                               });
    if (it == presets.end() || it->bank != bank || it->preset != presetNumber) return -1;
    return static_cast<int>(it - presets.begin());
}

const char* presetName(const SoundFontSynth& s, int presetIndex) {
    if (presetIndex < 0 || presetIndex >= s.presetCount()) return nullptr;
    return s.bank->presets[static_cast<std::size_t>(presetIndex)].name;
}

// [SECTION] Notes

bool noteOn(SoundFontSynth& s, int presetIndex, int key, float velocity) {
    // Channel -1 means no channel gain, pan or pitch shift, and a note-off through noteOff.
    return NoteOnInternal(s, presetIndex, key, velocity, -1);
}

// Matches voices on any channel and ignores the pedal. The first pass finds the smallest play
// index, and the second releases every region voice of that strike.
void noteOff(SoundFontSynth& s, int presetIndex, int key) {
    // Only the oldest strike of the note is released; a later strike keeps sounding.
    bool found = false;
    std::uint32_t oldest = 0;
    for (const SynthVoice& v : s.voices)
        if (v.playingPreset == presetIndex && v.playingKey == key &&
            v.ampEnv.segment < kSegmentRelease && (!found || v.playIndex < oldest)) {
            found = true;
            oldest = v.playIndex;
        }
    if (!found) return;
    for (SynthVoice& v : s.voices)
        if (v.playingPreset == presetIndex && v.playingKey == key && v.playIndex == oldest &&
            v.ampEnv.segment < kSegmentRelease)
            voiceRelease(v, s.outSampleRate);
}

// Ignores the sustain pedal.
void noteOffAll(SoundFontSynth& s) {
    for (SynthVoice& v : s.voices)
        if (v.playingPreset >= 0 && v.ampEnv.segment < kSegmentRelease)
            voiceRelease(v, s.outSampleRate);
}

int activeVoiceCount(const SoundFontSynth& s) {
    int n = 0;
    for (const SynthVoice& v : s.voices)
        n += v.playingPreset >= 0;
    return n;
}

// [SECTION] Channels

bool channelSetPresetIndex(SoundFontSynth& s, int channel, int presetIndex) {
    // Only notes started later use the new preset; sounding voices keep theirs.
    SynthChannel* c = Channel(s, channel);
    if (!c || presetIndex < 0 || presetIndex >= s.presetCount()) return false;
    c->presetIndex = static_cast<std::uint16_t>(presetIndex);
    return true;
}

bool channelSetPreset(SoundFontSynth& s, int channel, int presetNumber, bool drums) {
    SynthChannel* c = Channel(s, channel);
    if (!c) return false;
    int index = -1;
    // The drum lookup tries the channel's bank with 128 set, then bank 128, then bank 128 preset
    // 0. If all fail, the melodic lookups below still run. For example, drums on bank 0 preset 25
    // try 128/25 twice, then 128/0.
    if (drums) {
        index = findPresetIndex(s, 128 | (c->bank & 0x7F7F), presetNumber);
        if (index < 0) index = findPresetIndex(s, 128, presetNumber);
        if (index < 0) index = findPresetIndex(s, 128, 0);
    }
    if (index < 0) index = findPresetIndex(s, c->bank & 0x7FFF, presetNumber);
    // The last resort is the same preset number in bank 0.
    if (index < 0) index = findPresetIndex(s, 0, presetNumber);
    if (index < 0) return false;
    c->presetIndex = static_cast<std::uint16_t>(index);
    return true;
}

bool channelSetVolume(SoundFontSynth& s, int channel, float volume) {
    SynthChannel* c = Channel(s, channel);
    if (!c) return false;
    // Volume 0 gives -100 dB. Sounding voices on the channel shift by the change, so going from 1
    // to 0.5 lowers them by about 6.02 dB at once.
    float db = GainToDecibels(volume);
    float delta = db - c->gainDB;
    if (delta == 0) return true;
    for (SynthVoice& v : s.voices)
        if (v.playingPreset >= 0 && v.playingChannel == channel) v.noteGainDB += delta;
    c->gainDB = db;
    c->midiVolume = static_cast<std::uint16_t>(std::clamp(volume, 0.0f, 1.0f) * 16383.0f);
    return true;
}

bool channelSetPan(SoundFontSynth& s, int channel, float pan) {
    SynthChannel* c = Channel(s, channel);
    if (!c) return false;
    // Pan 0..1 becomes an offset of -0.5..0.5, with 0.5 as centre. Sounding voices are re-panned
    // from their region's pan.
    pan = std::clamp(pan, 0.0f, 1.0f);
    c->midiPan = static_cast<std::uint16_t>(pan * 16383.0f);
    c->panOffset = pan - 0.5f;
    for (SynthVoice& v : s.voices)
        if (v.playingPreset >= 0 && v.playingChannel == channel)
            SetPan(v, v.region->pan + c->panOffset);
    return true;
}

bool channelSetPitchWheel(SoundFontSynth& s, int channel, int wheel) {
    SynthChannel* c = Channel(s, channel);
    if (!c) return false;
    wheel = std::clamp(wheel, 0, 16383);
    // An unchanged wheel skips recomputing the pitch of every voice on the channel.
    if (c->pitchWheel == wheel) return true;
    c->pitchWheel = static_cast<std::uint16_t>(wheel);
    const float shift = ChannelPitchShift(*c);
    for (SynthVoice& v : s.voices)
        if (v.playingPreset >= 0 && v.playingChannel == channel)
            voiceCalcPitchRatio(v, shift, s.outSampleRate);
    return true;
}

bool channelSetSustain(SoundFontSynth& s, int channel, bool down) {
    SynthChannel* c = Channel(s, channel);
    if (!c) return false;
    // Bit 0x4000 of midiData marks the pedal as down. Pressing only sets it; lifting it releases
    // every voice a note-off marked as held.
    if (down) {
        c->midiData |= 0x4000;
        return true;
    }
    c->midiData &= static_cast<std::uint16_t>(~0x4000);
    for (SynthVoice& v : s.voices)
        if (v.playingPreset >= 0 && v.playingChannel == channel && v.heldBySustain) {
            v.heldBySustain = false;
            voiceRelease(v, s.outSampleRate);
        }
    return true;
}

bool channelNoteOn(SoundFontSynth& s, int channel, int key, float velocity) {
    SynthChannel* c = Channel(s, channel);
    if (!c) return false;
    // Channel() has made channels[channel] exist before NoteOnInternal indexes it.
    s.activeChannel = channel;
    return NoteOnInternal(s, c->presetIndex, key, velocity, channel);
}

void channelNoteOff(SoundFontSynth& s, int channel, int key) {
    // Unlike the setters, this never grows the channel array; an unknown channel has nothing
    // sounding.
    if (channel < 0 || static_cast<std::size_t>(channel) >= s.channels.size()) return;
    const bool pedal = (s.channels[static_cast<std::size_t>(channel)].midiData & 0x4000) != 0;
    bool found = false;
    std::uint32_t oldest = 0;
    // Pedal-held voices do not match, so a repeated note-off moves on to the next-oldest strike.
    auto matches = [&](const SynthVoice& v) {
        return v.playingPreset >= 0 && v.playingChannel == channel && v.playingKey == key &&
               v.ampEnv.segment < kSegmentRelease && !v.heldBySustain;
    };
    for (const SynthVoice& v : s.voices)
        if (matches(v) && (!found || v.playIndex < oldest)) {
            found = true;
            oldest = v.playIndex;
        }
    if (!found) return;
    for (SynthVoice& v : s.voices) {
        if (!matches(v) || v.playIndex != oldest) continue;
        // With the pedal down, the strike is only marked held, and channelSetSustain releases it
        // when the pedal lifts.
        if (pedal)
            v.heldBySustain = true;
        else
            voiceRelease(v, s.outSampleRate);
    }
}

void channelNoteOffAll(SoundFontSynth& s, int channel) {
    for (SynthVoice& v : s.voices)
        if (v.playingPreset >= 0 && v.playingChannel == channel &&
            v.ampEnv.segment < kSegmentRelease) {
            // The held mark is cleared so that a later pedal release does not release the voice
            // again.
            v.heldBySustain = false;
            voiceRelease(v, s.outSampleRate);
        }
}

// Ends voices quickly instead of through their release, including voices already releasing.
void channelSoundsOff(SoundFontSynth& s, int channel) {
    for (SynthVoice& v : s.voices)
        if (v.playingPreset >= 0 && v.playingChannel == channel) voiceEndQuick(v, s.outSampleRate);
}

// [SECTION] Rendering

void renderSynth(SoundFontSynth& s, float* out, int frames) {
    // Playing voices are gathered in pool order into batches of kSynthVoiceGroup, and each batch
    // goes to renderVoices. With no playing voice, renderVoices is never called.
    if (frames <= 0) return;
    // Voices in groups, in pool order.
    SynthVoice* group[kSynthVoiceGroup];
    int count = 0;
    for (SynthVoice& v : s.voices) {
        if (v.playingPreset < 0) continue;
        group[count++] = &v;
        if (count == kSynthVoiceGroup) {
            renderVoices(s, group, count, out, frames);
            count = 0;
        }
    }
    if (count > 0) renderVoices(s, group, count, out, frames);
}

} // namespace zuvio
