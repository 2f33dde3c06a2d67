#pragma once
// Plays song events straight into one synthesizer instance, channel for channel (channel 9
// is the drum kit). Used by the offline renderer; the program's piano engine drives its
// synthesizers through shared note words instead.

#include "app/piano/piano_song.h"
#include "app/piano/soundfont_synth.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace zuvio {

// Gives the 16 song channels their start state: program 0, channel 9 drums.
void ResetSongChannels(SoundFontSynth& synth);

// Applies one event (note, controller 1/7/64, program change, pitch bend).
void ApplySongEvent(SoundFontSynth& synth, const PianoSongEvent& event);

struct SongRenderOptions {
    float sampleRate = 48000.0f;
    int polyphony = 256;      // fixed voice pool
    float gainDB = -12.0f;    // the program's headroom
    double tailSeconds = 3.0; // rendered after the last event while voices still sound
};

// RenderSongTo's pieces: at most this many frames, fewer where an event falls inside one. Sinks
// size their buffers by it.
inline constexpr int kSongRenderChunkFrames = 256;

// Renders the whole song, handing interleaved stereo float frames to `sink` piece by piece.
void RenderSongTo(SoundFontSynth& synth, const std::vector<PianoSongEvent>& events,
                  const SongRenderOptions& options,
                  const std::function<void(const float* frames, int count)>& sink);

// Renders the whole song into interleaved stereo float frames.
std::vector<float> RenderSong(SoundFontSynth& synth, const std::vector<PianoSongEvent>& events,
                              const SongRenderOptions& options);

} // namespace zuvio
