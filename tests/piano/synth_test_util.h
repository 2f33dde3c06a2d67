/*
 * Builds a synth from an Sf2Bank and renders it to a mono buffer. LoadTestBank serializes the bank
 * with WriteSf2, loads the bytes through a MemoryReader, and sets mono output at the given rate.
 * RenderMono then pulls the samples in chunks.
 */
#pragma once
// Shared helpers for synth tests: load a bank from bytes, render mono.

#include "app/piano/soundfont_synth.h"
#include "tests/piano/sf2_writer.h"

#include <memory>
#include <string>
#include <vector>

namespace zuvio::test {

inline std::unique_ptr<SoundFontSynth> LoadBytes(const std::vector<std::uint8_t>& bytes,
                                                 std::string* error = nullptr) {
    MemoryReader reader(bytes);
    return loadBank(reader, error);
}

inline std::unique_ptr<SoundFontSynth> LoadTestBank(const Sf2Bank& bank, float rate = 48000.0f) {
    auto synth = LoadBytes(WriteSf2(bank));
    // A failed load returns the null pointer unchanged, so the output is only set on a bank that
    // loaded.
    if (synth) setOutput(*synth, kMono, rate, 0.0f);
    return synth;
}

inline std::vector<float> RenderMono(SoundFontSynth& s, std::size_t frames) {
    std::vector<float> out(frames, 0.0f);
    for (std::size_t done = 0; done < frames;) {
        // Renders at most 1024 frames per call. For example, 2500 frames are rendered as 1024,
        // 1024 and 452, and each chunk is written at the offset reached so far.
        const int n = static_cast<int>(std::min<std::size_t>(1024, frames - done));
        renderSynth(s, out.data() + done, n);
        done += static_cast<std::size_t>(n);
    }
    return out;
}

} // namespace zuvio::test
