/*
 * Static descriptions of the cable's two endpoints: a speaker pair with one packet-size property
 * and three module names, and a microphone pair with neither. Every pointer field sits next to a
 * count that has to match its array.
 */
#include "driver/endpoint_pairs.h"

#include "driver/cable_build.h"

namespace zuvio {

namespace {

constexpr GuidValue kModeDefault = {
    0xC18E2F7E, 0x933D, 0x4965, {0xB7, 0xD1, 0x1E, 0xEF, 0x22, 0x8D, 0x2A, 0xF3}};
constexpr GuidValue kModeMovie = {
    0xB26FEB0D, 0xEC94, 0x477C, {0x94, 0x94, 0xD1, 0xAB, 0x8E, 0x75, 0x3F, 0x6E}};
constexpr PropertyKey kPacketSizeConstraintsKey = {
    {0x9404F781, 0x7191, 0x409B, {0x8B, 0x0B, 0x80, 0xBF, 0x6E, 0xC2, 0x29, 0xAE}}, 2};

const DeviceInterfaceProperty kRenderWaveProperties[] = {
    {kPacketSizeConstraintsKey, kPropertyTypeBinary, sizeof(PacketSizeConstraints),
     &kRenderPacketSizeConstraints},
};

// Direction 1 means wave pin kSpeakerBridgePin feeds topology pin 0; the capture entry's direction
// 0 means topology pin 1 feeds wave pin 0.
constexpr PhysicalConnection kRenderConnections[] = {{0, kSpeakerBridgePin, 1}};
constexpr PhysicalConnection kCaptureConnections[] = {{1, 0, 0}};

const char* const kRenderModules[] = {
    "Generic system module",
    "Speaker endpoint, EQ effect module, Movie mode",
    "Speaker endpoint, EQ effect module, Default mode",
};

} // namespace

// Minimum packet period 20000 × 100 ns = 2 ms; modeCount 2 covers both entries: 128 samples per
// packet in Default mode and 1024 in Movie.
const PacketSizeConstraints kRenderPacketSizeConstraints = {
    20000, 0, 0, 2, {{kModeDefault, 128, 0}, {kModeMovie, 1024, 0}}};

const EndpointPair kRenderPair = {
    DeviceKind::Speaker,
    u"TopologySpeaker",
    nullptr,
    u"WaveSpeaker",
    nullptr,
    WaveFilterKind::Speaker,
    kRenderWaveProperties,
    1,
    2,
    kRenderConnections,
    1,
    kCableOffload ? 1u : 0u, // offload supported
    kRenderModules,
    3,
};

const EndpointPair kCapturePair = {
    DeviceKind::MicrophoneIn,
    u"TopologyMicIn",
    nullptr,
    u"WaveMicIn",
    nullptr,
    WaveFilterKind::MicIn,
    nullptr,
    0,
    1,
    kCaptureConnections,
    1,
    0,
    nullptr,
    0,
};

} // namespace zuvio
