// Fuzz target: SoundFont loading, then a few notes rendered from whatever regions loaded so
// broken sample and loop bounds are exercised by the voice code too.

#include "app/piano/soundfont_synth.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zuvio::MemoryReader reader({data, size});
    // Smaller caps than the program's keep each run fast and the process small; the caps
    // themselves are what is being exercised.
    zuvio::SynthLoadLimits limits;
    limits.maxDecodedSamples = 1u << 22;
    limits.maxRegions = 1u << 14;
    auto synth = zuvio::loadBank(reader, nullptr, limits);
    if (!synth) return 0;
    zuvio::setOutput(*synth, zuvio::kStereoInterleaved, 48000.0f, -12.0f);
    zuvio::setMaxVoices(*synth, 8);
    float out[2 * 512];
    const int presets = std::min(synth->presetCount(), 3);
    for (int p = 0; p < presets; ++p) {
        for (int key : {0, 60, 127})
            zuvio::noteOn(*synth, p, key, 1.0f);
        std::fill(std::begin(out), std::end(out), 0.0f);
        zuvio::renderSynth(*synth, out, 512);
        zuvio::noteOffAll(*synth);
        zuvio::renderSynth(*synth, out, 512);
    }
    zuvio::channelSetPreset(*synth, 9, 0, true);
    zuvio::channelNoteOn(*synth, 9, 38, 0.5f);
    zuvio::channelSetPitchWheel(*synth, 9, 16383);
    zuvio::renderSynth(*synth, out, 512);
    return 0;
}
