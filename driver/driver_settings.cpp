/*
 * Reads the two DWORD settings from the driver's parameters key, keeping each default when the key
 * cannot be opened or a query returns anything but Ok.
 */
#include "driver/driver_settings.h"

namespace zuvio {

DriverSettings ReadDriverSettings(RegistryPort& registry) {
    DriverSettings settings;
    if (!registry.OpenParametersKey()) return settings;
    uint32_t value = 0;
    if (registry.QueryDword(u"DoNotCreateDataFiles", &value) == RegistryRead::Ok) {
        settings.doNotCreateDataFiles = value;
    }
    if (registry.QueryDword(u"DisableToneGenerator", &value) == RegistryRead::Ok) {
        settings.disableToneGenerator = value;
    }
    registry.CloseParametersKey();
    return settings;
}

} // namespace zuvio
