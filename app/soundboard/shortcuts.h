#pragma once
// The sixteen bindable actions, their stored names and default bindings, and the table the
// user edits. The hotkeys file (hotkeys_file.h) stores the table; key_dispatch.h uses it.

#include "app/soundboard/key_layout.h"

#include <array>
#include <cstdint>
#include <string>

namespace zuvio {

// Rows 0..11 toggle a voice effect of the target slot, 12..14 the three switches, 15 stops
// all sound.
enum class ShortcutAction : int {
    Phone = 0,
    Deep,
    EightBit,
    Bass,
    Radio,
    Noisy,
    Robot,
    Distort,
    Tremolo,
    Echo,
    Flanger,
    Gate,
    AutoStop,
    HearMusic,
    Keyboard,
    StopSound,
};

inline constexpr int kShortcutActionCount = 16;
inline constexpr int kEffectShortcutRows = 12;

// The name written in messages and shown through the translation table ("Phone", ...,
// "Dừng âm thanh"); "" outside 0..15.
const char* ShortcutActionName(int action);

struct ShortcutTable {
    std::array<ShortcutBinding, kShortcutActionCount> bindings{};
    bool stopEnabled = true; // gates action 15
};

// Ctrl+1 .. Ctrl+0, Ctrl+[, Ctrl+], Ctrl+Shift+F10/F11/F12, Enter; stop enabled.
ShortcutTable DefaultShortcutTable();

// Same key and the same three modifiers; a binding with key 0 never matches.
bool SameBinding(const ShortcutBinding& a, const ShortcutBinding& b);

// The first action other than `except` bound to exactly `binding`; -1 when none.
int FindBindingOwner(const ShortcutTable& table, const ShortcutBinding& binding, int except);

// The conflict message of a capture (Vietnamese in both languages).
std::string ShortcutConflictMessage(int owner);

} // namespace zuvio
