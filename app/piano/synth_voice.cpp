// One synthesizer voice: envelopes, LFOs, the low-pass filter and the sample loop. All of it
// runs on the audio thread and allocates nothing.

#include "app/piano/soundfont_synth.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace zuvio {
namespace {

constexpr int kBlockFrames = 64;

int SecondsToSamples(float seconds, float rate) {
    double n = static_cast<double>(seconds) * rate;
    return n >= INT_MAX ? INT_MAX : n <= 0 ? 0 : static_cast<int>(n);
}

float DecibelsToGain(float db) {
    return db > -100.0f ? std::pow(10.0f, db * 0.05f) : 0.0f;
}

// Hold and decay shortened or lengthened per key; clamped so no key can ask for hours.
float KeyScaledSeconds(int key, float keynumFactor, int tc, int maxTc) {
    double scaled = (60.0 - key) * keynumFactor + tc;
    scaled = std::min<double>(scaled, maxTc);
    return scaled < -10000 ? 0.0f : static_cast<float>(std::exp2(scaled / 1200.0));
}

void EnvelopeNextSegment(SynthEnvelope& e, int active, float rate) {
    const SynthEnvelopeParams& p = e.params;
    switch (active) {
    case kSegmentNone:
        e.samplesUntilNextSegment = SecondsToSamples(p.delay, rate);
        if (e.samplesUntilNextSegment > 0) {
            e.segment = kSegmentDelay;
            e.exponential = false;
            e.level = 0;
            e.slope = 0;
            return;
        }
        [[fallthrough]];
    case kSegmentDelay:
        e.samplesUntilNextSegment = SecondsToSamples(p.attack, rate);
        if (e.samplesUntilNextSegment > 0) {
            e.segment = kSegmentAttack;
            e.exponential = false;
            e.level = 0;
            e.slope = 1.0f / static_cast<float>(e.samplesUntilNextSegment);
            return;
        }
        [[fallthrough]];
    case kSegmentAttack:
        e.samplesUntilNextSegment = SecondsToSamples(p.hold, rate);
        if (e.samplesUntilNextSegment > 0) {
            e.segment = kSegmentHold;
            e.exponential = false;
            e.level = 1;
            e.slope = 0;
            return;
        }
        [[fallthrough]];
    case kSegmentHold: {
        int decay = SecondsToSamples(p.decay, rate);
        if (decay > 0) {
            e.segment = kSegmentDecay;
            e.level = 1;
            if (e.isAmpEnv) {
                // -9.226 = ln(0.0001): 80 dB down over the decay time.
                double perSample = -9.226 / decay;
                e.slope = static_cast<float>(std::exp(perSample));
                e.exponential = true;
                e.samplesUntilNextSegment =
                    p.sustain > 0 ? static_cast<int>(std::log(p.sustain) / perSample) : decay;
            } else {
                e.slope = -1.0f / static_cast<float>(decay);
                e.exponential = false;
                e.samplesUntilNextSegment = static_cast<int>((1.0f - p.sustain) * decay);
            }
            if (e.samplesUntilNextSegment > 0) return;
        }
    }
        [[fallthrough]];
    case kSegmentDecay:
        e.segment = kSegmentSustain;
        e.level = p.sustain;
        e.slope = 0;
        e.exponential = false;
        e.samplesUntilNextSegment = INT_MAX;
        return;
    case kSegmentSustain: {
        e.segment = kSegmentRelease;
        int n = SecondsToSamples(p.release <= 0 ? 0.01f : p.release, rate);
        n = std::max(n, 1);
        e.samplesUntilNextSegment = n;
        if (e.isAmpEnv) {
            e.slope = static_cast<float>(std::exp(-9.226 / n));
            e.exponential = true;
        } else {
            e.slope = -e.level / static_cast<float>(n);
            e.exponential = false;
        }
        return;
    }
    default:
        e.segment = kSegmentDone;
        e.exponential = false;
        e.level = 0;
        e.slope = 0;
        e.samplesUntilNextSegment = INT_MAX;
        return;
    }
}

void EnvelopeProcess(SynthEnvelope& e, int frames, float rate) {
    if (e.slope != 0) {
        if (e.exponential)
            e.level *= std::pow(e.slope, static_cast<float>(frames));
        else
            e.level += e.slope * static_cast<float>(frames);
    }
    if (e.samplesUntilNextSegment != INT_MAX && (e.samplesUntilNextSegment -= frames) <= 0)
        EnvelopeNextSegment(e, e.segment, rate);
}

void LfoSetup(SynthLfo& l, float delaySeconds, int freqCents, float rate) {
    l.delaySamples = SecondsToSamples(delaySeconds, rate);
    l.delta = static_cast<float>(std::exp2(freqCents / 1200.0) * 8.176 * 4.0 / rate);
    l.level = 0;
}

void LfoProcess(SynthLfo& l, int frames) {
    if (l.delaySamples > frames) {
        l.delaySamples -= frames;
        return;
    }
    l.delaySamples = 0;
    l.level += l.delta * static_cast<float>(frames);
    // A fast LFO can cross both ends within one block: keep reflecting into -1..1.
    for (int i = 0; i < 16 && (l.level > 1.0f || l.level < -1.0f); ++i) {
        l.delta = -l.delta;
        l.level = l.level > 1.0f ? 2.0f - l.level : -2.0f - l.level;
    }
    l.level = std::clamp(l.level, -1.0f, 1.0f);
}

double CutoffFactor(double cents, float rate) {
    return std::exp2(cents / 1200.0) * 8.176 / rate;
}

// Per-block filter state and the per-sample step shared by both position formats.
template <bool Filter> struct BlockFilter {
    float a0 = 0, a1 = 0, b1 = 0, b2 = 0, z1 = 0, z2 = 0;
    explicit BlockFilter(const SynthVoice& v) {
        if constexpr (Filter) {
            a0 = static_cast<float>(v.lowpass.a0);
            a1 = static_cast<float>(v.lowpass.a1);
            b1 = static_cast<float>(v.lowpass.b1);
            b2 = static_cast<float>(v.lowpass.b2);
            z1 = static_cast<float>(v.lowpass.z1);
            z2 = static_cast<float>(v.lowpass.z2);
        }
    }
    void Store(SynthVoice& v) const {
        if constexpr (Filter) {
            v.lowpass.z1 = z1;
            v.lowpass.z2 = z2;
        }
    }
};

// Interpolates sample i (and the next one, wrapping at the loop end), filters and mixes it.
template <int Mode, bool Filter, bool Loop>
inline void MixOneFrame(BlockFilter<Filter>& flt, const std::int16_t* in, std::uint32_t i,
                        float frac, std::uint32_t loopStart, std::uint32_t loopEnd, float* outL,
                        float* outR, int f, float gainL, float gainR) {
    std::uint32_t next = i + 1;
    if constexpr (Loop) {
        if (i >= loopEnd) next = loopStart;
    }
    const float s0 = SampleToFloat(in[i]);
    float x = s0 + frac * (SampleToFloat(in[next]) - s0);
    if constexpr (Filter) {
        const float y = flt.a0 * x + flt.z1;
        flt.z1 = flt.a1 * x + flt.z2 - flt.b1 * y;
        flt.z2 = flt.a0 * x - flt.b2 * y;
        x = y;
    }
    if constexpr (Mode == kMono) {
        outL[f] += gainL * x;
    } else if constexpr (Mode == kStereoInterleaved) {
        outL[2 * f] += gainL * x;
        outL[2 * f + 1] += gainR * x;
    } else {
        outL[f] += gainL * x;
        outR[f] += gainR * x;
    }
}

template <int Mode, bool Filter, bool Loop>
int RenderFramesWide(SynthVoice& v, const std::int16_t* in, float* outL, float* outR, int frames,
                     double ratio, float gainL, float gainR, double end) {
    double pos = v.sourceSamplePosition;
    const std::uint32_t loopStart = v.loopStart, loopEnd = v.loopEnd;
    const double loopEndDbl = loopEnd + 1.0;
    const double loopLen = static_cast<double>(loopEnd - loopStart) + 1.0;
    BlockFilter<Filter> flt(v);
    int f = 0;
    for (; f < frames && pos < end; ++f) {
        const auto i = static_cast<std::uint32_t>(pos);
        MixOneFrame<Mode, Filter, Loop>(flt, in, i, static_cast<float>(pos - i), loopStart, loopEnd,
                                        outL, outR, f, gainL, gainR);
        pos += ratio;
        if constexpr (Loop) {
            // Wrap by the loop length as often as needed, whatever the pitch ratio.
            if (pos >= loopEndDbl) {
                pos -= loopLen;
                if (pos >= loopEndDbl) pos = loopStart + std::fmod(pos - loopStart, loopLen);
            }
        }
    }
    v.sourceSamplePosition = pos;
    flt.Store(v);
    return f;
}

// The everyday path: the position in 32.32 fixed point, so the per-frame step is an integer
// add. Callers guarantee ratio < 2^20 and positions below 2^32.
template <int Mode, bool Filter, bool Loop>
int RenderFrames(SynthVoice& v, const std::int16_t* in, float* outL, float* outR, int frames,
                 double ratio, float gainL, float gainR, double end) {
    constexpr double kOne = 4294967296.0;
    if (!(v.sourceSamplePosition < end)) return 0;
    std::uint64_t pos = static_cast<std::uint64_t>(v.sourceSamplePosition * kOne);
    const std::uint64_t step = static_cast<std::uint64_t>(ratio * kOne);
    const std::uint64_t endFixed = static_cast<std::uint64_t>(end) << 32;
    const std::uint32_t loopStart = v.loopStart, loopEnd = v.loopEnd;
    const std::uint64_t loopStartFixed = static_cast<std::uint64_t>(loopStart) << 32;
    const std::uint64_t loopEndFixed = (static_cast<std::uint64_t>(loopEnd) + 1) << 32;
    const std::uint64_t loopLenFixed = loopEndFixed - loopStartFixed;
    BlockFilter<Filter> flt(v);
    int f = 0;
    for (; f < frames && pos < endFixed; ++f) {
        const auto i = static_cast<std::uint32_t>(pos >> 32);
        const float frac =
            static_cast<float>(static_cast<std::uint32_t>(pos)) * (1.0f / 4294967296.0f);
        MixOneFrame<Mode, Filter, Loop>(flt, in, i, frac, loopStart, loopEnd, outL, outR, f, gainL,
                                        gainR);
        pos += step;
        if constexpr (Loop) {
            if (pos >= loopEndFixed) {
                pos -= loopLenFixed;
                if (pos >= loopEndFixed)
                    pos = loopStartFixed + (pos - loopStartFixed) % loopLenFixed;
            }
        }
    }
    v.sourceSamplePosition = static_cast<double>(pos) / kOne;
    flt.Store(v);
    return f;
}

template <int Mode, bool Filter, bool Loop>
void RenderChosen(SynthVoice& v, const std::int16_t* in, float* outL, float* outR, int frames,
                  double ratio, float gainL, float gainR, double end) {
    // Ratios beyond a million samples per frame only come from absurd tunings; they take the
    // slower double-precision path, which wraps loops the same way.
    if (ratio < 1048576.0)
        RenderFrames<Mode, Filter, Loop>(v, in, outL, outR, frames, ratio, gainL, gainR, end);
    else
        RenderFramesWide<Mode, Filter, Loop>(v, in, outL, outR, frames, ratio, gainL, gainR, end);
}

template <int Mode>
void RenderBlock(SynthVoice& v, const std::int16_t* in, float* outL, float* outR, int frames,
                 double ratio, float gainL, float gainR, double end) {
    const bool loop = v.loopStart < v.loopEnd;
    if (v.lowpass.active) {
        if (loop)
            RenderChosen<Mode, true, true>(v, in, outL, outR, frames, ratio, gainL, gainR, end);
        else
            RenderChosen<Mode, true, false>(v, in, outL, outR, frames, ratio, gainL, gainR, end);
    } else {
        if (loop)
            RenderChosen<Mode, false, true>(v, in, outL, outR, frames, ratio, gainL, gainR, end);
        else
            RenderChosen<Mode, false, false>(v, in, outL, outR, frames, ratio, gainL, gainR, end);
    }
}

} // namespace

void voiceLowpassSetup(SynthLowpass& f, double factor) {
    // Biquad low-pass (bilinear transform) with the stored 1/Q.
    const double k = std::tan(3.14159265358979323846 * factor), kk = k * k;
    const double norm = 1.0 / (1.0 + k * f.qInv + kk);
    f.a0 = kk * norm;
    f.a1 = 2.0 * f.a0;
    f.b1 = 2.0 * (kk - 1.0) * norm;
    f.b2 = (1.0 - k * f.qInv + kk) * norm;
}

void voiceEnvelopeSetup(SynthEnvelope& e, const SynthEnvelopeParams& p, int holdTc, int decayTc,
                        int key, int velocity, bool isAmpEnv, float rate) {
    e.params = p;
    if (p.keynumToHold != 0) e.params.hold = KeyScaledSeconds(key, p.keynumToHold, holdTc, 5000);
    if (p.keynumToDecay != 0)
        e.params.decay = KeyScaledSeconds(key, p.keynumToDecay, decayTc, 8000);
    if (!isAmpEnv) e.params.attack *= static_cast<float>(145 - velocity) / 144.0f;
    e.isAmpEnv = isAmpEnv;
    e.segment = kSegmentNone;
    EnvelopeNextSegment(e, kSegmentNone, rate);
}

void voiceCalcPitchRatio(SynthVoice& v, float pitchShift, float rate) {
    const SynthRegion& r = *v.region;
    v.pitchShift = pitchShift;
    double note = v.playingKey + r.transpose + r.tune / 100.0;
    double adjusted = r.pitchKeyCenter + (note - r.pitchKeyCenter) * (r.pitchKeyTrack / 100.0);
    adjusted += pitchShift;
    v.pitchInputTimecents = adjusted * 100.0;
    v.pitchOutputFactor = r.sampleRate / (std::exp2(r.pitchKeyCenter / 12.0) * rate);
}

void setVoicePitchShift(SynthVoice& v, float semitones, float rate) {
    if (v.playingPreset < 0 || !v.region) return;
    voiceCalcPitchRatio(v, semitones, rate);
}

void voiceRelease(SynthVoice& v, float rate) {
    if (v.ampEnv.segment < kSegmentRelease) EnvelopeNextSegment(v.ampEnv, kSegmentSustain, rate);
    if (v.modEnv.segment < kSegmentRelease) EnvelopeNextSegment(v.modEnv, kSegmentSustain, rate);
    if (v.region->loopMode == 2) v.loopEnd = v.loopStart; // play on to the end of the sample
}

void voiceEndQuick(SynthVoice& v, float rate) {
    v.ampEnv.params.release = 0;
    v.modEnv.params.release = 0;
    v.heldBySustain = false;
    // Already releasing: restart the release with the short time.
    if (v.ampEnv.segment == kSegmentRelease) v.ampEnv.segment = kSegmentSustain;
    if (v.modEnv.segment == kSegmentRelease) v.modEnv.segment = kSegmentSustain;
    voiceRelease(v, rate);
}

void voiceStartFilterAndLfos(SynthVoice& v, float rate) {
    const SynthRegion& r = *v.region;
    v.lowpass = {};
    v.lowpass.qInv = 1.0 / std::pow(10.0, r.initialFilterQ / 200.0);
    double factor = r.initialFilterFc <= 13500 ? CutoffFactor(r.initialFilterFc, rate) : 1.0;
    v.lowpass.active = factor < 0.499;
    if (v.lowpass.active) voiceLowpassSetup(v.lowpass, factor);
    LfoSetup(v.modLfo, r.delayModLFO, r.freqModLFO, rate);
    LfoSetup(v.vibLfo, r.delayVibLFO, r.freqVibLFO, rate);
}

void renderVoice(SoundFontSynth& s, SynthVoice& v, float* out, int frames) {
    if (v.playingPreset < 0 || !v.region || !s.bank) return;
    const SynthRegion& r = *v.region;
    const float rate = s.outSampleRate;
    const std::int16_t* in = s.bank->samples.data();
    const double end = r.end;
    const bool updateModEnv = r.modEnvToPitch || r.modEnvToFilterFc;
    const bool updateModLfo =
        v.modLfo.delta != 0 && (r.modLfoToPitch || r.modLfoToFilterFc || r.modLfoToVolume);
    const bool updateVibLfo = v.vibLfo.delta != 0 && r.vibLfoToPitch;
    const bool dynamicLowpass = r.modLfoToFilterFc || r.modEnvToFilterFc;
    const bool dynamicPitch = r.modLfoToPitch || r.modEnvToPitch || r.vibLfoToPitch;
    const bool dynamicGain = r.modLfoToVolume != 0;

    double ratio =
        dynamicPitch ? 0.0 : std::exp2(v.pitchInputTimecents / 1200.0) * v.pitchOutputFactor;
    float noteGain = dynamicGain ? 0.0f : DecibelsToGain(v.noteGainDB);
    const int totalFrames = frames;
    int done = 0;
    while (done < totalFrames) {
        const int block = std::min(totalFrames - done, kBlockFrames);
        if (dynamicLowpass) {
            double cents = r.initialFilterFc + v.modLfo.level * r.modLfoToFilterFc +
                           v.modEnv.level * r.modEnvToFilterFc;
            double factor = CutoffFactor(cents, rate);
            v.lowpass.active = cents <= 13500 && factor < 0.499;
            if (v.lowpass.active) voiceLowpassSetup(v.lowpass, factor);
        }
        if (dynamicPitch) {
            double cents = v.pitchInputTimecents + v.modLfo.level * r.modLfoToPitch +
                           v.vibLfo.level * r.vibLfoToPitch + v.modEnv.level * r.modEnvToPitch;
            ratio = std::exp2(cents / 1200.0) * v.pitchOutputFactor;
        }
        if (dynamicGain)
            noteGain = DecibelsToGain(v.noteGainDB + v.modLfo.level * r.modLfoToVolume * 0.1f);
        const float gainMono = noteGain * v.ampEnv.level;

        EnvelopeProcess(v.ampEnv, block, rate);
        if (updateModEnv) EnvelopeProcess(v.modEnv, block, rate);
        if (updateModLfo) LfoProcess(v.modLfo, block);
        if (updateVibLfo) LfoProcess(v.vibLfo, block);

        switch (s.outputMode) {
        case kStereoInterleaved:
            RenderBlock<kStereoInterleaved>(v, in, out + 2 * done, nullptr, block, ratio,
                                            gainMono * v.panFactorLeft, gainMono * v.panFactorRight,
                                            end);
            break;
        case kStereoUnweaved:
            RenderBlock<kStereoUnweaved>(v, in, out + done, out + totalFrames + done, block, ratio,
                                         gainMono * v.panFactorLeft, gainMono * v.panFactorRight,
                                         end);
            break;
        default:
            RenderBlock<kMono>(v, in, out + done, nullptr, block, ratio, gainMono, gainMono, end);
            break;
        }
        done += block;
        if (!(v.sourceSamplePosition < end) || v.ampEnv.segment == kSegmentDone) {
            v.playingPreset = -1;
            v.heldBySustain = false;
            return;
        }
    }
}

} // namespace zuvio
