#pragma once
// Sound-server housekeeping over a PulseSession: loading and unloading
// modules, listing sinks and sources with their descriptions and owning
// modules, and the default sink. Every call blocks until the server answered
// (or timeoutMs passed) and reports failure as false plus a text.
//
// Threads: any thread but the session's main loop thread, without PulseLock held.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/pulse/pulse_session.h"

namespace zuvio {

constexpr int kPulseModuleTimeoutMs = 5000;
constexpr uint32_t kNoPulseIndex = 0xFFFFFFFFu;

struct PulseModuleInfo {
    uint32_t index = kNoPulseIndex;
    std::string name;
    std::string argument;
};

struct PulseDeviceInfo {
    uint32_t index = kNoPulseIndex;
    std::string name;
    std::string description;
    uint32_t ownerModule = kNoPulseIndex; // kNoPulseIndex for devices no module owns
    uint32_t channels = 0;
};

bool LoadPulseModule(PulseSession& session, const std::string& name, const std::string& argument,
                     uint32_t* index, std::string* error);
bool UnloadPulseModule(PulseSession& session, uint32_t index, std::string* error);
bool ListPulseModules(PulseSession& session, std::vector<PulseModuleInfo>* modules,
                      std::string* error);

bool ListPulseSinks(PulseSession& session, std::vector<PulseDeviceInfo>* sinks, std::string* error);
bool ListPulseSources(PulseSession& session, std::vector<PulseDeviceInfo>* sources,
                      std::string* error);

// *found is empty when no device has exactly that description.
bool FindPulseSinkByDescription(PulseSession& session, const std::string& description,
                                std::optional<PulseDeviceInfo>* found, std::string* error);
bool FindPulseSourceByDescription(PulseSession& session, const std::string& description,
                                  std::optional<PulseDeviceInfo>* found, std::string* error);

// The server's own name ("pulseaudio"; PipeWire says "PulseAudio (on PipeWire x.y.z)").
bool GetPulseServerName(PulseSession& session, std::string* name, std::string* error);

// The default sink's name; empty when the server has none.
bool GetPulseDefaultSink(PulseSession& session, std::string* name, std::string* error);
bool SetPulseDefaultSink(PulseSession& session, const std::string& name, std::string* error);

// Quotes a value for a module argument (name='value'), escaping what pa_modargs needs.
std::string QuotePulseModuleValue(const std::string& value);

} // namespace zuvio
