// The piano page drawn headless, frame by frame: key cells and the 88-key view under the
// pointer, the toolbar's library button, timeline scrubbing, the three themes, and adding
// songs to the library.

#include "app/piano/piano_engine.h"
#include "app/piano/soundfont_synth.h"
#include "app/piano/ui/piano_colors.h"
#include "app/piano/ui/piano_page.h"
#include "app/soundboard/ui/page_context.h"
#include "tests/piano/audio_probe.h"
#include "tests/piano/midi_builder.h"
#include "tests/piano/sf2_writer.h"
#include "tests/piano/song_event.h"
#include "tests/piano/synth_test_util.h"
#include "tests/support/imgui_harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace zuvio {
namespace {

using test::Ev;

struct PageHarness : ::testing::Test {
    test::ImGuiHarness ui{1116, 900};
    PianoEngine engine;
    PianoPageState st;
    Preferences prefs;
    Navigation nav;
    PageContext ctx;
    std::uint64_t clock = 10'000;

    void SetUp() override {
        ASSERT_TRUE(engine.synth.InstallSynth(test::LoadBytes(test::WriteSf2(test::SineBank()))));
        st.engine = &engine;
        st.now = [this] { return clock; };
        nav.pianoShown = true;
        ctx.prefs = &prefs;
        ctx.nav = &nav;
    }

    // A borderless window at the origin, so the page's layout starts at (8, 8).
    std::function<void()> InWindow(std::function<void()> body, ImVec2 size = {1116, 900}) {
        return [this, body, size] {
            pianoFrame(ctx, st);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(size);
            ImGui::Begin("Piano", nullptr,
                         ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                             ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
            body();
            ImGui::End();
        };
    }
    std::function<void()> Page() {
        return InWindow([this] { drawPianoPage(ctx, st); });
    }
    bool Down(int channel, int key) { return NoteWordDown(engine.synth.NoteWord(channel, key)); }
};

TEST_F(PageHarness, HoldingAKeyCellPlaysItsNoteUntilTheButtonIsReleased) {
    auto draw = InWindow([this] {
        drawPianoKeyCell(ctx, st, 12, ImVec2(100, 100), ImVec2(50, 50), 1.0f); // Q
    });
    ui.Frame(draw);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(125, 125);
    ui.Frame(draw);
    io.MouseDown[0] = true;
    ui.Frames(2, draw);
    EXPECT_TRUE(st.screenDown[12]);
    EXPECT_TRUE(Down(0, 60));
    io.MouseDown[0] = false;
    ui.Frame(draw);
    EXPECT_FALSE(st.screenDown[12]);
    EXPECT_FALSE(Down(0, 60));
}

TEST_F(PageHarness, The88KeyViewPlaysTheKeyUnderThePointerBlackKeysFirst) {
    ImGui::GetStyle().WindowPadding = ImVec2(0, 0);
    // 1040 px: white keys 20 px wide; 400 px: the view is 400 high, white keys 112 high.
    auto draw = InWindow([this] { drawPiano88(ctx, st); }, ImVec2(1040, 400));
    ImGuiIO& io = ImGui::GetIO();
    struct Case {
        ImVec2 at;
        int note;
    } cases[] = {
        {{465, 390}, 60}, // C4: 23 white keys before it, low on the key
        {{479, 300}, 61}, // C#4 covers the top of C4's right edge
        {{5, 390}, 21},   // A0
        {{1035, 390}, 108},
    };
    for (const Case& c : cases) {
        io.MousePos = c.at;
        ui.Frame(draw);
        io.MouseDown[0] = true;
        ui.Frames(2, draw);
        EXPECT_EQ(st.mouseNote, c.note) << c.at.x << "," << c.at.y;
        EXPECT_TRUE(Down(c.note < 60 ? 0 : 1, c.note));
        io.MouseDown[0] = false;
        ui.Frame(draw);
        EXPECT_EQ(st.mouseNote, -1);
        EXPECT_FALSE(Down(c.note < 60 ? 0 : 1, c.note));
    }
    ImGui::GetStyle().WindowPadding = ImVec2(8, 8);
}

TEST_F(PageHarness, TheLibraryButtonScansTheLibraryAndOpensThePopup) {
    const auto dir = test::UniqueTempPath("piano_library");
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Song B.mid") << "x";
    std::ofstream(dir / "a song.EOP") << "x";
    std::ofstream(dir / "notes.txt") << "x";
    st.libraryDir = dir;
    auto draw = Page();
    ui.Frame(draw);
    ui.Click(ImVec2(80, 24), draw); // the first toolbar button, 150 x 32 at (8, 8)
    ASSERT_EQ(st.view.songList.size(), 2u);
    EXPECT_EQ(st.view.songList[0].filename(), "a song.EOP");
    bool open = false;
    ui.Frame(InWindow([&] {
        drawPianoPage(ctx, st);
        open = ImGui::IsPopupOpen("##eopLibrary");
    }));
    EXPECT_TRUE(open);
    std::filesystem::remove_all(dir);
}

TEST_F(PageHarness, DraggingTheTimelinePausesAndResumesFromTheDroppedPosition) {
    installSong(st,
                std::vector<PianoSongEvent>{Ev(0, 0x90, 60, 100), Ev(5000, 0x80, 60, 0),
                                            Ev(5000, 0x90, 64, 100), Ev(10000, 0x80, 64, 0)},
                "ten.mid", false, false);
    togglePlay(st);
    ASSERT_TRUE(st.playing);
    st.song.name.clear(); // the slider on the first line
    auto draw = InWindow([this] { drawPianoTimeline(ctx, st); });
    ui.Frame(draw);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(300, 17);
    ui.Frame(draw);
    io.MouseDown[0] = true;
    ui.Frame(draw);
    EXPECT_TRUE(st.view.scrubbing);
    EXPECT_FALSE(st.playing);
    EXPECT_TRUE(st.paused);
    EXPECT_FALSE(Down(16, 60)) << "silent while held";
    io.MousePos = ImVec2(840, 17); // about three quarters
    ui.Frame(draw);
    EXPECT_FALSE(Down(16, 64)) << "moving only sets the position";
    io.MouseDown[0] = false;
    ui.Frame(draw);
    EXPECT_FALSE(st.view.scrubbing);
    EXPECT_TRUE(st.playing);
    EXPECT_GT(st.position, 6000);
    EXPECT_LT(st.position, 9000);
    EXPECT_TRUE(Down(16, 64)) << "resumes with the note sounding at the dropped position";
}

TEST_F(PageHarness, EachThemeDrawsItsOwnKeyColours) {
    installSong(st,
                std::vector<PianoSongEvent>{Ev(0, 0x90, 60, 100), Ev(0, 0x90, 30, 100),
                                            Ev(500, 0x80, 60, 0), Ev(500, 0x80, 30, 0)},
                "chord.mid", false, false);
    startPractice(st);
    struct Case {
        KeyboardTheme theme;
        ImU32 whiteIdle;
    } cases[] = {
        {KeyboardTheme::Simple, PianoColor(0xE8EAEC)},
        {KeyboardTheme::Normal, PianoColor(0xE7ECF3)},
        {KeyboardTheme::Colorful, BlendColor(PianoColor(0xF3F4F9), PitchClassColor(2), 0.23f)}};
    for (const Case& c : cases) {
        prefs.theme = c.theme;
        std::set<ImU32> colours;
        ui.Frame(InWindow([&] {
            drawPianoPage(ctx, st);
            for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
                if (w->Active && w->DrawList)
                    for (const ImDrawVert& v : w->DrawList->VtxBuffer)
                        colours.insert(v.col);
        }));
        EXPECT_TRUE(colours.count(c.whiteIdle)) << "theme " << static_cast<int>(c.theme);
        EXPECT_TRUE(colours.count(PianoColor(0xFFA05A))) << "the expected key's outline";
        EXPECT_TRUE(colours.count(PianoColor(0x192235))) << "the practice panel";
    }
    EXPECT_EQ(st.practiceNote[kPianoNumpadEnterRow], 30);
}

TEST_F(PageHarness, LeavingThePageStopsEverythingAndTheSettingsPageKeepsPractice) {
    installSong(st, std::vector<PianoSongEvent>{Ev(0, 0x90, 64, 100), Ev(500, 0x80, 64, 0)},
                "one.mid", false, false);
    pianoFrame(ctx, st);
    ASSERT_TRUE(st.pageShown);
    startPractice(st);
    EXPECT_TRUE(pianoKeyInput(st, 'Q', true));
    EXPECT_TRUE(Down(0, 60));

    nav.settingsShown = true; // the settings page over the piano page
    pianoFrame(ctx, st);
    EXPECT_FALSE(st.pageShown);
    EXPECT_FALSE(Down(0, 60)) << "live notes released";
    EXPECT_TRUE(st.practiceOn) << "practice stays on under the settings page";
    EXPECT_FALSE(pianoKeyInput(st, 'W', true)) << "keys are not the piano's while it hides";

    nav.settingsShown = false;
    pianoFrame(ctx, st);
    EXPECT_TRUE(st.pageShown);
    nav.pianoShown = false;
    pianoFrame(ctx, st);
    EXPECT_FALSE(st.practiceOn) << "leaving the page ends practice";

    ctx.accountServiceConfigured = true; // locked until sign-in
    nav.pianoShown = true;
    pianoFrame(ctx, st);
    EXPECT_FALSE(st.pageShown);
}

TEST(PianoLibraryAdd, AddsOnceNeverOverwritesAndRefusesWhatDoesNotParse) {
    const auto dir = test::UniqueTempPath("piano_add");
    const auto source = test::UniqueTempPath("piano_src");
    std::filesystem::create_directories(source);
    test::MidiTrack track;
    track.Event(0, {0x90, 60, 100}).Event(96, {0x80, 60, 0}).End();
    const std::vector<std::uint8_t> bytes = test::MidiFile(0, 96, {track});
    std::ofstream(source / "tune.mid", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::ofstream(source / "broken.mid") << "not a song";

    PianoPageState st;
    st.libraryDir = dir;
    addSongToPianoLibrary(st, source / "tune.mid");
    EXPECT_EQ(st.message, "Đã thêm vào thư viện");
    EXPECT_TRUE(std::filesystem::exists(dir / "tune.mid"));
    std::ofstream(dir / "tune.mid", std::ios::app) << "mine"; // the library copy changes
    const auto size = std::filesystem::file_size(dir / "tune.mid");
    addSongToPianoLibrary(st, source / "tune.mid");
    EXPECT_EQ(st.message, "Thư viện đã có tệp cùng tên");
    EXPECT_EQ(std::filesystem::file_size(dir / "tune.mid"), size) << "never overwritten";
    addSongToPianoLibrary(st, source / "broken.mid");
    EXPECT_EQ(st.message, "Không đọc được bài EOP / MIDI");
    EXPECT_FALSE(std::filesystem::exists(dir / "broken.mid"));
    addSongToPianoLibrary(st, source);
    EXPECT_EQ(st.message, "Không đọc được bài EOP / MIDI") << "a folder is no song";
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(source);
}

} // namespace
} // namespace zuvio
