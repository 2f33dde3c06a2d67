// Conversions between the performance counter and 100-ns units.
//
// Both directions divide exactly with a remainder instead of scaling by a
// truncated ratio, so a counter frequency that is not 10 MHz neither drifts
// nor jumps, and no intermediate product can overflow 64 bits.
#pragma once

#include <cstdint>

namespace zuvio {

constexpr uint64_t kHundredNsPerSecond = 10'000'000;

// counter ticks -> 100-ns units. frequency must be non-zero.
inline uint64_t CounterTo100ns(uint64_t counter, uint64_t frequency) {
    const uint64_t whole = counter / frequency;
    const uint64_t rest = counter % frequency; // < frequency, so rest * 1e7 fits for any real clock
    return whole * kHundredNsPerSecond + rest * kHundredNsPerSecond / frequency;
}

// 100-ns units -> counter ticks (rounded down).
inline uint64_t HundredNsToCounter(uint64_t time, uint64_t frequency) {
    const uint64_t whole = time / kHundredNsPerSecond;
    const uint64_t rest = time % kHundredNsPerSecond;
    return whole * frequency + rest * frequency / kHundredNsPerSecond;
}

} // namespace zuvio
