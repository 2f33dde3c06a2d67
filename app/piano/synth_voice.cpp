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
    int f = 0;
#if defined(__SSE2__)
    if constexpr (Mode == kStereoInterleaved) {
        // Each frame's value duplicated into its left and right slots, so the output is read
        // and written as it lies instead of split into its two channels and woven back.
        const __m128 gains = _mm_setr_ps(gainL, gainR, gainL, gainR), scale = _mm_set1_ps(a0);
        for (; f + 4 <= n; f += 4) {
            __m128 y = _mm_loadu_ps(x + f);
            if constexpr (Filtered) y = _mm_add_ps(_mm_mul_ps(scale, y), _mm_loadu_ps(w + f));
            float* o = outL + 2 * f;
            _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_mul_ps(gains, _mm_unpacklo_ps(y, y))));
            _mm_storeu_ps(
                o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_mul_ps(gains, _mm_unpackhi_ps(y, y))));
        }
    }
#endif
    for (; f < n; ++f) {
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
//
// A filtered block fills its w (kBlockFrames + 2 values); y[j] = a0·x[j] + wk[j − 1] then
// forms the output in the mix.
struct LowpassBlock {
    SynthLowpass* lp = nullptr;
    const float* x = nullptr;
    float* w = nullptr;
    float a0 = 0;
    const float* wk = nullptr; // w + 2: wk[-1] is the value before the block
};

// The recursion's coefficients in the precision the block runs in.
struct LowpassCoefficients {
    float a0, fb1, fb2, fc1, fc2, z1, z2;
    const float* A; // w[k + j] = U[j] + A[j]·w[k − 1] + B[j]·w[k − 2], j < 4
    const float* B;
};

LowpassCoefficients BlockCoefficients(const SynthLowpass& lp) {
    return {lp.blockA0,
            lp.blockB1,
            lp.blockB2,
            lp.blockC1,
            lp.blockC2,
            static_cast<float>(lp.z1),
            static_cast<float>(lp.z2),
            lp.blockA,
            lp.blockB};
}

// The state after the block: z1 = w[n − 1], z2 = c2·x[n − 1] − b2·w[n − 2].
void FinishLowpass(LowpassBlock& b, const LowpassCoefficients& c, int n) {
    b.a0 = c.a0;
    b.wk = b.w + 2;
    b.lp->z1 = b.wk[n - 1];
    b.lp->z2 = c.fc2 * b.x[n - 1] - c.fb2 * b.wk[n - 2];
}

void LowpassOne(LowpassBlock& b, int n) {
    const LowpassCoefficients c = BlockCoefficients(*b.lp);
    const float* x = b.x;
    float u[kBlockFrames];
    u[0] = c.fc1 * x[0] + c.z2; // z2 holds the earlier frames' part
    for (int k = 1; k < n; ++k)
        u[k] = c.fc1 * x[k] + c.fc2 * x[k - 1];
    // w[-1] = z1; w[-2] counts as 0 since its part is already in z2.
    b.w[0] = 0;
    b.w[1] = c.z1;
    float* wk = b.w + 2;
    float wm1 = c.z1, wm2 = 0;
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const float U0 = u[k];
        const float U1 = u[k + 1] - c.fb1 * U0;
        const float U2 = (u[k + 2] - c.fb2 * U0) - c.fb1 * U1;
        const float U3 = (u[k + 3] - c.fb2 * U1) - c.fb1 * U2;
        wk[k] = U0 + (c.A[0] * wm1 + c.B[0] * wm2);
        wk[k + 1] = U1 + (c.A[1] * wm1 + c.B[1] * wm2);
        wk[k + 2] = U2 + (c.A[2] * wm1 + c.B[2] * wm2);
        wk[k + 3] = U3 + (c.A[3] * wm1 + c.B[3] * wm2);
        wm1 = wk[k + 3];
        wm2 = wk[k + 2];
    }
    for (; k < n; ++k) {
        const float wn = (u[k] - c.fb2 * wm2) - c.fb1 * wm1;
        wk[k] = wn;
        wm2 = wm1;
        wm1 = wn;
    }
    FinishLowpass(b, c, n);
}

// The filters of up to four voices' blocks of n frames. The recursion is a chain of dependent
// steps with much arithmetic besides; with one voice per SIMD lane, four voices cost little
// more than one alone. Every lane does the very operations of LowpassOne, so a voice's output
// does not depend on its company.
void LowpassMany(LowpassBlock* blocks, int count, int n) {
    if (n <= 0 || n > kBlockFrames) return;
#if defined(__SSE2__)
    if (count >= 2) {
        // Lanes without a voice filter silence with all-zero coefficients.
        static constexpr SynthLowpass kIdle{};
        static constexpr float kSilence[kBlockFrames] = {};
        LowpassCoefficients c[4];
        const float* x[4];
        for (int i = 0; i < 4; ++i) {
            c[i] = BlockCoefficients(i < count ? *blocks[i].lp : kIdle);
            x[i] = i < count ? blocks[i].x : kSilence;
        }
        auto lanes = [&](auto field) {
            return _mm_setr_ps(field(c[0]), field(c[1]), field(c[2]), field(c[3]));
        };
        const __m128 fb1 = lanes([](const LowpassCoefficients& e) { return e.fb1; });
        const __m128 fb2 = lanes([](const LowpassCoefficients& e) { return e.fb2; });
        const __m128 fc1 = lanes([](const LowpassCoefficients& e) { return e.fc1; });
        const __m128 fc2 = lanes([](const LowpassCoefficients& e) { return e.fc2; });
        __m128 A[4], B[4];
        for (int j = 0; j < 4; ++j) {
            A[j] = _mm_setr_ps(c[0].A[j], c[1].A[j], c[2].A[j], c[3].A[j]);
            B[j] = _mm_setr_ps(c[0].B[j], c[1].B[j], c[2].B[j], c[3].B[j]);
        }
        // Frame-major from here: lane i of u[k] and wt[k] is voice i's frame k.
        __m128 u[kBlockFrames], wt[kBlockFrames];
        const __m128 z1 = lanes([](const LowpassCoefficients& e) { return e.z1; });
        const __m128 z2 = lanes([](const LowpassCoefficients& e) { return e.z2; });
        __m128 before = _mm_setzero_ps(); // x[k − 1]
        auto input = [&](int k, __m128 xk) {
            u[k] = _mm_add_ps(_mm_mul_ps(fc1, xk), k == 0 ? z2 : _mm_mul_ps(fc2, before));
            before = xk;
        };
        int k = 0;
        for (; k + 4 <= n; k += 4) {
            __m128 r0 = _mm_loadu_ps(x[0] + k), r1 = _mm_loadu_ps(x[1] + k),
                   r2 = _mm_loadu_ps(x[2] + k), r3 = _mm_loadu_ps(x[3] + k);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            input(k, r0);
            input(k + 1, r1);
            input(k + 2, r2);
            input(k + 3, r3);
        }
        for (; k < n; ++k)
            input(k, _mm_setr_ps(x[0][k], x[1][k], x[2][k], x[3][k]));
        __m128 wm1 = z1, wm2 = _mm_setzero_ps();
        for (k = 0; k + 4 <= n; k += 4) {
            const __m128 U0 = u[k];
            const __m128 U1 = _mm_sub_ps(u[k + 1], _mm_mul_ps(fb1, U0));
            const __m128 U2 =
                _mm_sub_ps(_mm_sub_ps(u[k + 2], _mm_mul_ps(fb2, U0)), _mm_mul_ps(fb1, U1));
            const __m128 U3 =
                _mm_sub_ps(_mm_sub_ps(u[k + 3], _mm_mul_ps(fb2, U1)), _mm_mul_ps(fb1, U2));
            auto step = [&](__m128 U, int j) {
                return _mm_add_ps(U, _mm_add_ps(_mm_mul_ps(A[j], wm1), _mm_mul_ps(B[j], wm2)));
            };
            const __m128 w0 = step(U0, 0), w1 = step(U1, 1), w2 = step(U2, 2), w3 = step(U3, 3);
            wt[k] = w0;
            wt[k + 1] = w1;
            wt[k + 2] = w2;
            wt[k + 3] = w3;
            wm1 = w3;
            wm2 = w2;
        }
        for (; k < n; ++k) {
            const __m128 wn =
                _mm_sub_ps(_mm_sub_ps(u[k], _mm_mul_ps(fb2, wm2)), _mm_mul_ps(fb1, wm1));
            wt[k] = wn;
            wm2 = wm1;
            wm1 = wn;
        }
        // Back to one row per voice.
        for (k = 0; k + 4 <= n; k += 4) {
            __m128 r0 = wt[k], r1 = wt[k + 1], r2 = wt[k + 2], r3 = wt[k + 3];
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            const __m128 rows[4] = {r0, r1, r2, r3};
            for (int i = 0; i < count; ++i)
                _mm_storeu_ps(blocks[i].w + 2 + k, rows[i]);
        }
        for (; k < n; ++k) {
            alignas(16) float frame[4];
            _mm_store_ps(frame, wt[k]);
            for (int i = 0; i < count; ++i)
                blocks[i].w[2 + k] = frame[i];
        }
        for (int i = 0; i < count; ++i) {
            blocks[i].w[0] = 0;
            blocks[i].w[1] = c[i].z1;
            FinishLowpass(blocks[i], c[i], n);
        }
        return;
    }
#endif
    for (int i = 0; i < count; ++i)
        LowpassOne(blocks[i], n);
}

// A voice's block as the mix reads it: y = a0·x + w when filtered (w set), else x.
struct MixSource {
    const float* x;
    const float* w;
    float a0, gainL, gainR;
    int n;
};

// Several voices' blocks of one length into interleaved stereo output, each output value
// read and written once. The voices are added one after the other in their order, as
// MixBlock one voice at a time would.
void MixInterleaved(const MixSource* sources, int count, float* out) {
    const int n = count > 0 ? sources[0].n : 0;
    int f = 0;
#if defined(__SSE2__)
    __m128 gains[kSynthVoiceGroup], scales[kSynthVoiceGroup];
    for (int i = 0; i < count; ++i) {
        gains[i] =
            _mm_setr_ps(sources[i].gainL, sources[i].gainR, sources[i].gainL, sources[i].gainR);
        scales[i] = _mm_set1_ps(sources[i].a0);
    }
    for (; f + 4 <= n; f += 4) {
        float* o = out + 2 * f;
        __m128 lo = _mm_loadu_ps(o), hi = _mm_loadu_ps(o + 4);
        for (int i = 0; i < count; ++i) {
            __m128 y = _mm_loadu_ps(sources[i].x + f);
            if (sources[i].w)
                y = _mm_add_ps(_mm_mul_ps(scales[i], y), _mm_loadu_ps(sources[i].w + f));
            lo = _mm_add_ps(lo, _mm_mul_ps(gains[i], _mm_unpacklo_ps(y, y)));
            hi = _mm_add_ps(hi, _mm_mul_ps(gains[i], _mm_unpackhi_ps(y, y)));
        }
        _mm_storeu_ps(o, lo);
        _mm_storeu_ps(o + 4, hi);
    }
#endif
    for (; f < n; ++f)
        for (int i = 0; i < count; ++i) {
            const MixSource& m = sources[i];
            const float y = m.w ? m.a0 * m.x[f] + m.w[f] : m.x[f];
            out[2 * f] += m.gainL * y;
            out[2 * f + 1] += m.gainR * y;
        }
}

// One voice's block, interpolated and waiting for its filter and mix.
struct PendingBlock {
    float buf[kBlockFrames];
    float w[kBlockFrames + 2];
    int n = 0;
    float gainL = 0, gainR = 0;
};

// What a voice's render call works out once, and its progress through the call.
struct VoiceRun {
    SynthVoice* v = nullptr;
    const SynthRegion* r = nullptr;
    float rate = 0;
    double end = 0;
    bool updateModEnv = false, updateModLfo = false, updateVibLfo = false;
    bool dynamicLowpass = false, dynamicPitch = false, dynamicGain = false;
    double ratio = 0;
    float noteGain = 0;

    void Start(SynthVoice& voice, float outRate) {
        v = &voice;
        r = voice.region;
        rate = outRate;
        end = r->end;
        updateModEnv = r->modEnvToPitch || r->modEnvToFilterFc;
        updateModLfo =
            v->modLfo.delta != 0 && (r->modLfoToPitch || r->modLfoToFilterFc || r->modLfoToVolume);
        updateVibLfo = v->vibLfo.delta != 0 && r->vibLfoToPitch;
        dynamicLowpass = r->modLfoToFilterFc || r->modEnvToFilterFc;
        dynamicPitch = r->modLfoToPitch || r->modEnvToPitch || r->vibLfoToPitch;
        dynamicGain = r->modLfoToVolume != 0;
        // Pitch ratio and gain, kept from one call to the next with what they were computed
        // from (for a modulated voice, the modulated cents and decibels of its last block).
        if (!dynamicPitch && v->pitchInputTimecents != v->cachedRatioCents) {
            v->cachedRatioCents = v->pitchInputTimecents;
            v->cachedRatio = std::exp2(v->pitchInputTimecents / 1200.0) * v->pitchOutputFactor;
        }
        if (!dynamicGain && v->noteGainDB != v->cachedGainDB) {
            v->cachedGainDB = v->noteGainDB;
            v->cachedGain = DecibelsToGain(v->noteGainDB);
        }
        ratio = dynamicPitch ? 0.0 : v->cachedRatio;
        noteGain = dynamicGain ? 0.0f : v->cachedGain;
    }

    // Modulation, envelopes and interpolation of the next `block` frames into `p`.
    void Prepare(const std::int16_t* in, int block, bool mono, PendingBlock& p) {
        // Modulated values are recomputed only when their inputs moved (an envelope in its
        // sustain or an LFO in its delay leaves them as they were).
        if (dynamicLowpass) {
            double cents = r->initialFilterFc + v->modLfo.level * r->modLfoToFilterFc +
                           v->modEnv.level * r->modEnvToFilterFc;
            if (cents != v->lowpass.setupCents || rate != v->lowpass.setupRate) {
                v->lowpass.setupCents = cents;
                v->lowpass.setupRate = rate;
                double factor = CutoffFactor(cents, rate);
                v->lowpass.active = cents <= 13500 && factor < 0.499;
                if (v->lowpass.active) voiceLowpassSetup(v->lowpass, factor);
            }
        }
        if (dynamicPitch) {
            double cents = v->pitchInputTimecents + v->modLfo.level * r->modLfoToPitch +
                           v->vibLfo.level * r->vibLfoToPitch + v->modEnv.level * r->modEnvToPitch;
            if (cents != v->cachedRatioCents) {
                v->cachedRatioCents = cents;
                v->cachedRatio = std::exp2(cents / 1200.0) * v->pitchOutputFactor;
            }
            ratio = v->cachedRatio;
        }
        if (dynamicGain) {
            const float db = v->noteGainDB + v->modLfo.level * r->modLfoToVolume * 0.1f;
            if (db != v->cachedGainDB) {
                v->cachedGainDB = db;
                v->cachedGain = DecibelsToGain(db);
            }
            noteGain = v->cachedGain;
        }
        const float gainMono = noteGain * v->ampEnv.level;

        EnvelopeProcess(v->ampEnv, block, rate);
        if (updateModEnv) EnvelopeProcess(v->modEnv, block, rate);
        if (updateModLfo) LfoProcess(v->modLfo, block);
        if (updateVibLfo) LfoProcess(v->vibLfo, block);

        p.n = v->loopStart < v->loopEnd ? Interpolate<true>(*v, in, p.buf, block, ratio, end)
                                        : Interpolate<false>(*v, in, p.buf, block, ratio, end);
        // Interpolated values are in sample units × 32768; the gains take that out.
        constexpr float kToOutput = kSampleScale / kInterpolationScale;
        p.gainL = (mono ? gainMono : gainMono * v->panFactorLeft) * kToOutput;
        p.gainR = (mono ? gainMono : gainMono * v->panFactorRight) * kToOutput;
    }

    // After a block: true when the voice has ended (it is then freed).
    bool Finished() {
        if (v->sourceSamplePosition < end && v->ampEnv.segment != kSegmentDone) return false;
        v->playingPreset = -1;
        v->heldBySustain = false;
        return true;
    }
};

// Renders `frames` frames of up to kSynthVoiceGroup voices block by block. In each block the
// voices are mixed in their order, so every output sample sums the same terms in the same
// order as voice after voice would. outL: interleaved, left or mono output; outR: the right
// half when unweaved.
template <int Mode>
void RenderGroup(SoundFontSynth& s, SynthVoice* const* voices, int count, float* outL, float* outR,
                 int frames) {
    const std::int16_t* in = s.bank->samples.data();
    constexpr int kOutStep = Mode == kStereoInterleaved ? 2 : 1;
    VoiceRun runs[kSynthVoiceGroup];
    PendingBlock pending[kSynthVoiceGroup];
    bool playing[kSynthVoiceGroup] = {};
    for (int i = 0; i < count; ++i) {
        runs[i].Start(*voices[i], s.outSampleRate);
        playing[i] = true;
    }
    int live = count;
    for (int done = 0; done < frames && live > 0;) {
        const int block = std::min(frames - done, kBlockFrames);
        for (int i = 0; i < count; ++i)
            if (playing[i]) runs[i].Prepare(in, block, Mode == kMono, pending[i]);
        // The filters of full blocks run together; a block cut short by its voice's end runs
        // alone below.
        LowpassBlock filters[kSynthVoiceGroup];
        int filterOf[kSynthVoiceGroup];
        int together = 0;
        for (int i = 0; i < count; ++i) {
            filterOf[i] = -1;
            if (playing[i] && voices[i]->lowpass.active && pending[i].n == block) {
                filterOf[i] = together;
                filters[together++] = {&voices[i]->lowpass, pending[i].buf, pending[i].w};
            }
        }
        LowpassMany(filters, together, block);
        MixSource sources[kSynthVoiceGroup];
        int mixed = 0;
        bool sameLength = true;
        for (int i = 0; i < count; ++i) {
            if (!playing[i]) continue;
            PendingBlock& p = pending[i];
            if (filterOf[i] < 0 && voices[i]->lowpass.active && p.n > 0) {
                filterOf[i] = together;
                filters[together] = {&voices[i]->lowpass, p.buf, p.w};
                LowpassOne(filters[together++], p.n);
            }
            const LowpassBlock* f = filterOf[i] >= 0 ? &filters[filterOf[i]] : nullptr;
            sources[mixed++] = {p.buf, f ? f->wk - 1 : nullptr, f ? f->a0 : 0.0f, p.gainL, p.gainR,
                                p.n};
            sameLength = sameLength && p.n == sources[0].n;
        }
        float* l = outL + kOutStep * done;
        float* r = Mode == kStereoUnweaved ? outR + done : nullptr;
        if (Mode == kStereoInterleaved && sameLength) {
            MixInterleaved(sources, mixed, l);
        } else {
            for (int i = 0; i < mixed; ++i) {
                const MixSource& m = sources[i];
                if (m.w)
                    MixBlock<Mode, true>(m.x, m.w, m.a0, m.n, l, r, m.gainL, m.gainR);
                else
                    MixBlock<Mode, false>(m.x, nullptr, 0.0f, m.n, l, r, m.gainL, m.gainR);
            }
        }
        done += block;
        for (int i = 0; i < count; ++i)
            if (playing[i] && runs[i].Finished()) {
                playing[i] = false;
                --live;
            }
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
    // The block form: u[n] = c1·x[n] + c2·x[n−1] drives w[n] = u[n] − b1·w[n−1] − b2·w[n−2],
    // four frames of which follow from U (u's part) and the two values before them.
    const double a0 = f.a0, b1 = f.b1, b2 = f.b2;
    double a[4], b[4];
    a[0] = -b1;
    b[0] = -b2;
    a[1] = -b1 * a[0] - b2;
    b[1] = -b1 * b[0];
    for (int j = 2; j < 4; ++j) {
        a[j] = -b1 * a[j - 1] - b2 * a[j - 2];
        b[j] = -b1 * b[j - 1] - b2 * b[j - 2];
    }
    for (int j = 0; j < 4; ++j) {
        f.blockA[j] = static_cast<float>(a[j]);
        f.blockB[j] = static_cast<float>(b[j]);
    }
    f.blockA0 = static_cast<float>(a0);
    f.blockB1 = static_cast<float>(b1);
    f.blockB2 = static_cast<float>(b2);
    f.blockC1 = static_cast<float>(f.a1 - b1 * a0);
    f.blockC2 = static_cast<float>(a0 * (1.0 - b2));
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

void renderVoices(SoundFontSynth& s, SynthVoice* const* voices, int count, float* out, int frames) {
    if (!s.bank || frames <= 0) return;
    SynthVoice* playing[kSynthVoiceGroup];
    int n = 0;
    for (int i = 0; i < count && i < kSynthVoiceGroup; ++i)
        if (voices[i]->playingPreset >= 0 && voices[i]->region) playing[n++] = voices[i];
    if (n == 0) return;
    switch (s.outputMode) {
    case kStereoInterleaved:
        RenderGroup<kStereoInterleaved>(s, playing, n, out, nullptr, frames);
        break;
    case kStereoUnweaved:
        RenderGroup<kStereoUnweaved>(s, playing, n, out, out + frames, frames);
        break;
    default:
        RenderGroup<kMono>(s, playing, n, out, nullptr, frames);
        break;
    }
}

void renderVoice(SoundFontSynth& s, SynthVoice& v, float* out, int frames) {
    SynthVoice* one = &v;
    renderVoices(s, &one, 1, out, frames);
}

} // namespace zuvio
