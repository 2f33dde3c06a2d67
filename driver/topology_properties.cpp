/*
 * Implements the topology property handlers over a SimulatedMixer. Each getter first checks the
 * channel against the node's channel count and reads channel 0 for kAllChannels. Each setter first
 * normalises the value (volume rounded to a step, mute to 0 or 1), then stores it through
 * SetOnChannels on one channel or on every channel of the node. The volume basic-support reply is
 * written field by field into a stack buffer, and the part of it that fits the caller's buffer is
 * copied out. The jack descriptions are fixed values.
 */
#include "driver/topology_properties.h"

#include <cstring>

namespace zuvio {

namespace {

// kAllChannels passes whatever the node's size. With nodeChannels 1, channel 0 passes and channel
// 1 is InvalidParameter.
DriverStatus CheckChannel(uint32_t channel, uint32_t nodeChannels) {
    if (channel == kAllChannels || channel < nodeChannels) return DriverStatus::Success;
    return DriverStatus::InvalidParameter;
}

// A read addressed to all channels reports channel 0, so only a valid single channel or 0 ever
// reaches the mixer.
uint32_t ReadChannel(uint32_t channel) {
    return channel == kAllChannels ? 0 : channel;
}

// Stores a value on one channel, or on every channel of the node for kAllChannels.
template <typename Store>
DriverStatus SetOnChannels(uint32_t channel, uint32_t nodeChannels, Store store) {
    // The channel is checked before any store, so an invalid channel changes nothing in the mixer.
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
    // The step constant is signed. It is cast here because the stepping delta is unsigned.
    return {static_cast<uint32_t>(kVolumeStep), kVolumeMinimum, kVolumeMaximum};
}

DriverStatus VolumeBasicSupportReply(uint32_t channels, void* value, uint32_t valueSize,
                                     uint32_t* bytesReturned) {
    constexpr uint32_t kAccess = 0x1 | 0x2 | 0x200; // KSPROPERTY_TYPE_GET | SET | BASICSUPPORT
    // Size of the full reply, computed before the buffer checks so a size query can report it. One
    // channel needs 40 + 16 + 16 = 72 bytes and two channels need 88.
    const uint32_t whole =
        kPropertyDescriptionBytes + kMembersHeaderBytes + channels * kSteppingLongBytes;
    *bytesReturned = 0;
    if (valueSize == 0) {
        *bytesReturned = whole;
        return DriverStatus::BufferOverflow;
    }
    if (value == nullptr || valueSize < sizeof(uint32_t)) return DriverStatus::BufferTooSmall;
    // The buffer has room for at most two channels (88 bytes). A larger channel count makes whole
    // exceed it and fails before anything is written.
    uint8_t out[kPropertyDescriptionBytes + kMembersHeaderBytes + 2 * kSteppingLongBytes] = {};
    if (whole > sizeof(out)) return DriverStatus::InvalidParameter;
    uint32_t at = 0;
    // put appends one 32-bit value in host byte order and advances at. The calls below fill
    // exactly whole bytes, in the kernel-streaming field order.
    auto put = [&](uint32_t v) {
        std::memcpy(out + at, &v, 4);
        at += 4;
    };
    put(kAccess);
    put(whole);              // DescriptionSize
    put(0x97E99BA0);         // KSPROPTYPESETID_General
    put(0x11CFBDEA);         // (Data2, Data3)
    put(0xDB28D6A5);         // (Data4[0..3]: A5 D6 28 DB)
    put(0x0000C104);         // (Data4[4..7]: 04 C1 00 00)
    put(3);                  // VT_I4
    put(0);                  // Flags
    put(1);                  // MembersListCount
    put(0);                  // Reserved
    put(2);                  // KSPROPERTY_MEMBER_STEPPEDRANGES
    put(kSteppingLongBytes); // MembersSize
    put(channels);           // MembersCount
    put(2);                  // KSPROPERTY_MEMBER_FLAG_BASICSUPPORT_MULTICHANNEL
    const VolumeSteppingRange range = VolumeBasicSupport();
    for (uint32_t c = 0; c < channels; ++c) {
        put(range.steppingDelta);
        // The reserved field of each stepping entry, which sits between the delta and the signed
        // bounds.
        put(0);
        put(static_cast<uint32_t>(range.minimum));
        put(static_cast<uint32_t>(range.maximum));
    }
    // Picks the largest complete piece that fits. With one channel, 72 bytes or more get all 72,
    // 40 to 71 get the 40-byte description, and 4 to 39 get the first four bytes, the access
    // flags.
    const uint32_t bytes = valueSize >= whole                       ? whole
                           : valueSize >= kPropertyDescriptionBytes ? kPropertyDescriptionBytes
                                                                    : uint32_t{sizeof(uint32_t)};
    std::memcpy(value, out, bytes);
    *bytesReturned = bytes;
    return DriverStatus::Success;
}

int32_t RoundVolume(int32_t value) {
    if (value <= kVolumeMinimum) return kVolumeMinimum;
    if (value >= kVolumeMaximum) return kVolumeMaximum;
    // Computed in 64 bits. Values at or past either end were clamped above, so the offset here is
    // positive.
    const int64_t offset = int64_t{value} - kVolumeMinimum; // > 0
    int64_t steps = offset / kVolumeStep;
    // Rounds up only past the half step. With value = minimum + 0x4000 (exactly half) the
    // remainder 16384 is not greater than 16384, so the result stays at minimum. With minimum +
    // 0x4001 it becomes minimum + 0x8000.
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
    // Rounded before the channel check. A rejected channel still stores nothing.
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
    // Any non-zero value is stored as 1, so reads return only 0 or 1.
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
    // Fixed answer, reported as connected every time it is asked.
    return {0x3, 0xB3C98C, 0, 2, 0, 1, true};
}

JackDescription MicrophoneJack() {
    return {0x4, 0xB3C98C, 11, 1, 0, 0, true};
}

} // namespace zuvio
