// zuvio-driver-setup's start-up configuration against real sound servers that
// restart: PulseAudio reading the user's default.pa, PipeWire reading the
// user's pipewire-pulse drop-ins. After --install and a restart the cable is
// back; after --uninstall and a restart it is gone, and the user's own files
// are byte for byte what they were.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/cable/virtual_cable.h"
#include "platform/pulse/pulse_modules.h"
#include "platform/pulse/pulse_session.h"
#include "setup/startup_config.h"
#include "tests/setup/private_pulse_server.h"
#include "tests/setup/run_setup_tool.h"

namespace zuvio {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUserSpeakers = "User Speakers";

std::optional<std::string> ReadFile(const fs::path& path) {
    if (!fs::exists(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

int Occurrences(const std::string& text, std::string_view part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Devices with exactly this description on the server now; -1 when it does not answer.
int Count(bool sinks, const std::string& description) {
    std::string error;
    std::unique_ptr<PulseSession> session =
        PulseSession::Connect("zuvio-restart-test", 5000, &error);
    std::vector<PulseDeviceInfo> devices;
    if (!session || !(sinks ? ListPulseSinks(*session, &devices, &error)
                            : ListPulseSources(*session, &devices, &error))) {
        ADD_FAILURE() << "the private server does not answer: " << error;
        return -1;
    }
    int count = 0;
    for (const PulseDeviceInfo& device : devices)
        count += device.description == description;
    return count;
}

// Waits for a device the server's start-up makes (up to 20 s); PipeWire loads its
// start-up modules after it answers.
bool WaitForSink(const std::string& description) {
    for (int i = 0; i < 200; ++i) {
        if (Count(true, description) == 1) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

struct PulseCase {
    const char* name;
    std::optional<std::string> userDefaultPa; // nullopt: the user has none
};

const PulseCase kPulseCases[] = {
    {"the user has no default.pa", std::nullopt},
    // Its last line has no line end, so putting the bytes back is not a matter of luck.
    {"the user's own default.pa", ".include /etc/pulse/default.pa\n# my speakers\n"
                                  "load-module module-null-sink sink_name=user_speakers "
                                  "sink_properties='device.description=\"User Speakers\"'"},
};

TEST(SetupToolRestart, PulseAudioBringsTheCableBackFromTheUsersDefaultPa) {
    const std::string unavailable =
        PrivateSoundServer::Unavailable(PrivateSoundServer::Kind::PulseAudioWithUserConfig);
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    for (const PulseCase& c : kPulseCases) {
        SCOPED_TRACE(c.name);
        PrivateSoundServer server(PrivateSoundServer::Kind::PulseAudioWithUserConfig);
        std::string error;
        ASSERT_TRUE(server.Start(&error)) << error;
        const fs::path defaultPa = fs::path(server.ConfigHome()) / "pulse" / "default.pa";
        if (c.userDefaultPa) {
            WriteFile(defaultPa, *c.userDefaultPa);
            ASSERT_TRUE(server.Restart(&error)) << error;
            ASSERT_EQ(Count(true, kUserSpeakers), 1) << "the server reads the user's default.pa";
        }

        // 4 is "installed, the default moved": without a sink of the user's, the system
        // set-up's placeholder sink (module-always-sink) goes away when the cable comes,
        // so the old default cannot be put back.
        const int first = RunTool("--install");
        EXPECT_TRUE(first == 0 || (first == 4 && !c.userDefaultPa)) << first;
        EXPECT_EQ(RunTool("--install"), 0);
        const std::optional<std::string> installed = ReadFile(defaultPa);
        ASSERT_TRUE(installed.has_value());
        EXPECT_EQ(Occurrences(*installed, kStartupBlockBegin), 1) << *installed;

        ASSERT_TRUE(server.Restart(&error)) << error;
        EXPECT_EQ(Count(true, kCableInputDescription), 1) << *installed;
        EXPECT_EQ(Count(false, kCableMicrophoneDescription), 1);
        EXPECT_EQ(RunTool("--detect"), 0);
        EXPECT_EQ(Count(true, kUserSpeakers), c.userDefaultPa ? 1 : 0);

        EXPECT_EQ(RunTool("--uninstall"), 0);
        EXPECT_EQ(ReadFile(defaultPa), c.userDefaultPa);
        ASSERT_TRUE(server.Restart(&error)) << error;
        EXPECT_EQ(Count(true, kCableInputDescription), 0);
        EXPECT_EQ(Count(false, kCableMicrophoneDescription), 0);
        EXPECT_EQ(RunTool("--detect"), 1);
        EXPECT_EQ(Count(true, kUserSpeakers), c.userDefaultPa ? 1 : 0);
    }
}

TEST(SetupToolRestart, PipeWireBringsTheCableBackFromItsDropIn) {
    const std::string unavailable =
        PrivateSoundServer::Unavailable(PrivateSoundServer::Kind::PipeWire);
    // make deps installs PipeWire: a missing program is a broken set-up, not a reason to skip.
    ASSERT_TRUE(unavailable.empty()) << "PipeWire cannot run here: " << unavailable;
    PrivateSoundServer server(PrivateSoundServer::Kind::PipeWire);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    const fs::path dropIns = fs::path(server.ConfigHome()) / "pipewire" / "pipewire-pulse.conf.d";
    // The user's own drop-in, read after ours ("zz" sorts last): its sink appearing after a
    // restart says the server has run our part of the start-up as well.
    const fs::path userDropIn = dropIns / "zz-user-speakers.conf";
    const std::string userText =
        "pulse.cmd = [\n    { cmd = \"load-module\" args = \"module-null-sink "
        "sink_name=user_speakers sink_properties='device.description=\\\"User Speakers\\\"'\" "
        "}\n]\n";
    WriteFile(userDropIn, userText);
    ASSERT_TRUE(server.Restart(&error)) << error;
    ASSERT_TRUE(WaitForSink(kUserSpeakers)) << "pipewire-pulse reads the user's drop-ins";

    EXPECT_EQ(RunTool("--install"), 0);
    const std::optional<std::string> ours = ReadFile(dropIns / "zuvio-virtual-cable.conf");
    ASSERT_TRUE(ours.has_value());

    ASSERT_TRUE(server.Restart(&error)) << error;
    ASSERT_TRUE(WaitForSink(kUserSpeakers));
    EXPECT_EQ(Count(true, kCableInputDescription), 1) << *ours;
    EXPECT_EQ(Count(false, kCableMicrophoneDescription), 1);
    EXPECT_EQ(RunTool("--detect"), 0);

    EXPECT_EQ(RunTool("--uninstall"), 0);
    EXPECT_FALSE(fs::exists(dropIns / "zuvio-virtual-cable.conf"));
    EXPECT_FALSE(fs::exists(fs::path(server.ConfigHome()) / "pulse" / "default.pa"));
    EXPECT_EQ(ReadFile(userDropIn), userText);
    ASSERT_TRUE(server.Restart(&error)) << error;
    ASSERT_TRUE(WaitForSink(kUserSpeakers));
    EXPECT_EQ(Count(true, kCableInputDescription), 0);
    EXPECT_EQ(Count(false, kCableMicrophoneDescription), 0);
    EXPECT_EQ(RunTool("--detect"), 1);
}

} // namespace
} // namespace zuvio
