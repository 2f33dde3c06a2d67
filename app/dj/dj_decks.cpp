// Decks, mixer, transport and effects of the DJ page. The numeric-pad controller is in
// dj_numpad.cpp, the two files in dj_files.cpp.
//
// Index
// [SECTION] Names and the crossfader law
// [SECTION] Page switching
// [SECTION] Decks
// [SECTION] Transport
// [SECTION] Effects

#include "app/dj/dj_decks.h"

#include "app/soundboard/slot_operations.h"
#include "foundation/uptime.h"

#include <algorithm>
#include <cmath>

namespace zuvio {

// [SECTION] Names and the crossfader law

const char* DjEffectRowName(int row) {
    static constexpr const char* kNames[kDjEffectRows] = {"Phone",   "Deep",  "8-Bit",   "Bass",
                                                          "Radio",   "Noisy", "Robot",   "Distort",
                                                          "Tremolo", "Echo",  "Flanger", "Gate"};
    return kNames[std::clamp(row, 0, kDjEffectRows - 1)];
}

float CrossfadeLevelA(float x) {
    return std::min(1.0f, 2.0f * (1.0f - x));
}

float CrossfadeLevelB(float x) {
    return std::min(1.0f, 2.0f * x);
}

DjDecks::DjDecks(SlotSet& slots, std::filesystem::path dataFolder, const bool* userAutoStop)
    : slots_(slots), dataFolder_(std::move(dataFolder)), userAutoStop_(userAutoStop),
      clock_(&UptimeMs) {}

// UI thread
bool DjDecks::TakeTrigger(int slot) {
    if (!shown_) return false;
    deckTrigger(slot, -1);
    return true;
}

// [SECTION] Page switching

// UI thread
void DjDecks::enterDjPage(uint64_t now) {
    clearPadHolds();
    switchDeadline_ = slots_.AnyVoicePlaying() ? now + kDjSwitchWindowMs : 0;
    slots_.SetDjMode(true);
    slots_.SetAutoStop(false);
    activeDeck_ = kDeckA;
    const int p = mostRecentSlot();
    if (p >= 0 && p == deckSlot_[kDeckB])
        swapDecks();
    else if (p >= 0 && p != deckSlot_[kDeckA])
        deckSlot_[kDeckA] = p;
    shown_ = true;
    applyDeckGains();
}

// UI thread
void DjDecks::leaveDjPage(uint64_t now, bool switchWindow) {
    clearPadHolds();
    switchDeadline_ = switchWindow && slots_.AnyVoicePlaying() ? now + kDjSwitchWindowMs : 0;
    slots_.SetDjMode(false);
    slots_.SetAutoStop(userAutoStop_ ? *userAutoStop_ : true);
    for (int slot : deckSlot_)
        slots_.SetDeckGain(slot, 1.0f);
    shown_ = false;
}

// UI thread
void DjDecks::closeForSignOut() {
    if (!shown_) return;
    clearPadHolds();
    slots_.SetDjMode(false);
    for (int slot : deckSlot_) {
        slots_.StopSlot(slot);
        slots_.SetDeckGain(slot, 1.0f);
    }
    slots_.SetAutoStop(userAutoStop_ ? *userAutoStop_ : true);
    switchDeadline_ = 0;
    shown_ = false;
}

// UI thread
void DjDecks::profileSwitched() {
    if (shown_) applyDeckGains();
}

int DjDecks::mostRecentSlot() const {
    return slots_.MostRecentSlot();
}

// [SECTION] Decks

void DjDecks::swapDecks() {
    std::swap(deckSlot_[kDeckA], deckSlot_[kDeckB]);
}

// UI thread
void DjDecks::applyDeckGains() {
    const float x = std::isfinite(crossfader) ? std::clamp(crossfader, 0.0f, 1.0f) : 0.5f;
    slots_.SetDeckGain(deckSlot_[kDeckA], gain[kDeckA] * CrossfadeLevelA(x));
    slots_.SetDeckGain(deckSlot_[kDeckB], gain[kDeckB] * CrossfadeLevelB(x));
}

// UI thread
void DjDecks::assignDeck(int deck, int slot) {
    deck &= 1;
    if (!IsSlotIndex(slot) || deckSlot_[deck] == slot) return;
    if (deckSlot_[1 - deck] == slot) {
        swapDecks();
    } else {
        const int old = deckSlot_[deck];
        slots_.StopSlot(old);
        slots_.SetDeckGain(old, 1.0f);
        deckSlot_[deck] = slot;
    }
    applyDeckGains();
}

// UI thread
void DjDecks::deckTrigger(int slot, int deck) {
    if (!IsSlotIndex(slot)) return;
    const int d = deck < 0 ? activeDeck_ : (deck & 1);
    if (deck < 0 && slot == deckSlot_[1 - d] && deckSlot_[d] != slot) {
        // A key of the other deck's track: the two decks change places and it plays here.
        slots_.StopSlot(deckSlot_[kDeckA]);
        slots_.StopSlot(deckSlot_[kDeckB]);
        swapDecks();
        applyDeckGains();
        slots_.SetAutoStop(false);
        slots_.PlaySlot(slot);
        return;
    }
    assignDeck(d, slot);
    slots_.SetAutoStop(false);
    slots_.PlaySlotToggle(slot, brakeEffect);
}

// UI thread
void DjDecks::rewindPlaying() {
    const int target = shown_ ? ActiveDeckSlot() : mostRecentSlot();
    if (target >= 0) slots_.SeekSlot(target, -double(rewindSeconds), true);
}

// [SECTION] Transport

// UI thread: the deck's Play / Pause button.
void DjDecks::playPause(int deck) {
    const int slot = DeckSlot(deck);
    const SlotQuery q = slots_.QuerySlot(slot, false);
    if (!q.hasClip) return;
    if (q.playing)
        slots_.PauseSlot(slot, brakeEffect);
    else if (q.paused)
        slots_.ResumeSlot(slot);
    else
        deckTrigger(slot, deck & 1);
}

// UI thread: "Restart" and the platter.
void DjDecks::restart(int deck) {
    const int slot = DeckSlot(deck);
    if (slots_.QuerySlot(slot, false).hasClip) slots_.RewindSlot(slot, rewindEffect);
}

// UI thread: "Loop 4 s" / "Disable loop".
void DjDecks::toggleLoop(int deck) {
    const int slot = DeckSlot(deck);
    const SlotQuery q = slots_.QuerySlot(slot, false);
    if (!q.hasClip) return;
    const double end = std::min(q.positionSeconds + kDjLoopSeconds, q.durationSeconds);
    slots_.SetLoop(slot, !q.loopOn, q.positionSeconds, end);
}

// UI thread
void DjDecks::seek(int deck, double seconds) {
    const int slot = DeckSlot(deck);
    if (slots_.QuerySlot(slot, false).hasClip) slots_.SeekSlot(slot, seconds, false);
}

// UI thread
void DjDecks::setRewindInterval(long long seconds) {
    rewindSeconds = ClampRewindInterval(seconds);
    saveRewindInterval();
}

// [SECTION] Effects

void DjDecks::SelectRow(int deck, int row) {
    selectedRow_[deck & 1].store(std::clamp(row, 0, kDjEffectRows - 1));
}

float DjDecks::EffectLevel(int deck, int row) const {
    return slots_.SlotAssignment(DeckSlot(deck)).fx[EffectOfShortcutRow(row)];
}

// UI thread. save false while a slider moves; the page saves once when the edit ends.
void DjDecks::setEffectLevel(int deck, int row, float level, bool save) {
    const int slot = DeckSlot(deck);
    SoundSlot s = slots_.SlotAssignment(slot);
    if (!s.HoldsSound() || !std::isfinite(level)) return;
    s.fx[EffectOfShortcutRow(row)] = std::clamp(level, 0.0f, 3.0f);
    slots_.SetFx(slot, s.fx, save);
}

// UI thread: "Tắt tất cả FX".
void DjDecks::clearAllEffects(int deck) {
    const int slot = DeckSlot(deck);
    if (!slots_.SlotAssignment(slot).HoldsSound()) return;
    slots_.SetFx(slot, VoiceFxSet{}, true);
}

// UI thread: numeric-pad "+" or "-" on the active deck's selected row.
void DjDecks::adjustSelectedEffect(uint32_t vk) {
    const int slot = ActiveDeckSlot();
    SoundSlot s = slots_.SlotAssignment(slot);
    if (!s.HoldsSound()) return;
    float& level = s.fx[EffectOfShortcutRow(SelectedRow(activeDeck_))];
    const float before = level;
    if (vk == kVkAdd)
        level = std::min(before + 0.1f, 3.0f);
    else if (vk == kVkSubtract)
        level = before <= 0.1001f ? 0.0f : before - 0.1f; // no tiny rest below 0.1
    else
        return;
    if (std::fabs(level - before) < 0.0001f) return;
    slots_.SetFx(slot, s.fx, true);
}

} // namespace zuvio
