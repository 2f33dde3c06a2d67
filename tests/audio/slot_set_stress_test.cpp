// The slot set under load, for ThreadSanitizer (`make tsan`): both callbacks run on their own
// threads while other threads toggle, seek, swap, clear, trim, edit effects, switch memory
// modes and profiles and import; loaders decode slowly and check their cancel flag every
// chunk. Ends with the set destroyed while loaders are mid-decode.
// ZUVIO_STRESS_SECONDS sets the length (default 2 s, the short form `make test` runs).

#include "app/audio/audio_devices.h"
#include "app/audio/slot_set.h"
#include "foundation/uptime.h"
#include "tests/audio/fake_device_backend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

namespace zuvio {
namespace {

namespace fs = std::filesystem;

// Any path decodes to a clip whose length follows its name, produced in chunks with a short
// pause each (like real decoding), checking the cancel flag between chunks.
class SlowSynthCodec final : public MediaCodec {
  public:
    // Counts reads abandoned after seeing the cancel flag; loader threads bump it concurrently,
    // hence atomic.
    std::atomic<int> cancelled{0};
    MediaResult ReadClip(const fs::path& path, uint64_t limitFrames, ClipData* out,
                         const std::atomic<bool>* cancel = nullptr) override {
        // The length depends only on the file name, so the same name always yields the same length
        // within a run: 20,000 frames plus the name's hash modulo eight seconds of frames, giving
        // 20,000 up to 20,000 + 8 × kClipRate − 1 frames.
        const uint64_t total =
            20'000 + (std::hash<std::string>{}(path.filename().string()) % (8 * kClipRate));
        // A limit of zero means no limit beyond kMaxClipFrames; for example, a limit of 30,000
        // frames on a 50,000-frame name gives want = 30,000 and truncated = true.
        const uint64_t limit = limitFrames == 0 ? kMaxClipFrames : limitFrames;
        const uint64_t want = std::min(total, limit);
        ClipData clip;
        clip.samples.reserve(want);
        // The cancel flag is checked before every chunk, so a cancelled read returns within at
        // most one chunk plus one 200 µs pause, and nothing partial is written to out.
        while (clip.samples.size() < want) {
            if (cancel && cancel->load()) {
                ++cancelled;
                return {false, "cancelled"};
            }
            // The last chunk is shortened to what is left, so the size ends exactly at want and
            // the loop stops.
            const uint64_t chunk =
                std::min<uint64_t>(kDecodeChunkFrames, want - clip.samples.size());
            for (uint64_t k = 0; k < chunk; ++k)
                clip.samples.push_back(static_cast<int16_t>((clip.samples.size() * 37) % 20000));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        clip.truncated = want < total;
        clip.durationSeconds = double(want) / kClipRate;
        *out = std::move(clip);
        return {true, {}};
    }
    // Writes a small marker file instead of real audio, so an import has something on disk; empty
    // input is refused as a real encoder would.
    MediaResult EncodeMp3(const fs::path& path, std::span<const int16_t> samples) override {
        if (samples.empty()) return {false, "nothing to encode"};
        std::ofstream(path) << "mp3";
        return {true, {}};
    }
};

// An unset variable, a non-numeric value (atof gives 0) or a non-positive one all fall back to 2
// s; "5" runs for five seconds.
double StressSeconds() {
    const char* value = std::getenv("ZUVIO_STRESS_SECONDS");
    const double s = value ? std::atof(value) : 2.0;
    return s > 0 ? s : 2.0;
}

TEST(SlotSetStress, CallbacksAndOperationsOnManyThreads) {
    const fs::path folder =
        fs::temp_directory_path() / ("zuvio-stress-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "profile");
    // Four import sources: odd k gets the upper-case .MP4 extension and even k .wav, so both kinds
    // of extension reach ImportMediaIntoSlot; the content only has to exist.
    for (int k = 0; k < 4; ++k)
        std::ofstream(folder / ("source" + std::to_string(k) + (k % 2 ? ".MP4" : ".wav"))) << "x";

    test::FakeSoundSystem system;
    system.scan.render = {test::Endpoint("vb", "CABLE Input (VB-Audio Virtual Cable)"),
                          test::Endpoint("usb", "USB Headset", true)};
    system.scan.capture = {test::Endpoint("mic", "USB Mic", true)};
    AudioEngine engine(test::FakeFactory(system));
    AudioDevices devices(engine);
    ASSERT_TRUE(devices.Rescan(false));
    devices.SetSelections("vb", "mic", "usb");
    ASSERT_TRUE(devices.Start());
    engine.SetMasterVolumePercent(100);

    auto codec = std::make_shared<SlowSynthCodec>();
    auto slots = std::make_unique<SlotSet>(codec);
    slots->SetProfileFolder(folder / "profile");
    std::atomic<int> saves{0};
    slots->SetSaveHandler([&] { ++saves; });
    ASSERT_TRUE(engine.AddSource(MixStage::Voices, slots.get()));

    // Only even keys get a file, so the random operations below hit empty slots as often as filled
    // ones.
    std::array<SoundSlot, kSlotCount> profile;
    for (int i = 0; i < kSlotCount; i += 2)
        profile[i].file = "clip" + std::to_string(i) + ".wav";
    slots->LoadProfileSlots(profile);

    std::atomic<bool> stop{false};
    std::atomic<bool> badSample{false};
    std::atomic<long> periods{0};
    // Stands in for one device thread: the input is a constant 0.01 microphone signal, and every
    // output sample must be finite and within ±1, or the flag is raised for the check after the
    // join.
    const auto audio = [&](bool duplex) {
        std::vector<float> out(kPeriodFrames * 2), in(kPeriodFrames * 2, 0.01f);
        while (!stop.load()) {
            if (duplex)
                engine.DuplexCallback(out.data(), in.data(), kPeriodFrames);
            else
                engine.HeadphoneCallback(out.data(), kPeriodFrames);
            for (float x : out) {
                if (!std::isfinite(x) || std::fabs(x) > 1.0f) badSample.store(true);
            }
            ++periods;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    };
    // Each seed gives its thread a repeatable sequence; the 16 outcomes of rng() % 16 cover cases
    // 0 to 14 plus the default, which sets the deck gain.
    const auto operate = [&](unsigned seed) {
        std::mt19937 rng(seed);
        // A second draw inside one operation, as in the swap below, can pick a different key or
        // the same one.
        const auto key = [&] { return int(rng() % kSlotCount); };
        while (!stop.load()) {
            const int i = key();
            switch (rng() % 16) {
            case 0:
                slots->PlaySlotToggle(i, rng() % 2);
                break;
            case 1:
                slots->PlaySlot(i);
                break;
            case 2:
                slots->SwapSlots(i, key(), rng(), rng());
                break;
            case 3:
                slots->ClearSlot(i, false);
                break;
            case 4:
                slots->SetTrim(i, float(rng() % 3), float(rng() % 6));
                break;
            case 5:
                slots->SeekSlot(i, double(rng() % 4), rng() % 2);
                break;
            case 6:
                slots->PauseSlot(i, rng() % 2);
                break;
            case 7:
                slots->ResumeSlot(i);
                break;
            case 8:
                slots->RewindSlot(i, rng() % 2);
                break;
            case 9:
                slots->SetLoop(i, true, 0.1, 0.5);
                break;
            case 10: {
                VoiceFxSet fx;
                fx[VoiceFx::Echo] = float(rng() % 2);
                slots->SetFx(i, fx, false);
                break;
            }
            case 11:
                slots->SetDjMode(rng() % 2);
                break;
            case 12:
                (void)slots->QuerySlot(i, true);
                break;
            case 13:
                slots->StopAll(rng() % 2);
                break;
            case 14:
                // A uptime up to ten seconds ahead, so some trims see slots as idle long enough
                // and others do not.
                slots->MemoryTrim(UptimeMs() + rng() % 10'000);
                break;
            default:
                slots->SetDeckGain(i, float(rng() % 3));
                break;
            }
        }
    };
    // Runs the slower, file-level work every 2 ms with a fixed seed; a full profile reload happens
    // on only one in eight of its draws for that case.
    const auto importAndSwitch = [&] {
        std::mt19937 rng(7);
        while (!stop.load()) {
            switch (rng() % 4) {
            case 0: {
                const int k = int(rng() % 4);
                const fs::path src =
                    folder / ("source" + std::to_string(k) + (k % 2 ? ".MP4" : ".wav"));
                slots->ImportMediaIntoSlot(int(rng() % kSlotCount), src, 0, "");
                break;
            }
            case 1:
                slots->SetMemorySaver(rng() % 2);
                break;
            case 2:
                if (rng() % 8 == 0) slots->LoadProfileSlots(profile);
                break;
            default:
                slots->ReplaceClip(int(rng() % kSlotCount), folder / "source0.wav", "");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };

    std::vector<std::thread> threads;
    threads.emplace_back(audio, true);
    threads.emplace_back(audio, false);
    threads.emplace_back(operate, 1u);
    threads.emplace_back(operate, 2u);
    threads.emplace_back(importAndSwitch);
    // The operations run for this long before the stop flag is raised; each thread sees it at the
    // top of its loop and the joins wait for them all.
    std::this_thread::sleep_for(std::chrono::duration<double>(StressSeconds()));
    stop.store(true);
    for (std::thread& t : threads)
        t.join();

    EXPECT_FALSE(badSample.load()) << "an output sample out of range";
    // More than ten periods proves the callbacks ran during the load rather than being starved.
    EXPECT_GT(periods.load(), 10);
    // At least one operation must have gone through the save handler.
    EXPECT_GT(saves.load(), 0);
    slots->StopAll(false);
    EXPECT_FALSE(slots->AnyVoicePlaying());

    // Leave loaders mid-decode: long clips in memory-saver mode, then destroy at once.
    slots->SetMemorySaver(true);
    slots->LoadProfileSlots(profile);
    slots->SetAutoStop(false);
    for (int i = 0; i < kSlotCount; i += 2)
        slots->PlaySlot(i);
    // Removed from the engine first, so the engine keeps no pointer to the set once it is freed.
    engine.RemoveSource(slots.get());
    slots.reset();
    // Only the test's own pointer may remain: the destroyed set and any loader threads must have
    // dropped their copies of the codec.
    EXPECT_EQ(codec.use_count(), 1) << "a thread still holds the codec";
    fs::remove_all(folder);
}

} // namespace
} // namespace zuvio
