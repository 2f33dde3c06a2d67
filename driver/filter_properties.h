// The filter properties PortCls hands to the miniports beyond the microphone
// nodes of topology_properties.h: jack descriptions, posture and resource
// group, the microphone's component id, audio modules, the effects list and
// the offload pin's audio-engine node. Each answer is the property's value as
// the kernel-streaming structure lays it out (little-endian, packed as the
// WDK declares it), so the Windows glue only copies bytes.
//
// None of these change the audio: they let the Windows audio engine and its
// settings pages discover the device. Called at passive level by PortCls.
#pragma once

#include <cstdint>

#include "driver/driver_status.h"
#include "driver/filter_descriptors.h"
#include "driver/wave_format.h"

namespace zuvio {

enum class PropertyVerb : uint8_t { Get, Set };

enum class FilterProperty : uint8_t {
    JackDescription,  // KSPROPSETID_Jack
    JackDescription2, // KSPROPSETID_Jack
    PostureOrientation,
    ResourceGroup,
    ComponentId, // KSPROPSETID_General
    ModuleDescriptors,
    ModuleCommand,
    ModuleNotificationDeviceId,
    EffectsList,
    EngineDescriptor, // KSPROPSETID_AudioEngine, on the engine node
    EngineDeviceFormat,
    EngineMixFormat,
    EngineBufferSizeRange,
    EngineLfxEnable,
    EngineGfxEnable,
    EngineVolume,
    EnginePeakMeter,
    EngineLoopbackProtection,
    EngineSupportedDeviceFormats,
    ProposedFormat,       // KSPROPSETID_Pin, on both wave filters (HandleProposedFormat)
    LoopbackTapPointCaps, // KSPROPSETID_AudioLoopback, on the speaker's loopback pin
};

struct PropertyRequest {
    PropertyVerb verb = PropertyVerb::Get;
    // What follows the KSPROPERTY header in the request (a module's class id
    // and instance, a buffer-size query's data format).
    const void* instance = nullptr;
    uint32_t instanceSize = 0;
    void* value = nullptr;
    uint32_t valueSize = 0;
    uint32_t bytesReturned = 0; // out
};

// What the set requests leave behind; one per filter instance. The glue prints
// the posture and resource-group changes to the debugger.
constexpr uint32_t kResourceGroupNameChars = 64;
struct FilterPropertyState {
    uint32_t orientation = 0;
    bool resourceAcquired = false;
    char16_t resourceGroup[kResourceGroupNameChars] = {};
    uint32_t lfxEnabled = 0;
    uint32_t gfxEnabled = 0;
    int32_t engineVolume = 0;
    uint32_t loopbackProtection = 0;
};

// A get with valueSize 0 reports the size through bytesReturned with
// BufferOverflow; a short buffer (or none) is BufferTooSmall, a missing or
// short instance InvalidParameter. A property the filter does not answer is
// InvalidDeviceRequest. Nothing is read or written outside the sizes given.
DriverStatus HandleFilterProperty(FilterId filter, FilterProperty property,
                                  PropertyRequest& request, FilterPropertyState& state);

class CableMiniport;

// The proposed data format of a wave filter's streaming pin: the instance is
// the pin id (KSP_PIN after its KSPROPERTY header), the value a KSDATAFORMAT
// followed by its WAVEFORMATEX(TENSIBLE). Same size rules as above; a format
// whose FormatSize claims more than the value holds is InvalidParameter.
DriverStatus HandleProposedFormat(CableMiniport& miniport, PropertyRequest& request);

// A KSDATAFORMAT with a WAVEFORMATEX specifier read from `size` bytes: false
// when the bytes are short, FormatSize exceeds them or is below header plus
// WAVEFORMATEX. The extension is read only when FormatSize covers it.
bool ReadWaveDataFormat(const void* bytes, uint32_t size, WaveFormat* format);

// Payload sizes, as the WDK structures are.
constexpr uint32_t kMultipleItemBytes = 8;       // KSMULTIPLE_ITEM
constexpr uint32_t kJackDescriptionBytes = 28;   // KSJACK_DESCRIPTION
constexpr uint32_t kJackDescription2Bytes = 8;   // KSJACK_DESCRIPTION2
constexpr uint32_t kComponentIdBytes = 72;       // KSCOMPONENTID
constexpr uint32_t kModuleNameChars = 128;       // AUDIOMODULE_MAX_NAME_CCH_SIZE
constexpr uint32_t kModuleDescriptorBytes = 284; // KSAUDIOMODULE_DESCRIPTOR
constexpr uint32_t kEngineDescriptorBytes = 12;  // KSAUDIOENGINE_DESCRIPTOR
constexpr uint32_t kDataFormatBytes = 64;        // KSDATAFORMAT
constexpr uint32_t kWaveFormatExtensibleBytes = 40;
constexpr uint32_t kWaveFormatExBytes = 18;
constexpr uint32_t kWaveDataFormatBytes = kDataFormatBytes + kWaveFormatExtensibleBytes;
// AUDIOLOOPBACK_TAPPOINT_CAPS_PREVOLUMEMUTE: the loopback pin carries the mix
// before endpoint volume and mute (the capability every endpoint must have).
constexpr uint32_t kLoopbackTapPointPreVolumeMute = 0x1;

// The class id of the render endpoint's audio modules, one instance each.
extern const GuidValue kModuleClassIds[3];
extern const GuidValue kModuleNotificationId;
extern const GuidValue kMicComponentManufacturer;
extern const GuidValue kMicComponentProduct;
extern const GuidValue kMicComponentName;

} // namespace zuvio
