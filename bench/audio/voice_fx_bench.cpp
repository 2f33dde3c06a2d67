// Cost of the voice effect chain per sample: all twelve effects on (amount 1 and 3) against all
// off, the early return that plain DJ playback takes. Counter per_sample: time per sample.

#include "app/audio/voice_fx.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace zuvio {
namespace {

constexpr int kBlock = 1'024; // one period's worth of samples per iteration

void BM_ApplyVoiceFx(benchmark::State& state) {
    const float amount = float(state.range(0));
    VoiceFxSet fx;
    fx.amount.fill(amount);
    FxState s;
    s.echoLine.assign(kEchoLineFrames, 0.0f);
    std::vector<float> in(kBlock);
    for (int n = 0; n < kBlock; ++n)
        in[n] = 0.5f * std::sin(0.0575f * float(n));
    for (auto _ : state) {
        for (float x : in)
            benchmark::DoNotOptimize(ApplyVoiceFx(s, x, fx));
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["per_sample"] =
        benchmark::Counter(double(state.iterations()) * kBlock,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// 0: all off; 1 and 3: all twelve on.
BENCHMARK(BM_ApplyVoiceFx)->ArgName("amount")->Arg(0)->Arg(1)->Arg(3);

} // namespace
} // namespace zuvio

BENCHMARK_MAIN();
