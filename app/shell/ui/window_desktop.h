#pragma once
// The desktop services of the program's window: the browser and file manager through
// xdg-open, the cable setup tool beside the executable, the XDG autostart entry, and the
// window's focus and text-input state. UI thread unless noted.

#include "app/session/session_platform.h"

#include <filesystem>

namespace zuvio {

class MainWindow;

class WindowDesktopServices final : public DesktopServices {
  public:
    // The window outlives this object; the executable's path finds the setup tool and goes
    // into the autostart entry.
    WindowDesktopServices(MainWindow& window, std::filesystem::path executable);

    bool OpenUrl(const std::string& url) override;
    bool OpenFolder(const std::filesystem::path& folder) override;
    SetupToolRun RunSetupTool(const std::atomic<bool>& cancel) override;
    bool StartWithLogin() const override;
    bool SetStartWithLogin(bool enable) override;
    bool MainWindowFront() const override;
    bool InterfaceUp() const override;
    bool TextInputActive() const override;
    void Wake() override; // any thread

  private:
    MainWindow& window_;
    std::filesystem::path executable_;
};

} // namespace zuvio
