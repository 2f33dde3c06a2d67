// Cost of the cable's audio path: the render write and the capture read per
// 10 ms packet (items = frames, so the per-frame cost is reported too), and a
// whole 10 ms of the stream path (timers, positions, both copies) on the
// simulated host.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "driver/loopback_cable.h"
#include "tests/driver/simulated_host.h"

namespace zuvio {
namespace {

std::vector<int16_t> StereoTone(uint32_t frames) {
    std::vector<int16_t> samples(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        samples[2 * i] = samples[2 * i + 1] =
            static_cast<int16_t>(12000 * std::sin(2 * M_PI * 1000.0 * i / 48000));
    }
    return samples;
}

void BM_RenderWrite48kStereo10ms(benchmark::State& state) {
    LoopbackCable cable;
    const WaveFormat format = MakePcm16Format(2, 48000);
    const std::vector<int16_t> packet = StereoTone(480);
    for (auto _ : state) {
        CableWrite(cable, &cable, packet.data(), 480 * 4, format);
        benchmark::DoNotOptimize(cable.writePosition);
    }
    state.SetItemsProcessed(state.iterations() * 480);
}
BENCHMARK(BM_RenderWrite48kStereo10ms);

void CaptureRead(benchmark::State& state, uint32_t captureRate) {
    LoopbackCable cable;
    const WaveFormat source = MakePcm16Format(2, 48000);
    const WaveFormat capture = MakePcm16Format(1, captureRate);
    const std::vector<int16_t> packet = StereoTone(480);
    std::vector<int16_t> out(captureRate / 100);
    LoopbackReader reader;
    for (int i = 0; i < 4; ++i)
        CableWrite(cable, &cable, packet.data(), 480 * 4, source);
    for (auto _ : state) {
        // Keep the writer ahead so every read interpolates a full packet.
        CableWrite(cable, &cable, packet.data(), 480 * 4, source);
        CableRead(cable, out.data(), static_cast<uint32_t>(out.size() * 2), capture, reader);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * out.size());
    state.SetLabel("items = capture frames; includes one 10 ms render write");
}
void BM_WriteThenCaptureRead16kMono10ms(benchmark::State& state) {
    CaptureRead(state, 16000);
}
void BM_WriteThenCaptureRead48kMono10ms(benchmark::State& state) {
    CaptureRead(state, 48000);
}
BENCHMARK(BM_WriteThenCaptureRead16kMono10ms);
BENCHMARK(BM_WriteThenCaptureRead48kMono10ms);

// Ten 1 ms ticks of one 48 kHz render and one 16 kHz capture stream, packets
// written and read as the audio engine does.
void BM_StreamPath10msPacket(benchmark::State& state) {
    SimulatedHost host;
    host.OpenCapture(16000);
    host.OpenRender(48000, [](uint64_t frame, int16_t* l, int16_t* r) {
        *l = *r = static_cast<int16_t>(frame * 7);
    });
    host.RunMs(100);
    for (auto _ : state)
        host.RunMs(10);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items = 10 ms packets");
}
BENCHMARK(BM_StreamPath10msPacket);

} // namespace
} // namespace zuvio

BENCHMARK_MAIN();
