#include "driver/simulated_mixer.h"

namespace zuvio {

// Zeroes every channel's volume, mute and peak and all extra values, as the initializers do.
void SimulatedMixer::Reset() {
    for (uint32_t i = 0; i < kMixerChannels; ++i) {
        volume_[i] = 0;
        mute_[i] = 0;
        peak_[i] = 0;
    }
    for (uint32_t i = 0; i < kMixerExtraValues; ++i)
        extra_[i] = 0;
}

} // namespace zuvio
