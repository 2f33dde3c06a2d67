/*
 * Renders one period on instance 0 for Cable and 1 for any other path. Solo output with a bank
 * plays only the SoundFont; otherwise the song layer may render first and the built-in synth
 * always follows.
 */
#include "app/piano/piano_engine.h"

namespace zuvio {

// audio thread of `path`
void PianoEngine::RenderPeriod(VoicePath path, float* out, uint32_t frames, float gain) {
    const int instance = path == VoicePath::Cable ? 0 : 1;
    const auto n = static_cast<int>(frames);
    const bool bank = synth.loaded();
    if (bank && synth.soloOutput.load()) {
        synth.render(instance, out, n, gain);
        return;
    }
    if (bank && synth.songLayer.load()) synth.render(instance, out, n, gain);
    renderBuiltin(builtin_[static_cast<std::size_t>(instance)], keys, out, n, gain);
}

} // namespace zuvio
