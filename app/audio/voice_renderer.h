#pragma once
// The soundboard voices as the audio callbacks see them. The slot set implements this; the
// callbacks call it with the engine's voice lock held, once per period and path.

#include <cstdint>

namespace zuvio {

enum class VoicePath : int { Cable = 0, Headphones = 1 };

class VoiceRenderer {
  public:
    virtual ~VoiceRenderer() = default;
    // audio thread, voice lock held: add every voice playing on `path` into out (stereo).
    virtual void RenderVoices(VoicePath path, float* out, uint32_t frames) = 0;
    // audio thread, voice lock held: move the headphone playheads as if rendered, silently.
    virtual void AdvanceVoicesSilently(uint32_t frames) = 0;
};

} // namespace zuvio
