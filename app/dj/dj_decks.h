#pragma once
// The DJ mixer: decks A and B are two ordinary slots of the slot set, with a crossfader, a gain
// per deck, transport (brake, reverse rewind, 4 s loop, seeking), a selected effect row per
// deck, the rewind interval and the numeric-pad controller. Every sound change is a slot
// operation; the DJ keeps only which slots are decks and the mixer's values.
//
// Mutual exclusion notes:
// - selectedRow_: atomics (the keyboard dispatch and the page read them in different places).
// - everything else: UI thread only. Time comes in as the uptime tick (ms) of the caller.
// The slot set locks itself inside each operation; nothing here holds a lock across calls.
//
// Index
// [SECTION] Constants and names
// [SECTION] DjDecks

#include "app/audio/slot_set.h"
#include "app/soundboard/slot_operations.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace zuvio {

// [SECTION] Constants and names

inline constexpr int kDeckA = 0;
inline constexpr int kDeckB = 1;
inline constexpr int kDjEffectRows = 12;
inline constexpr int kDefaultRewindSeconds = 5;
inline constexpr uint64_t kDjSwitchWindowMs = 1'800;
inline constexpr uint64_t kKeyTapWindowMs = 350;   // double tap on the keyboard
inline constexpr uint64_t kClickTapWindowMs = 550; // double click on a pad
inline constexpr uint64_t kPadRepeatDelayMs = 350; // "+" / "-" held: first repeat
inline constexpr uint64_t kPadRepeatEveryMs = 85;  // then every 85 ms
inline constexpr double kDjLoopSeconds = 4.0;

// Numeric-pad key codes (Windows virtual keys; 0xE8 is the program's numeric-pad Enter).
inline constexpr uint32_t kVkNumpad0 = 0x60;
inline constexpr uint32_t kVkNumpad1 = 0x61;
inline constexpr uint32_t kVkNumpad2 = 0x62;
inline constexpr uint32_t kVkNumpad9 = 0x69;
inline constexpr uint32_t kVkMultiply = 0x6A;
inline constexpr uint32_t kVkAdd = 0x6B;
inline constexpr uint32_t kVkSubtract = 0x6D;
inline constexpr uint32_t kVkDecimal = 0x6E;
inline constexpr uint32_t kVkDivide = 0x6F;
inline constexpr uint32_t kVkNumLock = 0x90;
inline constexpr uint32_t kVkNumpadEnter = 0xE8;

// The stored name of effect row r (shortcut actions 0..11: "Phone", "Deep", "8-Bit", ...).
const char* DjEffectRowName(int row);

// Crossfader law: each deck keeps full gain up to the middle and fades over the far half.
float CrossfadeLevelA(float crossfader);
float CrossfadeLevelB(float crossfader);

// The files in memes_data. Readers accept LF or CR LF and leave the defaults on anything else.
struct DjFiles {
    int rewindSeconds = kDefaultRewindSeconds; // 1..600
    bool brake = true;
    bool rewindEffect = true;
};
DjFiles ReadDjFiles(const std::filesystem::path& dataFolder);
bool WriteRewindInterval(const std::filesystem::path& dataFolder, int seconds);
bool WritePlaybackEffects(const std::filesystem::path& dataFolder, bool brake, bool rewind);
int ClampRewindInterval(long long seconds);

// How a numeric-pad key shows on the DJ page. Texts are the translation table's keys.
struct DjPadFace {
    bool isPad = false;   // drawn as a DJ pad (else the board's own sound key)
    bool enabled = false; // clickable
    bool highlighted = false;
    std::string caption;
    std::string tooltip; // empty: none
};

// [SECTION] DjDecks

class DjDecks final : public TriggerRouter {
  public:
    // dataFolder: where the two DJ files live ("memes_data" relative to the base directory).
    // userAutoStop: the user's Auto switch, restored when the page is left (null: on).
    DjDecks(SlotSet& slots, std::filesystem::path dataFolder = "memes_data",
            const bool* userAutoStop = nullptr);

    // Start-up: the rewind interval and the two effect switches.
    void loadDjFiles();
    bool saveRewindInterval();
    bool savePlaybackEffects();

    // Page switching. leaveDjPage with switchWindow false: the piano route (no switch window).
    void enterDjPage(uint64_t now);
    void leaveDjPage(uint64_t now, bool switchWindow = true);
    // The account signed out while the page showed: the decks stop and the page closes.
    void closeForSignOut();
    bool Shown() const { return shown_; }
    // After a profile switch the slot records are new (gain 1): the mixer applies again. The
    // session's profile switch calls it once.
    void profileSwitched();

    // Decks.
    void deckTrigger(int slot, int deck);
    void assignDeck(int deck, int slot);
    void applyDeckGains();
    void rewindPlaying();
    int DeckSlot(int deck) const { return deckSlot_[deck & 1]; }
    int ActiveDeck() const { return activeDeck_; }
    int ActiveDeckSlot() const { return deckSlot_[activeDeck_]; }
    void SetActiveDeck(int deck) { activeDeck_ = deck & 1; }

    // Transport of one deck, as its buttons do.
    void playPause(int deck);
    void restart(int deck);
    void toggleLoop(int deck);
    void seek(int deck, double seconds); // absolute
    void platterClick(int deck) { restart(deck); }

    // Effects of a deck.
    int SelectedRow(int deck) const { return selectedRow_[deck & 1].load(); }
    void SelectRow(int deck, int row);
    // Effect shortcut rows land here (the slot operations toggle the level).
    void rememberEffect(int row) { SelectRow(activeDeck_, row); }
    void setEffectLevel(int deck, int row, float level, bool save);
    void clearAllEffects(int deck);
    float EffectLevel(int deck, int row) const;

    // Mixer values.
    float gain[2] = {1.0f, 1.0f}; // 0..3
    float crossfader = 0.5f;      // 0 = A .. 1 = B
    int rewindSeconds = kDefaultRewindSeconds;
    bool brakeEffect = true;
    bool rewindEffect = true;
    void setRewindInterval(long long seconds); // clamps and writes the file

    // Numeric-pad controller.
    // The keyboard dispatch offers each key (Keyboard on, no Ctrl, Alt or Win held): true when
    // the DJ took it. Releases are offered too (they end holds and repeats).
    bool djNumpadKey(uint32_t vk, bool down, uint64_t now);
    void djPadAction(uint32_t vk, bool fromClick, uint64_t now);
    void adjustSelectedEffect(uint32_t vk);
    // Held "+" and "-": the main loop calls this each frame; keyboardOn is the Keyboard switch.
    void repeatHeldPads(uint64_t now, bool keyboardOn);
    // The tick of the next repeat of a held "+" or "-", 0 when none repeats.
    uint64_t NextPadRepeatAt() const {
        uint64_t next = 0;
        for (uint64_t d : repeatDeadline_)
            if (d != 0 && (next == 0 || d < next)) next = d;
        return next;
    }
    void clearPadHolds();
    bool NumpadMode() const { return numpadMode_; }
    DjPadFace padFace(uint32_t vk) const;
    // The 1.8 s after entering or leaving the page in which presses do not cut what plays.
    bool inSwitchWindow(uint64_t now) const {
        return switchDeadline_ != 0 && now < switchDeadline_;
    }

    // [SECTION] The slot operations' router (UI thread; the uptime tick unless a test set one)
    bool TakeTrigger(int slot) override;
    bool InSwitchWindow() const override { return inSwitchWindow(clock_()); }
    int ShownDeckSlot() const override { return shown_ ? ActiveDeckSlot() : -1; }
    void RememberEffect(int row) override { rememberEffect(row); }
    void SetClock(uint64_t (*clock)()) { clock_ = clock; }

    SlotSet& Slots() { return slots_; }

  private:
    int mostRecentSlot() const;
    void swapDecks();

    SlotSet& slots_;
    std::filesystem::path dataFolder_;
    const bool* userAutoStop_;
    uint64_t (*clock_)();
    bool shown_ = false;
    std::array<int, 2> deckSlot_ = {0, 1};
    int activeDeck_ = kDeckA;
    std::array<std::atomic<int>, 2> selectedRow_{};
    bool numpadMode_ = true;
    uint64_t keyTap_ = 0, clickTap_ = 0; // time of the last kept press of pad 1; 0 = none
    bool hold1_ = false, hold2_ = false;
    uint64_t switchDeadline_ = 0;
    std::array<uint64_t, 2> repeatDeadline_{}; // "+" and "-"
};

} // namespace zuvio
