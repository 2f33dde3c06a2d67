#include "setup/setup_tool.h"

namespace zuvio {

namespace {

// The installer may return before the device shows up (or goes away): poll
// until it is as the installer should have left it, then give the system a
// moment and let one last look decide.
bool WaitForDetection(SetupPlatform& platform, bool wanted) {
    for (int i = 0; i < kDetectPolls; ++i) {
        if (platform.DetectCable() == wanted) break;
        platform.SleepMs(kDetectPollSleepMs);
    }
    platform.SleepMs(kDetectSettleMs);
    return platform.DetectCable();
}

} // namespace

int RunSetupTool(std::string_view argument, SetupPlatform& platform) {
    if (argument == "--detect") return platform.DetectCable() ? kSetupPresent : kSetupAbsent;
    const bool install = argument == "--install";
    if (!install && argument != "--uninstall") return kSetupFailed;

    if (install && platform.DetectCable()) return kSetupPresent;
    if (!platform.BeginSession()) return kSetupFailed;

    const DefaultPlayback before = platform.ReadDefaultPlayback();
    const InstallerRun run = platform.RunInstaller(install ? "-i" : "-u");
    if (!run.started) {
        platform.EndSession();
        return kSetupFailed;
    }
    const bool present = WaitForDetection(platform, install);

    int result = kSetupFailed;
    if (!install) {
        result = present ? kSetupFailed : kSetupPresent;
    } else {
        if (present)
            result = kSetupPresent;
        else if (run.exitCode == 1 || run.exitCode == 3010)
            result = kSetupRestartNeeded;

        if (platform.ReadDefaultPlayback() != before && !platform.RestoreDefaultPlayback(before) &&
            result != kSetupFailed) {
            // Only a successful install may report "installed, defaults moved":
            // the caller reads 4 as installed.
            result = kSetupNotRestored;
        }
    }
    platform.EndSession();
    return result;
}

} // namespace zuvio
