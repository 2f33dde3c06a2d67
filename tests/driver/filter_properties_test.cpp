// Filter properties as PortCls hands them over: which filter answers what, the
// payload bytes, and the size protocol (size query, short buffer).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver/filter_properties.h"
#include "driver/topology_properties.h"
#include "driver/wave_format.h"
#include "tests/driver/simulated_host.h"

namespace zuvio {
namespace {

// Reads the 32-bit word at a byte offset of a reply through memcpy, so the offset needs no
// alignment. Nothing checks bounds, so offset + 4 must not pass the end of bytes. The value comes
// out in host byte order, and the expected values in this file assume little-endian.
uint32_t Word(const std::vector<uint8_t>& bytes, uint32_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// Each row runs against a fresh state and a large prefilled buffer, then compares the status,
// bytesReturned and a few chosen words. Every row that returns bytes also goes through the size
// protocol.
TEST(FilterProperties, GetPayloadTable) {
    using P = FilterProperty;
    using F = FilterId;
    // Only the offsets listed in words are compared, so bytes between them may hold anything, the
    // 0xAB fill included.
    struct Case {
        const char* name;
        FilterId filter;
        FilterProperty property;
        DriverStatus status;
        uint32_t bytes;
        std::vector<std::pair<uint32_t, uint32_t>> words; // offset, value
    };
    // Sizes follow the layouts: module descriptors are an 8-byte header plus three 284-byte
    // descriptors (8 + 3 × 284 = 860), and the supported formats are an 8-byte header plus one
    // 104-byte format. A word spanning two 16-bit fields reads the lower field first, so
    // 0x0002FFFE at 64 is 0xFFFE then 2 channels, as DataFormat below writes them. Likewise
    // 0x00100004 at 76 is block alignment 4 then 16 bits, and 192000 at 72 is 48000 × 2 channels ×
    // 2 bytes.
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
        {"engine supported device formats: one row, 2 ch 48 kHz 16 bit",
         F::WaveSpeaker,
         P::EngineSupportedDeviceFormats,
         DriverStatus::Success,
         112,
         {{0, 112}, {4, 1}, {8, 104}, {8 + 64, 0x0002FFFE}, {8 + 68, 48000}, {8 + 76, 0x00100004}}},
        {"loopback tap point before volume and mute",
         F::WaveSpeaker,
         P::LoopbackTapPointCaps,
         DriverStatus::Success,
         4,
         {{0, 1}}},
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
        // A fresh state per row, so a value one handler stores cannot leak into a later row.
        FilterPropertyState state;
        // The buffer is far larger than any reply and filled with 0xAB, so an expected zero word
        // proves the handler wrote it.
        std::vector<uint8_t> value(2048, 0xAB);
        PropertyRequest request;
        request.value = value.data();
        request.valueSize = static_cast<uint32_t>(value.size());
        // ASSERT_EQ returns from the whole test, so a wrong status also ends every remaining row.
        ASSERT_EQ(HandleFilterProperty(c.filter, c.property, request, state), c.status);
        EXPECT_EQ(request.bytesReturned, c.bytes);
        for (const auto& [offset, expected] : c.words)
            EXPECT_EQ(Word(value, offset), expected) << "at byte " << offset;
        // The refusals and the empty effects list return nothing, so there is no size to query.
        if (c.bytes == 0) continue;

        // The size query and a buffer one byte short.
        PropertyRequest query;
        EXPECT_EQ(HandleFilterProperty(c.filter, c.property, query, state),
                  DriverStatus::BufferOverflow);
        EXPECT_EQ(query.bytesReturned, c.bytes);
        // A buffer that is given but one byte short must fail differently, with BufferTooSmall;
        // for a 4-byte reply the size given is 3.
        PropertyRequest shortBuffer;
        shortBuffer.value = value.data();
        shortBuffer.valueSize = c.bytes - 1;
        EXPECT_EQ(HandleFilterProperty(c.filter, c.property, shortBuffer, state),
                  DriverStatus::BufferTooSmall);
    }
}

// Reads the three module descriptors back to check their names. Then it sends module commands
// whose instance is a 16-byte class id followed by a 4-byte instance number.
TEST(FilterProperties, ModuleNamesAndCommands) {
    FilterPropertyState state;
    std::vector<uint8_t> value(860);
    PropertyRequest request;
    request.value = value.data();
    // Exactly the 860 bytes the descriptor reply needs, as in the payload table.
    request.valueSize = 860;
    ASSERT_EQ(HandleFilterProperty(FilterId::WaveSpeaker, FilterProperty::ModuleDescriptors,
                                   request, state),
              DriverStatus::Success);
    const char* names[] = {"Generic system module",
                           "Speaker endpoint, EQ effect module, Movie mode",
                           "Speaker endpoint, EQ effect module, Default mode"};
    // Descriptor m starts after the 8-byte header, at 8 + m × kModuleDescriptorBytes, and its name
    // sits 28 bytes into it. With the 284-byte descriptors the table implies, the third name
    // starts at byte 604.
    for (uint32_t m = 0; m < 3; ++m) {
        const uint8_t* name = value.data() + 8 + m * kModuleDescriptorBytes + 28;
        std::string text;
        for (uint32_t i = 0; i < kModuleNameChars; ++i) {
            // Each character is a little-endian 16-bit unit, and only its low byte goes into text,
            // so the comparison holds for ASCII names only.
            const uint16_t c = uint16_t(name[2 * i] | name[2 * i + 1] << 8);
            // A zero unit ends the name; an unterminated one stops after kModuleNameChars units.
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
    // A class id not among kModuleClassIds, so its command must be refused.
    const GuidValue unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    // Instance 0 of the first and third modules is accepted. Instance 1 of the second module, and
    // any instance of an unknown class, are refused with InvalidParameter.
    const Command commands[] = {
        {kModuleClassIds[0], 0, DriverStatus::Success},
        {kModuleClassIds[2], 0, DriverStatus::Success},
        {kModuleClassIds[1], 1, DriverStatus::InvalidParameter},
        {unknown, 0, DriverStatus::InvalidParameter},
    };
    for (const Command& c : commands) {
        // The class id goes in bytes 0 to 15 and the instance number in bytes 16 to 19.
        uint8_t instance[20];
        std::memcpy(instance, &c.classId, 16);
        std::memcpy(instance + 16, &c.instance, 4);
        PropertyRequest command;
        command.instance = instance;
        command.instanceSize = sizeof(instance);
        EXPECT_EQ(HandleFilterProperty(FilterId::WaveSpeaker, FilterProperty::ModuleCommand,
                                       command, state),
                  c.status);
        // The same bytes with a claimed size of 19 must be refused even for the commands that
        // succeeded, so the length check comes before any lookup.
        command.instanceSize = 19;
        EXPECT_EQ(HandleFilterProperty(FilterId::WaveSpeaker, FilterProperty::ModuleCommand,
                                       command, state),
                  DriverStatus::InvalidParameter);
    }
}

// Each set goes through HandleFilterProperty. The test then reads the result either from the state
// fields directly or through a get on the same handler.
TEST(FilterProperties, SetsAreKeptAndReadBack) {
    FilterPropertyState state;
    // bytes is taken by value, so the vector outlives the handler call that reads it; valueSize is
    // its length.
    auto set = [&](FilterId filter, FilterProperty property, std::vector<uint8_t> bytes) {
        PropertyRequest request;
        request.verb = PropertyVerb::Set;
        request.value = bytes.data();
        request.valueSize = static_cast<uint32_t>(bytes.size());
        return HandleFilterProperty(filter, property, request, state);
    };
    // Reads a 4-byte property of the speaker's wave filter. The 0xDEAD fill stays if the handler
    // writes nothing, so an unwritten value cannot pass as zero.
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
    // Two bytes are short of the 4-byte orientation, so the set is refused and the stored 3 is
    // kept.
    EXPECT_EQ(set(FilterId::TopologySpeaker, FilterProperty::PostureOrientation, {1, 0}),
              DriverStatus::BufferTooSmall);
    EXPECT_EQ(state.orientation, 3u);

    // Acquired "Game", then released.
    EXPECT_EQ(set(FilterId::TopologySpeaker, FilterProperty::ResourceGroup,
                  {1, 0, 0, 0, 'G', 0, 'a', 0, 'm', 0, 'e', 0, 0, 0}),
              DriverStatus::Success);
    EXPECT_TRUE(state.resourceAcquired);
    EXPECT_EQ(std::u16string(state.resourceGroup), u"Game");
    // Flag 0 releases the group, but the name is still stored, here the single unit 'X' with no
    // terminator.
    EXPECT_EQ(set(FilterId::TopologySpeaker, FilterProperty::ResourceGroup, {0, 0, 0, 0, 'X', 0}),
              DriverStatus::Success);
    EXPECT_FALSE(state.resourceAcquired);
    EXPECT_EQ(std::u16string(state.resourceGroup), u"X")
        << "an unterminated name ends with the buffer";
    // Three bytes do not even hold the flag.
    EXPECT_EQ(set(FilterId::TopologySpeaker, FilterProperty::ResourceGroup, {1, 0, 0}),
              DriverStatus::BufferTooSmall);

    EXPECT_EQ(set(FilterId::WaveSpeaker, FilterProperty::EngineLfxEnable, {1, 0, 0, 0}),
              DriverStatus::Success);
    EXPECT_EQ(get32(FilterProperty::EngineLfxEnable), 1u);
    // Never set in this state, so it reads back as the initial zero.
    EXPECT_EQ(get32(FilterProperty::EngineGfxEnable), 0u);
    // In little-endian order the bytes form 0xFFFA0000. Read as 16.16 fixed point, like the volume
    // range below, the integer part 0xFFFA is −6 and the fraction is 0.
    EXPECT_EQ(set(FilterId::WaveSpeaker, FilterProperty::EngineVolume, {0, 0, 0xFA, 0xFF}),
              DriverStatus::Success);
    EXPECT_EQ(get32(FilterProperty::EngineVolume), 0xFFFA0000u); // -6 dB
    EXPECT_EQ(set(FilterId::WaveSpeaker, FilterProperty::EngineLoopbackProtection, {1, 0, 0, 0}),
              DriverStatus::Success);
    EXPECT_EQ(state.loopbackProtection, 1u);
    // Four bytes are refused by length before any format check.
    EXPECT_EQ(set(FilterId::WaveSpeaker, FilterProperty::EngineDeviceFormat, {0, 0, 0, 0}),
              DriverStatus::BufferTooSmall)
        << "a device format is a whole data format";
}

// The reply depends on the bytes per second of the format passed as the instance. The minimum is
// that rate divided by 500, rounded down, and the maximum is twice the rate, so 176400 gives 352
// and 352800.
TEST(FilterProperties, BufferSizeRangeFollowsTheAskedFormat) {
    struct Case {
        uint32_t bytesPerSecond;
        // The claimed instance size. The block itself is always 104 bytes, so only the claim
        // varies.
        uint32_t instanceSize;
        DriverStatus status;
        uint32_t minimum;
        uint32_t maximum;
    };
    // 82 claimed bytes are enough and 81 are not. A zero byte rate is refused rather than yielding
    // an empty range.
    const Case cases[] = {
        {192000, 82, DriverStatus::Success, 384, 384000},
        {176400, 104, DriverStatus::Success, 352, 352800},
        {192000, 81, DriverStatus::InvalidParameter, 0, 0},
        {0, 82, DriverStatus::InvalidParameter, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> instance(104, 0);
        // Only the word at 72, 8 bytes into the wave format part that starts at 64, is set; the
        // rest of the instance stays zero.
        std::memcpy(instance.data() + 64 + 8, &c.bytesPerSecond, 4);
        // Zeroed, so the refused rows, which expect 0 and 0, show that a refusal writes nothing.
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

// A KSDATAFORMAT + WAVEFORMATEXTENSIBLE as the audio engine sends it, with
// FormatSize as given (a lying one is the point of some cases).
std::vector<uint8_t> DataFormat(uint16_t channels, uint32_t rate, uint32_t formatSize = 104) {
    // Always 104 bytes whatever formatSize says. A formatSize of 60 therefore claims less than the
    // buffer holds, while a truncated copy still claims 104.
    std::vector<uint8_t> bytes(104, 0);
    auto put16 = [&](uint32_t at, uint16_t v) { std::memcpy(bytes.data() + at, &v, 2); };
    auto put32 = [&](uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
    // These three 16-byte identifiers are copied unchanged to offsets 16, 32 and 48, and the
    // second one again to 88.
    const uint8_t audio[16] = {0x61, 0x75, 0x64, 0x73, 0, 0,    0x10, 0,
                               0x80, 0,    0,    0xAA, 0, 0x38, 0x9B, 0x71};
    const uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    const uint8_t waveEx[16] = {0x81, 0x9F, 0x58, 0x05, 0x56, 0xC3, 0xCE, 0x11,
                                0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A};
    // Word 0 carries the claimed size, not the vector's length; several cases depend on the two
    // differing.
    put32(0, formatSize);
    // Equal to the block alignment written at 76.
    put32(8, channels * 2u);
    std::memcpy(bytes.data() + 16, audio, 16);
    std::memcpy(bytes.data() + 32, pcm, 16);
    std::memcpy(bytes.data() + 48, waveEx, 16);
    put16(64, 0xFFFE);
    put16(66, channels);
    put32(68, rate);
    // Bytes per second: 2 channels at 44100 give 176400, and 1 channel at 16000 gives 32000.
    put32(72, rate * channels * 2);
    put16(76, static_cast<uint16_t>(channels * 2));
    put16(78, 16);
    put16(80, 22);
    put16(82, 16);
    // 0x3 for two channels and 0x4 for any other count; the tests use it only for one channel.
    put32(84, channels == 2 ? 0x3u : 0x4u);
    std::memcpy(bytes.data() + 88, pcm, 16);
    return bytes;
}

// Every buffer below is a heap block of exactly the size the request claims,
// so that a read or write past it is caught (the sanitizer build) instead of
// passing unnoticed.
TEST(FilterProperties, MalformedProposedFormatRequestsAreRefused) {
    // One proposed-format request. The instance and value flags say whether each pointer is passed
    // at all, independently of the sizes, so a size can be sent without a buffer.
    struct Case {
        const char* name;
        PropertyVerb verb;
        bool instance;         // an instance is given
        uint32_t instanceSize; // bytes of the pin id block
        uint32_t pin;
        bool value; // a value is given
        std::vector<uint8_t> bytes;
        DriverStatus status;
        // Only the size query reports a size; every other row expects 0.
        uint32_t bytesReturned;
    };
    // Stereo 16-bit at 44100, a format the speaker's pin 0 takes.
    const std::vector<uint8_t> good = DataFormat(2, 44100);
    // 82 bytes whose word 0 still claims 104.
    std::vector<uint8_t> shortOfItsFormatSize(good.begin(), good.begin() + 82);
    // The rows cover the instance check (missing, or 2 bytes against the 4-byte pin id), the value
    // checks for gets and sets, and pins that are a bridge or do not exist. They also cover
    // well-formed formats that the pin does not take. A get with neither value nor size is the
    // size query, so it reports 104.
    const Case cases[] = {
        {"get without instance", PropertyVerb::Get, false, 0, 0, true, std::vector<uint8_t>(104),
         DriverStatus::InvalidParameter, 0},
        {"get with a 2-byte instance", PropertyVerb::Get, true, 2, 0, true,
         std::vector<uint8_t>(104), DriverStatus::InvalidParameter, 0},
        {"get with a short buffer", PropertyVerb::Get, true, 8, 0, true, std::vector<uint8_t>(50),
         DriverStatus::BufferTooSmall, 0},
        {"get of the size",
         PropertyVerb::Get,
         true,
         8,
         0,
         false,
         {},
         DriverStatus::BufferOverflow,
         104},
        {"get with a value size but no value", PropertyVerb::Get, true, 8, 0, false,
         std::vector<uint8_t>(104), DriverStatus::BufferTooSmall, 0},
        {"get of a bridge pin", PropertyVerb::Get, true, 8, 3, true, std::vector<uint8_t>(104),
         DriverStatus::InvalidParameter, 0},
        {"get of a pin that does not exist", PropertyVerb::Get, true, 8, 9, true,
         std::vector<uint8_t>(104), DriverStatus::InvalidParameter, 0},
        {"set without value", PropertyVerb::Set, true, 8, 0, false, good,
         DriverStatus::BufferTooSmall, 0},
        {"set shorter than a wave format", PropertyVerb::Set, true, 8, 0, true,
         std::vector<uint8_t>(good.begin(), good.begin() + 81), DriverStatus::BufferTooSmall, 0},
        {"set whose FormatSize claims more than the value", PropertyVerb::Set, true, 8, 0, true,
         shortOfItsFormatSize, DriverStatus::InvalidParameter, 0},
        {"set whose FormatSize is below a wave format", PropertyVerb::Set, true, 8, 0, true,
         DataFormat(2, 44100, 60), DriverStatus::InvalidParameter, 0},
        {"set without instance", PropertyVerb::Set, false, 0, 0, true, good,
         DriverStatus::InvalidParameter, 0},
        {"set of a format the pin does not take", PropertyVerb::Set, true, 8, 0, true,
         DataFormat(2, 8000), DriverStatus::NotSupported, 0},
        {"set of a mono format on the stereo pin", PropertyVerb::Set, true, 8, 0, true,
         DataFormat(1, 44100), DriverStatus::NotSupported, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host per row, so nothing a row does carries into the next.
        SimulatedHost host;
        // make_unique of an array value-initializes, so blocks start zeroed. At least one byte is
        // allocated, so a zero size still yields a pointer.
        auto instance = std::make_unique<uint8_t[]>(c.instanceSize ? c.instanceSize : 1);
        // The pin id is written only when the block has room for it; the 2-byte instance stays
        // zeros.
        if (c.instanceSize >= 4) std::memcpy(instance.get(), &c.pin, 4);
        auto value = std::make_unique<uint8_t[]>(c.bytes.size() ? c.bytes.size() : 1);
        if (!c.bytes.empty()) std::memcpy(value.get(), c.bytes.data(), c.bytes.size());
        PropertyRequest request;
        request.verb = c.verb;
        request.instance = c.instance ? instance.get() : nullptr;
        request.instanceSize = c.instanceSize;
        request.value = c.value ? value.get() : nullptr;
        // The size comes from bytes even when the pointer is withheld, which is how the
        // size-without-buffer rows are built.
        request.valueSize = static_cast<uint32_t>(c.bytes.size());
        EXPECT_EQ(HandleProposedFormat(host.speaker, request), c.status);
        EXPECT_EQ(request.bytesReturned, c.bytesReturned);
        // Nothing refused changed what the pin proposes.
        WaveFormat proposed;
        ASSERT_EQ(host.speaker.GetProposedFormat(0, &proposed), DriverStatus::Success);
        EXPECT_EQ(proposed.samplesPerSec, 48000u);
    }

    // A good set is read back through the property, on both wave filters.
    SimulatedHost host;
    // set and get both point at this one variable, so changing it below retargets both requests.
    uint32_t pin = 0;
    std::vector<uint8_t> value = good;
    PropertyRequest set;
    set.verb = PropertyVerb::Set;
    set.instance = &pin;
    set.instanceSize = 4;
    set.value = value.data();
    set.valueSize = 104;
    ASSERT_EQ(HandleProposedFormat(host.speaker, set), DriverStatus::Success);
    std::vector<uint8_t> out(104);
    PropertyRequest get;
    get.instance = &pin;
    get.instanceSize = 4;
    get.value = out.data();
    get.valueSize = 104;
    ASSERT_EQ(HandleProposedFormat(host.speaker, get), DriverStatus::Success);
    EXPECT_EQ(get.bytesReturned, 104u);
    // The whole 104-byte format must come back byte for byte.
    EXPECT_EQ(out, good);
    // Pin 1 of the microphone's wave filter. set still claims 104 bytes, which is also the mono
    // format's length.
    pin = 1;
    std::vector<uint8_t> mic = DataFormat(1, 16000);
    set.value = mic.data();
    ASSERT_EQ(HandleProposedFormat(host.mic, set), DriverStatus::Success);
    ASSERT_EQ(HandleProposedFormat(host.mic, get), DriverStatus::Success);
    // out is reused, so every byte of the earlier reply must have been overwritten.
    EXPECT_EQ(out, mic);
}

// Only the stereo 48 kHz format is accepted, the one the supported formats property lists. Lengths
// are checked before the format itself.
TEST(FilterProperties, EngineDeviceFormatTakesItsOneRowOnly) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        DriverStatus status;
    };
    const std::vector<uint8_t> row = DataFormat(2, 48000);
    // Forty bytes are short of a wave format. Ninety are enough for one, but word 0 still claims
    // 104, which runs past the value.
    const Case cases[] = {
        {"the supported row", row, DriverStatus::Success},
        {"another rate", DataFormat(2, 44100), DriverStatus::NotSupported},
        {"mono", DataFormat(1, 48000), DriverStatus::NotSupported},
        {"short value", std::vector<uint8_t>(row.begin(), row.begin() + 40),
         DriverStatus::BufferTooSmall},
        {"FormatSize beyond the value", std::vector<uint8_t>(row.begin(), row.begin() + 90),
         DriverStatus::InvalidParameter},
    };
    for (const Case& c : cases) {
        // A heap block of exactly the value's size, so a read past its end can be caught.
        auto value = std::make_unique<uint8_t[]>(c.bytes.size());
        std::memcpy(value.get(), c.bytes.data(), c.bytes.size());
        PropertyRequest request;
        request.verb = PropertyVerb::Set;
        request.value = value.get();
        request.valueSize = static_cast<uint32_t>(c.bytes.size());
        // A fresh state per row, so an accepted set does not affect the others.
        FilterPropertyState state;
        EXPECT_EQ(HandleFilterProperty(FilterId::WaveSpeaker, FilterProperty::EngineDeviceFormat,
                                       request, state),
                  c.status)
            << c.name;
    }
}

// VolumeBasicSupportReply fills as much as the buffer takes, at one of three sizes: 4 bytes of
// access flags, the 40-byte description, or the whole 72-byte answer.
TEST(FilterProperties, MicrophoneVolumeBasicSupportIsASteppedRange) {
    // Whole answer: description, members header, one stepping range.
    std::vector<uint8_t> whole(72, 0xAB);
    uint32_t bytes = 0;
    ASSERT_EQ(VolumeBasicSupportReply(1, whole.data(), 72, &bytes), DriverStatus::Success);
    EXPECT_EQ(bytes, 72u);
    // The reply is a 40-byte description, a members header from 40 to 55, and one 16-byte stepped
    // range from 56 to 71 (40 + 16 + 16 = 72). 0x203 combines 0x200, 0x2 and 0x1. Range values are
    // 16.16 fixed point: 0x8000 is half a unit, and 0xFFA0 in the upper half is −96.
    const std::pair<uint32_t, uint32_t> words[] = {
        {0, 0x203},       // get, set, basic support
        {4, 72},          // description size
        {8, 0x97E99BA0},  // KSPROPTYPESETID_General
        {24, 3},          // VT_I4
        {32, 1},          // one members list
        {40, 2},          // stepped ranges
        {44, 16},         // member size
        {48, 1},          // one channel
        {52, 2},          // multichannel basic support
        {56, 0x8000},     // 0.5 dB steps
        {64, 0xFFA00000}, // -96 dB
        {68, 0},          // 0 dB
    };
    for (const auto& [offset, expected] : words)
        EXPECT_EQ(Word(whole, offset), expected) << "at byte " << offset;

    // The size query, the description alone, the access flags alone, too short.
    ASSERT_EQ(VolumeBasicSupportReply(1, nullptr, 0, &bytes), DriverStatus::BufferOverflow);
    EXPECT_EQ(bytes, 72u);
    auto description = std::make_unique<uint8_t[]>(40);
    ASSERT_EQ(VolumeBasicSupportReply(1, description.get(), 40, &bytes), DriverStatus::Success);
    EXPECT_EQ(bytes, 40u);
    auto flags = std::make_unique<uint8_t[]>(4);
    ASSERT_EQ(VolumeBasicSupportReply(1, flags.get(), 4, &bytes), DriverStatus::Success);
    EXPECT_EQ(bytes, 4u);
    uint8_t tiny[2];
    // Two bytes cannot hold even the flags.
    EXPECT_EQ(VolumeBasicSupportReply(1, tiny, 2, &bytes), DriverStatus::BufferTooSmall);
    // A claimed size of 72 with no buffer is refused as too small, not treated as a size query.
    EXPECT_EQ(VolumeBasicSupportReply(1, nullptr, 72, &bytes), DriverStatus::BufferTooSmall);
}

} // namespace
} // namespace zuvio
