// SoundFont synth costs: bank loading (small and large General MIDI banks), rendering the
// dense benchmark song, and one 256-frame audio period at high polyphony.

#include "app/piano/piano_song.h"
#include "app/piano/song_synth_player.h"
#include "app/piano/soundfont_synth.h"
#include "bench/piano/dense_song.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

constexpr const char* kSmallBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr const char* kLargeBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// Times whole loads of the bank at `path`, skipping when the file is absent; the MB counter is the
// file's size in decimal megabytes.
void BM_LoadBank(benchmark::State& state, const char* path) {
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("bank not installed");
        return;
    }
    for (auto _ : state) {
        auto synth = zuvio::loadBankFile(path);
        if (!synth) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(synth.get());
    }
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK_CAPTURE(BM_LoadBank, TimGM6mb, kSmallBank)->Unit(benchmark::kMillisecond);
// The large bank is loaded a fixed two times instead of as many iterations as the library would
// choose.
BENCHMARK_CAPTURE(BM_LoadBank, FluidR3_GM, kLargeBank)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Parses a 20-second dense song once, then renders it with a one-second tail on every iteration.
void BM_RenderDenseSong(benchmark::State& state, const char* path) {
    auto synth = std::filesystem::exists(path) ? zuvio::loadBankFile(path) : nullptr;
    if (!synth) {
        state.SkipWithError("bank not installed");
        return;
    }
    const int seconds = 20;
    auto events = zuvio::ParseMidiSong(zuvio::bench::DenseSongMidi(seconds));
    zuvio::SongRenderOptions options;
    options.tailSeconds = 1.0;
    double frames = 0;
    for (auto _ : state) {
        // Each iteration renders from a fresh copySynth copy, so every pass starts from the loaded
        // synth and not from the state the last render left.
        auto copy = zuvio::copySynth(*synth);
        zuvio::RenderSongTo(*copy, *events, options, [&](const float* out, int n) {
            benchmark::DoNotOptimize(out);
            frames += n;
        });
    }
    // frames sums every iteration's output; as a rate over the run time, frames / 48000 is seconds
    // of audio per second, e.g. 40 s of audio rendered in 2 s reads 20.
    state.counters["x_realtime"] =
        benchmark::Counter(frames / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_RenderDenseSong, TimGM6mb, kSmallBank)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderDenseSong, FluidR3_GM, kLargeBank)->Unit(benchmark::kMillisecond);

// One audio period with `voices` sustained notes: the cost the audio thread pays.
void BM_RenderPeriod(benchmark::State& state) {
    auto synth = std::filesystem::exists(kSmallBank) ? zuvio::loadBankFile(kSmallBank) : nullptr;
    if (!synth) {
        state.SkipWithError("bank not installed");
        return;
    }
    zuvio::setOutput(*synth, zuvio::kStereoInterleaved, 48000, -12);
    zuvio::setMaxVoices(*synth, 256);
    zuvio::channelSetPreset(*synth, 0, 48, false); // strings: long looped samples
    // Keys cycle through 60 keys from 36, so past 60 notes the same keys are struck again: 128
    // notes hit key 36 three times (i = 0, 60, 120). The voices counter reports what is actually
    // active.
    for (int i = 0; i < state.range(0); ++i)
        zuvio::channelNoteOn(*synth, 0, 36 + i % 60, 0.8f);
    // Two floats per frame: 256 interleaved stereo frames, matching setOutput.
    float out[2 * 256];
    for (auto _ : state) {
        zuvio::renderSynth(*synth, out, 256);
        benchmark::DoNotOptimize(out);
    }
    state.counters["voices"] = zuvio::activeVoiceCount(*synth);
}
BENCHMARK(BM_RenderPeriod)->Arg(32)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
