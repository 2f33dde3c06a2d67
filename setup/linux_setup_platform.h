#pragma once
// The setup tool's platform on Linux: the cable is our own pair of sound-server
// devices, "installing" creates them and the default playback device is the
// default sink. Implements: detect, create, remove, default sink remember and
// restore. Not implemented: elevation (none is needed), the multimedia and
// communications roles (the sound server has one default sink).

#include <memory>

#include "platform/cable/virtual_cable.h"
#include "setup/setup_platform.h"

namespace zuvio {

constexpr int kSetupConnectTimeoutMs = 5000;

class LinuxSetupPlatform final : public SetupPlatform {
  public:
    bool DetectCable() override;
    bool BeginSession() override;
    void EndSession() override;
    DefaultPlayback ReadDefaultPlayback() override;
    bool RestoreDefaultPlayback(const DefaultPlayback& remembered) override;
    InstallerRun RunInstaller(std::string_view argument) override;
    void SleepMs(uint32_t ms) override;

  private:
    VirtualCableService* Cable();
    std::unique_ptr<VirtualCableService> cable_;
};

} // namespace zuvio
