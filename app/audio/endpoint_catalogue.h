#pragma once
// The catalogue of sound endpoints the user chooses from, and the automatic choices.

#include "app/audio/audio_endpoint.h"

#include <string>
#include <vector>

namespace zuvio {

// UI thread only. Replaced as a whole by every successful RescanEndpoints.
struct EndpointCatalogue {
    // Entry 0 of both lists is the pseudo-entry kDefaultEndpointName (empty id).
    std::vector<AudioEndpoint> captureList;
    std::vector<AudioEndpoint> renderList;
    std::vector<AudioEndpoint> inactiveRenderList; // no pseudo-entry

    // Indices into the lists: 0 = the pseudo-entry, -1 or out of range = none.
    int microphone = 0; // captureList
    int cable = 0;      // renderList: the virtual-mic output
    int headphones = 0; // renderList

    bool cableFound = false;     // the last scan found a virtual cable
    bool vbCablePresent = false; // some listed cable is VB-Audio's
    std::string inactiveCableName;
    std::string virtualMicName;
    std::string pendingHeadphonesId;     // vanished headphones to take again when they return
    std::string lastDefaultOutputId;     // the server's default output at the last check
    std::string suggestedHeadphonesId;   // a new default output to offer as headphones
    bool headphonesFailed = false;       // the user's last headphone choice could not open
    std::string defaultCaptureMonitorOf; // see EndpointScan
};

// The entry at index when it is a real one (1..size-1), else nullptr.
const AudioEndpoint* RealEntry(const std::vector<AudioEndpoint>& list, int index);
// First index >= 1 whose id equals `id`, or 0.
int FindEndpointById(const std::vector<AudioEndpoint>& list, const std::string& id);

// Headphones or microphone: the default non-cable entry, else the first non-cable, else 0.
int AutomaticDeviceChoice(const std::vector<AudioEndpoint>& list);
// The first cable whose name starts with "cable input (", else the first cable, else 0.
int AutomaticCableChoice(const std::vector<AudioEndpoint>& renderList);

// Adds the pseudo-entry and drops entries with an empty or too long id.
std::vector<AudioEndpoint> BuildEndpointList(const std::vector<AudioEndpoint>& scanned,
                                             bool withPseudoEntry);

// Index of the suggested headphones in the render list (>= 1), or 0 when not listed.
int SuggestedHeadphonesIndex(const EndpointCatalogue& catalogue);

} // namespace zuvio
