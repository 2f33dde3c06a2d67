// A scripted system for the setup tool: the cable appears or vanishes a
// given number of detections after the installer ran; the start-up
// configuration can be written or not.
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
    bool startupConfigOk = true;
    bool startupConfigUsable = true; // what the check before an install finds

    // Record.
    std::vector<std::string> installerArguments;
    uint32_t sleptMs = 0;
    int detections = 0;
    int restores = 0;
    int sessionsBegun = 0;
    int sessionsEnded = 0;
    DefaultPlayback restoredTo;
    std::vector<std::string> startupConfigCalls; // "write" or "remove", in order
    int startupConfigChecks = 0;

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
    bool CheckStartupConfig(std::string* error) override {
        ++startupConfigChecks;
        if (!startupConfigUsable) *error = "default.pa is a FIFO";
        return startupConfigUsable;
    }
    bool WriteStartupConfig(std::string* error) override { return StartupConfig("write", error); }
    bool RemoveStartupConfig(std::string* error) override { return StartupConfig("remove", error); }
    std::string LastProblem() const override { return "scripted problem"; }

  private:
    bool StartupConfig(const char* call, std::string* error) {
        startupConfigCalls.emplace_back(call);
        if (!startupConfigOk) *error = "read-only configuration";
        return startupConfigOk;
    }
    int pending_ = 0;
};

} // namespace zuvio
