/*
 * Keeps the cable device's adapter state on top of the AdapterPort interface: a fixed pool of
 * subdevice entries, linked in install order, each holding its own references to a port, a
 * miniport and any power or secondary interface found. InstallEndpoint registers an endpoint
 * pair's topology and wave subdevices, reusing ones already listed by name, and connects their
 * pins. On failure it removes only what it created. StartCableDevice runs Init, power
 * registration, the render endpoint, then the capture endpoint. HandlePnpRequest empties the list
 * on remove, stop or surprise removal and drops a reference.
 */
#include "driver/cable_adapter.h"

namespace zuvio {

namespace {

// Equal only when both strings match up to and including the terminator, so a prefix is not a
// match; both must be non-null and terminated.
bool SameName(const char16_t* a, const char16_t* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Length without terminator, or kMaxSubdeviceName when the name does not fit.
uint32_t NameLength(const char16_t* name) {
    // Scanning stops at kMaxSubdeviceName, so an unterminated name is read no further. Callers
    // reject a result equal to the cap, leaving stored names at most one character short of it.
    uint32_t length = 0;
    while (length < kMaxSubdeviceName && name[length] != 0)
        ++length;
    return length;
}

} // namespace

// [SECTION] Lifetime

DriverStatus CableAdapter::Init(AdapterPort& port, KsObject* device) {
    port_ = &port;
    device_ = device;
    // The physical device object is kept for RegisterDeviceInterface during each subdevice
    // install.
    physicalDevice_ = port.GetPhysicalDeviceObject(device);
    const DriverStatus status = port.CreateFrameworkDevice(device, &frameworkDevice_);
    // On failure port_ and device_ stay set but the mixer is left as it was.
    if (!IsSuccess(status)) return status;
    mixer_.Reset();
    return DriverStatus::Success;
}

// Returns the count left. Reaching zero removes every entry, then drops the event writer and
// framework device, which needs port_ from Init. A call at zero does nothing and returns 0.
uint32_t CableAdapter::Release() {
    if (references_ == 0) return 0;
    if (--references_ == 0) {
        Cleanup();
        if (port_ != nullptr) {
            Drop(etwWriter_);
            Drop(frameworkDevice_);
        }
    }
    return references_;
}

// The pointer is nulled, so a second Drop of the same field does nothing.
void CableAdapter::Drop(KsObject*& object) {
    if (object != nullptr) port_->Release(object);
    object = nullptr;
}

// [SECTION] Subdevice list

SubdeviceEntry* CableAdapter::Find(const char16_t* name) {
    for (SubdeviceEntry* e = head_; e != nullptr; e = e->next) {
        if (SameName(e->name, name)) return e;
    }
    return nullptr;
}

const SubdeviceEntry* CableAdapter::FindSubdevice(const char16_t* name) const {
    // Find only reads the list, so the cast lets the const lookup share it.
    return const_cast<CableAdapter*>(this)->Find(name);
}

uint32_t CableAdapter::SubdeviceCount() const {
    uint32_t count = 0;
    for (const SubdeviceEntry* e = head_; e != nullptr; e = e->next)
        ++count;
    return count;
}

// Takes the first unused slot of the fixed entries_ pool. With every slot used, it fails with
// InsufficientResources before any reference is taken.
DriverStatus CableAdapter::AddEntry(const char16_t* name, KsObject* port, KsObject* miniport) {
    const uint32_t length = NameLength(name);
    if (length >= kMaxSubdeviceName) return DriverStatus::BufferOverflow;
    SubdeviceEntry* entry = nullptr;
    for (SubdeviceEntry& candidate : entries_) {
        if (!candidate.used) {
            entry = &candidate;
            break;
        }
    }
    if (entry == nullptr) return DriverStatus::InsufficientResources;

    *entry = SubdeviceEntry{};
    for (uint32_t i = 0; i < length; ++i)
        entry->name[i] = name[i];
    entry->used = true;
    entry->port = port;
    // The entry holds references of its own on port and miniport, apart from any the caller holds.
    port_->AddRef(port);
    entry->miniport = miniport;
    port_->AddRef(miniport);
    // Either query may return nullptr; a returned interface already carries a reference, released
    // in ReleaseEntry.
    entry->powerInterface = port_->QueryInterface(miniport, KsInterface::MiniportPower);
    entry->secondaryInterface = port_->QueryInterface(miniport, KsInterface::MiniportSecondary);

    // Appending at the tail keeps install order, so start-up lists render topology, render wave,
    // capture topology, capture wave.
    entry->previous = tail_;
    if (tail_ != nullptr)
        tail_->next = entry;
    else
        head_ = entry;
    tail_ = entry;
    return DriverStatus::Success;
}

// Releases in the reverse of the order AddEntry acquired them.
void CableAdapter::ReleaseEntry(SubdeviceEntry* entry) {
    Drop(entry->secondaryInterface);
    Drop(entry->powerInterface);
    Drop(entry->miniport);
    Drop(entry->port);
}

// Precondition: entry is non-null and in the list. Removing the only entry sets both head_ and
// tail_ to nullptr; zeroing afterwards marks the slot unused for AddEntry.
void CableAdapter::RemoveEntry(SubdeviceEntry* entry) {
    if (entry->previous != nullptr)
        entry->previous->next = entry->next;
    else
        head_ = entry->next;
    if (entry->next != nullptr)
        entry->next->previous = entry->previous;
    else
        tail_ = entry->previous;
    ReleaseEntry(entry);
    *entry = SubdeviceEntry{};
}

// Only releases references; it does not unregister subdevices from the port.
void CableAdapter::Cleanup() {
    while (head_ != nullptr)
        RemoveEntry(head_);
}

// [SECTION] Installing subdevices and endpoints

DriverStatus CableAdapter::InstallSubdevice(const void* request, const char16_t* name,
                                            const char16_t* templateName, PortClass portClass,
                                            const EndpointPair& pair,
                                            const DeviceInterfaceProperty* properties,
                                            uint32_t propertyCount, KsObject** portOut,
                                            KsObject** miniportOut) {
    // FIXME: a template interface's registry tree would be copied here; no
    // endpoint of this device has one, so nothing is copied.
    (void)templateName;
    // Checked before anything is registered, so a too-long name leaves no interface behind.
    if (NameLength(name) >= kMaxSubdeviceName) return DriverStatus::BufferOverflow;

    SymbolicLink link;
    DriverStatus status = port_->RegisterDeviceInterface(physicalDevice_, name, &link);
    if (!IsSuccess(status)) return status;
    // Stops at the first failing property; the link is freed whether or not all were set.
    for (uint32_t i = 0; i < propertyCount && IsSuccess(status); ++i) {
        status = port_->SetInterfaceProperty(link, properties[i]);
    }
    port_->FreeSymbolicLink(&link);
    if (!IsSuccess(status)) return status;

    KsObject* port = nullptr;
    KsObject* miniport = nullptr;
    // Each step runs only if the previous ones succeeded, so status holds the first failure.
    status = port_->NewPort(portClass, &port);
    if (IsSuccess(status)) status = port_->NewMiniport(portClass, pair, &miniport);
    if (IsSuccess(status)) status = port_->InitPort(port, device_, miniport, request);
    if (IsSuccess(status)) status = port_->RegisterSubdevice(device_, name, port);

    // Out parameters get their own references only on full success.
    if (IsSuccess(status)) {
        if (portOut != nullptr) {
            port_->AddRef(port);
            *portOut = port;
        }
        if (miniportOut != nullptr) {
            port_->AddRef(miniport);
            *miniportOut = miniport;
        }
    }
    // Releases the references from NewPort and NewMiniport: on success the caller's are the only
    // ones left, on failure the created objects lose this reference.
    Drop(miniport);
    Drop(port);
    return status;
}

DriverStatus CableAdapter::UnregisterSubdevice(KsObject* port) {
    // A null port is refused here instead of being passed to the port interface.
    if (port == nullptr) return DriverStatus::InvalidParameter;
    return port_->UnregisterSubdevice(port);
}

DriverStatus CableAdapter::ConnectTopologies(KsObject* topologyPort, KsObject* wavePort,
                                             const PhysicalConnection* rows, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const PhysicalConnection& row = rows[i];
        // Direction 0 runs from the topology pin to the wave pin; any other value runs from the
        // wave pin to the topology pin.
        const DriverStatus status =
            row.direction == 0 ? port_->RegisterPhysicalConnection(
                                     device_, topologyPort, row.topologyPin, wavePort, row.wavePin)
                               : port_->RegisterPhysicalConnection(device_, wavePort, row.wavePin,
                                                                   topologyPort, row.topologyPin);
        if (!IsSuccess(status)) {
            // Undoes by disconnecting every row, including ones never connected; that result is
            // ignored and the first failure returned.
            DisconnectTopologies(topologyPort, wavePort, rows, count);
            return status;
        }
    }
    return DriverStatus::Success;
}

DriverStatus CableAdapter::DisconnectTopologies(KsObject* topologyPort, KsObject* wavePort,
                                                const PhysicalConnection* rows, uint32_t count) {
    DriverStatus result = DriverStatus::Success;
    for (uint32_t i = 0; i < count; ++i) {
        const PhysicalConnection& row = rows[i];
        const DriverStatus status =
            row.direction == 0 ? port_->UnregisterPhysicalConnection(
                                     device_, topologyPort, row.topologyPin, wavePort, row.wavePin)
                               : port_->UnregisterPhysicalConnection(device_, wavePort, row.wavePin,
                                                                     topologyPort, row.topologyPin);
        // Keeps the first failure but goes on, so every row gets an unregister attempt.
        if (!IsSuccess(status) && IsSuccess(result)) result = status;
    }
    return result;
}

DriverStatus CableAdapter::InstallEndpoint(const void* request, const EndpointPair& pair,
                                           EndpointFilters* filters) {
    EndpointFilters local;
    bool topologyNew = false;
    bool waveNew = false;
    DriverStatus status = DriverStatus::Success;

    // Both subdevices go through one loop from this table, topology first, so a wave failure can
    // roll back a topology created in the same call.
    struct Step {
        const char16_t* name;
        const char16_t* templateName;
        PortClass portClass;
        const DeviceInterfaceProperty* properties;
        uint32_t propertyCount;
        KsObject** port;
        KsObject** miniport;
        bool* isNew;
    };
    const Step steps[2] = {
        {pair.topologyName, pair.topologyTemplate, PortClass::Topology, nullptr, 0,
         &local.topologyPort, &local.topologyMiniport, &topologyNew},
        {pair.waveName, pair.waveTemplate, PortClass::WaveRT, pair.waveProperties,
         pair.wavePropertyCount, &local.wavePort, &local.waveMiniport, &waveNew},
    };
    for (const Step& step : steps) {
        // A subdevice already listed under that name is shared: references are added so the Drops
        // at the end stay balanced.
        if (SubdeviceEntry* existing = Find(step.name)) {
            *step.port = existing->port;
            port_->AddRef(existing->port);
            *step.miniport = existing->miniport;
            port_->AddRef(existing->miniport);
            continue;
        }
        status = InstallSubdevice(request, step.name, step.templateName, step.portClass, pair,
                                  step.properties, step.propertyCount, step.port, step.miniport);
        if (!IsSuccess(status)) break;
        // The port and miniport out parameters now hold InstallSubdevice's references; AddEntry
        // takes separate ones. If it fails, the just-registered subdevice is unregistered, and the
        // end-of-call Drops release the local references.
        status = AddEntry(step.name, *step.port, *step.miniport);
        if (!IsSuccess(status)) {
            port_->UnregisterSubdevice(*step.port);
            break;
        }
        *step.isNew = true;
    }

    // Pins are connected only after both subdevices are in place.
    if (IsSuccess(status) && local.topologyPort != nullptr && local.wavePort != nullptr) {
        status = ConnectTopologies(local.topologyPort, local.wavePort, pair.connections,
                                   pair.connectionCount);
    }

    // isNew flags mark only what this call created, so shared subdevices from an earlier call
    // survive the rollback. Wave is undone before topology, the reverse of install.
    if (!IsSuccess(status)) {
        // Leave nothing of this endpoint behind.
        if (waveNew) {
            port_->UnregisterSubdevice(local.wavePort);
            RemoveEntry(Find(pair.waveName));
        }
        if (topologyNew) {
            port_->UnregisterSubdevice(local.topologyPort);
            RemoveEntry(Find(pair.topologyName));
        }
    } else if (filters != nullptr) {
        // The caller receives references of its own and must release each non-null filter.
        KsObject* const* sources[4] = {&local.topologyPort, &local.wavePort,
                                       &local.topologyMiniport, &local.waveMiniport};
        KsObject** targets[4] = {&filters->topologyPort, &filters->wavePort,
                                 &filters->topologyMiniport, &filters->waveMiniport};
        for (int i = 0; i < 4; ++i) {
            if (*sources[i] != nullptr) port_->AddRef(*sources[i]);
            *targets[i] = *sources[i];
        }
    }
    // Local references are always dropped; Drop of a still-null pointer does nothing.
    Drop(local.topologyPort);
    Drop(local.wavePort);
    Drop(local.topologyMiniport);
    Drop(local.waveMiniport);
    return status;
}

// Removes whichever halves are listed, wave before topology; NotFound only when neither is.
// Disconnect errors are ignored.
DriverStatus CableAdapter::RemoveEndpoint(const EndpointPair& pair) {
    SubdeviceEntry* topology = Find(pair.topologyName);
    SubdeviceEntry* wave = Find(pair.waveName);
    if (topology == nullptr && wave == nullptr) return DriverStatus::NotFound;
    if (topology != nullptr && wave != nullptr) {
        DisconnectTopologies(topology->port, wave->port, pair.connections, pair.connectionCount);
    }
    if (wave != nullptr) {
        port_->UnregisterSubdevice(wave->port);
        RemoveEntry(wave);
    }
    if (topology != nullptr) {
        port_->UnregisterSubdevice(topology->port);
        RemoveEntry(topology);
    }
    return DriverStatus::Success;
}

// Filters are cleared first, so a missing half comes back as nullptr; each non-null filter carries
// a reference for the caller.
DriverStatus CableAdapter::GetFilters(const EndpointPair& pair, EndpointFilters* filters) {
    SubdeviceEntry* topology = Find(pair.topologyName);
    SubdeviceEntry* wave = Find(pair.waveName);
    *filters = EndpointFilters{};
    if (topology != nullptr) {
        filters->topologyPort = topology->port;
        filters->topologyMiniport = topology->miniport;
        port_->AddRef(topology->port);
        port_->AddRef(topology->miniport);
    }
    if (wave != nullptr) {
        filters->wavePort = wave->port;
        filters->waveMiniport = wave->miniport;
        port_->AddRef(wave->port);
        port_->AddRef(wave->miniport);
    }
    return topology != nullptr || wave != nullptr ? DriverStatus::Success : DriverStatus::NotFound;
}

// [SECTION] Event writer and power

void CableAdapter::SetEtwWriter(KsObject* writer) {
    // The new reference is added before the old one is dropped, so setting the same writer again
    // cannot release its last reference first.
    if (writer != nullptr) port_->AddRef(writer);
    Drop(etwWriter_);
    etwWriter_ = writer;
}

// Every entry with a power interface is told the new state; only values from D0 to D3 are
// remembered in powerState_.
void CableAdapter::PowerChangeState(uint32_t newState) {
    for (SubdeviceEntry* e = head_; e != nullptr; e = e->next) {
        if (e->powerInterface != nullptr) port_->PowerChangeState(e->powerInterface, newState);
    }
    if (newState >= static_cast<uint32_t>(DevicePower::D0) &&
        newState <= static_cast<uint32_t>(DevicePower::D3)) {
        powerState_ = newState;
    }
}

// Returns the first refusing entry's status; entries before it were already asked.
DriverStatus CableAdapter::QueryPowerChangeState(uint32_t newState) {
    for (SubdeviceEntry* e = head_; e != nullptr; e = e->next) {
        if (e->powerInterface == nullptr) continue;
        const DriverStatus status = port_->QueryPowerChangeState(e->powerInterface, newState);
        if (!IsSuccess(status)) return status;
    }
    return DriverStatus::Success;
}

// [SECTION] Device start and Plug and Play

DriverStatus StartCableDevice(AdapterPort& port, CableAdapter& adapter, KsObject* device,
                              const void* request) {
    DriverStatus status = adapter.Init(port, device);
    if (!IsSuccess(status)) return status;
    // Power management is registered after Init succeeded and before any endpoint exists.
    status = port.RegisterAdapterPowerManagement(device);
    if (!IsSuccess(status)) return status;

    EndpointFilters render;
    // Render is installed first; its filters are asked for the event writer and then released.
    status = adapter.InstallEndpoint(request, kRenderPair, &render);
    if (!IsSuccess(status)) return status;
    // Optional port extension: keep the wave port's event writer when offered.
    if (KsObject* etw = port.QueryInterface(render.wavePort, KsInterface::EtwHelper)) {
        adapter.SetEtwWriter(etw);
        // SetEtwWriter took its own reference, so the one from QueryInterface is released here.
        port.Release(etw);
    }
    KsObject* const held[4] = {render.topologyPort, render.wavePort, render.topologyMiniport,
                               render.waveMiniport};
    // Releases the references InstallEndpoint handed out; the entries keep theirs.
    for (KsObject* object : held) {
        if (object != nullptr) port.Release(object);
    }
    // Capture comes last; its failure is returned with the render endpoint left installed.
    return adapter.InstallEndpoint(request, kCapturePair, nullptr);
}

bool HandlePnpRequest(uint8_t minorCode, CableAdapter*& adapterSlot) {
    // Other minor codes, or an empty slot, return false with nothing changed.
    if (minorCode != kPnpRemoveDevice && minorCode != kPnpStopDevice &&
        minorCode != kPnpSurpriseRemoval) {
        return false;
    }
    if (adapterSlot == nullptr) return false;
    adapterSlot->Cleanup();
    // Release at zero runs Cleanup again, which finds the list already empty; the slot is nulled
    // whatever count remains.
    adapterSlot->Release();
    adapterSlot = nullptr;
    return true;
}

} // namespace zuvio
