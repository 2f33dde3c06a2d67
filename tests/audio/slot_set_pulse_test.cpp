// A clip played through a slot on a real sound server: the private server of the test run
// with null sinks for the cable and the headphones. The tone comes out of each sink's
// monitor at the voice level times the master (cable), times headphone volume and master
// (headphones), at its own frequency.

#include "app/audio/audio_devices.h"
#include "app/audio/slot_set.h"
#include "platform/audio/device_backends.h"
#include "tests/audio/fake_media_codec.h"
#include "tests/audio/pulse_test_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace zuvio {
namespace {

TEST(SlotSetOnASoundServer, AClipSoundsOnTheCableAndTheHeadphonesAtTheirLevels) {
    std::string error;
    ASSERT_TRUE(test::SoundServerReachable(&error)) << "no private test sound server: " << error;
    test::PulseModules modules;
    modules.DeskDevices();
    const std::string vb = modules.Name("vb"), headset = modules.Name("headset");

    // A 10 s, 1 kHz clip at 0.4 of full scale on key 27.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / modules.Name("profile");
    auto codec = std::make_shared<test::FakeMediaCodec>();
    std::vector<int16_t> tone(10 * kClipRate);
    for (size_t k = 0; k < tone.size(); ++k)
        tone[k] = static_cast<int16_t>(
            std::lround(0.4 * 32767 * std::sin(2 * M_PI * 1000.0 * double(k) / kClipRate)));
    codec->AddClip(folder / "tone.wav", tone);

    AudioEngine engine(CreateDeviceBackend);
    AudioDevices devices(engine);
    SlotSet slots(codec);
    slots.SetProfileFolder(folder);
    ASSERT_TRUE(engine.AddSource(MixStage::Voices, &slots));
    std::array<SoundSlot, kSlotCount> assignment;
    assignment[27].file = "tone.wav";
    slots.SetMemorySaver(false);
    slots.LoadProfileSlots(assignment);
    ASSERT_TRUE(slots.WaitUntilIdle(std::chrono::seconds(10)));

    ASSERT_TRUE(devices.Rescan(true));
    devices.SetSelections(vb, modules.Name("mic"), headset);
    ASSERT_TRUE(devices.Start());
    ASSERT_EQ(engine.DuplexPlaybackId(), vb);
    ASSERT_TRUE(engine.HeadphonesRunning());
    engine.SetMasterVolumePercent(80);
    engine.SetHeadphoneVolumePercent(60);

    test::Recorder cable(vb + ".monitor");
    test::Recorder ears(headset + ".monitor");
    ASSERT_TRUE(cable.ok() && ears.ok());
    EXPECT_LT(test::Peak(cable.Block()), 0.01f) << "silent before the press";
    slots.PlaySlotToggle(27, false);

    const auto onCable = test::WaitForLevel(cable, 0.4f * 0.8f, 0.02f);
    EXPECT_NEAR(test::Peak(onCable), 0.32f, 0.02f);
    EXPECT_NEAR(test::Frequency(onCable), 1000.0, 10.0);
    const auto onEars = test::WaitForLevel(ears, 0.4f * 0.6f * 0.8f, 0.02f);
    EXPECT_NEAR(test::Peak(onEars), 0.192f, 0.02f);
    EXPECT_NEAR(test::Frequency(onEars), 1000.0, 10.0);

    // A second press stops it on both.
    slots.PlaySlotToggle(27, false);
    EXPECT_LT(test::Peak(test::WaitForLevel(cable, 0.0f, 0.001f)), 0.001f);
    EXPECT_LT(test::Peak(test::WaitForLevel(ears, 0.0f, 0.001f)), 0.001f);
    engine.StopAudio();
    engine.RemoveSource(&slots);
}

} // namespace
} // namespace zuvio
