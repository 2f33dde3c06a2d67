// The background keyboard's core against a scripted backend: the key event word, keyboard
// filtering, repeat removal, release-all, learn mode, polling and the device list.

#include "app/soundboard/background_keyboard.h"
#include "app/soundboard/key_event_word.h"
#include "tests/soundboard/fake_keyboard_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zuvio {
namespace {

// [SECTION] Key event word

struct WordCase {
    // The code occupies the low eight bits, the second field bit 8, and the five flags that follow
    // bits 9 to 13 in order; for example {0x31, true, false, true, ...} packs to 0x100 | 0x400 |
    // 0x31 = 0x531.
    KeyEvent event;
    uint32_t word;
};

// Each row is checked in both directions, so packing and unpacking must be exact inverses over all
// 14 bits.
TEST(KeyEventWord, PacksEveryFieldAtItsBit) {
    const WordCase cases[] = {
        {{0x51, true, false, false, false, false, false}, 0x151},
        {{0x51, false, false, false, false, false, false}, 0x051},
        {{0x31, true, true, false, false, false, false}, 0x331},
        {{0x31, true, false, true, false, false, false}, 0x531},
        {{0x31, true, false, false, true, false, false}, 0x931},
        {{0x31, true, false, false, false, true, false}, 0x1131},
        {{0x31, true, false, false, false, false, true}, 0x2131},
        {{0xE8, true, true, true, true, true, true}, 0x3FE8},
        {{0xFF, false, false, false, false, false, false}, 0x0FF},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(PackKeyEvent(c.event), c.word);
        EXPECT_EQ(UnpackKeyEvent(c.word), c.event);
    }
}

TEST(KeyEventWord, UnpackIgnoresBitsAboveThirteen) {
    // Bits 14 to 31 of 0xFFFFC151 are set and bits 12 and 13 are clear, so only the low 14 bits
    // (0x151) may affect the result.
    EXPECT_EQ(UnpackKeyEvent(0xFFFFC151u), UnpackKeyEvent(0x151));
}

// [SECTION] Core

constexpr uint32_t kDevA = 10, kDevAMedia = 11, kDevB = 20, kDevC = 30, kDevXtest = 4;

// The backend's script is shared with the test, so editing script_ changes what the keyboard sees
// on its next rebuild, report or poll; the ring holds 64 words.
class BackgroundKeyboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        script_ = std::make_shared<FakeKeyboardBackend::Script>();
        // The first two ids differ only in letter case and are expected to form one group; the
        // mouse is expected to be left out of the groups, and the XTEST entry is the only software
        // one.
        script_->keyboards = {
            {kDevA, "usb:046d:c31c", "Logitech Keyboard", false},
            {kDevAMedia, "USB:046D:C31C", "Logitech Keyboard Consumer Control", false},
            {kDevB, "usb:1234:0001", "Second Keyboard", false},
            {7, "usb:9999:0001", "Gaming Mouse", false},
            {kDevC, "usb:1234:0002", "Third Keyboard", false},
            {kDevXtest, "xtest", "Virtual core XTEST keyboard", true},
        };
        keyboard_ = std::make_unique<BackgroundKeyboard>(
            std::make_unique<FakeKeyboardBackend>(script_), 64);
        // Key tables are reset and the device list is built before any report, because selection
        // indices refer to the groups that RebuildDevices produces.
        keyboard_->ResetKeyTables();
        keyboard_->RebuildDevices();
    }

    // Every report advances the clock by 10 ms, so each event gets a later timestamp than the
    // last; a systemVk of 0 means no translated code.
    void Report(uint32_t device, uint8_t vk, bool down, uint8_t systemVk = 0) {
        now_ += 10;
        keyboard_->HandleReport({device, vk, systemVk, down}, now_);
    }
    // Polls use the same clock, so a test decides exactly how long after a report the key state is
    // read.
    void Poll(uint64_t advanceMs = 5) {
        now_ += advanceMs;
        keyboard_->PollPass(now_);
    }
    // Drains the ring completely, which also discards words a test does not care about.
    std::vector<uint32_t> Words() {
        std::vector<uint32_t> words;
        uint32_t word = 0;
        while (keyboard_->PopWord(&word))
            words.push_back(word);
        return words;
    }

    std::shared_ptr<FakeKeyboardBackend::Script> script_;
    std::unique_ptr<BackgroundKeyboard> keyboard_;
    // Milliseconds, moved only by Report and Poll; no real time passes in the core tests.
    uint64_t now_ = 100000;
};

TEST_F(BackgroundKeyboardTest, ListsOneGroupPerKeyboardAndLeavesMiceOut) {
    const auto groups = keyboard_->devices();
    ASSERT_EQ(groups.size(), 4u);
    // The two devices that share an id form group 0, with the name taken from the first of them.
    EXPECT_EQ(groups[0].devices, (std::vector<uint32_t>{kDevA, kDevAMedia}));
    EXPECT_EQ(groups[0].name, "Logitech Keyboard");
    EXPECT_EQ(groups[1].devices, (std::vector<uint32_t>{kDevB}));
    EXPECT_EQ(groups[2].devices, (std::vector<uint32_t>{kDevC}));
    EXPECT_EQ(groups[3].devices, (std::vector<uint32_t>{kDevXtest}));
    EXPECT_TRUE(groups[3].software);
    EXPECT_FALSE(groups[0].software);
}

// Inserting a software keyboard at the front must not shift the physical groups, so "first two
// keyboards" still means the Logitech and Second Keyboard groups, and device 5 is filtered out.
TEST_F(BackgroundKeyboardTest, SoftwareKeyboardsComeAfterPhysicalOnes) {
    script_->keyboards.insert(script_->keyboards.begin(),
                              {5, "xtest-early", "Virtual core XTEST keyboard", true});
    keyboard_->RebuildDevices();
    const auto groups = keyboard_->devices();
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[0].name, "Logitech Keyboard");
    EXPECT_EQ(groups[1].name, "Second Keyboard");
    EXPECT_TRUE(groups[3].software);
    EXPECT_EQ(groups[3].devices, (std::vector<uint32_t>{5}));
    EXPECT_TRUE(groups[4].software);
    keyboard_->setSelection(BackgroundKeyboard::kFirstTwoKeyboards);
    Report(5, 0x51, true);
    EXPECT_TRUE(Words().empty());
    Report(kDevB, 0x51, true);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0x151}));
}

struct FilterCase {
    int32_t selection;
    uint32_t device;
    bool posted;
};

// Selection 3 is the fourth group, the XTEST one; device 999 appears in no group, so it passes
// only under kAllKeyboards.
TEST_F(BackgroundKeyboardTest, SelectionDecidesWhichKeyboardsPress) {
    const FilterCase cases[] = {
        {BackgroundKeyboard::kAllKeyboards, kDevA, true},
        {BackgroundKeyboard::kAllKeyboards, kDevC, true},
        {BackgroundKeyboard::kAllKeyboards, kDevXtest, true},
        {BackgroundKeyboard::kAllKeyboards, 999, true},
        {0, kDevA, true},
        {0, kDevAMedia, true},
        {0, kDevB, false},
        {1, kDevB, true},
        {1, kDevA, false},
        {3, kDevXtest, true},
        {BackgroundKeyboard::kFirstTwoKeyboards, kDevA, true},
        {BackgroundKeyboard::kFirstTwoKeyboards, kDevB, true},
        {BackgroundKeyboard::kFirstTwoKeyboards, kDevC, false},
        {BackgroundKeyboard::kFirstTwoKeyboards, 999, false},
        {BackgroundKeyboard::kNoKeyboard, kDevA, false},
        {BackgroundKeyboard::kNoKeyboard, kDevXtest, false},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "selection " << c.selection << " device " << c.device);
        keyboard_->setSelection(c.selection);
        Report(c.device, 0x51, true);
        const auto words = Words();
        if (c.posted) {
            ASSERT_EQ(words.size(), 1u);
            // The 0x1FF mask keeps the code and the down bit and ignores the modifier and front
            // bits, which depend on key state.
            EXPECT_EQ(words[0] & 0x1FF, 0x151u);
        } else {
            EXPECT_TRUE(words.empty());
        }
        // The release is reported even when the press was filtered, and it must post an up word
        // only if the press posted.
        Report(c.device, 0x51, false);
        EXPECT_EQ(Words().size(), c.posted ? 1u : 0u);
    }
}

TEST_F(BackgroundKeyboardTest, HeldKeyGivesOneDownAndOneUpWord) {
    // Twenty repeated downs and two ups of the same key collapse to one down word and one up word.
    for (int i = 0; i < 20; ++i)
        Report(kDevA, 0x51, true);
    Report(kDevA, 0x51, false);
    Report(kDevA, 0x51, false);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0x151, 0x051}));
}

TEST_F(BackgroundKeyboardTest, CodesOutsideTheRangeAreDropped) {
    // These codes are refused while 0x08 and 0xFE pass; kNumpadEnterKey is 0xE8, since it packs to
    // 0x1E8.
    for (uint8_t vk : {0x00, 0x05, 0x07, 0x10, 0x11, 0x12, 0xFF})
        Report(kDevA, vk, true);
    EXPECT_TRUE(Words().empty());
    Report(kDevA, 0x08, true);
    Report(kDevA, 0xFE, true);
    Report(kDevA, kNumpadEnterKey, true);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0x108, 0x1FE, 0x1E8}));
}

TEST_F(BackgroundKeyboardTest, ModifierBitsComeFromReportsAndKeyState) {
    // The modifier keys post words of their own, which is why there are four words; the Ctrl bit
    // comes from the reported down of 0xA3 and is cleared by its reported up.
    Report(kDevA, 0xA3, true); // right Ctrl
    Report(kDevA, 0x31, true);
    Report(kDevA, 0xA3, false);
    Report(kDevA, 0x31, false);
    const auto words = Words();
    ASSERT_EQ(words.size(), 4u);
    EXPECT_TRUE(UnpackKeyEvent(words[1]).ctrl);
    EXPECT_FALSE(UnpackKeyEvent(words[3]).ctrl);

    // A Shift held long ago is known from the polled key state only.
    script_->keyState[0xA0] = 1;
    Poll();
    Words();
    now_ += 1000;
    Report(kDevA, 0x32, true);
    const auto shifted = Words();
    ASSERT_EQ(shifted.size(), 1u);
    EXPECT_TRUE(UnpackKeyEvent(shifted[0]).shift);
    EXPECT_FALSE(UnpackKeyEvent(shifted[0]).alt);
}

TEST_F(BackgroundKeyboardTest, FrontBitFollowsTheMainWindow) {
    // The front bit reflects the value at the moment each report is handled, not when the word is
    // popped.
    keyboard_->setMainWindowFront(true);
    Report(kDevA, 0x41, true);
    keyboard_->setMainWindowFront(false);
    Report(kDevA, 0x41, false);
    const auto words = Words();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_TRUE(UnpackKeyEvent(words[0]).front);
    EXPECT_FALSE(UnpackKeyEvent(words[1]).front);
}

// A key stays down while either chosen keyboard holds it; the up word is posted only when the last
// holder releases.
TEST_F(BackgroundKeyboardTest, FirstTwoKeyboardsHoldAKeyWhileEitherHoldsIt) {
    keyboard_->setSelection(BackgroundKeyboard::kFirstTwoKeyboards);
    Report(kDevA, 0x51, true);
    Report(kDevB, 0x51, true);
    Report(kDevA, 0x51, false);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0x151}));
    Report(kDevB, 0x51, false);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0x051}));
}

TEST_F(BackgroundKeyboardTest, ChangingTheSelectionReleasesHeldKeys) {
    Report(kDevA, 0x51, true);
    Report(kDevB, 0x57, true);
    Words();
    // Selection 1 keeps only Second Keyboard, yet both held keys are released on the next poll;
    // sorting removes any dependence on release order.
    keyboard_->setSelection(1);
    Poll();
    auto words = Words();
    std::sort(words.begin(), words.end());
    EXPECT_EQ(words, (std::vector<uint32_t>{0x051, 0x057}));
    // The release of the old keyboard's key posts nothing more.
    Report(kDevA, 0x51, false);
    EXPECT_TRUE(Words().empty());
}

TEST_F(BackgroundKeyboardTest, LearnModePicksTheKeyboardOfTheNextPress) {
    // The learning press is consumed, group 2 (Third Keyboard) is chosen, and learn mode ends
    // after one press.
    keyboard_->beginLearn();
    Report(kDevC, 0x51, true);
    EXPECT_TRUE(Words().empty()); // consumed
    EXPECT_EQ(keyboard_->selection(), 2);
    EXPECT_FALSE(keyboard_->learning());
    // The release of the consumed press must post nothing either; the Words() check below covers
    // it together with the filtered kDevA press.
    Report(kDevC, 0x51, false);
    Report(kDevA, 0x52, true);
    EXPECT_TRUE(Words().empty());
    Report(kDevC, 0x52, true);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0x152}));
}

TEST_F(BackgroundKeyboardTest, LearnModeConsumesPressesOfUnknownDevices) {
    // A press from a device in no group cannot pick a group, so learn mode stays on and the
    // selection stays kAllKeyboards.
    keyboard_->beginLearn();
    Report(999, 0x51, true);
    EXPECT_TRUE(Words().empty());
    EXPECT_TRUE(keyboard_->learning());
    EXPECT_EQ(keyboard_->selection(), BackgroundKeyboard::kAllKeyboards);
    // Polling does not press while learning either.
    script_->keyState[0x51] = 1;
    Poll(500);
    EXPECT_TRUE(Words().empty());
}

struct PollCase {
    int32_t selection;
    bool stateDown;
    bool pressedBefore; // pressed by a report of the first keyboard before the pass
    std::vector<uint32_t> words;
};

// A poll presses a key only under kAllKeyboards when the state shows it down and it is not already
// held; it releases a held key under any selection once the state shows it up.
TEST_F(BackgroundKeyboardTest, PollingPressesOnlyForAllKeyboardsAndAlwaysReleases) {
    const PollCase cases[] = {
        {BackgroundKeyboard::kAllKeyboards, true, false, {0x151}},
        {BackgroundKeyboard::kAllKeyboards, false, true, {0x051}},
        {BackgroundKeyboard::kAllKeyboards, true, true, {}},
        {0, true, false, {}},
        {0, false, true, {0x051}},
        {0, true, true, {}},
        {BackgroundKeyboard::kFirstTwoKeyboards, true, false, {}},
        {BackgroundKeyboard::kFirstTwoKeyboards, false, true, {0x051}},
        {BackgroundKeyboard::kNoKeyboard, true, false, {}},
    };
    for (const PollCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "selection " << c.selection << " state " << c.stateDown
                                        << " pressed " << c.pressedBefore);
        keyboard_->setSelection(c.selection);
        // Clearing the state and polling before each row brings the key tables in line with an
        // empty state before the row's own setup.
        script_->keyState.fill(0);
        Poll();
        if (c.pressedBefore) Report(kDevA, 0x51, true);
        Words();
        script_->keyState[0x51] = c.stateDown ? 1 : 0;
        Poll(200); // past the quiet time of the report
        EXPECT_EQ(Words(), c.words);
        // Back to nothing held for the next row.
        keyboard_->setSelection(BackgroundKeyboard::kAllKeyboards);
        script_->keyState.fill(0);
        Poll(200);
        Words();
    }
}

TEST_F(BackgroundKeyboardTest, PollingLeavesFreshlyReportedKeysAlone) {
    // A key reported down is protected from release by polling for a short quiet time: 5 ms after
    // the report the empty state is ignored, and 200 ms later it releases the key.
    Report(kDevA, 0x51, true);
    Words();
    Poll(5); // the key state does not show it yet
    EXPECT_TRUE(Words().empty());
    Poll(200);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0x051}));
}

TEST_F(BackgroundKeyboardTest, PollingDoesNotPressTheCodeATranslatedKeyCameFrom) {
    // Numeric-pad 7 that the system state shows as Home (0x24).
    Report(kDevA, 0x67, true, 0x24);
    script_->keyState[0x24] = 1;
    Poll(500);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0x167}));
    Report(kDevA, 0x67, false, 0x24);
    script_->keyState[0x24] = 0;
    Poll(5);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0x067}));
}

TEST_F(BackgroundKeyboardTest, LosingTheChosenKeyboardSelectsNone) {
    // The selection is a group index, so removing earlier groups must renumber it and not move it
    // to a different keyboard.
    keyboard_->setSelection(2); // Third Keyboard
    // The first keyboard (both its devices) goes: group indices shift.
    script_->keyboards.erase(script_->keyboards.begin(), script_->keyboards.begin() + 2);
    keyboard_->RebuildDevices();
    EXPECT_EQ(keyboard_->selection(), 1);
    // After the first erase the list is Second Keyboard, the mouse, Third Keyboard and XTEST, so
    // begin() + 2 is Third Keyboard.
    script_->keyboards.erase(script_->keyboards.begin() + 2); // Third Keyboard gone
    keyboard_->RebuildDevices();
    EXPECT_EQ(keyboard_->selection(), BackgroundKeyboard::kNoKeyboard);
    script_->keyboards.push_back({kDevC, "usb:1234:0002", "Third Keyboard", false});
    keyboard_->RebuildDevices();
    // Its return does not restore the selection, so its presses stay filtered until a selection is
    // made again.
    EXPECT_EQ(keyboard_->selection(), BackgroundKeyboard::kNoKeyboard); // until chosen again
    Report(kDevC, 0x51, true);
    EXPECT_TRUE(Words().empty());
    keyboard_->setSelection(BackgroundKeyboard::kAllKeyboards);
    Report(kDevC, 0x51, true);
    EXPECT_EQ(Words(), (std::vector<uint32_t>{0x151}));
}

TEST_F(BackgroundKeyboardTest, AFullRingCountsWhatItDrops) {
    // 40 keys times down and up give 80 words; the 64-word ring keeps 64 and counts the other 16
    // as dropped.
    for (unsigned vk = 0x41; vk < 0x41 + 40; ++vk) {
        Report(kDevA, static_cast<uint8_t>(vk), true);
        Report(kDevA, static_cast<uint8_t>(vk), false);
    }
    EXPECT_EQ(Words().size(), 64u);
    EXPECT_EQ(keyboard_->DroppedWords(), 16u);
}

// [SECTION] The thread

TEST(BackgroundKeyboardThread, DeliversReportsAndWakesTheConsumer) {
    auto script = std::make_shared<FakeKeyboardBackend::Script>();
    script->keyboards = {{kDevA, "a", "Keyboard", false}};
    BackgroundKeyboard keyboard(std::make_unique<FakeKeyboardBackend>(script));
    std::atomic<int> wakes{0};
    // start returns true when the backend opens; the callback runs on the keyboard's thread, so
    // the counter is atomic.
    ASSERT_TRUE(keyboard.start([&] { wakes.fetch_add(1); }));
    EXPECT_TRUE(keyboard.rawInput());
    EXPECT_EQ(keyboard.devices().size(), 1u);
    {
        // The thread reads pending under the script's mutex; the notify after unlocking wakes it
        // to deliver the report.
        std::lock_guard<std::mutex> lock(script->mutex);
        script->pending.push_back({kDevA, 0x51, 0, true});
    }
    script->changed.notify_all();
    uint32_t word = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Delivery is asynchronous, so the test polls the ring for up to 10 s instead of expecting the
    // word at once.
    while (!keyboard.PopWord(&word) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(word, 0x151u);
    EXPECT_GE(wakes.load(), 1);
    // stop joins the work and closes the backend; closed is read under the mutex because the
    // thread wrote it.
    keyboard.stop();
    EXPECT_FALSE(keyboard.running());
    std::lock_guard<std::mutex> lock(script->mutex);
    EXPECT_TRUE(script->closed);
}

TEST(BackgroundKeyboardThread, StartFailsWhenTheBackendCannotOpen) {
    auto script = std::make_shared<FakeKeyboardBackend::Script>();
    // With the open refused, start fails and the keyboard reports neither running nor raw input.
    script->openResult = false;
    BackgroundKeyboard keyboard(std::make_unique<FakeKeyboardBackend>(script));
    EXPECT_FALSE(keyboard.start());
    EXPECT_FALSE(keyboard.running());
    EXPECT_FALSE(keyboard.rawInput());
    keyboard.stop(); // harmless
}

// A keyboard pulled out while a key is held on it sends no release: the thread's polling
// (all keyboards) or the lost selection (one keyboard) releases the key.
TEST(BackgroundKeyboardThread, KeysHeldOnAKeyboardThatGoesAwayAreReleased) {
    // Each pass builds a fresh keyboard and script, so the two selections do not share state.
    for (const int32_t selection : {BackgroundKeyboard::kAllKeyboards, 0}) {
        SCOPED_TRACE(selection == 0 ? "that keyboard chosen" : "all keyboards");
        auto script = std::make_shared<FakeKeyboardBackend::Script>();
        script->keyboards = {{kDevA, "a", "Keyboard", false}};
        BackgroundKeyboard keyboard(std::make_unique<FakeKeyboardBackend>(script));
        ASSERT_TRUE(keyboard.start());
        keyboard.setSelection(selection);
        // Returns 0 on timeout, which fails both masked comparisons below.
        auto next = [&] {
            uint32_t word = 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!keyboard.PopWord(&word) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return word;
        };
        {
            std::lock_guard<std::mutex> lock(script->mutex);
            script->pending.push_back({kDevA, 0x51, 0, true});
            // The state shows the key down as well, so the thread's polling keeps it held.
            script->keyState[0x51] = 1;
        }
        script->changed.notify_all();
        EXPECT_EQ(next() & 0x1FF, 0x151u);
        {
            std::lock_guard<std::mutex> lock(script->mutex);
            // devicesChanged makes the thread rebuild its device list with no keyboards, and
            // clearing the state lets polling release the key.
            script->keyboards.clear();
            script->devicesChanged = true;
            script->keyState[0x51] = 0; // the system no longer sees the key down
        }
        script->changed.notify_all();
        // The up word is 0x051; the mask ignores the modifier and front bits.
        EXPECT_EQ(next() & 0x1FF, 0x51u) << "the held key was released";
        keyboard.stop();
    }
}

} // namespace
} // namespace zuvio
