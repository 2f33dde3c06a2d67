#pragma once
// The name rules that tell virtual cables and virtual microphones from real devices.
// All tests run on a lower-cased copy of the text.

#include "app/audio/audio_endpoint.h"

#include <string>
#include <string_view>

namespace zuvio {

// "zuvio virtual cable" or "zuvio virtual microphone" inside the text.
bool IsZuvioCable(std::string_view text);
// This system's own cable: its interface name or its name passes IsZuvioCable.
bool IsZuvioCableEndpoint(const AudioEndpoint& endpoint);
// VB-Audio's cable by name ("vb-cable", "vb-audio" + "cable", "cable input"...).
bool IsVbCableName(std::string_view text);
// Own cable, VB-CABLE, Voicemeeter or another "virtual audio cable" (checked on the
// interface name when it is set, else on the name).
bool IsVirtualCable(const AudioEndpoint& endpoint);
// A capture endpoint that is the recording side of a virtual device.
bool IsVirtualMicrophone(const AudioEndpoint& endpoint);

std::string LowerAscii(std::string_view text);

} // namespace zuvio
