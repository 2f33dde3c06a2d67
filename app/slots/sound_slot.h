#pragma once
// The assignment half of one key's slot: what the user put on the key. The playback half
// (decoded clip, playheads, fades) belongs to the audio engine's slot set, the key table to
// the soundboard; both build on this record, so neither includes the other.

#include "app/slots/voice_fx_set.h"

#include <cstdint>
#include <string>

namespace zuvio {

inline constexpr int kSlotCount = 99; // one per key position; index = position

// Any other index is ignored by every slot operation.
constexpr bool IsSlotIndex(int index) {
    return index >= 0 && index < kSlotCount;
}

enum class SlotState : int32_t { Empty = 0, Ready = 1, Playing = 2 };

struct SoundSlot {
    std::string name;    // shown on the key
    std::string file;    // clip file, relative to the profile folder
    float volume = 1.0f; // 1.0 = 100 %, kept within 0..5
    uint32_t hotkey = 0; // stored key code; lookups go through the key table
    SlotState state = SlotState::Empty;
    float startTime = 0.0f; // trim, seconds; endTime 0 = to the clip's end
    float endTime = 0.0f;
    float length = 0.0f; // decoded duration, seconds; 0 until known
    VoiceFxSet fx;

    bool HoldsSound() const { return state != SlotState::Empty; }
};

} // namespace zuvio
