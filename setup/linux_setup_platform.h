#pragma once
// The setup tool's platform on Linux: the cable is our own pair of sound-server
// devices, "installing" creates them and the default playback device is the
// default sink. Implements: detect, create, remove, default sink remember and
// restore, the start-up configuration of the running server (PulseAudio's
// default.pa, or a pipewire-pulse drop-in). Not implemented: elevation (none is
// needed), the multimedia and communications roles (the sound server has one
// default sink), configuration outside the user's home (system-wide files).

#include <filesystem>
#include <memory>

#include "platform/cable/virtual_cable.h"
#include "setup/setup_platform.h"
#include "setup/startup_config.h"

namespace zuvio {

constexpr int kSetupConnectTimeoutMs = 5000;

// Where the cable's start-up configuration lives under the user's configuration
// folder ($XDG_CONFIG_HOME, else ~/.config).
struct StartupConfigPaths {
    std::filesystem::path pulseDefaultPa; // pulse/default.pa
    std::filesystem::path pipeWireDropIn; // pipewire/pipewire-pulse.conf.d/zuvio-virtual-cable.conf
};
// False when neither XDG_CONFIG_HOME nor HOME names an absolute folder.
bool FindStartupConfigPaths(StartupConfigPaths* paths);

class LinuxSetupPlatform final : public SetupPlatform {
  public:
    bool DetectCable() override;
    bool BeginSession() override;
    void EndSession() override;
    DefaultPlayback ReadDefaultPlayback() override;
    bool RestoreDefaultPlayback(const DefaultPlayback& remembered) override;
    InstallerRun RunInstaller(std::string_view argument) override;
    void SleepMs(uint32_t ms) override;
    bool CheckStartupConfig(std::string* error) override;
    bool WriteStartupConfig(std::string* error) override;
    bool RemoveStartupConfig(std::string* error) override;
    std::string LastProblem() const override { return problem_; }

  private:
    VirtualCableService* Cable();
    bool PlanStartupConfig(std::filesystem::path* path, ConfigText* before, ConfigText* after,
                           std::string* error);
    std::unique_ptr<VirtualCableService> cable_;
    std::string problem_;
};

} // namespace zuvio
