// dispatchKeyEvent and repeatHeldKeys as scenarios: key event words go in at set times, a
// recording fake of the program's actions and hooks writes down what they caused.

#include "app/soundboard/key_dispatch.h"
#include "app/soundboard/key_event_word.h"
#include "tests/shell/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace zuvio {
namespace {

using Log = std::vector<std::string>;

// Drives Shortcuts through scripted scenarios. Each Step is a key event word, a repeatHeldKeys
// call at a clock time, or a direct call on the Shortcuts object, and Run replays the steps in
// order. RecordingActions and the fixture's RecordingRouter turn every action or router call into
// a short log string. The scenario's World decides what the router reports about pages, focus,
// text input, piano keys and DJ keys. Run builds a fresh Shortcuts and fresh actions for each
// scenario but keeps one router, which reads the fixture's world, clock and log live. The expected
// log is therefore exactly the side effects, in order.
class RecordingActions final : public KeyActions {
  public:
    explicit RecordingActions(Log* log) : log_(log) {}
    // Copied from the scenario's World by Run; false makes slot keys do nothing.
    bool EngineUp() const override { return engineUp; }
    // A slot counts as holding a sound only if it is listed in filled.
    bool HoldsSound(int slot) const override { return filled.count(slot) != 0; }
    // markDirty shows up as " dirty", so numeric-pad plays can be told apart from plays of other
    // keys.
    void PlayKey(int slot, bool markDirty) override {
        log_->push_back("play " + std::to_string(slot) + (markDirty ? " dirty" : ""));
    }
    // Only the sign of delta is logged; the step size is not checked here.
    void StepVolume(float delta) override { log_->push_back(delta < 0 ? "vol-" : "vol+"); }
    void ToggleEffect(int row) override { log_->push_back("fx " + std::to_string(row)); }
    void ApplyAutoStop(bool on) override { log_->push_back(on ? "auto on" : "auto off"); }
    void ApplyHearMusic(bool on) override { log_->push_back(on ? "hear on" : "hear off"); }
    void StopAll() override { log_->push_back("stop all"); }

    bool engineUp = true;
    std::set<int> filled = {0, 27, 52, 77}; // F1, Q, Enter, numeric-pad 5

  private:
    Log* log_;
};

// Modifier bits of a word.
enum Mod : uint32_t {
    // Combined with | into a key word, so Down(kOne, kCtrl | kWin) carries both bits.
    kNone = 0,
    kCtrl = kKeyWordCtrl,
    kShift = kKeyWordShift,
    kAlt = kKeyWordAlt,
    kWin = kKeyWordWin,
};

// at 0 keeps the clock where it was, so untimed steps share the previous time. call is used only
// by Call steps.
struct Step {
    enum Kind { Key, Repeat, Call } kind = Key;
    uint64_t at = 0; // clock at this step
    uint32_t word = 0;
    std::function<void(Shortcuts&)> call;
};
// A press: the key code in the low byte plus kKeyWordDown, kKeyWordFront and any modifier bits.
Step Down(uint8_t vk, uint32_t mods = kNone, uint64_t at = 0) {
    return {Step::Key, at, uint32_t{vk} | kKeyWordDown | kKeyWordFront | mods, {}};
}
// A release carries no kKeyWordDown and no modifier bits.
Step Up(uint8_t vk, uint64_t at = 0) {
    return {Step::Key, at, uint32_t{vk} | kKeyWordFront, {}};
}
// Only the time matters; Run passes the clock to repeatHeldKeys.
Step Repeat(uint64_t at) {
    return {Step::Repeat, at, 0, {}};
}
Step Do(std::function<void(Shortcuts&)> call) {
    return {Step::Call, 0, 0, std::move(call)};
}

// What the page and window look like during a scenario.
struct World {
    // A default World is the soundboard page, with the window in front, no text field active, the
    // keyboard switch on and the engine up.
    ShownPages pages;
    bool front = true;
    bool textInput = false;
    bool keyboardOn = true;
    bool engineUp = true;
    // Keys the piano page claims; PianoHasKey answers from this set.
    std::set<uint8_t> pianoKeys;
    std::set<uint8_t> djTakes; // keys the DJ numeric-pad handler takes
};

struct Scenario {
    const char* what;
    World world;
    std::vector<Step> steps;
    Log expected;
};

// Virtual-key codes for the keys the scenarios press; kNumpadEnterKey and kIgnoredKey come from
// the included headers.
constexpr uint8_t kQ = 0x51, kW = 0x57, kP = 0x50, kEnter = 0x0D, kEsc = 0x1B, kMinus = 0xBD,
                  kEqual = 0xBB, kF1 = 0x70, kF12 = 0x7B, kF10 = 0x79, kOne = 0x31, kNumpad5 = 0x65,
                  kNumpad1 = 0x61, kNumpad3 = 0x63, kNumpadPlus = 0x6B, kHome = 0x24,
                  kBackslash = 0xDC, kLeftCtrl = 0xA2, kLeftShift = 0xA0;

class KeyDispatchTest : public test::TempDirTest {
  protected:
    // The pages and window as the scenario's world says; calls go to the log.
    struct RecordingRouter final : KeyRouter {
        // Holds a reference to the whole fixture, so it sees each scenario's world, clock and log
        // without being rebuilt.
        KeyDispatchTest& t;
        explicit RecordingRouter(KeyDispatchTest& test) : t(test) {}
        ShownPages Pages() const override { return t.world.pages; }
        bool MainWindowFront() const override { return t.world.front; }
        bool InterfaceUp() const override { return true; }
        bool TextInputActive() const override { return t.world.textInput; }
        bool PianoHasKey(uint8_t vk) const override { return t.world.pianoKeys.count(vk) != 0; }
        void PianoKey(uint8_t vk, bool down) override {
            t.log.push_back("piano " + std::to_string(vk) + (down ? " down" : " up"));
        }
        void ResetPianoInput() override { t.log.push_back("piano reset"); }
        // Releases are always logged and never taken. A press is taken, and only then logged, when
        // its key is in djTakes, so the log shows which presses stopped at the DJ handler.
        bool DjNumpadKey(uint8_t vk, bool down) override {
            if (!down) {
                t.log.push_back("dj release " + std::to_string(vk));
                return false;
            }
            if (t.world.djTakes.count(vk) == 0) return false;
            t.log.push_back("dj " + std::to_string(vk));
            return true;
        }
        void RewindPlaying() override { t.log.push_back("rewind"); }
        void ShowMessage(const std::string& text) override { t.log.push_back("message " + text); }
        // The fixture clock, moved forward by each timed step in Run.
        uint64_t Now() const override { return t.now; }
    };

    // Resets the log and sets the clock to 1000, then builds new Shortcuts and new actions. The
    // scenario's world is copied before any step runs, because the router reads it live.
    Log Run(const Scenario& s) {
        log.clear();
        now = 1000;
        shortcuts = std::make_unique<Shortcuts>();
        actions = std::make_unique<RecordingActions>(&log);
        // The engine state lives in the actions, not the router, so it is copied there.
        actions->engineUp = s.world.engineUp;
        shortcuts->setActions(actions.get());
        shortcuts->switches.keyboard = s.world.keyboardOn;
        world = s.world;
        shortcuts->setRouter(&router);
        for (const Step& step : s.steps) {
            if (step.at != 0) now = step.at;
            switch (step.kind) {
            case Step::Key:
                // Key steps go through dispatchKeyEvent exactly as event words arrive.
                shortcuts->dispatchKeyEvent(step.word);
                break;
            case Step::Repeat:
                // Repeat steps hand the current clock to repeatHeldKeys.
                shortcuts->repeatHeldKeys(now);
                break;
            case Step::Call:
                step.call(*shortcuts);
                break;
            }
        }
        return log;
    }

    uint64_t now = 1000;
    World world;
    Log log;
    // Replaced by each Run; the router, built once from *this, outlives them all.
    std::unique_ptr<Shortcuts> shortcuts;
    std::unique_ptr<RecordingActions> actions;
    RecordingRouter router{*this};
};

TEST_F(KeyDispatchTest, Scenarios) {
    World piano;
    piano.pages.piano = true;
    piano.pianoKeys = {kQ, kW};
    World dj;
    dj.pages.dj = true;
    dj.djTakes = {kNumpad1, kNumpadPlus, kNumpadEnterKey};
    World keyboardOff;
    keyboardOff.keyboardOn = false;
    World background;
    background.front = false;
    World typing;
    typing.textInput = true;
    World noEngine;
    noEngine.engineUp = false;

    // Repeat trace: the press at 1000 steps once. 1349 is one millisecond early, and 1350 steps
    // after the 350 ms delay. 1434 is early, 1435 steps 85 ms later, and 1520 steps again. The
    // release at 1530 ends it, so 2000 adds nothing: four steps in all. With Keyboard off, Ctrl+1,
    // Q and Enter are dropped but '-' steps. Ctrl+Shift+F12 turns it on without a log line, after
    // which Q plays 27.
    const Scenario scenarios[] = {
        // Slot keys
        {"Q plays slot 27; held, it does not retrigger; pressed again, it does",
         {},
         {Down(kQ), Down(kQ), Up(kQ), Down(kQ)},
         {"play 27", "play 27"}},
        {"an empty slot's key does nothing", {}, {Down(kW), Up(kW), Down(kP)}, {}},
        {"Shift, Alt or the Win key with a slot key plays nothing",
         {},
         {Down(kQ, kShift), Up(kQ), Down(kQ, kAlt), Up(kQ), Down(kQ, kWin)},
         {}},
        {"no engine: nothing plays", noEngine, {Down(kQ), Up(kQ), Down(kNumpad5)}, {}},
        {"typing into a field of the window plays nothing", typing, {Down(kQ)}, {}},
        {"the window behind a game still plays", background, {Down(kQ)}, {"play 27"}},

        // Numeric-pad and navigation keys
        {"numeric-pad 5 plays its slot and marks the panel; an empty numeric-pad key stops "
         "there; Shift does not block the pad",
         {},
         {Down(kNumpad5), Up(kNumpad5), Down(kNumpad3), Down(kNumpad5, kShift)},
         {"play 77 dirty", "play 77 dirty"}},
        {"Ctrl with a numeric-pad digit is the main-row digit's shortcut",
         {},
         {Down(kNumpad1, kCtrl)},
         {"fx 0"}},
        {"an empty navigation key goes on to the other keys", {}, {Down(kHome)}, {}},
        {"numeric-pad Enter stops all like Enter",
         {},
         {Down(kNumpadEnterKey), Up(kNumpadEnterKey), Down(kEnter)},
         {"stop all", "stop all"}},

        // Shortcuts and the Keyboard switch
        {"Ctrl+1 toggles the first effect; Win+Ctrl+1 does not",
         {},
         {Down(kOne, kCtrl), Up(kOne), Down(kOne, kCtrl | kWin)},
         {"fx 0"}},
        {"Keyboard off: Ctrl+1 and Q do nothing, Enter does not stop, '-' still steps; "
         "Ctrl+Shift+F12 turns it back on and Q plays",
         keyboardOff,
         {Down(kOne, kCtrl), Down(kQ), Down(kEnter), Down(kMinus), Down(kF12, kCtrl | kShift),
          Up(kQ), Down(kQ)},
         {"vol-", "play 27"}},
        {"the switches: Auto and Hear Music, also with the Win key held",
         {},
         {Down(kF10, kCtrl | kShift), Up(kF10), Down(0x7A, kCtrl | kShift | kWin)},
         {"auto off", "hear off"}},
        {"stop disabled: Enter plays the Enter slot",
         {},
         {Do([](Shortcuts& s) { s.clearBinding(15); }), Down(kEnter)},
         {"play 52"}},

        // Volume keys and their repeat
        {"a held '-' steps on the press, after 350 ms, then every 85 ms, until released",
         {},
         {Down(kMinus, kNone, 1000), Repeat(1349), Repeat(1350), Repeat(1434), Repeat(1435),
          Repeat(1520), Up(kMinus, 1530), Repeat(2000)},
         {"vol-", "vol-", "vol-", "vol-"}},
        {"a held '=' does not repeat while a modifier key is down, '=' with Shift does not step",
         {},
         {Down(kEqual, kNone, 1000), Down(kLeftShift, kShift), Repeat(1400), Up(kLeftShift),
          Repeat(1500), Up(kEqual), Down(kEqual, kShift)},
         {"vol+", "vol+"}},

        // Capture
        {"capture: Ctrl alone waits, numeric-pad 5 is stored as 5 and works at once",
         {},
         {Do([](Shortcuts& s) { s.beginCapture(9); }), Down(kLeftCtrl, kCtrl), Up(kLeftCtrl),
          Down(kNumpad5), Up(kNumpad5), Down(0x35)},
         {"fx 9"}},
        {"capture: Esc cancels and plays nothing",
         {},
         {Do([](Shortcuts& s) { s.beginCapture(3); }), Down(kEsc), Down(kQ)},
         {"play 27"}},
        {"capture: a combination of another action names it and keeps the old binding",
         {},
         {Do([](Shortcuts& s) { s.beginCapture(9); }), Down(kEnter)},
         {"message Phím này đã gán cho Dừng âm thanh. Hãy chọn phím khác."}},
        {"capture: a key typed into a game cancels it and plays",
         background,
         {Do([](Shortcuts& s) { s.beginCapture(9); }), Down(kQ)},
         {"play 27"}},

        // DJ pads and the rewind key
        {"DJ pads: taken keys stop there, numeric-pad Enter arrives as itself, a held + is "
         "left to the decks' own repeat, the release of pad 1 reaches the pads",
         dj,
         {Down(kNumpad1, kNone, 1000), Up(kNumpad1), Down(kNumpadEnterKey), Down(kNumpadPlus),
          Repeat(1349), Repeat(1350), Repeat(1435)},
         {"dj 97", "dj release 97", "dj 232", "dj 107"}},
        {"'\\' rewinds", {}, {Down(kBackslash)}, {"rewind"}},
        {"Auto on the DJ page flips the setting only", dj, {Down(kF10, kCtrl | kShift)}, {}},

        // Piano page
        {"piano: its keys play notes, Ctrl+key is dropped, F1 still plays its slot, other keys "
         "do nothing",
         piano,
         {Down(kQ), Up(kQ), Down(kW, kCtrl), Down(kF1), Down(kP), Down(kOne, kCtrl)},
         {"piano 81 down", "piano 81 up", "play 0"}},
        {"piano: the Keyboard shortcut turns it off and resets the piano input; keys then fall "
         "through to nothing",
         piano,
         {Down(kF12, kCtrl | kShift), Down(kQ)},
         {"piano reset"}},
    };
    // Capture trace: beginCapture(9), then Ctrl alone is not stored. Numeric-pad 5 is stored as
    // the main-row 5 (0x35) and logs nothing. The following plain press of 0x35 toggles effect 9
    // at once.
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(Run(s), s.expected);
    }
}

// The first call clears row 14 while a capture of row 15 is open. The second call starts the
// capture again, and Alt+Space becomes the stop key.
TEST_F(KeyDispatchTest, CaptureStoresTheBindingInTheFileAndEnds) {
    Run({"",
         {},
         {Do([](Shortcuts& s) {
              s.beginCapture(15);
              s.clearBinding(14);
          }),
          Do([](Shortcuts& s) { s.beginCapture(15); }), Down(0x20, kAlt)},
         {}});
    // A stored binding ends the capture.
    EXPECT_EQ(shortcuts->captureIndex(), -1);
    EXPECT_TRUE(shortcuts->stopEnabled());
    const ShortcutTable stored = LoadHotkeysFile();
    // Capturing writes the file at once, as {0x20, ctrl off, shift off, alt on}.
    EXPECT_TRUE(SameBinding(stored.bindings[15], ShortcutBinding{0x20, false, false, true}));
    // Clearing row 14 was also saved.
    EXPECT_EQ(stored.bindings[14].vk, 0u);
    EXPECT_EQ(shortcuts->lastKey(), 0x20u);

    // Clearing the stop key turns it off; capturing it again turns it back on.
    shortcuts->clearBinding(15);
    // clearBinding saves at once, so a fresh load sees stop disabled.
    EXPECT_FALSE(LoadHotkeysFile().stopEnabled);
    shortcuts->restoreDefaultShortcuts();
    // restoreDefaultShortcuts writes exactly the default table text.
    EXPECT_EQ(ReadFile("memes_data/hotkeys.dat"), FormatHotkeysText(DefaultShortcutTable()));
}

TEST_F(KeyDispatchTest, CaptureEndsOffTheSettingsPageExceptTheStopKeyOnAMainPage) {
    Shortcuts s;
    // Brace order follows the members of ShownPages: the first is the settings page and the third
    // the DJ page. board has every page off.
    const ShownPages settings{true, false, false}, board{}, dj{false, false, true};
    s.beginCapture(3);
    s.frameCaptureRule(settings);
    EXPECT_EQ(s.captureIndex(), 3);
    // A frame without the settings page ends an ordinary capture.
    s.frameCaptureRule(board);
    EXPECT_EQ(s.captureIndex(), -1);
    s.beginCapture(15);
    s.frameCaptureRule(dj);
    // The stop-key capture survives a frame on the DJ page.
    EXPECT_EQ(s.captureIndex(), 15) << "started from the stop key's menu";
    s.clearBinding(15);
    // Clearing the row being captured also ends the capture.
    EXPECT_EQ(s.captureIndex(), -1);
}

// With no actions and no router set, each key is pressed, repeated at the largest clock value and
// released.
TEST_F(KeyDispatchTest, NumericPadEnterIsRememberedAsEnterWithoutRouterOrActions) {
    Shortcuts s; // no actions, no router: nothing may crash
    for (uint8_t vk : {kNumpadEnterKey, kQ, kNumpad1, kBackslash, kMinus, kIgnoredKey}) {
        // These words carry no kKeyWordFront bit.
        s.dispatchKeyEvent(uint32_t{vk} | kKeyWordDown);
        s.repeatHeldKeys(UINT64_MAX);
        s.dispatchKeyEvent(uint32_t{vk});
    }
    // kIgnoredKey does not change lastKey, so '-' is the last key remembered.
    EXPECT_EQ(s.lastKey(), uint32_t{kMinus});
    s.dispatchKeyEvent(uint32_t{kNumpadEnterKey} | kKeyWordDown);
    // Numeric-pad Enter is remembered as the main Enter code.
    EXPECT_EQ(s.lastKey(), uint32_t{kEnter});
}

} // namespace
} // namespace zuvio
