/*
 * Hooks the slot operations to the decks by reference, so every call reads the decks' current
 * state. The clock is moved into the switch-window hook and read on each call.
 */
#include "app/dj/dj_hooks.h"

namespace zuvio {

void FillDjHooks(SlotOperationHooks& hooks, DjDecks& decks, std::function<uint64_t()> clock) {
    hooks.djTrigger = [&decks](int slot) {
        if (!decks.Shown()) return false;
        decks.deckTrigger(slot, -1);
        return true;
    };
    hooks.djActiveDeckSlot = [&decks] { return decks.activeDeckSlotIfShown(); };
    hooks.djRememberEffect = [&decks](int row) { decks.rememberEffect(row); };
    hooks.inDjSwitchWindow = [&decks, clock = std::move(clock)] {
        return decks.inSwitchWindow(clock());
    };
}

} // namespace zuvio
