// The shortcut cards drawn headless and clicked as a user would, and the keyboard chooser's
// rows and its learn mode.

#include "app/soundboard/keyboard_chooser.h"
#include "app/soundboard/ui/shortcut_editor.h"
#include "tests/shell/temp_dir.h"
#include "tests/soundboard/fake_keyboard_backend.h"
#include "tests/support/imgui_harness.h"

#include <gtest/gtest.h>

namespace zuvio {
namespace {

// The fixture wires the page context to its own keys, preferences and navigation. Those members
// live as long as the test, so every frame drawn through ctx reads the same state.
class ShortcutEditorTest : public test::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ctx.keys = &keys;
        ctx.prefs = &prefs;
        ctx.nav = &nav;
    }
    // Narrow: the two cards stand one above the other, full width.
    std::function<void()> Draw() {
        // Each call builds a fresh closure that draws the editor in an undecorated 600 × 1000
        // window at the origin. Window space then equals screen space, and the fixed click x
        // values land on the same columns in every frame.
        return [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 1000));
            ImGui::Begin("settings", nullptr, ImGuiWindowFlags_NoDecoration);
            drawShortcutEditor(ctx, state);
            ImGui::End();
        };
    }
    // Clicks down a column until pred holds; the y where it did, or -1.
    float ClickDownUntil(float x, const std::function<bool()>& pred) {
        // The scan clicks every 4 px from y = 2 down to 998, each click a full frame. Clicks that
        // come before pred holds still take effect, so a scan down a Clear column clears every row
        // it passes. A control shorter than 4 px can be stepped over.
        for (float y = 2; y < 1000; y += 4) {
            ui.Click(ImVec2(x, y), Draw());
            if (pred()) return y;
        }
        return -1;
    }

    // The harness's display matches the 600 × 1000 window that Draw makes.
    test::ImGuiHarness ui{600, 1000};
    KeyInput keys;
    Preferences prefs;
    Navigation nav;
    PageContext ctx;
    ShortcutEditorState state;
};

TEST_F(ShortcutEditorTest, ABindingButtonCapturesAndCancelsClearEmptiesTheRowAndRestoreUndoes) {
    Shortcuts& s = keys.shortcuts;
    ui.Frame(Draw());
    // A content width under 620 means the narrow layout. That is what lets x = 420 and x = 560
    // fall on the binding and Clear columns of the stacked cards.
    EXPECT_LT(state.lastContentWidth, 620.0f);
    const float bindingX = 420, clearX = 560;
    const float row0 = ClickDownUntil(bindingX, [&] { return s.captureIndex() >= 0; });
    ASSERT_GE(row0, 0) << "no binding button found";
    EXPECT_EQ(s.captureIndex(), 0) << "the first button down the card is Phone's";
    // A click on the same binding button while it is capturing toggles capture off again.
    ui.Click(ImVec2(bindingX, row0), Draw());
    EXPECT_EQ(s.captureIndex(), -1) << "a second click cancels";

    ui.Click(ImVec2(clearX, row0), Draw());
    EXPECT_EQ(s.bindingFor(0).vk, 0u);
    // Clearing saves at once. The expected offset of 26 ties the test to the exact text written
    // before index 0's entry.
    EXPECT_EQ(ReadFile("memes_data/hotkeys.dat").find("0=0,0,0,0\r\n"), 26u)
        << "cleared and saved: " << ReadFile("memes_data/hotkeys.dat");

    // The stop row's Clear also disables the stop key.
    const float stopRow = ClickDownUntil(clearX, [&] { return s.bindingFor(15).vk == 0; });
    // Scanning the Clear column from the top reaches the stop row, index 15, only after passing
    // the earlier rows. Those rows were cleared on the way, so the stop row must lie below row0.
    ASSERT_GT(stopRow, row0);
    // Clearing the stop row's binding also switches the stop key off, not just its key code.
    EXPECT_FALSE(s.stopEnabled());

    // The Restore control is found at x = 60 by waiting for both effects of a restore. Index 0
    // gets its default binding back, and the stop key is enabled again.
    const float restore =
        ClickDownUntil(60, [&] { return s.bindingFor(0).vk == 0x31 && s.stopEnabled(); });
    EXPECT_GT(restore, stopRow) << "the restore button sits below the controls card";
    // After a restore the saved file is exactly the default table in its written form, so every
    // row cleared by the earlier scans is restored as well.
    EXPECT_EQ(ReadFile("memes_data/hotkeys.dat"), FormatHotkeysText(DefaultShortcutTable()));
}

TEST_F(ShortcutEditorTest, NothingIsDrawnWithoutKeyInput) {
    ctx.keys = nullptr;
    ui.Frame(Draw());
    // Without key input the editor returns before any layout, so the recorded width keeps its
    // initial 0.
    EXPECT_EQ(state.lastContentWidth, 0.0f);
}

// With two keyboards there is the all-keyboards row plus one row per keyboard. No separate
// first-two row appears, because the first two are both keyboards. A named keyboard shows its own
// name untranslated. An unnamed one shows a fallback caption flagged for translation.
TEST(KeyboardChooserRows, RowsAndTheirHighlight) {
    std::vector<KeyboardGroup> groups = {{{1}, "a", "Desk keyboard", false}, {{2}, "b", "", false}};
    auto rows = KeyboardChoices(groups, BackgroundKeyboard::kFirstTwoKeyboards);
    ASSERT_EQ(rows.size(), 3u) << "no 'first two' row with two keyboards";
    EXPECT_EQ(rows[0].text, "Tất cả bàn phím");
    EXPECT_TRUE(rows[0].highlighted) << "with two keyboards the first two are all of them";
    EXPECT_EQ(rows[1].text, "Desk keyboard");
    EXPECT_FALSE(rows[1].translate);
    EXPECT_EQ(rows[2].text, "Bàn phím") << "an unnamed keyboard";
    EXPECT_TRUE(rows[2].translate);

    // A third keyboard adds a separate first-two row at the end. That gives 1 + 3 + 1 = 5 rows,
    // and the all row is no longer the current one.
    groups.push_back({{3}, "c", "Gaming pad", false});
    rows = KeyboardChoices(groups, BackgroundKeyboard::kFirstTwoKeyboards);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_FALSE(rows[0].highlighted);
    EXPECT_EQ(rows[4].value, BackgroundKeyboard::kFirstTwoKeyboards);
    EXPECT_TRUE(rows[4].highlighted);
    // Keyboard index 2 highlights rows[3]: keyboard i sits at row i + 1, behind the all row.
    rows = KeyboardChoices(groups, 2);
    EXPECT_TRUE(rows[3].highlighted);
    // A selection that matches no row highlights nothing, not a fallback row.
    rows = KeyboardChoices(groups, BackgroundKeyboard::kNoKeyboard);
    for (const KeyboardChoice& row : rows)
        EXPECT_FALSE(row.highlighted) << "the chosen keyboard is gone: nothing is current";
}

// Captions count characters, not bytes. The 21-character name becomes its first 15 characters plus
// "..", 17 in all. The 17-character name stays whole. An index outside the list, below or above
// it, yields an empty caption.
TEST(KeyboardChooserRows, ButtonCaptionShortensLongNamesByCharacters) {
    const std::vector<KeyboardGroup> groups = {{{1}, "a", "Bàn phím cơ chơi game", false},
                                               {{2}, "b", "Seventeen chars!!", false}};
    EXPECT_EQ(KeyboardButtonCaption(groups, 0), "Bàn phím cơ chơ..");
    EXPECT_EQ(KeyboardButtonCaption(groups, 1), "Seventeen chars!!");
    EXPECT_EQ(KeyboardButtonCaption(groups, -1), "");
    EXPECT_EQ(KeyboardButtonCaption(groups, 5), "");
}

// The popup is opened only in the first frame drawn, then held open by ImGui itself.
TEST(KeyboardChooserPopup, ChoosingEndsLearningAndClosingThePopupEndsIt) {
    auto script = std::make_shared<FakeKeyboardBackend::Script>();
    BackgroundKeyboard keyboard(std::make_unique<FakeKeyboardBackend>(script));
    KeyInput keys;
    keys.keyboard = &keyboard;
    Preferences prefs;
    PageContext ctx;
    ctx.keys = &keys;
    ctx.prefs = &prefs;
    KeyboardChooserState state;
    test::ImGuiHarness ui{800, 600};
    bool open = true;
    auto draw = [&] {
        ImGui::Begin("board");
        // Clearing open after the first frame keeps OpenPopup from being called again. Otherwise
        // the outside click below could not close it.
        if (open) ImGui::OpenPopup("##keyboardDevices");
        open = false;
        drawKeyboardChooserPopup(ctx, "##keyboardDevices", true, state);
        ImGui::End();
    };
    ui.Frame(draw);
    keyboard.beginLearn();
    state.learnStarted = true;
    // Choosing a keyboard ends learn mode and stores the selection directly, without any frame
    // being drawn.
    ChooseKeyboard(keyboard, BackgroundKeyboard::kFirstTwoKeyboards);
    EXPECT_FALSE(keyboard.learning());
    EXPECT_EQ(keyboard.selection(), BackgroundKeyboard::kFirstTwoKeyboards);

    keyboard.beginLearn();
    ui.Frame(draw);
    EXPECT_TRUE(keyboard.learning()) << "the popup is open";
    ImGui::CloseCurrentPopup();       // no effect outside; close it the user's way: Escape
    // (790, 590) is near the far corner of the 800 × 600 display, outside the popup. The next
    // frame lets the chooser see the popup closed and end learn mode.
    ui.Click(ImVec2(790, 590), draw); // a click outside closes a popup
    ui.Frame(draw);
    EXPECT_FALSE(keyboard.learning()) << "learn mode ends with the chooser";
}

} // namespace
} // namespace zuvio
