#pragma once
// What the user does to a key: select and play, swap, add, replace, remove, rename, trim,
// volume and effects. Drives the slot set, the source-link table and (through the slot
// set's save handler) the profile store. Pages call these; nothing here draws.
//
// Mutual exclusion notes:
// - selected, swapSource, renameBuffer, volumePercent: UI thread only.
// - pendingSelection and panelDirty: atomics; download workers set them, the UI thread
//   takes them over in TakePendingSelection at the start of a frame.
// The slot set's voice lock and the link table's lock are taken one after the other
// inside the calls, never together.

#include "app/audio/slot_set.h"
#include "app/profiles/source_url_table.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

namespace zuvio {

inline constexpr size_t kRenameBufferBytes = 256;

// Effect toggled by shortcut rows 0..11.
VoiceFx EffectOfShortcutRow(int row);

// The DJ decks take key presses while their page shows (implemented by DjDecks).
class TriggerRouter {
  public:
    virtual ~TriggerRouter() = default;
    // True when the decks took the press: their page shows.
    virtual bool TakeTrigger(int slot) = 0;
    // The 1.8 s after entering or leaving the DJ page, in which presses cut nothing.
    virtual bool InSwitchWindow() const = 0;
    // The active deck's slot while the DJ page shows, else -1.
    virtual int ShownDeckSlot() const = 0;
    // An effect shortcut row went to the active deck.
    virtual void RememberEffect(int row) = 0;
};

// What the soundboard page offers the operations (implemented by the program's session).
class SlotPagePort {
  public:
    virtual ~SlotPagePort() = default;
    // A click on an empty key: the add-sound modal for it.
    virtual void OpenAddSound(int slot) = 0;
    // The first-run dialog is up: empty keys open nothing.
    virtual bool FirstRunDialogOpen() const = 0;
};

class SlotOperations {
  public:
    // userAutoStop: the user's Auto switch, restored after a press in the DJ switch window.
    SlotOperations(SlotSet& slots, SourceUrlTable& urls, const bool& userAutoStop);

    // UI thread, at start-up: the DJ decks and the page (both outlive the operations' use).
    void SetTriggerRouter(TriggerRouter* router) { router_ = router; }
    void SetPagePort(SlotPagePort* page) { page_ = page; }
    bool Wired() const { return router_ != nullptr && page_ != nullptr; }
    // UI thread, start of a frame.
    void TakePendingSelection();

    void selectAndPlay(int slot);
    void trigger(int slot);
    // Always handled (true), even when nothing changes.
    bool stepSelectedVolume(float delta);
    void toggleSlotEffect(int row);
    void beginSwap(int slot);
    void completeSwap(int target);
    // A file chosen in a chooser or dropped on the key.
    // False with the reason when the import failed; the slot is then unchanged.
    bool replaceFileWith(int slot, const std::filesystem::path& path, std::string* error = nullptr);
    bool addFileFrom(int slot, const std::filesystem::path& path, std::string* error = nullptr);
    void removeFromKey(int slot);
    void rename(int slot, const std::string& text);
    // The slot the details panel shows (the active deck's on the DJ page, else the selected).
    void setTrim(int slot, float start, float end);
    // While the control moves (editEnded false) nothing is saved; once when it ends.
    void setVolumePercent(int slot, float percent, bool editEnded);
    void loadEditBuffers(int slot);

    int selected = 0;
    int swapSource = -1;
    std::atomic<int> pendingSelection{-1};
    std::atomic<bool> panelDirty{true};
    std::string renameBuffer; // at most kRenameBufferBytes - 1 bytes
    float volumePercent = 100.0f;

  private:
    SlotSet& slots_;
    SourceUrlTable& urls_;
    const bool& userAutoStop_;
    TriggerRouter* router_ = nullptr;
    SlotPagePort* page_ = nullptr;
};

} // namespace zuvio
