#pragma once
// The program's version, shown on the settings page and compared by the update check.

namespace zuvio {

inline constexpr const char* kProgramVersion = "1.0.0";

} // namespace zuvio
