#pragma once
// The sound system behind the audio engine ("the audio library context").
// CreateDeviceBackend connects to the sound server and, when none answers, falls back to a
// null backend that lists no endpoints and runs its streams on a real-time clock, so the
// program still starts and can say that no sound server runs, and why (the connection error).

#include "app/audio/device_backend.h"

#include <memory>
#include <string>

namespace zuvio {

// UI thread. Never null.
std::unique_ptr<DeviceBackend> CreateDeviceBackend();
// nullptr (and *error) when no sound server answers.
std::unique_ptr<DeviceBackend> CreatePulseDeviceBackend(std::string* error);
// `reason` is what UnreachableReason() reports: why no sound server is used.
std::unique_ptr<DeviceBackend>
CreateNullDeviceBackend(std::string reason = "no sound server was tried");

} // namespace zuvio
