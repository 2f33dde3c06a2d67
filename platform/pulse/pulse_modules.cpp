// Module and device housekeeping on the sound server (PulseAudio, or PipeWire's
// PulseAudio layer). Implements: module load/unload/list, sink and source lists
// with descriptions and owners, default sink get/set, the server's name. Not implemented: source
// defaults, card profiles, stream routing.
#include "platform/pulse/pulse_modules.h"

namespace zuvio {

namespace {

// Starts false, so a reply callback that never runs reads the same as a refusal from the server.
struct Outcome {
    bool success = false;
};

// Shared completion callback for unload and set-default; the server's nonzero flag becomes true.
void OnSuccess(pa_context*, int success, void* userdata) {
    static_cast<Outcome*>(userdata)->success = success != 0;
}

// Wraps the output vector so one userdata type serves both the sink and the source list callbacks.
struct DeviceList {
    std::vector<PulseDeviceInfo>* devices;
};

// Shared by sink and source lists because both info structs carry the same index, name,
// description, owner module and channel map fields. A nonzero eol marks the end of the list (or a
// failure), not a device, so nothing is appended then; null strings become empty ones.
template <typename Info> void AppendDevice(const Info* info, int eol, void* userdata) {
    if (eol != 0 || info == nullptr) return;
    PulseDeviceInfo device;
    device.index = info->index;
    device.name = info->name ? info->name : "";
    device.description = info->description ? info->description : "";
    device.ownerModule = info->owner_module;
    device.channels = info->channel_map.channels;
    static_cast<DeviceList*>(userdata)->devices->push_back(std::move(device));
}

// Always returns true so it can follow the list call with &&; then the overall result is false
// only when listing failed. With duplicate descriptions the first in the server's order wins, and
// found is emptied when nothing matches.
bool FindByDescription(const std::vector<PulseDeviceInfo>& devices, const std::string& description,
                       std::optional<PulseDeviceInfo>* found) {
    found->reset();
    for (const PulseDeviceInfo& device : devices) {
        if (device.description == description) {
            *found = device;
            break;
        }
    }
    return true;
}

} // namespace

bool LoadPulseModule(PulseSession& session, const std::string& name, const std::string& argument,
                     uint32_t* index, std::string* error) {
    // Stays at kNoPulseIndex unless the load callback stores an index, and that value is taken as
    // a refusal below.
    uint32_t loaded = kNoPulseIndex;
    const bool answered = session.RunOperation(
        [&](pa_context* c) {
            return pa_context_load_module(
                c, name.c_str(), argument.c_str(),
                [](pa_context*, uint32_t idx, void* userdata) {
                    *static_cast<uint32_t*>(userdata) = idx;
                },
                &loaded);
        },
        kPulseModuleTimeoutMs, error);
    // RunOperation has already filled error when it reports false, so it is not overwritten here.
    if (!answered) return false;
    if (loaded == kNoPulseIndex) {
        if (error) *error = "the sound server refused to load " + name;
        return false;
    }
    // The index is written only on success; on failure the caller's value is left untouched.
    if (index) *index = loaded;
    return true;
}

bool UnloadPulseModule(PulseSession& session, uint32_t index, std::string* error) {
    Outcome outcome;
    const bool answered = session.RunOperation(
        [&](pa_context* c) { return pa_context_unload_module(c, index, OnSuccess, &outcome); },
        kPulseModuleTimeoutMs, error);
    // Our message is set only when the server answered but refused; otherwise the error
    // RunOperation wrote is kept.
    if (answered && !outcome.success && error) {
        *error = "the sound server refused to unload module " + std::to_string(index);
    }
    return answered && outcome.success;
}

bool ListPulseModules(PulseSession& session, std::vector<PulseModuleInfo>* modules,
                      std::string* error) {
    // Cleared before the request, so entries from an earlier call never mix with this reply.
    modules->clear();
    return session.RunOperation(
        [&](pa_context* c) {
            return pa_context_get_module_info_list(
                c,
                [](pa_context*, const pa_module_info* info, int eol, void* userdata) {
                    // The final callback with nonzero eol carries no module and only ends the
                    // list.
                    if (eol != 0 || info == nullptr) return;
                    PulseModuleInfo module;
                    module.index = info->index;
                    module.name = info->name ? info->name : "";
                    module.argument = info->argument ? info->argument : "";
                    static_cast<std::vector<PulseModuleInfo>*>(userdata)->push_back(module);
                },
                modules);
        },
        kPulseModuleTimeoutMs, error);
}

bool ListPulseSinks(PulseSession& session, std::vector<PulseDeviceInfo>* sinks,
                    std::string* error) {
    sinks->clear();
    // Points at the caller's vector, so AppendDevice fills it directly; list lives on this stack
    // frame until RunOperation returns.
    DeviceList list{sinks};
    return session.RunOperation(
        [&](pa_context* c) {
            return pa_context_get_sink_info_list(
                c,
                [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
                    AppendDevice(info, eol, userdata);
                },
                &list);
        },
        kPulseModuleTimeoutMs, error);
}

bool ListPulseSources(PulseSession& session, std::vector<PulseDeviceInfo>* sources,
                      std::string* error) {
    sources->clear();
    DeviceList list{sources};
    return session.RunOperation(
        [&](pa_context* c) {
            return pa_context_get_source_info_list(
                c,
                [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
                    AppendDevice(info, eol, userdata);
                },
                &list);
        },
        kPulseModuleTimeoutMs, error);
}

bool FindPulseSinkByDescription(PulseSession& session, const std::string& description,
                                std::optional<PulseDeviceInfo>* found, std::string* error) {
    std::vector<PulseDeviceInfo> sinks;
    // Lists every sink and scans it here, costing one server round trip per lookup.
    return ListPulseSinks(session, &sinks, error) && FindByDescription(sinks, description, found);
}

bool FindPulseSourceByDescription(PulseSession& session, const std::string& description,
                                  std::optional<PulseDeviceInfo>* found, std::string* error) {
    std::vector<PulseDeviceInfo> sources;
    return ListPulseSources(session, &sources, error) &&
           FindByDescription(sources, description, found);
}

bool GetPulseServerName(PulseSession& session, std::string* name, std::string* error) {
    // The result stays empty, yet the call still returns true, when the server gives no name.
    name->clear();
    return session.RunOperation(
        [&](pa_context* c) {
            return pa_context_get_server_info(
                c,
                [](pa_context*, const pa_server_info* info, void* userdata) {
                    if (info != nullptr && info->server_name != nullptr) {
                        *static_cast<std::string*>(userdata) = info->server_name;
                    }
                },
                name);
        },
        kPulseModuleTimeoutMs, error);
}

// Same server-info request as the server name, reading the default sink field instead.
bool GetPulseDefaultSink(PulseSession& session, std::string* name, std::string* error) {
    name->clear();
    return session.RunOperation(
        [&](pa_context* c) {
            return pa_context_get_server_info(
                c,
                [](pa_context*, const pa_server_info* info, void* userdata) {
                    if (info != nullptr && info->default_sink_name != nullptr) {
                        *static_cast<std::string*>(userdata) = info->default_sink_name;
                    }
                },
                name);
        },
        kPulseModuleTimeoutMs, error);
}

bool SetPulseDefaultSink(PulseSession& session, const std::string& name, std::string* error) {
    Outcome outcome;
    const bool answered = session.RunOperation(
        [&](pa_context* c) {
            return pa_context_set_default_sink(c, name.c_str(), OnSuccess, &outcome);
        },
        kPulseModuleTimeoutMs, error);
    // A refusal, for example an unknown sink name, shows here only when the server answered.
    if (answered && !outcome.success && error) {
        *error = "the sound server refused the default sink " + name;
    }
    return answered && outcome.success;
}

// Wraps the value in single quotes and backslash-escapes quotes and backslashes, so a module
// argument may contain spaces; for example it's becomes 'it\'s' and a\b becomes 'a\\b'.
std::string QuotePulseModuleValue(const std::string& value) {
    std::string quoted = "'";
    for (char ch : value) {
        if (ch == '\'' || ch == '\\') quoted += '\\';
        quoted += ch;
    }
    quoted += '\'';
    return quoted;
}

} // namespace zuvio
