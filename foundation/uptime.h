#pragma once
// The 64-bit millisecond uptime tick that periodic work compares against.

#include <chrono>
#include <cstdint>

namespace zuvio {

// any thread
inline uint64_t UptimeMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace zuvio
