// Long-run behaviour and sound quality of the cable, printed as figures:
//  1. how often a capture reader re-synchronises (over-run jump or under-run)
//     per simulated hour, for every render rate × capture rate pair, on the
//     simulated host (same 1 ms timers and packets as the audio engine);
//  2. the 48 kHz -> 16 kHz conversion of a 1 kHz tone (level, THD+N) and how
//     much of a 12 kHz tone folds back below 8 kHz, compared with the sound
//     server's own resampler on the Linux cable when PULSE_SERVER is set.
// Usage: zuvio_driver_cable_soak [hours]   (default 1; --benchmark_* flags are ignored)
#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cable/virtual_cable.h"
#include "platform/pulse/pulse_modules.h"
#include "platform/pulse/pulse_session.h"
#include "tests/driver/simulated_host.h"
#include "tests/setup/tone_analysis.h"

namespace zuvio {
namespace {

constexpr uint32_t kRenderRates[] = {24000, 32000, 44100, 48000, 88200, 96000};
constexpr uint32_t kCaptureRates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000};

struct SoakResult {
    uint32_t render = 0;
    uint32_t capture = 0;
    uint64_t resyncs = 0;
    double hoursBetweenPredicted = 0; // 0: never
};

SoakResult Soak(uint32_t renderRate, uint32_t captureRate, double hours) {
    SimulatedHost host;
    EngineClient* capture = host.OpenCapture(captureRate);
    capture->record = false;
    host.OpenRender(renderRate, [renderRate](uint64_t frame, int16_t* l, int16_t* r) {
        *l = *r = static_cast<int16_t>(
            10000 * std::sin(2 * M_PI * 1000.0 * double(frame % renderRate) / renderRate));
    });
    host.RunMs(static_cast<uint64_t>(hours * 3600 * 1000));
    SoakResult result{renderRate, captureRate, 0, 0};
    result.resyncs = capture->stream->Reader().overrunJumps + capture->stream->Reader().underruns;
    // The reader falls behind by the truncated part of its 16.16 step; it jumps
    // when it has drifted from 30 to 80 ms behind.
    const double exact = double(renderRate) * 65536.0 / captureRate;
    const double step = std::floor(exact);
    const double driftPerSecond = (exact - step) / 65536.0 * captureRate; // source samples
    if (driftPerSecond > 0)
        result.hoursBetweenPredicted = 0.050 * renderRate / driftPerSecond / 3600;
    return result;
}

void PrintSoak(double hours) {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (uint32_t r : kRenderRates) {
        for (uint32_t c : kCaptureRates)
            pairs.emplace_back(r, c);
    }
    std::vector<SoakResult> results(pairs.size());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i; (i = next++) < pairs.size();) {
            results[i] = Soak(pairs[i].first, pairs[i].second, hours);
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    std::printf("Reader re-synchronisations per simulated hour (%.2f h run); predicted hours "
                "between jumps from the 16.16 step truncation\n",
                hours);
    std::printf("%8s %8s %12s %14s\n", "render", "capture", "per hour", "hours between");
    for (const SoakResult& r : results) {
        std::printf("%8u %8u %12.2f %14s\n", r.render, r.capture, double(r.resyncs) / hours,
                    r.hoursBetweenPredicted == 0
                        ? "never"
                        : std::to_string(r.hoursBetweenPredicted).substr(0, 6).c_str());
    }
}

// A tone through the simulated cable; returns the last second of capture.
std::vector<int16_t> CableTone(uint32_t renderRate, uint32_t captureRate, double hz) {
    SimulatedHost host;
    EngineClient* capture = host.OpenCapture(captureRate);
    host.OpenRender(renderRate, [=](uint64_t frame, int16_t* l, int16_t* r) {
        *l = *r =
            static_cast<int16_t>(std::lround(16384 * std::sin(2 * M_PI * hz * frame / renderRate)));
    });
    host.RunMs(2100);
    const size_t from = captureRate, to = 2 * captureRate;
    return std::vector<int16_t>(capture->recorded.begin() + from, capture->recorded.begin() + to);
}

// The same through the sound server's cable: 48 kHz stereo in, 16 kHz mono out.
std::optional<std::vector<int16_t>> ServerTone(double hz) {
    std::string error;
    auto cable = ConnectPulseVirtualCable(5000, &error);
    if (!cable || !cable->Create(&error)) return std::nullopt;
    auto session = PulseSession::Connect("zuvio-bench", 5000, &error);
    std::optional<PulseDeviceInfo> sink, source;
    if (!session || !FindPulseSinkByDescription(*session, kCableInputDescription, &sink, &error) ||
        !FindPulseSourceByDescription(*session, kCableMicrophoneDescription, &source, &error) ||
        !sink || !source) {
        return std::nullopt;
    }
    std::atomic<bool> stop{false};
    std::thread player([&] {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
        int err = 0;
        pa_simple* out = pa_simple_new(nullptr, "zuvio-bench", PA_STREAM_PLAYBACK,
                                       sink->name.c_str(), "tone", &spec, nullptr, nullptr, &err);
        if (!out) return;
        std::vector<int16_t> chunk(960);
        for (uint64_t frame = 0; !stop.load();) {
            for (size_t i = 0; i < 480; ++i, ++frame) {
                chunk[2 * i] = chunk[2 * i + 1] = static_cast<int16_t>(
                    std::lround(16384 * std::sin(2 * M_PI * hz * double(frame) / 48000)));
            }
            if (pa_simple_write(out, chunk.data(), chunk.size() * 2, &err) < 0) break;
        }
        pa_simple_free(out);
    });
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
    int err = 0;
    std::vector<int16_t> recorded(32000);
    pa_simple* in = pa_simple_new(nullptr, "zuvio-bench", PA_STREAM_RECORD, source->name.c_str(),
                                  "record", &spec, nullptr, nullptr, &err);
    bool ok = in && pa_simple_read(in, recorded.data(), recorded.size() * 2, &err) >= 0;
    if (in) pa_simple_free(in);
    stop.store(true);
    player.join();
    cable->Remove(&error);
    if (!ok) return std::nullopt;
    return std::vector<int16_t>(recorded.begin() + 16000, recorded.end());
}

double LevelDb(const std::vector<int16_t>& samples) {
    double energy = 0;
    for (int16_t s : samples)
        energy += double(s) * s;
    const double rms = std::sqrt(energy / double(samples.size()) + 1e-12);
    return 20 * std::log10(rms / (16384 / std::sqrt(2.0)));
}

void PrintQuality() {
    std::printf("\nTone through the cable, 16384 peak in, last second of capture analysed\n");
    std::printf("%-34s %10s %12s %16s\n", "path", "peak", "THD+N dB", "12 kHz alias dB");
    auto row = [](const char* name, const std::vector<int16_t>& tone,
                  const std::vector<int16_t>& alias) {
        // Frequency fitted freely: an integer resampling step is a few ppm off.
        const ToneFit fit = FitToneFreely(tone, 16000, 1000);
        std::printf("%-34s %10.0f %12.1f %16.1f\n", name, fit.amplitude, fit.thdNoiseDb,
                    LevelDb(alias));
    };
    row("driver core 48k->16k (simulated)", CableTone(48000, 16000, 1000),
        CableTone(48000, 16000, 12000));
    row("driver core 44.1k->16k (simulated)", CableTone(44100, 16000, 1000),
        CableTone(44100, 16000, 12000));
    if (std::getenv("PULSE_SERVER") != nullptr) {
        auto tone = ServerTone(1000);
        auto alias = ServerTone(12000);
        if (tone && alias)
            row("sound server cable 48k->16k", *tone, *alias);
        else
            std::printf("sound server cable: not measured (no cable)\n");
    } else {
        std::printf("sound server cable: not measured (PULSE_SERVER unset)\n");
    }
}

} // namespace
} // namespace zuvio

int main(int argc, char** argv) {
    double hours = 1;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-') hours = std::atof(argv[i]);
    }
    zuvio::PrintQuality();
    std::printf("\n");
    zuvio::PrintSoak(hours > 0 ? hours : 1);
    return 0;
}
