// Costs of the soundboard's slot set on the fake sound system:
// - one duplex period with 1, 8, 32 and 99 playing voices (goal: 99 voices under 1 ms of the
//   21.3 ms period), plain, in DJ mode (dj:1) and all in their stop fade (dj:2, the
//   interpolating per-sample path);
// - from PlaySlotToggle to the first non-silent cable sample, for a decoded clip and for a
//   first press in memory-saver mode with nothing decoded (real FFmpeg codec, 30 s MP3);
// - resident memory with 99 decoded 30 s clips in each memory mode.
// Timing counters are microseconds (median and 99th percentile of single calls).

#include "app/audio/audio_devices.h"
#include "app/audio/slot_set.h"
#include "platform/media/media_codecs.h"
#include "tests/audio/fake_device_backend.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <malloc.h>
#include <thread>
#include <unistd.h>

namespace zuvio {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void ReportPercentiles(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// Clips made on demand (a sine per file), so the codec itself keeps no copies.
class SynthCodec final : public MediaCodec {
  public:
    explicit SynthCodec(uint64_t frames) : frames_(frames) {}
    MediaResult ReadClip(const fs::path&, uint64_t limitFrames, ClipData* out,
                         const std::atomic<bool>* = nullptr) override {
        const uint64_t limit = limitFrames == 0 ? kMaxClipFrames : limitFrames;
        ClipData clip;
        clip.samples.resize(std::min(frames_, limit));
        for (size_t k = 0; k < clip.samples.size(); ++k)
            clip.samples[k] = static_cast<int16_t>(8000 * std::sin(double(k) * 0.05));
        clip.truncated = clip.samples.size() < frames_;
        clip.durationSeconds = double(clip.samples.size()) / kClipRate;
        *out = std::move(clip);
        return {true, {}};
    }
    MediaResult EncodeMp3(const fs::path&, std::span<const int16_t>) override {
        return {false, "not here"};
    }

  private:
    uint64_t frames_;
};

struct Board {
    test::FakeSoundSystem system;
    AudioEngine engine{test::FakeFactory(system)};
    AudioDevices devices{engine};
    std::unique_ptr<SlotSet> slots;
    std::vector<float> in = std::vector<float>(kPeriodFrames * 2);
    std::vector<float> out = std::vector<float>(kPeriodFrames * 2);
    fs::path folder;

    explicit Board(std::shared_ptr<MediaCodec> codec) {
        folder = fs::temp_directory_path() / ("zuvio-slot-bench-" + std::to_string(getpid()));
        fs::create_directories(folder);
        system.scan.render = {test::Endpoint("vb", "CABLE Input (VB-Audio Virtual Cable)"),
                              test::Endpoint("usb", "USB Headset", true)};
        system.scan.capture = {test::Endpoint("mic", "USB Mic", true)};
        devices.Rescan(false);
        devices.SetSelections("vb", "mic", "usb");
        devices.Start();
        engine.SetMasterVolumePercent(100);
        slots = std::make_unique<SlotSet>(std::move(codec));
        slots->SetProfileFolder(folder);
        engine.AddSource(MixStage::Voices, slots.get());
    }
    ~Board() {
        engine.RemoveSource(slots.get());
        slots.reset();
        fs::remove_all(folder);
    }
    void Load(int count, bool memorySaver) {
        std::array<SoundSlot, kSlotCount> assignment;
        for (int i = 0; i < count; ++i)
            assignment[i].file = "clip" + std::to_string(i) + ".mp3";
        slots->SetMemorySaver(memorySaver);
        slots->LoadProfileSlots(assignment);
        slots->WaitUntilIdle(std::chrono::minutes(5));
    }
    bool CableSounds() {
        engine.DuplexCallback(out.data(), in.data(), kPeriodFrames);
        return std::any_of(out.begin(), out.end(), [](float x) { return x != 0.0f; });
    }
};

// [SECTION] Callback cost per period

void BM_VoicesPerPeriod(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    const bool dj = state.range(1) == 1;
    const bool fading = state.range(1) == 2; // every voice in its stop fade: the slow path
    Board board(std::make_shared<SynthCodec>(10 * kClipRate));
    board.Load(voices, false);
    board.slots->SetAutoStop(false);
    board.slots->SetDjMode(dj);
    for (int i = 0; i < voices; ++i)
        board.slots->PlaySlot(i);
    std::vector<double> micros;
    micros.reserve(1 << 20);
    long periods = 0;
    for (auto _ : state) {
        if (fading && periods++ % 20 == 0) { // a fade lasts 28 periods
            state.PauseTiming();
            for (int i = 0; i < voices; ++i) {
                board.slots->PlaySlot(i);
                board.slots->PlaySlotToggle(i, true);
            }
            state.ResumeTiming();
        } else if (!fading && ++periods % 400 == 0) { // 8.5 s of 10: start over in time
            state.PauseTiming();
            for (int i = 0; i < voices; ++i)
                board.slots->SeekSlot(i, 0.0, false);
            state.ResumeTiming();
        }
        const auto t0 = Clock::now();
        board.engine.DuplexCallback(board.out.data(), board.in.data(), kPeriodFrames);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(board.out.data());
        micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    if (!board.slots->AnyVoicePlaying()) state.SkipWithError("the voices ended");
    ReportPercentiles(state, micros);
    state.counters["period_share_pct"] = state.counters["median_us"] / 21333.0 * 100.0;
}
BENCHMARK(BM_VoicesPerPeriod)
    ->ArgNames({"voices", "dj"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({32, 0})
    ->Args({99, 0})
    ->Args({99, 1})
    ->Args({99, 2});

// [SECTION] Press to sound

// A decoded clip: the next period carries it. Counts the periods run until the cable sounds
// and the time the press and those periods take.
void BM_PressToSoundDecoded(benchmark::State& state) {
    Board board(std::make_shared<SynthCodec>(30 * kClipRate));
    board.Load(1, false);
    std::vector<double> micros;
    double periods = 0;
    for (auto _ : state) {
        board.slots->StopAll(false);
        const auto t0 = Clock::now();
        board.slots->PlaySlotToggle(0, false);
        int n = 1;
        while (!board.CableSounds())
            ++n;
        const auto t1 = Clock::now();
        periods = n;
        micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    ReportPercentiles(state, micros);
    state.counters["periods"] = periods;
}
BENCHMARK(BM_PressToSoundDecoded);

// Reads through the real codec unless told to refuse (so a profile load leaves the clip
// undecoded).
class RefusingCodec final : public MediaCodec {
  public:
    std::shared_ptr<MediaCodec> inner{CreateMediaCodec()};
    std::atomic<bool> refuse{false};
    MediaResult ReadClip(const fs::path& path, uint64_t limitFrames, ClipData* out,
                         const std::atomic<bool>* cancel = nullptr) override {
        if (refuse.load()) return {false, "refused"};
        return inner->ReadClip(path, limitFrames, out, cancel);
    }
    MediaResult EncodeMp3(const fs::path& path, std::span<const int16_t> samples) override {
        return inner->EncodeMp3(path, samples);
    }
};

// A first press in memory-saver mode with nothing decoded: the loader decodes the part of a
// 30 s MP3 that playback needs with FFmpeg, then the next period sounds. Periods = the
// median time / 21.3 ms, rounded up.
void BM_PressToSoundFirstPressMemorySaver(benchmark::State& state) {
    auto codec = std::make_shared<RefusingCodec>();
    Board board(codec);
    std::vector<int16_t> tone(30 * kClipRate);
    for (size_t k = 0; k < tone.size(); ++k)
        tone[k] = static_cast<int16_t>(8000 * std::sin(double(k) * 0.05));
    if (!codec->EncodeMp3(board.folder / "clip0.mp3", tone).ok) {
        state.SkipWithError("cannot write the MP3");
        return;
    }
    std::vector<double> micros;
    for (auto _ : state) {
        state.PauseTiming();
        codec->refuse.store(true);
        board.Load(1, true); // the preload's preview read is refused: nothing decoded
        codec->refuse.store(false);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        board.slots->PlaySlotToggle(0, false);
        while (!board.CableSounds())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const auto t1 = Clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    ReportPercentiles(state, micros);
    state.counters["periods"] = std::ceil(state.counters["median_us"] / 21333.0);
}
BENCHMARK(BM_PressToSoundFirstPressMemorySaver)->Iterations(20)->UseRealTime();

// [SECTION] Memory

double ResidentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Resident growth with 99 clips of 30 s loaded: Normal keeps them whole, memory saver keeps
// previews (and trims back to them after playing).
void BM_ResidentWith99Clips(benchmark::State& state) {
    const bool saver = state.range(0) != 0;
    for (auto _ : state) {
        malloc_trim(0); // what earlier cases freed must not count as already resident
        const double before = ResidentMegabytes();
        Board board(std::make_shared<SynthCodec>(30 * kClipRate));
        board.Load(kSlotCount, saver);
        state.counters["resident_MB"] = ResidentMegabytes() - before;
        state.counters["clip_MB"] = double(board.slots->ClipMemoryBytes()) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_ResidentWith99Clips)->ArgName("memory_saver")->Arg(0)->Arg(1)->Iterations(1);

} // namespace
} // namespace zuvio

BENCHMARK_MAIN();
