// PortCls filter descriptors built at driver entry from the core's constant
// tables (driver/filter_descriptors.h, driver/pin_tables.h), with the
// automation tables that route properties to the handlers.
#include "driver/windows/glue.h"

#include "driver/filter_properties.h"
#include "driver/pin_tables.h"
#include "driver/windows/property_sets.h"

namespace zuvio::win {

namespace {

// Shorthands for the PortCls item flags, which declare the verbs each item supports. For example,
// the posture and resource-group items below accept only SET requests.
constexpr ULONG kGet = PCPROPERTY_ITEM_FLAG_GET;
constexpr ULONG kSet = PCPROPERTY_ITEM_FLAG_SET;
constexpr ULONG kBasic = PCPROPERTY_ITEM_FLAG_BASICSUPPORT;

// [SECTION] Property items

const PCPROPERTY_ITEM kTopologySpeakerProperties[] = {
    {&kPropsetJack, kJackDescription, kGet, TopologyPropertyHandler},
    {&kPropsetJack, kJackDescription2, kGet, TopologyPropertyHandler},
    {&kPropsetAudioPosture, kPostureOrientation, kSet, TopologyPropertyHandler},
    {&kPropsetAudioResourceManagement, kResourceGroup, kSet, TopologyPropertyHandler},
};
// At filter level the microphone topology filter answers only the two jack descriptions. Its
// volume, mute and peak behaviour comes from the per-node tables that NodeAutomation attaches.
const PCPROPERTY_ITEM kTopologyMicProperties[] = {
    {&kPropsetJack, kJackDescription, kGet, TopologyPropertyHandler},
    {&kPropsetJack, kJackDescription2, kGet, TopologyPropertyHandler},
};
// Each mic node table pairs its audio property with CPU_RESOURCES, which TopologyPropertyHandler
// answers from GetCpuResources() and refuses to set. Only the volume item carries kBasic, which
// routes basic-support queries to VolumeBasicSupportReply.
const PCPROPERTY_ITEM kMicVolumeProperties[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, kGet | kSet | kBasic,
     TopologyPropertyHandler},
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_CPU_RESOURCES, kGet, TopologyPropertyHandler},
};
// Mute is read and written as one LONG per channel through the mixer.
const PCPROPERTY_ITEM kMicMuteProperties[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_MUTE, kGet | kSet, TopologyPropertyHandler},
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_CPU_RESOURCES, kGet, TopologyPropertyHandler},
};
// Peak meter is get-only. A SET that reaches the handler leaves its status at
// InvalidDeviceRequest.
const PCPROPERTY_ITEM kMicPeakProperties[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_PEAKMETER, kGet, TopologyPropertyHandler},
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_CPU_RESOURCES, kGet, TopologyPropertyHandler},
};
// The proposed data format is a filter property of both wave filters (its
// instance names the pin).
const PCPROPERTY_ITEM kWaveSpeakerProperties[] = {
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_PROPOSEDATAFORMAT, kGet | kSet, WaveFilterPropertyHandler},
    {&kPropsetAudioModule, kModuleDescriptors, kGet, WaveFilterPropertyHandler},
    {&kPropsetAudioModule, kModuleCommand, kGet | kSet, WaveFilterPropertyHandler},
    {&kPropsetAudioModule, kModuleNotificationDeviceId, kGet, WaveFilterPropertyHandler},
    {&kPropsetAudioEffectsDiscovery, kEffectsList, kGet, WaveFilterPropertyHandler},
};
// The capture wave filter shares the proposed-format item with the speaker and adds a component
// id. It has none of the audio-module or effects sets.
const PCPROPERTY_ITEM kWaveMicProperties[] = {
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_PROPOSEDATAFORMAT, kGet | kSet, WaveFilterPropertyHandler},
    {&KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID, kGet, WaveFilterPropertyHandler},
};
// Newer Windows asks the render loopback pin where it taps the mix.
const PCPROPERTY_ITEM kLoopbackPinProperties[] = {
    {&kPropsetAudioLoopback, kLoopbackTapPointCaps, kGet | kBasic, WaveFilterPropertyHandler},
};
// Engine properties, attached by NodeAutomation to every node of the WaveSpeaker filter, whatever
// its index. The standard peak meter is listed here too, so it goes to WaveFilterPropertyHandler
// rather than the topology handler.
const PCPROPERTY_ITEM kEngineNodeProperties[] = {
    {&kPropsetAudioEngine, kEngineLfxEnable, kGet | kSet, WaveFilterPropertyHandler},
    {&kPropsetAudioEngine, kEngineGfxEnable, kGet | kSet, WaveFilterPropertyHandler},
    {&kPropsetAudioEngine, kEngineMixFormat, kGet, WaveFilterPropertyHandler},
    {&kPropsetAudioEngine, kEngineDeviceFormat, kGet | kSet, WaveFilterPropertyHandler},
    {&kPropsetAudioEngine, kEngineSupportedDeviceFormats, kGet, WaveFilterPropertyHandler},
    {&kPropsetAudioEngine, kEngineDescriptor, kGet, WaveFilterPropertyHandler},
    {&kPropsetAudioEngine, kEngineBufferSizeRange, kGet, WaveFilterPropertyHandler},
    {&kPropsetAudioEngine, kEngineLoopbackProtection, kSet, WaveFilterPropertyHandler},
    {&kPropsetAudioEngine, kEngineVolumeLevel, kGet | kSet, WaveFilterPropertyHandler},
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_PEAKMETER, kGet, WaveFilterPropertyHandler},
};

// Builds a properties-only automation table: the item size, the item count and the items, with
// zero events and zero methods. The count comes from sizeof of the argument, so it must be an
// array, not a pointer. For example, kTopologyMicProperties gives a count of 2.
#define ZUVIO_AUTOMATION(name, items)                                                              \
    const PCAUTOMATION_TABLE name = {sizeof(PCPROPERTY_ITEM),                                      \
                                     sizeof(items) / sizeof(items[0]),                             \
                                     items,                                                        \
                                     0,                                                            \
                                     0,                                                            \
                                     nullptr,                                                      \
                                     0,                                                            \
                                     0,                                                            \
                                     nullptr,                                                      \
                                     0}

// One table per property array. The pin loop, NodeAutomation and FilterAutomation hand out their
// addresses.
ZUVIO_AUTOMATION(kTopologySpeakerAutomation, kTopologySpeakerProperties);
ZUVIO_AUTOMATION(kTopologyMicAutomation, kTopologyMicProperties);
ZUVIO_AUTOMATION(kMicVolumeAutomation, kMicVolumeProperties);
ZUVIO_AUTOMATION(kMicMuteAutomation, kMicMuteProperties);
ZUVIO_AUTOMATION(kMicPeakAutomation, kMicPeakProperties);
ZUVIO_AUTOMATION(kWaveSpeakerAutomation, kWaveSpeakerProperties);
ZUVIO_AUTOMATION(kWaveMicAutomation, kWaveMicProperties);
ZUVIO_AUTOMATION(kLoopbackPinAutomation, kLoopbackPinProperties);
ZUVIO_AUTOMATION(kEngineNodeAutomation, kEngineNodeProperties);

// [SECTION] Data ranges

constexpr uint32_t kMaxPins = 4;
// Capacities of the static arrays below; the build loops stop at them.
constexpr uint32_t kMaxNodes = 3;
// BuildFilterDescriptors casts 0..kFilters-1 to FilterId, so the enum's first four values must be
// the four filters handled by FilterAutomation.
constexpr uint32_t kFilters = 4;

// A single analog bridge range, shared through gBridgeRanges by every pin that is not a streaming
// sink.
KSDATARANGE gBridgeRange;
PKSDATARANGE gBridgeRanges[1];
// One audio range and one single-entry pointer list for each filter and pin slot. PortCls receives
// pointers into these, so they have static storage rather than locals.
KSDATARANGE_AUDIO gAudioRanges[kFilters][kMaxPins];
PKSDATARANGE gAudioRangeLists[kFilters][kMaxPins][1];

// Zero-initialized static storage. Fields the builder never writes, such as most pins'
// AutomationTable, stay null.
PCPIN_DESCRIPTOR gPins[kFilters][kMaxPins];
PCNODE_DESCRIPTOR gNodes[kFilters][kMaxNodes];
PCFILTER_DESCRIPTOR gFilters[kFilters];

// Copies the core's channel, bit-depth and rate limits into a PCM range with a WAVEFORMATEX
// specifier. FormatSize is the size of the audio range, not of its KSDATARANGE header.
void FillAudioRange(KSDATARANGE_AUDIO& range, const PinFormatRow& row) {
    const AudioDataRange core = PinDataRange(row);
    range.DataRange.FormatSize = sizeof(KSDATARANGE_AUDIO);
    range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    range.MaximumChannels = core.maxChannels;
    range.MinimumBitsPerSample = core.minBits;
    range.MaximumBitsPerSample = core.maxBits;
    range.MinimumSampleFrequency = core.minRate;
    range.MaximumSampleFrequency = core.maxRate;
}

// On TopologyMicIn, nodes are matched by index: kMicVolumeNode gets volume, kMicMuteNode gets
// mute, and any other index falls through to the peak meter. Nodes of the remaining two filters
// get no table.
const PCAUTOMATION_TABLE* NodeAutomation(FilterId filter, uint32_t node) {
    if (filter == FilterId::WaveSpeaker) return &kEngineNodeAutomation;
    if (filter != FilterId::TopologyMicIn) return nullptr;
    if (node == kMicVolumeNode) return &kMicVolumeAutomation;
    if (node == kMicMuteNode) return &kMicMuteAutomation;
    return &kMicPeakAutomation;
}

// The nullptr is reached only for a value outside the four cases.
const PCAUTOMATION_TABLE* FilterAutomation(FilterId filter) {
    switch (filter) {
    case FilterId::WaveSpeaker:
        return &kWaveSpeakerAutomation;
    case FilterId::TopologySpeaker:
        return &kTopologySpeakerAutomation;
    case FilterId::WaveMicIn:
        return &kWaveMicAutomation;
    case FilterId::TopologyMicIn:
        return &kTopologyMicAutomation;
    }
    return nullptr;
}

} // namespace

// Until this runs, gFilters is all zero, so it must finish before any miniport's GetDescription
// hands a descriptor to PortCls.
void BuildFilterDescriptors() {
    // Analog audio with no specifier, sized as a plain KSDATARANGE.
    gBridgeRange.FormatSize = sizeof(KSDATARANGE);
    gBridgeRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    gBridgeRange.SubFormat = KSDATAFORMAT_SUBTYPE_ANALOG;
    gBridgeRange.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
    gBridgeRanges[0] = &gBridgeRange;

    for (uint32_t f = 0; f < kFilters; ++f) {
        const FilterId id = static_cast<FilterId>(f);
        const FilterDescriptor& core = DescriptorOf(id);
        // kind is read only when wave is true. For topology filters, row stays null and kind's
        // MicIn value is unused.
        const bool wave = id == FilterId::WaveSpeaker || id == FilterId::WaveMicIn;
        const WaveFilterKind kind =
            id == FilterId::WaveSpeaker ? WaveFilterKind::Speaker : WaveFilterKind::MicIn;
        // Writes stop at kMaxPins slots per filter.
        for (uint32_t p = 0; p < core.pinCount && p < kMaxPins; ++p) {
            const FilterPin& pin = core.pins[p];
            PCPIN_DESCRIPTOR& out = gPins[f][p];
            KSPIN_DESCRIPTOR& ks = out.KsPinDescriptor;
            // The same core limit serves as both the global and the per-filter instance cap.
            out.MaxGlobalInstanceCount = pin.maxInstances;
            out.MaxFilterInstanceCount = pin.maxInstances;
            ks.DataFlow = pin.flow == PinFlow::In ? KSPIN_DATAFLOW_IN : KSPIN_DATAFLOW_OUT;
            ks.Category = AsGuid(pin.category);
            ks.DataRangesCount = 1;
            const PinFormatRow* row = wave ? FindPin(kind, pin.id) : nullptr;
            // Only a sink pin with a format row becomes a streaming pin with a PCM range. Every
            // other pin, including every topology-filter pin, becomes a bridge pin on the shared
            // analog range.
            if (pin.communication == PinCommunication::Sink && row != nullptr) {
                ks.Communication = KSPIN_COMMUNICATION_SINK;
                FillAudioRange(gAudioRanges[f][p], *row);
                // The list points at the DataRange header of the audio range; its FormatSize tells
                // the reader the full structure is KSDATARANGE_AUDIO.
                gAudioRangeLists[f][p][0] = &gAudioRanges[f][p].DataRange;
                ks.DataRanges = gAudioRangeLists[f][p];
                // Only the render loopback pin gets a pin-level table (tap-point caps); other pins
                // keep the null from static storage.
                if (row->kind == PinKind::RenderLoopback)
                    out.AutomationTable = &kLoopbackPinAutomation;
            } else {
                ks.Communication = KSPIN_COMMUNICATION_NONE;
                ks.DataRanges = gBridgeRanges;
            }
        }
        for (uint32_t n = 0; n < core.nodeCount && n < kMaxNodes; ++n) {
            gNodes[f][n].Type = AsGuid(core.nodes[n].type);
            // For example, on TopologyMicIn the node at kMicVolumeNode receives
            // kMicVolumeAutomation.
            gNodes[f][n].AutomationTable = NodeAutomation(id, n);
        }
        PCFILTER_DESCRIPTOR& filter = gFilters[f];
        filter.Version = 0;
        filter.AutomationTable = FilterAutomation(id);
        filter.PinSize = sizeof(PCPIN_DESCRIPTOR);
        filter.PinCount = core.pinCount;
        filter.Pins = gPins[f];
        filter.NodeSize = sizeof(PCNODE_DESCRIPTOR);
        filter.NodeCount = core.nodeCount;
        // A filter without nodes reports a null array instead of an empty one.
        filter.Nodes = core.nodeCount ? gNodes[f] : nullptr;
        // Same layout: four ULONGs, KSFILTER_NODE for a filter pin end.
        static_assert(sizeof(FilterConnection) == sizeof(PCCONNECTION_DESCRIPTOR));
        filter.ConnectionCount = core.connectionCount;
        // The core's connection table is used in place, not copied, relying on the static_assert
        // above. It must therefore live as long as the descriptor.
        filter.Connections = reinterpret_cast<const PCCONNECTION_DESCRIPTOR*>(core.connections);
        filter.CategoryCount = 0; // PortCls derives the categories from the port type
        filter.Categories = nullptr;
    }
}

// The FilterId is used directly as an index with no check, so callers must pass one of the four
// filters.
PCFILTER_DESCRIPTOR* FilterDescriptorOf(FilterId filter) {
    return &gFilters[static_cast<uint32_t>(filter)];
}

} // namespace zuvio::win
