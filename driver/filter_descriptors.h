// The four filters of the cable device as constant tables: pins, nodes,
// internal connections and categories. The simulated host and the tests read
// them directly; the Windows glue turns them into PortCls filter descriptors.
#pragma once

#include <cstdint>

#include "driver/endpoint_pairs.h"
#include "driver/pin_tables.h"

namespace zuvio {

enum class PinFlow : uint8_t { In, Out };
// Streaming pins are sinks the audio engine connects to; bridge pins connect
// only to the other filter of the endpoint (physical connections).
enum class PinCommunication : uint8_t { Sink, Bridge };

struct FilterPin {
    uint32_t id;
    PinFlow flow;
    PinCommunication communication;
    const GuidValue* category;
    uint32_t maxInstances; // 0 for bridge pins
    PinKind kind;
};

struct FilterNode {
    const GuidValue* type;
};

// KSFILTER_NODE: the connection end is a filter pin, not a node.
constexpr uint32_t kFilterPinEnd = 0xFFFFFFFFu;
// Node pin numbers of single-input, single-output nodes (KSNODEPIN_STANDARD_*).
constexpr uint32_t kNodeOutput = 0;
constexpr uint32_t kNodeInput = 1;

struct FilterConnection {
    uint32_t fromNode;
    uint32_t fromPin;
    uint32_t toNode;
    uint32_t toPin;
};

enum class FilterId : uint8_t { WaveSpeaker, TopologySpeaker, WaveMicIn, TopologyMicIn };

struct FilterDescriptor {
    FilterId id;
    const char16_t* name;
    const FilterPin* pins;
    uint32_t pinCount;
    const FilterNode* nodes;
    uint32_t nodeCount;
    const FilterConnection* connections;
    uint32_t connectionCount;
    const GuidValue* const* categories;
    uint32_t categoryCount;
};

const FilterDescriptor& DescriptorOf(FilterId filter);
// nullptr for a name that is none of the four.
const FilterDescriptor* FindFilterDescriptor(const char16_t* name);

// Node ids of the filters that have nodes.
constexpr uint32_t kSpeakerEngineNode = 0;
constexpr uint32_t kMicAdcNode = 0;
constexpr uint32_t kMicVolumeNode = 0;
constexpr uint32_t kMicMuteNode = 1;
constexpr uint32_t kMicPeakMeterNode = 2;
// Pins of the audio-engine node: output 0 feeds the bridge, 1 and 2 take the
// system and offload streams, 3 feeds the loopback pin.
constexpr uint32_t kEngineNodeBridgeOut = 0;
constexpr uint32_t kEngineNodeHostIn = 1;
constexpr uint32_t kEngineNodeOffloadIn = 2;
constexpr uint32_t kEngineNodeLoopbackOut = 3;

} // namespace zuvio
