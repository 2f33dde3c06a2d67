/*
 * Holds the action names, the default key table and the lookups that detect when a newly captured
 * key already belongs to another action. FindBindingOwner scans every row with SameBinding, and
 * ShortcutConflictMessage turns the owner it finds into the text shown after a capture.
 */
#include "app/soundboard/shortcuts.h"

namespace zuvio {

namespace {

// Indexed by the ShortcutAction value, so the order of the names must follow the enum's order.
constexpr const char* kNames[kShortcutActionCount] = {
    "Phone",
    "Deep",
    "8-Bit",
    "Bass",
    "Radio",
    "Noisy",
    "Robot",
    "Distort",
    "Tremolo",
    "Echo",
    "Flanger",
    "Gate",
    "Auto (tự ngắt âm cũ)",
    "Hear Music (nghe nhạc)",
    "Keyboard (dùng bàn phím)",
    "Dừng âm thanh",
};

// Aggregate-initialised in member order: Ctrl sets only the Ctrl flag, CtrlShift sets Ctrl and
// Shift.
constexpr ShortcutBinding Ctrl(uint32_t vk) {
    return {vk, true, false, false};
}
constexpr ShortcutBinding CtrlShift(uint32_t vk) {
    return {vk, true, true, false};
}

} // namespace

const char* ShortcutActionName(int action) {
    return action >= 0 && action < kShortcutActionCount ? kNames[action] : "";
}

ShortcutTable DefaultShortcutTable() {
    ShortcutTable t;
    // Rows 0..8 take consecutive digit keys, e.g. row 4 gets 0x31 + 4 = 0x35.
    for (int row = 0; row < 9; ++row)
        t.bindings[row] = Ctrl(0x31 + static_cast<uint32_t>(row)); // Ctrl+1 .. Ctrl+9
    t.bindings[9] = Ctrl(0x30);
    t.bindings[10] = Ctrl(0xDB);
    t.bindings[11] = Ctrl(0xDD);
    t.bindings[12] = CtrlShift(0x79);
    t.bindings[13] = CtrlShift(0x7A);
    t.bindings[14] = CtrlShift(0x7B);
    t.bindings[15] = {0x0D, false, false, false};
    t.stopEnabled = true;
    return t;
}

bool SameBinding(const ShortcutBinding& a, const ShortcutBinding& b) {
    // Testing for key 0 means an unbound row never matches, not even another unbound row, so empty
    // rows are never reported as owners.
    return a.vk != 0 && a.vk == b.vk && a.ctrl == b.ctrl && a.shift == b.shift && a.alt == b.alt;
}

// `except` lets the row being edited skip itself, so capturing its own key again is not a
// conflict.
int FindBindingOwner(const ShortcutTable& table, const ShortcutBinding& binding, int except) {
    for (int i = 0; i < kShortcutActionCount; ++i)
        if (i != except && SameBinding(table.bindings[i], binding)) return i;
    return -1;
}

std::string ShortcutConflictMessage(int owner) {
    return std::string("Phím này đã gán cho ") + ShortcutActionName(owner) +
           ". Hãy chọn phím khác.";
}

} // namespace zuvio
