#include "driver/topology_properties.h"

namespace zuvio {

namespace {

DriverStatus CheckChannel(uint32_t channel, uint32_t nodeChannels) {
    if (channel == kAllChannels || channel < nodeChannels) return DriverStatus::Success;
    return DriverStatus::InvalidParameter;
}

uint32_t ReadChannel(uint32_t channel) {
    return channel == kAllChannels ? 0 : channel;
}

// Stores a value on one channel, or on every channel of the node for kAllChannels.
template <typename Store>
DriverStatus SetOnChannels(uint32_t channel, uint32_t nodeChannels, Store store) {
    const DriverStatus status = CheckChannel(channel, nodeChannels);
    if (!IsSuccess(status)) return status;
    if (channel == kAllChannels) {
        for (uint32_t c = 0; c < nodeChannels; ++c)
            store(c);
    } else {
        store(channel);
    }
    return DriverStatus::Success;
}

} // namespace

VolumeSteppingRange VolumeBasicSupport() {
    return {static_cast<uint32_t>(kVolumeStep), kVolumeMinimum, kVolumeMaximum};
}

int32_t RoundVolume(int32_t value) {
    if (value <= kVolumeMinimum) return kVolumeMinimum;
    if (value >= kVolumeMaximum) return kVolumeMaximum;
    const int64_t offset = int64_t{value} - kVolumeMinimum; // > 0
    int64_t steps = offset / kVolumeStep;
    if (offset % kVolumeStep > kVolumeStep / 2) ++steps;
    return static_cast<int32_t>(kVolumeMinimum + steps * kVolumeStep);
}

DriverStatus GetVolume(const SimulatedMixer& mixer, uint32_t channel, uint32_t nodeChannels,
                       int32_t* value) {
    const DriverStatus status = CheckChannel(channel, nodeChannels);
    if (IsSuccess(status)) *value = mixer.Volume(ReadChannel(channel));
    return status;
}

DriverStatus SetVolume(SimulatedMixer& mixer, uint32_t channel, uint32_t nodeChannels,
                       int32_t value) {
    const int32_t rounded = RoundVolume(value);
    return SetOnChannels(channel, nodeChannels, [&](uint32_t c) { mixer.SetVolume(c, rounded); });
}

DriverStatus GetMute(const SimulatedMixer& mixer, uint32_t channel, uint32_t nodeChannels,
                     int32_t* value) {
    const DriverStatus status = CheckChannel(channel, nodeChannels);
    if (IsSuccess(status)) *value = mixer.Mute(ReadChannel(channel));
    return status;
}

DriverStatus SetMute(SimulatedMixer& mixer, uint32_t channel, uint32_t nodeChannels,
                     int32_t value) {
    const int32_t stored = value != 0 ? 1 : 0;
    return SetOnChannels(channel, nodeChannels, [&](uint32_t c) { mixer.SetMute(c, stored); });
}

DriverStatus GetPeakMeter(const SimulatedMixer& mixer, uint32_t channel, uint32_t nodeChannels,
                          int32_t* value) {
    const DriverStatus status = CheckChannel(channel, nodeChannels);
    if (IsSuccess(status)) {
        *value = mixer.Peak(ReadChannel(channel)) / kPeakGranularity * kPeakGranularity;
    }
    return status;
}

JackDescription SpeakerJack() {
    return {0x3, 0xB3C98C, 0, 2, 0, 1, true};
}

JackDescription MicrophoneJack() {
    return {0x4, 0xB3C98C, 11, 1, 0, 0, true};
}

} // namespace zuvio
