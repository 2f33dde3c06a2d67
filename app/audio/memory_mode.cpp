// The memory-mode selector's decisions (see memory_mode.h).

#include "app/audio/memory_mode.h"

#include "app/audio/slot_set.h"

namespace zuvio {

namespace {

// Indexed by the MemoryMode value, so Normal must stay first and MemorySaver second.
constexpr MemoryModeHalf kHalves[] = {
    {"##normal", "Normal", "Preload tracks for immediate playback."},
    {"##saver", "Memory saver", "Load the rest of long tracks during playback."},
};

} // namespace

MemoryMode ActiveMemoryMode(bool memorySaver) {
    return memorySaver ? MemoryMode::MemorySaver : MemoryMode::Normal;
}

const MemoryModeHalf& MemoryModeHalfOf(MemoryMode mode) {
    return kHalves[static_cast<int>(mode)];
}

std::optional<bool> MemoryModeClick(bool memorySaverNow, MemoryMode clicked) {
    // When the clicked half is the active one this gives nullopt; otherwise the result is true
    // only for the saver half.
    if (ActiveMemoryMode(memorySaverNow) == clicked) return std::nullopt;
    return clicked == MemoryMode::MemorySaver;
}

std::optional<bool> ClickMemoryMode(SlotSet& slots, MemoryMode clicked) {
    // The current value comes from the slot set itself, so a click is applied only when it changes
    // that value.
    const std::optional<bool> next = MemoryModeClick(slots.MemorySaver(), clicked);
    if (next) slots.SetMemorySaver(*next);
    return next;
}

} // namespace zuvio
