// The setup tool's decisions over a scripted system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/setup_tool.h"
#include "tests/setup/fake_setup_platform.h"

namespace zuvio {
namespace {

// One row of the decision table: script sets the fake's answers before the run; then the exit
// code, the installer argument, the total the tool slept and the number of restores are checked.
struct Case {
    const char* name;
    const char* argument;
    void (*script)(FakeSetupPlatform&);
    int exitCode;
    const char* installerArgument; // nullptr: the installer must not run
    // In these rows 2000 ms is waited before the first check and 500 ms per further check, so
    // three negative detections give 3500 and two give 3000; 7000 is the wait when the state never
    // changes, and 0 when the installer cannot start.
    uint32_t waitedMs;
    int restores;
};

// Defaults with the cable in the first two places; given as defaultsAfter it differs from the
// fake's defaultsBefore, so the tool sees the defaults moved by the install.
const DefaultPlayback kCableIsDefault{{"cable input", "cable input", "headset"}};

const Case kCases[] = {
    {"detect present", "--detect", [](FakeSetupPlatform& p) { p.presentBefore = true; }, 0, nullptr,
     0, 0},
    {"detect absent", "--detect", [](FakeSetupPlatform&) {}, 1, nullptr, 0, 0},
    {"install when present", "--install", [](FakeSetupPlatform& p) { p.presentBefore = true; }, 0,
     nullptr, 0, 0},
    {"install seen at once", "--install", [](FakeSetupPlatform& p) { p.presentAfter = true; }, 0,
     "-i", 2000, 0},
    {"install seen after three polls", "--install",
     [](FakeSetupPlatform& p) {
         p.presentAfter = true;
         // The first three detections after the installer ran still see no cable; the fourth sees
         // it.
         p.negativeDetectionsAfterRun = 3;
     },
     0, "-i", 3500, 0},
    {"install cancelled", "--install", [](FakeSetupPlatform& p) { p.installer.exitCode = 1602; }, 2,
     "-i", 7000, 0},
    {"install needs restart (3010)", "--install",
     [](FakeSetupPlatform& p) { p.installer.exitCode = 3010; }, 3010, "-i", 7000, 0},
    {"install needs restart (1)", "--install",
     [](FakeSetupPlatform& p) { p.installer.exitCode = 1; }, 3010, "-i", 7000, 0},
    {"restart code but device visible", "--install",
     [](FakeSetupPlatform& p) {
         // Once the cable is seen, the restart-needed code no longer decides: exit 0 after the
         // usual 2000 ms.
         p.installer.exitCode = 3010;
         p.presentAfter = true;
     },
     0, "-i", 2000, 0},
    {"installer cannot start", "--install",
     [](FakeSetupPlatform& p) { p.installer.started = false; }, 2, "-i", 0, 0},
    {"session cannot open", "--install", [](FakeSetupPlatform& p) { p.sessionOk = false; }, 2,
     nullptr, 0, 0},
    {"defaults moved and restored", "--install",
     [](FakeSetupPlatform& p) {
         p.presentAfter = true;
         // The moved defaults are put back once and the install still exits 0.
         p.defaultsAfter = kCableIsDefault;
     },
     0, "-i", 2000, 1},
    {"defaults moved, restore failed", "--install",
     [](FakeSetupPlatform& p) {
         p.presentAfter = true;
         p.defaultsAfter = kCableIsDefault;
         // A failed restore turns a working install into exit 4.
         p.restoreOk = false;
     },
     4, "-i", 2000, 1},
    {"restart needed, restore failed", "--install",
     [](FakeSetupPlatform& p) {
         p.installer.exitCode = 3010;
         p.defaultsAfter = kCableIsDefault;
         // Exit 4 also outranks the restart-needed result 3010.
         p.restoreOk = false;
     },
     4, "-i", 7000, 1},
    {"failed install, restore failed: still failed", "--install",
     [](FakeSetupPlatform& p) {
         p.installer.exitCode = 5;
         p.defaultsAfter = kCableIsDefault;
         // A failed install stays exit 2 even though the restore failed too.
         p.restoreOk = false;
     },
     2, "-i", 7000, 1},
    {"uninstall removes", "--uninstall", [](FakeSetupPlatform& p) { p.presentBefore = true; }, 0,
     "-u", 2000, 0},
    {"uninstall gone after two polls", "--uninstall",
     [](FakeSetupPlatform& p) {
         // presentAfter stays false, so the cable counts as gone on the third detection after the
         // run.
         p.presentBefore = true;
         p.negativeDetectionsAfterRun = 2;
     },
     0, "-u", 3000, 0},
    {"uninstall leaves it", "--uninstall",
     [](FakeSetupPlatform& p) {
         p.presentBefore = true;
         // Still there after the full wait: exit 2.
         p.presentAfter = true;
     },
     2, "-u", 7000, 0},
    {"uninstall, installer cannot start", "--uninstall",
     [](FakeSetupPlatform& p) {
         p.presentBefore = true;
         // An installer that never starts leaves nothing to wait for: 0 ms.
         p.installer.started = false;
     },
     2, "-u", 0, 0},
    {"uninstall never restores defaults", "--uninstall",
     [](FakeSetupPlatform& p) {
         p.presentBefore = true;
         // Uninstall ignores moved defaults: restores stays 0.
         p.defaultsAfter = kCableIsDefault;
     },
     0, "-u", 2000, 0},
};

TEST(SetupTool, DecisionTable) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FakeSetupPlatform platform;
        c.script(platform);
        std::string message;
        EXPECT_EQ(RunSetupTool(c.argument, platform, &message), c.exitCode);
        // Every outcome, success included, yields exactly one line of message.
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        if (c.installerArgument == nullptr) {
            EXPECT_TRUE(platform.installerArguments.empty());
        } else {
            ASSERT_EQ(platform.installerArguments.size(), 1u);
            EXPECT_EQ(platform.installerArguments[0], c.installerArgument);
        }
        EXPECT_EQ(platform.sleptMs, c.waitedMs);
        EXPECT_EQ(platform.restores, c.restores);
        // The fake counts only sessions that opened, so this checks each opened session is ended
        // on every path, failures included.
        EXPECT_EQ(platform.sessionsBegun, platform.sessionsEnded);
    }
}

// The restore receives the defaults read before the install as they were, an empty middle entry
// included.
TEST(SetupTool, RestorePutsBackTheRememberedDefaults) {
    FakeSetupPlatform platform;
    platform.presentAfter = true;
    platform.defaultsBefore = {{"speakers", "", "headset"}};
    platform.defaultsAfter = kCableIsDefault;
    EXPECT_EQ(RunSetupTool("--install", platform), 0);
    EXPECT_EQ(platform.restoredTo, platform.defaultsBefore);
}

// One row on the start-up configuration: the write and remove calls in order, and a part of the
// printed line.
struct ConfigCase {
    const char* name;
    const char* argument;
    void (*script)(FakeSetupPlatform&);
    int exitCode;
    std::vector<std::string> configCalls;
    const char* messagePart; // the line the tool prints contains it
};

const ConfigCase kConfigCases[] = {
    {"install writes the start-up configuration",
     "--install",
     [](FakeSetupPlatform& p) { p.presentAfter = true; },
     0,
     {"write"},
     "installed and will come back when the sound server restarts"},
    {"install when present still writes it",
     "--install",
     [](FakeSetupPlatform& p) { p.presentBefore = true; },
     0,
     {"write"},
     "installed and will come back"},
    {"configuration not written: not done",
     "--install",
     [](FakeSetupPlatform& p) {
         p.presentAfter = true;
         // The cable is there but would not survive a restart, so the install counts as not done:
         // exit 2, with the fake's error text in the message.
         p.startupConfigOk = false;
     },
     2,
     {"write"},
     "will not come back when the sound server restarts: read-only configuration"},
    {"defaults moved: still written, still 4",
     "--install",
     [](FakeSetupPlatform& p) {
         p.presentAfter = true;
         p.defaultsAfter = kCableIsDefault;
         // Exit 4 for the moved defaults, yet the configuration is still written.
         p.restoreOk = false;
     },
     4,
     {"write"},
     "could not be set back"},
    {"failed install writes nothing",
     "--install",
     [](FakeSetupPlatform& p) { p.installer.exitCode = 5; },
     2,
     {},
     "did not appear: scripted problem"},
    {"no session: nothing written",
     "--install",
     [](FakeSetupPlatform& p) { p.sessionOk = false; },
     2,
     {},
     "could not reach the audio system: scripted problem"},
    {"uninstall removes it",
     "--uninstall",
     [](FakeSetupPlatform& p) { p.presentBefore = true; },
     0,
     {"remove"},
     "removed and will not come back"},
    {"uninstall without a session still removes it",
     "--uninstall",
     [](FakeSetupPlatform& p) {
         p.presentBefore = true;
         // Without a session the configuration is still removed, but the run exits 2.
         p.sessionOk = false;
     },
     2,
     {"remove"},
     "could not reach the audio system"},
    {"configuration not removed: not done",
     "--uninstall",
     [](FakeSetupPlatform& p) {
         p.presentBefore = true;
         // A failed remove makes the uninstall exit 2, the message saying the cable will come
         // back.
         p.startupConfigOk = false;
     },
     2,
     {"remove"},
     "will come back when the sound server restarts: read-only configuration"},
    {"detect leaves it alone",
     "--detect",
     [](FakeSetupPlatform& p) { p.presentBefore = true; },
     0,
     {},
     "the virtual cable is present"},
    {"bad option leaves it alone",
     "--Install",
     [](FakeSetupPlatform&) {},
     2,
     {},
     "unknown option \"--Install\""},
};

TEST(SetupTool, StartupConfigurationAndMessage) {
    for (const ConfigCase& c : kConfigCases) {
        SCOPED_TRACE(c.name);
        FakeSetupPlatform platform;
        c.script(platform);
        std::string message;
        EXPECT_EQ(RunSetupTool(c.argument, platform, &message), c.exitCode);
        EXPECT_EQ(platform.startupConfigCalls, c.configCalls);
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
    }
}

// A configuration file the tool could not write afterwards refuses the install before any
// device is made: no session, no installer, no write; uninstall does not ask.
TEST(SetupTool, UnusableStartupConfigurationRefusesTheInstallFirst) {
    // With or without the cable present, the check comes before the already-present path.
    for (bool presentBefore : {false, true}) {
        SCOPED_TRACE(presentBefore ? "cable present" : "no cable");
        FakeSetupPlatform platform;
        platform.presentBefore = presentBefore;
        platform.presentAfter = true;
        platform.startupConfigUsable = false;
        std::string message;
        EXPECT_EQ(RunSetupTool("--install", platform, &message), 2);
        // The fake's error text ends the message, after the tool's own words.
        EXPECT_EQ(message, "nothing was installed: the start-up configuration cannot be written: "
                           "default.pa is a FIFO");
        EXPECT_TRUE(platform.installerArguments.empty());
        EXPECT_EQ(platform.sessionsBegun, 0);
        EXPECT_TRUE(platform.startupConfigCalls.empty());
    }
    // A usable configuration is checked exactly once on install and never on uninstall.
    FakeSetupPlatform platform;
    platform.presentBefore = true;
    EXPECT_EQ(RunSetupTool("--install", platform), 0);
    EXPECT_EQ(platform.startupConfigChecks, 1);
    FakeSetupPlatform removing;
    removing.presentBefore = true;
    EXPECT_EQ(RunSetupTool("--uninstall", removing), 0);
    EXPECT_EQ(removing.startupConfigChecks, 0);
}

TEST(SetupTool, AnyOtherArgumentDoesNothing) {
    // Only exact arguments count: case changes, leading or trailing whitespace, a second option
    // and a short form are all rejected.
    for (const char* argument : {"--INSTALL", "--Install", "--install ", " --install", "",
                                 "--detect --install", "-i", "--uninstall\t", "--detect\n"}) {
        SCOPED_TRACE(std::string("argument '") + argument + "'");
        FakeSetupPlatform platform;
        EXPECT_EQ(RunSetupTool(argument, platform), 2);
        // Zero detections, sessions, installer runs and configuration calls: the argument is
        // rejected before the platform is touched.
        EXPECT_EQ(platform.detections, 0);
        EXPECT_EQ(platform.sessionsBegun, 0);
        EXPECT_TRUE(platform.installerArguments.empty());
        EXPECT_TRUE(platform.startupConfigCalls.empty());
    }
}

} // namespace
} // namespace zuvio
