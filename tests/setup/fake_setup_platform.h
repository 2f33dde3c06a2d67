// A scripted system for the setup tool: the cable appears or vanishes a
// given number of detections after the installer ran.
#pragma once

#include <string>
#include <vector>

#include "setup/setup_platform.h"

namespace zuvio {

class FakeSetupPlatform final : public SetupPlatform {
  public:
    // Script.
    bool presentBefore = false;
    bool presentAfter = false;
    int negativeDetectionsAfterRun = 0; // detections that still see the old state
    bool sessionOk = true;
    InstallerRun installer{true, 0};
    DefaultPlayback defaultsBefore{{"speakers", "speakers", "headset"}};
    DefaultPlayback defaultsAfter{{"speakers", "speakers", "headset"}};
    bool restoreOk = true;

    // Record.
    std::vector<std::string> installerArguments;
    uint32_t sleptMs = 0;
    int detections = 0;
    int restores = 0;
    int sessionsBegun = 0;
    int sessionsEnded = 0;
    DefaultPlayback restoredTo;

    bool DetectCable() override {
        ++detections;
        if (installerArguments.empty()) return presentBefore;
        if (pending_ > 0) {
            --pending_;
            return presentBefore;
        }
        return presentAfter;
    }
    bool BeginSession() override {
        if (sessionOk) ++sessionsBegun; // a session that failed to open needs no end
        return sessionOk;
    }
    void EndSession() override { ++sessionsEnded; }
    DefaultPlayback ReadDefaultPlayback() override {
        return installerArguments.empty() ? defaultsBefore : defaultsAfter;
    }
    bool RestoreDefaultPlayback(const DefaultPlayback& remembered) override {
        ++restores;
        restoredTo = remembered;
        return restoreOk;
    }
    InstallerRun RunInstaller(std::string_view argument) override {
        installerArguments.emplace_back(argument);
        pending_ = negativeDetectionsAfterRun;
        return installer;
    }
    void SleepMs(uint32_t ms) override { sleptMs += ms; }

  private:
    int pending_ = 0;
};

} // namespace zuvio
