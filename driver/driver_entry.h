// Driver entry and unload as an ordered list of steps over a port: the
// framework binding, the registry path copy, the cable lock, the settings,
// PortCls's adapter initialisation and our Plug and Play dispatch. A failed
// step undoes the earlier ones; reading the settings never fails the entry.
#pragma once

#include <cstdint>

#include "driver/driver_settings.h"
#include "driver/driver_status.h"

namespace zuvio {

class DriverEntryPort {
  public:
    virtual DriverStatus BindFramework() = 0; // the "KmdfLibrary" class library
    virtual void UnbindFramework() = 0;
    virtual DriverStatus CreateFrameworkDriver() = 0; // no dispatch override
    virtual DriverStatus CopyRegistryPath() = 0;
    virtual void FreeRegistryPath() = 0;
    virtual void InitCableLock() = 0;
    virtual RegistryPort& Registry() = 0;
    virtual DriverStatus InitializeAdapterDriver() = 0; // PcInitializeAdapterDriver
    // Installs our Plug and Play dispatch and wraps PortCls's unload routine.
    virtual void InstallDispatchAndUnload() = 0;
    virtual void CallSavedUnload() = 0;
    // Debugger output (component 77, level 0).
    virtual void DebugPrintFailure(DriverStatus status) = 0;

  protected:
    ~DriverEntryPort() = default;
};

DriverStatus RunDriverEntry(DriverEntryPort& port, DriverSettings* settings);
void RunDriverUnload(DriverEntryPort& port);

} // namespace zuvio
