#pragma once
// A slot set registered with an engine on the fake sound system (VB cable, microphone,
// headphones; master and headphone volume 100 %, so both outputs carry the voices at unit
// gain), with clips kept by the fake media codec under a temporary profile folder.

#include "app/audio/audio_devices.h"
#include "app/audio/slot_set.h"
#include "tests/audio/fake_device_backend.h"
#include "tests/audio/fake_media_codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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

// Reads through an inner codec, but only while the gate is open; a closed gate holds every
// read until it opens or the read is cancelled (the cancel flag is polled, as the real codec
// checks it every chunk).
class GatedCodec final : public MediaCodec {
  public:
    explicit GatedCodec(std::shared_ptr<MediaCodec> inner) : inner_(std::move(inner)) {}
    void SetOpen(bool open) {
        std::lock_guard lock(mutex_);
        open_ = open;
    }
    // false: a held read does not see the cancel flag (it sits in a slow open of a file on a
    // sleeping disk or a network share).
    void SetHonourCancel(bool honour) {
        std::lock_guard lock(mutex_);
        honourCancel_ = honour;
    }
    int Waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    int Cancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }
    bool WaitForWaiting(int n) const {
        for (int i = 0; i < 1000 && Waiting() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Waiting() >= n;
    }
    MediaResult ReadClip(const std::filesystem::path& path, uint64_t limitFrames, ClipData* out,
                         const std::atomic<bool>* cancel = nullptr) override {
        std::unique_lock lock(mutex_);
        ++waiting_;
        // At most 20 s, so a missing cancel fails the test instead of hanging it.
        for (int i = 0; i < 4000 && !open_; ++i) {
            if (honourCancel_ && cancel && cancel->load()) break;
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            lock.lock();
        }
        --waiting_;
        if (cancel && cancel->load()) {
            ++cancelled_;
            return {false, "cancelled"};
        }
        lock.unlock();
        return inner_->ReadClip(path, limitFrames, out, cancel);
    }
    MediaResult EncodeMp3(const std::filesystem::path& path,
                          std::span<const int16_t> samples) override {
        return inner_->EncodeMp3(path, samples);
    }

  private:
    std::shared_ptr<MediaCodec> inner_;
    mutable std::mutex mutex_;
    bool open_ = true;
    bool honourCancel_ = true;
    int waiting_ = 0;
    int cancelled_ = 0;
};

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
    // A fresh slot set reading through `reader` (which may wrap `codec`).
    void UseCodec(std::shared_ptr<MediaCodec> reader) {
        engine.RemoveSource(slots.get());
        slots = std::make_unique<SlotSet>(std::move(reader));
        slots->SetProfileFolder(folder);
        slots->SetSaveHandler([this] { ++saves; });
        engine.AddSource(MixStage::Voices, slots.get());
    }
    ~SlotSetTest() override {
        engine.RemoveSource(slots.get());
        slots.reset();
        std::filesystem::remove_all(folder);
    }

    // Puts clips on keys the way a profile load does and waits until they are decoded.
    void Assign(const std::vector<std::pair<int, std::vector<int16_t>>>& clips,
                bool memorySaver = false, bool wait = true) {
        std::array<SoundSlot, kSlotCount> assignment;
        for (const auto& [i, samples] : clips) {
            assignment[i].file = "key" + std::to_string(i) + ".wav";
            assignment[i].name = "key " + std::to_string(i);
            codec->AddClip(folder / assignment[i].file, samples);
        }
        slots->SetMemorySaver(memorySaver);
        slots->LoadProfileSlots(assignment);
        if (wait) {
            ASSERT_TRUE(slots->WaitUntilIdle(std::chrono::seconds(10)));
        }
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
