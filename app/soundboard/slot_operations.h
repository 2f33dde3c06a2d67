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
#include <functional>
#include <optional>
#include <string>

namespace zuvio {

inline constexpr size_t kRenameBufferBytes = 256;

// Effect toggled by shortcut rows 0..11.
VoiceFx EffectOfShortcutRow(int row);

// What the operations need from the pages and other areas; unset hooks do nothing.
struct SlotOperationHooks {
    std::function<void(int slot)> openAddSound;                     // the add-sound modal
    std::function<std::optional<std::filesystem::path>()> pickFile; // open-file dialog
    std::function<bool()> firstRunDialogOpen;
    std::function<bool()> inDjSwitchWindow;  // the 1.8 s after entering or leaving DJ
    std::function<bool(int slot)> djTrigger; // true when the DJ decks took the press
    std::function<int()> djActiveDeckSlot;   // -1 unless the DJ page shows
    std::function<void(int row)> djRememberEffect;
    std::function<bool()> userAutoStop;
};

class SlotOperations {
  public:
    SlotOperations(SlotSet& slots, SourceUrlTable& urls, SlotOperationHooks hooks = {});

    // UI thread: the pages install their hooks once they exist (after the operations).
    void SetHooks(SlotOperationHooks hooks) { hooks_ = std::move(hooks); }
    SlotOperationHooks& Hooks() { return hooks_; }
    // UI thread, start of a frame.
    void TakePendingSelection();

    void selectAndPlay(int slot);
    void trigger(int slot);
    // Always handled (true), even when nothing changes.
    bool stepSelectedVolume(float delta);
    void toggleSlotEffect(int row);
    void beginSwap(int slot);
    void completeSwap(int target);
    // Through hooks.pickFile (a dialog that answers at once).
    void replaceFile(int slot);
    void addFile(int slot);
    // The same with a path chosen elsewhere (a chooser that answers later, a dropped file).
    // False with the reason when the import failed; the slot is then unchanged.
    bool replaceFileWith(int slot, const std::filesystem::path& path, std::string* error = nullptr);
    bool addFileFrom(int slot, const std::filesystem::path& path, std::string* error = nullptr);
    void removeFromKey(int slot);
    void rename(int slot, const std::string& text);
    void setTrim(float start, float end); // the selected slot
    // While the control moves (editEnded false) nothing is saved; once when it ends.
    void setVolumePercent(float percent, bool editEnded);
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
    SlotOperationHooks hooks_;
};

} // namespace zuvio
