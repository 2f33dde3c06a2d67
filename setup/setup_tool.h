// The cable setup tool: "--detect", "--install" or "--uninstall", answered
// through the exit code and one line of text saying what it did or why not.
#pragma once

#include <string>
#include <string_view>

#include "setup/setup_platform.h"

namespace zuvio {

constexpr int kSetupPresent = 0;     // --detect: present; --install/--uninstall: done
constexpr int kSetupAbsent = 1;      // --detect only
constexpr int kSetupFailed = 2;      // bad option, could not start, or not done
constexpr int kSetupNotRestored = 4; // installed, but the default playback device moved
constexpr int kSetupRestartNeeded = 3010;

constexpr int kDetectPolls = 10;
constexpr uint32_t kDetectPollSleepMs = 500;
constexpr uint32_t kDetectSettleMs = 2000;

// `argument` is the whole argument string, compared exactly and case-sensitively.
// *message (when given) gets the line for the user, without the program name.
int RunSetupTool(std::string_view argument, SetupPlatform& platform,
                 std::string* message = nullptr);

} // namespace zuvio
