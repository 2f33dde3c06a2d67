// The engine and the endpoint catalogue against a real sound server with null sinks and a
// remap source: lists and automatic choices, headphones unplugged and plugged back, a tone
// through the microphone into the cable and into the headphones, change notifications.
// Also the null backend when no server answers.

#include "app/audio/endpoint_diagnostic.h"
#include "app/audio/endpoint_rescan.h"
#include "app/shell/settings_files.h"
#include "platform/audio/device_backends.h"
#include "platform/endpoints/output_notifications.h"
#include "tests/audio/fake_voices.h"
#include "tests/audio/pulse_test_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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
        if (!test::SoundServerReachable(&error)) {
            GTEST_SKIP() << "no PulseAudio server reachable (PULSE_SERVER unset or down: " << error
                         << ")";
        }
        dir_ = std::filesystem::temp_directory_path() / modules.Name("data");
        std::filesystem::create_directories(dir_ / "memes_data");
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);

        modules.Sink("speakers", "Speakers");
        modules.Sink("cable", "Zuvio Virtual Cable Input");
        modules.Sink("vb", "CABLE Input (VB-Audio Virtual Cable)");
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
    int RenderIndex(AudioEngine& engine, const std::string& base) {
        return FindEndpointById(engine.catalogue.renderList, Id(base));
    }

    test::PulseModules modules;
    int headsetModule = -1;
    std::filesystem::path dir_, old_;
};

TEST_F(PulseAudioTest, ListsAndAutomaticChoices) {
    AudioEngine engine(CreateDeviceBackend);
    ASSERT_TRUE(engine.HasSoundServer());
    ASSERT_TRUE(RescanEndpoints(engine, true));
    const EndpointCatalogue& cat = engine.catalogue;

    for (const char* base : {"speakers", "cable", "vb", "headset", "feed"}) {
        EXPECT_GT(RenderIndex(engine, base), 0) << base;
    }
    EXPECT_EQ(cat.renderList[RenderIndex(engine, "vb")].name,
              "CABLE Input (VB-Audio Virtual Cable)");
    EXPECT_TRUE(cat.renderList[RenderIndex(engine, "speakers")].isDefault);
    for (const AudioEndpoint& e : cat.captureList) {
        EXPECT_EQ(e.id.find(".monitor"), std::string::npos) << "monitor listed: " << e.id;
    }
    ASSERT_GT(FindEndpointById(cat.captureList, Id("mic")), 0);
    EXPECT_EQ(cat.captureList[FindEndpointById(cat.captureList, Id("mic"))].name, "USB Mic");

    EXPECT_EQ(cat.renderList[cat.cable].id, Id("vb")); // "CABLE Input (" wins
    EXPECT_EQ(cat.renderList[cat.headphones].id, Id("speakers"));
    EXPECT_EQ(cat.captureList[cat.microphone].id, Id("mic"));
    EXPECT_TRUE(cat.cableFound);
    EXPECT_TRUE(cat.vbCablePresent);
    EXPECT_EQ(cat.defaultCaptureMonitorOf, Id("cable"));

    ASSERT_TRUE(engine.StartAudio(cat.headphones));
    EXPECT_TRUE(engine.IsRunning());
    EXPECT_TRUE(engine.HeadphonesRunning());
    EXPECT_EQ(engine.DuplexPlaybackId(), Id("vb"));
    EXPECT_EQ(engine.DuplexCaptureId(), Id("mic"));
    EXPECT_FLOAT_EQ(engine.CableMaster(), 0.5f);
    EXPECT_FALSE(EndpointDiagnostic(engine, UiLanguage::En, false).has_value());

    // Own cable with the pseudo-entry microphone: the default input is the cable's own
    // monitor, so the automatic microphone opens instead (no loop).
    SelectMicrophone(engine, 0);
    SelectCable(engine, RenderIndex(engine, "cable"));
    ASSERT_TRUE(engine.IsRunning());
    EXPECT_EQ(engine.DuplexPlaybackId(), Id("cable"));
    EXPECT_EQ(engine.DuplexCaptureId(), Id("mic"));
    EXPECT_EQ(EndpointDiagnostic(engine, UiLanguage::En, false).value_or(""),
              "In your game or Discord, select Zuvio Virtual Microphone.");
    engine.StopAudio();
}

TEST_F(PulseAudioTest, UnpluggedHeadphonesAreTakenAgainWhenTheyReturn) {
    std::atomic<uint64_t> stamp{0};
    auto notifications = RegisterOutputNotifications(&stamp);
    ASSERT_NE(notifications, nullptr);
    AudioEngine engine(CreateDeviceBackend);
    ASSERT_TRUE(RescanEndpoints(engine, true));
    ASSERT_TRUE(engine.StartAudio(engine.catalogue.headphones));
    ASSERT_TRUE(SelectHeadphones(engine, RenderIndex(engine, "headset")));
    ASSERT_TRUE(engine.HeadphonesRunning());
    EXPECT_EQ(ReadMonitorEndpointFile(), Id("headset"));

    modules.Unload(headsetModule);
    EXPECT_TRUE(Eventually([&] { return !engine.HeadphonesRunning(); }));
    EXPECT_TRUE(Eventually([&] { return stamp.load() != 0; }));
    ASSERT_TRUE(RescanEndpoints(engine, false));
    EXPECT_EQ(engine.catalogue.headphones, -1);
    EXPECT_EQ(engine.catalogue.pendingHeadphonesId, Id("headset"));
    EXPECT_TRUE(engine.IsRunning()); // the cable path is untouched

    stamp.store(0);
    modules.Sink("headset", "USB Headset");
    EXPECT_TRUE(Eventually([&] { return stamp.load() != 0; }));
    ASSERT_TRUE(RescanEndpoints(engine, false));
    EXPECT_TRUE(engine.catalogue.pendingHeadphonesId.empty());
    ASSERT_GT(engine.catalogue.headphones, 0);
    EXPECT_EQ(engine.catalogue.renderList[engine.catalogue.headphones].id, Id("headset"));
    EXPECT_TRUE(engine.HeadphonesRunning());
    engine.StopAudio();
}

TEST_F(PulseAudioTest, MicrophoneToneReachesTheCableAndHearMyVoice) {
    AudioEngine engine(CreateDeviceBackend);
    ASSERT_TRUE(RescanEndpoints(engine, true));
    engine.catalogue.headphones = RenderIndex(engine, "headset");
    ASSERT_TRUE(engine.StartAudio(engine.catalogue.headphones));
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
    SelectCable(engine, RenderIndex(engine, "speakers"));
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
    ASSERT_TRUE(RescanEndpoints(engine, true));
    engine.catalogue.microphone = 0; // the pseudo-entry: the server's default input
    ASSERT_TRUE(engine.StartAudio(engine.catalogue.headphones));
    ASSERT_EQ(engine.DuplexCaptureId(), Id("mic"));
    const std::string playback = engine.DuplexPlaybackId();

    modules.RemapSource("mic2", "feed", "Other Mic");
    ASSERT_TRUE(test::RunCommand("pactl set-default-source " + Id("mic2")));
    ASSERT_TRUE(test::RunCommand("pactl set-default-sink " + Id("headset")));
    ASSERT_TRUE(Eventually([&] { return stamp.load() != 0; }));
    // A move would have happened with the default change; give it time to show, then check.
    EXPECT_FALSE(Eventually([&] { return engine.DuplexCaptureId() != Id("mic"); }, 500ms));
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
    std::atomic<uint64_t> stamp{0};
    std::string error;
    EXPECT_EQ(RegisterOutputNotifications(&stamp, &error), nullptr);
    EXPECT_FALSE(error.empty());
    if (old)
        setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");

    EXPECT_FALSE(engine.HasSoundServer());
    ASSERT_TRUE(RescanEndpoints(engine, true));
    EXPECT_EQ(engine.catalogue.renderList.size(), 1u); // the pseudo-entry only
    test::FakeVoices voices;
    engine.SetVoiceRenderer(&voices);
    {
        std::lock_guard<std::mutex> lock(engine.voiceLock);
        voices.Play(4 * kPeriodFrames);
    }
    ASSERT_TRUE(engine.StartAudio(engine.catalogue.headphones));
    EXPECT_TRUE(engine.IsRunning());
    // The null device keeps time, so clips end as they would on a real device.
    EXPECT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> lock(engine.voiceLock);
        return !voices.AnyPlaying();
    }));
    EXPECT_EQ(EndpointDiagnostic(engine, UiLanguage::En, false).value_or(""),
              "No sound server is running. Start PulseAudio or PipeWire, then rescan.");
    engine.StopAudio();
    engine.SetVoiceRenderer(nullptr);
}

} // namespace
} // namespace zuvio
