#include "driver/driver_entry.h"

namespace zuvio {

DriverStatus RunDriverEntry(DriverEntryPort& port, DriverSettings* settings) {
    bool bound = false;
    bool pathCopied = false;
    DriverStatus status = port.BindFramework();
    if (IsSuccess(status)) {
        bound = true;
        status = port.CreateFrameworkDriver();
    }
    if (IsSuccess(status)) {
        status = port.CopyRegistryPath();
        pathCopied = IsSuccess(status);
    }
    if (IsSuccess(status)) {
        // Before any device exists: every stream shares the one cable.
        port.InitCableLock();
        // A missing parameters key or value means the defaults.
        *settings = ReadDriverSettings(port.Registry());
        status = port.InitializeAdapterDriver();
    }
    if (IsSuccess(status)) {
        port.InstallDispatchAndUnload();
        return status;
    }
    port.DebugPrintFailure(status);
    if (bound) port.UnbindFramework();
    if (pathCopied) port.FreeRegistryPath();
    return status;
}

void RunDriverUnload(DriverEntryPort& port) {
    port.FreeRegistryPath();
    port.CallSavedUnload();
    port.UnbindFramework();
}

} // namespace zuvio
