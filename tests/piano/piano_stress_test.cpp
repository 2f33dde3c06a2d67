// Threads against the piano engine: the UI thread presses and releases notes, cuts halves,
// plays built-in keys and loads banks in the background while both audio paths render.
// `make tsan` runs it under ThreadSanitizer for ZUVIO_STRESS_SECONDS (2 s here by default).

#include "app/piano/piano_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace zuvio {
namespace {

double StressSeconds() {
    const char* value = std::getenv("ZUVIO_STRESS_SECONDS");
    const double seconds = value ? std::atof(value) : 2.0;
    return seconds > 0 ? seconds : 2.0;
}

TEST(PianoStress, InputLoadsAndBothPathsTogether) {
    PianoEngine piano;
    // Instruments come from a WAV "decoded" in memory: the load runs the whole background path
    // (loader thread, install under both locks) without a file.
    piano.synth.SetWavDecoder(
        [](const std::filesystem::path&, int, std::vector<float>& out, std::string*) {
            out.resize(4800);
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] = 0.4f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
            return true;
        });
    std::atomic<bool> stop{false};
    std::atomic<long> periods{0};
    auto path = [&](VoicePath which) {
        std::vector<float> out(2 * 256);
        while (!stop.load()) {
            std::fill(out.begin(), out.end(), 0.0f);
            piano.RenderPeriod(which, out.data(), 256, 1.0f);
            for (float x : out)
                ASSERT_TRUE(std::isfinite(x));
            periods.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    std::thread cable(path, VoicePath::Cable), ears(path, VoicePath::Headphones);

    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(StressSeconds());
    int loads = 0;
    for (unsigned i = 0; std::chrono::steady_clock::now() < end; ++i) {
        const int channel = static_cast<int>(i % 32), key = static_cast<int>(30 + i % 60);
        piano.synth.setNote(channel, key, (i & 1) == 0, 0.7f, i % 7 == 0 ? 128 : -1);
        piano.SetPianoKey(key, (i & 2) == 0, 0.5f);
        piano.synth.glideTime.store((i % 5) * 0.05f);
        piano.synth.effects[i % kPianoEffectCount].store((i % 3) * 0.3f);
        if (i % 500 == 0) piano.synth.allNotesOff(static_cast<int>(i / 500) & 1);
        if (i % 1500 == 0) piano.ReleaseAllPianoKeys();
        if (i % 2000 == 0 && piano.synth.loadSoundFont("stress.wav")) ++loads;
        piano.synth.ensureLoaded();
        if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    piano.synth.WaitForLoad();
    stop.store(true);
    cable.join();
    ears.join();
    EXPECT_GT(loads, 0);
    EXPECT_TRUE(piano.synth.loaded());
    EXPECT_GT(periods.load(), 10);
}

} // namespace
} // namespace zuvio
