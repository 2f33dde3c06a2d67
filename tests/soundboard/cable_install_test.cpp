// The cable installation against stand-in setup tools: small scripts run through the real
// process runner that answer like the tool does, or never answer.

#include "app/soundboard/cable_install.h"
#include "app/soundboard/ui/cable_install_dialog.h"
#include "platform/process/run_program.h"
#include "tests/soundboard/main_frame_fixture.h"

#include <sys/stat.h>

#include "tests/session/fake_desktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace zuvio {
namespace {

using test::ImGuiHarness;

// Running and not a zombie waiting for its parent (a container's first process may never
// reap what it inherits).
bool Alive(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

TEST(SetupExitCode, MapsToTheInstallStatus) {
    struct Case {
        SetupToolRun run;
        InstallStatus want;
    };
    const Case cases[] = {
        {{true, true, 0}, InstallStatus::Installed},
        {{true, true, 3010}, InstallStatus::Installed},
        {{true, true, 194}, InstallStatus::Installed}, // 3010 as a POSIX exit status
        {{true, true, 4}, InstallStatus::InstalledDefaultsMoved},
        {{true, true, 1}, InstallStatus::NotInstalled},
        {{true, true, 2}, InstallStatus::NotInstalled},
        {{true, false, -1}, InstallStatus::NotInstalled},  // killed at the limit
        {{false, false, -1}, InstallStatus::NotInstalled}, // could not start
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapSetupExitCode(c.run), c.want) << c.run.exitCode;
    EXPECT_EQ(DialogForStatus(InstallStatus::Installed, true), InstallDialog::Ready);
    EXPECT_EQ(DialogForStatus(InstallStatus::Installed, false), InstallDialog::NotSeenYet);
}

class CableInstall : public test::MainFrameFixture {
  protected:
    // A stand-in tool: records its arguments and pid, then runs `body`.
    std::filesystem::path Tool(const std::string& body) {
        const std::filesystem::path path = dir_ / "zuvio-driver-setup";
        std::ofstream(path) << "#!/bin/sh\necho \"$@\" > '" << (dir_ / "args").string()
                            << "'\necho $$ > '" << (dir_ / "pid").string() << "'\n"
                            << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    CableInstaller::RunTool Runner(std::filesystem::path tool, int limitMs) {
        return [this, tool, limitMs](const std::atomic<bool>& cancel) {
            ++runs;
            const ProgramRun r = RunProgram(tool, {"--install"}, limitMs, &cancel);
            return SetupToolRun{r.started, r.finished, r.exitCode};
        };
    }
    // Frames until the worker has published and the frame took the result.
    bool DrawUntilResult(int timeoutMs = 15000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            ui.Frame(draw);
            if (!state.installer.Running() && state.installer.dialog != InstallDialog::None)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::atomic<int> runs{0};
};

TEST_F(CableInstall, EachAnswerOfTheToolGivesItsDialog) {
    AddOwnCable(); // the rescan after a successful run finds this program's cable
    WithDevices();
    ASSERT_TRUE(devices->Start());
    struct Case {
        const char* body;
        int limitMs;
        InstallDialog want;
    };
    const Case cases[] = {
        {"exit 0", 10000, InstallDialog::Ready},
        {"exit 3010", 10000, InstallDialog::Ready},
        {"exit 4", 10000, InstallDialog::DefaultsMoved},
        {"exit 1", 10000, InstallDialog::Failed},
        {"sleep 30 & echo $! > sleeper; wait", 400, InstallDialog::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        installVirtualCable(ctx, state.installer, Runner(Tool(c.body), c.limitMs));
        EXPECT_TRUE(state.installer.Running() || state.installer.Busy());
        ASSERT_TRUE(DrawUntilResult());
        EXPECT_EQ(state.installer.dialog, c.want);
        EXPECT_FALSE(state.installer.Running()); // the flag never sticks
        EXPECT_EQ(ReadFile(dir_ / "args"), "--install\n");
        EXPECT_TRUE(engine->IsRunning()); // the audio restarts in every case
        ui.Frames(2, draw);
        ImGuiWindow* modal = ImGuiHarness::ShownWindow("DriverInstallModal");
        ASSERT_NE(modal, nullptr);
        EXPECT_FLOAT_EQ(modal->Size.x, 520.0f);
        // One button ends the result; there is no restart-the-computer button.
        const std::optional<ImVec2> close = Find(IdIn(modal, "Đóng##installClose"), 6);
        ASSERT_TRUE(close);
        ui.Click(*close, draw);
        ui.Frames(2, draw);
        EXPECT_EQ(state.installer.dialog, InstallDialog::None);
        EXPECT_FALSE(state.installer.Busy());
        EXPECT_EQ(ImGuiHarness::ShownWindow("DriverInstallModal"), nullptr);
    }
    // The tool that never answered was killed at the limit, with what it started.
    const int pid = std::stoi(ReadFile(dir_ / "pid"));
    EXPECT_FALSE(Alive(pid));
    const std::string sleeper = ReadFile(dir_ / "sleeper");
    ASSERT_FALSE(sleeper.empty());
    EXPECT_FALSE(Alive(std::stoi(sleeper)));
}

TEST_F(CableInstall, AMissingToolEndsInTheFailureState) {
    WithDevices();
    installVirtualCable(ctx, state.installer, Runner(dir_ / "no-such-tool", 5000));
    ASSERT_TRUE(DrawUntilResult());
    EXPECT_EQ(state.installer.dialog, InstallDialog::Failed);
    EXPECT_FALSE(state.installer.Running());
}

TEST_F(CableInstall, ADoubleClickStartsOneInstallation) {
    WithDevices();
    nav.settingsShown = true;
    test::FakeDesktop desktop;
    desktop.setupTool = Runner(Tool("sleep 0.5; exit 0"), 10000);
    ctx.desktop = &desktop;
    ui.Frames(2, draw);
    ImGuiWindow* content = Content();
    ASSERT_NE(content, nullptr);
    const std::optional<ImVec2> install = Find(IdIn(content, "###installCable", 1), 6);
    ASSERT_TRUE(install);
    ui.DoubleClick(*install, draw);
    ui.Click(*install, draw); // a third impatient click while it runs
    EXPECT_TRUE(state.installer.Running());
    EXPECT_TRUE(state.animating); // the spinner moves: the loop keeps drawing
    EXPECT_NE(ImGuiHarness::ShownWindow("DriverInstallModal"), nullptr);
    ASSERT_TRUE(DrawUntilResult());
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(state.installer.launches(), 1u);
}

TEST_F(CableInstall, ShuttingDownKillsARunningTool) {
    const auto started = std::chrono::steady_clock::now();
    state.installer.Start(Runner(Tool("sleep 30"), 60000));
    for (int i = 0; i < 200 && !std::filesystem::exists(dir_ / "pid"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    state.installer.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(state.installer.Running());
    InstallStatus status = InstallStatus::None;
    EXPECT_TRUE(state.installer.TakeFinished(&status));
    EXPECT_EQ(status, InstallStatus::NotInstalled);
}

} // namespace
} // namespace zuvio
