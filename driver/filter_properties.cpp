/*
 * Answers the filter-level kernel-streaming properties by building each reply as raw bytes in the
 * layout the WDK structures use. HandleFilterProperty dispatches on filter and property. Speaker
 * wave-filter properties other than the module and effects queries fall through to EngineProperty,
 * and set requests store their values in the caller's FilterPropertyState. Every get reply passes
 * through Reply, which applies the size-query and buffer-size rules, while Bytes assembles the
 * payloads. ReadWaveDataFormat parses incoming data formats, both for engine sets and for
 * HandleProposedFormat, which carries pin formats to and from the CableMiniport.
 */
#include "driver/filter_properties.h"

#include <cstring>

#include "driver/cable_miniport.h"
#include "driver/topology_properties.h"
#include "driver/wave_format.h"

namespace zuvio {

// Our own identifiers: the cable has no manufacturer registry entry.
const GuidValue kModuleClassIds[3] = {
    {0x32706020, 0x2969, 0x4943, {0x99, 0xA1, 0x73, 0xAC, 0x56, 0x4C, 0x8D, 0x73}},
    {0xCB171D38, 0x53AF, 0x4B02, {0x9E, 0x12, 0x43, 0x6B, 0xA9, 0x7D, 0x6E, 0x74}},
    {0x1F740528, 0x16EF, 0x4B2F, {0x8D, 0x38, 0x67, 0xDE, 0xD9, 0x80, 0x6C, 0x9E}},
};
const GuidValue kModuleNotificationId = {
    0x30AC13B5, 0x097B, 0x4A66, {0xB4, 0x14, 0x2F, 0x01, 0xC0, 0x7F, 0xE1, 0x8B}};
const GuidValue kMicComponentManufacturer = {
    0xAF03ACE7, 0xAB59, 0x48E5, {0xAA, 0xBA, 0x52, 0x57, 0x3F, 0x07, 0x39, 0xC4}};
const GuidValue kMicComponentProduct = {
    0x7AF269BE, 0x24AB, 0x4DEE, {0xB1, 0x18, 0xD7, 0x05, 0x24, 0xAC, 0x75, 0x1A}};
const GuidValue kMicComponentName = {
    0x699B82EA, 0x3775, 0x44C8, {0xB6, 0x1F, 0xEC, 0xDC, 0x48, 0xA6, 0x20, 0x40}};

namespace {

constexpr GuidValue kNullGuid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// These three are written into every data format WriteFormat emits; the specifier is also what
// ReadWaveDataFormat requires at offset 48 of an incoming format.
constexpr GuidValue kTypeAudio = {
    0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GuidValue kSubtypePcm = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GuidValue kSpecifierWaveFormatEx = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// Little-endian writer over a fixed buffer; the payloads are small.
class Bytes {
  public:
    // Copies the value's bytes as stored in memory, so the output is little-endian only on a
    // little-endian host.
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    // Sixteen bytes in GUID field order: 4 for data1, 2 each for data2 and data3, then the 8 bytes
    // of data4.
    void Guid(const GuidValue& g) {
        U32(g.data1);
        U16(g.data2);
        U16(g.data3);
        Raw(g.data4, 8);
    }
    void Raw(const void* data, uint32_t n) {
        // A write that would pass the 1024-byte buffer is dropped whole, not truncated, so Size
        // stays at the last complete write.
        if (size_ + n > sizeof(data_)) return;
        std::memcpy(data_ + size_, data, n);
        size_ += n;
    }
    const uint8_t* Data() const { return data_; }
    uint32_t Size() const { return size_; }

  private:
    // The payloads built here fit easily: a one-format list is 8 + 104 = 112 bytes, and module
    // descriptors take 8 plus 284 bytes per module.
    uint8_t data_[1024] = {};
    uint32_t size_ = 0;
};

DriverStatus Reply(PropertyRequest& request, const void* data, uint32_t bytes) {
    // Every reply is read-only, so any set reaching this point is refused.
    if (request.verb != PropertyVerb::Get) return DriverStatus::InvalidDeviceRequest;
    // A size query: with a payload, the needed size goes back with BufferOverflow; an empty
    // payload answers Success with 0 bytes.
    if (request.valueSize == 0) {
        request.bytesReturned = bytes;
        return bytes == 0 ? DriverStatus::Success : DriverStatus::BufferOverflow;
    }
    // A buffer larger than the payload is fine; only the payload's bytes are written and reported.
    if (request.valueSize < bytes || request.value == nullptr) return DriverStatus::BufferTooSmall;
    if (bytes > 0) std::memcpy(request.value, data, bytes);
    request.bytesReturned = bytes;
    return DriverStatus::Success;
}

DriverStatus Reply(PropertyRequest& request, const Bytes& bytes) {
    return Reply(request, bytes.Data(), bytes.Size());
}

// A stored 32-bit value that both get and set reach.
template <typename T> DriverStatus GetOrSet(PropertyRequest& request, T& stored) {
    // A get answers the stored value as-is. A set accepts a larger buffer and reads only its first
    // sizeof(T) bytes.
    if (request.verb == PropertyVerb::Get) return Reply(request, &stored, sizeof(T));
    if (request.valueSize < sizeof(T) || request.value == nullptr) {
        return DriverStatus::BufferTooSmall;
    }
    std::memcpy(&stored, request.value, sizeof(T));
    return DriverStatus::Success;
}

DriverStatus JackReply(PropertyRequest& request, bool second, const JackDescription& jack) {
    Bytes out;
    // The KSMULTIPLE_ITEM header counts itself. One KSJACK_DESCRIPTION gives 8 + 28 = 36, one
    // KSJACK_DESCRIPTION2 gives 8 + 8 = 16, and these match the bytes written after the header.
    out.U32(kMultipleItemBytes + (second ? kJackDescription2Bytes : kJackDescriptionBytes));
    out.U32(1);
    if (second) {
        // A virtual jack: always present, no presence detection to report.
        out.U32(0); // DeviceStateInfo
        out.U32(0); // JackCapabilities
    } else {
        out.U32(jack.channelMapping);
        out.U32(jack.color);
        out.U32(jack.connectionType);
        out.U32(jack.geometricLocation);
        out.U32(jack.generalLocation);
        out.U32(jack.portConnection);
        out.U32(jack.connected ? 1 : 0);
    }
    return Reply(request, out);
}

DriverStatus SetResourceGroup(PropertyRequest& request, FilterPropertyState& state) {
    // FIXME: laid out as a BOOL "acquired" followed by the group's NUL-ended
    // wide name, which is how we read the resource-group property; to be
    // checked on Windows against the WDK's declaration.
    if (request.verb != PropertyVerb::Set) return DriverStatus::InvalidDeviceRequest;
    // The minimum is the 4-byte flag plus one wide character: 6 bytes.
    if (request.value == nullptr || request.valueSize < 4 + sizeof(char16_t)) {
        return DriverStatus::BufferTooSmall;
    }
    uint32_t acquired = 0;
    std::memcpy(&acquired, request.value, 4);
    const uint8_t* name = static_cast<const uint8_t*>(request.value) + 4;
    // An odd trailing byte is ignored. For example, a 15-byte value gives (15 - 4) / 2 = 5
    // characters.
    const uint32_t chars = (request.valueSize - 4) / sizeof(char16_t);
    uint32_t i = 0;
    // At most 63 characters are copied, leaving room for the terminator. Copying stops at a NUL or
    // at the end of the value, whichever comes first.
    for (; i + 1 < kResourceGroupNameChars && i < chars; ++i) {
        char16_t c = 0;
        std::memcpy(&c, name + i * sizeof(char16_t), sizeof(c));
        if (c == 0) break;
        state.resourceGroup[i] = c;
    }
    // The stored name is always NUL-terminated at i, even when the value held no NUL.
    state.resourceGroup[i] = 0;
    state.resourceAcquired = acquired != 0;
    return DriverStatus::Success;
}

DriverStatus ModuleDescriptors(PropertyRequest& request) {
    const EndpointPair& pair = kRenderPair;
    Bytes out;
    // Each descriptor is a 16-byte class id, three 4-byte fields and 128 wide characters: 16 + 12
    // + 256 = 284 bytes.
    out.U32(kMultipleItemBytes + pair.moduleCount * kModuleDescriptorBytes);
    out.U32(pair.moduleCount);
    for (uint32_t m = 0; m < pair.moduleCount; ++m) {
        out.Guid(kModuleClassIds[m]);
        out.U32(0); // instance id
        out.U32(1); // version major
        out.U32(0); // version minor
        const char* name = pair.modules[m];
        for (uint32_t c = 0; c < kModuleNameChars; ++c) {
            // Once the name's NUL is reached the pointer stops advancing, so the remaining
            // characters are padded with zeros. Each char is widened to 16 bits.
            const char ch = *name != 0 ? *name++ : 0;
            out.U16(static_cast<uint16_t>(ch));
        }
    }
    return Reply(request, out);
}

// Compares field by field, so the result never depends on how GuidValue is laid out in memory.
bool SameGuid(const GuidValue& a, const GuidValue& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.data4[i] != b.data4[i]) return false;
    }
    return true;
}

DriverStatus ModuleCommand(PropertyRequest& request) {
    // The instance holds the module's class id and instance id.
    if (request.instance == nullptr || request.instanceSize < sizeof(GuidValue) + 4) {
        return DriverStatus::InvalidParameter;
    }
    GuidValue classId;
    uint32_t instanceId = 0;
    std::memcpy(&classId, request.instance, sizeof(classId));
    std::memcpy(&instanceId, static_cast<const uint8_t*>(request.instance) + sizeof(classId), 4);
    for (const GuidValue& id : kModuleClassIds) {
        // Only instance 0 of each module exists, so any other instance id, even with a known class
        // id, is InvalidParameter.
        if (SameGuid(id, classId) && instanceId == 0) {
            // The modules take no commands: an empty answer.
            request.bytesReturned = 0;
            return DriverStatus::Success;
        }
    }
    return DriverStatus::InvalidParameter;
}

void WriteFormat(Bytes& out, const WaveFormat& format) {
    // FormatSize covers the 64-byte KSDATAFORMAT header and the 40-byte extensible wave format,
    // 104 bytes in all.
    out.U32(kDataFormatBytes + kWaveFormatExtensibleBytes); // FormatSize
    out.U32(0);                                             // Flags
    out.U32(format.blockAlign);                             // SampleSize
    out.U32(0);                                             // Reserved
    out.Guid(kTypeAudio);
    out.Guid(kSubtypePcm);
    out.Guid(kSpecifierWaveFormatEx);
    out.U16(format.formatTag);
    out.U16(format.channels);
    out.U32(format.samplesPerSec);
    out.U32(format.avgBytesPerSec);
    out.U16(format.blockAlign);
    out.U16(format.bitsPerSample);
    out.U16(format.extraSize);
    out.U16(format.validBitsPerSample);
    out.U32(format.channelMask);
    out.Guid(kSubtypePcm);
}

// The offload engine's one device format: 2 channels, 48 kHz, 16 bits.
WaveFormat EngineDeviceFormat() {
    return MakePcm16Format(2, 48000);
}

// A set's value as a wave data format, with its size rules.
DriverStatus ReadSetFormat(const PropertyRequest& request, WaveFormat* format) {
    // The value must hold at least the header plus a plain WAVEFORMATEX (64 + 18 = 82 bytes).
    // ReadWaveDataFormat then checks FormatSize against the real size.
    if (request.value == nullptr || request.valueSize < kDataFormatBytes + kWaveFormatExBytes) {
        return DriverStatus::BufferTooSmall;
    }
    if (!ReadWaveDataFormat(request.value, request.valueSize, format)) {
        return DriverStatus::InvalidParameter;
    }
    return DriverStatus::Success;
}

DriverStatus BufferSizeRange(PropertyRequest& request) {
    // The instance is the data format asked about; its bytes per second sit
    // after the KSDATAFORMAT header and the WAVEFORMATEX tag, channels and rate.
    if (request.instance == nullptr ||
        request.instanceSize < kDataFormatBytes + kWaveFormatExBytes) {
        return DriverStatus::InvalidParameter;
    }
    uint32_t bytesPerSecond = 0;
    std::memcpy(&bytesPerSecond,
                static_cast<const uint8_t*>(request.instance) + kDataFormatBytes + 8, 4);
    // A zero rate would make both bounds 0.
    if (bytesPerSecond == 0) return DriverStatus::InvalidParameter;
    // 2 ms (the smallest packet period) up to 2 s.
    Bytes out;
    // One five-hundredth of a second is 2 ms. For example, 192000 bytes per second gives a range
    // of 384 to 384000 bytes.
    out.U32(bytesPerSecond / 500);
    out.U32(bytesPerSecond * 2);
    return Reply(request, out);
}

DriverStatus EngineProperty(FilterProperty property, PropertyRequest& request,
                            FilterPropertyState& state) {
    Bytes out;
    switch (property) {
    case FilterProperty::EngineDescriptor:
        // These three 4-byte pin ids make up the 12-byte engine descriptor.
        out.U32(0); // host pin
        out.U32(1); // offload pin
        out.U32(2); // loopback pin
        return Reply(request, out);
    case FilterProperty::EngineDeviceFormat:
        if (request.verb == PropertyVerb::Set) {
            // The engine may set the device format to one it was offered.
            WaveFormat format;
            const DriverStatus status = ReadSetFormat(request, &format);
            if (!IsSuccess(status)) return status;
            // Only a format equal to the one device format is accepted; any other valid format is
            // NotSupported.
            return FormatsEqual(format, EngineDeviceFormat()) ? DriverStatus::Success
                                                              : DriverStatus::NotSupported;
        }
        WriteFormat(out, EngineDeviceFormat());
        return Reply(request, out);
    case FilterProperty::EngineMixFormat:
        // The mix format is read-only and is the same format as the device format.
        if (request.verb == PropertyVerb::Set) return DriverStatus::InvalidDeviceRequest;
        WriteFormat(out, EngineDeviceFormat());
        return Reply(request, out);
    case FilterProperty::EngineSupportedDeviceFormats:
        // KSMULTIPLE_ITEM with the one format.
        out.U32(kMultipleItemBytes + kWaveDataFormatBytes);
        out.U32(1);
        WriteFormat(out, EngineDeviceFormat());
        return Reply(request, out);
    case FilterProperty::LoopbackTapPointCaps: {
        // Only the pre-volume-and-mute tap point is reported.
        const uint32_t caps = kLoopbackTapPointPreVolumeMute;
        return Reply(request, &caps, 4);
    }
    case FilterProperty::EngineBufferSizeRange:
        return BufferSizeRange(request);
    case FilterProperty::EngineLfxEnable:
        return GetOrSet(request, state.lfxEnabled);
    case FilterProperty::EngineGfxEnable:
        return GetOrSet(request, state.gfxEnabled);
    case FilterProperty::EngineVolume:
        return GetOrSet(request, state.engineVolume);
    case FilterProperty::EnginePeakMeter: {
        // The meter always reads silence.
        const int32_t silent = 0;
        return Reply(request, &silent, 4);
    }
    case FilterProperty::EngineLoopbackProtection:
        // Set-only, so GetOrSet takes only its store path here.
        if (request.verb != PropertyVerb::Set) return DriverStatus::InvalidDeviceRequest;
        return GetOrSet(request, state.loopbackProtection);
    // This also catches properties meant for other filters, such as a jack query sent to the
    // speaker wave filter.
    default:
        return DriverStatus::InvalidDeviceRequest;
    }
}

// Copies in host byte order; memcpy avoids reading through a possibly misaligned pointer.
uint16_t U16At(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
uint32_t U32At(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

bool ReadWaveDataFormat(const void* bytes, uint32_t size, WaveFormat* format) {
    if (bytes == nullptr || size < kDataFormatBytes + kWaveFormatExBytes) return false;
    const auto* p = static_cast<const uint8_t*>(bytes);
    const uint32_t formatSize = U32At(p);
    // FormatSize is the format's own claim of length and must fit inside the bytes actually given.
    if (formatSize > size || formatSize < kDataFormatBytes + kWaveFormatExBytes) return false;
    GuidValue specifier;
    // Offset 48 follows the 16 bytes of size, flags, sample size and reserved, then the major-type
    // and subtype GUIDs.
    std::memcpy(&specifier, p + 48, sizeof(specifier));
    if (!SameGuid(specifier, kSpecifierWaveFormatEx)) return false;
    const uint8_t* wave = p + kDataFormatBytes;
    WaveFormat out;
    out.formatTag = U16At(wave);
    out.channels = U16At(wave + 2);
    out.samplesPerSec = U32At(wave + 4);
    out.avgBytesPerSec = U32At(wave + 8);
    out.blockAlign = U16At(wave + 12);
    out.bitsPerSample = U16At(wave + 14);
    out.extraSize = U16At(wave + 16);
    out.subFormat = SubFormat::None;
    // All three conditions must hold before the extension's fields and subformat are read.
    // Otherwise subFormat stays None, and validBitsPerSample and channelMask keep whatever a
    // default WaveFormat holds.
    if (out.formatTag == kWaveFormatExtensible && out.extraSize >= kExtensibleExtraSize &&
        formatSize >= kWaveDataFormatBytes) {
        out.validBitsPerSample = U16At(wave + 18);
        out.channelMask = U32At(wave + 20);
        GuidValue sub;
        std::memcpy(&sub, wave + 24, sizeof(sub));
        out.subFormat = SameGuid(sub, kSubtypePcm) ? SubFormat::Pcm : SubFormat::Other;
    }
    *format = out;
    return true;
}

DriverStatus HandleProposedFormat(CableMiniport& miniport, PropertyRequest& request) {
    // Cleared first so that every failure reports no bytes.
    request.bytesReturned = 0;
    if (request.instance == nullptr || request.instanceSize < sizeof(uint32_t)) {
        return DriverStatus::InvalidParameter;
    }
    uint32_t pin = 0;
    // The pin id is the first 4 bytes of the instance; any further bytes are ignored.
    std::memcpy(&pin, request.instance, sizeof(pin));
    WaveFormat format;
    if (request.verb == PropertyVerb::Set) {
        const DriverStatus status = ReadSetFormat(request, &format);
        if (!IsSuccess(status)) return status;
        return miniport.SetProposedFormat(pin, format);
    }
    // A valueSize of 0 passes on to Reply as a size query. Any other buffer must hold the full
    // 104-byte format, checked before the miniport is asked.
    if (request.valueSize != 0 &&
        (request.value == nullptr || request.valueSize < kWaveDataFormatBytes)) {
        return DriverStatus::BufferTooSmall;
    }
    // The miniport decides which pin ids are valid and what a pin without a proposal returns.
    const DriverStatus status = miniport.GetProposedFormat(pin, &format);
    if (!IsSuccess(status)) return status;
    Bytes out;
    WriteFormat(out, format);
    return Reply(request, out);
}

DriverStatus HandleFilterProperty(FilterId filter, FilterProperty property,
                                  PropertyRequest& request, FilterPropertyState& state) {
    // Cleared first so that a rejected request never reports a stale size.
    request.bytesReturned = 0;
    switch (filter) {
    case FilterId::TopologySpeaker:
        switch (property) {
        case FilterProperty::JackDescription:
        case FilterProperty::JackDescription2:
            // Both jack properties share one builder; the property decides which layout is
            // written.
            return JackReply(request, property == FilterProperty::JackDescription2, SpeakerJack());
        case FilterProperty::PostureOrientation:
            if (request.verb != PropertyVerb::Set) return DriverStatus::InvalidDeviceRequest;
            return GetOrSet(request, state.orientation);
        case FilterProperty::ResourceGroup:
            return SetResourceGroup(request, state);
        default:
            return DriverStatus::InvalidDeviceRequest;
        }
    case FilterId::TopologyMicIn:
        if (property == FilterProperty::JackDescription ||
            property == FilterProperty::JackDescription2) {
            return JackReply(request, property == FilterProperty::JackDescription2,
                             MicrophoneJack());
        }
        return DriverStatus::InvalidDeviceRequest;
    case FilterId::WaveMicIn:
        if (property == FilterProperty::ComponentId) {
            Bytes out;
            out.Guid(kMicComponentManufacturer);
            out.Guid(kMicComponentProduct);
            out.Guid(kNullGuid); // no separate component
            out.Guid(kMicComponentName);
            out.U32(1); // version
            out.U32(0); // revision
            return Reply(request, out);
        }
        return DriverStatus::InvalidDeviceRequest;
    case FilterId::WaveSpeaker:
        switch (property) {
        case FilterProperty::ModuleDescriptors:
            return ModuleDescriptors(request);
        case FilterProperty::ModuleCommand:
            return ModuleCommand(request);
        case FilterProperty::ModuleNotificationDeviceId: {
            Bytes out;
            out.Guid(kModuleNotificationId);
            return Reply(request, out);
        }
        case FilterProperty::EffectsList:
            // No effects of our own: the list is empty.
            return Reply(request, nullptr, 0);
        case FilterProperty::ProposedFormat:
            // The proposed format needs the miniport, which this function does not receive.
            return DriverStatus::InvalidDeviceRequest; // HandleProposedFormat
        default:
            // Every remaining speaker wave property is treated as an audio-engine node property.
            return EngineProperty(property, request, state);
        }
    }
    return DriverStatus::InvalidDeviceRequest;
}

} // namespace zuvio
