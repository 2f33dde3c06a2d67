#pragma once
// Lists the sound server's sinks and sources as endpoints.
// Implemented: ids (sink/source names), names (descriptions), the card's product name as
// interface name, the server's defaults, unavailable ports as inactive outputs, monitors
// left out of the capture list. Not implemented: per-port endpoints (a sink is one endpoint
// whatever its ports).

#include "app/audio/audio_endpoint.h"
#include "platform/pulse/pulse_session.h"

#include <string>

namespace zuvio {

// Outputs first, then inputs; a failed output listing fails the scan. UI thread.
bool ScanPulseEndpoints(PulseSession& session, EndpointScan* scan, std::string* error);

} // namespace zuvio
