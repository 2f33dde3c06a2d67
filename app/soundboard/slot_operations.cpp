/*
 * Carries out the user's edits to keys on the slot set and the source-link table, keeping the
 * selected slot and the details panel's edit buffers in step. Presses go through trigger, which
 * lets the DJ router take them first. Effect toggles target the router's shown deck before the
 * selection. Workers post a selection and a dirty flag through atomics, and TakePendingSelection
 * applies them on the UI thread. A swap takes two calls: beginSwap records a source that holds
 * sound, and the next main-row press in selectAndPlay completes it.
 */
#include "app/soundboard/slot_operations.h"

#include "app/soundboard/key_layout.h"
#include "app/soundboard/text_shortening.h"

#include <algorithm>
#include <cmath>

namespace zuvio {

namespace {

// An effect level above this counts as on, so a toggle sets 0 when the level is above it and 1
// otherwise.
constexpr float kFxOn = 0.005f;

bool IsMainRowKey(int slot) {
    return slot >= 0 && slot < kNumpadFirst;
}

} // namespace

VoiceFx EffectOfShortcutRow(int row) {
    static constexpr VoiceFx kRows[] = {
        VoiceFx::Phone,     VoiceFx::Underwater, VoiceFx::Crush,   VoiceFx::Bass,
        VoiceFx::Megaphone, VoiceFx::Static,     VoiceFx::Robot,   VoiceFx::Distort,
        VoiceFx::Tremolo,   VoiceFx::Echo,       VoiceFx::Flanger, VoiceFx::Gate,
    };
    // Rows outside 0..11 clamp to the nearest end, e.g. -3 gives Phone and 20 gives Gate.
    return kRows[std::clamp(row, 0, 11)];
}

SlotOperations::SlotOperations(SlotSet& slots, SourceUrlTable& urls, const bool& userAutoStop)
    : slots_(slots), urls_(urls), userAutoStop_(userAutoStop) {}

void SlotOperations::TakePendingSelection() {
    // exchange(-1) reads and clears in one step, so a posted selection is applied once; -1 or any
    // other non-slot value leaves selected unchanged.
    const int p = pendingSelection.exchange(-1);
    if (IsSlotIndex(p)) selected = p;
    if (panelDirty.exchange(false)) loadEditBuffers(selected);
}

void SlotOperations::selectAndPlay(int slot) {
    if (!IsSlotIndex(slot)) return;
    // While a swap is pending, a main-row press completes it instead of playing; numpad presses
    // keep their normal behaviour.
    if (swapSource >= 0 && IsMainRowKey(slot)) {
        completeSwap(slot);
        return;
    }
    if (slots_.SlotAssignment(slot).HoldsSound()) {
        selected = slot;
        loadEditBuffers(slot);
        trigger(slot);
        return;
    }
    if (page_ && page_->FirstRunDialogOpen()) return;
    // An empty main-row key leaves the selection as it is; an empty numpad key becomes selected
    // before the add-sound modal opens.
    if (!IsMainRowKey(slot)) selected = slot;
    if (page_) page_->OpenAddSound(slot);
}

void SlotOperations::trigger(int slot) {
    if (!IsSlotIndex(slot)) return;
    if (router_ && router_->TakeTrigger(slot)) return;
    if (router_ && router_->InSwitchWindow()) {
        // In the switch window a press on a playing slot is ignored rather than toggling it off.
        // Auto-stop is restored to the user's switch afterwards, not to its earlier value.
        if (slots_.SlotAssignment(slot).state == SlotState::Playing) return;
        slots_.SetAutoStop(false); // nothing that plays is cut during the switch
        slots_.PlaySlotToggle(slot, false);
        slots_.SetAutoStop(userAutoStop_);
        return;
    }
    slots_.PlaySlotToggle(slot, false);
}

bool SlotOperations::stepSelectedVolume(float delta) {
    const SoundSlot s = slots_.SlotAssignment(selected);
    if (!s.HoldsSound()) return true;
    const float next = std::clamp(s.volume + delta, 0.0f, 5.0f);
    // A step that the clamp absorbs changes nothing, so nothing is saved and the panel is not
    // refreshed. For example, volume 5.0 plus 0.1 stays 5.0.
    if (std::fabs(next - s.volume) < 0.0001f) return true;
    slots_.SetSlotVolume(selected, next, true);
    volumePercent = next * 100.0f;
    panelDirty.store(true);
    return true;
}

void SlotOperations::toggleSlotEffect(int row) {
    if (row < 0 || row > 11) return;
    const int deck = router_ ? router_->ShownDeckSlot() : -1;
    const int target = deck >= 0 ? deck : selected;
    SoundSlot s = slots_.SlotAssignment(target);
    if (!s.HoldsSound()) return;
    float& level = s.fx[EffectOfShortcutRow(row)];
    // Works on a copy of the slot's levels, which SetFx writes back as a whole.
    level = level > kFxOn ? 0.0f : 1.0f;
    slots_.SetFx(target, s.fx, true);
    if (deck >= 0) router_->RememberEffect(row);
    panelDirty.store(true);
}

void SlotOperations::beginSwap(int slot) {
    if (IsSlotIndex(slot) && slots_.SlotAssignment(slot).HoldsSound()) swapSource = slot;
}

void SlotOperations::completeSwap(int target) {
    if (!IsSlotIndex(target)) return;
    const int source = swapSource;
    // With no valid source, or with the source itself as target, the call only clears the swap and
    // reselects.
    if (IsSlotIndex(source) && source != target) {
        slots_.SwapSlots(source, target, slotKeyCode(source), slotKeyCode(target));
        urls_.Swap(source, target); // after the slot set let go of its lock
    }
    selected = target;
    swapSource = -1;
    loadEditBuffers(target);
}

bool SlotOperations::replaceFileWith(int slot, const std::filesystem::path& path,
                                     std::string* error) {
    if (!IsSlotIndex(slot)) return false;
    // The link is cleared only on success, since a failed replace leaves the slot unchanged; the
    // buffers reload either way.
    const bool ok = slots_.ReplaceClip(slot, path, "", error);
    if (ok) urls_.Set(slot, "");
    loadEditBuffers(slot);
    return ok;
}

bool SlotOperations::addFileFrom(int slot, const std::filesystem::path& path, std::string* error) {
    if (!IsSlotIndex(slot)) return false;
    if (!slots_.ImportMediaIntoSlot(slot, path, slotKeyCode(slot), "", error)) return false;
    urls_.Set(slot, "");
    selected = slot;
    loadEditBuffers(slot);
    return true;
}

void SlotOperations::removeFromKey(int slot) {
    if (!IsSlotIndex(slot)) return;
    slots_.ClearSlot(slot, true);
    urls_.Set(slot, "");
    loadEditBuffers(slot);
}

void SlotOperations::rename(int slot, const std::string& text) {
    slots_.SetName(slot, Utf8Prefix(text, kRenameBufferBytes - 1));
}

void SlotOperations::setTrim(int slot, float start, float end) {
    if (!IsSlotIndex(slot)) return;
    const SoundSlot s = slots_.SlotAssignment(slot);
    const float len = s.length;
    start = std::clamp(start, 0.0f, len);
    end = std::clamp(end, 0.0f, len);
    if (start >= end) {
        // An empty or inverted range becomes 0.01 s wide. For example, with length 5, start 5 and
        // end 2, start becomes 4.99 and end becomes 5.0. With length 0, both become 0.
        start = std::min(start, std::max(len - 0.01f, 0.0f));
        end = std::min(len, start + 0.01f);
    }
    slots_.SetTrim(slot, start, end);
}

void SlotOperations::setVolumePercent(int slot, float percent, bool editEnded) {
    if (!IsSlotIndex(slot)) return;
    // Clamped to 0..300 percent and stored as a factor, e.g. 150 becomes 1.5.
    volumePercent = std::clamp(percent, 0.0f, 300.0f);
    slots_.SetSlotVolume(slot, volumePercent / 100.0f, editEnded);
}

void SlotOperations::loadEditBuffers(int slot) {
    if (!IsSlotIndex(slot)) return;
    const SoundSlot s = slots_.SlotAssignment(slot);
    // A longer name (from a file name or an older profile) is cut at a character boundary,
    // so saving the buffer back never stores half a character.
    renameBuffer = Utf8Prefix(s.name, kRenameBufferBytes - 1);
    volumePercent = s.volume * 100.0f;
}

} // namespace zuvio
