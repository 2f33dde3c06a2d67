// One synthesizer voice: envelopes, LFOs, the low-pass filter and the sample loop. All of it
// runs on the audio thread and allocates nothing.

#include "app/piano/soundfont_synth.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
        if (e.exponential) {
            // The same factor block after block: computed once per segment and block size.
            if (e.blockSlope != e.slope || e.blockFrames != frames) {
                e.blockSlope = e.slope;
                e.blockFrames = frames;
                e.blockFactor = std::pow(e.slope, static_cast<float>(frames));
            }
            e.level *= e.blockFactor;
        } else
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

// A block is rendered in three passes over a small buffer, each a tight loop of its own:
// interpolation from the bank's 16-bit samples, the low-pass filter, and the mix into the
// output. Interpolated values stay in sample units (-32768..32767); the 1/32767 of the
// stored format is folded into the mix gains.

// Interpolated values carry 15 bits of fraction (sample × 32768); the mix gain takes it out.
constexpr float kInterpolationScale = 32768.0f;

// Frames [f, stop) of a stretch that needs no loop wrap or end test; returns stop. The value
// of a frame is (s0 << 15) + frac × (s1 − s0), s0 and s1 the samples around the position and
// frac the top 15 bits of its fraction.
int InterpolateSpan(const std::int16_t* in, float* buf, int f, const int stop, std::uint64_t& pos,
                    const std::uint64_t step) {
#if defined(__SSE2__)
    // Four frames at a time. Each frame's two samples come in one 32-bit load; the weighting
    // runs four-wide as s0 × (32767 − frac) + s1 × frac + s0, the same integer exactly (one
    // multiply-add of 16-bit pairs). The fractions are the low 32 bits of the positions,
    // which step on their own.
    const auto step32 = static_cast<std::uint32_t>(step);
    const auto pos32 = static_cast<std::uint32_t>(pos);
    __m128i low =
        _mm_setr_epi32(static_cast<int>(pos32), static_cast<int>(pos32 + step32),
                       static_cast<int>(pos32 + 2 * step32), static_cast<int>(pos32 + 3 * step32));
    const __m128i lowStep = _mm_set1_epi32(static_cast<int>(4 * step32));
    const __m128i full = _mm_set1_epi32(32767);
    for (; f + 4 <= stop; f += 4) {
        std::int32_t p0, p1, p2, p3;
        std::memcpy(&p0, in + (pos >> 32), 4);
        pos += step;
        std::memcpy(&p1, in + (pos >> 32), 4);
        pos += step;
        std::memcpy(&p2, in + (pos >> 32), 4);
        pos += step;
        std::memcpy(&p3, in + (pos >> 32), 4);
        pos += step;
        const __m128i pairs = _mm_setr_epi32(p0, p1, p2, p3);
        const __m128i frac = _mm_srli_epi32(low, 17);
        const __m128i weights = _mm_or_si128(_mm_sub_epi32(full, frac), _mm_slli_epi32(frac, 16));
        const __m128i first = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
        const __m128i value = _mm_add_epi32(_mm_madd_epi16(pairs, weights), first);
        _mm_storeu_ps(buf + f, _mm_cvtepi32_ps(value));
        low = _mm_add_epi32(low, lowStep);
    }
#endif
    for (; f < stop; ++f) {
        const auto i = static_cast<std::uint32_t>(pos >> 32);
        const std::int32_t s0 = in[i], s1 = in[i + 1];
        const auto frac = static_cast<std::int32_t>(static_cast<std::uint32_t>(pos) >> 17);
        buf[f] = static_cast<float>((s0 << 15) + frac * (s1 - s0));
        pos += step;
    }
    return stop;
}

// Linear interpolation with the position in 32.32 fixed point, so the per-frame step is an
// integer add; the fraction keeps 15 bits, which lets the interpolation run in integers and
// convert once (value << 15 plus fraction × difference stays inside 32 bits). Callers
// guarantee ratio < 2^20 and positions below 2^32. Returns the frames written; fewer than
// asked when the sample ends. CheckEnd: a looping voice whose loop reaches past the region end
// (only in odd banks) still checks the end every frame.
template <bool Loop, bool CheckEnd>
int InterpolateFixed(SynthVoice& v, const std::int16_t* in, float* buf, int frames, double ratio,
                     double end) {
    constexpr double kOne = 4294967296.0;
    std::uint64_t pos = static_cast<std::uint64_t>(v.sourceSamplePosition * kOne);
    const std::uint64_t step = static_cast<std::uint64_t>(ratio * kOne);
    const std::uint64_t endFixed = static_cast<std::uint64_t>(end) << 32;
    const std::uint32_t loopStart = v.loopStart, loopEnd = v.loopEnd;
    const std::uint64_t loopStartFixed = static_cast<std::uint64_t>(loopStart) << 32;
    const std::uint64_t loopEndFixed = (static_cast<std::uint64_t>(loopEnd) + 1) << 32;
    const std::uint64_t loopLenFixed = loopEndFixed - loopStartFixed;
    // Below `plain` a frame needs neither the loop's wrap nor an end test: its next sample is
    // simply the following one (the guard samples cover the sample end).
    std::uint64_t plain = Loop ? static_cast<std::uint64_t>(loopEnd) << 32 : endFixed;
    if constexpr (CheckEnd) plain = std::min(plain, endFixed);
    auto mix = [&](std::int32_t s0, std::int32_t s1) {
        const auto frac = static_cast<std::int32_t>(static_cast<std::uint32_t>(pos) >> 17);
        return static_cast<float>((s0 << 15) + frac * (s1 - s0));
    };
    auto wrap = [&] {
        if constexpr (Loop) {
            if (pos >= loopEndFixed) {
                pos -= loopLenFixed;
                if (pos >= loopEndFixed)
                    pos = loopStartFixed + (pos - loopStartFixed) % loopLenFixed;
            }
        }
    };
    int f = 0;
    while (f < frames) {
        if (pos < plain) {
            int span = frames - f;
            if (step > 0) {
                const std::uint64_t left = (plain - pos + step - 1) / step;
                if (left < static_cast<std::uint64_t>(span)) span = static_cast<int>(left);
            }
            f = InterpolateSpan(in, buf, f, f + span, pos, step);
            wrap();
            continue;
        }
        if (!Loop || pos >= endFixed) break; // the sample has ended
        // A frame at the loop end: its next sample is the loop start.
        const auto i = static_cast<std::uint32_t>(pos >> 32);
        buf[f++] = mix(in[i], in[i >= loopEnd ? loopStart : i + 1]);
        pos += step;
        wrap();
    }
    v.sourceSamplePosition = static_cast<double>(pos) / kOne;
    return f;
}

// The same in double precision, for ratios beyond a million samples per frame (absurd
// tunings only); it wraps loops the same way.
template <bool Loop>
int InterpolateWide(SynthVoice& v, const std::int16_t* in, float* buf, int frames, double ratio,
                    double end) {
    double pos = v.sourceSamplePosition;
    const std::uint32_t loopStart = v.loopStart, loopEnd = v.loopEnd;
    const double loopEndDbl = loopEnd + 1.0;
    const double loopLen = static_cast<double>(loopEnd - loopStart) + 1.0;
    int f = 0;
    for (; f < frames && pos < end; ++f) {
        const auto i = static_cast<std::uint32_t>(pos);
        std::uint32_t next = i + 1;
        if constexpr (Loop) {
            if (i >= loopEnd) next = loopStart;
        }
        const float s0 = in[i], frac = static_cast<float>(pos - i);
        buf[f] = (s0 + frac * (static_cast<float>(in[next]) - s0)) * kInterpolationScale;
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
    return f;
}

template <bool Loop>
int Interpolate(SynthVoice& v, const std::int16_t* in, float* buf, int frames, double ratio,
                double end) {
    if (!(v.sourceSamplePosition < end)) return 0;
    if (!(ratio < 1048576.0)) return InterpolateWide<Loop>(v, in, buf, frames, ratio, end);
    if constexpr (Loop) {
        if (v.loopEnd + 1.0 > end)
            return InterpolateFixed<true, true>(v, in, buf, frames, ratio, end);
        return InterpolateFixed<true, false>(v, in, buf, frames, ratio, end);
    } else {
        return InterpolateFixed<false, false>(v, in, buf, frames, ratio, end);
    }
}

// Adds gain × y into the output; y = x, or a0·x + w[j] for a filtered voice.
template <int Mode, bool Filtered>
void MixBlock(const float* x, const float* w, float a0, int n, float* outL, float* outR,
              float gainL, float gainR) {
    for (int f = 0; f < n; ++f) {
        float y = x[f];
        if constexpr (Filtered) y = a0 * y + w[f];
        if constexpr (Mode == kMono) {
            outL[f] += gainL * y;
        } else if constexpr (Mode == kStereoInterleaved) {
            outL[2 * f] += gainL * y;
            outL[2 * f + 1] += gainR * y;
        } else {
            outL[f] += gainL * y;
            outR[f] += gainR * y;
        }
    }
}

// The biquad y = a0·x + z1; z1' = a1·x + z2 − b1·y; z2' = a0·x − b2·y, rewritten for speed:
// z1 follows w[n] = u[n] − b1·w[n−1] − b2·w[n−2] with u[n] = c1·x[n] + c2·x[n−1], and
// y[n] = a0·x[n] + w[n−1]. The recursion runs four frames at a time from the two values
// before them, so the chain each group waits on is a quarter as long as frame by frame;
// everything else is plain array arithmetic. The same filter, state kept as (z1, z2).
template <int Mode>
void FilterAndMixBlock(SynthLowpass& lp, const float* buf, int n, float* outL, float* outR,
                       float gainL, float gainR) {
    if (n <= 0) return;
    const double a0 = lp.a0, b1 = lp.b1, b2 = lp.b2;
    const double c1 = lp.a1 - b1 * a0, c2 = a0 * (1.0 - b2);
    // w[k + j] = U[j] + A[j]·w[k − 1] + B[j]·w[k − 2], U the response to u alone.
    double A[4], B[4];
    A[0] = -b1;
    B[0] = -b2;
    A[1] = -b1 * A[0] - b2;
    B[1] = -b1 * B[0];
    for (int j = 2; j < 4; ++j) {
        A[j] = -b1 * A[j - 1] - b2 * A[j - 2];
        B[j] = -b1 * B[j - 1] - b2 * B[j - 2];
    }
    const float fa0 = static_cast<float>(a0), fb1 = static_cast<float>(b1),
                fb2 = static_cast<float>(b2), fc1 = static_cast<float>(c1),
                fc2 = static_cast<float>(c2);
    const float A0 = static_cast<float>(A[0]), A1 = static_cast<float>(A[1]),
                A2 = static_cast<float>(A[2]), A3 = static_cast<float>(A[3]);
    const float B0 = static_cast<float>(B[0]), B1 = static_cast<float>(B[1]),
                B2 = static_cast<float>(B[2]), B3 = static_cast<float>(B[3]);
    const float z1 = static_cast<float>(lp.z1), z2 = static_cast<float>(lp.z2);

    float u[kBlockFrames];
    u[0] = fc1 * buf[0] + z2; // z2 holds the earlier frames' part
    for (int k = 1; k < n; ++k)
        u[k] = fc1 * buf[k] + fc2 * buf[k - 1];
    // w[-1] = z1; w[-2] counts as 0 since its part is already in z2.
    float w[kBlockFrames + 2];
    w[0] = 0;
    w[1] = z1;
    float* wk = w + 2; // wk[-1], wk[-2] are the two values before
    float wm1 = z1, wm2 = 0;
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const float U0 = u[k];
        const float U1 = u[k + 1] - fb1 * U0;
        const float U2 = (u[k + 2] - fb2 * U0) - fb1 * U1;
        const float U3 = (u[k + 3] - fb2 * U1) - fb1 * U2;
        const float w0 = U0 + (A0 * wm1 + B0 * wm2);
        const float w1 = U1 + (A1 * wm1 + B1 * wm2);
        const float w2 = U2 + (A2 * wm1 + B2 * wm2);
        const float w3 = U3 + (A3 * wm1 + B3 * wm2);
        wk[k] = w0;
        wk[k + 1] = w1;
        wk[k + 2] = w2;
        wk[k + 3] = w3;
        wm1 = w3;
        wm2 = w2;
    }
    for (; k < n; ++k) {
        const float wn = (u[k] - fb2 * wm2) - fb1 * wm1;
        wk[k] = wn;
        wm2 = wm1;
        wm1 = wn;
    }
    lp.z1 = wk[n - 1];
    lp.z2 = fc2 * buf[n - 1] - fb2 * wk[n - 2];
    // y[j] = a0·x[j] + w[j − 1], formed in the mix.
    MixBlock<Mode, true>(buf, wk - 1, fa0, n, outL, outR, gainL, gainR);
}

template <int Mode>
void RenderBlock(SynthVoice& v, const std::int16_t* in, float* outL, float* outR, int frames,
                 double ratio, float gainL, float gainR, double end) {
    float buf[kBlockFrames];
    const int n = v.loopStart < v.loopEnd ? Interpolate<true>(v, in, buf, frames, ratio, end)
                                          : Interpolate<false>(v, in, buf, frames, ratio, end);
    constexpr float kToOutput = kSampleScale / kInterpolationScale;
    gainL *= kToOutput;
    gainR *= kToOutput;
    if (v.lowpass.active)
        FilterAndMixBlock<Mode>(v.lowpass, buf, n, outL, outR, gainL, gainR);
    else
        MixBlock<Mode, false>(buf, nullptr, 0.0f, n, outL, outR, gainL, gainR);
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
    v.cachedRatioCents = -1e300; // the factor may have changed with the rate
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

    // Pitch ratio and gain, kept from one call to the next with what they were computed from
    // (for a modulated voice, the modulated cents and decibels of its last block).
    if (!dynamicPitch && v.pitchInputTimecents != v.cachedRatioCents) {
        v.cachedRatioCents = v.pitchInputTimecents;
        v.cachedRatio = std::exp2(v.pitchInputTimecents / 1200.0) * v.pitchOutputFactor;
    }
    if (!dynamicGain && v.noteGainDB != v.cachedGainDB) {
        v.cachedGainDB = v.noteGainDB;
        v.cachedGain = DecibelsToGain(v.noteGainDB);
    }
    double ratio = dynamicPitch ? 0.0 : v.cachedRatio;
    float noteGain = dynamicGain ? 0.0f : v.cachedGain;
    const int totalFrames = frames;
    int done = 0;
    while (done < totalFrames) {
        const int block = std::min(totalFrames - done, kBlockFrames);
        // Modulated values are recomputed only when their inputs moved (an envelope in its
        // sustain or an LFO in its delay leaves them as they were).
        if (dynamicLowpass) {
            double cents = r.initialFilterFc + v.modLfo.level * r.modLfoToFilterFc +
                           v.modEnv.level * r.modEnvToFilterFc;
            if (cents != v.lowpass.setupCents || rate != v.lowpass.setupRate) {
                v.lowpass.setupCents = cents;
                v.lowpass.setupRate = rate;
                double factor = CutoffFactor(cents, rate);
                v.lowpass.active = cents <= 13500 && factor < 0.499;
                if (v.lowpass.active) voiceLowpassSetup(v.lowpass, factor);
            }
        }
        if (dynamicPitch) {
            double cents = v.pitchInputTimecents + v.modLfo.level * r.modLfoToPitch +
                           v.vibLfo.level * r.vibLfoToPitch + v.modEnv.level * r.modEnvToPitch;
            if (cents != v.cachedRatioCents) {
                v.cachedRatioCents = cents;
                v.cachedRatio = std::exp2(cents / 1200.0) * v.pitchOutputFactor;
            }
            ratio = v.cachedRatio;
        }
        if (dynamicGain) {
            const float db = v.noteGainDB + v.modLfo.level * r.modLfoToVolume * 0.1f;
            if (db != v.cachedGainDB) {
                v.cachedGainDB = db;
                v.cachedGain = DecibelsToGain(db);
            }
            noteGain = v.cachedGain;
        }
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
