#pragma once
// The catalogue of sound endpoints the user chooses from, and the automatic choices.

#include "app/audio/audio_endpoint.h"

#include <string>
#include <vector>

namespace zuvio {

// UI thread only. The lists are replaced as a whole by every successful rescan; the
// selections are endpoint ids, so a rescan that reorders the lists cannot shift them.
struct EndpointCatalogue {
    // Entry 0 of both lists is the pseudo-entry kDefaultEndpointName (empty id).
    std::vector<AudioEndpoint> captureList;
    std::vector<AudioEndpoint> renderList;
    std::vector<AudioEndpoint> inactiveRenderList; // no pseudo-entry

    // Selections: an id from the list, or empty for the pseudo-entry (the server's default;
    // for the headphones: none opened).
    std::string microphoneId; // captureList
    std::string cableId;      // renderList: the virtual-mic output
    std::string headphonesId; // renderList

    bool cableFound = false;     // the last scan found a virtual cable
    bool vbCablePresent = false; // some listed cable is VB-Audio's
    std::string inactiveCableName;
    std::string virtualMicName;
    // Chosen devices that are not listed now (unplugged, a sound server still loading its
    // devices after a restart, a cable being re-created): taken again, and their streams
    // started, as soon as a rescan lists them; dropped when the user picks another device.
    // While one waits, its selection above is empty.
    std::string pendingCableId;
    std::string pendingMicrophoneId;
    std::string pendingHeadphonesId;
    std::string lastDefaultOutputId;     // the server's default output at the last check
    std::string suggestedHeadphonesId;   // a new default output to offer as headphones
    std::string defaultCaptureMonitorOf; // see EndpointScan
};

// The entry at index when it is a real one (1..size-1), else nullptr.
const AudioEndpoint* RealEntry(const std::vector<AudioEndpoint>& list, int index);
// First index >= 1 whose id equals `id`, or 0.
int FindEndpointById(const std::vector<AudioEndpoint>& list, const std::string& id);
// The listed entry with that id (never the pseudo-entry), or nullptr.
const AudioEndpoint* FindEntry(const std::vector<AudioEndpoint>& list, const std::string& id);
// The id at index when it is a real entry, else empty.
std::string IdAt(const std::vector<AudioEndpoint>& list, int index);

// Headphones or microphone: the default non-cable entry, else the first non-cable, else 0.
int AutomaticDeviceChoice(const std::vector<AudioEndpoint>& list);
// The first cable whose name starts with "cable input (", else the first cable, else 0.
int AutomaticCableChoice(const std::vector<AudioEndpoint>& renderList);

// Adds the pseudo-entry and drops entries with an empty or too long id.
std::vector<AudioEndpoint> BuildEndpointList(const std::vector<AudioEndpoint>& scanned,
                                             bool withPseudoEntry);

// The suggested headphones when they are listed, else nullptr.
const AudioEndpoint* SuggestedHeadphones(const EndpointCatalogue& catalogue);

} // namespace zuvio
