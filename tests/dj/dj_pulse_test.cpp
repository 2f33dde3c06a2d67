// Deck A through the phone effect on a real sound server: the private server of the test run
// with null sinks for the cable and the headphones. A clip of three tones (150 Hz, 1.5 kHz,
// 9 kHz) comes out of the cable's monitor with the low and the high tone far below the middle
// one once the DJ page turns the phone effect on; played dry, all three stand alike.

#include "app/audio/audio_devices.h"
#include "app/audio/slot_set.h"
#include "app/dj/dj_decks.h"
#include "foundation/uptime.h"
#include "platform/audio/device_backends.h"
#include "tests/audio/fake_media_codec.h"
#include "tests/audio/pulse_test_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace zuvio {
namespace {

constexpr double kLow = 150.0, kMid = 1'500.0, kHigh = 9'000.0;

// Power of one frequency in a block (Goertzel), per sample.
double Power(const std::vector<float>& s, double hz) {
    const double k = 2.0 * std::cos(2.0 * M_PI * hz / 48'000.0);
    double s1 = 0.0, s2 = 0.0;
    for (float x : s) {
        const double s0 = x + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = double(s.size());
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n);
}

struct Bands {
    double low = 0, mid = 0, high = 0;
};

// Waits until the recording sounds, lets it settle, then averages five 100 ms blocks.
Bands Measure(test::Recorder& recorder) {
    for (int i = 0; i < 100; ++i)
        if (test::Peak(recorder.Block()) > 0.01f) break;
    for (int i = 0; i < 3; ++i)
        recorder.Block();
    Bands b;
    for (int i = 0; i < 5; ++i) {
        const auto block = recorder.Block();
        b.low += Power(block, kLow);
        b.mid += Power(block, kMid);
        b.high += Power(block, kHigh);
    }
    return b;
}

TEST(DjOnASoundServer, DeckAWithThePhoneEffectIsBandLimitedOnTheCable) {
    std::string error;
    ASSERT_TRUE(test::SoundServerReachable(&error)) << "no private test sound server: " << error;
    test::PulseModules modules;
    modules.DeskDevices();
    const std::string vb = modules.Name("vb"), headset = modules.Name("headset");

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / modules.Name("profile");
    auto codec = std::make_shared<test::FakeMediaCodec>();
    std::vector<int16_t> clip(20 * kClipRate);
    for (size_t k = 0; k < clip.size(); ++k) {
        const double t = double(k) / kClipRate;
        clip[k] =
            int16_t(std::lround(0.05 * 32767 *
                                (std::sin(2 * M_PI * kLow * t) + std::sin(2 * M_PI * kMid * t) +
                                 std::sin(2 * M_PI * kHigh * t))));
    }
    codec->AddClip(folder / "tones.wav", clip);

    AudioEngine engine(CreateDeviceBackend);
    AudioDevices devices(engine);
    SlotSet slots(codec);
    slots.SetProfileFolder(folder);
    ASSERT_TRUE(engine.AddSource(MixStage::Voices, &slots));
    std::array<SoundSlot, kSlotCount> assignment;
    assignment[0].file = "tones.wav";
    assignment[0].name = "tones";
    slots.SetMemorySaver(false);
    slots.LoadProfileSlots(assignment);
    ASSERT_TRUE(slots.WaitUntilIdle(std::chrono::seconds(10)));
    DjDecks dj(slots, folder / "memes_data");

    ASSERT_TRUE(devices.Rescan(true));
    devices.SetSelections(vb, modules.Name("mic"), headset);
    ASSERT_TRUE(devices.Start());
    ASSERT_EQ(engine.DuplexPlaybackId(), vb);
    engine.SetMasterVolumePercent(100);
    test::Recorder cable(vb + ".monitor");
    ASSERT_TRUE(cable.ok());

    // Dry on the soundboard: the three tones at one level.
    slots.PlaySlotToggle(0, false);
    const Bands dry = Measure(cable);
    slots.StopSlot(0);
    ASSERT_GT(dry.mid, 0.0);
    EXPECT_NEAR(dry.low / dry.mid, 1.0, 0.2);
    EXPECT_NEAR(dry.high / dry.mid, 1.0, 0.2);

    // Deck A with Phone at 100 %.
    dj.enterDjPage(UptimeMs());
    ASSERT_EQ(dj.DeckSlot(kDeckA), 0);
    dj.setEffectLevel(kDeckA, 0, 1.0f, false);
    dj.deckTrigger(0, kDeckA);
    const Bands phone = Measure(cable);
    EXPECT_GT(phone.mid, 0.5 * dry.mid) << "the voice band stays";
    EXPECT_LT(phone.low / phone.mid, 0.01) << "below the band";
    EXPECT_LT(phone.high / phone.mid, 0.05) << "above the band";
    dj.leaveDjPage(UptimeMs());
    engine.StopAudio();
    engine.RemoveSource(&slots);
}

} // namespace
} // namespace zuvio
