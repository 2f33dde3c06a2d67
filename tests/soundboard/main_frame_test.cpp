// The frame as a user meets it: the sidebar and its sign-in gate, the settings that persist,
// the first-run setup, and a file chooser that keeps running on every page.

#include "app/shell/settings_files.h"
#include "platform/file_dialog/file_dialog.h"
#include "tests/soundboard/main_frame_fixture.h"

#include <gtest/gtest.h>

namespace zuvio {
namespace {

// Runs the whole main frame headless through the fixture and checks what a user meets. That covers
// sidebar navigation with and without the sign-in gate, theme and language buttons that write
// their files, a native file chooser polled once per frame whatever page shows, device cards that
// stack when narrow, and the first-run audio setup. Widgets are reached by hashing their label
// into the ID of the window holding them and sweeping the pointer until that ID is hovered, so a
// changed label or suffix makes Find fail. kSignInModal is the modal's title, used to look it up.
constexpr const char* kSignInModal = "Đăng nhập để dùng Piano / DJ";

using MainFrame = test::MainFrameFixture;
using test::ImGuiHarness;

TEST_F(MainFrame, WithoutAnAccountServiceDjAndPianoOpenAtOnce) {
    ctx.accountServiceConfigured = false;
    ui.Frames(2, draw);
    ClickSidebar(SidebarItem::Dj);
    EXPECT_TRUE(nav.djShown);
    EXPECT_EQ(ImGuiHarness::ShownWindow(kSignInModal), nullptr);
    ClickSidebar(SidebarItem::Piano);
    EXPECT_TRUE(nav.pianoShown);
    // Opening the piano page replaces the DJ page.
    EXPECT_FALSE(nav.djShown);
    ClickSidebar(SidebarItem::Settings);
    EXPECT_TRUE(nav.settingsShown);
    EXPECT_TRUE(nav.pianoShown); // under the settings page
    ClickSidebar(SidebarItem::Soundboard);
    EXPECT_TRUE(nav.SoundboardShown());
}

TEST_F(MainFrame, WithAnAccountServiceTheGateAsksForASignIn) {
    ctx.accountServiceConfigured = true;
    ctx.signedIn = false;
    ui.Frames(2, draw);
    ClickSidebar(SidebarItem::Dj);
    ui.Frames(2, draw);
    // The gate does not open the page; the soundboard stays shown and the modal appears.
    EXPECT_FALSE(nav.djShown);
    EXPECT_TRUE(nav.SoundboardShown()); // the page stays
    EXPECT_NE(ImGuiHarness::ShownWindow(kSignInModal), nullptr);

    // Signing in closes the modal; the next click opens the page.
    ctx.signedIn = true;
    // Three frames give the modal time to notice the sign-in and close.
    ui.Frames(3, draw);
    EXPECT_EQ(ImGuiHarness::ShownWindow(kSignInModal), nullptr);
    // Signing in does not open the page that was asked for; a fresh click is needed.
    EXPECT_FALSE(nav.djShown);
    ClickSidebar(SidebarItem::Dj);
    EXPECT_TRUE(nav.djShown);
}

TEST_F(MainFrame, TheSignInModalClosesWithItsButton) {
    ctx.accountServiceConfigured = true;
    ui.Frames(2, draw);
    ClickSidebar(SidebarItem::Piano);
    ui.Frames(2, draw);
    ImGuiWindow* modal = ImGuiHarness::ShownWindow(kSignInModal);
    ASSERT_NE(modal, nullptr);
    // A step of 6 instead of 8 so the sweep does not pass over a small button.
    const std::optional<ImVec2> close = Find(IdIn(modal, "Đóng##gateClose"), 6);
    ASSERT_TRUE(close);
    ui.Click(*close, draw);
    ui.Frames(2, draw);
    EXPECT_EQ(ImGuiHarness::ShownWindow(kSignInModal), nullptr);
    // Closing the modal leaves the piano page unopened.
    EXPECT_FALSE(nav.pianoShown);
}

TEST_F(MainFrame, ThemeAndLanguagePersistAcrossARestart) {
    prefs.language = UiLanguage::Vi;
    ui.Frames(2, draw);
    ClickSidebar(SidebarItem::Settings);
    ui.Frames(2, draw);
    ImGuiWindow* content = Content();
    ASSERT_NE(content, nullptr);

    const std::optional<ImVec2> simple = Find(IdIn(content, "Đơn giản##themeSimple"));
    ASSERT_TRUE(simple);
    ui.Click(*simple, draw);
    EXPECT_EQ(prefs.theme, KeyboardTheme::Simple);

    const std::optional<ImVec2> english = Find(IdIn(content, "EN##langEn"));
    ASSERT_TRUE(english);
    ui.Click(*english, draw);
    EXPECT_EQ(prefs.language, UiLanguage::En);

    // A restart reads what was chosen.
    EXPECT_EQ(ReadKeyboardThemeFile(), KeyboardTheme::Simple);
    EXPECT_EQ(ReadLanguageFile(), UiLanguage::En);

    // Clicking the language already active writes nothing.
    std::filesystem::remove("memes_data/language.txt");
    ui.Click(*english, draw);
    // No file reappears, so a repeated click saves nothing.
    EXPECT_FALSE(std::filesystem::exists("memes_data/language.txt"));
    EXPECT_EQ(prefs.language, UiLanguage::En);
}

// A native chooser opened for a key keeps answering while another page shows: every frame
// lets it run, and its answer ends the pick there too.
TEST_F(MainFrame, AnOpenFileChooserRunsOnEveryPage) {
    // Poll answers a cancel on its fifth call and then reports closed. Begin opens nothing.
    struct CountingDialog final : FileDialog {
        int polls = 0;
        bool open = true;
        bool Begin(const FileDialogRequest&) override { return false; }
        std::optional<FileDialogAnswer> Poll() override {
            if (++polls < 5) return std::nullopt;
            open = false;
            return FileDialogAnswer{}; // cancelled
        }
        bool IsOpen() const override { return open; }
    } dialog;
    state.soundboard.nativeFileDialog = &dialog;
    state.soundboard.pickPurpose = FilePickPurpose::AddToKey;
    state.soundboard.pickSlot = 3;
    struct Page {
        const char* name;
        bool settings, piano;
    };
    for (const Page page : {Page{"settings", true, false}, Page{"piano", false, true}}) {
        // Reset for each page, so every page starts with an open chooser and a pending pick.
        dialog.polls = 0;
        dialog.open = true;
        state.soundboard.pickPurpose = FilePickPurpose::AddToKey;
        nav.settingsShown = page.settings;
        nav.pianoShown = page.piano;
        ui.Frames(3, draw);
        // Three frames give three polls, so the chooser is polled once per frame.
        EXPECT_EQ(dialog.polls, 3) << page.name << ": one turn per frame";
        ui.Frames(3, draw);
        // The fourth and fifth frames reach the cancel. The sixth frame polls no more, because
        // IsOpen is then false.
        EXPECT_EQ(dialog.polls, 5) << page.name;
        // The cancel ends the pick on this page too.
        EXPECT_EQ(state.soundboard.pickPurpose, FilePickPurpose::None) << page.name;
    }
}

TEST_F(MainFrame, TheDeviceColumnsStackWhenTheContentIsNarrow) {
    WithDevices();
    nav.settingsShown = true;
    struct Case {
        float window;
        bool sideBySide;
    };
    for (const Case c : {Case{1620, true}, Case{860, false}}) {
        ui.Resize(c.window, 1000);
        ui.Frames(2, draw);
        ImGuiWindow* content = Content();
        ASSERT_NE(content, nullptr);
        // ##cardMic under the pushed ID 0 and ##cardMon under 2; IdIn hashes the int before the
        // label.
        const std::optional<ImVec2> mic = Find(IdIn(content, "##cardMic", 0), 6);
        const std::optional<ImVec2> phones = Find(IdIn(content, "##cardMon", 2), 6);
        ASSERT_TRUE(mic && phones) << c.window;
        if (c.sideBySide) {
            // Wide window: same height, with the headphones card more than 300 pixels to the
            // right.
            EXPECT_NEAR(mic->y, phones->y, 1.0f);
            EXPECT_GT(phones->x, mic->x + 300);
        } else {
            // Narrow window: same left edge, with the headphones card more than 100 pixels lower.
            EXPECT_NEAR(mic->x, phones->x, 1.0f);
            EXPECT_GT(phones->y, mic->y + 100);
        }
    }
}

TEST_F(MainFrame, TheFirstRunSetupBlocksTheWindowUntilOk) {
    WithDevices();
    nav.setupNeeded = true;
    ui.Frames(3, draw);
    ImGuiWindow* setup = ImGuiHarness::ShownWindow("InitialAudioSetup");
    ASSERT_NE(setup, nullptr);
    EXPECT_FLOAT_EQ(setup->Size.x, 680.0f);
    EXPECT_FLOAT_EQ(setup->Size.y, 505.0f); // no virtual cable: room for the install button
    const ImVec2 centre = ImGuiHarness::Center(setup->Rect());
    // Centred on the 1620 by 1000 display, so the centre is at (810, 500).
    EXPECT_NEAR(centre.x, 810.0f, 1.0f);
    EXPECT_NEAR(centre.y, 500.0f, 1.0f);

    // Nothing behind it can be used.
    ClickSidebar(SidebarItem::Settings);
    // The setup window blocks the sidebar, so the click opens nothing.
    EXPECT_FALSE(nav.settingsShown);

    const std::optional<ImVec2> ok = Find(IdIn(setup, "OK##initOk"), 6);
    ASSERT_TRUE(ok);
    ui.Click(*ok, draw);
    ui.Frames(2, draw);
    EXPECT_FALSE(nav.setupNeeded);
    EXPECT_EQ(ImGuiHarness::ShownWindow("InitialAudioSetup"), nullptr);
    EXPECT_TRUE(engine->IsRunning()); // OK starts the devices on the choices
    // The headphones are remembered for the next start.
    EXPECT_EQ(ReadMonitorEndpointFile(), std::optional<std::string>("headphones"));
}

TEST_F(MainFrame, TheFirstRunSetupIsShorterWhenACableExists) {
    AddOwnCable();
    WithDevices();
    nav.setupNeeded = true;
    ui.Frames(3, draw);
    ImGuiWindow* setup = ImGuiHarness::ShownWindow("InitialAudioSetup");
    ASSERT_NE(setup, nullptr);
    // 40 pixels shorter than the 505 of the case without a cable.
    EXPECT_FLOAT_EQ(setup->Size.y, 465.0f);
}

} // namespace
} // namespace zuvio
