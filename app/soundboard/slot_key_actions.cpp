/*
 * Adapts key presses to the soundboard. Each override forwards to the slot operations, the slot
 * set or the engine, and returns without effect when the pointer it needs is null.
 */
#include "app/soundboard/slot_key_actions.h"

#include "app/audio/audio_engine.h"
#include "app/audio/slot_set.h"
#include "app/soundboard/slot_operations.h"

namespace zuvio {

bool SlotKeyActions::EngineUp() const {
    return operations_ != nullptr && slots_ != nullptr;
}

bool SlotKeyActions::HoldsSound(int slot) const {
    return slots_ != nullptr && IsSlotIndex(slot) && slots_->SlotAssignment(slot).HoldsSound();
}

void SlotKeyActions::PlayKey(int slot, bool markDirty) {
    if (!EngineUp() || !IsSlotIndex(slot)) return;
    // The panel is marked for reloading when the caller asks or when the press moves the
    // selection, so the details panel picks up the new slot.
    if (markDirty || operations_->selected != slot) operations_->panelDirty.store(true);
    operations_->selected = slot;
    operations_->trigger(slot);
}

void SlotKeyActions::StepVolume(float delta) {
    if (operations_ != nullptr) operations_->stepSelectedVolume(delta);
}

void SlotKeyActions::ToggleEffect(int row) {
    if (operations_ != nullptr) operations_->toggleSlotEffect(row);
}

void SlotKeyActions::ApplyAutoStop(bool on) {
    if (slots_ != nullptr) slots_->SetAutoStop(on);
}

void SlotKeyActions::ApplyHearMusic(bool on) {
    if (engine_ != nullptr) engine_->SetHearMusic(on);
}

void SlotKeyActions::StopAll() {
    if (slots_ != nullptr) slots_->StopAll(false);
}

} // namespace zuvio
