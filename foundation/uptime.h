#pragma once
// The 64-bit millisecond uptime tick that periodic work compares against.

#include <time.h>

#include <cstdint>

namespace zuvio {

// any thread. The boot clock keeps counting while the machine is suspended, so a wait that
// spans a suspend is over on resume instead of starting again from where it stopped.
inline uint64_t UptimeMs() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

} // namespace zuvio
