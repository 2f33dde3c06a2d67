// The twelve voice effects, run in a fixed order: Crush, Bass, Robot, Phone, Megaphone,
// Underwater, Static, Distort, Tremolo, Flanger, Echo, Gate; the result is clamped to ±1.
// Amounts above 1 make an effect stronger rather than wetter (w = min(a, 1) is the mix,
// e = max(a − 1, 0) the extra intensity).
//
// The chain is written once over a lane type: a float runs one voice, a vector runs four or
// eight voices side by side (each with its own amounts and memory) for the voice loop. Both are
// the same element-wise operations, so a voice gets the same samples either way.
//
// Index
// [SECTION] Lanes of memory
// [SECTION] Effects
// [SECTION] Chain
// [SECTION] Entry points

#include "app/audio/voice_fx.h"

#include "app/audio/fx_lanes.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zuvio {

using namespace fx;

namespace {

constexpr float kSampleRate = 48'000.0f;
constexpr float kTwoPi = 6.2831855f;
// Memories that decay in silence are set to exact zero below this (about −300 dB), long before
// they turn subnormal, so silence costs no more than sound even without flush-to-zero.
constexpr float kFlushBelow = 1e-15f;
constexpr uint32_t kFlangerMask = kFlangerLineFrames - 1;
constexpr int kCrush = int(VoiceFx::Crush), kEcho = int(VoiceFx::Echo);

// [SECTION] Lanes of memory

// The effect memory of one, four or eight voices, copied out of their FxStates for a run and back
// after it (delay lines stay where they are). Lane l belongs to state[l]; a null state is an
// empty lane whose every effect is off.
template <typename V> struct Voices {
    using Types = LaneTypes<V>;
    static constexpr int kWidth = Types::kWidth;
    std::array<FxState*, kWidth> state{};
    V phoneHp1{}, phonePrev1{}, phoneHp2{}, phonePrev2{}, phoneLp1{}, phoneLp2{};
    V megaHp{}, megaPrev{}, megaLp{}, megaPhase{};
    V staticLp{};
    typename Types::Uint noiseSeed{};
    V underLp1{}, underLp2{}, bassLp1{}, bassLp2{};
    typename Types::Int crushHold{};
    V crushHeld{};
    V robotPhase{}, tremoloPhase{}, flangerPhase{}, gateEnv{}, gateGain{};
    std::array<uint32_t, kWidth> flangerIndex{}, echoPosition{}, echoLength{};
    // Derived from the Crush amount once per run: its levels and its hold length.
    V crushLevels{};
    typename Types::Int crushReset{};
};

template <typename V>
constexpr std::pair<float FxState::*, V Voices<V>::*> kFloatFields[] = {
    {&FxState::phoneHp1, &Voices<V>::phoneHp1},
    {&FxState::phonePrev1, &Voices<V>::phonePrev1},
    {&FxState::phoneHp2, &Voices<V>::phoneHp2},
    {&FxState::phonePrev2, &Voices<V>::phonePrev2},
    {&FxState::phoneLp1, &Voices<V>::phoneLp1},
    {&FxState::phoneLp2, &Voices<V>::phoneLp2},
    {&FxState::megaHp, &Voices<V>::megaHp},
    {&FxState::megaPrev, &Voices<V>::megaPrev},
    {&FxState::megaLp, &Voices<V>::megaLp},
    {&FxState::megaPhase, &Voices<V>::megaPhase},
    {&FxState::staticLp, &Voices<V>::staticLp},
    {&FxState::underLp1, &Voices<V>::underLp1},
    {&FxState::underLp2, &Voices<V>::underLp2},
    {&FxState::bassLp1, &Voices<V>::bassLp1},
    {&FxState::bassLp2, &Voices<V>::bassLp2},
    {&FxState::crushHeld, &Voices<V>::crushHeld},
    {&FxState::robotPhase, &Voices<V>::robotPhase},
    {&FxState::tremoloPhase, &Voices<V>::tremoloPhase},
    {&FxState::flangerPhase, &Voices<V>::flangerPhase},
    {&FxState::gateEnv, &Voices<V>::gateEnv},
    {&FxState::gateGain, &Voices<V>::gateGain},
};

// One effect's amount in every lane: a (capped at 3), w = min(a, 1), e = max(a − 1, 0), and
// which lanes run it.
template <typename V> struct Amount {
    V a{}, w{}, e{};
    typename LaneTypes<V>::Mask on{};
    bool any = false, all = true;
};

// An amount, or 0 when off (not a number or not above the threshold). Values past 3 (only a
// caller bypassing the setter can pass them) act as 3, so feedback never exceeds its design.
float Level(const VoiceFxSet& fx, int which) {
    const float a = fx.amount[std::size_t(which)];
    return a > kFxActive ? std::min(a, 3.0f) : 0.0f;
}

template <typename V> V Flush(V v) {
    return Select(Abs(v) < kFlushBelow, V{}, v);
}

// An LFO phase advanced by `step`; `inclusive` wraps when it reaches 2π, otherwise when it
// exceeds it.
template <typename V> V Advance(V phase, V step, bool inclusive) {
    phase = phase + step;
    return Select(inclusive ? phase >= kTwoPi : phase > kTwoPi, phase - kTwoPi, phase);
}

template <typename V> V FromLanes(const float* values) {
    V v{};
    for (int l = 0; l < LaneTypes<V>::kWidth; ++l)
        SetLane(v, l, values[l]);
    return v;
}

// [SECTION] Effects
// Each takes the lanes' memory, one sample per lane, the amounts and the mask of lanes that
// run it; lanes outside the mask keep their memory and their sample.

template <typename V, typename M> V Crush(Voices<V>& s, V x, const Amount<V>& p, M on) {
    const auto resample = s.crushHold <= 0;
    const V d = Clamp(x * (1.15f + 0.12f * p.a), 1.0f);
    s.crushHeld =
        Select(And(on, resample), Floor(s.crushLevels * d + 0.5f) / s.crushLevels, s.crushHeld);
    s.crushHold = Select(on, Select(resample, s.crushReset, s.crushHold - 1), s.crushHold);
    return Select(on, Clamp((1.0f - p.w) * x + p.w * s.crushHeld, 1.0f), x);
}

template <typename V, typename M> V Bass(Voices<V>& s, V x, const Amount<V>& p, M on) {
    const V lp1 = Flush(s.bassLp1 + (x - s.bassLp1) * 0.0195f);
    const V lp2 = Flush(s.bassLp2 + (lp1 - s.bassLp2) * 0.0195f);
    s.bassLp1 = Select(on, lp1, s.bassLp1);
    s.bassLp2 = Select(on, lp2, s.bassLp2);
    return Select(on, Tanh(x + lp2 * 6.6f * p.a), x);
}

template <typename V, typename M> V Robot(Voices<V>& s, V x, const Amount<V>& p, M on) {
    s.robotPhase =
        Select(on, Advance(s.robotPhase, (70.0f + 55.0f * p.e) * kTwoPi / kSampleRate, false),
               s.robotPhase);
    const V r = Clamp(PhaseSin(s.robotPhase) * x * 1.7f, 1.0f);
    return Select(on, p.w * r + (1.0f - p.w) * x, x);
}

template <typename V, typename M> V Phone(Voices<V>& s, V x, const Amount<V>& p, M on) {
    const V hp1 = Flush(0.82f * (x + s.phoneHp1 - s.phonePrev1));
    const V hp2 = Flush(0.82f * (hp1 + s.phoneHp2 - s.phonePrev2));
    const V lp1 = Flush(s.phoneLp1 + (hp2 - s.phoneLp1) * 0.28f);
    const V lp2 = Flush(s.phoneLp2 + (lp1 - s.phoneLp2) * 0.28f);
    s.phonePrev1 = Select(on, x, s.phonePrev1);
    s.phonePrev2 = Select(on, hp1, s.phonePrev2);
    s.phoneHp1 = Select(on, hp1, s.phoneHp1);
    s.phoneHp2 = Select(on, hp2, s.phoneHp2);
    s.phoneLp1 = Select(on, lp1, s.phoneLp1);
    s.phoneLp2 = Select(on, lp2, s.phoneLp2);
    const V o = 7.5f * lp2 * Max(p.a, V{} + 1.0f);
    // One tanh with the side's drive and scale (the same values as two, at half the cost).
    const auto positive = o > 0.0f;
    const V t = Tanh(Select(positive, V{} + 1.4f, V{} + 0.9f) * o);
    const V sat = Clamp(0.95f * Select(positive, t, 0.85f * t), 0.9f);
    return Select(on, p.w * sat + (1.0f - p.w) * x, x);
}

template <typename V, typename M> V Megaphone(Voices<V>& s, V x, const Amount<V>& p, M on) {
    const V hp = Flush(0.78f * (x + s.megaHp - s.megaPrev));
    const V lp = Flush(s.megaLp + (hp - s.megaLp) * 0.35f);
    s.megaPrev = Select(on, x, s.megaPrev);
    s.megaHp = Select(on, hp, s.megaHp);
    s.megaLp = Select(on, lp, s.megaLp);
    s.megaPhase = Select(on, Advance(s.megaPhase, V{} + 0.00418879f, false), s.megaPhase); // 32 Hz
    const V v =
        Clamp((1.0f + 0.12f * PhaseSin(s.megaPhase)) * 9.0f * lp * Max(p.a, V{} + 1.0f), 0.55f);
    return Select(on, 1.65f * p.w * v + (1.0f - p.w) * x, x);
}

template <typename V, typename M> V Underwater(Voices<V>& s, V x, const Amount<V>& p, M on) {
    const V k = 0.036f / (1.0f + 0.5f * p.e);
    const V lp1 = Flush(s.underLp1 + (x - s.underLp1) * k);
    const V lp2 = Flush(s.underLp2 + (lp1 - s.underLp2) * k);
    s.underLp1 = Select(on, lp1, s.underLp1);
    s.underLp2 = Select(on, lp2, s.underLp2);
    return Select(on, p.w * Tanh(7.0f * lp2 * (1.0f + 0.25f * p.e)) + (1.0f - p.w) * x, x);
}

template <typename V, typename M> V Static(Voices<V>& s, V x, const Amount<V>& p, M on) {
    // Silence stays clean and draws no noise.
    const auto draw = And(on, Abs(x) > 0.003f);
    const V g = Max(p.a, V{} + 1.0f);
    const V c = Clamp(3.2f * g * x, 0.75f);
    // |c|^0.85 as exp2(0.85·log2|c|): powf's general path costs more than both together.
    const V mag = Abs(c);
    const V pw = CopySign(Select(mag > 1e-30f, Exp2(0.85f * Log2(mag)), V{}), c);
    const auto seed = s.noiseSeed * 1'103'515'245u + 12'345u; // as NextFxNoise
    const V n = ToFloat(AsInt((seed >> 16) & kFxNoiseMax)) * (2.0f / float(kFxNoiseMax)) - 1.0f;
    const V lp = s.staticLp + (n - s.staticLp) * 0.35f;
    s.noiseSeed = Select(draw, seed, s.noiseSeed);
    s.staticLp = Select(draw, lp, s.staticLp);
    const V level = Min(2.8f * Abs(x), V{} + 1.0f);
    // A select rather than a branch: the noise crosses 0.8 at random.
    const V crackle = 0.42f * n * level * g * OneIf(Abs(n) > 0.8f);
    return Select(draw, p.w * (0.75f * pw + 0.2f * lp * level * g + crackle) + (1.0f - p.w) * x, x);
}

template <typename V, typename M> V Distort(Voices<V>&, V x, const Amount<V>& p, M on) {
    const V d = Clamp((5.0f + 9.0f * p.e) * x, 1.0f);
    return Select(on, 0.75f * p.w * d + (1.0f - p.w) * x, x);
}

template <typename V, typename M> V Tremolo(Voices<V>& s, V x, const Amount<V>& p, M on) {
    s.tremoloPhase =
        Select(on, Advance(s.tremoloPhase, (5.0f + 4.0f * p.e) * kTwoPi / kSampleRate, true),
               s.tremoloPhase);
    return Select(on, x * (1.0f - p.w * (0.5f + 0.5f * PhaseSin(s.tremoloPhase))), x);
}

template <typename V, typename M> V Flanger(Voices<V>& s, V x, const Amount<V>& p, M on) {
    s.flangerPhase =
        Select(on, Advance(s.flangerPhase, (0.28f + 0.2f * p.e) * kTwoPi / kSampleRate, true),
               s.flangerPhase);
    const V delay = 145.0f + (112.0f + 5.0f * p.e) * PhaseSin(s.flangerPhase);
    const auto back = ToInt(delay); // 23..267 samples: truncation is the floor
    const V whole = ToFloat(back);
    V t1{}, t2{};
    for (int l = 0; l < Voices<V>::kWidth; ++l) {
        if (!On(on, l)) continue;
        // The line is a power of two long: unsigned wrap lands on the same slot.
        const std::array<float, kFlangerLineFrames>& line = s.state[l]->flangerLine;
        const uint32_t at = s.flangerIndex[l] - uint32_t(Lane(back, l));
        SetLane(t1, l, line[at & kFlangerMask]);
        SetLane(t2, l, line[(at - 1) & kFlangerMask]);
    }
    const V tap = t1 + (t2 - t1) * (delay - whole);
    const V fed = Flush(x + (0.22f + 0.1f * p.e) * tap * p.w);
    for (int l = 0; l < Voices<V>::kWidth; ++l) {
        if (!On(on, l)) continue;
        s.state[l]->flangerLine[s.flangerIndex[l]] = Lane(fed, l);
        s.flangerIndex[l] = (s.flangerIndex[l] + 1) & kFlangerMask;
    }
    return Select(on, (1.0f - 0.3f * p.w) * x + 0.5f * p.w * tap, x);
}

// Lanes without an echo line never run it (see Load).
template <typename V, typename M> V Echo(Voices<V>& s, V x, const Amount<V>& p, M on) {
    V old{};
    for (int l = 0; l < Voices<V>::kWidth; ++l)
        if (On(on, l)) SetLane(old, l, s.state[l]->echoLine[s.echoPosition[l]]);
    const V fed = Flush(x + (0.32f + 0.17f * p.e) * old);
    for (int l = 0; l < Voices<V>::kWidth; ++l) {
        if (!On(on, l)) continue;
        s.state[l]->echoLine[s.echoPosition[l]] = Lane(fed, l);
        if (++s.echoPosition[l] == s.echoLength[l]) s.echoPosition[l] = 0;
    }
    return Select(on, (1.0f - 0.25f * p.w) * x + 0.55f * p.w * old, x);
}

template <typename V, typename M> V Gate(Voices<V>& s, V x, const Amount<V>& p, M on) {
    const V level = Abs(x);
    const V env = Flush(s.gateEnv +
                        (level - s.gateEnv) * Select(level > s.gateEnv, V{} + 0.03f, V{} + 0.001f));
    const V open = OneIf(env >= 0.06f + 0.09f * p.e);
    const V gain = Flush(s.gateGain + (open - s.gateGain) *
                                          Select(open > s.gateGain, V{} + 0.04f, V{} + 0.004f));
    s.gateEnv = Select(on, env, s.gateEnv);
    s.gateGain = Select(on, gain, s.gateGain);
    return Select(on, x * (1.0f - p.w * (1.0f - gain)), x);
}

// [SECTION] Chain

// Frame n of a block whose frames are kStride samples apart.
template <typename V, std::size_t kStride> V LoadFrame(const float* x, uint32_t n) {
    V v;
    std::memcpy(&v, x + n * kStride, sizeof v);
    return v;
}
template <std::size_t kStride, typename V> void StoreFrame(float* x, uint32_t n, const V& v) {
    std::memcpy(x + n * kStride, &v, sizeof v);
}

// The lanes' amounts of every effect, from their sets; lanes without a state, and lanes
// without an echo line for Echo, are off.
template <typename V>
std::array<Amount<V>, kVoiceFxCount> Amounts(const Voices<V>& s, const VoiceFxSet* const* fx) {
    std::array<Amount<V>, kVoiceFxCount> amounts{};
    for (int which = 0; which < int(kVoiceFxCount); ++which) {
        float a[Voices<V>::kWidth] = {}, w[Voices<V>::kWidth] = {}, e[Voices<V>::kWidth] = {};
        Amount<V>& p = amounts[std::size_t(which)];
        for (int l = 0; l < Voices<V>::kWidth; ++l) {
            float level = s.state[l] ? Level(*fx[l], which) : 0.0f;
            if (which == kEcho && s.echoLength[l] == 0) level = 0.0f;
            a[l] = level;
            w[l] = std::min(level, 1.0f);
            e[l] = std::max(level - 1.0f, 0.0f);
            p.any |= level > 0.0f;
            p.all &= level > 0.0f;
        }
        p.a = FromLanes<V>(a);
        p.w = FromLanes<V>(w);
        p.e = FromLanes<V>(e);
        p.on = p.a > 0.0f;
    }
    return amounts;
}

template <typename V> void Load(Voices<V>& s, const VoiceFxSet* const* fx) {
    for (int l = 0; l < Voices<V>::kWidth; ++l) {
        const FxState* st = s.state[l];
        if (!st) continue;
        for (const auto& [from, to] : kFloatFields<V>)
            SetLane(s.*to, l, st->*from);
        SetLane(s.noiseSeed, l, st->noiseSeed);
        SetLane(s.crushHold, l, st->crushHold);
        s.flangerIndex[l] = uint32_t(st->flangerIndex & kFlangerMask);
        s.echoLength[l] = uint32_t(st->echoLine.size());
        // A position from a line of another length starts over rather than reading past the
        // end (only where echo runs: elsewhere it stays as it is).
        s.echoPosition[l] = uint32_t(st->echoPosition);
        if (st->echoPosition >= st->echoLine.size() && Level(*fx[l], kEcho) > 0.0f)
            s.echoPosition[l] = 0;
        const float a = Level(*fx[l], kCrush);
        SetLane(s.crushLevels, l, std::max(2.0f, std::exp2(5.0f - 0.45f * (a - 1.0f))));
        SetLane(s.crushReset, l, std::min(10 - int32_t(std::trunc(-4.5f * (a - 1.0f))), 160) - 1);
    }
}

template <typename V> void Store(const Voices<V>& s) {
    for (int l = 0; l < Voices<V>::kWidth; ++l) {
        FxState* st = s.state[l];
        if (!st) continue;
        for (const auto& [to, from] : kFloatFields<V>)
            st->*to = Lane(s.*from, l);
        st->noiseSeed = Lane(s.noiseSeed, l);
        st->crushHold = Lane(s.crushHold, l);
        st->flangerIndex = s.flangerIndex[l];
        st->echoPosition = s.echoPosition[l];
    }
}

// One effect over the block: without selects where every lane runs it. The samples never
// alias the memory (restrict), so the memory can stay in registers across the block.
template <std::size_t kStride, typename V, typename Effect>
void OverBlock(Voices<V>& s, float* __restrict x, uint32_t frames, const Amount<V>& p,
               Effect effect) {
    if (!p.any) return;
    if (p.all) {
        for (uint32_t n = 0; n < frames; ++n)
            StoreFrame<kStride>(x, n, effect(s, LoadFrame<V, kStride>(x, n), p, AllOn{}));
    } else {
        for (uint32_t n = 0; n < frames; ++n)
            StoreFrame<kStride>(x, n, effect(s, LoadFrame<V, kStride>(x, n), p, p.on));
    }
}

// Each effect depends only on its own memory and its input sequence, so running the block
// effect by effect gives the same samples as running the chain sample by sample. The block's
// frames are kStride samples apart: lane l of frame n is x[n · kStride + l].
template <std::size_t kStride, typename V>
void RunChain(Voices<V>& s, float* x, uint32_t frames, const VoiceFxSet* const* fx) {
    Load(s, fx);
    const auto p = Amounts(s, fx);
    const auto at = [&p](VoiceFx which) -> const Amount<V>& { return p[std::size_t(which)]; };
    // clang-format off
    OverBlock<kStride>(s, x, frames, at(VoiceFx::Crush), [](auto& m, V v, const auto& a, auto on) { return Crush(m, v, a, on); });
    OverBlock<kStride>(s, x, frames, at(VoiceFx::Bass), [](auto& m, V v, const auto& a, auto on) { return Bass(m, v, a, on); });
    OverBlock<kStride>(s, x, frames, at(VoiceFx::Robot), [](auto& m, V v, const auto& a, auto on) { return Robot(m, v, a, on); });
    OverBlock<kStride>(s, x, frames, at(VoiceFx::Phone), [](auto& m, V v, const auto& a, auto on) { return Phone(m, v, a, on); });
    OverBlock<kStride>(s, x, frames, at(VoiceFx::Megaphone), [](auto& m, V v, const auto& a, auto on) { return Megaphone(m, v, a, on); });
    OverBlock<kStride>(s, x, frames, at(VoiceFx::Underwater), [](auto& m, V v, const auto& a, auto on) { return Underwater(m, v, a, on); });
    OverBlock<kStride>(s, x, frames, at(VoiceFx::Static), [](auto& m, V v, const auto& a, auto on) { return Static(m, v, a, on); });
    OverBlock<kStride>(s, x, frames, at(VoiceFx::Distort), [](auto& m, V v, const auto& a, auto on) { return Distort(m, v, a, on); });
    OverBlock<kStride>(s, x, frames, at(VoiceFx::Tremolo), [](auto& m, V v, const auto& a, auto on) { return Tremolo(m, v, a, on); });
    OverBlock<kStride>(s, x, frames, at(VoiceFx::Flanger), [](auto& m, V v, const auto& a, auto on) { return Flanger(m, v, a, on); });
    OverBlock<kStride>(s, x, frames, at(VoiceFx::Echo), [](auto& m, V v, const auto& a, auto on) { return Echo(m, v, a, on); });
    OverBlock<kStride>(s, x, frames, at(VoiceFx::Gate), [](auto& m, V v, const auto& a, auto on) { return Gate(m, v, a, on); });
    // clang-format on
    Store(s);

    // Lanes with an effect on are clamped; a lane with all off passes unchanged.
    float any[Voices<V>::kWidth] = {};
    for (int l = 0; l < Voices<V>::kWidth; ++l)
        any[l] = s.state[l] && AnyVoiceFxOn(*fx[l]) ? 1.0f : 0.0f;
    const auto active = FromLanes<V>(any) > 0.0f;
    for (uint32_t n = 0; n < frames; ++n) {
        const V v = LoadFrame<V, kStride>(x, n);
        StoreFrame<kStride>(x, n, Select(active, Clamp(v, 1.0f), v));
    }
}

#if defined(__x86_64__)
// Eight voices in AVX2's registers, with everything the chain calls inlined so the vectors
// stay in registers of that width.
__attribute__((target("avx2"), flatten)) void
RunEightWide(FxState* const* states, const VoiceFxSet* const* fx, float* samples, uint32_t frames) {
    Voices<F8> s;
    std::copy(states, states + kFxLanes, s.state.begin());
    RunChain<kFxLanes>(s, samples, frames, fx);
}
#endif

// The baseline processor: two groups of four, a group without voices skipped.
__attribute__((flatten)) void RunFourWide(FxState* const* states, const VoiceFxSet* const* fx,
                                          float* samples, uint32_t frames) {
    for (uint32_t first = 0; first < kFxLanes; first += 4) {
        Voices<F4> s;
        std::copy(states + first, states + first + 4, s.state.begin());
        if (std::all_of(s.state.begin(), s.state.end(), [](FxState* st) { return !st; })) continue;
        RunChain<kFxLanes>(s, samples + first, frames, fx + first);
    }
}

// Read once at start-up, before any audio thread runs.
#if defined(__x86_64__)
const bool kHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

} // namespace

// [SECTION] Entry points

bool AnyVoiceFxOn(const VoiceFxSet& fx) {
    bool any = false;
    for (float a : fx.amount)
        any |= a > kFxActive; // a NaN compares false: off
    return any;
}

void ResetFxState(FxState& state) {
    // The line is parked while the rest is rebuilt, so its memory is never released here.
    std::vector<float> line;
    line.swap(state.echoLine);
    state = FxState{};
    state.echoLine.swap(line);
    std::fill(state.echoLine.begin(), state.echoLine.end(), 0.0f);
}

// audio thread, voice lock held
__attribute__((flatten)) void ApplyVoiceFxBlock(FxState& state, float* x, uint32_t frames,
                                                const VoiceFxSet& fx) {
    if (!AnyVoiceFxOn(fx)) return;
    Voices<float> s;
    s.state[0] = &state;
    const VoiceFxSet* sets[] = {&fx};
    RunChain<1>(s, x, frames, sets);
}

// audio thread, voice lock held
float ApplyVoiceFx(FxState& state, float x, const VoiceFxSet& fx) {
    ApplyVoiceFxBlock(state, &x, 1, fx);
    return x;
}

// audio thread, voice lock held
void ApplyVoiceFxLanes(FxState* const* states, const VoiceFxSet* const* fx, float* samples,
                       uint32_t frames, FxLaneWidth width) {
#if defined(__x86_64__)
    if (kHasAvx2 && width == FxLaneWidth::Widest) return RunEightWide(states, fx, samples, frames);
#endif
    (void)width;
    RunFourWide(states, fx, samples, frames);
}

} // namespace zuvio
