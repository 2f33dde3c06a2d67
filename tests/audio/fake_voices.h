#pragma once
// One clip voice with a playhead per path, enough to see what the callbacks do with voices.

#include "app/audio/voice_renderer.h"

#include <cstdint>

namespace zuvio::test {

struct FakeVoices final : VoiceRenderer {
    float level = 0.25f;       // the clip is a constant of this value
    uint64_t length = 0;       // frames
    uint64_t position[2] = {}; // per path
    bool playing[2] = {};
    int renders[2] = {};
    int silentAdvances = 0;

    void Play(uint64_t frames) {
        length = frames;
        position[0] = position[1] = 0;
        playing[0] = playing[1] = true;
    }
    bool AnyPlaying() const { return playing[0] || playing[1]; }

    void RenderVoices(VoicePath path, float* out, uint32_t frames) override {
        const int p = static_cast<int>(path);
        ++renders[p];
        for (uint32_t k = 0; k < frames && playing[p]; ++k) {
            if (position[p] >= length) {
                playing[p] = false;
                break;
            }
            out[2 * k] += level;
            out[2 * k + 1] += level;
            ++position[p];
        }
    }
    void AdvanceVoicesSilently(uint32_t frames) override {
        ++silentAdvances;
        if (!playing[1]) return;
        position[1] += frames;
        if (position[1] >= length) {
            position[1] = length;
            playing[1] = false;
        }
    }
};

} // namespace zuvio::test
