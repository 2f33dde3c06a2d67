// Plain storage behind the microphone topology's volume, mute and peak-meter
// properties. Nothing stored here reaches the audio path.
#pragma once

#include <cstdint>

namespace zuvio {

// Read and Write bound channels by this count. The topology handlers check the node's own, smaller
// count before calling them.
constexpr uint32_t kMixerChannels = 20;
constexpr uint32_t kMixerExtraValues = 4;

class SimulatedMixer {
  public:
    void Reset();

    // Out-of-range channels read 0 and ignore writes.
    int32_t Volume(uint32_t channel) const { return Read(volume_, channel); }
    int32_t Mute(uint32_t channel) const { return Read(mute_, channel); }
    int32_t Peak(uint32_t channel) const { return Read(peak_, channel); }
    void SetVolume(uint32_t channel, int32_t value) { Write(volume_, channel, value); }
    void SetMute(uint32_t channel, int32_t value) { Write(mute_, channel, value); }
    void SetPeak(uint32_t channel, int32_t value) { Write(peak_, channel, value); }

    // The extra values have their own bound because Read and Write take arrays of exactly
    // kMixerChannels entries.
    int32_t Extra(uint32_t index) const { return index < kMixerExtraValues ? extra_[index] : 0; }
    void SetExtra(uint32_t index, int32_t value) {
        if (index < kMixerExtraValues) extra_[index] = value;
    }

  private:
    // The array-reference parameter fixes the length at compile time, so only the three
    // per-channel arrays can be passed.
    static int32_t Read(const int32_t (&values)[kMixerChannels], uint32_t channel) {
        return channel < kMixerChannels ? values[channel] : 0;
    }
    static void Write(int32_t (&values)[kMixerChannels], uint32_t channel, int32_t value) {
        if (channel < kMixerChannels) values[channel] = value;
    }

    // All values start at 0, the same state Reset restores.
    int32_t volume_[kMixerChannels] = {};
    int32_t mute_[kMixerChannels] = {};
    int32_t peak_[kMixerChannels] = {};
    int32_t extra_[kMixerExtraValues] = {};
};

} // namespace zuvio
