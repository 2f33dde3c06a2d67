// The piano page drawn headless, frame by frame: key cells and the 88-key view under the
// pointer, every toolbar control clicked in every state with ImGui's stacks checked, the
// library button and its file chooser, the keyboard chooser, timeline scrubbing, the three
// themes, and adding songs to the library.

#include "app/piano/piano_engine.h"
#include "app/piano/soundfont_synth.h"
#include "app/piano/ui/piano_colors.h"
#include "app/piano/ui/piano_page.h"
#include "app/soundboard/keyboard_chooser.h"
#include "app/soundboard/ui/page_context.h"
#include "platform/file_dialog/file_dialog.h"
#include "tests/piano/audio_probe.h"
#include "tests/piano/midi_builder.h"
#include "tests/piano/sf2_writer.h"
#include "tests/piano/song_event.h"
#include "tests/piano/synth_test_util.h"
#include "tests/soundboard/fake_keyboard_backend.h"
#include "tests/support/imgui_harness.h"
#include "tests/support/imgui_stack_check.h"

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
    ui.Click(ImVec2(80, 24), draw);          // the first toolbar button, 150 x 32 at (8, 8)
    std::vector<std::filesystem::path> mine; // the shipped songs are listed too
    for (const auto& p : st.view.songList)
        if (p.parent_path() == dir) mine.push_back(p);
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0].filename(), "a song.EOP");
    bool open = false;
    ui.Frame(InWindow([&] {
        drawPianoPage(ctx, st);
        open = ImGui::IsPopupOpen("##eopLibrary");
    }));
    EXPECT_TRUE(open);
    std::filesystem::remove_all(dir);
}

// A desktop chooser that answers when the test says so.
class ScriptedFileDialog final : public FileDialog {
  public:
    bool Begin(const FileDialogRequest& request) override {
        if (open_ || refuse) return false;
        open_ = true;
        lastRequest = request;
        ++begun;
        return true;
    }
    std::optional<FileDialogAnswer> Poll() override {
        if (!open_ || !answer) return std::nullopt;
        open_ = false;
        FileDialogAnswer a{*answer};
        answer.reset();
        return a;
    }
    bool IsOpen() const override { return open_; }

    bool refuse = false;
    std::optional<std::filesystem::path> answer; // set: the next Poll hands it back
    FileDialogRequest lastRequest;
    int begun = 0;

  private:
    bool open_ = false;
};

// The page with a background keyboard of two named keyboards behind ctx.keys.
struct ToolbarHarness : PageHarness {
    std::shared_ptr<FakeKeyboardBackend::Script> script =
        std::make_shared<FakeKeyboardBackend::Script>();
    BackgroundKeyboard keyboard{std::make_unique<FakeKeyboardBackend>(script)};
    KeyInput keys;
    ScriptedFileDialog dialog;
    std::filesystem::path library = test::UniqueTempPath("piano_toolbar_library");

    void SetUp() override {
        PageHarness::SetUp();
        script->keyboards = {{1, "usb-a", "Desk keyboard", false},
                             {2, "usb-b", "A very long gaming keyboard name", false}};
        keyboard.RebuildDevices();
        keys.keyboard = &keyboard;
        ctx.keys = &keys;
        st.view.songDialog = &dialog;
        std::filesystem::create_directories(library);
        WriteSong(library / "Tune.mid");
        st.libraryDir = library;
    }
    void TearDown() override { std::filesystem::remove_all(library); }

    static void WriteSong(const std::filesystem::path& path) {
        test::MidiTrack track;
        track.Event(0, {0x90, 60, 100}).Event(96, {0x80, 60, 0}).End();
        const std::vector<std::uint8_t> bytes = test::MidiFile(0, 96, {track});
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // The toolbar's controls at this window size (scale 1): 150 x 32 every 160 px from (8, 8):
    // library, play, practice, speed, key settings, keyboard chooser.
    static ImVec2 Control(int k) { return ImVec2(8 + 160.0f * k + 75, 24); }
};

// Every control of the toolbar, and every item of the popups they open, clicked in each
// state of the page; after each frame ImGui's stacks must stand where they stood before the
// page drew. Practice on and off are two of the states: its button colour once popped what
// it had not pushed.
TEST_F(ToolbarHarness, EveryToolbarControlInEveryStateLeavesImGuisStacksBalanced) {
    PianoEngine unloaded; // no bank: play refuses, keys use the built-in synthesizer
    const std::vector<PianoSongEvent> song{Ev(0, 0x90, 60, 100), Ev(400, 0x80, 60, 0),
                                           Ev(400, 0x90, 64, 100), Ev(800, 0x80, 64, 0)};
    const std::vector<PianoSongEvent> drumsOnly{Ev(0, 0x99, 36, 100), Ev(100, 0x89, 36, 0)};
    struct State {
        const char* name;
        std::function<void()> enter;
    };
    const std::vector<State> states = {
        {"no song", [] {}},
        {"song stopped", [&] { installSong(st, song, "song.mid", false, false); }},
        {"playing", [&] { installSong(st, song, "song.mid", false, true); }},
        {"paused",
         [&] {
             installSong(st, song, "song.mid", false, true);
             togglePlay(st);
         }},
        {"practising",
         [&] {
             installSong(st, song, "song.mid", false, false);
             startPractice(st);
         }},
        {"practice finished",
         [&] {
             installSong(st, drumsOnly, "drums.mid", false, false);
             startPractice(st);
         }},
        {"no bank",
         [&] {
             st.engine = &unloaded;
             installSong(st, song, "song.mid", false, false);
         }},
    };
    auto reset = [&] {
        st.engine = &engine;
        leavePianoPage(st);
        st.song = PianoSong{};
        rebuildSongTables(st);
    };

    std::string where, unbalanced;
    bool closePopups = false;
    auto draw = InWindow([&] {
        if (closePopups && ImGui::GetCurrentContext()->OpenPopupStack.Size > 0)
            ImGui::ClosePopupToLevel(0, false);
        closePopups = false;
        const std::string report = test::DrawBalanced([&] { drawPianoPage(ctx, st); });
        if (!report.empty() && unbalanced.empty()) unbalanced = where + ": " + report;
    });
    ImGuiContext& g = *ImGui::GetCurrentContext();
    int clicked = 0;
    for (const State& state : states) {
        for (int k = 0; k < 6; ++k) {
            reset();
            state.enter();
            where = std::string(state.name) + ", control " + std::to_string(k);
            ui.Frame(draw);
            ui.Click(Control(k), draw);
            ++clicked;
            ASSERT_EQ(unbalanced, "");
            if (g.OpenPopupStack.Size == 0) continue;
            ui.Frames(2, draw); // a new popup takes its size in the frames after it opens
            // The popup's items, found by moving the pointer down its middle.
            ImGuiWindow* popup = g.OpenPopupStack.back().Window;
            ASSERT_NE(popup, nullptr);
            const ImVec2 pos = popup->Pos, size = popup->Size;
            std::vector<std::pair<ImGuiID, float>> items;
            for (float y = pos.y + 3; y < pos.y + size.y - 3; y += 3) {
                ui.MoveTo(ImVec2(pos.x + 24, y));
                ui.Frame(draw);
                if (g.HoveredId != 0 && (items.empty() || items.back().first != g.HoveredId))
                    items.emplace_back(g.HoveredId, y + 4);
            }
            for (const auto& item : items) {
                if (g.OpenPopupStack.Size == 0) { // it closed: open it again
                    ui.Click(Control(k), draw);
                    ui.Frames(2, draw);
                }
                where = std::string(state.name) + ", control " + std::to_string(k) +
                        ", popup item at y " + std::to_string(static_cast<int>(item.second));
                ui.Click(ImVec2(pos.x + 24, item.second), draw);
                ++clicked;
                ASSERT_EQ(unbalanced, "");
            }
            closePopups = true;
            ui.Frame(draw);
        }
    }
    EXPECT_GT(clicked, 7 * 6 + 7 * 6) << "the popups' items were found and clicked";
    reset();
}

// The check itself: a pop without its push and a push without its pop are both reported,
// and the frame still ends.
TEST(ImGuiStackCheck, ReportsAPopWithoutItsPushAndAPushWithoutItsPop) {
    test::ImGuiHarness ui{400, 300};
    std::string missingPush, missingPop, balanced;
    ui.Frame([&] {
        ImGui::Begin("w");
        missingPush = test::DrawBalanced([] { ImGui::PopStyleColor(); });
        missingPop = test::DrawBalanced([] {
            ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.5f);
            ImGui::BeginDisabled();
        });
        balanced = test::DrawBalanced([] {
            ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(1, 2, 3, 255));
            ImGui::Button("b");
            ImGui::PopStyleColor();
        });
        ImGui::End();
    });
    EXPECT_NE(missingPush.find("PopStyleColor"), std::string::npos) << missingPush;
    EXPECT_NE(missingPop.find("PopStyleVar"), std::string::npos) << missingPop;
    EXPECT_NE(missingPop.find("EndDisabled"), std::string::npos) << missingPop;
    EXPECT_EQ(balanced, "");
}

// "Thêm EOP / MIDI" opens the desktop's chooser with the piano filters; the chosen song is
// copied into the library; a cancel adds nothing; without a chooser the path field stands in.
TEST_F(ToolbarHarness, AddingASongOpensTheDesktopChooserAndAddsTheChosenFile) {
    const auto source = test::UniqueTempPath("piano_pick");
    std::filesystem::create_directories(source);
    WriteSong(source / "Picked.mid");
    auto draw = Page();
    ui.Frame(draw);
    ui.Click(Control(0), draw); // the library popup
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_EQ(g.OpenPopupStack.Size, 1);
    const ImVec2 popup = g.OpenPopupStack.back().Window->Pos;
    const ImVec2 add(popup.x + 30, popup.y + 8 + 9); // the first item
    ui.Click(add, draw);
    ASSERT_EQ(dialog.begun, 1);
    ASSERT_EQ(dialog.lastRequest.filters.size(), 1u);
    EXPECT_EQ(dialog.lastRequest.filters[0].name, "Piano (*.eop;*.mid;*.midi)");
    const auto& patterns = dialog.lastRequest.filters[0].patterns;
    for (const char* p : {"*.eop", "*.mid", "*.midi"})
        EXPECT_NE(std::find(patterns.begin(), patterns.end(), p), patterns.end()) << p;
    ui.Frames(3, draw);
    EXPECT_TRUE(st.view.pickingSong) << "waiting while the chooser is open";
    dialog.answer = source / "Picked.mid";
    ui.Frame(draw);
    EXPECT_FALSE(st.view.pickingSong);
    EXPECT_EQ(st.message, "Đã thêm vào thư viện");
    EXPECT_TRUE(std::filesystem::exists(library / "Picked.mid"));

    ui.Click(add, draw); // cancelled: nothing changes
    dialog.answer = std::filesystem::path();
    ui.Frame(draw);
    EXPECT_EQ(dialog.begun, 2);
    EXPECT_FALSE(st.view.pickingSong);

    dialog.refuse = true; // no chooser can show here: the path field stands in
    ui.Click(add, draw);
    EXPECT_TRUE(st.view.noNativeDialog);
    std::filesystem::remove_all(source);
}

// The keyboard chooser at the end of the toolbar: a tooltip on the button (its caption, the
// chosen keyboard cut to 17 characters, is KeyboardButtonCaption) and a popup that changes
// the selection.
TEST_F(ToolbarHarness, TheKeyboardButtonHasATooltipAndItsPopupChangesTheChoice) {
    auto drawn = [&](const char* what) {
        bool found = false;
        ui.Frame(InWindow([&] {
            drawPianoPage(ctx, st);
            found = ImGui::IsPopupOpen(what);
        }));
        return found;
    };
    auto draw = Page();
    keyboard.setSelection(1);
    ui.MoveTo(Control(5));
    ui.Frames(2, draw);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* tooltip = test::ImGuiHarness::ShownWindow("##Tooltip_00");
    ASSERT_NE(tooltip, nullptr) << "hovering shows a tooltip";
    ui.Click(Control(5), draw);
    EXPECT_TRUE(drawn("##pianoKeyboardDevices"));
    // Rows: title, separator, then "All keyboards", the two keyboards, "First two" (none: two).
    ImGuiWindow* popup = g.OpenPopupStack.back().Window;
    ASSERT_NE(popup, nullptr);
    const float rowHeight = ImGui::GetTextLineHeightWithSpacing();
    float allRow = 0;
    for (float y = popup->Pos.y + 3; y < popup->Pos.y + popup->Size.y && allRow == 0; y += 2) {
        ui.MoveTo(ImVec2(popup->Pos.x + 20, y));
        ui.Frame(draw);
        if (g.HoveredId != 0) allRow = y + rowHeight / 2;
    }
    ASSERT_GT(allRow, 0);
    ui.Click(ImVec2(popup->Pos.x + 20, allRow), draw);
    EXPECT_EQ(keyboard.selection(), BackgroundKeyboard::kAllKeyboards);
}

// The song clock runs in PianoTick on every turn of the loop; drawing the page never moves
// it. A loop that draws only the first and the last second of a song, its window hidden in
// between, still strikes every note within one turn of its time, one note per turn as the
// file has them, never a burst of the notes a hidden stretch skipped.
TEST_F(PageHarness, TheSongKeepsTimeOnEveryLoopTurnWhetherOrNotAFrameIsDrawn) {
    std::vector<PianoSongEvent> events;
    for (std::uint32_t i = 0; i < 50; ++i) { // a note every 100 ms for 5 s
        const auto key = static_cast<std::uint8_t>(60 + i % 12);
        events.push_back(Ev(100 * i, 0x90, key, 100));
        events.push_back(Ev(100 * i + 90, 0x80, key, 0));
    }
    installSong(st, events, "clock.mid", false, false);
    auto draw = Page();
    ui.Frame(draw);
    togglePlay(st);
    clock += 300;
    ui.Frames(3, draw);
    EXPECT_EQ(st.position, 0.0) << "drawing does not advance the song";
    EXPECT_TRUE(PianoTick(st, clock));
    EXPECT_EQ(st.position, 300.0);
    stopSong(st);
    togglePlay(st);

    const std::uint64_t start = clock;
    std::array<std::uint32_t, 128> serial{};
    for (int k = 0; k < 128; ++k)
        serial[static_cast<std::size_t>(k)] = NoteWordSerial(engine.synth.NoteWord(16, k));
    std::vector<std::uint64_t> onsets;
    int mostInOneTurn = 0;
    bool playedOn = true;
    for (std::uint64_t t = 0; t <= 6400 && playedOn; t += kPianoSongTickMs) {
        clock = start + t;
        playedOn = PianoTick(st, clock);
        if (t < 1000 || t >= 4000) ui.Frame(draw); // hidden from 1 s to 4 s
        int struck = 0;
        for (int k = 60; k < 72; ++k) {
            const std::uint32_t now = NoteWordSerial(engine.synth.NoteWord(16, k));
            const auto kk = static_cast<std::size_t>(k);
            for (; serial[kk] != now; serial[kk] = (serial[kk] + 1) & 0xFFFFu) {
                onsets.push_back(t);
                ++struck;
            }
        }
        mostInOneTurn = std::max(mostInOneTurn, struck);
    }
    ASSERT_EQ(onsets.size(), 49u) << "every note after the first, which struck at play";
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        const std::uint64_t due = 100 * (i + 1);
        EXPECT_GE(onsets[i], due) << "note " << i + 1;
        EXPECT_LE(onsets[i], due + kPianoSongTickMs) << "note " << i + 1;
    }
    EXPECT_EQ(mostInOneTurn, 1) << "no turn delivers what a hidden stretch held back";
    EXPECT_FALSE(playedOn) << "the song ended; the loop may sleep again";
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
