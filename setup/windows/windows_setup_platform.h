#pragma once
// The setup tool's platform on Windows. Implements: VB-CABLE detection through
// SetupAPI (hardware id "VBAudioVACWDM" among present media devices), the
// default render endpoints through the multimedia device enumerator and the
// audio policy-configuration object, and VB-Audio's installer
// "VBCABLE_Setup_x64.exe" from the tool's own folder. Not implemented: the
// capture defaults (left as the installer leaves them).

#include "setup/setup_platform.h"

namespace zuvio {

class WindowsSetupPlatform final : public SetupPlatform {
  public:
    bool DetectCable() override;
    bool BeginSession() override;
    void EndSession() override;
    DefaultPlayback ReadDefaultPlayback() override;
    bool RestoreDefaultPlayback(const DefaultPlayback& remembered) override;
    InstallerRun RunInstaller(std::string_view argument) override;
    void SleepMs(uint32_t ms) override;

  private:
    bool comStarted_ = false;
};

} // namespace zuvio
