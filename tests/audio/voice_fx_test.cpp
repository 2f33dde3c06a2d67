// The voice effect chain sample by sample, over blocks and eight voices at once: each effect off
// (bit-exact), at amount 1 and at amount 3 with its audible character measured on sines; amounts
// that are not numbers; the fixed processing order; the Static generator; delay lines across their
// wrap and amount changes; and memories that reach exact zero in silence instead of turning
// subnormal.

#include "app/audio/voice_fx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace zuvio {
namespace {

constexpr float kRate = 48'000.0f;
constexpr double kPi = 3.14159265358979;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using Signal = std::vector<float>;

Signal Sine(double hz, float amplitude, std::size_t frames) {
    Signal s(frames);
    for (std::size_t n = 0; n < frames; ++n)
        s[n] = amplitude * float(std::sin(2.0 * kPi * hz * double(n) / kRate));
    return s;
}

VoiceFxSet Only(VoiceFx which, float amount) {
    VoiceFxSet fx;
    fx[which] = amount;
    return fx;
}

// A state as the slot set leaves it, with the echo line in place when echo is on.
FxState FreshState(const VoiceFxSet& fx) {
    FxState s;
    if (fx[VoiceFx::Echo] > kFxActive) s.echoLine.assign(kEchoLineFrames, 0.0f);
    return s;
}

Signal Process(const Signal& in, const VoiceFxSet& fx) {
    FxState s = FreshState(fx);
    Signal out(in.size());
    for (std::size_t n = 0; n < in.size(); ++n)
        out[n] = ApplyVoiceFx(s, in[n], fx);
    return out;
}

double Rms(const Signal& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, s.size());
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n)
        sum += double(s[n]) * s[n];
    return std::sqrt(sum / double(to - from));
}

// Steady-state gain of an effect for a sine (the first 0.25 s, the filters' settling, skipped).
double SineGain(VoiceFx which, float amount, double hz, float level) {
    const Signal in = Sine(hz, level, 48'000);
    return Rms(Process(in, Only(which, amount)), 12'000) / Rms(in, 12'000);
}

// Power of one frequency (Goertzel), normalised per sample.
double Power(const Signal& s, double hz, std::size_t from = 0) {
    const double k = 2.0 * std::cos(2.0 * kPi * hz / kRate);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t n = from; n < s.size(); ++n) {
        const double s0 = s[n] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double len = double(s.size() - from);
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / (len * len);
}

// RMS of consecutive blocks: the level envelope.
Signal Envelope(const Signal& s, std::size_t block) {
    Signal env;
    for (std::size_t n = 0; n + block <= s.size(); n += block)
        env.push_back(float(Rms(s, n, n + block)));
    return env;
}

// Rising crossings of an envelope through its mean: one per modulation period.
int RisingCrossings(const Signal& env) {
    double mean = 0.0;
    for (float v : env)
        mean += v;
    mean /= double(env.size());
    int count = 0;
    for (std::size_t k = 1; k < env.size(); ++k)
        count += env[k - 1] < mean && env[k] >= mean;
    return count;
}

// [SECTION] Off is bit-exact

struct OffCase {
    VoiceFx effect;
    float amount;
};

class VoiceFxOff : public testing::TestWithParam<OffCase> {};

TEST_P(VoiceFxOff, PassesTheSampleUnchangedAndUnclamped) {
    const OffCase c = GetParam();
    VoiceFxSet fx = Only(c.effect, c.amount);
    Signal in = Sine(440.0, 0.8f, 4'800);
    in.push_back(1.75f); // beyond full scale: an idle chain does not clamp
    in.push_back(-3.0f);
    in.push_back(1e-39f); // subnormal in, subnormal out
    const Signal out = Process(in, fx);
    for (std::size_t n = 0; n < in.size(); ++n)
        ASSERT_EQ(std::memcmp(&in[n], &out[n], sizeof(float)), 0) << "sample " << n;
}

std::vector<OffCase> OffCases() {
    std::vector<OffCase> cases;
    for (std::size_t i = 0; i < kVoiceFxCount; ++i)
        for (float a : {0.0f, kFxActive, -1.0f, kNaN, -kNaN})
            cases.push_back({VoiceFx(i), a});
    return cases;
}

std::string OffName(const testing::TestParamInfo<OffCase>& info) {
    static constexpr const char* kAmounts[] = {"zero", "threshold", "negative", "nan",
                                               "negativeNan"};
    return std::string(kVoiceFxKeys[std::size_t(info.param.effect)]) + "_" +
           kAmounts[info.index % 5];
}

INSTANTIATE_TEST_SUITE_P(EveryEffect, VoiceFxOff, testing::ValuesIn(OffCases()), OffName);

TEST(VoiceFx, NaNAmountsAreOffBesideActiveOnes) {
    // NaN beside a working effect: the result is that of the working effect alone.
    const Signal in = Sine(300.0, 0.5f, 9'600);
    for (std::size_t i = 0; i < kVoiceFxCount; ++i) {
        if (VoiceFx(i) == VoiceFx::Distort) continue;
        VoiceFxSet withNaN = Only(VoiceFx::Distort, 1.0f);
        withNaN.amount[i] = kNaN;
        EXPECT_EQ(Process(in, withNaN), Process(in, Only(VoiceFx::Distort, 1.0f)))
            << kVoiceFxKeys[i];
    }
    VoiceFxSet allNaN;
    allNaN.amount.fill(kNaN);
    const Signal loud = {2.0f, -2.0f, 0.25f};
    EXPECT_EQ(Process(loud, allNaN), loud) << "all NaN: unchanged, not clamped";
}

// [SECTION] Character at amounts 1 and 3

struct CharacterCase {
    std::string name;
    VoiceFx effect;
    float amount;
    std::function<void(float amount)> check;
};

class VoiceFxCharacter : public testing::TestWithParam<CharacterCase> {};

TEST_P(VoiceFxCharacter, Shows) {
    GetParam().check(GetParam().amount);
}

void PhoneBandLimits(float a) {
    // Quiet sines keep the saturation out of the measurement: only the band filters show.
    const double mid = SineGain(VoiceFx::Phone, a, 2'000.0, 0.005f);
    const double low = SineGain(VoiceFx::Phone, a, 150.0, 0.005f);
    const double high = SineGain(VoiceFx::Phone, a, 9'000.0, 0.005f);
    EXPECT_GT(mid, 0.5);
    EXPECT_LT(low, 0.1 * mid) << "below 300 Hz";
    EXPECT_LT(high, 0.3 * mid) << "above 3.4 kHz";
    // Loud input saturates: never beyond 0.9 (wet only from amount 1).
    const Signal out = Process(Sine(2'000.0, 0.9f, 9'600), Only(VoiceFx::Phone, a));
    for (float v : out)
        ASSERT_LE(std::fabs(v), 0.9f + 1e-6f);
}

void MegaphoneBandLimits(float a) {
    const double mid = SineGain(VoiceFx::Megaphone, a, 3'000.0, 0.005f);
    const double low = SineGain(VoiceFx::Megaphone, a, 100.0, 0.005f);
    EXPECT_LT(low, 0.2 * mid);
    const Signal out = Process(Sine(3'000.0, 0.9f, 9'600), Only(VoiceFx::Megaphone, a));
    const float peak = *std::max_element(out.begin(), out.end());
    EXPECT_NEAR(peak, 1.65f * 0.55f, 1e-4f) << "clipped at 0.55, then scaled by 1.65";
}

void UnderwaterMuffles(float a) {
    const double low = SineGain(VoiceFx::Underwater, a, 80.0, 0.05f);
    const double high = SineGain(VoiceFx::Underwater, a, 4'000.0, 0.05f);
    EXPECT_GT(low, 0.5);
    EXPECT_LT(high, 0.05 * low);
}

void BassBoostsLows(float a) {
    const double low = SineGain(VoiceFx::Bass, a, 50.0, 0.02f);
    const double high = SineGain(VoiceFx::Bass, a, 5'000.0, 0.02f);
    EXPECT_NEAR(high, 1.0, 0.05) << "highs pass";
    // The low band is added 6.6·a times over: linear in the amount across the whole range.
    EXPECT_GT(low, 1.0 + 0.6 * 6.6 * a);
    EXPECT_LT(low, 1.0 + 6.6 * a + 0.1);
}

void RobotRingModulates(float a) {
    const double carrier = a > 1.0f ? 70.0 + 55.0 * (a - 1.0f) : 70.0;
    const Signal out = Process(Sine(1'000.0, 0.3f, 48'000), Only(VoiceFx::Robot, a));
    const double upper = Power(out, 1'000.0 + carrier);
    const double lower = Power(out, 1'000.0 - carrier);
    const double centre = Power(out, 1'000.0);
    EXPECT_GT(upper, 100.0 * centre) << "wet only: the input tone is gone";
    EXPECT_NEAR(upper / lower, 1.0, 0.1);
}

void StaticFollowsTheVoiceWithFullRangeNoise(float a) {
    // A steady input of 0.1/g keeps the sum inside full scale: the deterministic part is
    // 0.75·|3.2·g·x|^0.85; the rest is noise whose bounds come from n spanning −1..1 (the
    // generator's 0..32767 scaled by 2/32767).
    const float g = std::max(a, 1.0f);
    const float x = 0.1f / g;
    const float base = 0.75f * std::pow(3.2f * g * x, 0.85f);
    const float level = 2.8f * x;
    const float bound = (0.2f + 0.42f) * level * g;
    const Signal out = Process(Signal(96'000, x), Only(VoiceFx::Static, a));
    double mean = 0.0, lo = 1.0, hi = -1.0;
    int crackles = 0;
    for (float v : out) {
        const double r = v - base;
        mean += r;
        lo = std::min(lo, r);
        hi = std::max(hi, r);
        crackles += std::fabs(r) > 0.2 * level * g + 1e-6; // only a crackle gets this far
    }
    mean /= double(out.size());
    EXPECT_NEAR(mean, 0.0, 0.01 * g);
    EXPECT_LE(hi, bound + 1e-5);
    EXPECT_GE(lo, -bound - 1e-5);
    EXPECT_GT(hi, 0.9 * bound) << "the noise reaches the top of its range";
    EXPECT_LT(lo, -0.9 * bound) << "and the bottom";
    // |n| > 0.8 one draw in five; with the low-passed part some crackles stay below the mark.
    EXPECT_GT(crackles, int(out.size()) / 20);
    EXPECT_LT(crackles, int(out.size()) / 4);

    // Silence (|x| ≤ 0.003) gets no noise at all.
    const Signal hush = Process(Signal(4'800, 0.003f), Only(VoiceFx::Static, a));
    for (float v : hush)
        ASSERT_EQ(v, 0.003f);
}

void DistortHardClips(float a) {
    const Signal out = Process(Sine(200.0, 0.5f, 4'800), Only(VoiceFx::Distort, a));
    int flat = 0;
    for (float v : out) {
        ASSERT_LE(std::fabs(v), 0.75f + 1e-6f);
        flat += std::fabs(v) == 0.75f;
    }
    EXPECT_GT(flat, int(out.size()) * 3 / 5) << "most of a loud sine sits on the rails";
}

void CrushHoldsFewLevels(float a) {
    const Signal out = Process(Sine(110.0, 0.8f, 48'000), Only(VoiceFx::Crush, a));
    const std::set<float> levels(out.begin(), out.end());
    const int maxLevels = a > 1.0f ? 2 * 17 + 1 : 2 * 32 + 1; // ± levels and zero
    EXPECT_LE(int(levels.size()), maxLevels);
    EXPECT_GE(int(levels.size()), maxLevels / 2);
    // Held values change only on the hold grid: every 10 samples at 1, every 19 at 3.
    const std::size_t hold = a > 1.0f ? 19 : 10;
    for (std::size_t n = 1; n < out.size(); ++n)
        if (out[n] != out[n - 1]) {
            ASSERT_EQ(n % hold, 0u) << "changed at " << n;
        }
}

void TremoloModulatesTheLevel(float a) {
    const int hz = a > 1.0f ? 13 : 5;
    const Signal out = Process(Sine(1'000.0, 0.5f, 96'000), Only(VoiceFx::Tremolo, a));
    const Signal env = Envelope(out, 48); // one sine period per block
    EXPECT_NEAR(RisingCrossings(env), 2 * hz, 1) << "periods in 2 s";
    const auto [lo, hi] = std::minmax_element(env.begin(), env.end());
    EXPECT_LT(*lo, 0.05 * *hi) << "full depth from amount 1";
}

void FlangerSweepsTheComb(float a) {
    // A sine plus its swept delayed copy: the level rises and falls with the sweep.
    const double sweepHz = 0.28 + 0.2 * std::max(a - 1.0f, 0.0f);
    const std::size_t frames = 480'000;
    const Signal out = Process(Sine(1'000.0, 0.3f, frames), Only(VoiceFx::Flanger, a));
    const Signal env = Envelope(out, 480);
    const auto [lo, hi] = std::minmax_element(env.begin() + 10, env.end());
    EXPECT_GT(*hi, 1.5 * *lo) << "spectral notches sweep through the tone";
    // The envelope repeats with the sweep period and not with half of it.
    const auto period = std::size_t(std::lround(kRate / sweepHz / 480.0));
    double same = 0.0, half = 0.0;
    const std::size_t from = 20, count = env.size() - from - period;
    for (std::size_t k = from; k < from + count; ++k) {
        same += std::fabs(env[k] - env[k + period]);
        half += std::fabs(env[k] - env[k + period / 2]);
    }
    EXPECT_LT(same, 0.25 * half);
}

void EchoRepeatsAfterAThirdOfASecond(float a) {
    const float w = std::min(a, 1.0f);
    const float feedback = 0.32f + 0.17f * std::max(a - 1.0f, 0.0f);
    Signal in = Sine(1'000.0, 0.5f, 480);
    in.resize(3 * kEchoLineFrames, 0.0f);
    const Signal out = Process(in, Only(VoiceFx::Echo, a));
    for (std::size_t n = 0; n < 480; ++n) {
        ASSERT_FLOAT_EQ(out[n], (1.0f - 0.25f * w) * in[n]);
        ASSERT_NEAR(out[kEchoLineFrames + n], 0.55f * w * in[n], 1e-6f) << n;
        ASSERT_NEAR(out[2 * kEchoLineFrames + n], 0.55f * w * feedback * in[n], 1e-6f) << n;
    }
    EXPECT_EQ(Rms(out, 480, kEchoLineFrames), 0.0) << "nothing before the delay";
}

void GateMutesLowLevels(float a) {
    const float threshold = 0.06f + 0.09f * std::max(a - 1.0f, 0.0f);
    // |sine| averages 0.64 of its peak: 0.5·threshold stays shut, 4·threshold opens.
    const Signal quiet = Process(Sine(500.0, 0.5f * threshold, 48'000), Only(VoiceFx::Gate, a));
    const Signal loud = Process(Sine(500.0, 4.0f * threshold, 48'000), Only(VoiceFx::Gate, a));
    EXPECT_EQ(Rms(quiet, 24'000), 0.0) << "shut: the gain never left 0";
    EXPECT_NEAR(Rms(loud, 24'000) / Rms(Sine(500.0, 4.0f * threshold, 48'000), 24'000), 1.0, 1e-3);
}

std::vector<CharacterCase> CharacterCases() {
    const std::vector<std::tuple<std::string, VoiceFx, void (*)(float)>> effects = {
        {"Phone", VoiceFx::Phone, PhoneBandLimits},
        {"Megaphone", VoiceFx::Megaphone, MegaphoneBandLimits},
        {"Static", VoiceFx::Static, StaticFollowsTheVoiceWithFullRangeNoise},
        {"Underwater", VoiceFx::Underwater, UnderwaterMuffles},
        {"Robot", VoiceFx::Robot, RobotRingModulates},
        {"Bass", VoiceFx::Bass, BassBoostsLows},
        {"Distort", VoiceFx::Distort, DistortHardClips},
        {"Crush", VoiceFx::Crush, CrushHoldsFewLevels},
        {"Tremolo", VoiceFx::Tremolo, TremoloModulatesTheLevel},
        {"Echo", VoiceFx::Echo, EchoRepeatsAfterAThirdOfASecond},
        {"Flanger", VoiceFx::Flanger, FlangerSweepsTheComb},
        {"Gate", VoiceFx::Gate, GateMutesLowLevels},
    };
    std::vector<CharacterCase> cases;
    for (const auto& [name, effect, check] : effects)
        for (float a : {1.0f, 3.0f})
            cases.push_back({name + "_" + std::to_string(int(a)), effect, a, check});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AtOneAndThree, VoiceFxCharacter, testing::ValuesIn(CharacterCases()),
                         [](const auto& info) { return info.param.name; });

// [SECTION] Gate timing and full-scale noise

// Gate at amount 1, with the envelope's and the gain's one-pole constants: falling, the
// envelope decays by 0.999 a sample (about 1000 samples) and the gain by 0.996 once it is
// below 0.06 (about 250); rising, the envelope follows by 0.03 (about 33) and the gain by
// 0.04 (about 25).
TEST(VoiceFx, GateClosesAndOpensWithItsTimeConstants) {
    const VoiceFxSet fx = Only(VoiceFx::Gate, 1.0f);
    FxState s;
    for (int n = 0; n < 48'000; ++n)
        ApplyVoiceFx(s, 0.5f, fx); // open: the gain has settled at 1
    constexpr float kQuiet = 0.01f;
    // The index of the first sample whose envelope is past the threshold (it updates first).
    const int closeAt =
        int(std::ceil(std::log((0.06 - kQuiet) / (0.5 - kQuiet)) / std::log(1.0 - 0.001))) - 1;
    Signal gain;
    for (int n = 0; n < closeAt + 2'000; ++n)
        gain.push_back(ApplyVoiceFx(s, kQuiet, fx) / kQuiet);
    EXPECT_GT(gain[closeAt - 5], 0.999f) << "still open while the envelope is above 0.06";
    EXPECT_NEAR(gain[closeAt + 250], std::exp(-1.0), 0.03) << "falls with ~250 samples";
    EXPECT_LT(gain[closeAt + 1'500], 0.01f);

    for (int n = 0; n < 48'000; ++n)
        ApplyVoiceFx(s, kQuiet, fx); // shut
    const int openAt =
        int(std::ceil(std::log((0.5 - 0.06) / (0.5 - kQuiet)) / std::log(1.0 - 0.03))) - 1;
    Signal rising;
    for (int n = 0; n < 400; ++n)
        rising.push_back(ApplyVoiceFx(s, 0.5f, fx) / 0.5f);
    EXPECT_LT(rising[openAt - 1], 0.01f) << "shut until the envelope reaches 0.06";
    EXPECT_NEAR(rising[openAt + 25], 1.0 - std::exp(-1.0), 0.04) << "recovers with ~25 samples";
    EXPECT_GT(rising[openAt + 200], 0.99f);
}

// A minute of full-scale white noise through all twelve at their strongest: every sample
// finite and within full scale (feedback lines included).
TEST(VoiceFx, AMinuteOfFullScaleNoiseWithEverythingAtThreeStaysBounded) {
    VoiceFxSet all;
    all.amount.fill(3.0f);
    FxState s = FreshState(all);
    uint32_t seed = 12'345;
    float peak = 0.0f;
    for (int n = 0; n < 60 * 48'000; ++n) {
        seed = seed * 1'664'525u + 1'013'904'223u;
        const float x = float(int32_t(seed)) / 2'147'483'648.0f; // −1 .. 1
        const float y = ApplyVoiceFx(s, x, all);
        ASSERT_TRUE(std::isfinite(y)) << n;
        ASSERT_LE(std::fabs(y), 1.0f) << n;
        peak = std::max(peak, std::fabs(y));
    }
    EXPECT_GT(peak, 0.5f) << "the chain is not silent";
    // All off again: the same noise passes bit for bit.
    const VoiceFxSet off;
    for (int n = 0; n < 48'000; ++n) {
        seed = seed * 1'664'525u + 1'013'904'223u;
        const float x = float(int32_t(seed)) / 2'147'483'648.0f;
        const float y = ApplyVoiceFx(s, x, off);
        ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << n;
    }
}

// [SECTION] Blocks

// The voice loop runs the chain over blocks, effect by effect: the samples are exactly those
// of the chain run one sample at a time, for any mix of amounts and any block lengths.
TEST(VoiceFx, BlocksGiveTheSamplesOfTheChainBitForBit) {
    uint32_t seed = 99;
    const auto next = [&seed] {
        seed = seed * 1'664'525u + 1'013'904'223u;
        return seed;
    };
    std::vector<VoiceFxSet> sets;
    for (float a : {1.0f, 3.0f}) {
        VoiceFxSet all;
        all.amount.fill(a);
        sets.push_back(all);
        for (std::size_t i = 0; i < kVoiceFxCount; ++i)
            sets.push_back(Only(VoiceFx(i), a));
    }
    for (int k = 0; k < 8; ++k) { // random mixes, some effects off
        VoiceFxSet mix;
        for (float& a : mix.amount)
            a = next() % 3 == 0 ? 0.0f : float(next() % 3001) / 1000.0f;
        sets.push_back(mix);
    }
    Signal in(48'000);
    for (float& x : in)
        x = 0.8f * float(int32_t(next())) / 2'147'483'648.0f * (next() % 4 == 0 ? 0.001f : 1.0f);
    for (const VoiceFxSet& fx : sets) {
        const Signal expected = Process(in, fx);
        FxState s = FreshState(fx);
        Signal out = in;
        for (std::size_t from = 0; from < out.size();) {
            const auto n = std::min<std::size_t>(1 + next() % 300, out.size() - from);
            ApplyVoiceFxBlock(s, out.data() + from, uint32_t(n), fx);
            from += n;
        }
        for (std::size_t n = 0; n < in.size(); ++n)
            ASSERT_EQ(std::memcmp(&out[n], &expected[n], sizeof(float)), 0) << "sample " << n;
    }
}

// Eight voices side by side, each with its own amounts (some off, one lane empty) and its own
// history: every voice gets exactly the samples of its chain run alone, across blocks of any
// length, and the empty lane's samples stay as they were; in the widest vectors this
// processor has and in the baseline's four.
class VoiceFxLanes : public testing::TestWithParam<FxLaneWidth> {};

TEST_P(VoiceFxLanes, GiveEachVoiceTheSamplesOfItsOwnChainBitForBit) {
    uint32_t seed = 7;
    const auto next = [&seed] {
        seed = seed * 1'664'525u + 1'013'904'223u;
        return seed;
    };
    constexpr std::size_t kFrames = 24'000;
    constexpr uint32_t kEmpty = 5;
    std::array<VoiceFxSet, kFxLanes> sets{};
    for (uint32_t l = 0; l < kFxLanes; ++l) {
        if (l == 0) sets[l].amount.fill(3.0f);
        if (l == 1) sets[l].amount.fill(1.0f);
        if (l == 2) sets[l] = Only(VoiceFx::Echo, 2.0f);
        if (l == 3) sets[l][VoiceFx::Phone] = kNaN; // all off: unchanged, not clamped
        if (l >= 4)
            for (float& a : sets[l].amount)
                a = next() % 3 == 0 ? 0.0f : float(next() % 3001) / 1000.0f;
    }
    std::array<Signal, kFxLanes> in, expected;
    std::array<FxState, kFxLanes> states;
    for (uint32_t l = 0; l < kFxLanes; ++l) {
        in[l].resize(kFrames);
        for (float& x : in[l]) // full scale and beyond, with quiet stretches
            x = 1.2f * float(int32_t(next())) / 2'147'483'648.0f *
                (next() % 4 == 0 ? 0.001f : 1.0f);
        states[l] = FreshState(sets[l]);
        expected[l] = Process(in[l], sets[l]);
    }
    expected[kEmpty] = in[kEmpty];
    std::array<FxState*, kFxLanes> lanes;
    std::array<const VoiceFxSet*, kFxLanes> fx;
    for (uint32_t l = 0; l < kFxLanes; ++l) {
        lanes[l] = l == kEmpty ? nullptr : &states[l];
        fx[l] = &sets[l];
    }
    std::vector<float> block;
    for (std::size_t from = 0; from < kFrames;) {
        const auto n = std::min<std::size_t>(1 + next() % 300, kFrames - from);
        block.resize(n * kFxLanes);
        for (std::size_t k = 0; k < n; ++k)
            for (uint32_t l = 0; l < kFxLanes; ++l)
                block[k * kFxLanes + l] = in[l][from + k];
        ApplyVoiceFxLanes(lanes.data(), fx.data(), block.data(), uint32_t(n), GetParam());
        for (std::size_t k = 0; k < n; ++k)
            for (uint32_t l = 0; l < kFxLanes; ++l)
                ASSERT_EQ(
                    std::memcmp(&block[k * kFxLanes + l], &expected[l][from + k], sizeof(float)), 0)
                    << "voice " << l << " sample " << from + k;
        from += n;
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, VoiceFxLanes,
                         testing::Values(FxLaneWidth::Widest, FxLaneWidth::Four),
                         [](const auto& info) {
                             return info.param == FxLaneWidth::Widest ? "widest" : "four";
                         });

// [SECTION] Order

struct OrderCase {
    VoiceFx first, second;
};

class VoiceFxOrder : public testing::TestWithParam<OrderCase> {};

// Two neighbours of the chain together equal the first one's output fed to the second, and
// differ from the other way round; the neighbour pairs together fix the whole order.
TEST_P(VoiceFxOrder, RunsTheEarlierEffectFirst) {
    const auto [first, second] = GetParam();
    Signal in = Sine(700.0, 0.25f, 24'000);
    const Signal tail = Sine(90.0, 0.05f, 24'000);
    in.insert(in.end(), tail.begin(), tail.end());
    in.resize(in.size() + kEchoLineFrames / 2, 0.0f);
    VoiceFxSet both = Only(first, 1.0f);
    both[second] = 1.0f;
    const Signal together = Process(in, both);
    const Signal forward = Process(Process(in, Only(first, 1.0f)), Only(second, 1.0f));
    const Signal backward = Process(Process(in, Only(second, 1.0f)), Only(first, 1.0f));
    double forwardDiff = 0.0, backwardDiff = 0.0;
    for (std::size_t n = 0; n < in.size(); ++n) {
        forwardDiff = std::max(forwardDiff, double(std::fabs(together[n] - forward[n])));
        backwardDiff = std::max(backwardDiff, double(std::fabs(together[n] - backward[n])));
    }
    EXPECT_LT(forwardDiff, 1e-5);
    EXPECT_GT(backwardDiff, 1e-2);
}

INSTANTIATE_TEST_SUITE_P(Neighbours, VoiceFxOrder,
                         testing::Values(OrderCase{VoiceFx::Crush, VoiceFx::Bass},
                                         OrderCase{VoiceFx::Bass, VoiceFx::Robot},
                                         OrderCase{VoiceFx::Robot, VoiceFx::Phone},
                                         OrderCase{VoiceFx::Phone, VoiceFx::Megaphone},
                                         OrderCase{VoiceFx::Megaphone, VoiceFx::Underwater},
                                         OrderCase{VoiceFx::Underwater, VoiceFx::Static},
                                         OrderCase{VoiceFx::Static, VoiceFx::Distort},
                                         OrderCase{VoiceFx::Distort, VoiceFx::Tremolo},
                                         OrderCase{VoiceFx::Tremolo, VoiceFx::Flanger},
                                         OrderCase{VoiceFx::Flanger, VoiceFx::Echo},
                                         OrderCase{VoiceFx::Echo, VoiceFx::Gate}),
                         [](const auto& info) {
                             return std::string(kVoiceFxKeys[std::size_t(info.param.first)]) + "_" +
                                    kVoiceFxKeys[std::size_t(info.param.second)];
                         });

// [SECTION] Static generator

TEST(VoiceFx, StaticNoiseIsFifteenBitAndPerState) {
    uint32_t seed = 0;
    uint32_t lo = kFxNoiseMax, hi = 0;
    double mean = 0.0;
    constexpr int kDraws = 200'000;
    for (int k = 0; k < kDraws; ++k) {
        const uint32_t r = NextFxNoise(seed);
        ASSERT_LE(r, kFxNoiseMax);
        lo = std::min(lo, r);
        hi = std::max(hi, r);
        mean += r;
    }
    EXPECT_LT(lo, 10u);
    EXPECT_GT(hi, kFxNoiseMax - 10);
    EXPECT_NEAR(mean / kDraws, kFxNoiseMax / 2.0, 100.0);

    // The chain draws from its own state only: the C library's sequence is untouched, and two
    // states with the same history give the same noise whatever the other one did.
    std::srand(7);
    const int expected = std::rand();
    std::srand(7);
    FxState a, b;
    const VoiceFxSet fx = Only(VoiceFx::Static, 1.0f);
    float lastA = 0.0f, lastB = 0.0f;
    for (int k = 0; k < 1'000; ++k)
        lastA = ApplyVoiceFx(a, 0.2f, fx);
    EXPECT_EQ(std::rand(), expected);
    for (int k = 0; k < 1'000; ++k)
        lastB = ApplyVoiceFx(b, 0.2f, fx);
    EXPECT_EQ(lastA, lastB);
    ResetFxState(a);
    EXPECT_EQ(a.noiseSeed, 0u);
}

// [SECTION] Delay lines

TEST(VoiceFx, FlangerReadsBehindTheStartAndAcrossTheWrap) {
    // An impulse at the very first sample: taps behind index 0 wrap to the line's end (zeros)
    // and the copy shows about 145 samples later; the run crosses the 512-sample wrap many times.
    Signal in(48'000, 0.0f);
    in[0] = 1.0f;
    const Signal out = Process(in, Only(VoiceFx::Flanger, 1.0f));
    EXPECT_FLOAT_EQ(out[0], 0.7f);
    const auto peak = std::max_element(out.begin() + 1, out.begin() + 400);
    EXPECT_NEAR(double(peak - out.begin()), 146.0, 2.0);
    EXPECT_GT(*peak, 0.2f);
    EXPECT_EQ(Rms(out, 1, 100), 0.0) << "nothing read from outside the written line";
}

TEST(VoiceFx, EchoKeepsItsLineWhenTheAmountChanges) {
    Signal in = Sine(1'000.0, 0.5f, 480);
    in.resize(kEchoLineFrames + 480, 0.0f);
    FxState s = FreshState(Only(VoiceFx::Echo, 1.0f));
    Signal out(in.size());
    for (std::size_t n = 0; n < in.size(); ++n)
        out[n] = ApplyVoiceFx(s, in[n], Only(VoiceFx::Echo, n < 1'000 ? 1.0f : 2.5f));
    for (std::size_t n = 0; n < 480; ++n)
        ASSERT_NEAR(out[kEchoLineFrames + n], 0.55f * in[n], 1e-6f);
    // A position left over from another length starts over instead of reading past the end.
    s.echoPosition = kEchoLineFrames + 5;
    EXPECT_EQ(ApplyVoiceFx(s, 0.0f, Only(VoiceFx::Echo, 1.0f)), 0.0f);
    EXPECT_EQ(s.echoPosition, 1u);
}

TEST(VoiceFx, ResetZeroesTheMemoryAndKeepsTheEchoLine) {
    VoiceFxSet all;
    all.amount.fill(2.0f);
    FxState s = FreshState(all);
    const float* line = s.echoLine.data();
    for (float v : Sine(440.0, 0.7f, 20'000))
        ApplyVoiceFx(s, v, all);
    ResetFxState(s);
    EXPECT_EQ(s.echoLine.data(), line);
    EXPECT_EQ(s.echoLine.size(), kEchoLineFrames);
    // After the reset the state behaves as a fresh one, sample for sample.
    const Signal in = Sine(440.0, 0.7f, 20'000);
    const Signal fresh = Process(in, all);
    for (std::size_t n = 0; n < in.size(); ++n)
        ASSERT_EQ(ApplyVoiceFx(s, in[n], all), fresh[n]) << n;
}

// [SECTION] Silence

bool NotSubnormal(float v) {
    return std::fpclassify(v) != FP_SUBNORMAL;
}

// Every memory that decays in silence (the Static noise low-pass holds while nothing is drawn).
std::vector<float> DecayingMemory(const FxState& s) {
    std::vector<float> m = {s.phoneHp1, s.phonePrev1, s.phoneHp2, s.phonePrev2,
                            s.phoneLp1, s.phoneLp2,   s.megaHp,   s.megaPrev,
                            s.megaLp,   s.underLp1,   s.underLp2, s.bassLp1,
                            s.bassLp2,  s.crushHeld,  s.gateEnv,  s.gateGain};
    m.insert(m.end(), s.flangerLine.begin(), s.flangerLine.end());
    m.insert(m.end(), s.echoLine.begin(), s.echoLine.end());
    return m;
}

class VoiceFxSilence : public testing::TestWithParam<float> {};

TEST_P(VoiceFxSilence, MemoriesReachExactZeroWithoutTurningSubnormal) {
    VoiceFxSet all;
    all.amount.fill(GetParam());
    FxState s = FreshState(all);
    for (float v : Sine(180.0, 1.0f, 48'000))
        ApplyVoiceFx(s, v, all);
    // The longest memory is the echo line at amount 3: 0.66 feedback every 0.3 s, so 1e-15
    // is reached after about 85 rounds; 150 rounds bound it.
    constexpr std::size_t kBound = 150 * kEchoLineFrames;
    std::size_t n = 0;
    bool zero = false;
    for (; n < kBound && !zero; ++n) {
        ApplyVoiceFx(s, 0.0f, all);
        if (n % 4'800 == 0) {
            const auto m = DecayingMemory(s);
            ASSERT_TRUE(std::all_of(m.begin(), m.end(), NotSubnormal)) << "after " << n;
            zero = std::all_of(m.begin(), m.end(), [](float v) { return v == 0.0f; });
        }
    }
    EXPECT_TRUE(zero) << "still decaying after " << n << " samples of silence";
    EXPECT_EQ(ApplyVoiceFx(s, 0.0f, all), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(AtOneAndThree, VoiceFxSilence, testing::Values(1.0f, 3.0f),
                         [](const auto& info) { return "amount" + std::to_string(info.index); });

} // namespace
} // namespace zuvio
