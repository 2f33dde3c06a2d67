#pragma once
// The keyboard chooser's rows and the "In-game shortcuts" status, as data: the pages turn
// the texts (Vietnamese keys of the translation table) into words and draw them.
//
// KeyInput bundles what pages need of key input; the program owns it (UI thread).

#include "app/soundboard/background_keyboard.h"
#include "app/soundboard/key_dispatch.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zuvio {

struct KeyboardChoice {
    int32_t value = BackgroundKeyboard::kAllKeyboards; // what setSelection receives
    std::string text; // a group's name, or a text for TranslateText when translate
    bool translate = false;
    bool highlighted = false; // the current selection
};

// "All keyboards", one row per group ("Keyboard" when it has no name), and "First two
// keyboards" when more than two exist.
std::vector<KeyboardChoice> KeyboardChoices(const std::vector<KeyboardGroup>& groups,
                                            int32_t selection);
// A row was clicked: learning ends and the selection changes (the keyboard thread then
// releases every key it held).
void ChooseKeyboard(BackgroundKeyboard& keyboard, int32_t value);
// The selected group's name, cut to 15 characters and ".." when longer than 17; "" when the
// selection names no group.
std::string KeyboardButtonCaption(const std::vector<KeyboardGroup>& groups, int32_t selection);

// How background keys run.
struct BackgroundKeysStatus {
    bool ready = false; // a backend opened and its thread runs
    std::string source; // "XInput2" or "evdev"; empty when none
    // Keyboards exist under /dev/input but this user may not read them.
    bool inputGroupHint = false;
};

// The card's texts, untranslated.
const char* BackgroundKeysPillText(const BackgroundKeysStatus& status);
// "XInput2 · Q": the source (or "Chế độ dự phòng") and the last key's name (or "—").
std::string BackgroundKeysLine(const BackgroundKeysStatus& status, uint32_t lastKey,
                               const std::string& fallbackWord);
inline constexpr const char* kInputGroupHint =
    "Để nhận phím khi đang chơi game, hãy thêm tài khoản vào nhóm input (sudo usermod -aG "
    "input $USER) rồi đăng nhập lại.";

struct KeyInput {
    Shortcuts shortcuts;
    BackgroundKeyboard* keyboard = nullptr; // null when no backend could run
    BackgroundKeysStatus status;
};

} // namespace zuvio
