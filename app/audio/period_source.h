#pragma once
// Something that sounds in the audio callbacks: the soundboard's voices, a piano instance.
// A source registers with the engine and owns its own lock (the slot set its voice lock, a
// piano instance its own); the engine takes no lock around it, so a callback holds at most
// one lock at a time: the one the source takes inside these calls, briefly.

#include <cstdint>

namespace zuvio {

enum class VoicePath : int { Cable = 0, Headphones = 1 };

// Where a source is mixed. Voices come first: they count in the level meters, and the
// microphone is added after them. Instruments come after the microphone; on the headphone
// path they skip the master volume and take the headphone volume only.
enum class MixStage : int { Voices = 0, Instruments = 1 };

class PeriodSource {
  public:
    virtual ~PeriodSource() = default;
    // audio thread: adds `frames` stereo frames of `path` into out, scaled by gain.
    // Allocates nothing, never waits beyond its own short lock.
    virtual void RenderPeriod(VoicePath path, float* out, uint32_t frames, float gain) = 0;
    // audio thread: moves `path` on by `frames` as if rendered, silently, so a path that is
    // muted or missing stays in step with the other one.
    virtual void SkipPeriod(VoicePath path, uint32_t frames) = 0;
};

} // namespace zuvio
