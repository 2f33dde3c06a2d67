#pragma once
// One listed sound device and the raw result of one enumeration.

#include <cstddef>
#include <string>
#include <vector>

namespace zuvio {

// The entry that stands for the sound server's default device; opened by passing no id.
inline constexpr const char* kDefaultEndpointName = "Mặc định (hệ thống)";
// Longer ids are not listed (they would not fit the device-id block the streams accept).
inline constexpr std::size_t kMaxEndpointIdBytes = 255;

struct AudioEndpoint {
    std::string name;          // friendly name; the interface name when that is empty
    std::string id;            // the device id the streams open (sink or source name)
    bool isDefault = false;    // the server's default device of this direction
    std::string idUtf8;        // the id as UTF-8, used for files and prompts
    std::string interfaceName; // the adapter's name (the card's product name)
};

// What one enumeration gives, without the default pseudo-entry.
struct EndpointScan {
    std::vector<AudioEndpoint> render;         // usable outputs, server order
    std::vector<AudioEndpoint> inactiveRender; // outputs that exist but cannot play now
    std::vector<AudioEndpoint> capture;        // microphones; monitors are not listed
    // When the server's default input is the monitor of an output, that output's id: opening
    // "the default microphone" would then record what is played.
    std::string defaultCaptureMonitorOf;
};

} // namespace zuvio
