// Filter properties as PortCls hands them over: which filter answers what, the
// payload bytes, and the size protocol (size query, short buffer).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "driver/filter_properties.h"
#include "driver/wave_format.h"

namespace zuvio {
namespace {

uint32_t Word(const std::vector<uint8_t>& bytes, uint32_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

TEST(FilterProperties, GetPayloadTable) {
    using P = FilterProperty;
    using F = FilterId;
    struct Case {
        const char* name;
        FilterId filter;
        FilterProperty property;
        DriverStatus status;
        uint32_t bytes;
        std::vector<std::pair<uint32_t, uint32_t>> words; // offset, value
    };
    const Case cases[] = {
        {"speaker jack",
         F::TopologySpeaker,
         P::JackDescription,
         DriverStatus::Success,
         36,
         {{0, 36}, {4, 1}, {8, 0x3}, {12, 0xB3C98C}, {16, 0}, {20, 2}, {24, 0}, {28, 1}, {32, 1}}},
        {"microphone jack",
         F::TopologyMicIn,
         P::JackDescription,
         DriverStatus::Success,
         36,
         {{0, 36}, {4, 1}, {8, 0x4}, {12, 0xB3C98C}, {16, 11}, {20, 1}, {24, 0}, {28, 0}, {32, 1}}},
        {"speaker jack 2",
         F::TopologySpeaker,
         P::JackDescription2,
         DriverStatus::Success,
         16,
         {{0, 16}, {4, 1}, {8, 0}, {12, 0}}},
        {"microphone jack 2",
         F::TopologyMicIn,
         P::JackDescription2,
         DriverStatus::Success,
         16,
         {{0, 16}, {4, 1}, {8, 0}, {12, 0}}},
        {"component id",
         F::WaveMicIn,
         P::ComponentId,
         DriverStatus::Success,
         72,
         {{0, kMicComponentManufacturer.data1},
          {16, kMicComponentProduct.data1},
          {32, 0},
          {48, kMicComponentName.data1},
          {64, 1},
          {68, 0}}},
        {"module descriptors",
         F::WaveSpeaker,
         P::ModuleDescriptors,
         DriverStatus::Success,
         860,
         {{0, 860},
          {4, 3},
          {8, kModuleClassIds[0].data1},
          {24, 0},
          {28, 1},
          {8 + 284, kModuleClassIds[1].data1},
          {8 + 2 * 284, kModuleClassIds[2].data1}}},
        {"notification id",
         F::WaveSpeaker,
         P::ModuleNotificationDeviceId,
         DriverStatus::Success,
         16,
         {{0, kModuleNotificationId.data1}}},
        {"effects list", F::WaveSpeaker, P::EffectsList, DriverStatus::Success, 0, {}},
        {"engine descriptor",
         F::WaveSpeaker,
         P::EngineDescriptor,
         DriverStatus::Success,
         12,
         {{0, 0}, {4, 1}, {8, 2}}},
        {"engine device format",
         F::WaveSpeaker,
         P::EngineDeviceFormat,
         DriverStatus::Success,
         104,
         {{0, 104},
          {8, 4},
          {64, 0x0002FFFE},
          {68, 48000},
          {72, 192000},
          {76, 0x00100004},
          {80, 0x00100016},
          {84, 0x3}}},
        {"engine mix format",
         F::WaveSpeaker,
         P::EngineMixFormat,
         DriverStatus::Success,
         104,
         {{68, 48000}}},
        {"engine peak meter",
         F::WaveSpeaker,
         P::EnginePeakMeter,
         DriverStatus::Success,
         4,
         {{0, 0}}},
        // Filters that do not carry the property.
        {"mic jack on the wave filter",
         F::WaveMicIn,
         P::JackDescription,
         DriverStatus::InvalidDeviceRequest,
         0,
         {}},
        {"component id of the speaker",
         F::WaveSpeaker,
         P::ComponentId,
         DriverStatus::InvalidDeviceRequest,
         0,
         {}},
        {"modules of the microphone",
         F::WaveMicIn,
         P::ModuleDescriptors,
         DriverStatus::InvalidDeviceRequest,
         0,
         {}},
        {"posture of the microphone",
         F::TopologyMicIn,
         P::PostureOrientation,
         DriverStatus::InvalidDeviceRequest,
         0,
         {}},
        {"engine node of the microphone",
         F::WaveMicIn,
         P::EngineDescriptor,
         DriverStatus::InvalidDeviceRequest,
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterPropertyState state;
        std::vector<uint8_t> value(2048, 0xAB);
        PropertyRequest request;
        request.value = value.data();
        request.valueSize = static_cast<uint32_t>(value.size());
        ASSERT_EQ(HandleFilterProperty(c.filter, c.property, request, state), c.status);
        EXPECT_EQ(request.bytesReturned, c.bytes);
        for (const auto& [offset, expected] : c.words)
            EXPECT_EQ(Word(value, offset), expected) << "at byte " << offset;
        if (c.bytes == 0) continue;

        // The size query and a buffer one byte short.
        PropertyRequest query;
        EXPECT_EQ(HandleFilterProperty(c.filter, c.property, query, state),
                  DriverStatus::BufferOverflow);
        EXPECT_EQ(query.bytesReturned, c.bytes);
        PropertyRequest shortBuffer;
        shortBuffer.value = value.data();
        shortBuffer.valueSize = c.bytes - 1;
        EXPECT_EQ(HandleFilterProperty(c.filter, c.property, shortBuffer, state),
                  DriverStatus::BufferTooSmall);
    }
}

TEST(FilterProperties, ModuleNamesAndCommands) {
    FilterPropertyState state;
    std::vector<uint8_t> value(860);
    PropertyRequest request;
    request.value = value.data();
    request.valueSize = 860;
    ASSERT_EQ(HandleFilterProperty(FilterId::WaveSpeaker, FilterProperty::ModuleDescriptors,
                                   request, state),
              DriverStatus::Success);
    const char* names[] = {"Generic system module",
                           "Speaker endpoint, EQ effect module, Movie mode",
                           "Speaker endpoint, EQ effect module, Default mode"};
    for (uint32_t m = 0; m < 3; ++m) {
        const uint8_t* name = value.data() + 8 + m * kModuleDescriptorBytes + 28;
        std::string text;
        for (uint32_t i = 0; i < kModuleNameChars; ++i) {
            const uint16_t c = uint16_t(name[2 * i] | name[2 * i + 1] << 8);
            if (c == 0) break;
            text += static_cast<char>(c);
        }
        EXPECT_EQ(text, names[m]);
    }

    struct Command {
        GuidValue classId;
        uint32_t instance;
        DriverStatus status;
    };
    const GuidValue unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    const Command commands[] = {
        {kModuleClassIds[0], 0, DriverStatus::Success},
        {kModuleClassIds[2], 0, DriverStatus::Success},
        {kModuleClassIds[1], 1, DriverStatus::InvalidParameter},
        {unknown, 0, DriverStatus::InvalidParameter},
    };
    for (const Command& c : commands) {
        uint8_t instance[20];
        std::memcpy(instance, &c.classId, 16);
        std::memcpy(instance + 16, &c.instance, 4);
        PropertyRequest command;
        command.instance = instance;
        command.instanceSize = sizeof(instance);
        EXPECT_EQ(HandleFilterProperty(FilterId::WaveSpeaker, FilterProperty::ModuleCommand,
                                       command, state),
                  c.status);
        command.instanceSize = 19;
        EXPECT_EQ(HandleFilterProperty(FilterId::WaveSpeaker, FilterProperty::ModuleCommand,
                                       command, state),
                  DriverStatus::InvalidParameter);
    }
}

TEST(FilterProperties, SetsAreKeptAndReadBack) {
    FilterPropertyState state;
    auto set = [&](FilterId filter, FilterProperty property, std::vector<uint8_t> bytes) {
        PropertyRequest request;
        request.verb = PropertyVerb::Set;
        request.value = bytes.data();
        request.valueSize = static_cast<uint32_t>(bytes.size());
        return HandleFilterProperty(filter, property, request, state);
    };
    auto get32 = [&](FilterProperty property) {
        uint32_t v = 0xDEAD;
        PropertyRequest request;
        request.value = &v;
        request.valueSize = 4;
        EXPECT_EQ(HandleFilterProperty(FilterId::WaveSpeaker, property, request, state),
                  DriverStatus::Success);
        return v;
    };

    EXPECT_EQ(set(FilterId::TopologySpeaker, FilterProperty::PostureOrientation, {3, 0, 0, 0}),
              DriverStatus::Success);
    EXPECT_EQ(state.orientation, 3u);
    EXPECT_EQ(set(FilterId::TopologySpeaker, FilterProperty::PostureOrientation, {1, 0}),
              DriverStatus::BufferTooSmall);
    EXPECT_EQ(state.orientation, 3u);

    // Acquired "Game", then released.
    EXPECT_EQ(set(FilterId::TopologySpeaker, FilterProperty::ResourceGroup,
                  {1, 0, 0, 0, 'G', 0, 'a', 0, 'm', 0, 'e', 0, 0, 0}),
              DriverStatus::Success);
    EXPECT_TRUE(state.resourceAcquired);
    EXPECT_EQ(std::u16string(state.resourceGroup), u"Game");
    EXPECT_EQ(set(FilterId::TopologySpeaker, FilterProperty::ResourceGroup, {0, 0, 0, 0, 'X', 0}),
              DriverStatus::Success);
    EXPECT_FALSE(state.resourceAcquired);
    EXPECT_EQ(std::u16string(state.resourceGroup), u"X")
        << "an unterminated name ends with the buffer";
    EXPECT_EQ(set(FilterId::TopologySpeaker, FilterProperty::ResourceGroup, {1, 0, 0}),
              DriverStatus::BufferTooSmall);

    EXPECT_EQ(set(FilterId::WaveSpeaker, FilterProperty::EngineLfxEnable, {1, 0, 0, 0}),
              DriverStatus::Success);
    EXPECT_EQ(get32(FilterProperty::EngineLfxEnable), 1u);
    EXPECT_EQ(get32(FilterProperty::EngineGfxEnable), 0u);
    EXPECT_EQ(set(FilterId::WaveSpeaker, FilterProperty::EngineVolume, {0, 0, 0xFA, 0xFF}),
              DriverStatus::Success);
    EXPECT_EQ(get32(FilterProperty::EngineVolume), 0xFFFA0000u); // -6 dB
    EXPECT_EQ(set(FilterId::WaveSpeaker, FilterProperty::EngineLoopbackProtection, {1, 0, 0, 0}),
              DriverStatus::Success);
    EXPECT_EQ(state.loopbackProtection, 1u);
    EXPECT_EQ(set(FilterId::WaveSpeaker, FilterProperty::EngineDeviceFormat, {0, 0, 0, 0}),
              DriverStatus::InvalidDeviceRequest)
        << "the engine's device format is fixed";
}

TEST(FilterProperties, BufferSizeRangeFollowsTheAskedFormat) {
    struct Case {
        uint32_t bytesPerSecond;
        uint32_t instanceSize;
        DriverStatus status;
        uint32_t minimum;
        uint32_t maximum;
    };
    const Case cases[] = {
        {192000, 82, DriverStatus::Success, 384, 384000},
        {176400, 104, DriverStatus::Success, 352, 352800},
        {192000, 81, DriverStatus::InvalidParameter, 0, 0},
        {0, 82, DriverStatus::InvalidParameter, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> instance(104, 0);
        std::memcpy(instance.data() + 64 + 8, &c.bytesPerSecond, 4);
        uint32_t range[2] = {};
        PropertyRequest request;
        request.instance = instance.data();
        request.instanceSize = c.instanceSize;
        request.value = range;
        request.valueSize = sizeof(range);
        FilterPropertyState state;
        EXPECT_EQ(HandleFilterProperty(FilterId::WaveSpeaker, FilterProperty::EngineBufferSizeRange,
                                       request, state),
                  c.status)
            << c.bytesPerSecond;
        EXPECT_EQ(range[0], c.minimum);
        EXPECT_EQ(range[1], c.maximum);
    }
}

} // namespace
} // namespace zuvio
