#pragma once
// The slot operations' DJ hooks, answered by the decks. The program calls this once after
// making both; the decks must outlive the slot operations.

#include "app/dj/dj_decks.h"
#include "app/soundboard/slot_operations.h"

#include <cstdint>
#include <functional>

namespace zuvio {

// clock: the uptime tick (ms); tests pass their own.
void FillDjHooks(SlotOperationHooks& hooks, DjDecks& decks, std::function<uint64_t()> clock);

} // namespace zuvio
