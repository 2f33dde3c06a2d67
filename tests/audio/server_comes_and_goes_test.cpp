// The program's own audio start-up and frame-loop code against a sound server that is not
// there at first, and that is killed and started again while audio plays: audio comes (back)
// by itself on the same devices, with no restart of the program.

#include "app/audio/audio_devices.h"
#include "app/audio/endpoint_diagnostic.h"
#include "app/shell/frame_housekeeping.h"
#include "tests/session/test_session.h"
#include "foundation/uptime.h"
#include "tests/audio/fake_voices.h"
#include "tests/audio/restartable_pulse_server.h"
#include "tests/setup/private_pulse_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zuvio {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCable = "zuvio_test_cable";
constexpr const char* kSpeakers = "zuvio_test_speakers";

class ServerComesAndGoesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Settings files are relative to the data directory.
        dir_ = std::filesystem::temp_directory_path() /
               ("zuvio-comes-goes-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_ / "memes_data");
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        // The user's settings, which no server hiccup may touch.
        std::filesystem::create_directories(dir_ / "profiles" / "Default");
        std::ofstream(dir_ / "memes_data" / "monitor_endpoint.txt") << kSpeakers << "\n";
        std::ofstream(dir_ / "profiles" / "Default" / "settings.dat", std::ios::binary)
            << "LANG=EN\r\n";
        voices.level = 0.4f;
        voices.Play(uint64_t{1} << 40); // a clip that outlasts the test
    }
    void TearDown() override {
        if (audio.session.Engine()) audio.session.Engine()->RemoveSource(&voices);
        audio.session.Stop();
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }

    // Starts the server and gives it a virtual cable and speakers, as a user's would have.
    void StartServer() {
        std::string error;
        ASSERT_TRUE(server.Start(&error)) << error;
        ASSERT_TRUE(
            server.LoadModule(std::string("module-null-sink sink_name=") + kSpeakers +
                              " \"sink_properties='device.description=\\\"Speakers\\\"'\""));
        ASSERT_TRUE(server.LoadModule(std::string("module-null-sink sink_name=") + kCable +
                                      " \"sink_properties='device.description=\\\"CABLE Input "
                                      "(VB-Audio Virtual Cable)\\\"'\""));
        ASSERT_TRUE(
            test::RunCommand("pactl -s " + server.Address() + " set-default-sink " + kSpeakers));
    }

    // The frame loop's audio housekeeping, turn after turn, until `done` or the deadline.
    template <typename F> bool TurnUntil(F done, std::chrono::milliseconds deadline = 20s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            const uint64_t now = UptimeMs();
            HousekeepingInputs in;
            audio.session.FillHousekeepingInputs(&in);
            const HousekeepingActions act =
                PlanHousekeeping(clock, in, audio.session.DeviceChangeStamp(), now);
            audio.session.RunHousekeeping(clock, act, now);
            if (done()) return true;
            std::this_thread::sleep_for(16ms);
        }
        return false;
    }

    // Every file of the data directory with its bytes: the settings a restart must not touch.
    std::string DataFiles() const {
        std::string all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            all += entry.path().string() + "\n" +
                   std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
        }
        return all;
    }

    bool Playing() const {
        return audio.session.Engine()->HasSoundServer() && audio.session.Engine()->IsRunning() &&
               audio.session.Engine()->DuplexPlaybackId() == kCable;
    }

    // The clip on the cable's monitor at voice level × master (0.4 × 0.5).
    void ExpectTheClipOnTheCable() {
        test::Recorder cable(std::string(kCable) + ".monitor");
        ASSERT_TRUE(cable.ok());
        float peak = 0.0f;
        for (int block = 0; block < 30 && std::fabs(peak - 0.2f) > 0.01f; ++block)
            peak = test::Peak(cable.Block());
        EXPECT_NEAR(peak, 0.2f, 0.01f);
    }

    test::RestartablePulseServer server; // sets PULSE_SERVER to its socket
    test::TestSession audio;
    HousekeepingClock clock;
    test::FakeVoices voices;
    std::filesystem::path dir_, old_;
};

TEST_F(ServerComesAndGoesTest, StartsWithoutAServerAndConnectsWhenOneComes) {
    bool setupNeeded = false;
    EXPECT_FALSE(audio.Start(&setupNeeded)) << "the null backend is no start";
    StartHousekeeping(clock, UptimeMs(), true);
    ASSERT_TRUE(audio.session.Engine()->AddSource(MixStage::Voices, &voices));
    EXPECT_FALSE(audio.session.Engine()->HasSoundServer());
    const EndpointHint hint =
        DiagnoseEndpoints(audio.session.Devices()->catalogue, CollectDeviceFacts(*audio.session.Engine(), false));
    EXPECT_EQ(hint.code, EndpointHint::Code::NoSoundServer);
    EXPECT_NE(hint.detail.find("Connection refused"), std::string::npos) << hint.detail;

    // Five seconds without a server: the program keeps looking and keeps its voices.
    EXPECT_FALSE(TurnUntil([&] { return audio.session.Engine()->HasSoundServer(); }, 5s));
    EXPECT_TRUE(voices.AnyPlaying());

    StartServer();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(TurnUntil([&] { return Playing(); }));
    std::printf("audio started %lld ms after the server\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count()));
    ExpectTheClipOnTheCable();
    EXPECT_EQ(
        DiagnoseEndpoints(audio.session.Devices()->catalogue, CollectDeviceFacts(*audio.session.Engine(), false)).code,
        EndpointHint::Code::None);
}

TEST_F(ServerComesAndGoesTest, AudioComesBackOnTheSameDevicesAfterARestart) {
    StartServer();
    bool setupNeeded = false;
    ASSERT_TRUE(audio.Start(&setupNeeded));
    StartHousekeeping(clock, UptimeMs(), false);
    ASSERT_TRUE(audio.session.Engine()->AddSource(MixStage::Voices, &voices));
    ASSERT_TRUE(Playing());
    ExpectTheClipOnTheCable();
    const std::string cableId = audio.session.Devices()->catalogue.cableId;
    const std::string headphonesId = audio.session.Devices()->catalogue.headphonesId;
    const std::string settingsBefore = DataFiles();

    for (int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "killed" : "terminated");
        server.Stop(signal);
        ASSERT_TRUE(TurnUntil([&] { return !audio.session.Engine()->HasSoundServer(); }))
            << "the loss of the server went unnoticed";
        EXPECT_EQ(
            DiagnoseEndpoints(audio.session.Devices()->catalogue, CollectDeviceFacts(*audio.session.Engine(), false))
                .code,
            EndpointHint::Code::NoSoundServer);

        StartServer();
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(TurnUntil([&] { return Playing(); })) << "audio did not come back";
        std::printf("audio back %lld ms after the server restarted\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - started)
                                               .count()));
        EXPECT_EQ(audio.session.Devices()->catalogue.cableId, cableId);
        EXPECT_EQ(audio.session.Devices()->catalogue.headphonesId, headphonesId);
        EXPECT_EQ(audio.session.Engine()->HeadphonesId(), headphonesId);
        EXPECT_TRUE(voices.AnyPlaying()) << "the clip kept its state";
        ExpectTheClipOnTheCable();
        EXPECT_EQ(DataFiles(), settingsBefore) << "a server restart changed the settings";
    }
}

// The same restart on PipeWire as desktops run it (pipewire, wireplumber and pipewire-pulse on a
// private session bus).
TEST(ServerComesAndGoesOnPipeWire, AudioComesBackAfterARestart) {
    const std::string missing = PrivateSoundServer::Unavailable(PrivateSoundServer::Kind::PipeWire);
    // make deps installs PipeWire: a missing program is a broken set-up, not a reason to skip.
    ASSERT_TRUE(missing.empty()) << "PipeWire cannot run here: " << missing;
    const auto dir = std::filesystem::temp_directory_path() /
                     ("zuvio-comes-goes-pw-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "memes_data");
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    {
        PrivateSoundServer server(PrivateSoundServer::Kind::PipeWire);
        std::string error;
        ASSERT_TRUE(server.Start(&error)) << error;
        auto loadCable = [] {
            return test::RunCommand(std::string("pactl load-module module-null-sink sink_name=") +
                                    kCable +
                                    " \"sink_properties='device.description=\\\"CABLE Input "
                                    "(VB-Audio Virtual Cable)\\\"'\"");
        };
        ASSERT_TRUE(loadCable());

        test::TestSession audio;
        HousekeepingClock clock;
        test::FakeVoices voices;
        voices.level = 0.4f;
        voices.Play(uint64_t{1} << 40);
        bool setupNeeded = false;
        ASSERT_TRUE(audio.Start(&setupNeeded));
        StartHousekeeping(clock, UptimeMs(), false);
        ASSERT_TRUE(audio.session.Engine()->AddSource(MixStage::Voices, &voices));
        auto playing = [&] {
            return audio.session.Engine()->HasSoundServer() && audio.session.Engine()->IsRunning() &&
                   audio.session.Engine()->DuplexPlaybackId() == kCable;
        };
        auto turnUntil = [&](auto done) {
            const auto end = std::chrono::steady_clock::now() + 30s;
            while (std::chrono::steady_clock::now() < end) {
                const uint64_t now = UptimeMs();
                HousekeepingInputs in;
                audio.session.FillHousekeepingInputs(&in);
                audio.session.RunHousekeeping(clock, PlanHousekeeping(clock, in, audio.session.DeviceChangeStamp(), now), now);
                if (done()) return true;
                std::this_thread::sleep_for(16ms);
            }
            return false;
        };
        ASSERT_TRUE(playing());

        ASSERT_TRUE(server.Restart(&error)) << error;
        ASSERT_TRUE(loadCable());
        // The streams died with the old server; playing again means they were made anew.
        bool sawItDown = false;
        EXPECT_TRUE(turnUntil([&] {
            sawItDown = sawItDown || !playing();
            return sawItDown && playing();
        })) << "audio did not come back on PipeWire";
        EXPECT_TRUE(voices.AnyPlaying());
        test::Recorder cable(std::string(kCable) + ".monitor");
        ASSERT_TRUE(cable.ok());
        float peak = 0.0f;
        for (int block = 0; block < 30 && std::fabs(peak - 0.2f) > 0.02f; ++block)
            peak = test::Peak(cable.Block());
        EXPECT_NEAR(peak, 0.2f, 0.02f);
        audio.session.Engine()->RemoveSource(&voices);
        audio.session.Stop();
    }
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace zuvio
