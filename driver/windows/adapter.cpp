// Driver entry, add-device, start-device, Plug and Play and unload, and the
// adapter's PortCls port: each routine hands its work to the core
// (driver_entry.h, cable_adapter.h) through the port interfaces it defines.
#include "driver/windows/glue.h"

#include "driver/cable_adapter.h"
#include "driver/driver_entry.h"
#include "driver/driver_settings.h"

namespace zuvio::win {

namespace {

// Keeps the 32 bits unchanged in both directions, so a DriverStatus reaches the kernel as the
// NTSTATUS with the same value.
NTSTATUS ToNt(DriverStatus status) {
    return static_cast<NTSTATUS>(static_cast<uint32_t>(status));
}
DriverStatus FromNt(NTSTATUS status) {
    return static_cast<DriverStatus>(static_cast<uint32_t>(status));
}
// The core handles kernel objects only as KsObject pointers. This casts one back to its real type,
// so the caller must pass an object of that type.
template <typename T> T* As(KsObject* object) {
    return reinterpret_cast<T*>(object);
}
KsObject* AsObject(void* object) {
    return reinterpret_cast<KsObject*>(object);
}

LoopbackCable gCable; // zero-initialised: no owner, generation 0, lock free
// Filled by RunDriverEntry from the Parameters registry key.
DriverSettings gSettings;
// The driver's own copy of the registry path, allocated in CopyRegistryPath and freed in
// FreeRegistryPath. OpenParametersKey and DriverUnload read it after DriverEntry's argument is
// gone.
UNICODE_STRING gRegistryPath;
// The unload routine PortCls installed, saved when DriverUnload replaces it and called through
// CallSavedUnload.
PDRIVER_UNLOAD gPortClsUnload = nullptr;
PDRIVER_OBJECT gDriver = nullptr;

// The adapter pointer sits right after PortCls's part of the device extension.
constexpr ULONG kExtensionBytes = PORT_CLASS_DEVICE_EXTENSION_SIZE + sizeof(void*);

// [SECTION] The adapter's port over PortCls and the I/O manager

class WindowsAdapterPort final : public AdapterPort {
  public:
    // The Adapter's IUnknown, handed to PortCls for power registration and port initialisation.
    // StartDevice sets it before the core runs.
    PUNKNOWN adapterUnknown = nullptr;
    PRESOURCELIST resources = nullptr;

    void AddRef(KsObject* object) override { As<IUnknown>(object)->AddRef(); }
    void Release(KsObject* object) override { As<IUnknown>(object)->Release(); }

    KsObject* GetPhysicalDeviceObject(KsObject* device) override {
        PDEVICE_OBJECT pdo = nullptr;
        // PortCls looks up the physical device object beneath the functional device PortCls
        // created.
        PcGetPhysicalDeviceObject(As<DEVICE_OBJECT>(device), &pdo);
        return AsObject(pdo);
    }
    DriverStatus CreateFrameworkDevice(KsObject*, KsObject** framework) override {
        // FIXME: no framework device: binding KMDF would add Wdf01000.sys to
        // the imports, and nothing of the cable uses the framework.
        *framework = nullptr;
        return DriverStatus::Success;
    }
    DriverStatus RegisterAdapterPowerManagement(KsObject* device) override {
        return FromNt(PcRegisterAdapterPowerManagement(adapterUnknown, As<DEVICE_OBJECT>(device)));
    }
    DriverStatus RegisterDeviceInterface(KsObject* physicalDevice, const char16_t* reference,
                                         SymbolicLink* link) override {
        // Allocated in nonpaged pool because the link outlives this call.
        // IoRegisterDeviceInterface fills its buffer. On success the link owns both and
        // FreeSymbolicLink releases them; on failure only the empty structure is deleted here.
        auto* name = new (Pool::NonPaged) UNICODE_STRING{};
        if (name == nullptr) return DriverStatus::InsufficientResources;
        UNICODE_STRING referenceString;
        RtlInitUnicodeString(&referenceString, reinterpret_cast<PCWSTR>(reference));
        const NTSTATUS status = IoRegisterDeviceInterface(
            As<DEVICE_OBJECT>(physicalDevice), &KSCATEGORY_AUDIO, &referenceString, name);
        if (!NT_SUCCESS(status)) {
            operator delete(name);
            return FromNt(status);
        }
        link->handle = name;
        return DriverStatus::Success;
    }
    DriverStatus SetInterfaceProperty(const SymbolicLink& link,
                                      const DeviceInterfaceProperty& property) override {
        // The property key is reinterpreted as a DEVPROPKEY, so the two layouts must have the same
        // size.
        static_assert(sizeof(PropertyKey) == sizeof(DEVPROPKEY));
        return FromNt(IoSetDeviceInterfacePropertyData(
            static_cast<PUNICODE_STRING>(link.handle),
            reinterpret_cast<const DEVPROPKEY*>(&property.key), 0 /* LOCALE_NEUTRAL */, 0,
            property.type, property.size, const_cast<void*>(property.value)));
    }
    void FreeSymbolicLink(SymbolicLink* link) override {
        // Frees the string's buffer and then the structure allocated in RegisterDeviceInterface.
        // The handle is cleared afterwards, so a second call finds null and does nothing.
        auto* name = static_cast<PUNICODE_STRING>(link->handle);
        if (name != nullptr) {
            RtlFreeUnicodeString(name);
            operator delete(name);
        }
        link->handle = nullptr;
    }
    DriverStatus NewPort(PortClass portClass, KsObject** port) override {
        PPORT created = nullptr;
        // Topology selects the topology port class and any other class selects WaveRT. *port is
        // stored even when creation fails.
        const NTSTATUS status = PcNewPort(
            &created, portClass == PortClass::Topology ? CLSID_PortTopology : CLSID_PortWaveRT);
        *port = AsObject(created);
        return FromNt(status);
    }
    DriverStatus NewMiniport(PortClass portClass, const EndpointPair& pair,
                             KsObject** miniport) override {
        PUNKNOWN created = nullptr;
        // Same split for miniports: the pair tells the created miniport which endpoints it serves.
        const NTSTATUS status = portClass == PortClass::Topology
                                    ? CreateTopologyMiniport(&created, pair)
                                    : CreateWaveMiniport(&created, pair);
        *miniport = AsObject(created);
        return FromNt(status);
    }
    DriverStatus InitPort(KsObject* port, KsObject* device, KsObject* miniport,
                          const void* request) override {
        // The core carries the start IRP as an opaque pointer, cast back here. Every port gets the
        // adapter's IUnknown and the start resources.
        return FromNt(As<IPort>(port)->Init(As<DEVICE_OBJECT>(device),
                                            static_cast<PIRP>(const_cast<void*>(request)),
                                            As<IUnknown>(miniport), adapterUnknown, resources));
    }
    DriverStatus RegisterSubdevice(KsObject* device, const char16_t* name,
                                   KsObject* port) override {
        return FromNt(PcRegisterSubdevice(As<DEVICE_OBJECT>(device),
                                          const_cast<PWSTR>(reinterpret_cast<PCWSTR>(name)),
                                          As<IUnknown>(port)));
    }
    DriverStatus UnregisterSubdevice(KsObject* port) override {
        PUNREGISTERSUBDEVICE unregister = nullptr;
        // Unregistering goes through the port's IUnregisterSubdevice. The interface reference
        // taken here is released whatever the unregister call returns.
        NTSTATUS status = As<IUnknown>(port)->QueryInterface(IID_IUnregisterSubdevice,
                                                             reinterpret_cast<PVOID*>(&unregister));
        if (!NT_SUCCESS(status)) return FromNt(status);
        status = unregister->UnregisterSubdevice(device, As<IUnknown>(port));
        unregister->Release();
        return FromNt(status);
    }
    DriverStatus RegisterPhysicalConnection(KsObject* device, KsObject* fromPort, uint32_t fromPin,
                                            KsObject* toPort, uint32_t toPin) override {
        return FromNt(PcRegisterPhysicalConnection(As<DEVICE_OBJECT>(device),
                                                   As<IUnknown>(fromPort), fromPin,
                                                   As<IUnknown>(toPort), toPin));
    }
    DriverStatus UnregisterPhysicalConnection(KsObject* device, KsObject* fromPort,
                                              uint32_t fromPin, KsObject* toPort,
                                              uint32_t toPin) override {
        PUNREGISTERPHYSICALCONNECTION unregister = nullptr;
        // Same pattern as above, through IUnregisterPhysicalConnection obtained from the source
        // port.
        NTSTATUS status = As<IUnknown>(fromPort)->QueryInterface(
            IID_IUnregisterPhysicalConnection, reinterpret_cast<PVOID*>(&unregister));
        if (!NT_SUCCESS(status)) return FromNt(status);
        status = unregister->UnregisterPhysicalConnection(As<DEVICE_OBJECT>(device),
                                                          As<IUnknown>(fromPort), fromPin,
                                                          As<IUnknown>(toPort), toPin);
        unregister->Release();
        return FromNt(status);
    }
    KsObject* QueryInterface(KsObject* object, KsInterface which) override {
        // FIXME: the port's event writer (IPortClsEtwHelper) is not declared by
        // mingw-w64; the adapter then drops its diagnostics, as designed for
        // ports that offer none.
        if (object == nullptr || which != KsInterface::MiniportPower) return nullptr;
        PVOID found = nullptr;
        if (!NT_SUCCESS(
                As<IUnknown>(object)->QueryInterface(IID_IAdapterPowerManagement, &found))) {
            return nullptr;
        }
        return AsObject(found);
    }
    void PowerChangeState(KsObject* power, uint32_t state) override {
        POWER_STATE newState;
        // The core passes the device power state as its numeric value.
        newState.DeviceState = static_cast<DEVICE_POWER_STATE>(state);
        As<IAdapterPowerManagement>(power)->PowerChangeState(newState);
    }
    DriverStatus QueryPowerChangeState(KsObject* power, uint32_t state) override {
        POWER_STATE newState;
        newState.DeviceState = static_cast<DEVICE_POWER_STATE>(state);
        return FromNt(As<IAdapterPowerManagement>(power)->QueryPowerChangeState(newState));
    }

    PDEVICE_OBJECT device = nullptr;
};

// [SECTION] The adapter object PortCls holds

class Adapter final : public IAdapterPowerManagement {
  public:
    STDMETHODIMP_(NTSTATUS) QueryInterface(REFIID iid, PVOID* object) override {
        // IUnknown and IAdapterPowerManagement both get the same interface pointer with a
        // reference added, as COM requires. Any other interface gets null and
        // STATUS_INVALID_PARAMETER.
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IAdapterPowerManagement)) {
            *object = static_cast<IAdapterPowerManagement*>(this);
            AddRef();
            return STATUS_SUCCESS;
        }
        *object = nullptr;
        return STATUS_INVALID_PARAMETER;
    }
    // The core counts the references, so that removal while streams are open
    // frees the adapter only when the last miniport lets go of it.
    STDMETHODIMP_(ULONG) AddRef() override { return core.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override {
        // left is a local copy, so it can still be returned after the object is freed.
        const ULONG left = core.Release();
        if (left == 0) FreeAdapter();
        return left;
    }
    void FreeAdapter() {
        // Runs the destructor explicitly and then frees the memory, because StartDevice allocates
        // with the pool form of new.
        this->~Adapter();
        operator delete(this);
    }

    STDMETHODIMP_(void) PowerChangeState(POWER_STATE state) override {
        core.PowerChangeState(state.DeviceState);
    }
    STDMETHODIMP_(NTSTATUS) QueryPowerChangeState(POWER_STATE state) override {
        return ToNt(core.QueryPowerChangeState(state.DeviceState));
    }
    STDMETHODIMP_(NTSTATUS) QueryDeviceCapabilities(PDEVICE_CAPABILITIES) override {
        return ToNt(core.QueryDeviceCapabilities());
    }

    CableAdapter core;
    WindowsAdapterPort port;
};

// The slot sits right after PortCls's part of the extension, inside the kExtensionBytes that
// AddDevice requests.
Adapter** AdapterSlot(PDEVICE_OBJECT device) {
    return reinterpret_cast<Adapter**>(static_cast<uint8_t*>(device->DeviceExtension) +
                                       PORT_CLASS_DEVICE_EXTENSION_SIZE);
}

// [SECTION] Start, add, Plug and Play

NTSTATUS NTAPI StartDevice(PDEVICE_OBJECT device, PIRP irp, PRESOURCELIST resources) {
    // The port's fields are filled before StartCableDevice because the core calls back through the
    // port while starting.
    auto* adapter = new (Pool::NonPaged) Adapter();
    if (adapter == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    adapter->port.adapterUnknown = static_cast<IAdapterPowerManagement*>(adapter);
    adapter->port.resources = resources;
    adapter->port.device = device;
    const DriverStatus status =
        StartCableDevice(adapter->port, adapter->core, AsObject(device), irp);
    // Kept also on failure, so that removal releases it.
    *AdapterSlot(device) = adapter;
    // The adapter is stored in the slot before this status goes back.
    return ToNt(status);
}

NTSTATUS NTAPI AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    // PortCls creates the device with room for the adapter slot and calls StartDevice when the
    // device starts.
    return PcAddAdapterDevice(driver, pdo, StartDevice, kMaxSubdevices, kExtensionBytes);
}

NTSTATUS NTAPI DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
    // Runs before PortCls's own PnP handling. The minor code tells the core which request this is.
    const uint8_t minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    Adapter** slot = AdapterSlot(device);
    if (*slot != nullptr) {
        Adapter* adapter = *slot;
        CableAdapter* core = &adapter->core;
        // The core cleans up and drops the device's reference; the object
        // itself goes when the last reference (a miniport's) is released.
        if (HandlePnpRequest(minor, core)) {
            *slot = nullptr;
            if (adapter->core.References() == 0) adapter->FreeAdapter();
        }
    }
    // Every PnP request, whether or not the core handled it, continues to PortCls.
    return PcDispatchIrp(device, irp);
}

// [SECTION] Driver entry and unload

class WindowsRegistry final : public RegistryPort {
  public:
    bool OpenParametersKey() override {
        // Builds the registry path plus \Parameters in a 512-character stack buffer. A path that
        // does not fit fails the append and returns false.
        WCHAR buffer[512];
        UNICODE_STRING path = {0, sizeof(buffer), buffer};
        if (!NT_SUCCESS(RtlAppendUnicodeStringToString(&path, &gRegistryPath)) ||
            !NT_SUCCESS(RtlAppendUnicodeToString(&path, L"\\Parameters"))) {
            return false;
        }
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                                   nullptr, nullptr);
        return NT_SUCCESS(ZwOpenKey(&key_, KEY_READ, &attributes));
    }
    RegistryRead QueryDword(const char16_t* name, uint32_t* value) override {
        UNICODE_STRING valueName;
        RtlInitUnicodeString(&valueName, reinterpret_cast<PCWSTR>(name));
        // Room for the header plus one ULONG. A longer value makes the query fail and is reported
        // as WrongType, as is any value that is not a 4-byte REG_DWORD.
        uint8_t buffer[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + sizeof(ULONG)];
        auto* info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
        ULONG length = 0;
        const NTSTATUS status = ZwQueryValueKey(key_, &valueName, KeyValuePartialInformation, info,
                                                sizeof(buffer), &length);
        // A missing value is told apart from a bad one so the caller can keep its default.
        if (status == STATUS_OBJECT_NAME_NOT_FOUND) return RegistryRead::Missing;
        if (!NT_SUCCESS(status) || info->Type != REG_DWORD || info->DataLength != sizeof(ULONG)) {
            return RegistryRead::WrongType;
        }
        *value = *reinterpret_cast<const ULONG*>(info->Data);
        return RegistryRead::Ok;
    }
    void CloseParametersKey() override { ZwClose(key_); }

  private:
    HANDLE key_ = nullptr;
};

class WindowsEntryPort final : public DriverEntryPort {
  public:
    WindowsEntryPort(PDRIVER_OBJECT driver, PUNICODE_STRING path) : driver_(driver), path_(path) {}

    // FIXME: as for the framework device, KMDF is not bound (see above).
    DriverStatus BindFramework() override { return DriverStatus::Success; }
    void UnbindFramework() override {}
    DriverStatus CreateFrameworkDriver() override { return DriverStatus::Success; }
    DriverStatus CopyRegistryPath() override {
        // One WCHAR more than the path's length.
        const USHORT bytes = path_->Length + sizeof(WCHAR);
        gRegistryPath.Buffer =
            static_cast<PWCH>(ExAllocatePoolWithTag(NonPagedPoolNx, bytes, kPoolTag));
        if (gRegistryPath.Buffer == nullptr) return DriverStatus::InsufficientResources;
        gRegistryPath.Length = 0;
        gRegistryPath.MaximumLength = bytes;
        RtlCopyUnicodeString(&gRegistryPath, path_);
        return DriverStatus::Success;
    }
    void FreeRegistryPath() override {
        // Returns nothing to the pool when no buffer was allocated, and always resets the string
        // to empty.
        if (gRegistryPath.Buffer != nullptr) ExFreePoolWithTag(gRegistryPath.Buffer, kPoolTag);
        gRegistryPath = {};
    }
    void InitCableLock() override { gCable.lock.Init(); }
    RegistryPort& Registry() override { return registry_; }
    DriverStatus InitializeAdapterDriver() override {
        // Installs PortCls's dispatch routines and unload and registers AddDevice.
        return FromNt(PcInitializeAdapterDriver(driver_, path_, AddDevice));
    }
    void InstallDispatchAndUnload() override;
    void CallSavedUnload() override {
        if (gPortClsUnload != nullptr) gPortClsUnload(driver_);
    }
    void DebugPrintFailure(DriverStatus status) override {
        DbgPrintEx(77, 0, "DriverEntry failed 0x%x for driver %wZ\n", unsigned(status), path_);
    }

  private:
    PDRIVER_OBJECT driver_;
    PUNICODE_STRING path_;
    WindowsRegistry registry_;
};

VOID NTAPI DriverUnload(PDRIVER_OBJECT driver) {
    // DriverUnload has no registry-path argument, so the port is built over the driver's saved
    // copy.
    WindowsEntryPort port(driver, &gRegistryPath);
    RunDriverUnload(port);
}

void WindowsEntryPort::InstallDispatchAndUnload() {
    // PnP requests pass through DispatchPnp first. The unload saved here is whatever the driver
    // object holds at call time, so it is PortCls's only if PcInitializeAdapterDriver has already
    // run.
    driver_->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    gPortClsUnload = driver_->DriverUnload;
    driver_->DriverUnload = DriverUnload;
}

} // namespace

// Gives the rest of the Windows glue the one cable object.
LoopbackCable& TheCable() {
    return gCable;
}

} // namespace zuvio::win

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    using namespace zuvio::win;
    // The descriptors are built before the core starts the entry sequence. The port wraps the
    // caller's registry path, which CopyRegistryPath copies for later use.
    gDriver = driver;
    BuildFilterDescriptors();
    WindowsEntryPort port(driver, registryPath);
    return ToNt(zuvio::RunDriverEntry(port, &gSettings));
}
