/*
 * Folds each frame's peak into a newest-first history at 24 ms steps, with the levels kept below
 * 1. It then maps the 40 bars symmetrically onto that history, so the newest level is in the
 * middle.
 */
#include "app/dj/dj_level_meter.h"

#include <algorithm>
#include <cmath>

namespace zuvio {

void DjLevelMeter::Update(float peak, double now) {
    if (!std::isfinite(peak)) peak = 0.0f;
    // After a pause of more than 0.48 s (page hidden, window stalled) the old picture goes.
    if (now > due + 0.48) {
        history.fill(0.0f);
        maximum = 0.0f;
        due = now;
    }
    maximum = std::max(maximum, peak);
    if (now >= due) {
        std::move_backward(history.begin(), history.end() - 1, history.end());
        // A peak of 0.5 gives 1 - e^-1.7 ≈ 0.82, and a very loud peak stays just under 1.
        history[0] = 1.0f - std::exp(-3.4f * maximum);
        maximum = 0.0f;
        // due moves by a fixed step rather than to now, so after a lag of up to 0.48 s the meter
        // takes one sample per frame until it catches up.
        due += 0.024;
    }
}

float DjLevelMeter::BarLevel(int bar) const {
    bar = std::clamp(bar, 0, kMeterBars - 1);
    // Bars 19 and 20 read history[0] (newest), while bars 0 and 39 read history[19] (oldest).
    return history[kMeterHistory - 1 - std::min(bar, kMeterBars - 1 - bar)];
}

float DjLevelMeter::BarHeight(int bar, float boxHeight) const {
    const float x = (float(bar) + 0.5f) / float(kMeterBars);
    // Middle bars get a shape near 1; the edge bars get about 0.054, so older levels look lower.
    const float shape = std::pow(1.0f - 2.0f * std::fabs(x - 0.5f), 1.5f) * 0.95f + 0.05f;
    return (boxHeight - 18.0f) * BarLevel(bar) * shape + 3.5f;
}

} // namespace zuvio
