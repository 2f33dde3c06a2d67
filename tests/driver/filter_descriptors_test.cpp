// The four filters' descriptor tables: what each pin is, how the nodes are
// chained, and that the tables agree with the pin formats and the physical
// connections between the filters of an endpoint.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/filter_descriptors.h"
#include "driver/ks_guids.h"

namespace zuvio {
namespace {

// Compares the raw bytes of the two GUIDs.
bool SameGuid(const GuidValue& a, const GuidValue& b) {
    return std::memcmp(&a, &b, sizeof(GuidValue)) == 0;
}

// Narrows each UTF-16 unit to a char, which reads correctly only for ASCII names; the result is
// used only in failure messages.
std::string Name(const FilterDescriptor& filter) {
    std::string text;
    for (const char16_t* c = filter.name; *c != 0; ++c)
        text += static_cast<char>(*c);
    return text;
}

// One row per expected pin. The rows are also counted per filter, so the final loop proves that
// each filter has no pins beyond those listed.
TEST(FilterDescriptors, PinsOfEveryFilter) {
    struct Case {
        FilterId filter;
        uint32_t pin;
        PinFlow flow;
        PinCommunication communication;
        const GuidValue* category;
        uint32_t maxInstances;
    };
    using enum PinFlow;
    using enum PinCommunication;
    const Case cases[] = {
        {FilterId::WaveSpeaker, 0, In, Sink, &ks::kCategoryAudio, 6},
        {FilterId::WaveSpeaker, 1, In, Sink, &ks::kCategoryAudio, 3},
        {FilterId::WaveSpeaker, 2, Out, Sink, &ks::kNodeAudioLoopback, 1},
        {FilterId::WaveSpeaker, 3, Out, Bridge, &ks::kNodeAnalogConnector, 0},
        {FilterId::TopologySpeaker, 0, In, Bridge, &ks::kNodeAnalogConnector, 0},
        {FilterId::TopologySpeaker, 1, Out, Bridge, &ks::kNodeSpeaker, 0},
        {FilterId::WaveMicIn, 0, In, Bridge, &ks::kNodeAnalogConnector, 0},
        {FilterId::WaveMicIn, 1, Out, Sink, &ks::kCategoryAudio, 5},
        {FilterId::TopologyMicIn, 0, In, Bridge, &ks::kNodeMicrophone, 0},
        {FilterId::TopologyMicIn, 1, Out, Bridge, &ks::kNodeAnalogConnector, 0},
    };
    // Indexed by FilterId cast to int, so this relies on the four ids being 0 to 3.
    uint32_t pinsSeen[4] = {};
    for (const Case& c : cases) {
        const FilterDescriptor& filter = DescriptorOf(c.filter);
        SCOPED_TRACE(Name(filter) + " pin " + std::to_string(c.pin));
        ASSERT_LT(c.pin, filter.pinCount);
        const FilterPin& pin = filter.pins[c.pin];
        EXPECT_EQ(pin.id, c.pin) << "pins are listed in id order";
        EXPECT_EQ(pin.flow, c.flow);
        EXPECT_EQ(pin.communication, c.communication);
        EXPECT_TRUE(SameGuid(*pin.category, *c.category));
        EXPECT_EQ(pin.maxInstances, c.maxInstances);
        ++pinsSeen[static_cast<int>(c.filter)];
    }
    for (FilterId id : {FilterId::WaveSpeaker, FilterId::TopologySpeaker, FilterId::WaveMicIn,
                        FilterId::TopologyMicIn}) {
        EXPECT_EQ(DescriptorOf(id).pinCount, pinsSeen[static_cast<int>(id)]) << "no extra pins";
    }
}

TEST(FilterDescriptors, NodesAndInternalConnections) {
    struct Case {
        FilterId filter;
        std::vector<const GuidValue*> nodes;
        std::vector<FilterConnection> connections;
        std::vector<const GuidValue*> categories;
    };
    // F marks a filter pin rather than a node, and each connection reads {fromNode, fromPin,
    // toNode, toPin}. For example, {F, 0, 0, 1} runs from filter pin 0 into node 0 pin 1. In
    // WaveSpeaker, pins 0 and 1 both feed node 0, which outputs to pin 3 from its pin 0 and to pin
    // 2 from its pin 3. TopologyMicIn chains pin 0 through nodes 0, 1 and 2 to pin 1.
    const uint32_t F = kFilterPinEnd;
    const Case cases[] = {
        {FilterId::WaveSpeaker,
         {&ks::kNodeAudioEngine},
         {{F, 0, 0, 1}, {F, 1, 0, 2}, {0, 3, F, 2}, {0, 0, F, 3}},
         {&ks::kCategoryAudio, &ks::kCategoryRender, &ks::kCategoryRealtime}},
        {FilterId::TopologySpeaker,
         {},
         {{F, 0, F, 1}},
         {&ks::kCategoryAudio, &ks::kCategoryTopology}},
        {FilterId::WaveMicIn,
         {&ks::kNodeAdc},
         {{F, 0, 0, 1}, {0, 0, F, 1}},
         {&ks::kCategoryAudio, &ks::kCategoryCapture, &ks::kCategoryRealtime}},
        {FilterId::TopologyMicIn,
         {&ks::kNodeVolume, &ks::kNodeMute, &ks::kNodePeakMeter},
         {{F, 0, 0, 1}, {0, 0, 1, 1}, {1, 0, 2, 1}, {2, 0, F, 1}},
         {&ks::kCategoryAudio, &ks::kCategoryTopology}},
    };
    for (const Case& c : cases) {
        const FilterDescriptor& filter = DescriptorOf(c.filter);
        SCOPED_TRACE(Name(filter));
        // The counts are asserted before the loops, so a size mismatch stops the case before
        // c.nodes, c.connections or c.categories is read past its end.
        ASSERT_EQ(filter.nodeCount, c.nodes.size());
        for (uint32_t i = 0; i < filter.nodeCount; ++i)
            EXPECT_TRUE(SameGuid(*filter.nodes[i].type, *c.nodes[i])) << "node " << i;
        ASSERT_EQ(filter.connectionCount, c.connections.size());
        for (uint32_t i = 0; i < filter.connectionCount; ++i) {
            const FilterConnection& got = filter.connections[i];
            const FilterConnection& want = c.connections[i];
            EXPECT_TRUE(got.fromNode == want.fromNode && got.fromPin == want.fromPin &&
                        got.toNode == want.toNode && got.toPin == want.toPin)
                << "connection " << i;
        }
        ASSERT_EQ(filter.categoryCount, c.categories.size());
        for (uint32_t i = 0; i < filter.categoryCount; ++i)
            EXPECT_TRUE(SameGuid(*filter.categories[i], *c.categories[i])) << "category " << i;
    }
}

// Checks that each filter pin appears in exactly one connection: input pins only as a source and
// output pins only as a destination. Node ends are only range-checked.
TEST(FilterDescriptors, EveryPinIsConnectedTheWayItsDataFlows) {
    for (FilterId id : {FilterId::WaveSpeaker, FilterId::TopologySpeaker, FilterId::WaveMicIn,
                        FilterId::TopologyMicIn}) {
        const FilterDescriptor& filter = DescriptorOf(id);
        SCOPED_TRACE(Name(filter));
        // Counts how many times each filter pin is used as a connection end.
        std::vector<int> uses(filter.pinCount, 0);
        for (uint32_t i = 0; i < filter.connectionCount; ++i) {
            const FilterConnection& c = filter.connections[i];
            if (c.fromNode == kFilterPinEnd) {
                ASSERT_LT(c.fromPin, filter.pinCount);
                EXPECT_EQ(filter.pins[c.fromPin].flow, PinFlow::In) << "data leaves an input pin";
                ++uses[c.fromPin];
            } else {
                EXPECT_LT(c.fromNode, filter.nodeCount);
            }
            if (c.toNode == kFilterPinEnd) {
                ASSERT_LT(c.toPin, filter.pinCount);
                EXPECT_EQ(filter.pins[c.toPin].flow, PinFlow::Out) << "data reaches an output pin";
                ++uses[c.toPin];
            } else {
                EXPECT_LT(c.toNode, filter.nodeCount);
            }
        }
        for (uint32_t pin = 0; pin < filter.pinCount; ++pin)
            EXPECT_EQ(uses[pin], 1) << "pin " << pin;
    }
}

// Looks up each wave pin's format row by pin id. Besides comparing kind and instance limit, it
// checks that a pin uses bridge communication exactly when its row is of the bridge kind.
TEST(FilterDescriptors, WavePinsAgreeWithTheirFormatTables) {
    const std::pair<FilterId, WaveFilterKind> waves[] = {
        {FilterId::WaveSpeaker, WaveFilterKind::Speaker},
        {FilterId::WaveMicIn, WaveFilterKind::MicIn}};
    for (const auto& [id, kind] : waves) {
        const FilterDescriptor& filter = DescriptorOf(id);
        const PinTable table = PinTableOf(kind);
        ASSERT_EQ(filter.pinCount, table.count) << Name(filter);
        for (uint32_t i = 0; i < filter.pinCount; ++i) {
            const PinFormatRow* row = FindPin(kind, filter.pins[i].id);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(filter.pins[i].kind, row->kind) << Name(filter) << " pin " << i;
            EXPECT_EQ(filter.pins[i].maxInstances, row->maxInstances) << Name(filter) << " " << i;
            EXPECT_EQ(filter.pins[i].communication == PinCommunication::Bridge,
                      row->kind == PinKind::Bridge);
        }
    }
}

// Finds both filters of each endpoint pair by name, then checks that each physical connection
// joins two bridge pins whose flows match the row's direction.
TEST(FilterDescriptors, PhysicalConnectionsJoinBridgePinsFromOutputToInput) {
    for (const EndpointPair* pair : {&kRenderPair, &kCapturePair}) {
        const FilterDescriptor* topology = FindFilterDescriptor(pair->topologyName);
        const FilterDescriptor* wave = FindFilterDescriptor(pair->waveName);
        ASSERT_NE(topology, nullptr);
        ASSERT_NE(wave, nullptr);
        for (uint32_t i = 0; i < pair->connectionCount; ++i) {
            const PhysicalConnection& row = pair->connections[i];
            ASSERT_LT(row.topologyPin, topology->pinCount);
            ASSERT_LT(row.wavePin, wave->pinCount);
            const FilterPin& t = topology->pins[row.topologyPin];
            const FilterPin& w = wave->pins[row.wavePin];
            EXPECT_EQ(t.communication, PinCommunication::Bridge);
            EXPECT_EQ(w.communication, PinCommunication::Bridge);
            // direction 0: topology output feeds the wave filter; 1: the reverse.
            EXPECT_EQ(t.flow, row.direction == 0 ? PinFlow::Out : PinFlow::In) << Name(*topology);
            EXPECT_EQ(w.flow, row.direction == 0 ? PinFlow::In : PinFlow::Out) << Name(*wave);
        }
    }
    // Lookup needs the exact name, so a near-miss finds nothing, and a null name returns null.
    EXPECT_EQ(FindFilterDescriptor(u"WaveSpeakers"), nullptr);
    EXPECT_EQ(FindFilterDescriptor(nullptr), nullptr);
}

} // namespace
} // namespace zuvio
