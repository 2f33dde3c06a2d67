// Property handlers of the topology filters: the microphone's volume, mute,
// peak meter and CPU-resources nodes over SimulatedMixer, and the jack
// descriptions of both endpoints. None of them changes the captured audio.
#pragma once

#include <cstdint>

#include "driver/driver_status.h"
#include "driver/simulated_mixer.h"

namespace zuvio {

constexpr int32_t kVolumeMinimum = static_cast<int32_t>(0xFFA00000u); // -96 dB, 16.16 dB
constexpr int32_t kVolumeMaximum = 0;                                 // 0 dB
constexpr int32_t kVolumeStep = 0x8000;                               // 0.5 dB
constexpr uint32_t kAllChannels = 0xFFFFFFFFu;
constexpr uint32_t kMicNodeChannels = 1;
constexpr int32_t kPeakGranularity = 4096;

struct VolumeSteppingRange {
    uint32_t steppingDelta;
    int32_t minimum;
    int32_t maximum;
};

// Basic support: one stepped range per channel.
VolumeSteppingRange VolumeBasicSupport();

// The volume node's basic-support answer as kernel streaming lays it out:
// KSPROPERTY_DESCRIPTION (40 bytes: get, set and basic support; a VT_I4 of the
// general type set; one members list), then KSPROPERTY_MEMBERSHEADER (stepped
// ranges, one per channel, multichannel flag) and one KSPROPERTY_STEPPING_LONG
// per channel. A value of 4 to 39 bytes gets the access flags only, one of
// 40 up to the whole the description alone; valueSize 0 asks the size
// (BufferOverflow), anything else short is BufferTooSmall.
constexpr uint32_t kPropertyDescriptionBytes = 40;
constexpr uint32_t kMembersHeaderBytes = 16;
constexpr uint32_t kSteppingLongBytes = 16;
DriverStatus VolumeBasicSupportReply(uint32_t channels, void* value, uint32_t valueSize,
                                     uint32_t* bytesReturned);

// Clamp to -96..0 dB and round to a 0.5 dB step; a value exactly halfway
// between two steps goes to the lower one.
int32_t RoundVolume(int32_t value);

// channel kAllChannels reads channel 0 and writes every channel of the node;
// a channel at or above nodeChannels is InvalidParameter.
DriverStatus GetVolume(const SimulatedMixer& mixer, uint32_t channel, uint32_t nodeChannels,
                       int32_t* value);
DriverStatus SetVolume(SimulatedMixer& mixer, uint32_t channel, uint32_t nodeChannels,
                       int32_t value);
DriverStatus GetMute(const SimulatedMixer& mixer, uint32_t channel, uint32_t nodeChannels,
                     int32_t* value);
DriverStatus SetMute(SimulatedMixer& mixer, uint32_t channel, uint32_t nodeChannels, int32_t value);
// The stored value rounded down to a multiple of 4096 (toward zero).
DriverStatus GetPeakMeter(const SimulatedMixer& mixer, uint32_t channel, uint32_t nodeChannels,
                          int32_t* value);
inline uint32_t GetCpuResources() {
    return 0;
}

struct JackDescription {
    uint32_t channelMapping;
    uint32_t color;
    uint32_t connectionType;
    uint32_t geometricLocation;
    uint32_t generalLocation;
    uint32_t portConnection;
    bool connected;
};

JackDescription SpeakerJack();
JackDescription MicrophoneJack();

} // namespace zuvio
