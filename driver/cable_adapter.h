// The adapter object of one cable device: its installed subdevices (filters),
// the endpoint install with roll-back, physical connections, power fan-out,
// cleanup on removal and the mixer behind the topology properties.
//
// Threads: everything here runs at passive level, serialised by the Plug and
// Play manager; power callbacks come from PortCls. The subdevice list only
// changes during start, removal and endpoint install/remove.
//
// Fixed-size state: at most kMaxSubdevices entries (the device is added with
// room for four), kept in a pool and linked in install order.
#pragma once

#include <cstdint>

#include "driver/adapter_port.h"
#include "driver/driver_status.h"
#include "driver/endpoint_pairs.h"
#include "driver/simulated_mixer.h"

namespace zuvio {

constexpr uint32_t kMaxSubdevices = 4;
constexpr uint32_t kMaxSubdeviceName = 260; // characters, terminator included

enum class DevicePower : uint32_t { D0 = 1, D1 = 2, D2 = 3, D3 = 4 };

struct SubdeviceEntry {
    char16_t name[kMaxSubdeviceName] = {};
    KsObject* port = nullptr;
    KsObject* miniport = nullptr;
    KsObject* powerInterface = nullptr;     // optional
    KsObject* secondaryInterface = nullptr; // optional
    SubdeviceEntry* previous = nullptr;
    SubdeviceEntry* next = nullptr;
    bool used = false;
};

// Filters of one endpoint pair; every non-null pointer carries a reference
// that the receiver releases.
struct EndpointFilters {
    KsObject* topologyPort = nullptr;
    KsObject* wavePort = nullptr;
    KsObject* topologyMiniport = nullptr;
    KsObject* waveMiniport = nullptr;
};

class CableAdapter {
  public:
    CableAdapter() = default;
    CableAdapter(const CableAdapter&) = delete;
    CableAdapter& operator=(const CableAdapter&) = delete;

    DriverStatus Init(AdapterPort& port, KsObject* device);
    KsObject* DeviceObject() const { return device_; }
    KsObject* PhysicalDeviceObject() const { return physicalDevice_; }
    KsObject* FrameworkDevice() const { return frameworkDevice_; }

    DriverStatus InstallEndpoint(const void* request, const EndpointPair& pair,
                                 EndpointFilters* filters);
    DriverStatus RemoveEndpoint(const EndpointPair& pair);
    DriverStatus InstallSubdevice(const void* request, const char16_t* name,
                                  const char16_t* templateName, PortClass portClass,
                                  const EndpointPair& pair,
                                  const DeviceInterfaceProperty* properties, uint32_t propertyCount,
                                  KsObject** port, KsObject** miniport);
    DriverStatus UnregisterSubdevice(KsObject* port);
    DriverStatus ConnectTopologies(KsObject* topologyPort, KsObject* wavePort,
                                   const PhysicalConnection* rows, uint32_t count);
    DriverStatus DisconnectTopologies(KsObject* topologyPort, KsObject* wavePort,
                                      const PhysicalConnection* rows, uint32_t count);
    DriverStatus GetFilters(const EndpointPair& pair, EndpointFilters* filters);

    SimulatedMixer& Mixer() { return mixer_; }
    const SimulatedMixer& Mixer() const { return mixer_; }

    void SetEtwWriter(KsObject* writer);
    KsObject* EtwWriter() const { return etwWriter_; }

    void PowerChangeState(uint32_t newState);
    DriverStatus QueryPowerChangeState(uint32_t newState);
    DriverStatus QueryDeviceCapabilities() { return DriverStatus::Success; }
    uint32_t PowerState() const { return powerState_; }

    // Unlinks every entry and releases its port, miniport and interfaces.
    void Cleanup();
    uint32_t SubdeviceCount() const;
    const SubdeviceEntry* FindSubdevice(const char16_t* name) const;

    // COM-style lifetime: the last Release cleans up and drops every reference.
    uint32_t AddRef() { return ++references_; }
    uint32_t Release();
    uint32_t References() const { return references_; }

  private:
    SubdeviceEntry* Find(const char16_t* name);
    DriverStatus AddEntry(const char16_t* name, KsObject* port, KsObject* miniport);
    void RemoveEntry(SubdeviceEntry* entry);
    void ReleaseEntry(SubdeviceEntry* entry);
    void Drop(KsObject*& object);

    AdapterPort* port_ = nullptr;
    KsObject* device_ = nullptr;
    KsObject* physicalDevice_ = nullptr;
    KsObject* frameworkDevice_ = nullptr;
    KsObject* etwWriter_ = nullptr;
    SimulatedMixer mixer_;
    SubdeviceEntry entries_[kMaxSubdevices];
    SubdeviceEntry* head_ = nullptr;
    SubdeviceEntry* tail_ = nullptr;
    uint32_t powerState_ = static_cast<uint32_t>(DevicePower::D0);
    uint32_t references_ = 1;
};

// Device start: adapter init, power registration, the render endpoint then
// the capture endpoint. Returns the first failing status.
DriverStatus StartCableDevice(AdapterPort& port, CableAdapter& adapter, KsObject* device,
                              const void* request);

constexpr uint8_t kPnpRemoveDevice = 2;
constexpr uint8_t kPnpStopDevice = 4;
constexpr uint8_t kPnpSurpriseRemoval = 23;

// Plug and Play: remove, stop and surprise removal clean the adapter up,
// release it and clear the slot. The caller passes every request on to
// PcDispatchIrp afterwards. Returns true when the adapter was released.
bool HandlePnpRequest(uint8_t minorCode, CableAdapter*& adapterSlot);

} // namespace zuvio
