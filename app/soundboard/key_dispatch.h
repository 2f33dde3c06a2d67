#pragma once
// What a key press does: the shortcut table with its file and capture, the three soundboard
// switches, and dispatchKeyEvent, the one routine that turns a key event word into playing a
// slot, toggling an effect or a switch, stopping sound, stepping a volume, feeding the piano or
// the DJ decks, or recording a new binding. repeatHeldKeys repeats the held volume keys.
//
// The program's parts are reached through KeyActions (slots, engine) and KeyRouter (pages
// built elsewhere: piano, DJ, message modal, window state).
//
// Mutual exclusion notes: everything here is UI-thread state, except the capture index, an
// atomic because the editor and the dispatch both change it.

#include "app/soundboard/hotkeys_file.h"
#include "app/soundboard/shortcuts.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace zuvio {

// Which page shows this frame.
struct ShownPages {
    bool settings = false;
    bool piano = false;
    bool dj = false;

    bool PianoActive() const { return piano && !settings; }
};

// The three switches the user flips on the board, on the settings page and by shortcut. Not
// stored: every start begins with all three on.
struct SoundboardSwitches {
    bool autoStop = true;  // stop the previous sound when a new one starts
    bool hearMusic = true; // clips in the headphones too
    bool keyboard = true;  // keys play sounds
};

// What key presses do to the program (UI thread). The program's version drives the slot
// operations and the engine (slot_key_actions.h); tests record the calls.
class KeyActions {
  public:
    virtual ~KeyActions() = default;
    virtual bool EngineUp() const = 0;
    virtual bool HoldsSound(int slot) const = 0;
    // Selects the slot (markDirty: reload the panel even when it was selected) and triggers it.
    virtual void PlayKey(int slot, bool markDirty) = 0;
    virtual void StepVolume(float delta) = 0;
    virtual void ToggleEffect(int row) = 0;
    virtual void ApplyAutoStop(bool on) = 0; // the engine's stop-previous flag
    virtual void ApplyHearMusic(bool on) = 0;
    virtual void StopAll() = 0; // at once, no fade
};

// The pages and window state the dispatch routes keys to and asks about (implemented by the
// program's session; tests record the calls). UI thread.
class KeyRouter {
  public:
    virtual ~KeyRouter() = default;
    virtual ShownPages Pages() const = 0;
    virtual bool MainWindowFront() const = 0;
    virtual bool InterfaceUp() const = 0;
    virtual bool TextInputActive() const = 0; // a text field of the interface takes keys
    virtual bool PianoHasKey(uint8_t vk) const = 0;
    virtual void PianoKey(uint8_t vk, bool down) = 0;
    virtual void ResetPianoInput() = 0;
    // The DJ numeric-pad controller: offered presses (Keyboard on, no Ctrl, Alt or Win) and the
    // releases of numeric-pad 1 and 2; true when it took the key. Numeric-pad Enter comes as
    // 0xE8. The decks repeat their own held "+" and "-".
    virtual bool DjNumpadKey(uint8_t vk, bool down) = 0;
    virtual void RewindPlaying() = 0; // the "\" key
    // Not blocking: the text shows in the window's message modal.
    virtual void ShowMessage(const std::string& text) = 0;
    virtual uint64_t Now() const = 0; // milliseconds
};

inline constexpr uint64_t kRepeatFirstMs = 350;
inline constexpr uint64_t kRepeatNextMs = 85;

class Shortcuts {
  public:
    explicit Shortcuts(std::filesystem::path file = kHotkeysFile);

    // UI thread, before the first dispatch.
    void setActions(KeyActions* actions) { actions_ = actions; }
    // UI thread, before the first dispatch. Without a router (unit tests of the table) the
    // dispatch sees the soundboard in front and no piano or DJ.
    void setRouter(KeyRouter* router) { router_ = router; }
    bool Wired() const { return actions_ != nullptr && router_ != nullptr; }

    // [SECTION] Bindings and their file (UI thread)
    void loadHotkeys();
    bool saveHotkeys();
    // Defaults, stop enabled, saved; a capture ends.
    void restoreDefaultShortcuts();
    ShortcutBinding bindingFor(int action) const;
    ShortcutBinding bindingFor(ShortcutAction action) const {
        return bindingFor(static_cast<int>(action));
    }
    const ShortcutTable& table() const { return table_; }
    bool stopEnabled() const { return table_.stopEnabled; }
    void setStopEnabled(bool on); // saved
    // Unassigns the row (row 15 also disables the stop key), ends its capture, saves.
    void clearBinding(int action);

    // [SECTION] Capture (any thread reads; UI thread writes)
    void beginCapture(int action);
    void cancelCapture() { capture_.exchange(-1); }
    int captureIndex() const { return capture_.load(); }
    // Once per frame: a capture ends when the settings page is not showing, except a capture
    // of the stop key while a main page shows (it was started from the stop key's menu).
    void frameCaptureRule(const ShownPages& pages);

    // [SECTION] Keys (UI thread)
    void dispatchKeyEvent(uint32_t word);
    void repeatHeldKeys(uint64_t now);
    // The tick of the next repeat of a held key, 0 when no key repeats: a loop that waits for
    // input must wake by then.
    uint64_t nextRepeatAt() const;
    // The last key pressed (numeric-pad Enter as 0x0D); 0 before any.
    uint32_t lastKey() const { return lastKey_; }
    bool keyDown(uint8_t vk) const { return down_[vk] != 0; }

    // [SECTION] Switches (UI thread)
    void toggleAutoStop();
    void toggleHearMusic();
    void toggleKeyboard();
    SoundboardSwitches switches;

  private:
    uint64_t Now() const;
    ShownPages Pages() const;
    bool EngineUp() const { return actions_ != nullptr && actions_->EngineUp(); }
    bool Capture(uint8_t vk, bool ctrl, bool shift, bool alt);
    bool ModifiersHeld() const;

    std::filesystem::path file_;
    ShortcutTable table_ = DefaultShortcutTable();
    std::atomic<int> capture_{-1};
    uint32_t lastKey_ = 0;
    std::array<uint8_t, 256> down_{};
    std::array<uint64_t, 256> deadline_{};
    KeyActions* actions_ = nullptr;
    KeyRouter* router_ = nullptr;
};

} // namespace zuvio
