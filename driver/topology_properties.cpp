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
    const DriverStatus status = CheckChannel(channel, nodeChannels);
    if (!IsSuccess(status)) return status;
    const int32_t rounded = RoundVolume(value);
    if (channel == kAllChannels) {
        for (uint32_t c = 0; c < nodeChannels; ++c)
            mixer.SetVolume(c, rounded);
    } else {
        mixer.SetVolume(channel, rounded);
    }
    return DriverStatus::Success;
}

DriverStatus GetMute(const SimulatedMixer& mixer, uint32_t channel, uint32_t nodeChannels,
                     int32_t* value) {
    const DriverStatus status = CheckChannel(channel, nodeChannels);
    if (IsSuccess(status)) *value = mixer.Mute(ReadChannel(channel));
    return status;
}

DriverStatus SetMute(SimulatedMixer& mixer, uint32_t channel, uint32_t nodeChannels,
                     int32_t value) {
    const DriverStatus status = CheckChannel(channel, nodeChannels);
    if (!IsSuccess(status)) return status;
    const int32_t stored = value != 0 ? 1 : 0;
    if (channel == kAllChannels) {
        for (uint32_t c = 0; c < nodeChannels; ++c)
            mixer.SetMute(c, stored);
    } else {
        mixer.SetMute(channel, stored);
    }
    return DriverStatus::Success;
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
