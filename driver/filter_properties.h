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
// BufferOverflow; a short buffer is BufferTooSmall. A property the filter
// does not answer is InvalidDeviceRequest.
DriverStatus HandleFilterProperty(FilterId filter, FilterProperty property,
                                  PropertyRequest& request, FilterPropertyState& state);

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

// The class id of the render endpoint's audio modules, one instance each.
extern const GuidValue kModuleClassIds[3];
extern const GuidValue kModuleNotificationId;
extern const GuidValue kMicComponentManufacturer;
extern const GuidValue kMicComponentProduct;
extern const GuidValue kMicComponentName;

} // namespace zuvio
