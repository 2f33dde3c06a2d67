/*
 * Builds the four KS filter descriptors from constant pin, node, connection and category tables,
 * and looks them up by FilterId or by name. Each descriptor pairs a table pointer with a count
 * taken from CountOf, so growing a table updates its count. The speaker wave filter has two
 * layouts chosen at compile time: with offload, its pins meet at an audio engine node; without it,
 * the single system pin connects straight to the bridge.
 */
#include "driver/filter_descriptors.h"

#include "driver/cable_build.h"
#include "driver/ks_guids.h"

namespace zuvio {

namespace {

// Gives an array's element count at compile time; it binds only to real arrays, so passing a
// pointer by mistake fails to compile.
template <typename T, uint32_t N> constexpr uint32_t CountOf(const T (&)[N]) {
    return N;
}

using ks::kCategoryAudio;

// [SECTION] WaveSpeaker: system, offload and loopback pins around the engine node

#if !defined(ZUVIO_CABLE_NO_OFFLOAD)
constexpr FilterPin kWaveSpeakerPins[] = {
    {0, PinFlow::In, PinCommunication::Sink, &kCategoryAudio, 6, PinKind::SystemRender},
    {1, PinFlow::In, PinCommunication::Sink, &kCategoryAudio, 3, PinKind::OffloadRender},
    {2, PinFlow::Out, PinCommunication::Sink, &ks::kNodeAudioLoopback, 1, PinKind::RenderLoopback},
    {3, PinFlow::Out, PinCommunication::Bridge, &ks::kNodeAnalogConnector, 0, PinKind::Bridge},
};
constexpr FilterNode kWaveSpeakerNodes[] = {{&ks::kNodeAudioEngine}};
// Entries whose node is kFilterPinEnd name a filter pin by its id: the system and offload render
// pins enter the engine node, and the engine's loopback and bridge outputs leave through pins 2
// and 3.
constexpr FilterConnection kWaveSpeakerConnections[] = {
    {kFilterPinEnd, 0, kSpeakerEngineNode, kEngineNodeHostIn},
    {kFilterPinEnd, 1, kSpeakerEngineNode, kEngineNodeOffloadIn},
    {kSpeakerEngineNode, kEngineNodeLoopbackOut, kFilterPinEnd, 2},
    {kSpeakerEngineNode, kEngineNodeBridgeOut, kFilterPinEnd, 3},
};
#else
// Bring-up build (cable_build.h): the system pin straight to the bridge.
constexpr FilterPin kWaveSpeakerPins[] = {
    {0, PinFlow::In, PinCommunication::Sink, &kCategoryAudio, 6, PinKind::SystemRender},
    {kSpeakerBridgePin, PinFlow::Out, PinCommunication::Bridge, &ks::kNodeAnalogConnector, 0,
     PinKind::Bridge},
};
// With no engine node, the one connection links two filter pins directly, and the descriptor below
// passes nullptr and 0 for nodes.
constexpr FilterConnection kWaveSpeakerConnections[] = {
    {kFilterPinEnd, 0, kFilterPinEnd, kSpeakerBridgePin},
};
#endif
const GuidValue* const kWaveRenderCategories[] = {&kCategoryAudio, &ks::kCategoryRender,
                                                  &ks::kCategoryRealtime};

// [SECTION] TopologySpeaker: the bridge straight to the speaker

constexpr FilterPin kTopologySpeakerPins[] = {
    {0, PinFlow::In, PinCommunication::Bridge, &ks::kNodeAnalogConnector, 0, PinKind::Bridge},
    {1, PinFlow::Out, PinCommunication::Bridge, &ks::kNodeSpeaker, 0, PinKind::Bridge},
};
// A single pass-through from bridge input pin 0 to speaker output pin 1, with no nodes in between.
constexpr FilterConnection kTopologySpeakerConnections[] = {{kFilterPinEnd, 0, kFilterPinEnd, 1}};
const GuidValue* const kTopologyCategories[] = {&kCategoryAudio, &ks::kCategoryTopology};

// [SECTION] WaveMicIn: the bridge through the ADC node to the capture pin

constexpr FilterPin kWaveMicInPins[] = {
    {0, PinFlow::In, PinCommunication::Bridge, &ks::kNodeAnalogConnector, 0, PinKind::Bridge},
    {1, PinFlow::Out, PinCommunication::Sink, &kCategoryAudio, 5, PinKind::SystemCapture},
};
constexpr FilterNode kWaveMicInNodes[] = {{&ks::kNodeAdc}};
// Bridge pin 0 enters the ADC node, and its output leaves through capture pin 1.
constexpr FilterConnection kWaveMicInConnections[] = {
    {kFilterPinEnd, 0, kMicAdcNode, kNodeInput},
    {kMicAdcNode, kNodeOutput, kFilterPinEnd, 1},
};
const GuidValue* const kWaveCaptureCategories[] = {&kCategoryAudio, &ks::kCategoryCapture,
                                                   &ks::kCategoryRealtime};

// [SECTION] TopologyMicIn: microphone, volume, mute, peak meter, bridge

constexpr FilterPin kTopologyMicInPins[] = {
    {0, PinFlow::In, PinCommunication::Bridge, &ks::kNodeMicrophone, 0, PinKind::Bridge},
    {1, PinFlow::Out, PinCommunication::Bridge, &ks::kNodeAnalogConnector, 0, PinKind::Bridge},
};
constexpr FilterNode kTopologyMicInNodes[] = {
    {&ks::kNodeVolume}, {&ks::kNodeMute}, {&ks::kNodePeakMeter}};
// The chain follows the node table order, volume then mute then peak meter, from microphone pin 0
// to bridge pin 1.
constexpr FilterConnection kTopologyMicInConnections[] = {
    {kFilterPinEnd, 0, kMicVolumeNode, kNodeInput},
    {kMicVolumeNode, kNodeOutput, kMicMuteNode, kNodeInput},
    {kMicMuteNode, kNodeOutput, kMicPeakMeterNode, kNodeInput},
    {kMicPeakMeterNode, kNodeOutput, kFilterPinEnd, 1},
};

// DescriptorOf reads this table at the FilterId's numeric value, so the entries must stay in
// FilterId order; each entry also records its own FilterId.
const FilterDescriptor kFilters[] = {
#if !defined(ZUVIO_CABLE_NO_OFFLOAD)
    {FilterId::WaveSpeaker, u"WaveSpeaker", kWaveSpeakerPins, CountOf(kWaveSpeakerPins),
     kWaveSpeakerNodes, CountOf(kWaveSpeakerNodes), kWaveSpeakerConnections,
     CountOf(kWaveSpeakerConnections), kWaveRenderCategories, CountOf(kWaveRenderCategories)},
#else
    {FilterId::WaveSpeaker, u"WaveSpeaker", kWaveSpeakerPins, CountOf(kWaveSpeakerPins), nullptr, 0,
     kWaveSpeakerConnections, CountOf(kWaveSpeakerConnections), kWaveRenderCategories,
     CountOf(kWaveRenderCategories)},
#endif
    {FilterId::TopologySpeaker, u"TopologySpeaker", kTopologySpeakerPins,
     CountOf(kTopologySpeakerPins), nullptr, 0, kTopologySpeakerConnections,
     CountOf(kTopologySpeakerConnections), kTopologyCategories, CountOf(kTopologyCategories)},
    {FilterId::WaveMicIn, u"WaveMicIn", kWaveMicInPins, CountOf(kWaveMicInPins), kWaveMicInNodes,
     CountOf(kWaveMicInNodes), kWaveMicInConnections, CountOf(kWaveMicInConnections),
     kWaveCaptureCategories, CountOf(kWaveCaptureCategories)},
    {FilterId::TopologyMicIn, u"TopologyMicIn", kTopologyMicInPins, CountOf(kTopologyMicInPins),
     kTopologyMicInNodes, CountOf(kTopologyMicInNodes), kTopologyMicInConnections,
     CountOf(kTopologyMicInConnections), kTopologyCategories, CountOf(kTopologyCategories)},
};

// Exact, case-sensitive comparison of two terminated strings. It is true only when both strings
// end at the same position, so "WaveMic" against "WaveMicIn" stops at the first string's
// terminator, which faces 'I', and gives false.
bool SameName(const char16_t* a, const char16_t* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

} // namespace

const FilterDescriptor& DescriptorOf(FilterId filter) {
    return kFilters[static_cast<uint32_t>(filter)];
}

// Linear search over the four descriptors; a null name, or one that matches no entry, gives
// nullptr.
const FilterDescriptor* FindFilterDescriptor(const char16_t* name) {
    if (name == nullptr) return nullptr;
    for (const FilterDescriptor& filter : kFilters) {
        if (SameName(filter.name, name)) return &filter;
    }
    return nullptr;
}

} // namespace zuvio
