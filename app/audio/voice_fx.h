#pragma once
// Per-voice effect memory and the per-sample effect hook of the voice loop. The effect maths
// is not written yet: ApplyVoiceFx passes the sample through, so DJ mode plays dry for now.
// The state already carries the echo line, whose size follows the echo amount (the slot set
// allocates it outside its lock), so the slot operations keep their final shape.

#include "app/slots/voice_fx_set.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zuvio {

inline constexpr uint32_t kEchoLineFrames = 14'400; // 0.3 s at 48 kHz
inline constexpr float kFxActive = 0.001f;          // an amount above this is on

// Effect memory of one voice on one output path. Guarded by the slot set's voice lock.
struct FxState {
    std::vector<float> echoLine; // kEchoLineFrames while echo is on, else empty
    uint64_t echoPosition = 0;
};

// Zeroes the memory but keeps the echo line's length: no allocation, safe under the lock.
inline void ResetFxState(FxState& state) {
    std::fill(state.echoLine.begin(), state.echoLine.end(), 0.0f);
    state.echoPosition = 0;
}

// audio thread, voice lock held: one mono sample (full scale ±1) through the slot's effects.
// FIXME: the twelve effects are not implemented yet; the sample passes unchanged.
inline float ApplyVoiceFx(FxState& /*state*/, float x, const VoiceFxSet& /*fx*/) {
    return x;
}

} // namespace zuvio
