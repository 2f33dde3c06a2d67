// Index:
// [SECTION] Bindings and their file
// [SECTION] Capture
// [SECTION] Key events
// [SECTION] Held keys
// [SECTION] Switches

#include "app/soundboard/key_dispatch.h"

#include "app/soundboard/key_event_word.h"
#include "app/soundboard/key_layout.h"
#include "foundation/uptime.h"

namespace zuvio {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kEnter = 0x0D;
constexpr uint8_t kBackslash = 0xDC;
constexpr uint8_t kMinus = 0xBD, kEqual = 0xBB;
constexpr uint8_t kNumpadPlus = 0x6B, kNumpadMinus = 0x6D;
constexpr uint8_t kNumpad1 = 0x61, kNumpad2 = 0x62;
constexpr int kNumpadLast = 88;    // 73..88 numeric pad, 89..98 navigation
constexpr int kMainSoundKeys = 64; // positions 0..63 play by key

bool IsModifierKey(uint8_t vk) {
    return (vk >= 0x10 && vk <= 0x12) || vk == 0x5B || vk == 0x5C || (vk >= 0xA0 && vk <= 0xA5);
}

// Bindings are stored with the main-row digits, so numeric-pad digits match them too.
uint32_t FoldNumpadDigit(uint8_t vk) {
    return vk >= 0x60 && vk <= 0x69 ? vk - 0x30u : vk;
}

} // namespace

Shortcuts::Shortcuts(std::filesystem::path file) : file_(std::move(file)) {}

uint64_t Shortcuts::Now() const {
    return router_ ? router_->Now() : UptimeMs();
}

ShownPages Shortcuts::Pages() const {
    return router_ ? router_->Pages() : ShownPages{};
}

// [SECTION] Bindings and their file

void Shortcuts::loadHotkeys() {
    table_ = LoadHotkeysFile(file_);
}

// A failed write keeps the table in memory; the next change tries again.
bool Shortcuts::saveHotkeys() {
    return SaveHotkeysFile(table_, file_);
}

void Shortcuts::restoreDefaultShortcuts() {
    table_ = DefaultShortcutTable();
    saveHotkeys();
    cancelCapture();
}

ShortcutBinding Shortcuts::bindingFor(int action) const {
    if (action < 0 || action >= kShortcutActionCount) return {};
    return table_.bindings[static_cast<std::size_t>(action)];
}

void Shortcuts::setStopEnabled(bool on) {
    if (table_.stopEnabled == on) return;
    table_.stopEnabled = on;
    saveHotkeys();
}

void Shortcuts::clearBinding(int action) {
    if (action < 0 || action >= kShortcutActionCount) return;
    table_.bindings[static_cast<std::size_t>(action)] = {};
    if (action == static_cast<int>(ShortcutAction::StopSound)) table_.stopEnabled = false;
    int expected = action;
    capture_.compare_exchange_strong(expected, -1);
    saveHotkeys();
}

// [SECTION] Capture

void Shortcuts::beginCapture(int action) {
    if (action >= 0 && action < kShortcutActionCount) capture_.exchange(action);
}

void Shortcuts::frameCaptureRule(const ShownPages& pages) {
    if (pages.settings) return;
    const int c = capture_.load();
    if (c >= 0 && c != static_cast<int>(ShortcutAction::StopSound)) cancelCapture();
}

// A press while a capture runs and the window is in front. True when the press was used.
bool Shortcuts::Capture(uint8_t vk, bool ctrl, bool shift, bool alt) {
    const int c = capture_.load();
    if (c < 0 || c >= kShortcutActionCount) return false;
    if (IsModifierKey(vk)) return true; // waits for the key that goes with it
    if (vk == kEsc) {
        cancelCapture();
        return true;
    }
    const ShortcutBinding binding{FoldNumpadDigit(vk), ctrl, shift, alt};
    const int owner = FindBindingOwner(table_, binding, c);
    capture_.exchange(-1);
    if (owner >= 0) {
        if (router_) router_->ShowMessage(ShortcutConflictMessage(owner));
        return true;
    }
    table_.bindings[static_cast<std::size_t>(c)] = binding;
    if (c == static_cast<int>(ShortcutAction::StopSound)) table_.stopEnabled = true;
    saveHotkeys();
    return true;
}

// [SECTION] Key events

// UI thread
void Shortcuts::dispatchKeyEvent(uint32_t word) {
    const KeyEvent e = UnpackKeyEvent(word);
    uint8_t vk = e.vk;
    const bool mods = e.ctrl || e.shift || e.alt || e.win;
    const bool modifierKey = IsModifierKey(vk);

    if (vk == kIgnoredKey) return;
    if (!e.down) deadline_[vk] = 0;
    const bool front = router_ ? router_->MainWindowFront() : e.front;
    const bool textInput = router_ && router_->TextInputActive();
    const ShownPages pages = Pages();
    const uint64_t now = Now();

    // The piano plays the keys of its map while its page shows.
    if (pages.PianoActive() && EngineUp() &&
        (!e.down || (switches.keyboard && captureIndex() < 0)) && !modifierKey && router_ &&
        router_->PianoHasKey(vk)) {
        if (e.down && (e.ctrl || e.alt || e.win || (front && textInput))) return;
        router_->PianoKey(vk, e.down);
        down_[vk] = e.down ? 1 : 0;
        return;
    }

    if (!e.down) {
        down_[vk] = 0;
        deadline_[vk] = 0;
        if ((vk == kNumpad1 || vk == kNumpad2) && router_) router_->DjNumpadKey(vk, false);
        return;
    }
    if (down_[vk] != 0) return; // auto-repeat
    down_[vk] = 1;
    const uint8_t padVk = vk; // the DJ pads tell numeric-pad Enter from Enter
    if (vk == kNumpadEnterKey) vk = kEnter;
    lastKey_ = vk;

    if (captureIndex() >= 0) {
        if (!front)
            cancelCapture(); // a key typed into a game is not meant as a new shortcut
        else if (Capture(vk, e.ctrl, e.shift, e.alt))
            return;
    }

    if ((router_ && !router_->InterfaceUp()) || (front && textInput)) return;

    if (switches.keyboard && !e.alt && !e.win && !e.ctrl) {
        // The decks repeat their own held pads: no timer here wakes the loop for them.
        if (router_ && router_->DjNumpadKey(padVk, true)) return;
        if (!pages.PianoActive() && vk == kBackslash && !mods) {
            if (router_) router_->RewindPlaying();
            return;
        }
    }

    const ShortcutBinding pressed{FoldNumpadDigit(vk), e.ctrl, e.shift, e.alt};
    auto matches = [&](ShortcutAction a) {
        return SameBinding(table_.bindings[static_cast<std::size_t>(a)], pressed);
    };

    if (pages.PianoActive()) {
        if (!e.win && matches(ShortcutAction::Keyboard)) {
            toggleKeyboard();
            if (!switches.keyboard && EngineUp() && router_) router_->ResetPianoInput();
            return;
        }
        if (mods || vk < 0x70 || vk > 0x7B) return; // the piano owns every other key
    }

    if (switches.keyboard && EngineUp() && !e.ctrl && !e.alt) {
        if (e.win) return;
        for (int pos = kNumpadFirst; pos < kSlotCount; ++pos) {
            if (KeyLayout[static_cast<std::size_t>(pos)].vk != vk) continue;
            if (actions_->HoldsSound(pos)) {
                actions_->PlayKey(pos, true);
                return;
            }
            if (pos <= kNumpadLast) return;
            break;
        }
    }

    if (!modifierKey) {
        if (matches(ShortcutAction::AutoStop)) {
            toggleAutoStop();
            return;
        }
        if (matches(ShortcutAction::HearMusic)) {
            toggleHearMusic();
            return;
        }
        if (matches(ShortcutAction::Keyboard)) {
            toggleKeyboard();
            return;
        }
        if (matches(ShortcutAction::StopSound) && table_.stopEnabled && switches.keyboard) {
            if (actions_) actions_->StopAll();
            return;
        }
        if (switches.keyboard && !e.win) {
            for (int row = 0; row < kEffectShortcutRows; ++row) {
                if (!SameBinding(table_.bindings[static_cast<std::size_t>(row)], pressed)) continue;
                if (actions_) actions_->ToggleEffect(row);
                return;
            }
        }
    }

    if (mods) return;
    if (vk == kMinus || vk == kEqual) {
        if (actions_) actions_->StepVolume(vk == kMinus ? -0.1f : 0.1f);
        deadline_[vk] = now + kRepeatFirstMs;
        return;
    }
    if (!switches.keyboard || !EngineUp()) return;
    for (int pos = 0; pos < kMainSoundKeys; ++pos) {
        if (KeyLayout[static_cast<std::size_t>(pos)].vk != vk) continue;
        if (actions_->HoldsSound(pos)) actions_->PlayKey(pos, false);
        return;
    }
}

// [SECTION] Held keys

bool Shortcuts::ModifiersHeld() const {
    for (uint8_t vk : {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0x5B, 0x5C})
        if (down_[vk] != 0) return true;
    return false;
}

// UI thread, once per frame: a held "-" steps on the press, again after 350 ms, then every
// 85 ms.
void Shortcuts::repeatHeldKeys(uint64_t now) {
    for (uint8_t vk : {kMinus, kEqual}) {
        if (down_[vk] == 0 || deadline_[vk] == 0 || now < deadline_[vk]) continue;
        if (!Pages().settings && !ModifiersHeld() && actions_)
            actions_->StepVolume(vk == kMinus ? -0.1f : 0.1f);
        deadline_[vk] = now + kRepeatNextMs;
    }
}

uint64_t Shortcuts::nextRepeatAt() const {
    uint64_t next = 0;
    for (uint8_t vk : {kMinus, kEqual}) {
        if (down_[vk] == 0 || deadline_[vk] == 0) continue;
        if (next == 0 || deadline_[vk] < next) next = deadline_[vk];
    }
    return next;
}

// [SECTION] Switches

void Shortcuts::toggleAutoStop() {
    switches.autoStop = !switches.autoStop;
    // The DJ page keeps the engine's flag off while it shows and restores it when it closes.
    if (!Pages().dj && actions_) actions_->ApplyAutoStop(switches.autoStop);
}

void Shortcuts::toggleHearMusic() {
    switches.hearMusic = !switches.hearMusic;
    if (actions_) actions_->ApplyHearMusic(switches.hearMusic);
}

void Shortcuts::toggleKeyboard() {
    switches.keyboard = !switches.keyboard;
}

} // namespace zuvio
