// The DJ page drawn headless over a real slot set on the fake sound system: layout in the
// three themes at both widths, and the controls a user clicks (play and pause, the waveform,
// the effect table, the crossfader, the pads), the sign-out rule and the rewind editor.

#include "app/dj/dj_decks.h"
#include "app/dj/ui/dj_page.h"
#include "tests/audio/slot_set_fixture.h"
#include "tests/support/imgui_harness.h"

#include "foundation/uptime.h"

#include <gtest/gtest.h>

#include <string>

namespace zuvio {
namespace {

using test::ImGuiHarness;

class DjPageTest : public test::SlotSetTest {
  protected:
    // The page reaches the engine, slots, decks, prefs and navigation only through ctx, so every
    // pointer is set before the first Draw.
    DjPageTest() : dj(*slots, folder / "memes_data") {
        ctx.engine = &engine;
        ctx.slots = slots.get();
        ctx.dj = &dj;
        ctx.prefs = &prefs;
        ctx.nav = &nav;
        nav.djShown = true;
        // Slot 0 holds 8000/32768 and slot 1 holds 4000/32768 for 10 s, so the decks can be told
        // apart by level.
        Assign({{0, test::Constant(10 * kClipRate, 8'000)},
                {1, test::Constant(10 * kClipRate, 4'000)}});
        // The brake is turned off so that a pause takes effect at once instead of first running
        // the brake.
        dj.brakeEffect = false;
    }

    void Draw() {
        // The session enters DJ mode when the navigation shows the page.
        if (nav.djShown && !dj.Shown()) dj.enterDjPage(UptimeMs());
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->Pos);
        ImGui::SetNextWindowSize(vp->Size);
        ImGui::Begin("DjTest", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::Dummy(ImVec2(10, 300)); // the board above
        drawDjSection(ctx, state);
        ImGui::End();
    }
    std::function<void()> Drawer() {
        return [this] { Draw(); };
    }

    // The drawn child window whose name holds `part`.
    static ImGuiWindow* Child(const char* part) {
        // Only active windows count, so a child drawn in an earlier frame but not in this one is
        // ignored. The first name containing part wins.
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && std::string(w->Name).find(part) != std::string::npos) return w;
        return nullptr;
    }
    // Where the widget `label` of window `w` sits: the pointer is moved across the window
    // until the widget reports itself hovered.
    ImVec2 Find(ImGuiWindow* w, const char* label) {
        EXPECT_NE(w, nullptr) << label;
        if (!w) return {};
        // GetID hashes the label in w's own id scope, so only widgets submitted directly in w are
        // found this way. Table rows need FindId with a computed id.
        return FindId(w, w->GetID(label));
    }
    ImVec2 FindId(ImGuiWindow* w, ImGuiID id) {
        const ImRect r = w->Rect();
        // The grid starts 3 pixels in and steps 7 down and 11 across, drawing a full frame per
        // point. A widget narrower than a step can be passed over.
        for (float y = r.Min.y + 3; y < r.Max.y; y += 7)
            for (float x = r.Min.x + 3; x < r.Max.x; x += 11) {
                harness.MoveTo(ImVec2(x, y));
                harness.Frame(Drawer());
                if (ImGui::GetCurrentContext()->HoveredId == id) return ImVec2(x, y);
            }
        ADD_FAILURE() << "widget " << id << " not found";
        return {};
    }

    ImGuiHarness harness;
    DjDecks dj;
    Preferences prefs;
    Navigation nav;
    PageContext ctx;
    DjPageState state;
};

TEST_F(DjPageTest, DecksBesideTheMixerWhenWideAndStackedWhenNarrowInEveryTheme) {
    for (KeyboardTheme theme :
         {KeyboardTheme::Simple, KeyboardTheme::Normal, KeyboardTheme::Colorful}) {
        prefs.theme = theme;
        harness.Resize(1620, 1000);
        // Three frames let the layout settle after the resize before positions are read.
        harness.Frames(3, Drawer());
        ImGuiWindow* a = Child("##deckA");
        ImGuiWindow* m = Child("##djMixer");
        ImGuiWindow* b = Child("##deckB");
        ASSERT_TRUE(a && m && b);
        // At 1620 wide, deck A, the mixer and deck B sit left to right on one row, with the mixer
        // 160 to 270 wide. At 640 wide they stack top to bottom.
        EXPECT_LT(a->Pos.x, m->Pos.x);
        EXPECT_LT(m->Pos.x, b->Pos.x);
        EXPECT_EQ(a->Pos.y, b->Pos.y);
        EXPECT_GE(m->Size.x, 160.0f);
        EXPECT_LE(m->Size.x, 270.0f);
        harness.Resize(640, 1600);
        harness.Frames(3, Drawer());
        a = Child("##deckA"), m = Child("##djMixer"), b = Child("##deckB");
        ASSERT_TRUE(a && m && b);
        EXPECT_LT(a->Pos.y, m->Pos.y);
        EXPECT_LT(m->Pos.y, b->Pos.y);
    }
    // Drawing alone entered DJ mode, through Draw's check of nav.djShown.
    EXPECT_TRUE(dj.Shown());
    EXPECT_TRUE(slots->DjMode());
}

TEST_F(DjPageTest, PlayPausesAndResumesAndTheWaveformSeeks) {
    harness.Frames(2, Drawer());
    const ImVec2 play = Find(Child("##deckA"), "Play###play");
    harness.Click(play, Drawer());
    EXPECT_TRUE(slots->QuerySlot(0, false).playing);
    harness.Click(play, Drawer());
    EXPECT_TRUE(slots->QuerySlot(0, false).paused);
    harness.Click(play, Drawer());
    EXPECT_TRUE(slots->QuerySlot(0, false).playing);

    // The strip shows 6 s from 0: a press at its middle goes to 3 s.
    ImGuiWindow* deckA = Child("##deckA");
    const ImVec2 somewhere = Find(deckA, "##wave");
    // The strip spans the window's inner width, from left to left + width. Only x is computed; y
    // is taken from where the search found the strip.
    const float left = deckA->Pos.x + deckA->WindowPadding.x;
    const float width = deckA->Size.x - 2 * deckA->WindowPadding.x;
    harness.Click(ImVec2(left + width / 2, somewhere.y), Drawer());
    EXPECT_NEAR(slots->QuerySlot(0, false).positionSeconds, 3.0, 0.1);
}

TEST_F(DjPageTest, EffectTableSelectsRowsAndSetsLevelsWithOneSave) {
    harness.Frames(2, Drawer());
    harness.Click(Find(Child("##deckB"), "FX##fxToggle"), Drawer());
    EXPECT_TRUE(state.deck[kDeckB].fxTableOpen);
    ImGuiWindow* deckB = Child("##deckB");
    // Row r's widgets live under the table's id scope with the row pushed.
    const auto rowId = [deckB](int row, const char* label) {
        const ImGuiID table = deckB->GetID("##fxTable");
        return ImHashStr(label, 0, ImHashData(&row, sizeof row, table));
    };
    const int savesBefore = saves;
    harness.Click(FindId(deckB, rowId(4, "5. Radio")), Drawer());
    EXPECT_EQ(dj.SelectedRow(kDeckB), 4);
    EXPECT_EQ(dj.ActiveDeck(), kDeckB);
    EXPECT_EQ(saves, savesBefore) << "choosing a row saves nothing";

    // A press at the slider's right end: 300 %, saved once when the edit ends.
    const ImVec2 slider = FindId(deckB, rowId(4, "##amount"));
    float right = slider.x;
    // The pointer moves right 4 pixels at a time until the hover leaves the slider. right then
    // holds the last hovered x, so a click at right − 1 lands on the slider's end.
    while (right < deckB->Rect().Max.x) {
        harness.MoveTo(ImVec2(right + 4, slider.y));
        harness.Frame(Drawer());
        if (ImGui::GetCurrentContext()->HoveredId != rowId(4, "##amount")) break;
        right += 4;
    }
    harness.Click(ImVec2(right - 1, slider.y), Drawer());
    // Row 4 on deck B drives the Megaphone effect of slot 1, deck B's slot, which is now at the
    // 3.0 maximum.
    EXPECT_FLOAT_EQ(slots->SlotAssignment(1).fx[VoiceFx::Megaphone], 3.0f);
    EXPECT_EQ(saves, savesBefore + 1);
    EXPECT_FLOAT_EQ(dj.EffectLevel(kDeckB, 4), 3.0f);

    harness.Click(Find(deckB, "###fxOff"), Drawer());
    EXPECT_EQ(dj.EffectLevel(kDeckB, 4), 0.0f);
}

TEST_F(DjPageTest, TheCrossfaderAtItsLeftEndSilencesDeckB) {
    harness.Frames(2, Drawer());
    const ImVec2 fader = Find(Child("##djMixer"), "##crossfader");
    ImGuiWindow* mixer = Child("##djMixer");
    // A click 2 pixels inside the mixer's left padding lands on the crossfader's left end, value
    // 0.
    harness.Click(ImVec2(mixer->Pos.x + mixer->WindowPadding.x + 2, fader.y), Drawer());
    EXPECT_FLOAT_EQ(dj.crossfader, 0.0f);
    slots->PlaySlot(1);
    EXPECT_EQ(Cable()[10], 0.0f);
    slots->PlaySlot(0);
    // At crossfader 0, deck A keeps full gain, so its sample is 8000/32768.
    EXPECT_NEAR(Cable()[10], 8'000.0f / 32'768.0f, 1e-4f);
}

TEST_F(DjPageTest, PadsChooseRows) {
    harness.Frames(2, Drawer());
    // Each frame draws the page and then two pads in a separate window, so the search and the
    // clicks see the same widgets every frame.
    const auto pads = [this] {
        Draw();
        ImGui::Begin("Pads");
        EXPECT_TRUE(drawDjPad(ctx, kVkNumpad1, ImVec2(80, 60)));
        EXPECT_FALSE(drawDjPad(ctx, 0x41, ImVec2(80, 60))) << "not a numeric-pad key";
        ImGui::End();
    };
    harness.Frames(2, pads);
    ImGuiWindow* w = Child("Pads");
    ASSERT_NE(w, nullptr);
    const ImGuiID id = w->GetID("FX 1##djPad97");
    ImVec2 at{};
    // The scan steps 5 pixels from the window's corner. at.x stays 0 until the pad is found, which
    // also ends the outer loop.
    for (float y = w->Rect().Min.y; y < w->Rect().Max.y && at.x == 0; y += 5)
        for (float x = w->Rect().Min.x; x < w->Rect().Max.x; x += 5) {
            harness.MoveTo(ImVec2(x, y));
            harness.Frame(pads);
            if (ImGui::GetCurrentContext()->HoveredId == id) {
                at = ImVec2(x, y);
                break;
            }
        }
    ASSERT_NE(at.x, 0.0f);
    harness.Click(at, pads);
    EXPECT_EQ(dj.SelectedRow(kDeckA), 0);
    harness.Click(at, pads); // well within 550 ms of the first click
    // Two clicks of pad 1 pair into row 10, just as a double tap on the numeric pad does.
    EXPECT_EQ(dj.SelectedRow(kDeckA), 10);
}

TEST_F(DjPageTest, RewindEditorClampsAndSaves) {
    ImGuiIO& io = ImGui::GetIO();
    // Mapping ImGuiKey_Enter to 13 lets the input field read KeysDown[13] as Enter.
    io.KeyMap[ImGuiKey_Enter] = 13;
    // 900 clamps to 600 and 0 to 1, as in setRewindInterval, while 42 is kept.
    for (const auto& [typed, stored] :
         {std::pair{"900", 600}, std::pair{"0", 1}, std::pair{"42", 42}}) {
        harness.Frames(2, Drawer());
        openRewindIntervalEditor(state);
        harness.Frames(2, Drawer()); // opens focused, its text selected
        harness.Type(typed, Drawer());
        io.KeysDown[13] = true;
        // Enter is held for exactly one frame and then released, so the field sees a single press.
        harness.Frame(Drawer());
        io.KeysDown[13] = false;
        harness.Frames(2, Drawer());
        EXPECT_EQ(dj.rewindSeconds, stored) << typed;
        // ReadDjFiles reads the saved file back, showing that the value was written to disk and
        // not only set in memory.
        EXPECT_EQ(ReadDjFiles(folder / "memes_data").rewindSeconds, stored) << typed;
    }
}

} // namespace
} // namespace zuvio
