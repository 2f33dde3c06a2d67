// Costs of the profile store with the real media codec (FFmpeg) on generated WAV clips:
// - SaveSettings of a profile whose 99 keys all hold a sound (snapshot, format, atomic
//   write);
// - SwitchProfile between two profiles of 99 clip lines each (91 load: eight positions are
//   never filled from settings.dat), in each memory mode (mode:0 whole clips, mode:1 memory
//   saver). The measured time is the call on the calling thread; decoded_ms is the median
//   time from the call until the loaders are idle. Clips are 30 s of 48 kHz mono (set
//   ZUVIO_BENCH_CLIP_SECONDS for other lengths).

#include "app/profiles/profile_store.h"
#include "platform/media/media_codecs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace zuvio {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void WriteWav(const fs::path& path, uint32_t frames, double hz) {
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + frames * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(48000);
    u32(96000);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(frames * 2);
    std::vector<int16_t> samples(frames);
    for (uint32_t k = 0; k < frames; ++k)
        samples[k] = static_cast<int16_t>(8000 * std::sin(k * hz * 2 * M_PI / 48000));
    out.write(reinterpret_cast<const char*>(samples.data()), frames * 2);
}

// A base directory with profiles A and B of 99 clips each, made once per run.
const fs::path& BenchBase() {
    static const fs::path base = [] {
        char pattern[] = "/tmp/zuvio-profile-bench-XXXXXX";
        fs::path dir = ::mkdtemp(pattern);
        const char* env = std::getenv("ZUVIO_BENCH_CLIP_SECONDS");
        const double seconds = env ? std::max(0.1, std::atof(env)) : 30.0;
        for (const char* profile : {"A", "B"}) {
            const fs::path folder = dir / "profiles" / profile;
            fs::create_directories(folder);
            std::string dat = "LANG=EN\r\n";
            for (int i = 0; i < kSlotCount; ++i) {
                const std::string file = "slot_" + std::to_string(i) + "_1.wav";
                WriteWav(folder / file, static_cast<uint32_t>(seconds * 48000), 200 + i * 5);
                dat += std::to_string(i) + "|Clip " + std::to_string(i) + "|" + file +
                       "|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|\r\n";
            }
            std::ofstream(folder / "settings.dat", std::ios::binary) << dat;
        }
        return dir;
    }();
    return base;
}

void BM_SaveSettings(benchmark::State& state) {
    SlotSet slots{std::shared_ptr<MediaCodec>(CreateMediaCodec())};
    ProfileStore store(slots, BenchBase(), {});
    store.SwitchProfile("A");
    slots.WaitUntilIdle(std::chrono::seconds(120));
    std::array<SoundSlot, kSlotCount> full;
    for (int i = 0; i < kSlotCount; ++i) {
        full[i] = slots.SlotAssignment(i);
        full[i].name = "A rather long clip name for key " + std::to_string(i);
        full[i].file = "slot_" + std::to_string(i) + "_1.wav";
        full[i].fx[VoiceFx::Echo] = 0.5f;
    }
    slots.LoadProfileSlots(full); // every key holds a sound, the eight skipped ones too
    slots.WaitUntilIdle(std::chrono::seconds(120));
    for (auto _ : state)
        benchmark::DoNotOptimize(store.SaveSettings());
}
BENCHMARK(BM_SaveSettings)->Unit(benchmark::kMicrosecond);

void BM_SwitchProfile(benchmark::State& state) {
    SlotSet slots{std::shared_ptr<MediaCodec>(CreateMediaCodec())};
    slots.SetMemorySaver(state.range(0) == 1);
    ProfileStore store(slots, BenchBase(), {});
    store.SwitchProfile("A");
    slots.WaitUntilIdle(std::chrono::seconds(120));
    std::vector<double> decodedMs;
    bool toB = true;
    for (auto _ : state) {
        const auto start = Clock::now();
        store.SwitchProfile(toB ? "B" : "A");
        const auto returned = Clock::now();
        slots.WaitUntilIdle(std::chrono::seconds(120));
        const auto decoded = Clock::now();
        toB = !toB;
        state.SetIterationTime(std::chrono::duration<double>(returned - start).count());
        decodedMs.push_back(std::chrono::duration<double, std::milli>(decoded - start).count());
    }
    std::sort(decodedMs.begin(), decodedMs.end());
    if (!decodedMs.empty()) state.counters["decoded_ms"] = decodedMs[decodedMs.size() / 2];
    state.counters["clip_MB"] = double(slots.ClipMemoryBytes()) / (1 << 20);
}
BENCHMARK(BM_SwitchProfile)
    ->ArgName("mode")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

} // namespace
} // namespace zuvio

BENCHMARK_MAIN();
