/*
 * Builds the keyboard chooser's rows, the chooser button's caption and the background-key status
 * texts from group lists and status values. It also applies a chosen row to BackgroundKeyboard.
 */
#include "app/soundboard/keyboard_chooser.h"

#include "app/soundboard/key_layout.h"

namespace zuvio {

std::vector<KeyboardChoice> KeyboardChoices(const std::vector<KeyboardGroup>& groups,
                                            int32_t selection) {
    std::vector<KeyboardChoice> rows;
    // With at most two groups no "first two" row is offered, so that selection highlights the
    // "all" row instead.
    const bool twoMode = groups.size() > 2;
    // With two keyboards or fewer "the first two" is every keyboard.
    rows.push_back({BackgroundKeyboard::kAllKeyboards, "Tất cả bàn phím", true,
                    selection == BackgroundKeyboard::kAllKeyboards ||
                        (selection == BackgroundKeyboard::kFirstTwoKeyboards && !twoMode)});
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const bool unnamed = groups[i].name.empty();
        // A group's value is its position in groups. An unnamed group gets a placeholder marked
        // for translation; a real name is shown as is.
        rows.push_back({static_cast<int32_t>(i), unnamed ? "Bàn phím" : groups[i].name, unnamed,
                        selection == static_cast<int32_t>(i)});
    }
    if (twoMode)
        rows.push_back({BackgroundKeyboard::kFirstTwoKeyboards, "Hai bàn phím đầu", true,
                        selection == BackgroundKeyboard::kFirstTwoKeyboards});
    return rows;
}

void ChooseKeyboard(BackgroundKeyboard& keyboard, int32_t value) {
    keyboard.cancelLearn();
    keyboard.setSelection(value);
}

std::string KeyboardButtonCaption(const std::vector<KeyboardGroup>& groups, int32_t selection) {
    if (selection < 0 || static_cast<std::size_t>(selection) >= groups.size()) return {};
    std::string name = groups[static_cast<std::size_t>(selection)].name;
    // Counted in characters, not bytes: names may be UTF-8.
    std::size_t chars = 0, cut = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // UTF-8 continuation bytes (10xxxxxx) are skipped, so only lead bytes count. cut records
        // the byte offset where the sixteenth character starts.
        if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;
        if (chars == 15) cut = i;
        ++chars;
    }
    // A 20-character name becomes its first 15 characters plus "..", 17 in all; a name of exactly
    // 17 stays whole.
    if (chars > 17) name = name.substr(0, cut) + "..";
    return name;
}

const char* BackgroundKeysPillText(const BackgroundKeysStatus& status) {
    return status.ready ? "Bàn phím nền sẵn sàng" : "Bàn phím nền chưa sẵn sàng";
}

std::string BackgroundKeysLine(const BackgroundKeysStatus& status, uint32_t lastKey,
                               const std::string& fallbackWord) {
    // The source shows only when ready and non-empty, otherwise the caller's word. With lastKey
    // 0x51 this gives "evdev · Q".
    std::string line = status.ready && !status.source.empty() ? status.source : fallbackWord;
    line += " · ";
    line += lastKey != 0 ? keyDisplayName(lastKey) : "—";
    return line;
}

} // namespace zuvio
