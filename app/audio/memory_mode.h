#pragma once
// The logic behind the settings page's memory-mode selector: which half is active, what a
// click on a half does, and the texts of each half (English; the page translates them).
// Drawing stays with the page.

#include <optional>

namespace zuvio {

class SlotSet;

enum class MemoryMode { Normal = 0, MemorySaver = 1 };

struct MemoryModeHalf {
    const char* id;      // "##normal", "##saver"
    const char* label;   // caption, through TranslateText
    const char* tooltip; // hover text, through TranslateText
};

MemoryMode ActiveMemoryMode(bool memorySaver);
const MemoryModeHalf& MemoryModeHalfOf(MemoryMode mode);

// The memory-saver value a left click on `clicked` asks for; nullopt when that half is
// already active (a click there does nothing).
std::optional<bool> MemoryModeClick(bool memorySaverNow, MemoryMode clicked);

// UI thread: applies a click to the slot set. Returns the new value when it changed, so the
// caller writes it to "memes_data/ram_mode.txt"; nullopt when nothing changed.
std::optional<bool> ClickMemoryMode(SlotSet& slots, MemoryMode clicked);

} // namespace zuvio
