/*
 * Turns one option string into an exit code and a message by driving a SetupPlatform through a
 * fixed order of calls. Install checks that the start-up configuration can be written and goes
 * straight to writing it when the cable is already there. Otherwise it runs the installer between
 * BeginSession and EndSession, remembering the default playback devices before and putting them
 * back after. Uninstall removes the start-up configuration first, then runs the uninstaller inside
 * a session. Both poll detection afterwards, and LastProblem is read before EndSession so that
 * ending the session cannot replace the reason.
 */
#include "setup/setup_tool.h"

#include <string>

namespace zuvio {

namespace {

// The installer may return before the device shows up (or goes away): poll
// until it is as the installer should have left it, then give the system a
// moment and let one last look decide.
bool WaitForDetection(SetupPlatform& platform, bool wanted) {
    // At most 10 polls of 500 ms each, about 5 s; the loop leaves early once detection matches
    // `wanted`.
    for (int i = 0; i < kDetectPolls; ++i) {
        if (platform.DetectCable() == wanted) break;
        platform.SleepMs(kDetectPollSleepMs);
    }
    platform.SleepMs(kDetectSettleMs);
    // This last look decides, not the loop: after the 2000 ms settle, a cable that went away is
    // reported absent even if a poll had seen it.
    return platform.DetectCable();
}

std::string Because(std::string text, const std::string& why) {
    // An empty reason leaves the text alone; "x" with reason "y" gives "x: y".
    return why.empty() ? text : text + ": " + why;
}

// The devices exist: make them come back after a restart.
int FinishInstall(SetupPlatform& platform, int result, std::string* message) {
    std::string error;
    // Also runs when the cable was already present, so installing again over a present cable still
    // writes the start-up configuration.
    if (!platform.WriteStartupConfig(&error)) {
        *message = Because("the virtual cable works now, but will not come back when the sound "
                           "server restarts",
                           error);
        // The devices stay in place, yet a missing restart configuration still counts as a
        // failure.
        return kSetupFailed;
    }
    *message = "the virtual cable is installed and will come back when the sound server restarts";
    if (result == kSetupNotRestored) {
        *message += "; the default playback device moved and could not be set back";
    }
    return result;
}

int Install(SetupPlatform& platform, std::string* message) {
    std::string configProblem;
    // Checked before anything is created, so a refused file leaves the system untouched.
    if (!platform.CheckStartupConfig(&configProblem)) {
        *message = Because("nothing was installed: the start-up configuration cannot be written",
                           configProblem);
        return kSetupFailed;
    }
    // Already present: no installer, no session and no default-device handling, only the start-up
    // configuration.
    if (platform.DetectCable()) return FinishInstall(platform, kSetupPresent, message);
    if (!platform.BeginSession()) {
        *message = Because("could not reach the audio system", platform.LastProblem());
        return kSetupFailed;
    }
    // Remembered before the installer runs, because the installer may move the default playback
    // device.
    const DefaultPlayback before = platform.ReadDefaultPlayback();
    const InstallerRun run = platform.RunInstaller("-i");
    if (!run.started) {
        *message = Because("the installer did not start", platform.LastProblem());
        platform.EndSession();
        return kSetupFailed;
    }
    const bool present = WaitForDetection(platform, true);

    // Without detection, installer exit codes 1 and 3010 still count as installed after a restart;
    // any other code stays a failure.
    int result = kSetupFailed;
    if (present)
        result = kSetupPresent;
    else if (run.exitCode == 1 || run.exitCode == 3010)
        result = kSetupRestartNeeded;

    // A restore is tried only when the defaults differ. A failed restore turns present or
    // restart-needed into kSetupNotRestored, while a failed install keeps 2.
    if (platform.ReadDefaultPlayback() != before && !platform.RestoreDefaultPlayback(before) &&
        result != kSetupFailed) {
        // Only a successful install may report "installed, defaults moved":
        // the caller reads 4 as installed.
        result = kSetupNotRestored;
    }
    // Taken before EndSession so that ending the session cannot overwrite the reason.
    const std::string problem = platform.LastProblem();
    platform.EndSession();

    if (present) return FinishInstall(platform, result, message);
    // Not present yet: kSetupNotRestored here can only come from restart-needed, so the cable
    // appears after a reboot and no start-up configuration is written.
    if (result == kSetupRestartNeeded || result == kSetupNotRestored) {
        *message = "the virtual cable is installed and appears after the computer restarts";
        if (result == kSetupNotRestored) {
            *message += "; the default playback device moved and could not be set back";
        }
    } else {
        *message = Because("the virtual cable did not appear", problem);
    }
    return result;
}

int Uninstall(SetupPlatform& platform, std::string* message) {
    // First, so that a cable that cannot be removed now is at least gone after a restart.
    std::string configError;
    // A failure here does not stop the uninstall; it is reported only after the cable is gone.
    const bool configRemoved = platform.RemoveStartupConfig(&configError);
    if (!platform.BeginSession()) {
        *message = Because("could not reach the audio system", platform.LastProblem());
        return kSetupFailed;
    }
    const InstallerRun run = platform.RunInstaller("-u");
    if (!run.started) {
        *message = Because("the uninstaller did not start", platform.LastProblem());
        platform.EndSession();
        return kSetupFailed;
    }
    // True here means the cable was still detected after the polls and the settle.
    const bool present = WaitForDetection(platform, false);
    const std::string problem = platform.LastProblem();
    platform.EndSession();
    if (present) {
        *message = Because("the virtual cable is still there", problem);
        return kSetupFailed;
    }
    if (!configRemoved) {
        *message = Because("the virtual cable is removed, but will come back when the sound "
                           "server restarts",
                           configError);
        return kSetupFailed;
    }
    *message = "the virtual cable is removed and will not come back when the sound server restarts";
    // kSetupPresent is 0, the "done" code here, not a claim that the cable is present.
    return kSetupPresent;
}

} // namespace

int RunSetupTool(std::string_view argument, SetupPlatform& platform, std::string* message) {
    std::string text;
    int result = kSetupFailed;
    // Compared exactly: "--detect " or "--Detect" fall through to the unknown-option message and
    // code 2.
    if (argument == "--detect") {
        result = platform.DetectCable() ? kSetupPresent : kSetupAbsent;
        text = result == kSetupPresent ? "the virtual cable is present"
                                       : "the virtual cable is not present";
    } else if (argument == "--install") {
        result = Install(platform, &text);
    } else if (argument == "--uninstall") {
        result = Uninstall(platform, &text);
    } else {
        text = "unknown option \"" + std::string(argument) +
               "\"; use --detect, --install or --uninstall";
    }
    // A null message is allowed; the text is then dropped.
    if (message) *message = std::move(text);
    return result;
}

} // namespace zuvio
