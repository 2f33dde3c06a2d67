#pragma once
// The piano as the audio engine sees it: one period source of the instruments stage that
// plays the SoundFont engine (PianoSynth) and, while no bank is loaded or under a song, the
// built-in synthesizer from its key words.
//
// Mutual exclusion notes: `synth` and `keys` are shared as their headers say; the two
// built-in states belong to one path's callback each (Cable: the duplex callback,
// Headphones: the headphone callback).

#include "app/audio/period_source.h"
#include "app/piano/builtin_piano.h"
#include "app/piano/piano_synth.h"

#include <array>

namespace zuvio {

class PianoEngine final : public PeriodSource {
  public:
    PianoSynth synth;
    PianoKeyState keys;

    // any thread
    void SetPianoKey(int key, bool down, float velocity) { keys.SetKey(key, down, velocity); }
    // any thread: the live half of the SoundFont engine and every built-in key.
    void ReleaseAllPianoKeys() {
        synth.allNotesOff(0);
        keys.ReleaseAll();
    }

    // audio thread
    void RenderPeriod(VoicePath path, float* out, uint32_t frames, float gain) override;
    // The piano keeps no playheads: a path that is skipped renders its changes later.
    void SkipPeriod(VoicePath, uint32_t) override {}

  private:
    std::array<BuiltinSynthState, 2> builtin_;
};

} // namespace zuvio
