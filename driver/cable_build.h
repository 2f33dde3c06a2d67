// Build variants of the cable. ZUVIO_CABLE_NO_OFFLOAD makes a bring-up build
// whose "WaveSpeaker" filter has only the system render pin (0) and its bridge
// (1): no offload pin, no render loopback pin and no audio-engine node. A
// first install on a new Windows version can then tell a fault of the cable
// from one of the engine facade. The regular build has all four pins.
#pragma once

#include <cstdint>

namespace zuvio {

#if defined(ZUVIO_CABLE_NO_OFFLOAD)
inline constexpr bool kCableOffload = false;
inline constexpr uint32_t kSpeakerBridgePin = 1;
#else
inline constexpr bool kCableOffload = true;
inline constexpr uint32_t kSpeakerBridgePin = 3;
#endif

} // namespace zuvio
