// The virtual cable through the sound server. Implements: a null sink
// described "Zuvio Virtual Cable Input" and a mono remap source described
// "Zuvio Virtual Microphone" fed from that sink's monitor (module-null-sink
// and module-remap-source, which PipeWire's PulseAudio layer also provides);
// detection and removal by description; default sink get/set; the server's
// name. Not implemented: surviving a server restart (the modules are not
// persistent; the setup tool writes the start-up configuration for that), the
// capture default.
#include <optional>
#include <vector>

#include "platform/cable/virtual_cable.h"
#include "platform/pulse/pulse_modules.h"
#include "platform/pulse/pulse_session.h"

namespace zuvio {

namespace {

class PulseVirtualCable final : public VirtualCableService {
  public:
    explicit PulseVirtualCable(std::unique_ptr<PulseSession> session)
        : session_(std::move(session)) {}

    bool Detect(bool* present, std::string* error) override {
        std::optional<PulseDeviceInfo> sink, source;
        if (!Find(&sink, &source, error)) return false;
        *present = sink.has_value() && source.has_value();
        return true;
    }

    bool Create(std::string* error) override {
        std::optional<PulseDeviceInfo> sink, source;
        if (!Find(&sink, &source, error)) return false;
        if (!sink) {
            const CableModuleLoad load = CableInputModule();
            if (!LoadPulseModule(*session_, load.module, load.argument, nullptr, error)) {
                return false;
            }
            if (!FindPulseSinkByDescription(*session_, kCableInputDescription, &sink, error)) {
                return false;
            }
            if (!sink) {
                if (error) *error = "the cable input did not appear";
                return false;
            }
        }
        if (!source) {
            const CableModuleLoad load = CableMicrophoneModule(sink->name);
            if (!LoadPulseModule(*session_, load.module, load.argument, nullptr, error)) {
                return false;
            }
        }
        return true;
    }

    bool Remove(std::string* error) override {
        // Sources first: the microphone hangs on the input's monitor.
        std::vector<PulseDeviceInfo> sources, sinks;
        if (!ListPulseSources(*session_, &sources, error)) return false;
        for (const PulseDeviceInfo& source : sources) {
            if (source.description == kCableMicrophoneDescription && !UnloadOwner(source, error)) {
                return false;
            }
        }
        if (!ListPulseSinks(*session_, &sinks, error)) return false;
        for (const PulseDeviceInfo& sink : sinks) {
            if (sink.description == kCableInputDescription && !UnloadOwner(sink, error)) {
                return false;
            }
        }
        return true;
    }

    bool GetDefaultPlayback(std::string* device, std::string* error) override {
        return GetPulseDefaultSink(*session_, device, error);
    }

    bool SetDefaultPlayback(const std::string& device, std::string* error) override {
        return SetPulseDefaultSink(*session_, device, error);
    }

    bool GetServerName(std::string* name, std::string* error) override {
        return GetPulseServerName(*session_, name, error);
    }

  private:
    bool Find(std::optional<PulseDeviceInfo>* sink, std::optional<PulseDeviceInfo>* source,
              std::string* error) {
        return FindPulseSinkByDescription(*session_, kCableInputDescription, sink, error) &&
               FindPulseSourceByDescription(*session_, kCableMicrophoneDescription, source, error);
    }

    bool UnloadOwner(const PulseDeviceInfo& device, std::string* error) {
        if (device.ownerModule == kNoPulseIndex) {
            if (error) *error = "\"" + device.description + "\" is not owned by a module";
            return false;
        }
        return UnloadPulseModule(*session_, device.ownerModule, error);
    }

    std::unique_ptr<PulseSession> session_;
};

} // namespace

CableModuleLoad CableInputModule() {
    // 48 kHz stereo like the program's mix, so playing into it needs no resampling.
    return {"module-null-sink", std::string("sink_name=") + kCableInputName +
                                    " rate=48000 channels=2 sink_properties=" +
                                    QuotePulseModuleValue(std::string("device.description=\"") +
                                                          kCableInputDescription + "\"")};
}

CableModuleLoad CableMicrophoneModule(const std::string& inputName) {
    // Mono, down-mixed from the sink's monitor by the server.
    return {"module-remap-source",
            std::string("source_name=") + kCableMicrophoneName + " master=" + inputName +
                ".monitor channels=1 channel_map=mono remix=yes source_properties=" +
                QuotePulseModuleValue(std::string("device.description=\"") +
                                      kCableMicrophoneDescription + "\"")};
}

std::unique_ptr<VirtualCableService> ConnectPulseVirtualCable(int timeoutMs, std::string* error) {
    std::unique_ptr<PulseSession> session = PulseSession::Connect("Zuvio", timeoutMs, error);
    if (!session) return nullptr;
    return std::make_unique<PulseVirtualCable>(std::move(session));
}

} // namespace zuvio
