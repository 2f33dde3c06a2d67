// The driver's two registry values, read once at driver entry. Both are kept
// for compatibility and change nothing: the driver writes no files and makes
// no test tone.
#pragma once

#include <cstdint>

namespace zuvio {

struct DriverSettings {
    uint32_t doNotCreateDataFiles = 1;
    uint32_t disableToneGenerator = 0;
};

enum class RegistryRead : uint8_t { Ok, Missing, WrongType };

// Reads DWORD values under the driver's parameters key.
class RegistryPort {
  public:
    // False when the parameters key cannot be opened (for instance it does not exist).
    virtual bool OpenParametersKey() = 0;
    virtual RegistryRead QueryDword(const char16_t* name, uint32_t* value) = 0;
    virtual void CloseParametersKey() = 0;

  protected:
    ~RegistryPort() = default;
};

// A missing key, a missing value or a value of another type leaves the
// default; reading the settings never fails driver entry.
DriverSettings ReadDriverSettings(RegistryPort& registry);

} // namespace zuvio
