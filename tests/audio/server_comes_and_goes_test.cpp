// The program's own audio start-up and frame-loop code against a sound server that is not
// there at first, and that is killed and started again while audio plays: audio comes (back)
// by itself on the same devices, with no restart of the program.

#include "app/audio/audio_devices.h"
#include "app/audio/endpoint_diagnostic.h"
#include "app/shell/frame_housekeeping.h"
#include "foundation/uptime.h"
#include "tests/audio/fake_voices.h"
#include "tests/audio/restartable_pulse_server.h"
#include "tests/session/test_session.h"
#include "tests/setup/private_pulse_server.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>
#include <vector>

namespace zuvio {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCable = "zuvio_test_cable";
constexpr const char* kSpeakers = "zuvio_test_speakers";
// Second devices of each kind, which no automatic choice takes: the ones a user picked.
constexpr const char* kHeadset = "zuvio_test_headset";
constexpr const char* kMic = "zuvio_test_mic";
constexpr const char* kLineIn = "zuvio_test_line_in"; // the default input

// Busy loops at the test's own priority, one per processor, for as long as it lives: the
// machine as loaded as a user's while a game runs.
class CpuHogs {
  public:
    CpuHogs() {
        const unsigned n = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                execlp("sh", "sh", "-c", "while :; do :; done", static_cast<char*>(nullptr));
                _exit(127);
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~CpuHogs() {
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    CpuHogs(const CpuHogs&) = delete;
    CpuHogs& operator=(const CpuHogs&) = delete;

  private:
    std::vector<pid_t> pids_;
};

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
        voices.Play(uint64_t{kSampleRate} * 3600); // an hour: outlasts the test at real speed
    }
    void TearDown() override {
        WaitForDevices();
        if (audio.session.Engine()) audio.session.Engine()->RemoveSource(&voices);
        audio.session.Stop();
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }

    // Starts the server and gives it a virtual cable and speakers, as a user's would have.
    // devicesLate: the server answers first and loads its devices a second later, as real
    // servers do with sound cards and Bluetooth headsets.
    void StartServer(bool devicesLate = false) {
        std::string error;
        ASSERT_TRUE(server.Start(&error)) << error;
        if (!devicesLate) {
            LoadDevices();
            return;
        }
        // What module-always-sink gives a server without outputs yet.
        ASSERT_TRUE(server.LoadNullSink("zuvio_test_fallback"));
        devicesLoaded_ = std::async(std::launch::async, [this] {
            std::this_thread::sleep_for(1s);
            LoadDevices();
        });
    }
    void WaitForDevices() {
        if (devicesLoaded_.valid()) devicesLoaded_.get();
    }
    void LoadDevices() {
        ASSERT_TRUE(
            server.LoadModule(std::string("module-null-sink sink_name=") + kSpeakers +
                              " \"sink_properties='device.description=\\\"Speakers\\\"'\""));
        ASSERT_TRUE(server.LoadModule(std::string("module-null-sink sink_name=") + kCable +
                                      " \"sink_properties='device.description=\\\"CABLE Input "
                                      "(VB-Audio Virtual Cable)\\\"'\""));
        ASSERT_TRUE(server.LoadNullSink(kHeadset));
        ASSERT_TRUE(server.LoadModule(std::string("module-null-source source_name=") + kLineIn));
        ASSERT_TRUE(server.LoadModule(std::string("module-null-source source_name=") + kMic));
        const std::string pactl = "pactl -s " + server.Address();
        ASSERT_TRUE(test::RunCommand(pactl + " set-default-sink " + kSpeakers));
        ASSERT_TRUE(test::RunCommand(pactl + " set-default-source " + kLineIn));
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

    // The devices the user chose, selected and with their streams running.
    bool OnTheChoices(const std::string& cable, const std::string& mic,
                      const std::string& headphones) {
        const EndpointCatalogue& cat = audio.session.Devices()->catalogue;
        return Playing() && cat.cableId == cable && cat.microphoneId == mic &&
               cat.headphonesId == headphones && audio.session.Engine()->DuplexCaptureId() == mic &&
               audio.session.Engine()->HeadphonesId() == headphones;
    }

    // Restarts of the server while a clip plays: each time the three chosen devices come back
    // with their streams and the clip still sounds on the cable, never ahead of the clock.
    void RestartTimes(int restarts, bool devicesLate) {
        StartServer();
        bool setupNeeded = false;
        ASSERT_TRUE(audio.Start(&setupNeeded));
        StartHousekeeping(clock, UptimeMs(), false);
        ASSERT_TRUE(audio.session.Engine()->AddSource(MixStage::Voices, &voices));
        // Not the automatic choices, which are the defaults.
        audio.session.Devices()->SelectMicrophone(kMic);
        ASSERT_TRUE(audio.session.Devices()->SelectHeadphones(kHeadset));
        ASSERT_TRUE(TurnUntil([&] { return OnTheChoices(kCable, kMic, kHeadset); }));
        const auto playingSince = std::chrono::steady_clock::now();
        for (int restart = 0; restart < restarts; ++restart) {
            SCOPED_TRACE("restart " + std::to_string(restart + 1));
            server.Stop(restart % 2 == 0 ? SIGKILL : SIGTERM);
            ASSERT_TRUE(TurnUntil([&] { return !audio.session.Engine()->HasSoundServer(); }))
                << "the loss of the server went unnoticed";
            StartServer(devicesLate);
            const auto started = std::chrono::steady_clock::now();
            EXPECT_TRUE(TurnUntil([&] { return OnTheChoices(kCable, kMic, kHeadset); }, 30s))
                << "cable " << audio.session.Devices()->catalogue.cableId << ", microphone "
                << audio.session.Devices()->catalogue.microphoneId << " (running "
                << audio.session.Engine()->DuplexCaptureId() << "), headphones "
                << audio.session.Devices()->catalogue.headphonesId << " (running "
                << audio.session.Engine()->HeadphonesId() << ")";
            std::printf(
                "restart %d: the chosen devices back %lld ms after the server\n", restart + 1,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count()));
            WaitForDevices();
            ASSERT_TRUE(voices.AnyPlaying()) << "the clip ended";
            ExpectTheClipOnTheCable();
            // Each path moves one period per period of real time, however often it restarts.
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - playingSince)
                    .count();
            std::lock_guard<std::mutex> guard(voices.lock);
            for (int path = 0; path < 2; ++path)
                EXPECT_LE(double(voices.position[path]), (seconds + 1.0) * kSampleRate)
                    << "path " << path << " ran ahead of the clock";
        }
    }

    test::RestartablePulseServer server; // sets PULSE_SERVER to its socket
    std::future<void> devicesLoaded_;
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
    const EndpointHint hint = DiagnoseEndpoints(audio.session.Devices()->catalogue,
                                                CollectDeviceFacts(*audio.session.Engine(), false));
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
    EXPECT_EQ(DiagnoseEndpoints(audio.session.Devices()->catalogue,
                                CollectDeviceFacts(*audio.session.Engine(), false))
                  .code,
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
        EXPECT_EQ(DiagnoseEndpoints(audio.session.Devices()->catalogue,
                                    CollectDeviceFacts(*audio.session.Engine(), false))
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

TEST_F(ServerComesAndGoesTest, ChosenDevicesComeBackWhenTheServerHasThemAtOnce) {
    RestartTimes(10, /*devicesLate=*/false);
}

TEST_F(ServerComesAndGoesTest, ChosenDevicesComeBackWhenTheServerLoadsThemLate) {
    RestartTimes(10, /*devicesLate=*/true);
}

TEST_F(ServerComesAndGoesTest, ChosenDevicesAndTheClipComeBackOnABusyMachine) {
    CpuHogs hogs;
    for (bool late : {false, true}) {
        SCOPED_TRACE(late ? "devices late" : "devices at once");
        voices.Play(uint64_t{kSampleRate} * 3600);
        RestartTimes(10, late);
        WaitForDevices();
        audio.session.Engine()->RemoveSource(&voices);
        audio.session.Stop();
        server.Stop(SIGTERM);
        if (HasFatalFailure()) return;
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
            return audio.session.Engine()->HasSoundServer() &&
                   audio.session.Engine()->IsRunning() &&
                   audio.session.Engine()->DuplexPlaybackId() == kCable;
        };
        auto turnUntil = [&](auto done) {
            const auto end = std::chrono::steady_clock::now() + 30s;
            while (std::chrono::steady_clock::now() < end) {
                const uint64_t now = UptimeMs();
                HousekeepingInputs in;
                audio.session.FillHousekeepingInputs(&in);
                audio.session.RunHousekeeping(
                    clock, PlanHousekeeping(clock, in, audio.session.DeviceChangeStamp(), now),
                    now);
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
