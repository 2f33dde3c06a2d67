// What the adapter logic needs from PortCls and the I/O manager, as a port
// interface of our own. Ports, miniports and their interfaces are opaque,
// reference-counted objects owned by the port; the adapter only adds and
// releases references.
#pragma once

#include <cstdint>

#include "driver/driver_status.h"
#include "driver/endpoint_pairs.h"

namespace zuvio {

struct KsObject; // port, miniport, device object or interface: opaque to the core

enum class PortClass : uint8_t { Topology, WaveRT };

enum class KsInterface : uint8_t {
    MiniportPower,     // IAdapterPowerManagement of a miniport
    MiniportSecondary, // the miniport's second optional interface
    EtwHelper,         // the wave port's event writer
};

struct SymbolicLink {
    void* handle = nullptr;
};

class AdapterPort {
  public:
    virtual void AddRef(KsObject* object) = 0;
    virtual void Release(KsObject* object) = 0;

    // Device start.
    virtual KsObject* GetPhysicalDeviceObject(KsObject* device) = 0;
    virtual DriverStatus CreateFrameworkDevice(KsObject* device, KsObject** frameworkDevice) = 0;
    virtual DriverStatus RegisterAdapterPowerManagement(KsObject* device) = 0;

    // Subdevice installation, in the order the adapter calls them.
    virtual DriverStatus RegisterDeviceInterface(KsObject* physicalDevice,
                                                 const char16_t* referenceString,
                                                 SymbolicLink* link) = 0;
    virtual DriverStatus SetInterfaceProperty(const SymbolicLink& link,
                                              const DeviceInterfaceProperty& property) = 0;
    virtual void FreeSymbolicLink(SymbolicLink* link) = 0;
    virtual DriverStatus NewPort(PortClass portClass, KsObject** port) = 0;
    virtual DriverStatus NewMiniport(PortClass portClass, const EndpointPair& pair,
                                     KsObject** miniport) = 0;
    virtual DriverStatus InitPort(KsObject* port, KsObject* device, KsObject* miniport,
                                  const void* request) = 0;
    virtual DriverStatus RegisterSubdevice(KsObject* device, const char16_t* name,
                                           KsObject* port) = 0;
    virtual DriverStatus UnregisterSubdevice(KsObject* port) = 0;

    virtual DriverStatus RegisterPhysicalConnection(KsObject* device, KsObject* fromPort,
                                                    uint32_t fromPin, KsObject* toPort,
                                                    uint32_t toPin) = 0;
    virtual DriverStatus UnregisterPhysicalConnection(KsObject* device, KsObject* fromPort,
                                                      uint32_t fromPin, KsObject* toPort,
                                                      uint32_t toPin) = 0;

    // Returns the interface with a reference added, or nullptr.
    virtual KsObject* QueryInterface(KsObject* object, KsInterface which) = 0;
    virtual void PowerChangeState(KsObject* powerInterface, uint32_t state) = 0;
    virtual DriverStatus QueryPowerChangeState(KsObject* powerInterface, uint32_t state) = 0;

  protected:
    ~AdapterPort() = default;
};

} // namespace zuvio
