// Cost of the engine's own work per 1024-frame period (no voices), and of one endpoint
// rescan against a sound server with a dozen devices. Each case reports the median and the
// 99th percentile of single calls as counters (microseconds).

#include "app/audio/audio_devices.h"
#include "platform/audio/device_backends.h"
#include "platform/pulse/pulse_session.h"
#include "tests/audio/fake_device_backend.h"
#include "tests/audio/pulse_test_server.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zuvio {
namespace {

using Clock = std::chrono::steady_clock;

void ReportPercentiles(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// A running engine on the fake sound system: VB cable, microphone, headphones, Hear my voice
// on, so every step of both callbacks does its work.
struct RunningEngine {
    test::FakeSoundSystem system;
    AudioEngine engine{test::FakeFactory(system)};
    AudioDevices devices{engine};
    std::vector<float> in = std::vector<float>(kPeriodFrames * 2);
    std::vector<float> out = std::vector<float>(kPeriodFrames * 2);
    RunningEngine() {
        system.scan.render = {test::Endpoint("vb", "CABLE Input (VB-Audio Virtual Cable)"),
                              test::Endpoint("spk", "Speakers", true)};
        system.scan.capture = {test::Endpoint("mic", "USB Mic", true)};
        devices.Rescan(true);
        devices.Start();
        engine.SetHearMyVoice(true);
        for (uint32_t k = 0; k < kPeriodFrames; ++k) {
            in[2 * k] = in[2 * k + 1] = 0.5f * static_cast<float>(std::sin(k * 0.0576));
        }
    }
};

void BM_DuplexCallback(benchmark::State& state) {
    RunningEngine r;
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        r.engine.DuplexCallback(r.out.data(), r.in.data(), kPeriodFrames);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(r.out.data());
        micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    ReportPercentiles(state, micros);
}
BENCHMARK(BM_DuplexCallback);

void BM_HeadphoneCallback(benchmark::State& state) {
    RunningEngine r;
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state) {
        // keep the ring fed like the duplex side does
        state.PauseTiming();
        r.engine.DuplexCallback(r.out.data(), r.in.data(), kPeriodFrames);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        r.engine.HeadphoneCallback(r.out.data(), kPeriodFrames);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(r.out.data());
        micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    ReportPercentiles(state, micros);
}
BENCHMARK(BM_HeadphoneCallback);

// A dozen devices on the sound server: eight outputs and four inputs.
void BM_RescanEndpoints(benchmark::State& state) {
    std::string error;
    if (!test::SoundServerReachable(&error)) {
        state.SkipWithError(("no sound server: " + error).c_str());
        return;
    }
    test::PulseModules modules;
    const char* outputs[] = {"Speakers",
                             "Zuvio Virtual Cable Input",
                             "CABLE Input (VB-Audio Virtual Cable)",
                             "USB Headset",
                             "HDMI",
                             "Line Out",
                             "Bluetooth Headphones",
                             "Mic Feed"};
    for (int i = 0; i < 8; ++i)
        modules.Sink("out" + std::to_string(i), outputs[i]);
    for (int i = 0; i < 4; ++i) {
        modules.RemapSource("in" + std::to_string(i), "out7", "Microphone " + std::to_string(i));
    }
    AudioEngine engine(CreateDeviceBackend);
    AudioDevices devices(engine);
    if (!engine.HasSoundServer()) {
        state.SkipWithError("the engine did not reach the sound server");
        return;
    }
    std::vector<double> micros;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool ok = devices.Rescan(false);
        const auto t1 = Clock::now();
        if (!ok) state.SkipWithError("rescan failed");
        micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    state.counters["outputs"] = static_cast<double>(devices.catalogue.renderList.size() - 1);
    state.counters["inputs"] = static_cast<double>(devices.catalogue.captureList.size() - 1);
    ReportPercentiles(state, micros);
}
BENCHMARK(BM_RescanEndpoints)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace zuvio

BENCHMARK_MAIN();
