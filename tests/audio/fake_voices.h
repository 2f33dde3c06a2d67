#pragma once
// One clip voice with a playhead per path, enough to see what the callbacks do with voices.
// Registered with the engine as a period source; like the real slot set it guards its state
// with a lock of its own.

#include "app/audio/period_source.h"

#include <cstdint>
#include <mutex>

namespace zuvio::test {

struct FakeVoices final : PeriodSource {
    float level = 0.25f;       // the clip is a constant of this value
    uint64_t length = 0;       // frames
    uint64_t position[2] = {}; // per path
    bool playing[2] = {};
    int renders[2] = {};
    int silentAdvances = 0;
    float lastGain[2] = {};
    std::mutex lock;

    void Play(uint64_t frames) {
        std::lock_guard<std::mutex> guard(lock);
        length = frames;
        position[0] = position[1] = 0;
        playing[0] = playing[1] = true;
    }
    bool AnyPlaying() {
        std::lock_guard<std::mutex> guard(lock);
        return playing[0] || playing[1];
    }

    void RenderPeriod(VoicePath path, float* out, uint32_t frames, float gain) override {
        std::lock_guard<std::mutex> guard(lock);
        const int p = static_cast<int>(path);
        ++renders[p];
        lastGain[p] = gain;
        for (uint32_t k = 0; k < frames && playing[p]; ++k) {
            if (position[p] >= length) {
                playing[p] = false;
                break;
            }
            out[2 * k] += level * gain;
            out[2 * k + 1] += level * gain;
            ++position[p];
        }
    }
    void SkipPeriod(VoicePath path, uint32_t frames) override {
        std::lock_guard<std::mutex> guard(lock);
        const int p = static_cast<int>(path);
        if (path == VoicePath::Headphones) ++silentAdvances;
        if (!playing[p]) return;
        position[p] += frames;
        if (position[p] >= length) {
            position[p] = length;
            playing[p] = false;
        }
    }
};

} // namespace zuvio::test
