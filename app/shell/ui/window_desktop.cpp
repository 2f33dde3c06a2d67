/*
 * Carries out the session's desktop requests for the program window. Browser and file-manager
 * openings go straight to the platform helpers. The setup tool runs as a child from the
 * executable's folder, and the autostart entry is read and written in the default autostart
 * folder. Focus comes from the MainWindow and interface state from the current ImGui context. The
 * window is held by reference, so it must outlive this object.
 */
#include "app/shell/ui/window_desktop.h"

#include "app/shell/ui/main_window.h"
#include "app/soundboard/ui/cable_install_dialog.h"
#include "platform/autostart/start_with_login.h"
#include "platform/desktop/open_folder.h"
#include "platform/desktop/open_url.h"
#include "platform/process/run_program.h"

#include <imgui.h>

namespace zuvio {

WindowDesktopServices::WindowDesktopServices(MainWindow& window, std::filesystem::path executable)
    : window_(window), executable_(std::move(executable)) {}

bool WindowDesktopServices::OpenUrl(const std::string& url) {
    return OpenUrlInBrowser(url);
}

bool WindowDesktopServices::OpenFolder(const std::filesystem::path& folder) {
    return OpenFolderInFileManager(folder);
}

// The setup tool ships beside the program and runs as an ordinary child: the sound server's
// cable needs no elevation.
SetupToolRun WindowDesktopServices::RunSetupTool(const std::atomic<bool>& cancel) {
    const std::filesystem::path tool = executable_.parent_path() / "zuvio-driver-setup";
    // Of the program run, only started, finished and exitCode are passed back to the caller.
    const ProgramRun run = RunProgram(tool, {"--install"}, kSetupToolTimeLimitMs, &cancel);
    return SetupToolRun{run.started, run.finished, run.exitCode};
}

bool WindowDesktopServices::StartWithLogin() const {
    return ReadStartWithLogin(DefaultAutostartDir());
}

bool WindowDesktopServices::SetStartWithLogin(bool enable) {
    return zuvio::SetStartWithLogin(DefaultAutostartDir(), executable_, enable);
}

bool WindowDesktopServices::MainWindowFront() const {
    return window_.Focused();
}

bool WindowDesktopServices::InterfaceUp() const {
    // A missing ImGui context means the interface is not up; TextInputActive makes the same check
    // first, so GetIO is never called without a context.
    return ImGui::GetCurrentContext() != nullptr;
}

bool WindowDesktopServices::TextInputActive() const {
    return ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().WantTextInput;
}

void WindowDesktopServices::Wake() {
    window_.Wake();
}

} // namespace zuvio
