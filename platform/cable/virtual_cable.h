#pragma once
// Platform service: the virtual cable on this system — a playback device
// "Zuvio Virtual Cable Input" whose audio is recorded from a capture device
// "Zuvio Virtual Microphone" — and the default playback device, which adding
// an audio device may move.
//
// Threads: UI or worker threads; calls block until the system answered.

#include <memory>
#include <string>
#include <vector>

namespace zuvio {

constexpr const char* kCableInputDescription = "Zuvio Virtual Cable Input";
constexpr const char* kCableMicrophoneDescription = "Zuvio Virtual Microphone";
constexpr const char* kCableInputName = "zuvio_cable_input";
constexpr const char* kCableMicrophoneName = "zuvio_virtual_microphone";

// A sound-server module load that makes one device of the cable. Create() loads
// these, and the start-up configuration the setup tool writes loads the same.
struct CableModuleLoad {
    std::string module;
    std::string argument;
};
CableModuleLoad CableInputModule();
// The microphone recording the monitor of the sink named `inputName`.
CableModuleLoad CableMicrophoneModule(const std::string& inputName);

class VirtualCableService {
  public:
    virtual ~VirtualCableService() = default;

    // Both devices exist.
    virtual bool Detect(bool* present, std::string* error) = 0;
    // Creates whatever part of the cable is missing; nothing when complete.
    virtual bool Create(std::string* error) = 0;
    // Removes every device of ours; nothing when there is none.
    virtual bool Remove(std::string* error) = 0;
    // Default playback device id (empty when there is none).
    virtual bool GetDefaultPlayback(std::string* device, std::string* error) = 0;
    virtual bool SetDefaultPlayback(const std::string& device, std::string* error) = 0;
    // The server's own name, e.g. "pulseaudio" or "PulseAudio (on PipeWire 0.3.65)".
    virtual bool GetServerName(std::string* name, std::string* error) = 0;
};

// The cable through the sound server (PulseAudio or PipeWire's PulseAudio
// layer). nullptr and *error when no server answers within timeoutMs.
std::unique_ptr<VirtualCableService> ConnectPulseVirtualCable(int timeoutMs, std::string* error);

// Stands in where no sound server is reachable: every call fails with `reason`.
std::unique_ptr<VirtualCableService> MakeNullVirtualCable(std::string reason);

} // namespace zuvio
