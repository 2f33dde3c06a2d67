#pragma once
// A slot set registered with an engine on the fake sound system (VB cable, microphone,
// headphones; master and headphone volume 100 %, so both outputs carry the voices at unit
// gain), with clips kept by the fake media codec under a temporary profile folder.

#include "app/audio/audio_devices.h"
#include "app/audio/slot_set.h"
#include "tests/audio/fake_device_backend.h"
#include "tests/audio/fake_media_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <vector>

namespace zuvio::test {

// A clip whose sample k is k modulo 30000: an output sample tells the playhead it came from.
inline std::vector<int16_t> Ramp(uint64_t frames) {
    std::vector<int16_t> v(frames);
    for (uint64_t k = 0; k < frames; ++k)
        v[k] = static_cast<int16_t>(k % 30000);
    return v;
}

inline std::vector<int16_t> Constant(uint64_t frames, int16_t value) {
    return std::vector<int16_t>(frames, value);
}

// The playhead an output value came from (for Ramp clips at unit gain).
inline long PlayheadOf(float sample) {
    return std::lround(sample * 32768.0f);
}

class SlotSetTest : public ::testing::Test {
  protected:
    SlotSetTest() {
        folder = std::filesystem::temp_directory_path() /
                 ("zuvio-slots-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        system.scan.render = {Endpoint("vb", "CABLE Input (VB-Audio Virtual Cable)"),
                              Endpoint("spk", "Speakers", true), Endpoint("usb", "USB Headset")};
        system.scan.capture = {Endpoint("usb_mic", "USB Mic", true)};
        slots = std::make_unique<SlotSet>(codec);
        slots->SetProfileFolder(folder);
        slots->SetSaveHandler([this] { ++saves; });
        engine.AddSource(MixStage::Voices, slots.get());
        EXPECT_TRUE(devices.Rescan(false));
        devices.SetSelections("vb", "usb_mic", "usb");
        EXPECT_TRUE(devices.Start());
        EXPECT_TRUE(engine.HeadphonesRunning());
        engine.SetMasterVolumePercent(100);
        engine.SetHeadphoneVolumePercent(100);
    }
    ~SlotSetTest() override {
        engine.RemoveSource(slots.get());
        slots.reset();
        std::filesystem::remove_all(folder);
    }

    // Puts clips on keys the way a profile load does and waits until they are decoded.
    void Assign(const std::vector<std::pair<int, std::vector<int16_t>>>& clips,
                bool memorySaver = false) {
        std::array<SoundSlot, kSlotCount> assignment;
        for (const auto& [i, samples] : clips) {
            assignment[i].file = "key" + std::to_string(i) + ".wav";
            assignment[i].name = "key " + std::to_string(i);
            codec->AddClip(folder / assignment[i].file, samples);
        }
        slots->SetMemorySaver(memorySaver);
        slots->LoadProfileSlots(assignment);
        ASSERT_TRUE(slots->WaitUntilIdle(std::chrono::seconds(10)));
    }

    // Left channel of one period of each output.
    std::vector<float> Cable() { return Left(system.Duplex()->RunPeriod()); }
    std::vector<float> Ears() { return Left(system.Headphones()->RunPeriod()); }
    static std::vector<float> Left(const std::vector<float>& stereo) {
        std::vector<float> left(stereo.size() / 2);
        for (size_t k = 0; k < left.size(); ++k)
            left[k] = stereo[2 * k];
        return left;
    }
    static bool Silent(const std::vector<float>& v) {
        for (float x : v) {
            if (x != 0.0f) return false;
        }
        return true;
    }

    std::filesystem::path folder;
    std::shared_ptr<FakeMediaCodec> codec = std::make_shared<FakeMediaCodec>();
    FakeSoundSystem system;
    AudioEngine engine{FakeFactory(system)};
    AudioDevices devices{engine};
    std::unique_ptr<SlotSet> slots;
    int saves = 0;
};

} // namespace zuvio::test
