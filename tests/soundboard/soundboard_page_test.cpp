// The soundboard page in the headless ImGui harness, clicked by position against a real slot
// set (fake codec), profile store and link table in a temporary data folder: context menus,
// swap, the sound-details panel (name, trim, volume) with settings.dat following, and files
// dropped onto keys.

#include "app/profiles/profile_store.h"
#include "app/profiles/settings_format.h"
#include "app/profiles/source_url_table.h"
#include "app/soundboard/slot_operations.h"
#include "app/soundboard/text_shortening.h"
#include "app/soundboard/ui/soundboard_page.h"
#include "tests/audio/fake_media_codec.h"
#include "tests/shell/temp_dir.h"
#include "tests/support/imgui_harness.h"

#include <gtest/gtest.h>

namespace zuvio {
namespace {

constexpr int kY = 32, kQ = 27, kW = 28, kNumpad5 = 77, kStopKey = 52;

class SoundboardPageTest : public test::TempDirTest {
  public:
    void SetUp() override {
        TempDirTest::SetUp();
        const auto folder = dir_ / "profiles" / "P";
        for (const char* file : {"q.wav", "w.wav"}) {
            WriteFile(folder / file, "x");
            codec->AddClip(folder / file, std::vector<int16_t>(10 * 48000, 100)); // 10 s
        }
        WriteFile(folder / "settings.dat",
                  "LANG=EN\r\n27|q-sound|q.wav|1|81|0|0|0|0|0|0|0|0|0|0|0|10|\r\n"
                  "28|w-sound|w.wav|1|87|0|0|0|0|0|0|0|0|0|0|0|10|\r\n");
        parts = std::make_unique<Parts>(codec, dir_);
        parts->store.Start();
        ASSERT_TRUE(parts->store.SwitchProfile("P"));
        parts->urls.Load();
        ASSERT_TRUE(parts->slots.WaitUntilIdle(std::chrono::seconds(10)));
        parts->ops.SetPagePort(&pagePort);
        ctx.slots = &parts->slots;
        ctx.operations = &parts->ops;
        ctx.profiles = &parts->store;
        ctx.sourceUrls = &parts->urls;
        ctx.prefs = &prefs;
        draw = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("##testHost", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            drawSoundboardPage(ctx, page);
            ImGui::End();
        };
        ui.Frames(2, draw);
        ASSERT_TRUE(page.boardDrawn);
    }
    void TearDown() override {
        parts.reset();
        TempDirTest::TearDown();
    }

    // The keys of settings.dat as the store would read them back.
    SlotArray Saved() {
        const std::string bytes = ReadFile(dir_ / "profiles" / "P" / "settings.dat");
        return ParseSettingsDat(bytes, [](std::string_view f) { return std::string(f); });
    }
    static ImVec2 CenterOf(const BoardRect& r) {
        return ImVec2((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    }
    ImVec2 Key(int slot) const { return CenterOf(page.keyRects[slot]); }
    // A point on a control at a fraction of its width.
    ImVec2 At(const char* id, float fraction) const {
        const BoardRect* r = page.ControlRect(id);
        EXPECT_NE(r, nullptr) << id << " was not drawn";
        if (!r) return ImVec2(-100, -100);
        return ImVec2(r->x0 + fraction * r->Width(), (r->y0 + r->y1) / 2);
    }
    bool Shown(const char* id) const { return page.ControlRect(id) != nullptr; }
    // Closes any popup: a click on an empty spot of the page, below the board.
    void ClickAway() { ui.Click(ImVec2(10, ImGui::GetIO().DisplaySize.y - 10), draw); }
    // Ctrl+A in the focused text field.
    void SelectAll() {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_A] = 'A';
        io.KeyCtrl = true;
        io.KeysDown['A'] = true;
        ui.Frame(draw);
        io.KeysDown['A'] = false;
        io.KeyCtrl = false;
        ui.Frame(draw);
    }

    // The program's session in miniature: a click on an empty key opens the page's modal.
    struct PagePort final : SlotPagePort {
        SoundboardPageState* page;
        explicit PagePort(SoundboardPageState* p) : page(p) {}
        void OpenAddSound(int slot) override {
            page->addSoundSlot = slot;
            page->addSoundRequest = true;
        }
        bool FirstRunDialogOpen() const override { return false; }
    };

    struct Parts {
        Parts(std::shared_ptr<test::FakeMediaCodec> codec, const std::filesystem::path& base)
            : slots(std::move(codec)), store(slots, base, {}), urls(store),
              ops(slots, urls, autoStop) {}
        bool autoStop = true;
        SlotSet slots;
        ProfileStore store;
        SourceUrlTable urls;
        SlotOperations ops;
    };
    std::shared_ptr<test::FakeMediaCodec> codec = std::make_shared<test::FakeMediaCodec>();
    std::unique_ptr<Parts> parts;
    test::ImGuiHarness ui{1620, 1000};
    Preferences prefs;
    PageContext ctx;
    SoundboardPageState page;
    PagePort pagePort{&page};
    std::function<void()> draw;
};

TEST_F(SoundboardPageTest, ClicksOnEmptyAndFilledKeysOpenWhatTheKeyOffers) {
    // Right click on an empty main-row key: no menu.
    ui.RightClick(Key(kY), draw);
    EXPECT_FALSE(Shown("menuSwap"));
    EXPECT_FALSE(Shown("numpadAdd"));

    // On a key with a sound: the key is selected and its menu offers replace, swap, remove.
    ui.RightClick(Key(kQ), draw);
    EXPECT_TRUE(Shown("menuReplace") && Shown("menuSwap") && Shown("menuRemove"));
    EXPECT_EQ(parts->ops.selected, kQ);
    ClickAway();
    EXPECT_FALSE(Shown("menuSwap"));

    // An empty numeric-pad key offers to add a file.
    ui.RightClick(Key(kNumpad5), draw);
    EXPECT_TRUE(Shown("numpadAdd"));
    EXPECT_FALSE(Shown("numpadReplace"));
    ClickAway();

    // Removing from the menu empties the key, deletes its file and saves.
    ui.RightClick(Key(kW), draw);
    ui.Click(At("menuRemove", 0.5f), draw);
    EXPECT_FALSE(parts->slots.SlotAssignment(kW).HoldsSound());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "profiles" / "P" / "w.wav"));
    EXPECT_TRUE(Saved()[kW].name.empty());
    EXPECT_EQ(Saved()[kQ].name, "q-sound");

    // A left click on an empty key opens the add-sound modal for it and plays nothing.
    ui.Click(Key(kY), draw);
    EXPECT_NE(test::ImGuiHarness::ShownWindow("EmptyKeyChoiceModal"), nullptr);
    EXPECT_EQ(page.addSoundSlot, kY);
    EXPECT_TRUE(Shown("addFromFile"));
    EXPECT_FALSE(parts->slots.AnyVoicePlaying());
}

TEST_F(SoundboardPageTest, SwapThroughTheMenuMovesSoundsAndSaves) {
    ui.RightClick(Key(kQ), draw);
    ui.Click(At("menuSwap", 0.5f), draw);
    EXPECT_EQ(parts->ops.swapSource, kQ);
    // The stop key is a control, not a swap target: the swap stays pending.
    ui.Click(Key(kStopKey), draw);
    EXPECT_EQ(parts->ops.swapSource, kQ);
    ui.Click(Key(kW), draw);
    EXPECT_EQ(parts->ops.swapSource, -1);
    EXPECT_EQ(parts->ops.selected, kW);
    EXPECT_EQ(parts->slots.SlotAssignment(kW).name, "q-sound");
    EXPECT_EQ(parts->slots.SlotAssignment(kQ).name, "w-sound");
    const SlotArray saved = Saved();
    EXPECT_EQ(saved[kW].name, "q-sound");
    EXPECT_EQ(saved[kW].file, "q.wav");
    EXPECT_EQ(saved[kQ].name, "w-sound");

    // Swapping onto an empty key moves the sound; the source becomes empty.
    ui.RightClick(Key(kW), draw);
    ui.Click(At("menuSwap", 0.5f), draw);
    ui.Click(Key(kY), draw);
    EXPECT_EQ(parts->slots.SlotAssignment(kY).name, "q-sound");
    EXPECT_FALSE(parts->slots.SlotAssignment(kW).HoldsSound());
    EXPECT_EQ(Saved()[kY].file, "q.wav");
    EXPECT_EQ(page.addSoundSlot, -1) << "a swap click never opens the add-sound modal";
}

TEST_F(SoundboardPageTest, DetailsPanelRenamesTrimsAndSetsTheVolume) {
    parts->ops.selected = kQ;
    parts->ops.panelDirty = true;
    ui.Frames(2, draw);

    // Rename through the pencil popup.
    ui.Click(At("renameButton", 0.5f), draw);
    ASSERT_TRUE(Shown("renameInput"));
    EXPECT_STREQ(page.renameBuffer, "q-sound");
    SelectAll();
    ui.Type("Tiếng cười", draw);
    ui.Click(At("renameSave", 0.5f), draw);
    EXPECT_EQ(parts->slots.SlotAssignment(kQ).name, "Tiếng cười");
    EXPECT_EQ(Saved()[kQ].name, "Tiếng cười");

    // Start at 30 % of a 10 s clip, then an end before it: the end lands just after the start.
    ui.Click(At("trimStart", 0.3f), draw);
    ui.Frames(2, draw);
    SoundSlot s = parts->slots.SlotAssignment(kQ);
    EXPECT_NEAR(s.startTime, 3.0f, 0.4f);
    EXPECT_NEAR(Saved()[kQ].startTime, s.startTime, 1e-3);
    const float start = s.startTime;
    ui.Click(At("trimEnd", 0.1f), draw);
    ui.Frames(2, draw);
    s = parts->slots.SlotAssignment(kQ);
    EXPECT_FLOAT_EQ(s.startTime, start);
    EXPECT_NEAR(s.endTime, start + 0.01f, 1e-4);
    EXPECT_NEAR(Saved()[kQ].endTime, start + 0.01f, 1e-4);

    // Volume: applied while the slider moves, saved once when it is let go.
    const ImVec2 half = At("volume", 0.5f);
    ImGuiIO& io = ImGui::GetIO();
    ui.MoveTo(half);
    ui.Frame(draw);
    io.MouseDown[0] = true;
    ui.Frame(draw);
    ui.Frame(draw);
    EXPECT_NEAR(parts->slots.SlotAssignment(kQ).volume, 1.5f, 0.1f);
    EXPECT_FLOAT_EQ(Saved()[kQ].volume, 1.0f) << "nothing is saved while the slider moves";
    io.MouseDown[0] = false;
    ui.Frames(2, draw);
    EXPECT_NEAR(Saved()[kQ].volume, parts->slots.SlotAssignment(kQ).volume, 1e-4);
    EXPECT_NEAR(page.panelVolume, 150.0f, 10.0f);
}

TEST_F(SoundboardPageTest, RenameBufferCutsLongNamesAtACharacterBoundary) {
    std::string longName;
    for (int i = 0; i < 150; ++i)
        longName += "é"; // 300 bytes: byte 255 falls inside a character
    parts->slots.SetName(kQ, longName);
    parts->ops.selected = kQ;
    parts->ops.panelDirty = true;
    ui.Frames(2, draw);
    ui.Click(At("renameButton", 0.5f), draw);
    const std::string buffer = page.renameBuffer;
    EXPECT_EQ(buffer.size(), 254u);
    EXPECT_EQ(buffer, Utf8Prefix(longName, 255));
    EXPECT_EQ(parts->ops.renameBuffer, buffer);
    ui.Click(At("renameSave", 0.5f), draw);
    EXPECT_EQ(Saved()[kQ].name, buffer) << "saved back whole characters only";
}

TEST_F(SoundboardPageTest, FilesDroppedOnKeysAreImportedThere) {
    const auto source = dir_ / "incoming";
    WriteFile(source / "laugh.mp4", "video");
    codec->AddClip(source / "laugh.mp4", std::vector<int16_t>(48000, 200));
    WriteFile(source / "broken.mp4", "video");
    codec->AddBrokenFile(source / "broken.mp4", "no audio track");

    // Onto an empty key: imported there, selected and saved.
    page.pendingDrops.push_back({source / "laugh.mp4", Key(kY).x, Key(kY).y});
    ui.Frame(draw);
    EXPECT_TRUE(page.pendingDrops.empty());
    EXPECT_EQ(parts->slots.SlotAssignment(kY).name, "laugh");
    EXPECT_EQ(parts->ops.selected, kY);
    EXPECT_EQ(Saved()[kY].name, "laugh");

    // Onto a key with a sound: replaced. Onto a control key or a gap: nothing.
    page.pendingDrops.push_back({source / "laugh.mp4", Key(kQ).x, Key(kQ).y});
    page.pendingDrops.push_back({source / "laugh.mp4", Key(kStopKey).x, Key(kStopKey).y});
    page.pendingDrops.push_back({source / "laugh.mp4", 2, 2});
    ui.Frame(draw);
    EXPECT_EQ(parts->slots.SlotAssignment(kQ).name, "laugh");
    EXPECT_FALSE(parts->slots.SlotAssignment(kStopKey).HoldsSound());

    // A file that cannot be read leaves the key as it was and says why.
    page.pendingDrops.push_back({source / "broken.mp4", Key(kW).x, Key(kW).y});
    ui.Frame(draw);
    EXPECT_EQ(parts->slots.SlotAssignment(kW).name, "w-sound");
    EXPECT_NE(page.importError.find("broken.mp4"), std::string::npos) << page.importError;
    EXPECT_NE(page.importError.find("no audio track"), std::string::npos) << page.importError;
}

TEST_F(SoundboardPageTest, ProfileBarMakesProfilesAndPausesTheSwitches) {
    // A name that cannot be a folder is refused and the popup stays open.
    ui.Click(At("newProfile", 0.5f), draw);
    ui.Frame(draw); // the field takes the focus
    ui.Type("a/b", draw);
    ui.Click(At("newProfileOk", 0.5f), draw);
    EXPECT_EQ(parts->store.CurrentProfileName(), "P");
    EXPECT_FALSE(page.profileError.empty());
    ASSERT_TRUE(Shown("newProfileOk"));
    ui.Click(At("newProfileName", 0.5f), draw);
    SelectAll();
    ui.Type("Trận đấu", draw);
    ui.Click(At("newProfileOk", 0.5f), draw);
    EXPECT_EQ(parts->store.CurrentProfileName(), "Trận đấu");
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "profiles" / "Trận đấu"));
    EXPECT_FALSE(parts->slots.SlotAssignment(kQ).HoldsSound()) << "the new profile starts empty";
    ui.Frame(draw);
    EXPECT_FALSE(Shown("newProfileOk")) << "the popup closed";

    // Pause turns Hear Music and Keyboard off and remembers them; Resume brings them back.
    SoundboardSwitches& sw = page.ownSwitches;
    sw.hearMusic = false;
    sw.keyboard = true;
    ui.Click(At("pauseResume", 0.5f), draw);
    EXPECT_FALSE(sw.hearMusic || sw.keyboard);
    EXPECT_TRUE(sw.autoStop) << "Auto is not part of the pause";
    ui.Click(At("pauseResume", 0.5f), draw);
    EXPECT_FALSE(sw.hearMusic);
    EXPECT_TRUE(sw.keyboard);
    EXPECT_EQ(parts->slots.AutoStop(), sw.autoStop);
}

TEST_F(SoundboardPageTest, EveryThemeAndSizeDrawsTheWholeBoard) {
    for (KeyboardTheme theme :
         {KeyboardTheme::Simple, KeyboardTheme::Normal, KeyboardTheme::Colorful}) {
        for (ImVec2 size : {ImVec2(1620, 1000), ImVec2(1000, 700), ImVec2(700, 500)}) {
            prefs.theme = theme;
            ui.Resize(size.x, size.y);
            ui.Frames(2, draw);
            SCOPED_TRACE(testing::Message() << int(theme) << " " << size.x << "x" << size.y);
            // Every key lies inside the window and no two keys overlap.
            for (int i = 0; i <= 88; ++i) {
                const BoardRect& r = page.keyRects[i];
                EXPECT_GE(r.x0, 0);
                EXPECT_LE(r.x1, size.x);
                for (int j = i + 1; j <= 88; ++j) {
                    const BoardRect& o = page.keyRects[j];
                    const bool overlap = r.x0 < o.x1 && o.x0 < r.x1 && r.y0 < o.y1 && o.y0 < r.y1;
                    EXPECT_FALSE(overlap) << i << " and " << j;
                }
            }
            EXPECT_LE(page.detailsPanelRect.x1, page.keyRects[88].x0);
        }
    }
}

} // namespace
} // namespace zuvio
