#pragma once
// The mixer's "MIXER" level display: a 20-entry history of output levels sampled every 24 ms,
// drawn as 40 bars with the newest level in the middle and older ones moving out to both
// edges. UI thread only.

#include <array>

namespace zuvio {

inline constexpr int kMeterHistory = 20;
inline constexpr int kMeterBars = 40;

struct DjLevelMeter {
    std::array<float, kMeterHistory> history{}; // newest first
    float maximum = 0.0f;
    double due = 0.0; // UI clock, seconds

    // Once per frame: peak p (the louder of the two outputs) at UI time now (seconds).
    void Update(float peak, double now);
    // History entry bar i shows.
    float BarLevel(int bar) const;
    // Bar height in px for a box of that height (the bars rise from 7 px above its bottom).
    float BarHeight(int bar, float boxHeight) const;
};

} // namespace zuvio
