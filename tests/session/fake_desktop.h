/*
 * A DesktopServices double whose public fields are both its state and what tests inspect: each
 * open succeeds and is appended to urls or folders, RunSetupTool counts the run and defers to
 * setupTool when one is set, and the query methods return whatever the test stored.
 */
#pragma once
// Desktop services for tests: records what was opened and asked, never shows anything.

#include "app/session/session_platform.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zuvio::test {

class FakeDesktop final : public DesktopServices {
  public:
    bool OpenUrl(const std::string& url) override {
        urls.push_back(url);
        return true;
    }
    bool OpenFolder(const std::filesystem::path& folder) override {
        folders.push_back(folder);
        return true;
    }
    SetupToolRun RunSetupTool(const std::atomic<bool>& cancel) override {
        ++setupRuns;
        // With no setupTool the run reports {true, true, 0}, which stands for the tool exiting 0
        // at once.
        return setupTool ? setupTool(cancel) : SetupToolRun{true, true, 0};
    }
    bool StartWithLogin() const override { return startWithLogin; }
    // Returns the value just stored, so enabling reports true and disabling reports false.
    bool SetStartWithLogin(bool enable) override { return startWithLogin = enable; }
    bool MainWindowFront() const override { return front; }
    bool InterfaceUp() const override { return true; }
    bool TextInputActive() const override { return textInput; }
    void Wake() override { wakes.fetch_add(1); }

    std::vector<std::string> urls;
    std::vector<std::filesystem::path> folders;
    std::atomic<int> setupRuns{0};
    std::function<SetupToolRun(const std::atomic<bool>&)> setupTool; // empty: exits 0 at once
    bool startWithLogin = false;
    bool front = false;
    bool textInput = false;
    std::atomic<int> wakes{0};
};

} // namespace zuvio::test
