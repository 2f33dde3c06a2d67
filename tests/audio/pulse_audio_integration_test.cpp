// The engine and the endpoint catalogue against a real sound server with null sinks and a
// remap source: lists and automatic choices, headphones unplugged and plugged back, a tone
// through the microphone into the cable and into the headphones, change notifications.
// Also the null backend when no server answers.

#include "app/audio/audio_devices.h"
#include "app/audio/endpoint_diagnostic.h"
#include "platform/audio/device_backends.h"
#include "platform/endpoints/output_notifications.h"
#include "tests/audio/fake_voices.h"
#include "tests/audio/pulse_test_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

namespace zuvio {
namespace {

using namespace std::chrono_literals;

// Polls a condition for up to `timeout`; the conditions wait on server events.
template <typename F> bool Eventually(F condition, std::chrono::milliseconds timeout = 8000ms) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

class PulseAudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(test::SoundServerReachable(&error))
            << "no private test sound server: " << error;
        dir_ = std::filesystem::temp_directory_path() / modules.Name("data");
        std::filesystem::create_directories(dir_ / "memes_data");
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);

        modules.Sink("speakers", "Speakers");
        modules.Sink("cable", "Zuvio Virtual Cable Input");
        vbModule = modules.Sink("vb", "CABLE Input (VB-Audio Virtual Cable)");
        headsetModule = modules.Sink("headset", "USB Headset");
        modules.Sink("feed", "Mic Feed");
        modules.RemapSource("mic", "feed", "USB Mic");
        // A fresh server may pick a cable's monitor as the default input.
        test::RunCommand("pactl set-default-sink " + Id("speakers"));
        test::RunCommand("pactl set-default-source " + Id("cable") + ".monitor");
    }
    void TearDown() override {
        if (!old_.empty()) {
            std::filesystem::current_path(old_);
            std::filesystem::remove_all(dir_);
        }
    }
    std::string Id(const std::string& base) const { return modules.Name(base); }
    int RenderIndex(AudioDevices& devices, const std::string& base) {
        return FindEndpointById(devices.catalogue.renderList, Id(base));
    }
    // What the sound server says our record streams are connected to (source names); the
    // streams that modules make for themselves (a remapped source) have no client.
    std::vector<std::string> RecordingFrom() {
        std::string sources, outputs;
        std::vector<std::string> names;
        if (!test::RunCommand("pactl list short sources", &sources) ||
            !test::RunCommand("pactl list short source-outputs", &outputs))
            return names;
        std::map<std::string, std::string> byIndex;
        std::istringstream sourceLines(sources);
        for (std::string line; std::getline(sourceLines, line);) {
            std::istringstream fields(line);
            std::string index, name;
            if (fields >> index >> name) byIndex[index] = name;
        }
        std::istringstream outputLines(outputs);
        for (std::string line; std::getline(outputLines, line);) {
            std::istringstream fields(line);
            std::string index, source, client;
            if (fields >> index >> source >> client && client != "-")
                names.push_back(byIndex[source]);
        }
        return names;
    }

    test::PulseModules modules;
    int headsetModule = -1;
    int vbModule = -1;
    std::filesystem::path dir_, old_;
};

TEST_F(PulseAudioTest, ListsAndAutomaticChoices) {
    AudioEngine engine(CreateDeviceBackend);
    AudioDevices devices(engine);
    ASSERT_TRUE(engine.HasSoundServer());
    ASSERT_TRUE(devices.Rescan(true));
    const EndpointCatalogue& cat = devices.catalogue;

    for (const char* base : {"speakers", "cable", "vb", "headset", "feed"}) {
        EXPECT_GT(RenderIndex(devices, base), 0) << base;
    }
    EXPECT_EQ(cat.renderList[RenderIndex(devices, "vb")].name,
              "CABLE Input (VB-Audio Virtual Cable)");
    EXPECT_TRUE(cat.renderList[RenderIndex(devices, "speakers")].isDefault);
    for (const AudioEndpoint& e : cat.captureList) {
        EXPECT_EQ(e.id.find(".monitor"), std::string::npos) << "monitor listed: " << e.id;
    }
    ASSERT_GT(FindEndpointById(cat.captureList, Id("mic")), 0);
    EXPECT_EQ(cat.captureList[FindEndpointById(cat.captureList, Id("mic"))].name, "USB Mic");

    EXPECT_EQ(cat.cableId, Id("vb")); // "CABLE Input (" wins
    EXPECT_EQ(cat.headphonesId, Id("speakers"));
    EXPECT_EQ(cat.microphoneId, Id("mic"));
    EXPECT_TRUE(cat.cableFound);
    EXPECT_TRUE(cat.vbCablePresent);
    EXPECT_EQ(cat.defaultCaptureMonitorOf, Id("cable"));

    ASSERT_TRUE(devices.Start());
    EXPECT_TRUE(engine.IsRunning());
    EXPECT_TRUE(engine.HeadphonesRunning());
    EXPECT_EQ(engine.DuplexPlaybackId(), Id("vb"));
    EXPECT_EQ(engine.DuplexCaptureId(), Id("mic"));
    EXPECT_FLOAT_EQ(engine.CableMaster(), 0.5f);
    EXPECT_EQ(DiagnoseEndpoints(cat, CollectDeviceFacts(engine, false)).code,
              EndpointHint::Code::None);

    // Own cable with the pseudo-entry microphone: the default input is the cable's own
    // monitor, so the automatic microphone opens instead (no loop).
    devices.SelectMicrophone("");
    devices.SelectCable(Id("cable"));
    ASSERT_TRUE(engine.IsRunning());
    EXPECT_EQ(engine.DuplexPlaybackId(), Id("cable"));
    EXPECT_EQ(engine.DuplexCaptureId(), Id("mic"));
    EXPECT_EQ(DiagnoseEndpoints(cat, CollectDeviceFacts(engine, false)).code,
              EndpointHint::Code::SelectOwnMicInGame);
    engine.StopAudio();
}

TEST_F(PulseAudioTest, UnpluggedHeadphonesAreTakenAgainWhenTheyReturn) {
    std::atomic<uint64_t> stamp{0};
    auto notifications = RegisterOutputNotifications(&stamp);
    ASSERT_NE(notifications, nullptr);
    AudioEngine engine(CreateDeviceBackend);
    AudioDevices devices(engine);
    ASSERT_TRUE(devices.Rescan(true));
    ASSERT_TRUE(devices.Start());
    ASSERT_TRUE(devices.SelectHeadphones(Id("headset")));
    ASSERT_TRUE(engine.HeadphonesRunning());
    EXPECT_EQ(devices.HeadphonesToRemember(), Id("headset"));

    modules.Unload(headsetModule);
    EXPECT_TRUE(Eventually([&] { return !engine.HeadphonesRunning(); }));
    EXPECT_TRUE(Eventually([&] { return stamp.load() != 0; }));
    ASSERT_TRUE(devices.Rescan(false));
    EXPECT_EQ(devices.catalogue.headphonesId, "");
    EXPECT_EQ(devices.catalogue.pendingHeadphonesId, Id("headset"));
    EXPECT_TRUE(engine.IsRunning()); // the cable path is untouched

    stamp.store(0);
    modules.Sink("headset", "USB Headset");
    EXPECT_TRUE(Eventually([&] { return stamp.load() != 0; }));
    ASSERT_TRUE(devices.Rescan(false));
    EXPECT_TRUE(devices.catalogue.pendingHeadphonesId.empty());
    EXPECT_EQ(devices.catalogue.headphonesId, Id("headset"));
    EXPECT_TRUE(engine.HeadphonesRunning());
    engine.StopAudio();
}

// Re-running the cable's setup unloads and reloads its two modules (the output and the
// microphone on its monitor): the duplex stream dies with the output, runs on the defaults
// meanwhile, and is back on the cable, which the user never had to pick again.
TEST_F(PulseAudioTest, TheDuplexStreamIsBackOnTheCableAfterItsModulesReload) {
    std::atomic<uint64_t> stamp{0};
    auto notifications = RegisterOutputNotifications(&stamp);
    ASSERT_NE(notifications, nullptr);
    int vbMicModule = modules.RemapSource("vbmic", "vb", "CABLE Output (VB-Audio Virtual Cable)");
    AudioEngine engine(CreateDeviceBackend);
    AudioDevices devices(engine);
    ASSERT_TRUE(devices.Rescan(true));
    devices.SelectCable(Id("vb"));
    devices.SelectMicrophone(Id("mic"));
    ASSERT_TRUE(engine.IsRunning());
    ASSERT_EQ(engine.DuplexPlaybackId(), Id("vb"));
    ASSERT_GT(engine.CableMaster(), 0.0f);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("reload " + std::to_string(round + 1));
        stamp.store(0);
        modules.Unload(vbMicModule);
        modules.Unload(vbModule);
        EXPECT_TRUE(Eventually([&] { return stamp.load() != 0; }));
        EXPECT_TRUE(Eventually(
            [&] { return devices.Rescan(false) && devices.catalogue.pendingCableId == Id("vb"); }));
        EXPECT_EQ(devices.catalogue.cableId, "");
        EXPECT_TRUE(engine.IsRunning()) << "the microphone stream runs on meanwhile";
        EXPECT_EQ(engine.CableMaster(), 0.0f);

        stamp.store(0);
        vbModule = modules.Sink("vb", "CABLE Input (VB-Audio Virtual Cable)");
        vbMicModule = modules.RemapSource("vbmic", "vb", "CABLE Output (VB-Audio Virtual Cable)");
        EXPECT_TRUE(Eventually([&] { return stamp.load() != 0; }));
        EXPECT_TRUE(Eventually([&] {
            return devices.Rescan(false) && engine.DuplexPlaybackId() == Id("vb");
        })) << "the duplex stream plays to '"
            << engine.DuplexPlaybackId() << "'";
        EXPECT_EQ(devices.catalogue.cableId, Id("vb"));
        EXPECT_TRUE(devices.catalogue.pendingCableId.empty());
        EXPECT_EQ(engine.DuplexCaptureId(), Id("mic"));
        EXPECT_GT(engine.CableMaster(), 0.0f);
    }
    engine.StopAudio();
}

TEST_F(PulseAudioTest, MicrophoneToneReachesTheCableAndHearMyVoice) {
    AudioEngine engine(CreateDeviceBackend);
    AudioDevices devices(engine);
    ASSERT_TRUE(devices.Rescan(true));
    devices.catalogue.headphonesId = Id("headset");
    ASSERT_TRUE(devices.Start());
    ASSERT_EQ(engine.DuplexPlaybackId(), Id("vb"));
    ASSERT_EQ(engine.DuplexCaptureId(), Id("mic"));
    engine.SetMicVolumePercent(150);
    engine.SetHeadphoneVolumePercent(80);

    test::Recorder cable(Id("vb") + ".monitor");
    test::Recorder headset(Id("headset") + ".monitor");
    ASSERT_TRUE(cable.ok() && headset.ok());
    test::TonePlayer tone(Id("feed"), 440.0f, 0.4f);

    // cable: tone × mic gain × master
    const auto onCable = test::WaitForLevel(cable, 0.4f * 1.5f * 0.5f, 0.02f);
    EXPECT_NEAR(test::Peak(onCable), 0.3f, 0.02f);
    EXPECT_NEAR(test::Frequency(onCable), 440.0, 5.0);

    // Hear my voice: tone × mic gain × headphone gain × master on the headphones
    EXPECT_LT(test::Peak(headset.Block()), 0.01f);
    engine.SetHearMyVoice(true);
    const auto onHeadset = test::WaitForLevel(headset, 0.4f * 1.5f * 0.8f * 0.5f, 0.02f);
    EXPECT_NEAR(test::Peak(onHeadset), 0.24f, 0.02f);
    EXPECT_NEAR(test::Frequency(onHeadset), 440.0, 5.0);

    // An invalid route silences the cable only.
    devices.SelectCable(Id("speakers"));
    EXPECT_FLOAT_EQ(engine.CableMaster(), 0.0f);
    EXPECT_FLOAT_EQ(engine.HeadphoneMaster(), 0.5f);
    engine.StopAudio();
}

// "Routing off": a stream opened on the default input stays there when the default moves.
TEST_F(PulseAudioTest, StreamsStayWhereTheyOpenedWhenTheDefaultChanges) {
    ASSERT_TRUE(test::RunCommand("pactl set-default-source " + Id("mic")));
    std::atomic<uint64_t> stamp{0};
    auto notifications = RegisterOutputNotifications(&stamp);
    ASSERT_NE(notifications, nullptr);
    AudioEngine engine(CreateDeviceBackend);
    AudioDevices devices(engine);
    ASSERT_TRUE(devices.Rescan(true));
    devices.catalogue.microphoneId = ""; // the pseudo-entry: the server's default input
    ASSERT_TRUE(devices.Start());
    ASSERT_EQ(engine.DuplexCaptureId(), Id("mic"));
    ASSERT_EQ(RecordingFrom(), std::vector<std::string>{Id("mic")});
    const std::string playback = engine.DuplexPlaybackId();

    modules.RemapSource("mic2", "feed", "Other Mic");
    ASSERT_TRUE(test::RunCommand("pactl set-default-source " + Id("mic2")));
    ASSERT_TRUE(test::RunCommand("pactl set-default-sink " + Id("headset")));
    ASSERT_TRUE(Eventually([&] { return stamp.load() != 0; }));
    // A move would have happened with the default change; give it time to show, then ask the
    // server (the engine's ids are cached at start and would not show a move).
    EXPECT_FALSE(
        Eventually([&] { return RecordingFrom() != std::vector<std::string>{Id("mic")}; }, 500ms));
    EXPECT_EQ(engine.DuplexPlaybackId(), playback);
    EXPECT_TRUE(engine.IsRunning());
    engine.StopAudio();
}

TEST_F(PulseAudioTest, NotificationsIgnoreVolumeChanges) {
    std::atomic<uint64_t> stamp{0};
    auto notifications = RegisterOutputNotifications(&stamp);
    ASSERT_NE(notifications, nullptr);

    // Other test programs may change devices on the same server meanwhile; one clean round
    // out of a few shows that a volume change alone does not stamp.
    bool volumeOnlyLeftTheStampAlone = false;
    for (int round = 0; round < 4 && !volumeOnlyLeftTheStampAlone; ++round) {
        stamp.store(0);
        const uint64_t checks = notifications->ChecksCompleted();
        const std::string volume = round % 2 ? "60%" : "40%";
        ASSERT_TRUE(test::RunCommand("pactl set-sink-volume " + Id("speakers") + " " + volume));
        ASSERT_TRUE(Eventually([&] { return notifications->ChecksCompleted() > checks; }));
        volumeOnlyLeftTheStampAlone = stamp.load() == 0;
    }
    EXPECT_TRUE(volumeOnlyLeftTheStampAlone) << "a volume change stamped a device change";

    stamp.store(0);
    ASSERT_TRUE(test::RunCommand("pactl set-default-sink " + Id("headset")));
    EXPECT_TRUE(Eventually([&] { return stamp.load() != 0; }));

    stamp.store(0);
    modules.Sink("late", "Late Speakers");
    EXPECT_TRUE(Eventually([&] { return stamp.load() != 0; }));
}

TEST(NullBackend, ProgramRunsWithoutASoundServer) {
    const char* old = std::getenv("PULSE_SERVER");
    const std::string saved = old ? old : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/zuvio-no-server", 1);
    AudioEngine engine(CreateDeviceBackend);
    AudioDevices devices(engine);
    std::atomic<uint64_t> stamp{0};
    std::string error;
    EXPECT_EQ(RegisterOutputNotifications(&stamp, &error), nullptr);
    EXPECT_FALSE(error.empty());
    if (old)
        setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");

    EXPECT_FALSE(engine.HasSoundServer());
    ASSERT_TRUE(devices.Rescan(true));
    EXPECT_EQ(devices.catalogue.renderList.size(), 1u); // the pseudo-entry only
    test::FakeVoices voices;
    ASSERT_TRUE(engine.AddSource(MixStage::Voices, &voices));
    voices.Play(4 * kPeriodFrames);
    ASSERT_TRUE(devices.Start());
    EXPECT_TRUE(engine.IsRunning());
    // The null device keeps time, so clips end as they would on a real device.
    EXPECT_TRUE(Eventually([&] { return !voices.AnyPlaying(); }));
    const EndpointHint hint =
        DiagnoseEndpoints(devices.catalogue, CollectDeviceFacts(engine, false));
    EXPECT_EQ(hint.code, EndpointHint::Code::NoSoundServer);
    EXPECT_FALSE(hint.detail.empty()) << "the hint says why no server could be reached";
    engine.StopAudio();
    engine.RemoveSource(&voices);
}

} // namespace
} // namespace zuvio
