// Slot operations against a real slot set (fake codec), profile store and link table.

#include "app/profiles/profile_store.h"
#include "app/profiles/source_url_table.h"
#include "app/soundboard/key_layout.h"
#include "app/soundboard/slot_operations.h"
#include "tests/audio/fake_media_codec.h"
#include "tests/shell/temp_dir.h"

#include <gtest/gtest.h>

namespace zuvio {
namespace {

// kQ and kR are the keys given sounds in the written settings.dat. kW has no sound, and kNumpad5
// is the numeric-pad key the cases use.
constexpr int kQ = 27, kW = 28, kR = 30, kNumpad5 = 77;

class SlotOperationsTest : public test::TempDirTest {
  public:
    void SetUp() override {
        TempDirTest::SetUp();
        // Parts needs the temporary folder as its base, so it can only be built after the base
        // SetUp.
        parts = std::make_unique<Parts>(*this, dir_);
        const auto folder = dir_ / "profiles" / "P";
        for (const char* file : {"q.wav", "r.wav"}) {
            WriteFile(folder / file, "x");
            // Each clip is 10 s of 48000 samples per second. The trim cases below clamp against
            // that 10 s length.
            codec->AddClip(folder / file, std::vector<int16_t>(10 * 48000, 100)); // 10 s
        }
        // Keys 27 and 30 get sounds with matching files, and only key 27 has a link in
        // source_urls.dat.
        WriteFile(folder / "settings.dat",
                  "LANG=EN\r\n27|q-sound|q.wav|1|81|0|0|0|0|0|0|0|0|0|0|0|10|\r\n"
                  "30|r-sound|r.wav|1|82|0|0|0|0|0|0|0|0|0|0|0|10|\r\n");
        WriteFile(folder / "source_urls.dat", "27|https://q\r\n");
        parts->store.Start();
        ASSERT_TRUE(parts->store.SwitchProfile("P"));
        parts->urls.Load();
        // The switch starts loading the slots, and the wait blocks until the slot set is idle or
        // 10 s pass. Any failed ASSERT ends the test before a case runs.
        ASSERT_TRUE(parts->slots.WaitUntilIdle(std::chrono::seconds(10)));
    }
    void TearDown() override {
        // Parts is destroyed before the base TearDown, so the slot set and store are gone before
        // the folder is cleaned up.
        parts.reset();
        TempDirTest::TearDown();
    }
    std::filesystem::path Dir() const { return dir_; }
    static std::string Read(const std::filesystem::path& p) { return ReadFile(p); }
    // The page's side: records which keys asked for the add-sound modal.
    struct RecordingPage final : SlotPagePort {
        std::vector<int>* opened;
        bool firstRunOpen = false;
        void OpenAddSound(int slot) override { opened->push_back(slot); }
        bool FirstRunDialogOpen() const override { return firstRunOpen; }
    };
    std::string Settings() { return ReadFile(dir_ / "profiles" / "P" / "settings.dat"); }

    // Made in SetUp, once the temporary folder is the base directory.
    struct Parts {
        // Members are built in declaration order: autoStop, page, slots, store, urls, then ops.
        // The store takes the slots, the table takes the store, and ops takes all three.
        // Reordering the declarations would hand a constructor a member not yet built.
        explicit Parts(SlotOperationsTest& t, const std::filesystem::path& base)
            : slots(t.codec), store(slots, base, {}), urls(store), ops(slots, urls, autoStop) {
            page.opened = &t.addSoundOpened;
            ops.SetPagePort(&page);
        }
        bool autoStop = true;
        RecordingPage page;
        SlotSet slots;
        ProfileStore store;
        SourceUrlTable urls;
        SlotOperations ops;
    };
    // The fixture keeps its own handle on the codec so SetUp can add clips after Parts has taken
    // one. It is declared before parts, so it exists when Parts is made.
    std::shared_ptr<test::FakeMediaCodec> codec = std::make_shared<test::FakeMediaCodec>();
    std::vector<int> addSoundOpened;
    std::unique_ptr<Parts> parts;
};

// Each case acts and then checks against a profile restored from the same files. No case depends
// on another case's changes.
TEST_F(SlotOperationsTest, Edits) {
    using Fixture = SlotOperationsTest;
    const struct {
        const char* name;
        std::function<void(Fixture&)> act;
        std::function<void(Fixture&)> check;
    } cases[] = {
        {"swap with self only ends the swap",
         [](Fixture& f) {
             f.parts->ops.beginSwap(kQ);
             // Choosing the swap source itself as the target ends the swap. The selection stays on
             // kQ and nothing plays.
             f.parts->ops.selectAndPlay(kQ);
         },
         [](Fixture& f) {
             EXPECT_EQ(f.parts->ops.swapSource, -1);
             EXPECT_EQ(f.parts->ops.selected, kQ);
             EXPECT_EQ(f.parts->slots.SlotAssignment(kQ).name, "q-sound");
             EXPECT_FALSE(f.parts->slots.QuerySlot(kQ, false).playing)
                 << "a swap click plays nothing";
             EXPECT_EQ(f.parts->urls.Get(kQ), "https://q");
         }},
        {"swap into an empty slot moves the sound and its link",
         [](Fixture& f) {
             // Swapping kQ onto the empty kW moves the sound and its link to kW. The hotkey
             // follows the destination: the saved field becomes 87, equal to the 0x57 checked
             // below. kQ is left empty with hotkey 0, and source_urls.dat is rewritten keyed by
             // 28.
             f.parts->ops.beginSwap(kQ);
             f.parts->ops.selectAndPlay(kW);
         },
         [](Fixture& f) {
             EXPECT_EQ(f.parts->slots.SlotAssignment(kW).name, "q-sound");
             EXPECT_EQ(f.parts->slots.SlotAssignment(kW).hotkey, 0x57u);
             EXPECT_EQ(f.parts->slots.SlotAssignment(kQ).state, SlotState::Empty);
             EXPECT_EQ(f.parts->slots.SlotAssignment(kQ).hotkey, 0u);
             EXPECT_EQ(f.parts->urls.Get(kW), "https://q");
             EXPECT_EQ(f.parts->urls.Get(kQ), "");
             EXPECT_EQ(f.Read(f.Dir() / "profiles/P/source_urls.dat"), "28|https://q\r\n");
             EXPECT_EQ(f.Settings().find("27|"), std::string::npos);
             EXPECT_NE(f.Settings().find("28|q-sound|q.wav|1|87|"), std::string::npos);
             EXPECT_EQ(f.parts->ops.selected, kW);
             EXPECT_EQ(f.parts->ops.swapSource, -1);
         }},
        {"a numeric-pad key leaves the swap pending",
         [](Fixture& f) {
             f.parts->ops.beginSwap(kQ);
             // A numeric-pad target does not complete the swap. The key is selected, swapSource
             // stays kQ, and the add-sound request goes out for that key.
             f.parts->ops.selectAndPlay(kNumpad5);
         },
         [](Fixture& f) {
             EXPECT_EQ(f.parts->ops.swapSource, kQ);
             EXPECT_EQ(f.parts->ops.selected, kNumpad5) << "an empty numeric-pad key is selected";
             EXPECT_EQ(f.addSoundOpened, std::vector<int>{kNumpad5});
         }},
        {"an empty main key opens the add modal and plays nothing",
         [](Fixture& f) { f.parts->ops.selectAndPlay(kW); },
         [](Fixture& f) {
             EXPECT_EQ(f.parts->ops.selected, 0);
             EXPECT_EQ(f.addSoundOpened, std::vector<int>{kW});
             EXPECT_FALSE(f.parts->slots.AnyVoicePlaying());
         }},
        {"a key with a sound is selected and plays",
         [](Fixture& f) { f.parts->ops.selectAndPlay(kR); },
         [](Fixture& f) {
             EXPECT_EQ(f.parts->ops.selected, kR);
             EXPECT_EQ(f.parts->ops.renameBuffer, "r-sound");
             EXPECT_TRUE(f.parts->slots.QuerySlot(kR, false).playing);
         }},
        {"trim with start after end",
         [](Fixture& f) {
             f.parts->ops.selected = kQ;
             // A start after the end keeps the start and moves the end to start + 0.01, which
             // gives 3.01 here.
             f.parts->ops.setTrim(f.parts->ops.selected, 3.0f, 2.0f);
         },
         [](Fixture& f) {
             EXPECT_FLOAT_EQ(f.parts->slots.SlotAssignment(kQ).startTime, 3.0f);
             EXPECT_FLOAT_EQ(f.parts->slots.SlotAssignment(kQ).endTime, 3.01f);
         }},
        {"trim past the end of the clip",
         [](Fixture& f) {
             f.parts->ops.selected = kQ;
             // Both points are clamped to the 10 s clip. The end becomes 10.0, and the start is
             // kept 0.01 before it at 9.99.
             f.parts->ops.setTrim(f.parts->ops.selected, 12.0f, 15.0f);
         },
         [](Fixture& f) {
             EXPECT_FLOAT_EQ(f.parts->slots.SlotAssignment(kQ).startTime, 9.99f);
             EXPECT_FLOAT_EQ(f.parts->slots.SlotAssignment(kQ).endTime, 10.0f);
         }},
        {"volume step at the 5.0 ceiling saves nothing",
         [](Fixture& f) {
             f.parts->slots.SetSlotVolume(kQ, 5.0f, true);
             // Removing settings.dat before the step makes any save visible. The file is never
             // recreated, so a step blocked at 5.0 writes nothing, even though the call still
             // reports the press handled.
             std::filesystem::remove(f.Dir() / "profiles/P/settings.dat");
             f.parts->ops.selected = kQ;
             EXPECT_TRUE(f.parts->ops.stepSelectedVolume(+0.1f))
                 << "the key press is still handled";
         },
         [](Fixture& f) {
             EXPECT_FLOAT_EQ(f.parts->slots.SlotAssignment(kQ).volume, 5.0f);
             EXPECT_FALSE(std::filesystem::exists(f.Dir() / "profiles/P/settings.dat"));
         }},
        {"volume step down from the ceiling saves",
         [](Fixture& f) {
             f.parts->slots.SetSlotVolume(kQ, 5.0f, false);
             f.parts->ops.selected = kQ;
             // Stepping down from 5.0 gives 4.9. The panel's percent follows as 4.9 × 100 = 490,
             // and the saved line carries 4.9.
             f.parts->ops.stepSelectedVolume(-0.1f);
         },
         [](Fixture& f) {
             EXPECT_FLOAT_EQ(f.parts->slots.SlotAssignment(kQ).volume, 4.9f);
             EXPECT_NEAR(f.parts->ops.volumePercent, 490.0f, 0.01f);
             EXPECT_NE(f.Settings().find("27|q-sound|q.wav|4.9|"), std::string::npos);
         }},
        {"volume step on an empty selection does nothing",
         [](Fixture& f) {
             f.parts->ops.selected = kW;
             // kW holds no sound, so the step changes nothing and its volume stays at 1.0.
             EXPECT_TRUE(f.parts->ops.stepSelectedVolume(+0.1f));
         },
         [](Fixture& f) { EXPECT_FLOAT_EQ(f.parts->slots.SlotAssignment(kW).volume, 1.0f); }},
        {"the panel's volume stops at 300 %",
         [](Fixture& f) {
             f.parts->ops.selected = kQ;
             // The panel caps at 300 %, so 450 is stored as volume 3.0, lower than the 5.0 ceiling
             // that steps allow.
             f.parts->ops.setVolumePercent(f.parts->ops.selected, 450.0f, true);
         },
         [](Fixture& f) { EXPECT_FLOAT_EQ(f.parts->slots.SlotAssignment(kQ).volume, 3.0f); }},
        {"effect rows toggle their effect",
         [](Fixture& f) {
             f.parts->ops.selected = kQ;
             // Row 1 turns Underwater on. Row 6 is Robot, toggled twice, so it ends off again.
             f.parts->ops.toggleSlotEffect(1);
             f.parts->ops.toggleSlotEffect(6);
             f.parts->ops.toggleSlotEffect(6);
         },
         [](Fixture& f) {
             EXPECT_FLOAT_EQ(f.parts->slots.SlotAssignment(kQ).fx[VoiceFx::Underwater], 1.0f);
             EXPECT_FLOAT_EQ(f.parts->slots.SlotAssignment(kQ).fx[VoiceFx::Robot], 0.0f);
         }},
        {"remove empties the key, its file and its link",
         [](Fixture& f) { f.parts->ops.removeFromKey(kQ); },
         [](Fixture& f) {
             EXPECT_EQ(f.parts->slots.SlotAssignment(kQ).state, SlotState::Empty);
             EXPECT_FALSE(std::filesystem::exists(f.Dir() / "profiles/P/q.wav"));
             EXPECT_EQ(f.parts->urls.Get(kQ), "");
             EXPECT_EQ(f.Settings(),
                       "LANG=EN\r\n30|r-sound|r.wav|1|82|0|10|0|0|0|0|0|0|0|0|0|10|0|0|0|0|\r\n");
         }},
    };
    // SCOPED_TRACE puts the case name on every failure inside that iteration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(parts->store.SwitchProfile("P")); // a fresh copy of the profile for each case
        WriteFile(dir_ / "profiles/P/settings.dat",
                  "LANG=EN\r\n27|q-sound|q.wav|1|81|0|0|0|0|0|0|0|0|0|0|0|10|\r\n"
                  "30|r-sound|r.wav|1|82|0|0|0|0|0|0|0|0|0|0|0|10|\r\n");
        WriteFile(dir_ / "profiles/P/source_urls.dat", "27|https://q\r\n");
        // q.wav is written again because the removal case deletes it. The clips added to the codec
        // in SetUp stay registered.
        WriteFile(dir_ / "profiles/P/q.wav", "x");
        // Switching after the files are rewritten reloads the slots and links from the restored
        // copies.
        ASSERT_TRUE(parts->store.SwitchProfile("P"));
        parts->urls.Load();
        ASSERT_TRUE(parts->slots.WaitUntilIdle(std::chrono::seconds(10)));
        // Selection, swap state and recorded requests carry over between cases, so they are reset
        // before each act.
        parts->ops.selected = 0;
        parts->ops.swapSource = -1;
        addSoundOpened.clear();
        c.act(*this);
        c.check(*this);
    }
}

// TakePendingSelection applies a stored index once, setting the selection and the rename buffer.
// An index outside the range is dropped, and the pending value goes back to -1 either way.
TEST_F(SlotOperationsTest, PendingSelectionIsTakenOnce) {
    parts->ops.pendingSelection.store(kR);
    parts->ops.TakePendingSelection();
    EXPECT_EQ(parts->ops.selected, kR);
    EXPECT_EQ(parts->ops.renameBuffer, "r-sound");
    parts->ops.pendingSelection.store(150);
    parts->ops.TakePendingSelection();
    EXPECT_EQ(parts->ops.selected, kR) << "an index outside 0..98 is dropped";
    EXPECT_EQ(parts->ops.pendingSelection.load(), -1);
}

// Shortcut rows 0 to 11 map to effects in a fixed order. Row 1 being Underwater and row 6 being
// Robot is what the toggle case above relies on.
TEST(EffectRowTest, RowsMapToTheirEffects) {
    const VoiceFx expected[] = {VoiceFx::Phone, VoiceFx::Underwater, VoiceFx::Crush,
                                VoiceFx::Bass,  VoiceFx::Megaphone,  VoiceFx::Static,
                                VoiceFx::Robot, VoiceFx::Distort,    VoiceFx::Tremolo,
                                VoiceFx::Echo,  VoiceFx::Flanger,    VoiceFx::Gate};
    for (int row = 0; row < 12; ++row)
        EXPECT_EQ(EffectOfShortcutRow(row), expected[row]) << row;
}

} // namespace
} // namespace zuvio
