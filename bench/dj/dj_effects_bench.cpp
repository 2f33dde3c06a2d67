// DJ effect costs:
// - each of the twelve voice effects alone, and all twelve together, per sample (amounts 1
//   and 3), on a voice-like signal in blocks of one voice; all twelve on eight voices at once
//   as the voice loop runs them, in the processor's widest vectors and in the baseline's;
// - one duplex period of the slot set in DJ mode with every effect at 3 on 2 (the two decks),
//   16 and 99 playing voices, as a share of the 21.3 ms period (goals: two decks under 1 %,
//   99 voices under 25 %). Counters: per_sample (time), median_us, p99_us, period_share_pct.

#include "app/audio/audio_devices.h"
#include "app/audio/slot_set.h"
#include "app/dj/dj_decks.h"
#include "tests/audio/fake_device_backend.h"
#include "tests/audio/fake_media_codec.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unistd.h>
#include <vector>

namespace zuvio {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kBlock = 1'024;
constexpr double kPeriodUs = 1e6 * kPeriodFrames / kClipRate; // 21,333 µs

// [SECTION] Per sample

std::vector<float> VoiceLike() {
    std::vector<float> in(kBlock);
    for (int n = 0; n < kBlock; ++n)
        in[n] = 0.4f * std::sin(0.0575f * float(n)) + 0.1f * std::sin(0.31f * float(n));
    return in;
}

// range(0): effect index 0..11, or 12 for all twelve; range(1): the amount.
void BM_EffectPerSample(benchmark::State& state) {
    const int which = int(state.range(0));
    const float amount = float(state.range(1));
    VoiceFxSet fx;
    if (which == 12)
        fx.amount.fill(amount);
    else
        fx.amount[which] = amount;
    FxState s;
    s.echoLine.assign(kEchoLineFrames, 0.0f);
    const std::vector<float> in = VoiceLike();
    std::vector<float> block(256);
    for (auto _ : state) {
        // As the voice loop runs them: blocks of 256 samples.
        for (int from = 0; from < kBlock; from += 256) {
            std::copy(in.begin() + from, in.begin() + from + 256, block.begin());
            ApplyVoiceFxBlock(s, block.data(), 256, fx);
            benchmark::DoNotOptimize(block.data());
        }
    }
    state.SetLabel(which == 12 ? "all twelve" : kVoiceFxKeys[which]);
    state.counters["per_sample"] =
        benchmark::Counter(double(state.iterations()) * kBlock,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EffectPerSample)
    ->ArgNames({"fx", "amount"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, 12, 1), {1, 3}});

// All twelve on eight voices at once, as the voice loop runs a group of voices; per voice and
// sample. range(1): 0 the widest vectors this processor has, 1 the baseline's four lanes.
void BM_EightVoicesAtOnce(benchmark::State& state) {
    VoiceFxSet fx;
    fx.amount.fill(float(state.range(0)));
    const FxLaneWidth width = state.range(1) == 0 ? FxLaneWidth::Widest : FxLaneWidth::Four;
    std::array<FxState, kFxLanes> states;
    std::array<FxState*, kFxLanes> lanes;
    std::array<const VoiceFxSet*, kFxLanes> sets;
    for (uint32_t l = 0; l < kFxLanes; ++l) {
        states[l].echoLine.assign(kEchoLineFrames, 0.0f);
        lanes[l] = &states[l];
        sets[l] = &fx;
    }
    const std::vector<float> in = VoiceLike();
    std::vector<float> block(256 * kFxLanes);
    for (auto _ : state) {
        for (int from = 0; from < kBlock; from += 256) {
            for (int n = 0; n < 256; ++n)
                for (uint32_t l = 0; l < kFxLanes; ++l)
                    block[n * kFxLanes + l] = in[from + n];
            ApplyVoiceFxLanes(lanes.data(), sets.data(), block.data(), 256, width);
            benchmark::DoNotOptimize(block.data());
        }
    }
    state.counters["per_sample"] =
        benchmark::Counter(double(state.iterations()) * kBlock * kFxLanes,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EightVoicesAtOnce)->ArgNames({"amount", "four"})->ArgsProduct({{1, 3}, {0, 1}});

// [SECTION] Callback

void BM_DjCallbackAllEffects(benchmark::State& state) {
    const int voices = int(state.range(0));
    test::FakeSoundSystem system;
    AudioEngine engine{test::FakeFactory(system)};
    AudioDevices devices{engine};
    system.scan.render = {test::Endpoint("vb", "CABLE Input (VB-Audio Virtual Cable)"),
                          test::Endpoint("usb", "USB Headset", true)};
    system.scan.capture = {test::Endpoint("mic", "USB Mic", true)};
    devices.Rescan(false);
    devices.SetSelections("vb", "mic", "usb");
    devices.Start();
    engine.SetMasterVolumePercent(100);
    const fs::path folder =
        fs::temp_directory_path() / ("zuvio-dj-bench-" + std::to_string(getpid()));
    auto codec = std::make_shared<test::FakeMediaCodec>();
    std::vector<int16_t> clip(10 * kClipRate);
    for (size_t k = 0; k < clip.size(); ++k)
        clip[k] =
            int16_t(9'000 * std::sin(double(k) * 0.0575) + 2'000 * std::sin(double(k) * 0.31));
    std::array<SoundSlot, kSlotCount> assignment;
    for (int i = 0; i < voices; ++i) {
        assignment[i].file = "clip" + std::to_string(i) + ".wav";
        codec->AddClip(folder / assignment[i].file, clip);
    }
    {
        SlotSet slots(codec);
        slots.SetProfileFolder(folder);
        engine.AddSource(MixStage::Voices, &slots);
        slots.SetMemorySaver(false);
        slots.LoadProfileSlots(assignment);
        slots.WaitUntilIdle(std::chrono::minutes(1));
        DjDecks dj(slots, folder / "memes_data");
        dj.enterDjPage(0);
        VoiceFxSet all;
        all.amount.fill(3.0f);
        for (int i = 0; i < voices; ++i) {
            slots.SetFx(i, all, false);
            slots.PlaySlot(i);
        }
        std::vector<float> in(2 * kPeriodFrames, 0.01f), out(2 * kPeriodFrames);
        std::vector<double> micros;
        micros.reserve(1 << 20);
        long periods = 0;
        for (auto _ : state) {
            if (++periods % 400 == 0) { // 8.5 s of 10: start over in time
                state.PauseTiming();
                for (int i = 0; i < voices; ++i)
                    slots.SeekSlot(i, 0.0, false);
                state.ResumeTiming();
            }
            const auto t0 = Clock::now();
            engine.DuplexCallback(out.data(), in.data(), kPeriodFrames);
            const auto t1 = Clock::now();
            benchmark::DoNotOptimize(out.data());
            micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
        if (!slots.AnyVoicePlaying()) state.SkipWithError("the voices ended");
        std::sort(micros.begin(), micros.end());
        if (!micros.empty()) {
            state.counters["median_us"] = micros[micros.size() / 2];
            state.counters["p99_us"] =
                micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
            state.counters["period_share_pct"] = micros[micros.size() / 2] / kPeriodUs * 100.0;
        }
        engine.StopAudio();
        engine.RemoveSource(&slots);
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_DjCallbackAllEffects)->ArgName("voices")->Arg(2)->Arg(16)->Arg(99);

} // namespace
} // namespace zuvio

BENCHMARK_MAIN();
