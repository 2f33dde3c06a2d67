#pragma once
// Arithmetic written once for one voice (float) and for four or eight voices side by side (a
// GCC vector of floats): the effect chain is a template over them, so a group of voices gets
// exactly the samples each voice would get alone. Everything here is element-wise IEEE
// arithmetic, selects and bit operations, never a library call, so both forms round alike.
// The file that includes it must not contract a·b + c into fused multiply-adds.

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zuvio::fx {

// Four voices fit the baseline x86-64 vector registers, eight fit AVX2's.
using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));
using U4 = uint32_t __attribute__((vector_size(16)));
using F8 = float __attribute__((vector_size(32)));
using I8 = int32_t __attribute__((vector_size(32)));
using U8 = uint32_t __attribute__((vector_size(32)));

template <typename T>
concept LaneVector = std::is_same_v<T, F4> || std::is_same_v<T, I4> || std::is_same_v<T, U4> ||
    std::is_same_v<T, F8> || std::is_same_v<T, I8> || std::is_same_v<T, U8>;

// The companion types of a lane type: its mask (a comparison's result), int and unsigned.
template <typename V> struct LaneTypes;
template <> struct LaneTypes<float> {
    using Mask = bool;
    using Int = int32_t;
    using Uint = uint32_t;
    static constexpr int kWidth = 1;
};
template <> struct LaneTypes<F4> {
    using Mask = I4;
    using Int = I4;
    using Uint = U4;
    static constexpr int kWidth = 4;
};
template <> struct LaneTypes<F8> {
    using Mask = I8;
    using Int = I8;
    using Uint = U8;
    static constexpr int kWidth = 8;
};
// The float lane type of an int or unsigned one.
template <typename T> struct FloatOf;
template <> struct FloatOf<int32_t> { using Type = float; };
template <> struct FloatOf<uint32_t> { using Type = float; };
template <> struct FloatOf<I4> { using Type = F4; };
template <> struct FloatOf<U4> { using Type = F4; };
template <> struct FloatOf<I8> { using Type = F8; };
template <> struct FloatOf<U8> { using Type = F8; };

// [SECTION] Lanes

inline float Lane(float v, int) {
    return v;
}
inline int32_t Lane(int32_t v, int) {
    return v;
}
inline uint32_t Lane(uint32_t v, int) {
    return v;
}
template <LaneVector V> auto Lane(const V& v, int l) {
    return v[l];
}
template <typename T> void SetLane(T& v, int, T x) {
    v = x;
}
template <LaneVector V, typename T> void SetLane(V& v, int l, T x) {
    v[l] = x;
}
inline bool On(bool m, int) {
    return m;
}
template <LaneVector M> bool On(const M& m, int l) {
    return m[l] != 0;
}

// [SECTION] Selects and bits

// The mask of every lane: selects nothing, for code that runs in all lanes at once.
struct AllOn {};
template <typename T> T Select(AllOn, T a, T) {
    return a;
}
template <typename M> M And(AllOn, M m) {
    return m;
}
inline bool On(AllOn, int) {
    return true;
}

template <typename T> T Select(bool m, T a, T b) {
    return m ? a : b;
}
template <LaneVector M, LaneVector V> V Select(const M& m, const V& a, const V& b) {
    return m ? a : b;
}
inline bool And(bool a, bool b) {
    return a && b;
}
template <LaneVector M> M And(const M& a, const M& b) {
    return a & b;
}
// 1.0 where the mask is set, else 0.0.
inline float OneIf(bool m) {
    return m ? 1.0f : 0.0f;
}
template <LaneVector M> auto OneIf(const M& m) {
    using F = typename FloatOf<M>::Type;
    return m ? F{} + 1.0f : F{};
}

inline uint32_t Bits(float v) {
    return std::bit_cast<uint32_t>(v);
}
template <LaneVector V> auto Bits(const V& v) {
    return std::bit_cast<typename LaneTypes<V>::Uint>(v);
}
inline float FromBits(uint32_t b) {
    return std::bit_cast<float>(b);
}
template <LaneVector U> auto FromBits(const U& b) {
    return std::bit_cast<typename FloatOf<U>::Type>(b);
}
// Truncating float → int and back.
inline int32_t ToInt(float v) {
    return int32_t(v);
}
template <LaneVector V> auto ToInt(const V& v) {
    return __builtin_convertvector(v, typename LaneTypes<V>::Int);
}
inline float ToFloat(int32_t v) {
    return float(v);
}
template <LaneVector I> auto ToFloat(const I& v) {
    return __builtin_convertvector(v, typename FloatOf<I>::Type);
}
inline int32_t AsInt(uint32_t v) {
    return int32_t(v);
}
template <LaneVector U> auto AsInt(const U& v) {
    return std::bit_cast<typename LaneTypes<typename FloatOf<U>::Type>::Int>(v);
}
inline uint32_t AsUint(int32_t v) {
    return uint32_t(v);
}
template <LaneVector I> auto AsUint(const I& v) {
    return std::bit_cast<typename LaneTypes<typename FloatOf<I>::Type>::Uint>(v);
}

// [SECTION] Arithmetic

// The standard library's definitions, as selects: min(a, b) is b only when b < a.
template <typename V> V Min(V a, V b) {
    return Select(b < a, b, a);
}
template <typename V> V Max(V a, V b) {
    return Select(a < b, b, a);
}
template <typename V> V Clamp(V v, float limit) {
    const V lo = V{} - limit, hi = V{} + limit;
    return Select(v < lo, lo, Select(hi < v, hi, v));
}
template <typename V> V Abs(V v) {
    return FromBits(Bits(v) & 0x7FFF'FFFFu);
}
template <typename V> V CopySign(V magnitude, V sign) {
    return FromBits((Bits(magnitude) & 0x7FFF'FFFFu) | (Bits(sign) & 0x8000'0000u));
}
// floor for |v| < 2^31: truncate, then step down where truncation went up.
template <typename V> V Floor(V v) {
    const V t = ToFloat(ToInt(v));
    return t - OneIf(v < t);
}

// sin of an LFO phase in [0, 2π] (a little past is fine): an odd polynomial of degree 11 after
// folding into [−π/2, π/2], within 1e-6 of the library's sinf at a fraction of its cost.
template <typename V> V PhaseSin(V phase) {
    constexpr float kPi = 3.14159265f, kHalfPi = 1.57079633f;
    V x = phase - kPi; // sin(phase) = −sin(phase − π)
    x = Select(x > kHalfPi, kPi - x, x);
    x = Select(x < -kHalfPi, -kPi - x, x);
    const V x2 = x * x;
    const V p =
        x *
        (1.0f + x2 * (-1.0f / 6 +
                      x2 * (1.0f / 120 +
                            x2 * (-1.0f / 5040 + x2 * (1.0f / 362880 + x2 * (-1.0f / 39916800))))));
    return -p;
}

// 2^y for |y| ≤ 126: a degree-7 polynomial of 2^f on f in [−0.5, 0.5] (below float's
// resolution) scaled by the exponent bits.
template <typename V> V Exp2(V y) {
    y = Select(y < -126.0f, V{} - 126.0f, Select(126.0f < y, V{} + 126.0f, y));
    // Rounded by truncating a positive value.
    const auto whole = ToInt(y + 126.5f) - 126;
    const V t = (y - ToFloat(whole)) * 0.69314718f; // f·ln 2
    const V p =
        1.0f +
        t * (1.0f +
             t * (1.0f / 2 +
                  t * (1.0f / 6 +
                       t * (1.0f / 24 + t * (1.0f / 120 + t * (1.0f / 720 + t * (1.0f / 5040)))))));
    return p * FromBits(AsUint(whole + 127) << 23);
}

// log2 of a positive normal float: exponent bits plus 2·atanh(s)/ln 2 of the mantissa folded
// into [√½, √2), where |s| ≤ 0.172 and five terms are below float's resolution.
template <typename V> V Log2(V v) {
    const auto bits = Bits(v);
    auto exponent = AsInt((bits >> 23) & 0xFFu) - 127;
    V m = FromBits((bits & 0x007F'FFFFu) | 0x3F80'0000u); // 1 .. 2
    const auto fold = m > 1.41421356f;
    m = Select(fold, m * 0.5f, m);
    exponent = exponent + Select(fold, decltype(exponent){} + 1, decltype(exponent){});
    const V s = (m - 1.0f) / (m + 1.0f);
    const V s2 = s * s;
    const V atanh = s * (1.0f + s2 * (1.0f / 3 + s2 * (1.0f / 5 + s2 * (1.0f / 7 + s2 / 9))));
    return ToFloat(exponent) + 2.0f * 1.44269504f * atanh;
}

// tanh from e^2x, within about 1e-7 of the library's; saturated beyond 9, where tanh is 1 to
// float precision. Small arguments take the series, where e^2x − 1 would cancel.
template <typename V> V Tanh(V x) {
    const V e = Exp2(2.0f * 1.44269504f * Clamp(x, 9.0f));
    V t = (e - 1.0f) / (e + 1.0f);
    t = Select(Abs(x) < 0.004f, x - x * x * x * (1.0f / 3), t);
    t = Select(x > 9.0f, V{} + 1.0f, t);
    return Select(x < -9.0f, V{} - 1.0f, t);
}

} // namespace zuvio::fx
