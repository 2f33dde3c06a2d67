// The two endpoints of the cable device as static descriptions: a speaker
// ("TopologySpeaker" + "WaveSpeaker") and a microphone ("TopologyMicIn" +
// "WaveMicIn"), with their physical connections and interface properties.
#pragma once

#include <cstdint>

#include "driver/pin_tables.h"

namespace zuvio {

enum class DeviceKind : uint32_t { Speaker = 0, MicrophoneIn = 3 };

// direction 0: the topology pin feeds the wave pin; 1: the wave pin feeds the topology pin.
struct PhysicalConnection {
    uint32_t topologyPin;
    uint32_t wavePin;
    uint32_t direction;
};

struct GuidValue {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

struct PropertyKey {
    GuidValue fmtid;
    uint32_t pid;
};

constexpr uint32_t kPropertyTypeBinary = 0x00001003; // DEVPROP_TYPE_BINARY

struct DeviceInterfaceProperty {
    PropertyKey key;
    uint32_t type;
    uint32_t size;
    const void* value;
};

// DEVPKEY_KsAudio_PacketSize_Constraints payload (64 bytes).
struct PacketSizeModeConstraint {
    GuidValue mode;
    uint32_t samplesPerProcessingPacket;
    uint32_t hundredNsPerProcessingPacket;
};
struct PacketSizeConstraints {
    uint32_t minPacketPeriodHundredNs;
    uint32_t fileAlignment;
    uint32_t reserved;
    uint32_t modeCount;
    PacketSizeModeConstraint modes[2];
};
static_assert(sizeof(PacketSizeConstraints) == 64, "the property payload is 64 bytes");

struct EndpointPair {
    DeviceKind kind;
    const char16_t* topologyName;
    const char16_t* topologyTemplate; // always null here: nothing is copied
    const char16_t* waveName;
    const char16_t* waveTemplate;
    WaveFilterKind waveFilter;
    const DeviceInterfaceProperty* waveProperties;
    uint32_t wavePropertyCount;
    uint32_t maxChannels;
    const PhysicalConnection* connections;
    uint32_t connectionCount;
    uint32_t flags; // 1 = offload supported
    const char* const* modules;
    uint32_t moduleCount;
};

extern const EndpointPair kRenderPair;
extern const EndpointPair kCapturePair;
extern const PacketSizeConstraints kRenderPacketSizeConstraints;

} // namespace zuvio
